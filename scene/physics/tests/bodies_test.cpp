// Rigid bodies and colliders as scene nodes: what they make in the graph's 3D world, when, what
// they push and read back, and what their setup check says.
#include <cmath>
#include <cstring>
#include <functional>

#include <gtest/gtest.h>

#include "core/reflect/reflect.hpp"
#include "core/visitor/visit.hpp"
#include "core/visitor/visitor.hpp"
#include "scene/physics/collider_shape_meta.hpp"
#include "scene/physics/physics_meta.hpp"
#include "scene/dim2/rigid_body.hpp"
#include "scene/graph/graph.hpp"
#include "scene/mesh/mesh.hpp"
#include "scene/mesh/surface.hpp"
#include "scene/mesh/surface_data.hpp"
#include "scene/physics/collider.hpp"
#include "scene/physics/rigid_body.hpp"
#include "scene/physics/tests/node_fixture.hpp"
#include "scene/physics/world3d.hpp"
#include "scene/pivot.hpp"
#include "scene/terrain/terrain.hpp"
#include "scene/testing/test_nodes.hpp"

namespace tesmo {
namespace {

// Runs physics nodes through whole graph updates and compares three things: the node's own fields,
// the native object its handle names, and the captured log. Tests that simulate build a fresh
// scene, link colliders under bodies and step at a fixed 60 updates a second, so expected heights
// and speeds can be worked out by hand. Marked fields flow from node to native object during an
// update, and motion flows back the same way, so a change made between two updates is checked
// after the next one. The height field tests also call the shape conversion directly, and the last
// ones cover setup texts, cloning and reading stored values.
constexpr float BODIES_DT = 1.0f / 60.0f;

// Passes a name and a local position on to a body builder; rotation and scale keep the transform
// builder's defaults.
BaseBuilder named_at(std::string_view name, Vector3 at) {
  return BaseBuilder().with_name(name).with_local_transform(TransformBuilder().with_local_position(at).build());
}

// One graph with the shortcuts the tests share. The graph is declared before the root because
// members are initialised in declaration order and building the root needs a live graph. The
// accessors dereference the component pointer unchecked, so a handle passed to them must name a
// living node of the right kind.
struct BodiesScene {
  Graph graph;
  Handle<Node> root = PivotBuilder(BaseBuilder().with_name("Root")).build(graph);

