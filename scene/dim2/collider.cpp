/*
 * Turns the shape settings of a 2D collider node into the shape description that the physics
 * engine takes, and registers the node and its shape types for reflection. The shared physics
 * templates work through ColliderTraits2D, whose convert passes the node's shape to
 * collider_shape_2d_to_native, where Converter2D picks the case. Primitives are copied number for
 * number, while a tile map is walked cell by cell into one triangle mesh with
 * append_transformed_polygon. That walk borrows the map node from the pool and holds the locks of
 * the tile set and the tile data while it reads them.
 */
#include "scene/dim2/collider.hpp"

#include <array>

#include "core/reflect/math_reflect.hpp"
#include "core/reflect/reflect_visit.hpp"
#include "core/variable_visit.hpp"
#include "scene/dim2/rigid_body.hpp"
#include "scene/graph/graph.hpp"
#include "scene/physics/collider_sync.hpp"
#include "scene/physics/physics_kind_impl.hpp"
#include "scene/physics/physics_meta.hpp"
#include "scene/physics/physics_reflect.hpp"
#include "scene/physics/shape_describe.hpp"
#include "scene/dim2/world2d.hpp"
#include "scene/tilemap/data.hpp"
#include "scene/tilemap/tilemap.hpp"
#include "scene/tilemap/tileset.hpp"

// The names given here are the ones reflection exposes, so `handle` goes under the name "0". The
// names listed for ColliderShape2D further down run in the same order as the alternatives of the
// std::variant, from Ball to TileMap, and the two lists must change together.
TESMO_DESCRIBE(tesmo::GeometrySource2D, "tesmo_impl::scene::dim2::collider::GeometrySource", "tesmo-impl",
               " Geometry source for colliders with complex geometry.\n\n # Notes\n\n Currently, there is only one "
               "way to set geometry - using a scene node as a source of data.",
               TESMO_FIELD(handle, .name = "0"))
TESMO_DESCRIBE(tesmo::BallShape2D, "tesmo_impl::scene::dim2::collider::BallShape", "tesmo-impl",
               " Ball is an idea sphere shape defined by a single parameters - its radius.",
               TESMO_SIZE_FIELD(radius, " Radius of the sphere."))
TESMO_DESCRIBE(tesmo::CuboidShape2D, "tesmo_impl::scene::dim2::collider::CuboidShape", "tesmo-impl",
               " Cuboid shape (rectangle).",
               TESMO_SIZE_FIELD(half_extents, " Half extents of the box. X - half width, Y - half height. Actual "
                                                 "_size_ will be 2 times bigger."))
TESMO_DESCRIBE(tesmo::CapsuleShape2D, "tesmo_impl::scene::dim2::collider::CapsuleShape", "tesmo-impl",
               " Arbitrary capsule shape defined by 2 points (which forms axis) and a radius.",
               TESMO_FIELD(begin, .description = " Begin point of the capsule."),
               TESMO_FIELD(end, .description = " End point of the capsule."),
               TESMO_SIZE_FIELD(radius, " Radius of the capsule."))
TESMO_DESCRIBE(tesmo::SegmentShape2D, "tesmo_impl::scene::dim2::collider::SegmentShape", "tesmo-impl",
               " Arbitrary segment shape defined by two points.",
               TESMO_FIELD(begin, .description = " Begin point of the capsule."),
               TESMO_FIELD(end, .description = " End point of the capsule."))
TESMO_DESCRIBE(tesmo::TriangleShape2D, "tesmo_impl::scene::dim2::collider::TriangleShape", "tesmo-impl",
               " Arbitrary triangle shape.", TESMO_FIELD(a, .description = " First point of the triangle shape."),
               TESMO_FIELD(b, .description = " Second point of the triangle shape."),
               TESMO_FIELD(c, .description = " Third point of the triangle shape."))
TESMO_DESCRIBE(tesmo::TrimeshShape2D, "tesmo_impl::scene::dim2::collider::TrimeshShape", "tesmo-impl",
               " Arbitrary triangle mesh shape.",
               TESMO_FIELD(sources, .description = " Geometry sources for the shape."))
