// What a particle system hands the renderer: distance culling and fading, the far-to-near order,
// the 32-byte quads, the sort index and the passes it takes part in.
#include <gmock/gmock.h>

#include <cstring>

#include "scene/graph/graph.hpp"
#include "scene/particle_system/particle_system.hpp"
#include "scene/render_data.hpp"
#include "scene/testing/recording_storage.hpp"

namespace tesmo {
namespace {

// Receives the raw bytes of the vertex buffer, so the order and types of the members must match
// the layout the particle system pushes.
struct QuadVertex {
  Vector3 position;
  Vector2 corner;
  float size;
  float rotation;
  uint8_t color[4];
};
// 12 + 8 + 4 + 4 + 4 bytes; padding or a resized member would make the copy in vertices() read
// shifted data.
static_assert(sizeof(QuadVertex) == 32);

// Builds small graphs, gathers one system at a time into a recording storage and reads the quads
// back. The observer stands at the origin, so a particle's distance is the length of its world
// position. Storage and cache live on between gathers within a test, so a test that counts bundles
// afresh has to replace the storage first.
class ParticleRender : public ::testing::Test {
 protected:
  ParticleRender() {
    observer.view_projection_matrix = Matrix4(1.0f);
    observer.observer_position = Vector3(0.0f);
  }

  Handle<Node> add(std::vector<Particle> particles, Vector3 at, float visible = 10.0f, float margin = 2.0f) {
    Transform t;
    t.set_position(at);
    Handle<Node> h = ParticleSystemBuilder(BaseBuilder().with_local_transform(std::move(t)))
                         .with_particles(std::move(particles))
                         .with_visible_distance(visible)
                         .with_fadeout_margin(margin)
                         .build(graph);
    GraphUpdateOptions transforms_only;
    // The list is present but empty, so no node is picked for its own update. The call is there
    // for the global transforms that gathering relies on, and the particles stay where the test
    // put them.
    transforms_only.nodes_to_update.emplace();
    graph.update(Vector2(1.0f), 0.0f, transforms_only);
    return h;
  }
  ParticleSystem& system(Handle<Node> h) { return *graph.typed_component<ParticleSystem>(h); }
  // Takes the context by value because gather_render_data needs a modifiable reference, which the
  // temporary returned by context() could not bind to.
  bool gather(Handle<Node> h, RenderContext c) { return system(h).gather_render_data(c); }

  // The pointers refer to fixture members, so a context stays valid when storage or cache is
  // assigned a new value.
  RenderContext context(std::string_view pass = "Forward") {
    RenderContext c;
    c.observer_info = &observer;
    c.storage = &storage;
    c.graph = &graph;
    c.render_pass_name = ImmutableString(pass);
    c.dynamic_surface_cache = &cache;
    return c;
  }

  std::vector<QuadVertex> vertices(size_t bundle = 0) {
    // at() throws when no such bundle was recorded, so tests check the bundle count before calling
    // this.
    auto data = storage.bundles.at(bundle).data.data_ref();
    const VertexBuffer& v = data->vertex_buffer;
    std::vector<QuadVertex> out(v.vertex_count());
    // No vertices, no storage: memcpy takes no null pointer, also for no bytes.
    if (!out.empty()) std::memcpy(out.data(), v.raw_data().data(), out.size() * sizeof(QuadVertex));
    return out;
  }

  static Particle at(Vector3 position, uint8_t alpha = 200) {
    Particle p;
    p.position = position;
    p.color = Color(10, 20, 30, alpha);
    p.size = 0.5f;
    p.rotation = 0.25f;
    return p;
  }

