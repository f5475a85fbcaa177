// The geometry of a 3D collider: seven primitives given by numbers and three shapes whose
// geometry comes from other nodes (triangle meshes and convex decompositions from mesh nodes,
// height fields from terrain nodes), and their conversion into what the physics engine takes.
// The conversion is the one place where scene geometry enters the physics.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core/math/types.hpp"
#include "core/pool/handle.hpp"
#include "core/pool/pool.hpp"
#include "scene/graph/node_interface.hpp"
#include "scene/physics/description.hpp"
#include "texture/texture_resource.hpp"

namespace tesmo {

using NodePool = Pool<Node>;

// A node the shape takes its geometry from, by handle: it does not keep the node alive.
struct GeometrySource {
  Handle<Node> handle;
  friend bool operator==(const GeometrySource&, const GeometrySource&) = default;
};

struct BallShape {
  float radius = 0.5f;
  friend bool operator==(const BallShape&, const BallShape&) = default;
};
struct CylinderShape {
  float half_height = 0.5f;
  float radius = 0.5f;
  friend bool operator==(const CylinderShape&, const CylinderShape&) = default;
};
struct ConeShape {
  float half_height = 0.5f;
  float radius = 0.5f;
  friend bool operator==(const ConeShape&, const ConeShape&) = default;
};
struct CuboidShape {
  Vector3 half_extents{0.5f};
  friend bool operator==(const CuboidShape&, const CuboidShape&) = default;
};
struct CapsuleShape {
  Vector3 begin{0.0f};
  Vector3 end{0.0f, 1.0f, 0.0f};
  float radius = 0.5f;
  friend bool operator==(const CapsuleShape&, const CapsuleShape&) = default;
};
struct SegmentShape {
  Vector3 begin{0.0f};
  Vector3 end{0.0f, 1.0f, 0.0f};
  friend bool operator==(const SegmentShape&, const SegmentShape&) = default;
};
struct TriangleShape {
  Vector3 a{0.0f};
  Vector3 b{1.0f, 0.0f, 0.0f};
  Vector3 c{0.0f, 0.0f, 1.0f};
  friend bool operator==(const TriangleShape&, const TriangleShape&) = default;
};
struct TrimeshShape {
  std::vector<GeometrySource> sources;
  friend bool operator==(const TrimeshShape&, const TrimeshShape&) = default;
};
struct HeightfieldShape {
  GeometrySource geometry_source;
  friend bool operator==(const HeightfieldShape&, const HeightfieldShape&) = default;
};
struct ConvexPolyhedronShape {
  GeometrySource geometry_source;
  friend bool operator==(const ConvexPolyhedronShape&, const ConvexPolyhedronShape&) = default;
};

// The variants, each holding its record as the one positional field "0".
namespace collider_shape {
template <class Record>
using Of = VariantRecord<Record>;
struct Ball : Of<BallShape> {};
struct Cylinder : Of<CylinderShape> {};
struct Cone : Of<ConeShape> {};
struct Cuboid : Of<CuboidShape> {};
struct Capsule : Of<CapsuleShape> {};
struct Segment : Of<SegmentShape> {};
struct Triangle : Of<TriangleShape> {};
struct Trimesh : Of<TrimeshShape> {};
struct Heightfield : Of<HeightfieldShape> {};
struct Polyhedron : Of<ConvexPolyhedronShape> {};
}  // namespace collider_shape

// The stored "Id" of each variant is its position: never reorder.
using ColliderShape =
    std::variant<collider_shape::Ball, collider_shape::Cylinder, collider_shape::Cone, collider_shape::Cuboid,
                 collider_shape::Capsule, collider_shape::Segment, collider_shape::Triangle,
                 collider_shape::Trimesh, collider_shape::Heightfield, collider_shape::Polyhedron>;

inline ColliderShape ball_shape(float radius) { return collider_shape::Ball{{BallShape{radius}}}; }
inline ColliderShape cuboid_shape(Vector3 half_extents) { return collider_shape::Cuboid{{CuboidShape{half_extents}}}; }

// The result of a conversion: the engine's shape, or nothing, and when nothing comes of a shape
// that is broken (rather than only waiting for its sources) the reason, for the collider's
// one warning.
struct ShapeConversion {
  std::optional<ShapeDescription3D> shape;
  std::optional<std::string> problem;
};

// `inverse` is the inverse of the collider's scale-free global transform; `collider` only names
// the collider in warnings.
ShapeConversion collider_shape_to_native(const ColliderShape& shape, const Matrix4& inverse, Handle<Node> collider,
                                         const NodePool& nodes);

// ---- Height fields, terrain-neutral.

struct HeightfieldChunk {
  glm::ivec2 grid_position{0};
  // Read as 32-bit floats (pixel kinds of four bytes), `height_map_size` of them.
  std::optional<TextureResource> heightmap;
  // One byte a cell (R8 or Luminance8); below 128 removes the cell.
  std::optional<TextureResource> hole_mask;
};

// What a height field reads of a terrain.
struct HeightfieldSource {
  std::vector<HeightfieldChunk> chunks;
  Vector2 chunk_size{16.0f};
  glm::uvec2 height_map_size{259u};
  bool holes_enabled = false;
  Vector3 local_scale{1.0f};
};

// The height field of a terrain node, or none when the node is no terrain; this is the one place
// that reads a terrain. The chunks share the terrain's textures rather than copy them.
std::optional<HeightfieldSource> terrain_heightfield_source(const NodeInterface& node);

// The chunks' height maps side by side (their outer ring of pixels dropped, neighbours sharing a
// row or column), with the holes of the masks when holes are enabled.
ShapeConversion heightfield_from_source(const HeightfieldSource& source);

}  // namespace tesmo