TESMO_DESCRIBE(tesmo::HeightfieldShape2D, "tesmo_impl::scene::dim2::collider::HeightfieldShape", "tesmo-impl",
               " Arbitrary height field shape.",
               TESMO_FIELD(geometry_source, .description = " A handle to terrain scene node."))
TESMO_DESCRIBE(tesmo::TileMapShape, "tesmo_impl::scene::dim2::collider::TileMapShape", "tesmo-impl",
               " Arbitrary tile map shape.",
               TESMO_FIELD(tile_map, .description = " A handle to tile map scene node."),
               TESMO_FIELD(layer_name, .description = " Name of a collider layer in the tile map's tile set."))

TESMO_SHAPE_VARIANT(tesmo::collider_shape_2d, Ball, "tesmo_impl::scene::dim2::collider::ColliderShape")
TESMO_SHAPE_VARIANT(tesmo::collider_shape_2d, Cuboid, "tesmo_impl::scene::dim2::collider::ColliderShape")
TESMO_SHAPE_VARIANT(tesmo::collider_shape_2d, Capsule, "tesmo_impl::scene::dim2::collider::ColliderShape")
TESMO_SHAPE_VARIANT(tesmo::collider_shape_2d, Segment, "tesmo_impl::scene::dim2::collider::ColliderShape")
TESMO_SHAPE_VARIANT(tesmo::collider_shape_2d, Triangle, "tesmo_impl::scene::dim2::collider::ColliderShape")
TESMO_SHAPE_VARIANT(tesmo::collider_shape_2d, Trimesh, "tesmo_impl::scene::dim2::collider::ColliderShape")
TESMO_SHAPE_VARIANT(tesmo::collider_shape_2d, Heightfield, "tesmo_impl::scene::dim2::collider::ColliderShape")
TESMO_SHAPE_VARIANT(tesmo::collider_shape_2d, TileMap, "tesmo_impl::scene::dim2::collider::ColliderShape")

TESMO_DESCRIBE_VARIANT(tesmo::ColliderShape2D, "tesmo_impl::scene::dim2::collider::ColliderShape", "tesmo-impl",
                       " Possible collider shapes.", "Ball", "Cuboid", "Capsule", "Segment", "Triangle", "Trimesh",
                       "Heightfield", "TileMap")

TESMO_DESCRIBE(tesmo::Collider2D, "tesmo_impl::scene::dim2::collider::Collider", "tesmo-impl",
               " Collider is a geometric entity that can be attached to a rigid body to allow to participate in "
               "contact generation, collision response and proximity queries.",
               TESMO_FIELD(base), TESMO_FIELD(shape), TESMO_FIELD(friction, .min = 0.0, .step = 0.05),
               TESMO_FIELD(density), TESMO_FIELD(restitution, .min = 0.0, .step = 0.05), TESMO_FIELD(is_sensor),
               TESMO_FIELD(collision_groups), TESMO_FIELD(solver_groups), TESMO_FIELD(friction_combine_rule),
               TESMO_FIELD(restitution_combine_rule), TESMO_FIELD(native, .hidden = true, .skip_visit = true))

TESMO_NODE_KIND_DERIVED_TYPES(tesmo::Collider2D)