  Graph graph;
  ObserverInfo observer;
  test::RecordingStorage storage;
  DynamicSurfaceCache cache;
};

// The particle sits at its node's origin, so the node's distance is also the particle's. Alpha
// falls linearly across the margin: at 11 with visible 10 and margin 2, half is left and 200
// becomes 100; at 10.5 three quarters are left, 150. At 12.5 the system lies beyond 10 + 2 and
// records no bundle.
TEST_F(ParticleRender, DistanceCullsAndFades) {
  struct Case {
    const char* what;
    float distance, visible, margin;
    bool drawn;
    uint8_t alpha;
  };
  const Case cases[] = {
      {"inside", 5.0f, 10.0f, 2.0f, true, 200},
      {"at the visible distance", 10.0f, 10.0f, 2.0f, true, 200},
      {"halfway through the margin", 11.0f, 10.0f, 2.0f, true, 100},
      {"a quarter into the margin, truncated", 10.5f, 10.0f, 2.0f, true, 150},
      {"past the margin", 12.5f, 10.0f, 2.0f, false, 0},
      {"no margin at the visible distance", 10.0f, 10.0f, 0.0f, true, 0},
  };
  for (const Case& c : cases) {
    // A fresh storage and cache for each case keep the bundle count from including earlier cases.
    storage = test::RecordingStorage();
    cache = DynamicSurfaceCache();
    Handle<Node> h = add({at({0, 0, 0})}, {0, 0, c.distance}, c.visible, c.margin);
    // The expected result is false whether the system is drawn or culled, so the bundles are what
    // tells the two apart.
    EXPECT_FALSE(gather(h, context())) << c.what;
    ASSERT_EQ(storage.bundles.size(), c.drawn ? 1u : 0u) << c.what;
    if (c.drawn) {
      EXPECT_EQ(vertices()[0].color[3], c.alpha) << c.what;
    }
    graph.remove_node(h);
  }
}

TEST_F(ParticleRender, LiveParticlesFarToNearAsFourCornerQuads) {
  // At distance 9 this would be the first quad if dead particles were drawn.
  Particle dead = at({0, 0, 9});
  dead.alive = false;
  // At the same distance, slot order holds.
  Handle<Node> h = add({at({0, 0, 1}), dead, at({0, 0, 3}), at({0, 3, 0}), at({3, 0, 0})}, {0, 0, 0});
  ASSERT_FALSE(gather(h, context()));
  ASSERT_EQ(storage.bundles.size(), 1u);
  const test::RecordedBundle& bundle = storage.bundles[0];
  EXPECT_EQ(bundle.render_path, RenderPath::Forward);
  EXPECT_EQ(bundle.material, system(h).material());
  // The batch is sorted by the position of its node, here the origin, and not by that of a
  // particle.
  EXPECT_EQ(bundle.sort_index, calculate_sorting_index(observer.view_projection_matrix, Vector3(0.0f)));
  EXPECT_EQ(storage.pushes[0].layout, std::vector<VertexAttributeDescriptor>(particle_vertex_layout().begin(),
                                                                             particle_vertex_layout().end()));
  const auto v = vertices();
  // Four live particles out of five slots, four vertices each.
  ASSERT_EQ(v.size(), 16u);
  // The squared distances of slots 0, 2, 3 and 4 are 1, 9, 9 and 9, so the three equal ones come
  // first in slot order and slot 0 comes last.
  const Vector3 order[] = {{0, 0, 3}, {0, 3, 0}, {3, 0, 0}, {0, 0, 1}};
  const Vector2 corners[] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
  for (int q = 0; q < 4; ++q) {
    for (int k = 0; k < 4; ++k) {
      EXPECT_EQ(v[4 * q + k].position, order[q]) << q;
      EXPECT_EQ(v[4 * q + k].corner, corners[k]);
      EXPECT_EQ(v[4 * q + k].size, 0.5f);
      EXPECT_EQ(v[4 * q + k].rotation, 0.25f);
      EXPECT_EQ(v[4 * q + k].color[0], 10);
    }
  }
  auto data = bundle.data.data_ref();
  const auto& triangles = data->geometry_buffer.triangles();
  ASSERT_EQ(triangles.size(), 8u);
  EXPECT_EQ(triangles[0], TriangleDefinition(0, 1, 2));
  EXPECT_EQ(triangles[1], TriangleDefinition(0, 2, 3));
  // The fourth quad starts at vertex 12, so its second triangle (0, 2, 3) becomes (12, 14, 15).
  EXPECT_EQ(triangles[7], TriangleDefinition(12, 14, 15));
  // The scratch distances are those of this observer.
  EXPECT_EQ(system(h).particles()[0].sqr_distance_to_camera.value, 1.0f);
}

TEST_F(ParticleRender, TwoSystemsAppendToOneBundleAndLocalPositionsAreMoved) {
  const Handle<Node> a = add({at({1, 0, 0})}, {0, 0, 0});
  const Handle<Node> b = add({at({1, 0, 0})}, {0, 0, 0});
  // Each system gets a default material resource of its own; sharing one is what lets both batches
  // meet in a single bundle.
  system(b).set_material(system(a).material());
  ASSERT_FALSE(gather(a, context()));
  ASSERT_FALSE(gather(b, context()));
  ASSERT_EQ(storage.bundles.size(), 1u);
  {
    // The data's guard goes before the bundle that holds the data is dropped below.
    auto data = storage.bundles[0].data.data_ref();
    EXPECT_EQ(data->vertex_buffer.vertex_count(), 8u);
    // Triangles 0 and 1 belong to the first system. The second system's indices are moved up by
    // the 4 vertices already there, so (0, 1, 2) becomes (4, 5, 6).
    EXPECT_EQ(data->geometry_buffer.triangles()[2], TriangleDefinition(4, 5, 6));
  }

  // A Local system's particle is drawn through the node's transform, a World one as stored.
  storage = test::RecordingStorage();
  cache = DynamicSurfaceCache();
  const Handle<Node> moved = add({at({1, 0, 0})}, {0, 5, 0});
  ASSERT_FALSE(gather(moved, context()));
  EXPECT_EQ(vertices()[0].position, Vector3(1, 5, 0));
  storage = test::RecordingStorage();
  cache = DynamicSurfaceCache();
  // The stored position (1, 0, 0) is not converted by this switch, so the node's offset of 5 along
  // Y drops out of the drawn vertex.
  system(moved).set_coordinate_system(CoordinateSystem::World);
  ASSERT_FALSE(gather(moved, context()));
  EXPECT_EQ(vertices()[0].position, Vector3(1, 0, 0));
}

TEST_F(ParticleRender, PassesMasksAndEmptySystems) {
  const Handle<Node> h = add({}, {0, 0, 0});
  // No live particle still gives an empty batch.
  ASSERT_FALSE(gather(h, context()));
  ASSERT_EQ(storage.bundles.size(), 1u);
  EXPECT_TRUE(vertices().empty());

  storage = test::RecordingStorage();
  system(h).base.set_cast_shadows(false);
  ASSERT_FALSE(gather(h, context("DirectionalShadow")));
  EXPECT_TRUE(storage.bundles.empty());
  system(h).base.set_cast_shadows(true);
  // The skipped pass left the storage empty, so the one bundle counted next comes from this
  // gather.
  ASSERT_FALSE(gather(h, context("SpotShadow")));
  EXPECT_EQ(storage.bundles.size(), 1u);

  storage = test::RecordingStorage();
  RenderContext masked = context();
  // Mask 2 shares no bit with the context's mask 1, so the system is left out.
  system(h).base.set_render_mask(BitMask{2});
  masked.render_mask = 1;
  ASSERT_FALSE(gather(h, masked));
  EXPECT_TRUE(storage.bundles.empty());
  // A paused system is drawn like a playing one.
  system(h).base.set_render_mask(BitMask::all());
  // The storage is still empty from the masked gather, so the bundle counted below is the paused
  // system's own.
  system(h).set_playing(false);
  ASSERT_FALSE(gather(h, context()));
  EXPECT_EQ(storage.bundles.size(), 1u);
}

}  // namespace
}  // namespace tesmo