  Handle<Node> body(std::string_view name, Vector3 at, RigidBodyType type = RigidBodyType::Dynamic) {
    return RigidBodyBuilder(named_at(name, at)).with_body_type(type).build(graph);
  }
  // Builds the node first and links it afterwards, so a collider made through here comes later in
  // the pool than the body it hangs on. The test about pool order therefore builds its early
  // collider by hand.
  Handle<Node> collider(Handle<Node> parent, ColliderShape shape, std::string_view name = "Collider") {
    Handle<Node> c = ColliderBuilder(BaseBuilder().with_name(name)).with_shape(std::move(shape)).build(graph);
    graph.link_nodes(c, parent);
    return c;
  }
  void run(int updates) {
    for (int i = 0; i < updates; ++i) graph.update(Vector2(0.0f), BODIES_DT, GraphUpdateOptions{});
  }
  RigidBody& rb(Handle<Node> h) { return *graph.typed_component<RigidBody>(h); }
  Collider& col(Handle<Node> h) { return *graph.typed_component<Collider>(h); }
  NativeWorld3D& native() { return graph.physics().native(); }
  Vector3 position(Handle<Node> h) { return *graph.node(h).base().local_transform().position(); }
};

TEST(RigidBodyNode, DefaultsCarryModifiedOnlyAndNoNativeBody) {
  RigidBody b;
  EXPECT_EQ(*b.lin_vel, Vector3(0.0f));
  EXPECT_EQ(*b.body_type, RigidBodyType::Dynamic);
  EXPECT_EQ(*b.mass, 1.0f);
  EXPECT_TRUE(*b.can_sleep);
  EXPECT_FALSE(*b.ccd_enabled);
  EXPECT_EQ(*b.dominance, 0);
  EXPECT_EQ(*b.gravity_scale, 1.0f);
  EXPECT_TRUE(std::holds_alternative<DefaultMassProperties>(*b.mass_properties_type));
  EXPECT_TRUE(b.native.value.is_none());
  // Compares the whole flag set, not one bit: a new field counts as modified but carries no
  // request to sync, since there is no native object yet to push to.
  EXPECT_EQ(b.mass.flags(), VariableFlags::MODIFIED);
  EXPECT_EQ(b.body_type.flags(), VariableFlags::MODIFIED);

  Collider c;
  ASSERT_TRUE(std::holds_alternative<collider_shape::Ball>(*c.shape));
  EXPECT_EQ(std::get<collider_shape::Ball>(*c.shape).value.radius, 0.5f);
  EXPECT_EQ(*c.friction, 0.0f);
  EXPECT_EQ(*c.restitution, 0.0f);
  EXPECT_FALSE(c.density->has_value());
  EXPECT_FALSE(*c.is_sensor);
  EXPECT_EQ(c.collision_groups->memberships.bits, 0xFFFFFFFFu);
  EXPECT_EQ(c.solver_groups->filter.bits, 0xFFFFFFFFu);
  EXPECT_EQ(*c.friction_combine_rule, CoefficientCombineRule::Average);
  EXPECT_TRUE(c.native.value.is_none());
  EXPECT_EQ(c.shape.flags(), VariableFlags::MODIFIED);
}

TEST(RigidBodyNode, ABallNodeFallsHalfGTSquaredInASecondAndReadsBackAsModifiedOnly) {
  BodiesScene s;
  Handle<Node> ball = s.body("Ball", Vector3(0, 10, 0));
  s.collider(ball, ball_shape(0.5f));
  s.run(60);  // the first update makes the native objects and steps them
  // Half of 9.81 over one second squared is 4.905 m. Sixty steps that update the speed before the
  // position would give 9.81 / 3600 * 1830 = 4.987 m, so the tolerance of 0.1 has to cover the
  // error of stepping.
  EXPECT_NEAR(10.0f - s.position(ball).y, 4.905f, 0.1f);
  EXPECT_NEAR(s.rb(ball).lin_vel->y, -9.81f, 0.05f);
  // The speed was written by the read back, not by a user. A sync flag left here would make the
  // next update push the simulation's own result back into it.
  EXPECT_EQ(s.rb(ball).lin_vel.flags(), VariableFlags::MODIFIED);
  EXPECT_EQ(s.native().body_count(), 1u);
  EXPECT_EQ(s.native().collider_count(), 1u);
}

TEST(RigidBodyNode, ABallNodeRestsOnABoxAndOnATriangleMeshOfAMeshNode) {
  for (bool trimesh : {false, true}) {
    SCOPED_TRACE(trimesh);
    BodiesScene s;
    Handle<Node> ground = s.body("Ground", Vector3(0), RigidBodyType::Static);
    if (trimesh) {
      // A 10 x 10 quad in the XZ plane, its mesh node off to the side: the shape lands in the
      // collider's frame, whatever the mesh node's own place.
      const Matrix4 place = glm::scale(glm::rotate(Matrix4(1.0f), -glm::half_pi<float>(), Vector3(1, 0, 0)),
                                       Vector3(10.0f));
      Handle<Node> mesh =
          MeshBuilder(BaseBuilder().with_name("Floor"))
              .with_surfaces({SurfaceBuilder(new_surface_resource(SurfaceData::make_quad(place))).build()})
              .build(s.graph);
      // The collider stores a handle to the mesh node and takes its triangles from there, so the
      // mesh node need not be a child of the collider or of the body.
      s.collider(ground, collider_shape::Trimesh{{TrimeshShape{{GeometrySource{mesh}}}}});
    } else {
      s.collider(ground, cuboid_shape(Vector3(5, 0.5f, 5)));
    }
    Handle<Node> ball = s.body("Ball", Vector3(0.3f, 3, 0.2f));
    s.collider(ball, ball_shape(0.5f));
    s.run(180);
    // The ball's centre rests one radius above the surface. The quad lies at height 0, giving 0.5;
    // the box has a half height of 0.5, giving 0.5 + 0.5 = 1.0. The 180 updates are three seconds,
    // enough to fall from 3 m and settle.
    EXPECT_NEAR(s.position(ball).y, (trimesh ? 0.0f : 0.5f) + 0.5f, 0.04f);
    // The static ground is never read back.
    EXPECT_EQ(s.position(ground), Vector3(0.0f));
  }
}

TEST(RigidBodyNode, SensorsAndExcludedGroupsPassThrough) {
  for (int variant = 0; variant < 2; ++variant) {
    SCOPED_TRACE(variant);
    BodiesScene s;
    Handle<Node> ground = s.body("Ground", Vector3(0), RigidBodyType::Static);
    Handle<Node> floor = s.collider(ground, cuboid_shape(Vector3(5, 0.5f, 5)));
    Handle<Node> ball = s.body("Ball", Vector3(0, 2, 0));
    Handle<Node> ball_collider = s.collider(ball, ball_shape(0.5f));
    if (variant == 0) {
      s.col(floor).is_sensor.set_value_and_mark_modified(true);
    } else {
      // Membership 1 with filter 1 against membership 2 with filter 2 fails in both directions, as
      // 1 & 2 is 0. Changing one side alone would leave the result to the rule that combines the
      // two tests.
      InteractionGroups groups;
      groups.memberships = BitMask{1};
      groups.filter = BitMask{1};
      s.col(floor).collision_groups.set_value_and_mark_modified(groups);
      groups.memberships = BitMask{2};
      groups.filter = BitMask{2};
      s.col(ball_collider).collision_groups.set_value_and_mark_modified(groups);
    }
    s.run(120);
    // Two seconds of free fall from 2 m end near 2 - 19.6 = -17.6, while a ball held by the floor
    // would stop at 1.0. The bound of -5 separates the two without depending on exact integration.
    EXPECT_LT(s.position(ball).y, -5.0f);
  }
}

// Nodes are visited in pool order within an update. A collider built before its body finds no
// native body at its turn in the first update, so it is made in the second; one built after its
// body is made in the first.
TEST(ColliderNode, WaitsOneUpdateForABodyLaterInPoolOrder) {
  for (bool body_first : {true, false}) {
    SCOPED_TRACE(body_first);
    BodiesScene s;
    Handle<Node> body;
    Handle<Node> collider;
    if (body_first) {
      body = s.body("Body", Vector3(0));
      collider = s.collider(body, ball_shape(0.5f));
    } else {
      collider = ColliderBuilder(BaseBuilder().with_name("Collider")).build(s.graph);
      body = s.body("Body", Vector3(0));
      s.graph.link_nodes(collider, body);
    }
    s.run(1);
    EXPECT_FALSE(s.rb(body).native.value.is_none());
    // True for exactly one of the two orders: with the body first the handle must be set by now,
    // with the collider first it must still be none.
    EXPECT_EQ(s.col(collider).native.value.is_none(), !body_first);
    s.run(1);
    EXPECT_FALSE(s.col(collider).native.value.is_none());
  }
}

// The stray collider hangs on the root, which is no body, so it gets no native collider and no
// creation line, yet its removal is logged all the same. Removing the body takes its child along,
// and the body's line comes before the child's.
TEST(ColliderNode, LogsCreationAndRemovalEvenWithoutANativeCollider) {
  BodiesScene s;
  testing::LogCapture log;
  Handle<Node> body = s.body("Crate", Vector3(0));
  Handle<Node> collider = s.collider(body, ball_shape(0.5f), "Crate shape");
  Handle<Node> stray = s.collider(s.root, ball_shape(0.5f), "Stray");
  s.run(1);
  s.graph.remove_node(stray);
  s.graph.remove_node(body);
  const std::vector<std::string> expected = {
      "Native rigid body was created for node Crate", "Native collider was created for node Crate shape",
      "Native collider was removed for node: Stray", "Native rigid body was removed for node: Crate",
      "Native collider was removed for node: Crate shape"};
  std::vector<std::string> physics_lines;
  for (const std::string& line : log.lines())
    if (line.find("Native ") != std::string::npos) physics_lines.push_back(line);
  // Stops the test on a wrong count, because the loop below indexes both lists with the same
  // number.
  ASSERT_EQ(physics_lines.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) EXPECT_NE(physics_lines[i].find(expected[i]), std::string::npos) << i;
  EXPECT_EQ(s.native().body_count(), 0u);
  EXPECT_EQ(s.native().collider_count(), 0u);
  (void)collider;
}

TEST(ColliderNode, PushesMarkedFieldsOnceAndKeepsFlagsModifiedThroughSaving) {
  BodiesScene s;
  Handle<Node> body = s.body("Body", Vector3(0), RigidBodyType::Static);
  Handle<Node> collider = s.collider(body, ball_shape(0.5f));
  s.run(1);
  Collider& c = s.col(collider);
  // Sets the value together with its sync flag. The next update copies the friction into the
  // native material and clears that flag again, so an unchanged field is not pushed a second time.
  c.friction.set_value_and_mark_modified(0.7f);
  EXPECT_TRUE(c.friction.need_sync());
  s.run(1);
  EXPECT_FALSE(c.friction.need_sync());
  EXPECT_EQ(s.native().collider(c.native.value)->material().friction, 0.7f);
  // The push takes away the sync flag and leaves the modified one, which still tells that the
  // value differs from an untouched one.
  EXPECT_EQ(c.friction.flags(), VariableFlags::MODIFIED);
}

TEST(ColliderNode, DensityMakesTheMassAndAChangeReachesTheExistingCollider) {
  BodiesScene s;
  Handle<Node> body = s.body("Body", Vector3(0, 100, 0));
  Handle<Node> collider = s.collider(body, cuboid_shape(Vector3(0.5f)));
  // The body's own mass is set to zero so that the native mass comes from the collider alone: half
  // extents of 0.5 make a cube of 1 cubic metre, hence 1.0 at first and 2.0 once the density is 2.
  s.rb(body).mass.set_value_and_mark_modified(0.0f);
  s.run(1);
  // This pointer is read again after the second update, so the test relies on the native body
  // staying in place while only the density changes.
  NativeRigidBody3D* native = s.native().body(s.rb(body).native.value);
  ASSERT_NE(native, nullptr);
  EXPECT_NEAR(native->mass(), 1.0f, 1e-4f);  // no density: 1.0 over a unit cube
  s.col(collider).density.set_value_and_mark_modified(std::optional<float>(2.0f));
  s.run(1);
  EXPECT_NEAR(native->mass(), 2.0f, 1e-4f);
  EXPECT_FALSE(s.col(collider).density.need_sync());
}

// Disabling must drop the native object and clear the handle, or the node would keep naming a
// freed slot. The log is captured before the first update so that both creations are counted, the
// original one and the one after enabling.
TEST(ColliderNode, DisablingRemovesAndEnablingRecreatesTheNativeCollider) {
  BodiesScene s;
  testing::LogCapture log;
  Handle<Node> body = s.body("Body", Vector3(0), RigidBodyType::Static);
  Handle<Node> collider = s.collider(body, ball_shape(0.5f), "Shape");
  s.run(1);
  s.graph.node(collider).base_mut().set_enabled(false);
  s.run(1);
  EXPECT_TRUE(s.col(collider).native.value.is_none());
  EXPECT_EQ(s.native().collider_count(), 0u);
  s.graph.node(collider).base_mut().set_enabled(true);
  s.run(1);
  EXPECT_FALSE(s.col(collider).native.value.is_none());
  EXPECT_EQ(log.count("Native collider was created for node Shape"), 2u);
}

TEST(ColliderNode, ABodyWithAStaleNativeHandleMakesTheColliderWaitInsteadOfStopping) {
  BodiesScene s;
  Handle<Node> body = s.body("Body", Vector3(0));
  s.run(1);
  // The native body goes away behind the node's back; its handle now names a freed slot.
  s.native().remove_body(s.rb(body).native.value);
  Handle<Node> collider = s.collider(body, ball_shape(0.5f));
  // Two updates rule out the ordinary one-update wait of a collider that precedes its body: the
  // handle is not none but names nothing, and the collider has to keep waiting for as long as that
  // lasts.
  s.run(2);
  EXPECT_TRUE(s.col(collider).native.value.is_none());
  EXPECT_EQ(s.native().collider_count(), 0u);
}

TEST(ColliderNode, MovingItRelativeToItsBodyMovesTheNativeColliderInTheSameUpdate) {
  BodiesScene s;
  Handle<Node> body = s.body("Body", Vector3(0), RigidBodyType::Static);
  Handle<Node> collider = s.collider(body, ball_shape(0.5f));
  s.run(1);
  // Position and scale change together to tell them apart: the translation must reach the native
  // collider, while the scale of 4 must leave the radius at 0.5.
  s.graph.node(collider).base_mut().local_transform_mut().set_position(Vector3(1, 2, 3)).set_scale(Vector3(4.0f));
  s.run(1);
  const NativeCollider3D* native = s.native().collider(s.col(collider).native.value);
  ASSERT_NE(native, nullptr);
  EXPECT_EQ(native->position_wrt_parent().translation, Vector3(1, 2, 3));
  ASSERT_TRUE(std::holds_alternative<shape3d::Ball>(native->shape()));
  EXPECT_EQ(std::get<shape3d::Ball>(native->shape()).radius, 0.5f);
}

// Three ways for numbers to be unusable: a negative size, a NaN extent and an infinite end point.
// The five updates must give a single warning, so a broken shape is not reported again on every
// pass; marking a new shape as modified starts a new attempt.
TEST(ColliderNode, ABrokenShapeMakesNoColliderAndWarnsOnceUntilItChanges) {
  const ColliderShape broken[] = {
      collider_shape::Cylinder{{CylinderShape{0.5f, -1.0f}}},
      collider_shape::Cuboid{{CuboidShape{Vector3(1.0f, std::nanf(""), 1.0f)}}},
      collider_shape::Capsule{{CapsuleShape{Vector3(0.0f), Vector3(INFINITY, 0, 0), 0.5f}}},
  };
  for (const ColliderShape& shape : broken) {
    SCOPED_TRACE(shape.index());
    BodiesScene s;
    testing::LogCapture log;
    Handle<Node> body = s.body("Body", Vector3(0), RigidBodyType::Static);
    Handle<Node> collider = s.collider(body, shape, "Broken");
    s.run(5);
    EXPECT_TRUE(s.col(collider).native.value.is_none());
    EXPECT_EQ(s.native().collider_count(), 0u);
    EXPECT_EQ(log.count("The shape of collider Broken makes no collider"), 1u);
    // A good shape makes the collider at the next pass.
    s.col(collider).shape.set_value_and_mark_modified(ball_shape(0.5f));
    s.run(1);
    EXPECT_FALSE(s.col(collider).native.value.is_none());
  }
}

// Replacing a working shape with one that has no sources must not leave the old ball behind in the
// world: the native collider goes and the handle becomes none.
TEST(ColliderNode, AnEmptyTrimeshRemovesTheNativeCollider) {
  BodiesScene s;
  Handle<Node> body = s.body("Body", Vector3(0), RigidBodyType::Static);
  Handle<Node> collider = s.collider(body, ball_shape(0.5f));
  s.run(1);
  s.col(collider).shape.set_value_and_mark_modified(collider_shape::Trimesh{});
  s.run(1);
  EXPECT_TRUE(s.col(collider).native.value.is_none());
  EXPECT_EQ(s.native().collider_count(), 0u);
}

TEST(ColliderNode, MovesToAnotherBodyAfterRelinking) {
  BodiesScene s;
  Handle<Node> first = s.body("First", Vector3(0), RigidBodyType::Static);
  Handle<Node> second = s.body("Second", Vector3(5, 0, 0), RigidBodyType::Static);
  Handle<Node> collider = s.collider(first, ball_shape(0.5f));
  s.run(1);
  s.graph.link_nodes(collider, second);
  s.run(1);
  const NativeCollider3D* native = s.native().collider(s.col(collider).native.value);
  ASSERT_NE(native, nullptr);
  EXPECT_EQ(native->parent(), s.rb(second).native.value);
  // A count of one shows that relinking left no second collider behind on the first body.
  EXPECT_EQ(s.native().collider_count(), 1u);
}

// Writes every texel of the chunk's height map, margins included, as `height` of its index.
void fill_heights(const TerrainChunk& chunk, const std::function<float(size_t)>& height) {
  auto data = chunk.heightmap()->data_ref();
  std::vector<uint8_t>& bytes = data.get_mut().bytes.bytes;
  // Four bytes make one float texel, so a 7 x 7 map of 196 bytes gives indices 0 to 48. The height
  // is copied in bytewise because the storage is a plain byte vector.
  for (size_t i = 0; i < bytes.size() / 4; ++i) {
    const float h = height(i);
    std::memcpy(&bytes[i * 4], &h, 4);
  }
}

// Overwrites one mask byte, one per cell, counted row by row: cell 5 of a 4 x 4 mask is row 1,
// column 1. The bounds-checked access throws for a cell past the mask instead of writing outside
// it.
void set_hole_byte(const TerrainChunk& chunk, size_t cell, uint8_t value) {
  auto data = chunk.hole_mask()->data_ref();
  data.get_mut().bytes.bytes.at(cell) = value;
}

ColliderShape heightfield_of(Handle<Node> terrain) {
  return collider_shape::Heightfield{{HeightfieldShape{GeometrySource{terrain}}}};
}

// 7 x 7 height maps: 4 x 4 cells a chunk.
Handle<Node> add_terrain(Graph& graph, Range<int32_t> width, bool holes, Vector3 scale = Vector3(1.0f),
                         Vector2 chunk_size = Vector2(8.0f)) {
  // Each side of 7 texels loses one margin texel at both ends, leaving 5 heights and so 4 cells,
  // which is why the mask is 4 x 4. The three sizes have to change together. The length range
  // holds one chunk, and the width range decides how many lie side by side.
  return TerrainBuilder(BaseBuilder().with_name("Terrain").with_local_transform(
                            TransformBuilder().with_local_scale(scale).build()))
      .with_width_chunks(width)
      .with_length_chunks({0, 1})
      .with_height_map_size({7, 7})
      .with_block_size({5, 5})
      .with_mask_size({4, 4})
      .with_chunk_size(chunk_size)
      .with_holes(holes)
      .build(graph);
}

TEST(ColliderShape, ATerrainGivesTheHeightFieldOfItsChunksScaledByItsNode) {
  BodiesScene s;
  Handle<Node> terrain = add_terrain(s.graph, {0, 2}, true, Vector3(2, 3, 0.5f), Vector2(4, 6));
  const std::vector<TerrainChunk>& chunks = s.graph.typed_component<Terrain>(terrain)->chunks();
  ASSERT_EQ(chunks.size(), 2u);
  ASSERT_EQ(chunks[1].grid_position(), IVector2(1, 0));
  // Every texel gets its own value, with the second chunk's offset by 100, so a wrong row, column,
  // margin or chunk shows up as a wrong number.
  for (size_t c = 0; c < 2; ++c) fill_heights(chunks[c], [c](size_t i) { return float(c * 100 + i); });
  // 127 and 128 lie on the two sides of the threshold: the cell with 127 is removed and the one
  // with 128 stays. The later list of removed cells therefore holds cell 0 but not cell 1.
  set_hole_byte(chunks[0], 0, 127);
  set_hole_byte(chunks[0], 1, 128);
  set_hole_byte(chunks[1], 5, 0);

  // Converts afresh on each call, so the same lambda shows the effect of switching the holes off
  // further down.
  auto convert = [&] { return collider_shape_to_native(heightfield_of(terrain), Matrix4(1.0f), Handle<Node>(), s.graph.pool()); };
  ShapeConversion converted = convert();
  ASSERT_TRUE(converted.shape);
  const auto* field = std::get_if<shape3d::HeightField>(&*converted.shape);
  ASSERT_NE(field, nullptr);
  EXPECT_EQ(field->rows, 5u);
  // Neighbouring chunks share their border heights: two chunks of 4 cells give 2 * 4 + 1 = 9
  // columns, and one chunk gives 5 rows.
  EXPECT_EQ(field->columns, 9u);
  // Row z, column x of a chunk is texel (z + 1) * 7 + x + 1; the shared column 4 is the second
  // chunk's, which comes later.
  EXPECT_EQ(field->heights[0], 8.0f * 3.0f);
  EXPECT_EQ(field->heights[3], 11.0f * 3.0f);
  EXPECT_EQ(field->heights[4], 108.0f * 3.0f);
  // Row 2, column 8 of the field is row 2, column 4 of the second chunk, so its texel is (2 + 1) *
  // 7 + 4 + 1 = 26 and its height (100 + 26) * 3 = 378.
  EXPECT_EQ(field->heights[2 * 9 + 8], (100.0f + 3 * 7 + 5) * 3.0f);
  // The horizontal scale is the full extent: 2 chunks * 4 * 2 = 16 across and 1 * 6 * 0.5 = 3
  // along. It stays 1 vertically because the node's factor of 3 is already in the heights;
  // applying it here as well would count it twice.
  EXPECT_EQ(field->scale, Vector3(2.0f * (4.0f * 2.0f), 1.0f, 1.0f * (6.0f * 0.5f)));
  ASSERT_EQ(field->removed_cells.size(), 4u * 8u);
  std::vector<size_t> removed;
  for (size_t i = 0; i < field->removed_cells.size(); ++i)
    if (field->removed_cells[i]) removed.push_back(i);
  // Cell 5 of the second chunk is its row 1, column 1: row 1, column 5 of the whole field.
  EXPECT_EQ(removed, (std::vector<size_t>{0, 1 * 8 + 5}));

  // Without holes no cell is removed, whatever the masks say.
  s.graph.typed_component<Terrain>(terrain)->set_holes_enabled(false);
  converted = convert();
  ASSERT_TRUE(converted.shape);
  // An empty list, not one full of false entries, stands for a field without removed cells.
  EXPECT_TRUE(std::get<shape3d::HeightField>(*converted.shape).removed_cells.empty());

  // A node that is no terrain, or none at all, makes nothing and says nothing.
  Handle<Node> pivot = PivotBuilder(BaseBuilder()).build(s.graph);
  for (Handle<Node> source : {pivot, Handle<Node>()}) {
    // Neither a shape nor a problem comes back, which sets a missing source apart from a terrain
    // whose maps cannot be used; that one does report a problem, as the next test expects.
    ShapeConversion none = collider_shape_to_native(heightfield_of(source), Matrix4(1.0f), Handle<Node>(), s.graph.pool());
    EXPECT_FALSE(none.shape);
    EXPECT_FALSE(none.problem);
  }
}

TEST(ColliderShape, AHeightFieldSpansTheWholeChunkRectangleAndRefusesUnusableMaps) {
  const UVector2 size(7, 7);
  auto heights = [&](float h) { return make_height_map_texture(size, std::vector<float>(49, h)); };
  // Two chunks on a diagonal span a rectangle of 2 x 2 chunks, so the field has 9 x 9 heights
  // although half of the rectangle has no data. Heights that belong to no chunk stay 0.
  HeightfieldSource diagonal;
  diagonal.height_map_size = size;
  diagonal.chunks = {{IVector2(0, 0), heights(1.0f), std::nullopt}, {IVector2(1, 1), heights(2.0f), std::nullopt}};
  ShapeConversion converted = heightfield_from_source(diagonal);
  ASSERT_TRUE(converted.shape);
  const auto& field = std::get<shape3d::HeightField>(*converted.shape);
  ASSERT_EQ(field.rows, 9u);
  ASSERT_EQ(field.columns, 9u);
  EXPECT_EQ(field.heights[0], 1.0f);
  EXPECT_EQ(field.heights[8], 0.0f);        // row 0 of chunk (1, 0), which is not there
  EXPECT_EQ(field.heights[8 * 9], 0.0f);    // column 0 of chunk (0, 1), which is not there
  EXPECT_EQ(field.heights[8 * 9 + 8], 2.0f);
  EXPECT_EQ(field.heights[4 * 9 + 4], 2.0f);  // the corner both share goes to the later one
  // No chunk size is set on the source, so its default applies: 32 over two chunks is 16 for each.
  EXPECT_EQ(field.scale, Vector3(32.0f, 1.0f, 32.0f));

  struct Case {
    const char* what;
    std::function<void(HeightfieldSource&)> spoil;
  };
  // Each entry breaks one requirement. A side of 3 leaves a single height inside the margins and
  // so no cell; a size of 8 x 7 asks for 56 heights where 49 are stored; a 3 x 4 mask has 12 bytes
  // for 16 cells. The mask entries also switch holes on, since masks do not matter without them.
  const Case cases[] = {
      {"no chunks", [](HeightfieldSource& s) { s.chunks.clear(); }},
      {"a side below 4", [](HeightfieldSource& s) { s.height_map_size = UVector2(3, 7); }},
      {"no height map", [](HeightfieldSource& s) { s.chunks[1].heightmap.reset(); }},
      {"too few heights", [&](HeightfieldSource& s) { s.height_map_size = UVector2(8, 7); }},
      {"one byte a texel", [](HeightfieldSource& s) { s.chunks[0].heightmap = make_mask_texture(UVector2(7, 7), 0); }},
      {"a hole mask of floats",
       [&](HeightfieldSource& s) {
         s.holes_enabled = true;
         s.chunks[0].hole_mask = heights(0.0f);
       }},
      {"a short hole mask",
       [](HeightfieldSource& s) {
         s.holes_enabled = true;
         s.chunks[0].hole_mask = make_mask_texture(UVector2(3, 4), 255);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Spoils a copy, so one entry's damage does not carry over into the next. The entries replace
    // or reset members and do not write into the textures that the copies may share.
    HeightfieldSource spoilt = diagonal;
    c.spoil(spoilt);
    ShapeConversion refused = heightfield_from_source(spoilt);
    EXPECT_FALSE(refused.shape);
    EXPECT_TRUE(refused.problem);
  }
}

TEST(RigidBodyNode, ABallRestsOnATerrainAndFallsThroughItsHoles) {
  struct Case {
    bool hole;
    // A target when there is no hole, ground at 1 m plus a radius of 0.4, and an upper bound when
    // there is one.
    float expected_y;
  };
  for (const Case& c : {Case{false, 1.4f}, Case{true, -3.0f}}) {
    SCOPED_TRACE(c.hole);
    BodiesScene s;
    // One 8 m chunk of 4 x 4 cells 1 m high, centred on the collider; the hole is the four
    // middle cells.
    Handle<Node> terrain = add_terrain(s.graph, {0, 1}, true);
    const TerrainChunk& chunk = s.graph.typed_component<Terrain>(terrain)->chunks()[0];
    fill_heights(chunk, [](size_t) { return 1.0f; });
    if (c.hole)
      for (size_t cell : {5u, 6u, 9u, 10u}) set_hole_byte(chunk, cell, 0);
    Handle<Node> ground = s.body("Ground", Vector3(0), RigidBodyType::Static);
    s.collider(ground, heightfield_of(terrain));
    Handle<Node> ball = s.body("Ball", Vector3(0.3f, 3, 0.2f));
    s.collider(ball, ball_shape(0.4f));
    // A control ball. Cells are 2 m wide and the field reaches from -4 to 4, so the hole covers -2
    // to 2 on both axes; a ball at (3, -3) is over row 0, column 3 and must rest at 1.4 in both
    // cases. It shows that the hole takes out its own cells and not the whole field.
    Handle<Node> beside = s.body("Beside", Vector3(3, 3, -3));
    s.collider(beside, ball_shape(0.4f));
    s.run(120);
    if (c.hole) {
      EXPECT_LT(s.position(ball).y, c.expected_y);
    } else {
      EXPECT_NEAR(s.position(ball).y, c.expected_y, 0.04f);
    }
    EXPECT_NEAR(s.position(beside).y, 1.4f, 0.04f);
  }
}

TEST(PhysicsSetupCheck, TextsOfBodiesAndColliders) {
  const std::string parent_text =
      "3D Collider must be a direct child of a 3D Rigid Body node, otherwise it will not have any effect!";
  BodiesScene s;
  // A trimesh collider under a pivot whose two sources are gone.
  Handle<Node> gone1 = PivotBuilder(BaseBuilder()).build(s.graph);
  Handle<Node> gone2 = PivotBuilder(BaseBuilder()).build(s.graph);
  Handle<Node> stray = s.collider(
      s.root, collider_shape::Trimesh{{TrimeshShape{{GeometrySource{gone1}, GeometrySource{gone2}}}}});
  // The sources are removed after the collider has stored their handles, so the handles keep an
  // index and generation that no longer name a node. The message prints both numbers.
  s.graph.remove_node(gone1);
  s.graph.remove_node(gone2);
  auto text = [&](Handle<Node> h) -> std::string {
    auto r = s.graph.node(h).check_setup(s.graph);
    return r.is_ok() ? std::string("ok") : r.error();
  };
  auto handle = [](Handle<Node> h) { return std::to_string(h.index) + ":" + std::to_string(h.generation); };
  // The texts are joined without a separator: first the one about the parent, then one for each
  // invalid source in list order.
  EXPECT_EQ(text(stray), parent_text + "Trimesh data source " + handle(gone1) + " handle is invalid!" +
                             "Trimesh data source " + handle(gone2) + " handle is invalid!");
  Handle<Node> lone_ball = s.collider(s.root, ball_shape(0.5f));
  EXPECT_EQ(text(lone_ball), parent_text);

  const std::string dynamic_text =
      "The 3D rigid body is marked as dynamic, but uses the collider that cannot be dynamic. Consider making the "
      "rigid body static.";
  const std::string missing_text =
      "The 3D rigid body must have at least one 3D collider as a direct child node to work correctly!";
  struct Case {
    RigidBodyType type;
    std::vector<ColliderShape> shapes;
    std::string expected;
  };
  // An empty trimesh is enough here: the body's check goes by the kind of shape, so missing
  // sources do not change its text.
  const ColliderShape trimesh = collider_shape::Trimesh{};
  const Case cases[] = {
      {RigidBodyType::Dynamic, {trimesh}, dynamic_text},
      {RigidBodyType::Static, {trimesh}, "ok"},
      {RigidBodyType::Dynamic, {collider_shape::Heightfield{}}, dynamic_text},
      {RigidBodyType::Dynamic, {ball_shape(0.5f), trimesh}, "ok"},  // only the first collider counts
      {RigidBodyType::Dynamic, {}, missing_text},
  };
  for (const Case& c : cases) {
    Handle<Node> body = s.body("Body", Vector3(0), c.type);
    PivotBuilder(BaseBuilder()).build(s.graph);  // a non-collider child is skipped
    for (const ColliderShape& shape : c.shapes) s.collider(body, shape);
    EXPECT_EQ(text(body), c.expected);
  }
}

TEST(RigidBodyNode, StaticBodiesKeepAnUnpushableVelocityAndKinematicOnesReadTheNativeBack) {
  BodiesScene s;
  Handle<Node> still = s.body("Still", Vector3(0), RigidBodyType::Static);
  Handle<Node> driven = s.body("Driven", Vector3(0, 5, 0), RigidBodyType::KinematicPositionBased);
  // Makes the native bodies first, so that the velocities set next are pushed to existing ones.
  s.run(1);
  s.rb(still).lin_vel.set_value_and_mark_modified(Vector3(1, 0, 0));
  s.rb(driven).lin_vel.set_value_and_mark_modified(Vector3(1, 0, 0));
  s.run(1);
  // The flag is cleared for the static body too, though its velocity has no effect, otherwise the
  // push would be tried again on every update. Its value stays as set because static bodies are
  // not read back. The kinematic body is read back, and as it has not moved its velocity returns
  // to zero.
  EXPECT_FALSE(s.rb(still).lin_vel.need_sync());
  EXPECT_EQ(*s.rb(still).lin_vel, Vector3(1, 0, 0));
  EXPECT_EQ(*s.rb(driven).lin_vel, Vector3(0.0f));
  EXPECT_EQ(s.rb(driven).lin_vel.flags(), VariableFlags::MODIFIED);
}

TEST(RigidBodyNode, AdditionalMassPropertiesGiveTheInverseInertia) {
  BodiesScene s;
  Handle<Node> body = RigidBodyBuilder(named_at("Body", Vector3(0)))
                          .with_mass_properties_type(AdditionalMassProperties{Vector3(0.0f), Vector3(0, 0, 2)})
                          .build(s.graph);
  s.run(1);
  const NativeRigidBody3D* native = s.native().body(s.rb(body).native.value);
  ASSERT_NE(native, nullptr);
  const Matrix3 inv = native->effective_world_inv_inertia();
  // An inertia of 2 about z inverts to 1 / 2 = 0.5. The zero about x must invert to 0, not to
  // infinity, which means no turning about that axis. The body has no collider, so nothing else
  // adds to these numbers.
  EXPECT_NEAR(inv[2][2], 0.5f, 1e-5f);
  EXPECT_NEAR(inv[0][0], 0.0f, 1e-5f);
}

TEST(RigidBodyNode, ADisabledParentTakesTheNativeBodyAwayUntilEnabledAgain) {
  BodiesScene s;
  Handle<Node> parent = PivotBuilder(BaseBuilder()).build(s.graph);
  Handle<Node> body = s.body("Body", Vector3(0));
  s.graph.link_nodes(body, parent);
  s.run(1);
  // The body's own enabled flag is not touched: what counts is whether it is enabled together with
  // its ancestors.
  s.graph.node(parent).base_mut().set_enabled(false);
  s.run(1);
  EXPECT_TRUE(s.rb(body).native.value.is_none());
  EXPECT_EQ(s.native().body_count(), 0u);
  s.graph.node(parent).base_mut().set_enabled(true);
  s.run(1);
  EXPECT_FALSE(s.rb(body).native.value.is_none());
}

TEST(RigidBodyNode, ASleeperFallsWhenItsSupportNodeGoesOrMoves) {
  // The test body is shared through a template and filled in here with the 3D node and builder
  // types; the shapes are a slab of 4 x 1 x 4 m and a cube of 1 m, given as half extents.
  check_a_sleeper_falls_when_its_support_node_goes_or_moves<RigidBody, RigidBodyBuilder, ColliderBuilder>(
      cuboid_shape(Vector3(2, 0.5f, 2)), cuboid_shape(Vector3(0.5f)));
}

// A collider has no per-frame update of its own, so the graph's update passes it by; it still
// ages and goes with a lifetime, given at once or once it is in the graph, and keeps its native
// collider until then.
TEST(ColliderNode, AColliderGivenALifetimeIsAgedAndRemoved) {
  enum class Given { Builder, Setter };
  for (Given given : {Given::Builder, Given::Setter}) {
    SCOPED_TRACE(static_cast<int>(given));
    BodiesScene s;
    Handle<Node> body = s.body("Body", Vector3(0), RigidBodyType::Static);
    BaseBuilder base = BaseBuilder().with_name("Collider");
    // The returned builder is dropped, so this depends on the call changing the builder in place.
    if (given == Given::Builder) base.with_lifetime(0.5f);
    Handle<Node> collider = ColliderBuilder(std::move(base)).build(s.graph);
    s.graph.link_nodes(collider, body);
    // These two updates already age a collider whose lifetime came from the builder; with the
    // setter the time starts afterwards.
    s.run(2);
    ASSERT_FALSE(s.col(collider).native.value.is_none());
    if (given == Given::Setter) s.graph.node(collider).base_mut().set_lifetime(0.5f);
    int removed_in = 0;
    // The bound of 40 lies above the roughly 30 updates that 0.5 s takes. If the collider is not
    // removed by then, the result stays 0 and the comparison below fails.
    for (int step = 1; step <= 40 && removed_in == 0; ++step) {
      s.run(1);
      if (!s.graph.is_valid_handle(collider)) removed_in = step;
    }
    // As many updates as take 0.5 s down to zero, less the two that came before with the
    // builder's.
    int updates = 0;
    // Repeats the subtraction in floats instead of assuming 0.5 * 60 = 30, because rounding may
    // leave a tiny rest that takes one more update.
    for (float left = 0.5f; left > 0.0f; left -= BODIES_DT) ++updates;
    EXPECT_EQ(removed_in, given == Given::Builder ? updates - 2 : updates);
    EXPECT_EQ(s.native().collider_count(), 0u);
  }
}

TEST(RigidBodyNode, ACloneHasNoNativeBody) {
  BodiesScene s;
  Handle<Node> body = s.body("Body", Vector3(0));
  s.run(1);
  Node copy = s.graph.node(body).clone_node();
  // The copy must not carry the original's handle, or two nodes would name the same native body
  // and removing one would take it from the other.
  EXPECT_TRUE(copy->component<RigidBody>()->native.value.is_none());
}

TEST(PhysicsValues, DebugTextsAndUnknownIdentifiers) {
  EXPECT_EQ(debug_text(RigidBody().as_reflect()), "RigidBody");
  EXPECT_EQ(debug_text(RigidBody2D().as_reflect()), "RigidBody");
  const CoefficientCombineRule rule = CoefficientCombineRule::ClampedSum;
  EXPECT_EQ(debug_text(ReflectCRef{&rule, &reflect_info<CoefficientCombineRule>()}), "ClampedSum");
  EXPECT_EQ(std::string(reflect_info<CoefficientCombineRule>().type_name()),
            "tesmo_impl::scene::graph::physics::CoefficientCombineRule");

  // An identifier past the last variant fails the read with its type's name; the value stays.
  struct Case {
    std::string_view type;
    uint32_t id;
    std::function<VisitResult(Visitor&)> read;
    std::string expected;
  };
  // The starting values differ from the defaults of the body and collider nodes, so a failed read
  // that resets its target would be noticed by the comparisons at the end.
  CoefficientCombineRule read_rule = CoefficientCombineRule::Max;
  RigidBodyType read_type = RigidBodyType::Static;
  ColliderShape read_shape = cuboid_shape(Vector3(2.0f));
  const Case cases[] = {
      {"CoefficientCombineRule", 5, [&](Visitor& v) { return visit(read_rule, "Value", v); },
       "Unknown ID for type `CoefficientCombineRule`: `5`"},
      {"RigidBodyType", 4, [&](Visitor& v) { return visit(read_type, "Value", v); },
       "Unknown ID for type `RigidBodyType`: `4`"},
      {"ColliderShape", 10, [&](Visitor& v) { return visit(read_shape, "Value", v); },
       "Unknown ID for type `ColliderShape`: `10`"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    Visitor writer;
    {
      // The region stays open until its guard goes out of scope, so the block has to end before
      // the writer is saved. It holds nothing but the identifier, which is enough because the read
      // must fail there.
      auto region = writer.enter_region("Value").value();
      uint32_t id = c.id;
      ASSERT_TRUE(visit(id, "Id", writer).is_ok());
    }
    Visitor reader = load_from_bytes(save_binary_to_vec(writer).value()).value();
    auto result = c.read(reader);
    ASSERT_TRUE(result.is_err());
    // Looks for the text as a part of the message, so context added around it does not matter.
    EXPECT_NE(result.error().debug_text().find(c.expected), std::string::npos) << result.error().debug_text();
  }
  EXPECT_EQ(read_rule, CoefficientCombineRule::Max);
  EXPECT_EQ(read_type, RigidBodyType::Static);
  EXPECT_EQ(read_shape, cuboid_shape(Vector3(2.0f)));
}

}  // namespace
}  // namespace tesmo
