// The occlusion test on llvmpipe, driven frame by frame the way the G-buffer pass drives it:
// merge what arrived, draw the deferred bundles without the nodes known hidden from here, test.
// A box behind a wall stops being drawn once the read-back of a test that saw it hidden has
// arrived, and is drawn again when the wall moves away.
#include <gmock/gmock.h>

#include <glm/gtc/matrix_transform.hpp>

#include "renderer/bundle/bundle_drawing.hpp"
#include "renderer/occlusion/occlusion_tester.hpp"
#include "renderer/testing/gl_renderer.hpp"
#include "renderer/testing/test_nodes.hpp"
#include "scene/graph/graph.hpp"
#include "scene/pivot.hpp"
#include "scene/transform.hpp"

namespace tesmo::gl {
namespace {

// A multiple of 16, where tile rows and the optimizer's rows meet exactly.
constexpr int TARGET_SIZE = 32;

class OcclusionGlTest : public test::RendererGlTest {
 protected:
  void SetUp() override {
    RendererGlTest::SetUp();
    tester.emplace(OcclusionTester::create(*server_, TARGET_SIZE, TARGET_SIZE).value());
    std::vector<Attachment> colors;
    for (PixelKind kind : {PixelKind::RGBA8, PixelKind::RGB10A2, PixelKind::RGBA16F, PixelKind::RGBA8, PixelKind::R8UI})
      colors.push_back(Attachment::color(server_->create_2d_render_target("GBuffer", kind, TARGET_SIZE, TARGET_SIZE).value()));
    auto depth = server_->create_2d_render_target("GBufferDepth", PixelKind::D24S8, TARGET_SIZE, TARGET_SIZE).value();
    gbuffer = server_->create_frame_buffer(Attachment::depth_stencil(depth), std::move(colors)).value();

    observer.view_matrix = glm::lookAt(eye, Vector3(0, 0, -1), Vector3(0, 1, 0));
    observer.projection_matrix = glm::perspective(glm::radians(90.0f), 1.0f, 0.1f, 100.0f);
    observer.view_projection_matrix = observer.projection_matrix * observer.view_matrix;
    observer.observer_position = eye;
    observer.z_near = 0.1f;
    observer.z_far = 100.0f;
    PivotBuilder(BaseBuilder()).build(graph);
  }
  void TearDown() override {
    tester.reset();
    gbuffer.reset();
    RendererGlTest::TearDown();
  }

  Handle<Node> box(Vector3 position, Vector3 scale) {
    Base base = BaseBuilder()
                    .with_local_transform(TransformBuilder().with_local_position(position).with_local_scale(scale).build())
                    .build_base();
    return graph.add_node(Node::make(test::TestDrawer(std::move(base), cube, material)));
  }

  // One G-buffer pass with occlusion culling on; gives the boxes the bundle step drew. They are
  // instances of one bundle, which may share an instanced draw: the 12 triangles of each count.
  std::uint64_t frame() {
    graph.update(Vector2(float(TARGET_SIZE)), 0.0f, GraphUpdateOptions{});
    tester->merge_results(graph);
    gbuffer->clear(IRect{0, 0, TARGET_SIZE, TARGET_SIZE}, Rgba8{0, 0, 0, 0}, 1.0f, 0);
    const RenderDataBundleStorage storage = RenderDataBundleStorage::collect(
        graph, UINT32_MAX, 0.0f, observer, render_pass_names().gbuffer, false, dynamic);
    const NodeSeen* seen = quantized_grid_lookup(tester->cells(), eye);
    const auto not_hidden = [&](const SurfaceInstanceData& instance) {
      if (!seen) return true;
      auto it = seen->find(instance.node_handle);
      return it == seen->end() || it->second;
    };
    memory->clear();
    buffers->reset_for_frame();
    const Vector3 no_light(0.0f);
    BundleRenderContext context{textures,   render_pass_names().gbuffer, *gbuffer, *memory, manager, no_light,
                                *resources, IRect{0, 0, TARGET_SIZE, TARGET_SIZE},     nullptr,  Color{255, 255, 255, 255}, false};
    auto drawn = storage.draw_bundles(
        *server_, geometry, shaders, context,
        [](const RenderDataBundle& b) { return b.render_path == RenderPath::Deferred; }, InstanceFilter(not_hidden));
    EXPECT_TRUE(drawn.is_ok()) << drawn.error().message();
    const std::vector<Handle<Node>> handles = instance_node_handles(storage);
    auto tested = tester->run_test(*server_, handles, eye, observer.view_projection_matrix, graph, *gbuffer,
                                   *resources, *buffers);
    EXPECT_TRUE(tested.is_ok()) << tested.error().message();
    EXPECT_EQ(gl_error(), static_cast<GLenum>(GL_NO_ERROR));
    // The GPU is done by the next frame, so its read-back has arrived there.
    server_->finish();
    return drawn.is_ok() ? drawn->triangles_rendered / 12 : 0;
  }

  std::optional<bool> seen_from_eye(Handle<Node> node) {
    const NodeSeen* seen = quantized_grid_lookup(tester->cells(), eye);
    if (!seen || !seen->count(node)) return std::nullopt;
    return seen->at(node);
  }

  const Vector3 eye{0, 0, 5};
  ObserverInfo observer;
  std::optional<OcclusionTester> tester;
  std::shared_ptr<GpuFrameBuffer> gbuffer;
  DynamicSurfaceCache dynamic;
  Graph graph;
  SurfaceResource cube = new_surface_resource(SurfaceData::make_cube(Matrix4(1.0f)));
  MaterialResource material =
      MaterialResource(UntypedResource::new_embedded(std::make_unique<Material>(Material::standard())));
};

TEST_F(OcclusionGlTest, ABoxBehindAWallIsCulledOnceTheReadBackArrivesAndDrawnAgainWhenTheWallMoves) {
  const Handle<Node> wall = box({-1, 0, 0}, {4, 4, 0.2f});
  const Handle<Node> hidden = box({-1, 0, -3}, {1, 1, 1});
  // Wholly in the top row of tiles, whose answer lies in the optimizer's top row.
  const Handle<Node> visible = box({3, 2.5f, -1}, {1, 1, 1});

  // The first test finds no cell and tests nothing; its answer makes the cell, and the next test
  // tests all three.
  EXPECT_EQ(frame(), 3u);
  EXPECT_EQ(seen_from_eye(hidden), std::nullopt);
  EXPECT_EQ(frame(), 3u);
  EXPECT_EQ(tester->objects().size(), 3u);
  // Its answer arrives: the hidden box is no longer drawn from here, the others are.
  EXPECT_EQ(frame(), 2u);
  EXPECT_EQ(seen_from_eye(wall), true);
  EXPECT_EQ(seen_from_eye(visible), true);
  EXPECT_EQ(seen_from_eye(hidden), false);
  // Only what was not seen is tested again.
  EXPECT_THAT(tester->objects(), ::testing::ElementsAre(hidden));
  EXPECT_EQ(frame(), 2u);

  graph.node(wall).base_mut().local_transform_mut().set_position({-20, 0, 0});
  std::uint64_t draws = 0;
  for (int i = 0; i < 3 && draws != 3; ++i) draws = frame();
  EXPECT_EQ(draws, 3u);
  EXPECT_EQ(seen_from_eye(hidden), true);
}

}  // namespace
}  // namespace tesmo::gl