namespace tesmo {

TESMO_PHYSICS_NODE_INFO(Collider2D)

namespace {

// Reduces the node's 3D local transform to the plane: x and y of the position, and one angle taken
// from the rotation. The z position and the scale are dropped, so scaling the node has no effect
// on this pose.
Isometry2 planar_local_pose(const Base& base) {
  const Transform& t = base.local_transform();
  return Isometry2::from_angle(Vector2(t.position()->x, t.position()->y), planar_angle_of(*t.rotation()));
}

// The tiles of the map that carry a collider on the named layer, as one triangle mesh in the
// collider's frame; none while the tile map, its tile set or its tiles are missing or not loaded.
std::optional<ShapeDescription2D> tile_map_mesh(const TileMapShape& shape, const Matrix4& inverse,
                                                const Pool<Node>& nodes) {
  auto found = nodes.try_borrow(shape.tile_map.handle);
  const TileMap* map = found.is_ok() ? (*found.value())->component<TileMap>() : nullptr;
  if (!map || !map->tile_set()) return std::nullopt;
  // The guard lives to the end of the function, not of a narrower block, because `tile_set` and
  // `layer` point into the locked resource and are used until the last tile is done.
  HeaderGuard tile_set_guard = map->tile_set()->untyped().lock();
  const TileSet* tile_set = loaded_data<TileSet>(*tile_set_guard);
  if (!tile_set) return std::nullopt;
  // Mirrored in X as the map draws its cells, and scaled by the tile scale.
  const Vector2 scale = map->tile_scale();
  // Read from right to left: mirror and scale the cell coordinates, take them to the world with
  // the map's transform, then bring them into the collider's frame with `inverse`. With a tile
  // scale of (2, 1), the cell corner (3, 1) becomes (-6, 1) before the map's own transform
  // applies.
  const Matrix4 placement =
      inverse * map->base.global_transform() * glm::scale(Matrix4(1.0f), Vector3(-scale.x, scale.y, 1.0f));
  const TileSetColliderLayer* layer = nullptr;
  // The first layer with the name wins and later duplicates are ignored. The name serves only to
  // find the layer; the tiles key their colliders by its uuid.
  for (const TileSetColliderLayer& l : tile_set->colliders) {
    if (l.name == shape.layer_name) {
      layer = &l;
      break;
    }
  }
  if (!layer || !map->tiles()) return std::nullopt;
  HeaderGuard tiles_guard = map->tiles()->untyped().lock();
  const TileMapData* tiles = loaded_data<TileMapData>(*tiles_guard);
  if (!tiles) return std::nullopt;

  static constexpr Vector2 SQUARE[] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
  static constexpr std::array<uint32_t, 3> SQUARE_TRIANGLES[] = {{0, 1, 2}, {0, 2, 3}};
  shape2d::TriMesh mesh;
  // A `return` inside the lambda skips just the current tile, and the walk goes on with the next
  // one. If no tile adds a polygon, the mesh comes back empty, which is a shape without triangles
  // and not the same result as nullopt.
  tiles->for_each([&](IVector2 cell, TileDefinitionHandle handle) {
    const TileData* data = tile_set->tile_data(TileSetPosition::cell(handle));
    if (!data) return;
    auto collider = data->colliders.find(layer->uuid);
    if (collider == data->colliders.end()) return;
    // The cell index is added to the polygon's points before `placement` applies, so it counts in
    // cells: for cell (3, 1) the square's corner (1, 1) lands on (4, 2), and only then come
    // mirroring and scale.
    const Vector3 offset(static_cast<float>(cell.x), static_cast<float>(cell.y), 0.0f);
    if (std::holds_alternative<tile_collider::Rectangle>(collider->second)) {
      append_transformed_polygon(SQUARE, SQUARE_TRIANGLES, placement, offset, mesh.vertices, mesh.triangles);
    } else if (const auto* custom = std::get_if<CustomTileColliderResource>(&collider->second)) {
      auto custom_data = custom->data_ref();
      // The state has to be checked before the data is touched, as a resource that is not loaded
      // has no triangles to read. Such a tile adds nothing, while its neighbours are kept.
      if (!custom_data.header().state.is_ok()) return;
      const std::vector<TriangleDefinition>& triangles = custom_data->triangles;
      std::vector<std::array<uint32_t, 3>> indices(triangles.size());
      for (size_t i = 0; i < triangles.size(); ++i) indices[i] = triangles[i].indices;
      append_transformed_polygon(custom_data->vertices, indices, placement, offset, mesh.vertices, mesh.triangles);
    }
  });
  return mesh;
}

// Visitor with one overload for each alternative of ColliderShape2D, so a new alternative without
// an overload fails to compile. It holds references to the matrix and the pool and must not
// outlive the call that made it.
struct Converter2D {
  const Matrix4& inverse;
  const Pool<Node>& nodes;

