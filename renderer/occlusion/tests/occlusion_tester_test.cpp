// The occlusion tester over the recording GL fake: its targets and tile grid, which objects a test
// lists where, and what a merge makes of the words a read-back brings (injected into the fake's
// read buffer).
#include "renderer/occlusion/occlusion_tester.hpp"

#include <gmock/gmock.h>

#include <cstring>
#include <glm/gtc/matrix_transform.hpp>

#include "renderer/bundle/render_data_bundle.hpp"
#include "renderer/cache/uniform_memory.hpp"
#include "renderer/renderer_resources.hpp"
#include "renderer/testing/fake_server.hpp"
#include "scene/graph/graph.hpp"
#include "scene/pivot.hpp"
#include "scene/transform.hpp"

namespace tesmo {
namespace {

using ::testing::ElementsAre;

// A camera at (0, 0, 5) looking down -Z with a right angle of view.
const Vector3 EYE(0, 0, 5);
// The aspect is 1, so x and y project alike, and a point at distance d along the view axis is on
// screen while x and y lie within -d..d.
Matrix4 view_projection() {
  return glm::perspective(glm::radians(90.0f), 1.0f, 0.1f, 100.0f) *
         glm::lookAt(EYE, Vector3(0, 0, -1), Vector3(0, 1, 0));
}

// Holds what a test needs around a tester: a graph with a root, the renderer resources and the
// fake's read buffer. The usual order is make(), open_cell(), box(), test(), answer() and
// merge_results().
class OcclusionTesterTest : public test::FakeServerTest {
 protected:
  OcclusionTesterTest() {
    resources.emplace(RendererResources::create(server()).value());
    PivotBuilder(BaseBuilder()).build(graph);
    // Drops the calls made while loading resources, so that later counts cover the tester alone.
    fake.clear_calls();
  }

  OcclusionTester make(std::size_t width, std::size_t height) {
    auto made = OcclusionTester::create(server(), width, height);
    EXPECT_TRUE(made.is_ok()) << made.error().message();
    // Finds the read buffer's GL name in the recorded label call, as the number after the first
    // comma. This has to happen before the calls are cleared; a second make() replaces the name,
    // so answer() serves the tester made last.
    for (const std::string& call : fake.calls())
      if (call.starts_with("glObjectLabel(GL_BUFFER") && call.find("\"OcclusionReadBuffer\"") != std::string::npos)
        read_buffer = static_cast<std::uint32_t>(std::stoul(call.substr(call.find(", ") + 2)));
    fake.clear_calls();
    return std::move(made).value();
  }

  Handle<Node> box(Vector3 position, Vector3 scale = Vector3(1.0f)) {
    const auto h = PivotBuilder(std::move(BaseBuilder().with_local_transform(
                                    TransformBuilder().with_local_position(position).with_local_scale(scale).build())))
                       .build(graph);
    // Updates the graph so that the global position and world bounds, which the tester sorts and
    // projects by, are current before a test runs.
    graph.update(Vector2(1.0f), 0.0f, GraphUpdateOptions{});
    return h;
  }

  Result<void, FrameworkError> test(OcclusionTester& tester, std::span<const Handle<Node>> handles) {
    return tester.run_test(server(), handles, EYE, view_projection(), graph, *gbuffer, *resources, buffers);
  }

  // What the GPU would read back: a word per tile, bottom row first, with the bits of the listed
  // objects `seen` sets.
  void answer(const OcclusionTester& tester, const std::function<bool(std::uint32_t)>& seen) {
    // Needs the tile lists of the test being answered, so it must run after test() and before the
    // merge.
    std::vector<std::uint32_t> words(tester.grid_width() * tester.grid_height(), 0);
    for (std::size_t y = 0; y < tester.grid_height(); ++y)
      for (std::size_t x = 0; x < tester.grid_width(); ++x) {
        const OcclusionTile& tile = tester.tiles()[y * tester.grid_width() + x];
        // Slot k answers with bit k, and the row is flipped just as merge_results flips it. An
        // object without a slot cannot be answered, whatever `seen` says.
        for (std::uint32_t k = 0; k < tile.count; ++k)
          if (seen(tile.objects[k])) words[(tester.grid_height() - 1 - y) * tester.grid_width() + x] |= 1u << k;
      }
    auto& storage = fake.buffer_storage[read_buffer];
    // Guards the copy below: a wrong or unset read buffer name would give storage of another size.
    ASSERT_EQ(storage.size(), words.size() * 4);
    std::memcpy(storage.data(), words.data(), storage.size());
  }

