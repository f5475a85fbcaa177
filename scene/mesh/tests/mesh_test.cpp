// The mesh node: defaults and builder, reflection, stored form, bounds, clones and presets.
#include "scene/mesh/mesh.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <limits>
#include <optional>

#include <glm/gtc/quaternion.hpp>

#include "core/math/frustum.hpp"
#include "scene/drawing_context.hpp"
#include "scene/graph/graph.hpp"
#include "scene/mesh/builtin_surfaces.hpp"
#include "scene/mesh/tests/fixtures.hpp"
#include "scene/pivot.hpp"
#include "scene/testing/recording_storage.hpp"
#include "texture/loader.hpp"

namespace tesmo {
namespace {

// Checks the mesh node from its defaults through reflection, storage, bounds, draw gathering,
// batching, cloning and debug lines. The helpers build surfaces of bare points, and MeshWorld
// joins a graph, a dynamic geometry cache and a storage that records pushes. A test adds nodes,
// calls update() so that transforms, visibility and bounds settle, gathers render data and then
// reads the recorded pushes. Changes to transforms or inherited flags need another update() before
// the next gather. A second frame needs both the cache and the recording emptied.
constexpr float BIG = std::numeric_limits<float>::max();

// A surface with vertices and no triangles: bounds, batching and pushes can be checked from the
// points alone. The normals and texture coordinates are fillers.
SurfaceResource points(std::vector<Vector3> positions) {
  std::vector<StaticVertex> vertices;
  for (const Vector3& p : positions) vertices.push_back({p, {0, 0}, {0, 0, 1}, Vector4(0.0f)});
  return new_surface_resource(
      SurfaceData(VertexBuffer::new_typed(static_cast<uint32_t>(vertices.size()), vertices).value(), TriangleBuffer()));
}

// The material is left to the builder. Tests that depend on which surfaces share a material pass
// one explicitly instead.
std::vector<Surface> surfaces_of(std::vector<SurfaceResource> data) {
  std::vector<Surface> surfaces;
  for (auto& d : data) surfaces.push_back(SurfaceBuilder(std::move(d)).build());
  return surfaces;
}

// The function returns a value, so the builder is moved out while the temporary it lives in still
// exists.
BaseBuilder placed(Vector3 position) {
  Transform t;
  t.set_position(position);
  return std::move(BaseBuilder().with_local_transform(std::move(t)));
}

// The result arrives through a callback, which must run before assign_field returns: it writes to
// a local by reference, and the optional is dereferenced right after.
SetFieldResult assign(Mesh& mesh, std::string_view name, ReflectBox value) {
  std::optional<SetFieldResult> out;
  mesh.assign_field(name, std::move(value), [&](SetFieldResult r) { out = std::move(r); });
  return std::move(*out);
}

// Both ways of making a mesh must agree, so the same checks run on each. They avoid local_bounds()
// inside the loop, since that call clears the dirty flag being checked.
TEST(Mesh, DefaultsOfTheConstructorAndTheBuilder) {
  Mesh made;
  Mesh built = MeshBuilder(BaseBuilder()).build_mesh();
  for (const Mesh* mesh : {&made, &built}) {
    EXPECT_TRUE(mesh->surfaces().empty());
    EXPECT_EQ(mesh->render_path(), RenderPath::Deferred);
    EXPECT_EQ(mesh->batching_mode(), BatchingMode::None);
    EXPECT_EQ(mesh->blend_shapes_property_name(), "blendShapesStorage");
    EXPECT_TRUE(mesh->blend_shapes().empty());
    EXPECT_TRUE(mesh->is_local_bounding_box_dirty());
    // Before the first update the box is inverted, with min above max, so the first point added to
    // it sets both ends.
    EXPECT_EQ(mesh->world_bounds().min, Vector3(BIG));
    EXPECT_EQ(mesh->world_bounds().max, Vector3(-BIG));
    // A fresh property is marked MODIFIED but not NEED_SYNC; the latter appears once a value is
    // assigned, as the next test shows.
    for (VariableFlags flags : {mesh->surfaces_variable().flags(), mesh->render_path_variable().flags(),
                                mesh->batching_mode_variable().flags(), mesh->blend_shapes_variable().flags()})
      EXPECT_EQ(flags, VariableFlags::MODIFIED);
    EXPECT_TRUE(mesh->batch_container().lock()->empty());
    EXPECT_EQ(mesh->kind_uuid().to_string(), "caaf9d7b-bd74-48ce-b7cc-57e9dc65c2e6");
    // A mesh answers for its own type only. Its base is a member, yet it is not offered as a
    // component.
    EXPECT_EQ(mesh->component<Mesh>(), mesh);
    EXPECT_EQ(mesh->component<Pivot>(), nullptr);
    EXPECT_EQ(mesh->component<Base>(), nullptr);
  }
  // Asking for the local box computes it when it is dirty and clears the flag, so this line must
  // come before the next one.
  EXPECT_EQ(made.local_bounds(), AxisAlignedBoundingBox());
  EXPECT_FALSE(made.is_local_bounding_box_dirty());
  EXPECT_EQ(made.type_name(), "tesmo_impl::scene::mesh::Mesh");
  EXPECT_EQ(made.package_name(), "tesmo-impl");
  // rfind with position 0 can match only at the start, which makes this a prefix check.
  EXPECT_EQ(made.debug_text().rfind("Mesh { base: ", 0), 0u);
  EXPECT_NE(made.debug_text().find("batch_container: BatchContainer { batches: 0 } }"), std::string::npos);
}

TEST(Mesh, ReflectedSettersOfItsOwn) {
  Mesh mesh;
  mesh.set_batching_mode(BatchingMode::Static);
  // Static keeps the baked batches; Dynamic and None drop them first.
  for (BatchingMode mode : {BatchingMode::Static, BatchingMode::Dynamic, BatchingMode::None}) {
    // A batch is pushed in each round so that the container is never empty before the assignment.
    // After the Static round it still holds one, so the Dynamic round starts with two and must
    // drop both.
    mesh.batch_container().lock()->push(points({{0, 0, 0}}), new_standard_material(), RenderPath::Deferred, 0, {});
    ASSERT_TRUE(assign(mesh, "batching_mode", ReflectBox::make(mode)).is_ok());
    EXPECT_EQ(mesh.batching_mode(), mode);
    EXPECT_EQ(mesh.batch_container().lock()->empty(), mode != BatchingMode::Static);
  }

  Mesh fresh;
  // A successful assignment hands back the value it replaced, here the empty list of a new mesh,
  // and adds NEED_SYNC to the flags.
  auto previous = assign(fresh, "surfaces", ReflectBox::make(surfaces_of({points({{1, 1, 1}})})));
  ASSERT_TRUE(previous.is_ok());
  EXPECT_TRUE(take<std::vector<Surface>>(std::move(previous).value()).value().empty());
  EXPECT_EQ(fresh.surfaces().size(), 1u);
  EXPECT_EQ(fresh.surfaces_variable().flags(), VariableFlags::MODIFIED | VariableFlags::NEED_SYNC);

  // A value of another type changes nothing, flags included, and names the expected type.
  struct Case {
    const char* field;
    const char* type;
  };
  for (const Case& c : {Case{"surfaces", "std::vector<tesmo_impl::scene::mesh::surface::Surface>"},
                        Case{"render_path", "tesmo_impl::scene::mesh::RenderPath"},
                        Case{"batching_mode", "tesmo_impl::scene::mesh::BatchingMode"}}) {
    Mesh other;
    // A float fits none of the three fields, so each setter has to refuse it.
    auto refused = assign(other, c.field, ReflectBox::make(1.0f));
    ASSERT_TRUE(refused.is_err());
    const auto* mismatch = std::get_if<FieldTypeMismatch>(&refused.error());
    ASSERT_NE(mismatch, nullptr);
    EXPECT_EQ(mismatch->type_name, c.type);
    // The refused value travels back inside the error, so the caller does not lose what it tried
    // to assign.
    EXPECT_EQ(*mismatch->value.get().cast<float>(), 1.0f);
    EXPECT_EQ(other.render_path_variable().flags(), VariableFlags::MODIFIED);
    EXPECT_EQ(other.batching_mode_variable().flags(), VariableFlags::MODIFIED);
    EXPECT_EQ(other.surfaces_variable().flags(), VariableFlags::MODIFIED);
  }
  // The bounding box is a cache and not a reflected field. The name is looked up before the type
  // matters, so the answer is FieldNotFound and not a type mismatch.
  auto unknown = assign(fresh, "local_bounding_box", ReflectBox::make(1.0f));
  ASSERT_TRUE(unknown.is_err());
  EXPECT_EQ(std::get<FieldNotFound>(unknown.error()).name, "local_bounding_box");
  // The others go to their own setters.
  ASSERT_TRUE(assign(fresh, "blend_shapes_property_name", ReflectBox::make(std::string("shapes"))).is_ok());
  EXPECT_EQ(fresh.blend_shapes_property_name(), "shapes");

  std::vector<std::string> names;
  fresh.for_each_field([&](std::span<const FieldEntry> fields) {
    for (const FieldEntry& f : fields) names.push_back(std::string(f.descriptor->name));
  });
  // The order is checked as well as the names: the base comes first, then the mesh's own fields.
  EXPECT_EQ(names, (std::vector<std::string>{"base", "surfaces", "render_path", "batching_mode",
                                             "blend_shapes_property_name", "blend_shapes"}));
}

TEST(Mesh, StoredForm) {
  // Every stored property gets a value other than its default, so a key that was skipped on
  // reading would show up as a default below.
  Mesh mesh = MeshBuilder(BaseBuilder().with_name("Rock"))
                  .with_surfaces(surfaces_of({points({{1, 2, 3}, {4, 5, 6}})}))
                  .with_render_path(RenderPath::Forward)
                  .with_batching_mode(BatchingMode::Dynamic)
                  .with_blend_shapes({{50.0f, "Smile"}})
                  .with_blend_shapes_property_name("shapes")
                  .build_mesh();
  for (const auto& bytes : test::both_forms([&](Visitor& v) { ASSERT_TRUE(mesh.visit("Mesh", v).is_ok()); })) {
    Visitor reader = load_from_bytes(bytes).value();
    // The surface data and materials are resources embedded in the stream, and reading them needs
    // a manager on the blackboard before the visit starts.
    reader.blackboard_insert(test::reading_manager());
    {
      // The inner block ends the region before the mesh is read. Otherwise the visit below would
      // look for "Mesh" inside "Mesh". The base is stored under "Common", although its reflected
      // name is "base".
      auto region = reader.enter_region("Mesh").value();
      EXPECT_TRUE(reader.has_region("Common"));
      EXPECT_FALSE(reader.has_region("Base"));
    }
    Mesh read;
    ASSERT_TRUE(read.visit("Mesh", reader).is_ok());
    EXPECT_EQ(read.base.name_view(), "Rock");
    ASSERT_EQ(read.surfaces().size(), 1u);
    EXPECT_EQ(read.surfaces()[0].data().data_ref()->vertex_buffer.vertex_count(), 2u);
    EXPECT_EQ(read.render_path(), RenderPath::Forward);
    EXPECT_EQ(read.batching_mode(), BatchingMode::Dynamic);
    EXPECT_EQ(read.blend_shapes(), (std::vector<BlendShape>{{50.0f, "Smile"}}));
    EXPECT_EQ(read.blend_shapes_property_name(), "shapes");
    // The box is not taken from the stream; it has to be computed from the surfaces after reading.
    EXPECT_TRUE(read.is_local_bounding_box_dirty());
  }
  // An older file with the base alone: the defaults stay, the property name included.
  for (const auto& bytes : test::both_forms([&](Visitor& v) {
         // Only the base is written, so all the mesh's own keys are absent. Reading must still
         // succeed and must not blank the property name, which blend shape binding depends on.
         // With no surfaces to read, no manager is needed.
         auto region = v.enter_region("Mesh").value();
         ASSERT_TRUE(mesh.base.visit("Common", v).is_ok());
       })) {
    Visitor reader = load_from_bytes(bytes).value();
    Mesh read;
    ASSERT_TRUE(read.visit("Mesh", reader).is_ok());
    EXPECT_EQ(read.blend_shapes_property_name(), "blendShapesStorage");
    EXPECT_TRUE(read.surfaces().empty());
  }
  // No "Common": the error of the base.
  auto bare = test::both_forms([&](Visitor& v) { auto region = v.enter_region("Mesh").value(); });
  Visitor reader = load_from_bytes(bare[0]).value();
  Mesh read;
  EXPECT_EQ(read.visit("Mesh", reader).error().kind(), VisitErrorKind::RegionDoesNotExist);
}

// A graph with a pivot root, a renderer-like walk and a recording storage.
struct MeshWorld {
  Graph graph;
  // Members are initialised in the order of declaration, and this builder uses the graph, so the
  // graph has to be declared first.
  Handle<Node> root = PivotBuilder(BaseBuilder()).build(graph);
  DynamicSurfaceCache cache;
  ObserverInfo observer;
  test::RecordingStorage storage;