  std::optional<ShapeDescription2D> operator()(const collider_shape_2d::Ball& s) const {
    return shape2d::Ball{s.value.radius};
  }
  std::optional<ShapeDescription2D> operator()(const collider_shape_2d::Cuboid& s) const {
    return shape2d::Cuboid{s.value.half_extents};
  }
  std::optional<ShapeDescription2D> operator()(const collider_shape_2d::Capsule& s) const {
    return shape2d::Capsule{s.value.begin, s.value.end, s.value.radius};
  }
  std::optional<ShapeDescription2D> operator()(const collider_shape_2d::Segment& s) const {
    return shape2d::Segment{s.value.begin, s.value.end};
  }
  std::optional<ShapeDescription2D> operator()(const collider_shape_2d::Triangle& s) const {
    return shape2d::Triangle{s.value.a, s.value.b, s.value.c};
  }
  std::optional<ShapeDescription2D> operator()(const collider_shape_2d::Trimesh&) const { return std::nullopt; }
  std::optional<ShapeDescription2D> operator()(const collider_shape_2d::Heightfield&) const { return std::nullopt; }
  // The one case that needs `inverse` and `nodes`, because its geometry belongs to another node
  // with a transform of its own.
  std::optional<ShapeDescription2D> operator()(const collider_shape_2d::TileMap& s) const {
    return tile_map_mesh(s.value, inverse, nodes);
  }
};

}  // namespace

std::optional<ShapeDescription2D> collider_shape_2d_to_native(const ColliderShape2D& shape, const Matrix4& inverse,
                                                              const Pool<Node>& nodes) {
  return std::visit(Converter2D{inverse, nodes}, shape);
}

// What both output vectors already hold is kept, so repeated calls build up one mesh. For two
// squares in turn, the first gives the triangles {0, 1, 2} and {0, 2, 3}; the second finds four
// vertices there and gives {4, 5, 6} and {4, 6, 7}. The input spans must not view the output
// vectors, since growing a vector can move its elements and leave the span dangling.
void append_transformed_polygon(std::span<const Vector2> polygon_vertices,
                                std::span<const std::array<uint32_t, 3>> polygon_triangles, const Matrix4& transform,
                                const Vector3& offset, std::vector<Vector2>& vertices,
                                std::vector<std::array<uint32_t, 3>>& triangles) {
  // Has to be read before the points are appended below: afterwards it would count this polygon's
  // own vertices too, and its indices would be too high by that number.
  const uint32_t base = static_cast<uint32_t>(vertices.size());
  for (const std::array<uint32_t, 3>& t : polygon_triangles) triangles.push_back({t[0] + base, t[1] + base, t[2] + base});
  for (const Vector2& v : polygon_vertices) {
    Vector4 p = transform * Vector4(v.x + offset.x, v.y + offset.y, offset.z, 1.0f);
    // Under an affine transform w stays 1 and the division changes nothing; it matters only for a
    // projective matrix. A w of 0 is passed over because dividing by it would give infinities or
    // NaN.
    if (p.w != 0.0f) p /= p.w;
    vertices.emplace_back(p.x, p.y);
  }
}

struct ColliderTraits2D : NodeWorld2D, ColliderKindOps<ColliderTraits2D> {
  using Body = RigidBody2D;
  using Description = ColliderDescription2D;
  static constexpr std::string_view DIMENSION = "2D";
  static constexpr std::string_view REMOVED_LINE = "Native collider 2D was removed for node: ";
  template <class F>
  static void for_each_source(const ColliderShape2D& shape, F f) {
    // Calls `f` once for each node handle that the shape names, with a label for messages. The
    // five primitives name none, and a trimesh with an empty source list makes no call either.
    if (const auto* trimesh = std::get_if<collider_shape_2d::Trimesh>(&shape)) {
      for (const GeometrySource2D& source : trimesh->value.sources) f("Trimesh", source.handle);
    } else if (const auto* field = std::get_if<collider_shape_2d::Heightfield>(&shape)) {
      f("Heightfield", field->value.geometry_source.handle);
    } else if (const auto* tiles = std::get_if<collider_shape_2d::TileMap>(&shape)) {
      f("Tile map", tiles->value.tile_map.handle);
    }
  }
  static std::string invalid_source(std::string_view kind, Handle<Node> source) {
    return std::string(kind) + " shape data handle " + handle_text(source) + " is invalid!";
  }
  static Isometry2 local_pose(const Base& base) { return planar_local_pose(base); }
  static std::optional<ShapeDescription2D> convert(Collider2D& c, Handle<Node>, const NodePool& nodes,
                                                   const Matrix4& inverse) {
    return collider_shape_2d_to_native(*c.shape, inverse, nodes);
  }
};

// The header declares this instantiation extern, so its member code is emitted here. It must come
// after the traits, which the header only forward-declares.
template class PhysicsKind<Collider2D, ColliderTraits2D>;

Collider2D::Collider2D() = default;

void Collider2D::notify_local_transform(BackendSyncContext& context) {
  follow_local_transform<ColliderTraits2D>(*this, context);
}

void Collider2D::on_detached(Graph& graph) { remove_collider_node<ColliderTraits2D>(*this, graph, ""); }

template class ColliderBuilderParts<Collider2DBuilder, Collider2D, ColliderShape2D>;
template class KindBuilderParts<Collider2DBuilder, Collider2D>;

namespace {
// The factory lambdas capture nothing, which lets the table be a compile-time constant; a node is
// made only when a factory is called. Half extents of 0.5 give a square of 1 by 1.
constexpr std::array<NodeKindVariant, 1> DIM2_COLLIDER_VARIANTS = {{
    {"Collider",
     [] {
       return Collider2DBuilder(BaseBuilder().with_name("Collider 2D"))
           .with_shape(cuboid_shape_2d(Vector2(0.5f)))
           .build_node();
     }},
}};
}  // namespace

std::span<const NodeKindVariant> collider_2d_variants() { return DIM2_COLLIDER_VARIANTS; }
// Bypasses the builder, so the node gets Collider2D's own defaults and not the name and shape set
// for the ready-made variant.
Node new_default_collider_2d() { return Node::make(Collider2D()); }

}  // namespace tesmo