  // Runs one test and merges its (empty) answer, so the observer's cell exists.
  void open_cell(OcclusionTester& tester) {
    // With no handles the answer has no objects, so the cell comes out empty and later tests start
    // with nothing seen.
    ASSERT_TRUE(test(tester, {}).is_ok());
    tester.merge_results(graph);
    ASSERT_NE(quantized_grid_lookup(tester.cells(), EYE), nullptr);
  }

  std::optional<RendererResources> resources;
  UniformBufferCache buffers{server_};
  Graph graph;
  std::shared_ptr<GpuFrameBuffer> gbuffer = server().back_buffer();
  // GL name of the read buffer that answer() writes into; 0 until make() finds it.
  std::uint32_t read_buffer = 0;
};

TEST_F(OcclusionTesterTest, TargetsAndTheTileGridFollowTheFrameSize) {
  OcclusionTester hd = make(1920, 1080);
  // 1920 / 16 + 1 = 121, and 1080 / 16 = 67 in whole tiles, plus 1.
  EXPECT_EQ(hd.grid_width(), 121u);
  EXPECT_EQ(hd.grid_height(), 68u);
  EXPECT_EQ(hd.tiles().size(), 121u * 68u);
  // 121 tiles of 33 texels each: a count and 32 slots.
  EXPECT_EQ(hd.tile_buffer()->kind().width, 3993u);
  EXPECT_EQ(hd.tile_buffer()->kind().height, 68u);
  EXPECT_EQ(hd.tile_buffer()->pixel_kind(), PixelKind::R32UI);
  EXPECT_EQ(hd.matrix_storage().texture->kind().width, 4u);
  EXPECT_EQ(hd.matrix_storage().texture->pixel_kind(), PixelKind::RGBA32F);
  EXPECT_EQ(hd.optimizer().width(), 121u);
  EXPECT_EQ(hd.optimizer().height(), 68u);

  // Smaller than one tile: 15 / 16 is 0, and the added 1 keeps the grid from being empty.
  OcclusionTester tiny = make(15, 15);
  EXPECT_EQ(tiny.tiles().size(), 1u);

  // A GL failure inside create() must come back as an error result.
  fake.failing.insert("glGenFramebuffers");
  EXPECT_TRUE(OcclusionTester::create(server(), 64, 64).is_err());
}

TEST_F(OcclusionTesterTest, NothingIsTestedBeforeTheCellExistsAndOneReadBackIsInFlight) {
  OcclusionTester tester = make(32, 32);
  // Squared distances from the eye are 25 and 37, so the nearest-first order expected below is
  // also the order given here.
  const Handle<Node> handles[] = {box({0, 0, 0}), box({1, 0, -1})};
  ASSERT_TRUE(test(tester, handles).is_ok());
  EXPECT_TRUE(tester.objects().empty());
  // A test without objects still copies depth, runs the optimizer and starts a read-back; without
  // that answer the cell would never appear.
  EXPECT_EQ(calls("glBlitFramebuffer"), 1u);
  EXPECT_EQ(calls("glDrawElementsInstanced"), 0u);  // zero instances: no draw
  EXPECT_EQ(calls("glDrawElements("), 1u);          // the optimizer
  EXPECT_EQ(calls("glReadPixels"), 1u);
  EXPECT_EQ(calls("glTexImage2D(GL_TEXTURE_2D, 0, GL_R32UI, 99, 3"), 1u);  // the tiles
  EXPECT_EQ(calls("glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA32F"), 0u);       // the matrices stay

  // The answer travels: no new test meanwhile.
  fake.clear_calls();
  fake.fence_status = 0x911B;  // GL_TIMEOUT_EXPIRED
  tester.merge_results(graph);
  // The call succeeds but does nothing, and the missing blit shows that it returned before its
  // first step.
  ASSERT_TRUE(test(tester, handles).is_ok());
  EXPECT_EQ(calls("glBlitFramebuffer"), 0u);
  EXPECT_TRUE(tester.cells().cells.empty());

  // It arrives: the cell is made, empty, and the next test lists every handle.
  fake.fence_status = 0x911A;
  tester.merge_results(graph);
  ASSERT_EQ(tester.cells().cells.size(), 1u);
  // Found but empty, which differs from null: from here on the handles count as not yet seen.
  EXPECT_TRUE(quantized_grid_lookup(tester.cells(), EYE)->empty());
  ASSERT_TRUE(test(tester, handles).is_ok());
  EXPECT_THAT(tester.objects(), ElementsAre(handles[0], handles[1]));
  EXPECT_EQ(calls("glDrawElementsInstanced"), 1u);
}

TEST_F(OcclusionTesterTest, SeenObjectsAreNotTestedAgainFromTheirCellAndAnObserverInsideABoxSeesIt) {
  OcclusionTester tester = make(32, 32);
  open_cell(tester);
  // The third box is centred on the eye, so its distance is 0 and it sorts ahead of the other two,
  // which are equally far away.
  const Handle<Node> shown = box({-2, 0, 0}), hidden = box({2, 0, 0}), around = box(EYE, Vector3(4.0f));
  const Handle<Node> handles[] = {shown, hidden, around};
  ASSERT_TRUE(test(tester, handles).is_ok());
  ASSERT_EQ(tester.objects().size(), 3u);
  // Looks the index up because sorting has moved the objects: a bit stands for a position in
  // objects(), not in the handles given.
  const auto index_of = [&](Handle<Node> h) {
    return static_cast<std::uint32_t>(std::find(tester.objects().begin(), tester.objects().end(), h) -
                                      tester.objects().begin());
  };
  const std::uint32_t shown_index = index_of(shown);
  answer(tester, [&](std::uint32_t object) { return object == shown_index; });
  tester.merge_results(graph);
  const NodeSeen* cell = quantized_grid_lookup(tester.cells(), EYE);
  ASSERT_NE(cell, nullptr);
  EXPECT_TRUE(cell->at(shown));
  EXPECT_FALSE(cell->at(hidden));
  EXPECT_TRUE(cell->at(around));  // no bit, but the eye is inside its box

  ASSERT_TRUE(test(tester, handles).is_ok());
  // The box around the eye is left out too, since the merge marked it seen without a bit.
  EXPECT_THAT(tester.objects(), ElementsAre(hidden));
  // Hidden from everywhere this time: the seen ones stay seen.
  answer(tester, [](std::uint32_t) { return false; });
  tester.merge_results(graph);
  // The last test did not include this node, so its merge had no entry to overwrite.
  EXPECT_TRUE(quantized_grid_lookup(tester.cells(), EYE)->at(shown));
}

TEST_F(OcclusionTesterTest, ATileListsTheThirtyTwoNearestAndTheFarthestStaysUnseen) {
  // 15 x 15 pixels make a single tile, so the 33 boxes below compete for the same 32 slots.
  OcclusionTester tester = make(15, 15);
  open_cell(tester);
  std::vector<Handle<Node>> handles;
  // Runs from z = -32 to z = 0, so the farthest box comes first and the sort has to reverse the
  // list.
  for (int i = 32; i >= 0; --i) handles.push_back(box({0, 0, -float(i)}, Vector3(0.1f)));
  ASSERT_TRUE(test(tester, handles).is_ok());
  // Nearest first: the list runs against the order the handles came in.
  ASSERT_EQ(tester.objects().size(), 33u);
  EXPECT_EQ(tester.objects().front(), handles.back());
  EXPECT_EQ(tester.objects().back(), handles.front());
  const OcclusionTile& tile = tester.tiles()[0];
  EXPECT_EQ(tile.count, 32u);
  // Slots fill in sorted order, so slot k holds object k and object 32, the farthest, is turned
  // away.
  for (std::uint32_t k = 0; k < 32; ++k) EXPECT_EQ(tile.objects[k], k);

  answer(tester, [](std::uint32_t) { return true; });
  tester.merge_results(graph);
  const NodeSeen* cell = quantized_grid_lookup(tester.cells(), EYE);
  // Even with every listed object answered as seen, the one without a slot has no bit and stays
  // unseen.
  EXPECT_FALSE(cell->at(handles.front()));
  for (std::size_t i = 1; i < handles.size(); ++i) EXPECT_TRUE(cell->at(handles[i])) << i;
}

TEST_F(OcclusionTesterTest, BoxesProjectIntoTheirTilesAndOffScreenOnesClampToTheBorder) {
  OcclusionTester tester = make(32, 32);
  open_cell(tester);
  // At the eye's depth minus 5 a right angle of view shows -5..5: x = 2.5 is three quarters across.
  const Handle<Node> handles[] = {box({2.5f, 2.5f, 0}, Vector3(0.5f)), box({100, 0, 0})};
  ASSERT_TRUE(test(tester, handles).is_ok());
  // Turns object indices back into node indices, so the expectations do not depend on how the two
  // boxes were sorted.
  auto listed = [&](std::size_t x, std::size_t y) {
    std::vector<std::uint32_t> out;
    const OcclusionTile& tile = tester.tiles()[y * tester.grid_width() + x];
    for (std::uint32_t k = 0; k < tile.count; ++k) out.push_back(tester.objects()[tile.objects[k]].index);
    return out;
  };
  // (24, 8) on screen, give or take the box: column 1, row 0.
  EXPECT_THAT(listed(1, 0), ElementsAre(handles[0].index));
  EXPECT_THAT(listed(0, 0), ElementsAre());
  EXPECT_THAT(listed(2, 1), ElementsAre(handles[1].index));  // clamped to the right edge, x = 32
}

TEST_F(OcclusionTesterTest, ThreeHundredBoxesFillAMatrixTextureOfTwoRows) {
  OcclusionTester tester = make(32, 32);
  open_cell(tester);
  std::vector<Handle<Node>> handles;
  // Ten depths with 30 boxes at each, so the sort meets many ties.
  for (int i = 0; i < 300; ++i) handles.push_back(box({0, 0, -float(i % 10)}));
  fake.clear_calls();
  ASSERT_TRUE(test(tester, handles).is_ok());
  EXPECT_EQ(tester.matrix_storage().matrices.size(), 512u);  // 1200 texels padded to 2048
  // Column 3 of a matrix is its translation. Object 299 is among the 30 farthest, at z = -9, and
  // is the last real matrix before the padding.
  EXPECT_EQ(tester.matrix_storage().matrices[299][3], Vector4(0, 0, -9, 1));
  EXPECT_EQ(tester.matrix_storage().matrices[300], Matrix4(0.0f));
  EXPECT_EQ(calls("glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA32F, 1024, 2"), 1u);
  // The draw has 300 instances, not the 512 matrices left after padding.
  EXPECT_EQ(calls("glDrawElementsInstanced(GL_TRIANGLES, 36, GL_UNSIGNED_INT, 0, 300)"), 1u);
  // Equal distances keep the order they came in.
  for (std::size_t i = 0; i + 1 < 300; ++i) {
    const Handle<Node> a = tester.objects()[i], b = tester.objects()[i + 1];
    const float za = graph.node(a).base().global_position().z, zb = graph.node(b).base().global_position().z;
    // The boxes differ in z alone, so equal z means equal distance. Their node indices are
    // expected to rise in the order they were added, which is the order a stable sort keeps.
    if (za == zb) {
      EXPECT_LT(a.index, b.index);
    }
  }
}

TEST(OcclusionHandles, InstancesOfBothPathsEachOnceInFirstSeenOrder) {
  RenderDataBundleStorage storage;
  storage.bundles.resize(2);
  storage.bundles[1].render_path = RenderPath::Forward;
  auto instance_of = [](std::uint32_t index) {
    SurfaceInstanceData instance;
    instance.node_handle = Handle<Node>(index, 1);
    return instance;
  };
  // Node 3 repeats within a bundle and node 1 across the two, so both kinds of duplicate are
  // covered; node 2 appears just in the forward bundle.
  for (std::uint32_t i : {3u, 1u, 3u}) storage.bundles[0].instances.push_back(instance_of(i));
  for (std::uint32_t i : {2u, 1u}) storage.bundles[1].instances.push_back(instance_of(i));
  EXPECT_THAT(instance_node_handles(storage),
              ElementsAre(Handle<Node>(3, 1), Handle<Node>(1, 1), Handle<Node>(2, 1)));
}

}  // namespace
}  // namespace tesmo
