// Collider2D: the geometry and contact settings of a 2D rigid body, as a direct child node of it.
// The 2D form of the 3D collider: one native collider attached to the parent's native body, the
// changed fields pushed into it, nothing read back. Its shapes: five primitives by numbers, two
// that name geometry nodes (kept, but they make no 2D collider) and the tile-map shape.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "core/math/types.hpp"
#include "core/sstorage.hpp"
#include "core/variable.hpp"
#include "scene/base.hpp"
#include "scene/physics/builder_parts.hpp"
#include "scene/physics/description.hpp"
#include "scene/physics/node_parts.hpp"
#include "scene/physics/node_support.hpp"
#include "scene/physics/physics_kind.hpp"
#include "scene/physics/values.hpp"

namespace tesmo {

struct GeometrySource2D {
  Handle<Node> handle;
  friend bool operator==(const GeometrySource2D&, const GeometrySource2D&) = default;
};

struct BallShape2D {
  float radius = 0.5f;
  friend bool operator==(const BallShape2D&, const BallShape2D&) = default;
};
struct CuboidShape2D {
  Vector2 half_extents{0.5f};
  friend bool operator==(const CuboidShape2D&, const CuboidShape2D&) = default;
};
struct CapsuleShape2D {
  Vector2 begin{0.0f};
  Vector2 end{0.0f, 1.0f};
  float radius = 0.5f;
  friend bool operator==(const CapsuleShape2D&, const CapsuleShape2D&) = default;
};
struct SegmentShape2D {
  Vector2 begin{0.0f};
  Vector2 end{0.0f, 1.0f};
  friend bool operator==(const SegmentShape2D&, const SegmentShape2D&) = default;
};
struct TriangleShape2D {
  Vector2 a{0.0f};
  Vector2 b{1.0f, 0.0f};
  Vector2 c{0.0f, 1.0f};
  friend bool operator==(const TriangleShape2D&, const TriangleShape2D&) = default;
};
struct TrimeshShape2D {
  std::vector<GeometrySource2D> sources;
  friend bool operator==(const TrimeshShape2D&, const TrimeshShape2D&) = default;
};
struct HeightfieldShape2D {
  GeometrySource2D geometry_source;
  friend bool operator==(const HeightfieldShape2D&, const HeightfieldShape2D&) = default;
};
struct TileMapShape {
  GeometrySource2D tile_map;
  ImmutableString layer_name;
  friend bool operator==(const TileMapShape&, const TileMapShape&) = default;
};

namespace collider_shape_2d {
template <class Record>
using Of = VariantRecord<Record>;
struct Ball : Of<BallShape2D> {};
struct Cuboid : Of<CuboidShape2D> {};
struct Capsule : Of<CapsuleShape2D> {};
struct Segment : Of<SegmentShape2D> {};
struct Triangle : Of<TriangleShape2D> {};
struct Trimesh : Of<TrimeshShape2D> {};
struct Heightfield : Of<HeightfieldShape2D> {};
struct TileMap : Of<TileMapShape> {};
}  // namespace collider_shape_2d

// The stored "Id" of each variant is its position: never reorder.
using ColliderShape2D =
    std::variant<collider_shape_2d::Ball, collider_shape_2d::Cuboid, collider_shape_2d::Capsule,
                 collider_shape_2d::Segment, collider_shape_2d::Triangle, collider_shape_2d::Trimesh,
                 collider_shape_2d::Heightfield, collider_shape_2d::TileMap>;

inline ColliderShape2D ball_shape_2d(float radius) { return collider_shape_2d::Ball{{BallShape2D{radius}}}; }
inline ColliderShape2D cuboid_shape_2d(Vector2 half_extents) {
  return collider_shape_2d::Cuboid{{CuboidShape2D{half_extents}}};
}

// The engine's shape, or none: a trimesh or height field makes none, a tile map the triangle
// mesh of its tiles' colliders. `inverse` is that of the collider's scale-free global transform.
std::optional<ShapeDescription2D> collider_shape_2d_to_native(const ColliderShape2D& shape, const Matrix4& inverse,
                                                              const Pool<Node>& nodes);

// Appends a polygon of a tile's own collider to the triangle mesh of a tile-map collider: its
// triangles with every index raised by the vertices already there, then its points moved by
// the offset's x and y, taken at the offset's z, placed by `transform` (divided by w unless w is
// exactly 0) and kept as x and y.
void append_transformed_polygon(std::span<const Vector2> polygon_vertices,
                                std::span<const std::array<uint32_t, 3>> polygon_triangles, const Matrix4& transform,
                                const Vector3& offset, std::vector<Vector2>& vertices,
                                std::vector<std::array<uint32_t, 3>>& triangles);

struct ColliderTraits2D;

class Collider2D final : public PhysicsKind<Collider2D, ColliderTraits2D>, public ColliderNodeParts<ColliderShape2D> {
 public:
  static constexpr Uuid KIND_UUID = Uuid::from_u128(0x2b1659eaa1164224ull, 0xbcd47931e3ae3b40ull);
  static constexpr std::string_view KIND_GROUP = "Physics 2D";

  Collider2D();

  Base base;

  // ---- Node interface, beside PhysicsKind's.
  void notify_local_transform(BackendSyncContext& context) override;
  void on_detached(Graph& graph) override;
};

class Collider2DBuilder : public ColliderBuilderParts<Collider2DBuilder, Collider2D, ColliderShape2D> {
 public:
  using ColliderBuilderParts::ColliderBuilderParts;
};

// The registry's default constructor and the ready-made "Collider" (a node named "Collider 2D").
Node new_default_collider_2d();
std::span<const NodeKindVariant> collider_2d_variants();

template <>
struct TypePath<Collider2D> {
  static constexpr std::string_view value = "tesmo_impl::scene::dim2::collider::Collider";
};

}  // namespace tesmo

extern template class tesmo::PhysicsKind<tesmo::Collider2D, tesmo::ColliderTraits2D>;
extern template const tesmo::TypeInfo& tesmo::reflect_info<tesmo::Collider2D>();
extern template const tesmo::TypeInfo& tesmo::reflect_info<tesmo::ColliderShape2D>();