  // Without a parent the node stays where build() puts it, which is below the root: collect()
  // reaches such nodes, and disabling the root stops them.
  Handle<Node> add(MeshBuilder builder, Handle<Node> parent = {}) {
    Handle<Node> h = builder.build(graph);
    if (parent.is_some()) graph.link_nodes(h, parent);
    return h;
  }
  Mesh& mesh(Handle<Node> h) { return *graph.typed_component<Mesh>(h); }
  void update() { graph.update(Vector2(1.0f), 0.0f, GraphUpdateOptions{}); }
  bool gather(Handle<Node> h, RenderContext c) { return graph.node(h).gather_render_data(c); }
  // By default nothing is filtered out: no frustum and all mask bits set. The context points at
  // members of this world, so it must not outlive it.
  RenderContext context(std::string_view pass = "GBuffer", const Frustum* frustum = nullptr, uint32_t mask = UINT32_MAX) {
    RenderContext c;
    c.observer_info = &observer;
    c.storage = &storage;
    c.graph = &graph;
    c.render_pass_name = ImmutableString(pass);
    c.dynamic_surface_cache = &cache;
    c.frustum = frustum;
    c.render_mask = mask;
    return c;
  }
  // Depth first from the root; a node answering true hides its children.
  void collect(RenderContext c) {
    std::vector<Handle<Node>> stack{graph.root()};
    while (!stack.empty()) {
      Handle<Node> h = stack.back();
      stack.pop_back();
      NodeInterface& node = graph.node(h);
      // A mesh with static batching answers true, since its descendants are already part of its
      // batches. Walking on would draw them twice.
      if (node.gather_render_data(c)) continue;
      auto children = node.base().children();
      // The children go on the stack in reverse, so the first child is popped first and siblings
      // are visited in their own order.
      stack.insert(stack.end(), children.rbegin(), children.rend());
    }
  }
  // Both parts have to be reset together: the cache holds the geometry batched during the frame,
  // the storage the pushes made from it. The storage is assigned in place, so its address stays
  // the same.
  void next_frame() {
    cache.clear_all();
    storage = test::RecordingStorage();
  }
};

TEST(MeshBounds, LocalBoxCachedWorldBoxFollowsTransformAndBones) {
  MeshWorld w;
  // No surfaces: the empty box, which the identity turns into the whole space.
  Handle<Node> empty = w.add(MeshBuilder(BaseBuilder()));
  Handle<Node> bone1 = PivotBuilder(placed({10, 0, 0})).build(w.graph);
  Handle<Node> dead = PivotBuilder(BaseBuilder()).build(w.graph);
  Handle<Node> bone2 = PivotBuilder(placed({0, -10, 0})).build(w.graph);
  // The node is removed while its handle stays in use, so the bone list below has a stale entry
  // between two live ones. The bone after it must still count.
  w.graph.remove_node(dead);
  std::vector<Surface> surfaces = surfaces_of({points({{-1, 0, 0}, {1, 2, 3}})});
  surfaces[0].set_bones({bone1, dead, bone2});
  Handle<Node> skinned = w.add(MeshBuilder(placed({0, 0, 5})).with_surfaces(std::move(surfaces)));
  // A pending surface and a four-float position add nothing.
  SurfaceResource pending(UntypedResource::new_pending(Uuid::new_v4(), ResourceKind::External));
  // One vertex of four floats, with bytes that read as values just above 3. If it were counted,
  // the maximum below would exceed (1, 1, 1).
  const VertexAttributeDescriptor wide[] = {{VertexAttributeUsage::Position, VertexAttributeDataType::F32, 4, 0, 0, false}};
  SurfaceResource four = new_surface_resource(
      SurfaceData(VertexBuffer::new_with_layout(wide, 1, BytesStorage(std::vector<uint8_t>(16, 0x40))).value(), TriangleBuffer()));
  Handle<Node> plain = w.add(MeshBuilder(placed({1, 1, 1})).with_surfaces(surfaces_of({points({{0, 0, 0}, {1, 1, 1}}), pending, four})));
  w.update();

  EXPECT_EQ(w.mesh(empty).world_bounds().min, Vector3(-BIG));
  EXPECT_EQ(w.mesh(empty).world_bounds().max, Vector3(BIG));
  EXPECT_EQ(w.mesh(plain).local_bounds().min, Vector3(0, 0, 0));
  EXPECT_EQ(w.mesh(plain).local_bounds().max, Vector3(1, 1, 1));
  EXPECT_EQ(w.mesh(plain).world_bounds().min, Vector3(1, 1, 1));
  EXPECT_EQ(w.mesh(plain).world_bounds().max, Vector3(2, 2, 2));
  // The live bones widen the world box; the dead one is passed over.
  EXPECT_EQ(w.mesh(skinned).world_bounds().min, Vector3(-1, -10, 0));
  // The local box (-1, 0, 0) to (1, 2, 3) moved by z = 5 is (-1, 0, 5) to (1, 2, 8). The bone at
  // (10, 0, 0) raises x to 10 and lowers z to 0; the bone at (0, -10, 0) lowers y to -10.
  EXPECT_EQ(w.mesh(skinned).world_bounds().max, Vector3(10, 2, 8));

  // The local box does not see later changes until it is marked dirty.
  pending.untyped().commit_ok(std::make_unique<SurfaceData>(points({{-5, -5, -5}}).data_ref().get()));
  EXPECT_EQ(w.mesh(plain).local_bounds().min, Vector3(0, 0, 0));
  w.mesh(plain).invalidate_local_bounding_box();
  EXPECT_EQ(w.mesh(plain).local_bounds().min, Vector3(-5, -5, -5));
}

// A limb of three rings of skinned vertices up the y axis: the foot on bone 0, the knee shared,
// the toe on bone 1, which is bound at the knee; and a plain point with blend-shape offsets.
SurfaceResource skinned_limb(std::optional<Half3> toe_offset = std::nullopt) {
  // The vertices run foot, knee, toe for x = -0.1 and again for x = 0.1. The toes are therefore
  // vertices 2 and 5, and both the blend shape and the tests use these indices.
  std::vector<SkinnedVertex> vertices;
  auto vertex = [&](Vector3 p, Vector4 weights, std::array<uint8_t, 4> bones) {
    SkinnedVertex v;
    v.position = p;
    v.bone_weights = weights;
    v.bone_indices = bones;
    vertices.push_back(v);
  };
  for (float x : {-0.1f, 0.1f}) {
    vertex({x, 0, 0}, {1, 0, 0, 0}, {0, 0, 0, 0});
    vertex({x, 1, 0}, {0.5f, 0.5f, 0, 0}, {0, 1, 0, 0});
    // Index 7 has no weight: it draws nothing and must not widen the box.
    vertex({x, 2, 0}, {0, 1, 0, 0}, {7, 1, 0, 0});
  }
  SurfaceData data(VertexBuffer::new_typed(static_cast<uint32_t>(vertices.size()), vertices).value(), TriangleBuffer());
  // The container is built against the finished vertex buffer and before the data moves into its
  // resource.
  if (toe_offset) {
    BlendShapeInput input{"Long", 0.0f, {{2, *toe_offset}, {5, *toe_offset}}, {}, {}};
    data.blend_shapes_container = BlendShapesContainer::from_lists(data.vertex_buffer, {&input, 1});
  }
  return new_surface_resource(std::move(data));
}

// Where the vertex stage draws each vertex of a skinned surface: the weighted bone matrices'
// sum applied to the (blended) position, divided by the sum of the weights.
std::vector<Vector3> drawn_points(const Graph& graph, const Mesh& mesh, std::span<const Vector3> offsets = {}) {
  std::vector<Vector3> out;
  for (const Surface& surface : mesh.surfaces()) {
    const VertexBuffer& vertices = surface.data().data_ref()->vertex_buffer;
    for (uint32_t i = 0; i < vertices.vertex_count(); ++i) {
      const VertexView v = vertices.vertex(i);
      Vector3 p = *v.read_f32x3(VertexAttributeUsage::Position);
      // The offsets are indexed from zero within each surface, so two surfaces of the same limb
      // are shifted alike. Vertices past the end of the span stay where they are.
      if (i < offsets.size()) p += offsets[i];
      // A rigid surface follows the transform of the mesh. A skinned one does not use it at all,
      // because its bone matrices already lead to world space.
      if (surface.bones().empty()) {
        out.push_back(Vector3(mesh.base.global_transform() * Vector4(p, 1.0f)));
        continue;
      }
      const Vector4 weights = *v.read_f32x4(VertexAttributeUsage::BoneWeight);
      std::array<uint8_t, 4> bones{};
      // The four bone indices lie right after the weights in SkinnedVertex, at byte 64. A change
      // to that layout has to be followed here.
      std::memcpy(bones.data(), v.bytes().data() + 64, 4);
      Vector4 sum(0.0f);
      // Slots without weight are passed over, and they have to be: the toe names bone 7 in its
      // first slot, while the list holds two bones.
      for (int k = 0; k < 4; ++k)
        if (weights[k] > 0.0f) sum += weights[k] * (skin_bone_matrix(graph.try_node(surface.bones()[bones[k]])) * Vector4(p, 1.0f));
      // These matrices keep w at 1, so the summed w is the sum of the weights. The knee's 0.5 +
      // 0.5 gives 1, and the division changes nothing there.
      out.push_back(Vector3(sum) / sum.w);
    }
  }
  return out;
}

// Points on the faces of the box count as inside. Failures do not stop the loop, so every point
// that falls out is printed with the box.
void expect_holds(const AxisAlignedBoundingBox& box, std::span<const Vector3> points, std::string_view what) {
  for (const Vector3& p : points)
    EXPECT_TRUE(p.x >= box.min.x && p.y >= box.min.y && p.z >= box.min.z && p.x <= box.max.x &&
                p.y <= box.max.y && p.z <= box.max.z)
        << what << ": (" << p.x << ", " << p.y << ", " << p.z << ") outside (" << box.min.x << ", " << box.min.y
        << ", " << box.min.z << ")-(" << box.max.x << ", " << box.max.y << ", " << box.max.z << ")";
}

TEST(MeshBounds, TheWorldBoxHoldsThePosedSkinAndTheBlendShapes) {
  const UnitQuaternion quarter_turn = glm::angleAxis(1.5707964f, Vector3(0, 0, 1));
  Matrix4 bound_at_knee(1.0f);
  // The inverse bind pose takes the knee at y = 1 to the origin. The toe (-0.1, 2, 0) becomes
  // (-0.1, 1, 0), the quarter turn makes it (-1, -0.1, 0), and the knee's position puts it at (-1,
  // 0.9, 0), well outside the unbent limb.
  bound_at_knee[3] = Vector4(0, -1, 0, 1);
  struct Case {
    const char* name;
    bool bones_below_mesh;  // the bones follow the mesh in the transform walk
    bool move_bone_alone;   // posed again later without the mesh moving
  };
  for (const Case& c : {Case{"bones beside the mesh", false, false}, Case{"bones below the mesh", true, false},
                        Case{"posed without the mesh moving", false, true}}) {
    SCOPED_TRACE(c.name);
    MeshWorld w;
    std::vector<Surface> surfaces = surfaces_of({skinned_limb()});
    // The mesh is added before its surfaces are known, because in one case the bones hang below it
    // and can only be linked once it exists.
    Handle<Node> skinned = w.add(MeshBuilder(placed({0, 0, 3})));
    const Handle<Node> parent = c.bones_below_mesh ? skinned : Handle<Node>{};
    Handle<Node> hip = PivotBuilder(BaseBuilder()).build(w.graph);
    Transform knee_pose;
    knee_pose.set_position({0, 1, 0});
    if (!c.move_bone_alone) knee_pose.set_rotation(quarter_turn);
    Handle<Node> knee =
        PivotBuilder(std::move(BaseBuilder().with_local_transform(knee_pose).with_inv_bind_pose_transform(bound_at_knee)))
            .build(w.graph);
    if (parent.is_some()) {
      w.graph.link_nodes(hip, parent);
      w.graph.link_nodes(knee, parent);
    }
    surfaces[0].set_bones({hip, knee});
    w.mesh(skinned).set_surfaces(std::move(surfaces));
    w.update();
    // The first update already placed the skin, so this checks that an existing box is refreshed.
    // The hip moves from (0, 0, 3) to (5, 0, 3), and the box must follow it and not keep the
    // earlier pose.
    if (c.bones_below_mesh) {
      // The mesh moves and its bones with it: the mesh hears of it before they are placed.
      w.graph.node(skinned).base_mut().local_transform_mut().set_position({5, 0, 3});
      w.update();
    }
    // Only the knee turns; the mesh's own transform is untouched. A box refreshed only when the
    // mesh moves would still fit the straight limb.
    if (c.move_bone_alone) {
      w.graph.node(knee).base_mut().local_transform_mut().set_rotation(quarter_turn);
      w.update();
    }
    const std::vector<Vector3> drawn = drawn_points(w.graph, w.mesh(skinned));
    // The bent toe lies beside the bind-pose box and past both bones' origins.
    ASSERT_LT(drawn[2].x, w.graph.node(hip).base().global_position().x - 0.5f);
    // Gathering answers false because the mesh does not bake its children. The push carries its
    // own copy of the box, so both that copy and the mesh's box are compared with the drawn
    // points.
    ASSERT_TRUE(w.gather(skinned, w.context()) == false);
    ASSERT_EQ(w.storage.pushes.size(), 1u);
    ASSERT_TRUE(w.storage.pushes[0].instance.world_bounds);
    expect_holds(*w.storage.pushes[0].instance.world_bounds, drawn, "the draw's box");
    expect_holds(w.mesh(skinned).world_bounds(), drawn, "the world box");
    // No vertex leans on the weightless index 7: the box stays near the limb.
    EXPECT_GT(w.mesh(skinned).world_bounds().min.x, drawn[2].x - 0.5f);
  }

  // Blend shapes, weighted past one and below zero, on a rigid and on a skinned surface.
  const Half3 lengthen{0x0000, 0x4000, 0x3C00};  // (0, 2, 1)
  // Weights are percentages and are not clamped: 150 moves the toe by (0, 3, 1.5) and -100 by (0,
  // -2, -1), so the box has to grow in both directions.
  for (float weight : {150.0f, -100.0f}) {
    SCOPED_TRACE(weight);
    MeshWorld w;
    Handle<Node> hip = PivotBuilder(BaseBuilder()).build(w.graph);
    Handle<Node> knee = PivotBuilder(std::move(placed({0, 1, 0}).with_inv_bind_pose_transform(bound_at_knee))).build(w.graph);
    // The same limb is used twice: the first surface stays rigid and the second follows the bones.
    // One box has to hold both.
    std::vector<Surface> surfaces = surfaces_of({skinned_limb(lengthen), skinned_limb(lengthen)});
    surfaces[1].set_bones({hip, knee});
    Handle<Node> shaped = w.add(MeshBuilder(placed({0, 0, 3})).with_surfaces(std::move(surfaces)).with_blend_shapes({{weight, "Long"}}));
    w.update();
    const Vector3 moved = Vector3(0, 2, 1) * (weight / 100.0f);
    const std::vector<Vector3> offsets{Vector3(0.0f), Vector3(0.0f), moved, Vector3(0.0f), Vector3(0.0f), moved};
    const std::vector<Vector3> drawn = drawn_points(w.graph, w.mesh(shaped), offsets);
    expect_holds(w.mesh(shaped).world_bounds(), drawn, "the world box");
    // A weight changed without a move is seen by the next draw.
    w.mesh(shaped).blend_shapes_mut()[0].weight = 2.0f * weight;
    ASSERT_FALSE(w.gather(shaped, w.context()));
    const std::vector<Vector3> doubled{offsets[0], offsets[1], 2.0f * moved, offsets[3], offsets[4], 2.0f * moved};
    expect_holds(w.mesh(shaped).world_bounds(), drawn_points(w.graph, w.mesh(shaped), doubled), "after the change");
  }
}

TEST(MeshRenderData, Stops) {
  MeshWorld w;
  Handle<Node> far = w.add(MeshBuilder(placed({0, 0, 100})).with_surfaces(surfaces_of({points({{0, 0, 0}})})));
  w.update();
  // The view volume is two units wide and ends at depth 10, so a point at z = 100 lies outside it.
  const Frustum frustum = *Frustum::from_view_projection(glm::ortho(-1.0f, 1.0f, -1.0f, 1.0f, 0.1f, 10.0f));
  Mesh& mesh = w.mesh(far);
  // The recording is replaced before each gather, so the count belongs to that call alone. Even
  // when nothing is drawn the answer is false, which lets the walk go on to the children.
  auto pushes = [&](RenderContext c) {
    w.storage = test::RecordingStorage();
    EXPECT_FALSE(mesh.gather_render_data(c));
    return w.storage.pushes.size();
  };
  EXPECT_EQ(pushes(w.context()), 1u);
  EXPECT_EQ(pushes(w.context("GBuffer", nullptr, 0)), 0u);
  EXPECT_EQ(pushes(w.context("GBuffer", &frustum)), 0u);
  // The same frustum is used before and after, so the flag alone makes the difference.
  mesh.base.set_frustum_culling(false);
  EXPECT_EQ(pushes(w.context("GBuffer", &frustum)), 1u);
  // The three passes are told apart by name. The other passes must not be affected, which the
  // Forward pass confirms.
  mesh.base.set_cast_shadows(false);
  for (const char* pass : {"DirectionalShadow", "SpotShadow", "PointShadow"}) EXPECT_EQ(pushes(w.context(pass)), 0u);
  EXPECT_EQ(pushes(w.context("Forward")), 1u);
  mesh.base.set_visibility(false);
  // Visibility is inherited through the hierarchy and settled by update(), so the gather needs
  // this call first to see the change.
  w.update();
  EXPECT_EQ(pushes(w.context()), 0u);
  // Visibility is restored and the mesh itself stays enabled, so the last zero can come only from
  // the disabled root.
  mesh.base.set_visibility(true);
  w.mesh(far).base.set_enabled(true);
  w.graph.node(w.root).base_mut().set_enabled(false);
  w.update();
  EXPECT_EQ(pushes(w.context()), 0u);
}

TEST(MeshRenderData, WhatAPushCarries) {
  MeshWorld w;
  Handle<Node> bone1 = PivotBuilder(placed({1, 0, 0})).build(w.graph);
  Handle<Node> dead = PivotBuilder(BaseBuilder()).build(w.graph);
  Matrix4 bind(1.0f);
  bind[3] = Vector4(0, 0, -1, 1);
  Handle<Node> bone3 = PivotBuilder(std::move(placed({0, 3, 0}).with_inv_bind_pose_transform(bind))).build(w.graph);
  w.graph.remove_node(dead);

  std::vector<Surface> surfaces = surfaces_of({points({{0, 0, 0}}), points({{1, 1, 1}}), points({{2, 2, 2}})});
  // The bone list has a live bone, a removed one and a live one with a bind matrix. The removed
  // bone must keep its slot, because vertices refer to bones by position in this list.
  surfaces[1].set_bones({bone1, dead, bone3});
  Handle<Node> big = w.add(MeshBuilder(placed({0, 0, -2.5f}))
                               .with_surfaces(std::move(surfaces))
                               .with_blend_shapes({{50.0f, "a"}, {100.0f, "b"}})
                               .with_render_path(RenderPath::Forward));
  w.update();
  ASSERT_FALSE(w.gather(big, w.context()));
  ASSERT_EQ(w.storage.pushes.size(), 3u);
  // The sort index falls with distance: 2.5 units give 2500, taken from the largest signed 64-bit
  // value, so a nearer node gets a larger index. The static batching test has the same rule with
  // one unit and 1000.
  for (const test::RecordedPush& push : w.storage.pushes) {
    EXPECT_FALSE(push.triangles);
    // One sort index for every push: that of the node's position.
    EXPECT_EQ(push.sort_index, 9223372036854775807ull - 2500);
    EXPECT_EQ(push.render_path, RenderPath::Forward);
    EXPECT_EQ(push.instance.node_handle, big);
    // Weights are stored as percentages and pushed as fractions: 50 becomes 0.5.
    EXPECT_EQ(push.instance.blend_shapes_weights, (std::vector<float>{0.5f, 1.0f}));
    EXPECT_EQ(push.instance.element_range, ElementRange::all());
  }
  EXPECT_EQ(w.storage.pushes[0].instance.world_transform, w.mesh(big).base.global_transform());
  EXPECT_TRUE(w.storage.pushes[0].instance.bone_matrices.empty());
  // A skinned surface is drawn with the identity, bone by bone; a dead bone gives the identity.
  const SurfaceInstanceData& skinned = w.storage.pushes[1].instance;
  EXPECT_EQ(skinned.world_transform, Matrix4(1.0f));
  ASSERT_EQ(skinned.bone_matrices.size(), 3u);
  EXPECT_EQ(skinned.bone_matrices[0], w.graph.node(bone1).base().global_transform());
  EXPECT_EQ(skinned.bone_matrices[1], Matrix4(1.0f));
  // The bind matrix stands on the right, so it acts first: a vertex goes into the bone's space and
  // from there to the bone's present place in the world.
  EXPECT_EQ(skinned.bone_matrices[2], w.graph.node(bone3).base().global_transform() * bind);
  EXPECT_EQ(w.storage.pushes[1].data, w.mesh(big).surfaces()[1].data());
  EXPECT_EQ(w.storage.pushes[1].material, w.mesh(big).surfaces()[1].material());

  // A surface whose data is not loaded is skipped.
  SurfaceResource pending(UntypedResource::new_pending(Uuid::new_v4(), ResourceKind::External));
  // One of three surfaces loses its data, and the remaining two must still be pushed. A resource
  // that is still loading must not hold back the whole mesh.
  w.mesh(big).surfaces_mut()[0].set_data(pending);
  w.storage = test::RecordingStorage();
  ASSERT_FALSE(w.gather(big, w.context()));
  EXPECT_EQ(w.storage.pushes.size(), 2u);
  pending.untyped().commit_error("", "never");
}

TEST(MeshRenderData, BlendShapeTexturesGoIntoAMaterialOfTheDraw) {
  MeshWorld w;
  SurfaceData shaped = test::unit_square();
  BlendShapeInput input{"Smile", 0.0f, {{1, {1, 2, 3}}}, {}, {}};
  shaped.blend_shapes_container = BlendShapesContainer::from_lists(shaped.vertex_buffer, {&input, 1});
  // Taken before the data is copied into the resources, so the texture found in the drawn material
  // can be compared with it later.
  const TextureResource storage = *shaped.blend_shapes_container->blend_shape_storage;
  std::vector<Surface> surfaces = surfaces_of({new_surface_resource(shaped), new_surface_resource(shaped)});
  // Only the pending state matters here, so the same untyped resource is wrapped as a material
  // that never finishes loading.
  SurfaceResource unloaded_material(UntypedResource::new_pending(Uuid::new_v4(), ResourceKind::External));
  surfaces[1].set_material(MaterialResource(unloaded_material.untyped()));
  Handle<Node> h = w.add(MeshBuilder(BaseBuilder()).with_surfaces(std::move(surfaces)));
  w.update();
  ASSERT_FALSE(w.gather(h, w.context()));
  ASSERT_EQ(w.storage.pushes.size(), 2u);
  const MaterialResource& own = w.mesh(h).surfaces()[0].material();
  const MaterialResource& drawn = w.storage.pushes[0].material;
  // The texture is bound into another material made for the draw. Binding into the surface's own
  // would change whatever else shares it, which is why the surface's material is checked to have
  // no such binding.
  EXPECT_FALSE(drawn == own);
  // The name looked up is the mesh's default blend shape property name, since this builder sets
  // none.
  const MaterialTextureBinding* binding = drawn.data_ref()->texture_ref("blendShapesStorage");
  ASSERT_NE(binding, nullptr);
  EXPECT_EQ(binding->value, std::optional<TextureResource>(storage));
  EXPECT_EQ(own.data_ref()->texture_ref("blendShapesStorage"), nullptr);
  // A material that is not loaded has nothing to bind into: the surface's own is drawn.
  EXPECT_EQ(w.storage.pushes[1].material, w.mesh(h).surfaces()[1].material());
  unloaded_material.untyped().commit_error("", "never");
}

// The limit is strict: 255 vertices are batched and pushed as triangles, while 256 are pushed
// whole. The large surface stands between two small ones, so the batching has to resume after it.
TEST(MeshRenderData, DynamicBatchingBelow256Vertices) {
  MeshWorld w;
  auto surface_of = [](uint32_t n) {
    std::vector<Vector3> p(n, Vector3(1, 0, 0));
    return points(std::move(p));
  };
  // One material: the batched surfaces meet in one frame geometry.
  const MaterialResource material = new_standard_material();
  std::vector<Surface> surfaces;
  for (uint32_t n : {255u, 256u, 3u}) surfaces.push_back(SurfaceBuilder(surface_of(n)).with_material(material).build());
  Handle<Node> h = w.add(MeshBuilder(placed({0, 5, 0}))
                             .with_surfaces(std::move(surfaces))
                             .with_batching_mode(BatchingMode::Dynamic));
  w.update();
  ASSERT_FALSE(w.gather(h, w.context()));
  ASSERT_EQ(w.storage.pushes.size(), 3u);
  EXPECT_TRUE(w.storage.pushes[0].triangles);
  EXPECT_FALSE(w.storage.pushes[1].triangles);
  EXPECT_TRUE(w.storage.pushes[2].triangles);
  EXPECT_EQ(w.storage.pushes[0].layout, w.mesh(h).surfaces()[0].data().data_ref()->vertex_buffer.layout_descriptors());
  // Both small surfaces landed in the frame's geometry, moved into world space.
  ASSERT_EQ(w.storage.bundles.size(), 2u);
  const SurfaceResource geometry = w.storage.pushes[0].data;
  auto data = geometry.data_ref();
  // The two small surfaces add up to 255 + 3 = 258 vertices. Vertex 257 is the last of the second
  // one, and its (1, 0, 0) lands at (1, 5, 0) with the mesh's position added.
  EXPECT_EQ(data->vertex_buffer.vertex_count(), 258u);
  EXPECT_EQ(*data->vertex_buffer.vertex(257).read_f32x3(VertexAttributeUsage::Position), Vector3(1, 5, 0));
}

TEST(MeshRenderData, StaticBatchingBakesDescendantsOnce) {
  MeshWorld w;
  MaterialResource first = new_standard_material(), second = new_standard_material(), third = new_standard_material();
  // This point is a marker: if the mesh's own surface were baked, the vertex count would be 8 and
  // the box at the end would reach 9 in x.
  std::vector<Surface> own = surfaces_of({points({{9, 9, 9}})});
  Handle<Node> baked = w.add(MeshBuilder(placed({0, 0, -1})).with_surfaces(std::move(own)).with_batching_mode(BatchingMode::Static));
  // Three different materials keep the geometry in three batches, so the pushes can be counted and
  // matched one by one.
  auto with_material = [](SurfaceResource data, const MaterialResource& m) {
    std::vector<Surface> s;
    s.push_back(SurfaceBuilder(std::move(data)).with_material(m).build());
    return s;
  };
  w.add(MeshBuilder(placed({5, 0, 0})).with_surfaces(with_material(points({{1, 0, 0}}), first)), baked);
  // A dynamic child pushes its quad as triangles.
  Handle<Node> quad = w.add(MeshBuilder(BaseBuilder())
                                .with_surfaces(with_material(new_surface_resource(test::unit_square()), second))
                                .with_batching_mode(BatchingMode::Dynamic),
                            baked);
  // A static mesh below: it bakes its own child and is baked once into the outer mesh.
  Handle<Node> inner = w.add(MeshBuilder(BaseBuilder()).with_batching_mode(BatchingMode::Static), baked);
  w.add(MeshBuilder(placed({0, 7, 0})).with_surfaces(with_material(points({{0, 1, 0}, {0, 2, 0}}), third)), inner);
  w.update();

  auto vertices_of = [](const test::RecordedPush& push) { return push.data.data_ref()->vertex_buffer.vertex_count(); };
  // A single walk from the root does both the baking and the drawing. The pushes name the outer
  // mesh as their node, which shows that the descendants did not push for themselves.
  w.collect(w.context());
  ASSERT_EQ(w.storage.pushes.size(), 3u);
  uint32_t total = 0;
  for (const test::RecordedPush& push : w.storage.pushes) {
    EXPECT_EQ(push.instance.node_handle, baked);
    EXPECT_EQ(push.instance.world_transform, Matrix4(1.0f));
    EXPECT_EQ(push.sort_index, 9223372036854775807ull - 1000);
    EXPECT_FALSE(push.triangles);
    total += vertices_of(push);
  }
  // One vertex of the plain child, four of the quad, two of the inner mesh's child; the outer
  // mesh's own surface is not drawn.
  EXPECT_EQ(total, 7u);
  // The inner mesh filled its own container on the way, yet its child's two vertices appear only
  // once in the total above.
  EXPECT_EQ(w.mesh(inner).batch_container().lock()->size(), 1u);

  // The next redraw: nothing is baked again, and the quad is still there.
  const std::vector<Batch> batches = w.mesh(baked).batch_container().lock()->batches();
  // A change to a baked child does not reach the batches: they keep the geometry and the settings
  // from the time of baking.
  w.mesh(quad).set_render_path(RenderPath::Forward);
  w.next_frame();
  w.collect(w.context());
  ASSERT_EQ(w.storage.pushes.size(), 3u);
  total = 0;
  for (size_t i = 0; i < 3; ++i) {
    // Equal resources show that the geometry itself is reused, which a matching vertex count alone
    // would not.
    EXPECT_EQ(w.storage.pushes[i].data, batches[i].data);
    total += vertices_of(w.storage.pushes[i]);
  }
  EXPECT_EQ(total, 7u);
  // The baked geometry is in world space.
  bool found = false;
  // The plain child's point adds up through its parents: (1, 0, 0) + (5, 0, 0) + (0, 0, -1) = (6,
  // 0, -1). This is why the pushes use the identity as their transform.
  for (const Batch& batch : batches) {
    auto data = batch.data.data_ref();
    for (uint32_t v = 0; v < data->vertex_buffer.vertex_count(); ++v)
      found |= *data->vertex_buffer.vertex(v).read_f32x3(VertexAttributeUsage::Position) == Vector3(6, 0, -1);
  }
  EXPECT_TRUE(found);
  // The local box of a static mesh comes from its batches.
  w.mesh(baked).invalidate_local_bounding_box();
  // The plain child gives x = 6, and the inner mesh's child gives y = 7 + 2 = 9. All the baked
  // points lie at z = -1.
  EXPECT_EQ(w.mesh(baked).local_bounds().max, Vector3(6, 9, -1));
}

TEST(Mesh, ClonesAndPresets) {
  std::vector<Surface> surfaces = surfaces_of({points({{0, 0, 0}}), points({{1, 1, 1}})});
  // Only the first surface asks for a material of its own. Its clone must get a separate one,
  // while the second surface goes on sharing. The geometry is shared, and so is the data of the
  // baked batches.
  surfaces[0].set_unique_material(true);
  Mesh mesh = MeshBuilder(BaseBuilder()).with_surfaces(std::move(surfaces)).with_batching_mode(BatchingMode::Static).build_mesh();
  mesh.batch_container().lock()->push(points({{0, 0, 0}}), new_standard_material(), RenderPath::Deferred, 0, {});
  Node copy = mesh.clone_node();
  const Mesh& clone = *copy.cast<Mesh>();
  EXPECT_FALSE(clone.surfaces()[0].material() == mesh.surfaces()[0].material());
  EXPECT_EQ(clone.surfaces()[1].material(), mesh.surfaces()[1].material());
  EXPECT_EQ(clone.surfaces()[0].data(), mesh.surfaces()[0].data());
  EXPECT_EQ(clone.batch_container().lock()->batches()[0].data, mesh.batch_container().lock()->batches()[0].data);

  const auto variants = mesh_variants();
  std::vector<std::string_view> names;
  for (const MeshVariant& v : variants) names.push_back(v.name);
  EXPECT_EQ(names, (std::vector<std::string_view>{"Empty", "Cube", "Cone", "Cylinder", "Sphere", "Quad"}));
  Node empty = variants[0].constructor();
  EXPECT_TRUE(empty->base().name_view().empty());
  EXPECT_TRUE(empty.cast<Mesh>()->surfaces().empty());
  // This list follows the order of the variants after "Empty", hence the index i - 1 below. It
  // differs from the order of builtin_surfaces() and has no torus.
  const BuiltInResource* shapes[] = {&builtin_cube_surface(), &builtin_cone_surface(), &builtin_cylinder_surface(),
                                     &builtin_sphere_surface(), &builtin_quad_surface()};
  for (size_t i = 1; i < variants.size(); ++i) {
    SCOPED_TRACE(variants[i].name);
    // Two nodes are made from one preset to see what they share: the geometry is the same
    // resource, while the material and the instance id differ. Editing the material of one must
    // not recolour the other.
    Node a = variants[i].constructor(), b = variants[i].constructor();
    EXPECT_EQ(a->base().name_view(), variants[i].name);
    const Mesh& ma = *a.cast<Mesh>();
    const Mesh& mb = *b.cast<Mesh>();
    ASSERT_EQ(ma.surfaces().size(), 1u);
    EXPECT_EQ(ma.surfaces()[0].data().untyped(), shapes[i - 1]->resource);
    EXPECT_EQ(ma.surfaces()[0].data(), mb.surfaces()[0].data());
    EXPECT_FALSE(ma.surfaces()[0].material() == mb.surfaces()[0].material());
    auto material = ma.surfaces()[0].material().data_ref();
    EXPECT_EQ(material->texture_ref("diffuseTexture")->value->untyped(), default_texture_built_in().resource);
    EXPECT_NE(a->base().instance_id(), b->base().instance_id());
  }
  EXPECT_TRUE(new_default_mesh().cast<Mesh>()->surfaces().empty());
}

TEST(Mesh, DebugShapesShowTheTangentFrame) {
  // The normal is +Z, the tangent +X and the handedness 1, so the third axis is Z x X = +Y.
  std::vector<StaticVertex> vertex = {{{0, 0, 0}, {0, 0}, {0, 0, 1}, {1, 0, 0, 1}}};
  SurfaceResource frame = new_surface_resource(SurfaceData(VertexBuffer::new_typed(1, vertex).value(), TriangleBuffer()));
  const PositionVertex bare{{1, 1, 1}};
  SurfaceResource positions_only = new_surface_resource(SurfaceData(
      VertexBuffer::new_typed(1, std::vector<PositionVertex>{bare}).value(), TriangleBuffer()));
  SurfaceResource pending(UntypedResource::new_pending(Uuid::new_v4(), ResourceKind::External));
  // The pending surface and the one with positions alone come first. They must add no lines and
  // must not end the walk before the complete surface is reached.
  Mesh mesh = MeshBuilder(BaseBuilder()).with_surfaces(surfaces_of({pending, positions_only, frame})).build_mesh();
  SceneDrawingContext context;
  mesh.draw_debug_shapes(context);
  ASSERT_EQ(context.lines().size(), 3u);
  // Each vertex gives three lines of length 0.025 in a fixed order: tangent in red, normal in
  // blue, then the third axis in green.
  EXPECT_EQ(context.lines()[0], (Line{{0, 0, 0}, {0.025f, 0, 0}, Color(255, 0, 0, 255)}));
  EXPECT_EQ(context.lines()[1], (Line{{0, 0, 0}, {0, 0, 0.025f}, Color(0, 0, 255, 255)}));
  EXPECT_EQ(context.lines()[2], (Line{{0, 0, 0}, {0, 0.025f, 0}, Color(0, 255, 0, 255)}));
  pending.untyped().commit_error("", "never");
}

}  // namespace
}  // namespace tesmo