TESMO_REFLECT_VISIT(tesmo::GeometrySource2D)
TESMO_REFLECT_VISIT(tesmo::BallShape2D)
TESMO_REFLECT_VISIT(tesmo::CuboidShape2D)
TESMO_REFLECT_VISIT(tesmo::CapsuleShape2D)
TESMO_REFLECT_VISIT(tesmo::SegmentShape2D)
TESMO_REFLECT_VISIT(tesmo::TriangleShape2D)
TESMO_REFLECT_VISIT(tesmo::TrimeshShape2D)
TESMO_REFLECT_VISIT(tesmo::HeightfieldShape2D)
TESMO_REFLECT_VISIT(tesmo::TileMapShape)
TESMO_REFLECT_VISIT(tesmo::collider_shape_2d::Ball)
TESMO_REFLECT_VISIT(tesmo::collider_shape_2d::Cuboid)
TESMO_REFLECT_VISIT(tesmo::collider_shape_2d::Capsule)
TESMO_REFLECT_VISIT(tesmo::collider_shape_2d::Segment)
TESMO_REFLECT_VISIT(tesmo::collider_shape_2d::Triangle)
TESMO_REFLECT_VISIT(tesmo::collider_shape_2d::Trimesh)
TESMO_REFLECT_VISIT(tesmo::collider_shape_2d::Heightfield)
TESMO_REFLECT_VISIT(tesmo::collider_shape_2d::TileMap)
TESMO_REFLECT_VISIT(tesmo::ColliderShape2D)
TESMO_REFLECT_VISIT(tesmo::Collider2D)
