// The glTF side of the animation import: what each channel's accessors give the animation step,
// which channels fail their animation, and when the step is called at all.
#include <gtest/gtest.h>

#include <cstring>

#include "import/gltf/loader.hpp"
#include "import/gltf/testing/gltf_writer.hpp"
#include "import/gltf/tests/importer.hpp"
#include "scene/model.hpp"
#include "scene/pivot.hpp"

namespace tesmo {
namespace {

using test::BYTE;
using test::FLOAT;
using test::GltfWriter;
using test::json;
using test::SHORT;
using test::UBYTE;
using test::USHORT;

// Node 0 a pivot, node 1 a mesh of two morph targets, node 2 a mesh without targets.
GltfWriter animated_model() {
  // The fixed numbers below rely on the order of the calls: material 0 must exist because add()
  // does not create it as mesh() would, and the mesh with targets must come first to be mesh 0.
  // Both targets share one accessor of zeros, since the tests need their number and not their
  // shape.
  GltfWriter w;
  w.material();
  const uint32_t p = w.floats(test::triangle_positions(), "VEC3");
  const uint32_t d = w.floats(std::vector<float>(9, 0.0f), "VEC3");
  w.add("meshes", {{"primitives", {{{"attributes", {{"POSITION", p}}}, {"material", 0},
                                    {"targets", {{{"POSITION", d}}, {{"POSITION", d}}}}}}}});
  w.mesh({{"POSITION", p}});
  w.node({{"name", "hips"}});
  w.node({{"name", "face"}, {"mesh", 0}});
  w.node({{"name", "plain"}, {"mesh", 1}});
  return w;
}

// The declared maximum is free JSON, so a test can give one that disagrees with the times or is
// not a number at all.
uint32_t times(GltfWriter& w, const std::vector<float>& t, std::optional<json> max = {}) {
  const uint32_t a = w.floats(t, "SCALAR");
  if (max) w.doc["accessors"][a]["max"] = *max;
  return a;
}

// An animation of one channel per (path, node, input, output, interpolation).
struct Channel {
  const char* path;
  // The node is an index into the document's nodes; input and output are accessor indices, as
  // returned by the writer.
  uint32_t node;
  uint32_t input;
  uint32_t output;
  const char* interpolation = "LINEAR";
};
void animation(GltfWriter& w, std::optional<std::string> name, std::initializer_list<Channel> channels) {
  json a = {{"samplers", json::array()}, {"channels", json::array()}};
  if (name) a["name"] = *name;
  for (const Channel& c : channels) {
    // The sampler count is taken before the sampler is added, so channel n points at sampler n.
    // Swapping the two pushes would make every channel point one past its own.
    a["channels"].push_back({{"sampler", a["samplers"].size()}, {"target", {{"node", c.node}, {"path", c.path}}}});
    a["samplers"].push_back({{"input", c.input}, {"output", c.output}, {"interpolation", c.interpolation}});
  }
  w.add("animations", std::move(a));
}

struct Captured {
  std::vector<ImportedAnimationSource> sources;
  // Tells a step that never ran from one that ran with an empty list.
  int calls = 0;
};

Captured import_captured(const GltfWriter& w) {
  test::Importer importer;
  Captured captured;
  importer.animation_step = [&](std::vector<ImportedAnimationSource> sources, Graph&) {
    captured.sources = std::move(sources);
    ++captured.calls;
  };
  Scene scene;
  // EXPECT rather than ASSERT, because a fatal assertion cannot be used in a function that returns
  // a value.
  EXPECT_TRUE(importer.run(w.glb(), scene).is_ok());
  return captured;
}

TEST(GltfAnimations, ChannelsAsReadWithTheirTargetsAndDeclaredMaximum) {
  GltfWriter w = animated_model();
  // The declared maximum of 2.5 differs from the last time, 2, so the check on input_max proves
  // that the declaration is read and not worked out from the times.
  const uint32_t t3 = times(w, {0, 1, 2}, json::array({2.5}));
  const uint32_t t2 = times(w, {0, 1}, json::array({"x"}));
  const uint32_t t1 = times(w, {0}, json::array({3u}));
  const uint32_t moves = w.floats({0, 0, 0, 1, 2, 3, 4, 5, 6}, "VEC3");
  // The second quaternion is not of unit length; it is expected back unchanged, so reading does
  // not normalise rotations.
  const uint32_t turns = w.floats({0, 0, 0, 1, 0, 0.5f, 0, 0.5f}, "VEC4");
  // Four scalars over two times are two weights per key, which fits the two morph targets of node
  // 1.
  const uint32_t weights = w.floats({0.1f, 0.2f, 0.3f, 0.4f}, "SCALAR");
  // The last channel has one time and four values, which is no valid cubic spline, yet it is
  // expected as read. Matching the number of values to the times is not part of this stage.
  animation(w, "Walk", {{"translation", 0, t3, moves}, {"rotation", 0, t2, turns, "STEP"},
                        {"weights", 1, t2, weights}, {"weights", 2, t1, weights, "CUBICSPLINE"}});
  animation(w, std::nullopt, {{"scale", 0, t1, moves}});
  // An animation without channels still becomes a source, and its empty name stays distinct from
  // the missing name of the one before.
  animation(w, "", {});

  const Captured c = import_captured(w);
  ASSERT_EQ(c.calls, 1);
  ASSERT_EQ(c.sources.size(), 3u);
  const ImportedAnimationSource& walk = c.sources[0];
  EXPECT_EQ(walk.name, std::optional<std::string>("Walk"));
  EXPECT_TRUE(walk.readable);
  ASSERT_EQ(walk.channels.size(), 4u);
  const ImportedChannelSource& move = walk.channels[0];
  EXPECT_EQ(move.path, ImportedChannelPath::Translation);
  EXPECT_EQ(move.interpolation, ImportedInterpolation::Linear);
  EXPECT_EQ(move.times, (std::vector<float>{0, 1, 2}));
  EXPECT_EQ(move.values, (std::vector<float>{0, 0, 0, 1, 2, 3, 4, 5, 6}));
  EXPECT_EQ(move.input_max, std::optional<float>(2.5f));
  EXPECT_EQ(walk.channels[1].path, ImportedChannelPath::Rotation);
  EXPECT_EQ(walk.channels[1].interpolation, ImportedInterpolation::Step);
  EXPECT_EQ(walk.channels[1].values, (std::vector<float>{0, 0, 0, 1, 0, 0.5f, 0, 0.5f}));
  EXPECT_EQ(walk.channels[1].input_max, std::nullopt);  // the maximum is not a number
  EXPECT_EQ(walk.channels[2].morph_target_count, 2u);
  EXPECT_EQ(walk.channels[2].values, (std::vector<float>{0.1f, 0.2f, 0.3f, 0.4f}));
  EXPECT_EQ(walk.channels[3].morph_target_count, 0u);  // a mesh without targets
  EXPECT_EQ(walk.channels[3].interpolation, ImportedInterpolation::CubicSpline);
  EXPECT_EQ(walk.channels[3].input_max, std::optional<float>(3.0f));
  // Each channel names the engine node made for its glTF node.
  EXPECT_NE(walk.channels[0].node, walk.channels[2].node);
  EXPECT_EQ(walk.channels[0].node, walk.channels[1].node);
  EXPECT_EQ(c.sources[1].name, std::nullopt);
  EXPECT_EQ(c.sources[1].channels[0].path, ImportedChannelPath::Scale);
  EXPECT_EQ(c.sources[2].name, std::optional<std::string>(""));
  EXPECT_TRUE(c.sources[2].channels.empty());
}

TEST(GltfAnimations, NormalisedRotationsAndWeightsAsGltfDefinesThem) {
  GltfWriter w = animated_model();
  const uint32_t t = times(w, {0, 1});
  // Signed values divide by 127 and are held at -1, so -128 and -127 both give -1, while 64 gives
  // 64/127.
  const std::vector<int8_t> bytes{127, -128, 0, 64, 0, 0, -127, 127};
  const std::vector<uint16_t> shorts{65535, 0};
  const std::vector<int16_t> signed_shorts{32767, -32768};
  // Unsigned bytes divide by 255, so 51 becomes 0.2.
  const std::vector<uint8_t> ubytes{255, 51};
  const uint32_t b = w.data(bytes, BYTE, "VEC4", true);
  const uint32_t us = w.data(shorts, USHORT, "SCALAR", true);
  const uint32_t ss = w.data(signed_shorts, SHORT, "SCALAR", true);
  const uint32_t ub = w.data(ubytes, UBYTE, "SCALAR", true);
  // Three channels drive the weights of the same node; all of them must arrive separately and in
  // order, with none merged or replaced.
  animation(w, "A", {{"rotation", 0, t, b}, {"weights", 1, t, us}, {"weights", 1, t, ss}, {"weights", 1, t, ub}});
  const Captured c = import_captured(w);
  ASSERT_EQ(c.sources.size(), 1u);
  ASSERT_TRUE(c.sources[0].readable);
  const auto& ch = c.sources[0].channels;
  ASSERT_EQ(ch.size(), 4u);
  const std::vector<float>& r = ch[0].values;
  ASSERT_EQ(r.size(), 8u);
  const float expected[8] = {1.0f, -1.0f, 0.0f, 64.0f / 127.0f, 0.0f, 0.0f, -1.0f, 1.0f};
  for (size_t i = 0; i < 8; ++i) EXPECT_FLOAT_EQ(r[i], expected[i]) << i;
  // Exact comparison works here because the ends of the range come out as whole numbers; 0.2 below
  // has no exact float, hence the tolerant check.
  EXPECT_EQ(ch[1].values, (std::vector<float>{1.0f, 0.0f}));
  EXPECT_EQ(ch[2].values, (std::vector<float>{1.0f, -1.0f}));
  EXPECT_FLOAT_EQ(ch[3].values[0], 1.0f);
  EXPECT_FLOAT_EQ(ch[3].values[1], 0.2f);
}

TEST(GltfAnimations, AChannelThatCannotBeReadFailsItsAnimationOnly) {
  GltfWriter w = animated_model();
  const uint32_t t = times(w, {0, 1});
  const uint32_t moves = w.floats({0, 0, 0, 1, 1, 1}, "VEC3");
  const uint32_t quats = w.floats({0, 0, 0, 1, 0, 0, 0, 1}, "VEC4");
  // Normalised integers suit rotations and weights but not translations, so the flag must not
  // rescue this accessor.
  const uint32_t int_moves = w.data(std::vector<uint8_t>{1, 2, 3, 4, 5, 6}, UBYTE, "VEC3", true);
  const uint32_t byte_times = w.data(std::vector<uint8_t>{0, 1}, UBYTE, "SCALAR");
  // The accessor names no buffer view, so there are no bytes behind it although its type and count
  // look usable.
  const uint32_t no_data = w.accessor(std::nullopt, FLOAT, 2, "VEC3");
  struct Case {
    const char* what;
    Channel bad;
  } cases[] = {
      {"translation as a four-vector", {"translation", 0, t, quats}},
      {"rotation as a three-vector", {"rotation", 0, t, moves}},
      {"weights as vectors", {"weights", 1, t, moves}},
      {"translation of integers", {"translation", 0, t, int_moves}},
      {"times of integers", {"translation", 0, byte_times, moves}},
      {"an output without data", {"scale", 0, t, no_data}},
      {"times without data", {"scale", 0, no_data, moves}},
  };
  for (const Case& k : cases) {
    // A fresh copy for each case keeps the animations from piling up; the accessor indices made
    // above stay valid in it.
    GltfWriter model = w;
    animation(model, "Before", {{"translation", 0, t, moves}});
    // The good channel comes first, so the check for an empty list shows that channels already
    // read are dropped with the bad one. The animations on either side show that the failure does
    // not spread.
    animation(model, "Broken", {{"translation", 0, t, moves}, k.bad});
    animation(model, std::nullopt, {{"translation", 0, t, moves}});
    const Captured c = import_captured(model);
    ASSERT_EQ(c.sources.size(), 3u) << k.what;
    EXPECT_TRUE(c.sources[0].readable) << k.what;
    EXPECT_FALSE(c.sources[1].readable) << k.what;
    EXPECT_TRUE(c.sources[1].channels.empty()) << k.what;
    EXPECT_EQ(c.sources[1].name, std::optional<std::string>("Broken")) << k.what;
    EXPECT_TRUE(c.sources[2].readable) << k.what;
  }
}

TEST(GltfAnimations, TheStepRunsOnlyForFilesWithAnimations) {
  EXPECT_EQ(import_captured(animated_model()).calls, 0);
  // Without a step the animations are left out and the import succeeds.
  GltfWriter w = animated_model();
  animation(w, "A", {{"translation", 0, times(w, {0}), w.floats({1, 2, 3}, "VEC3")}});
  // This importer is given no animation step, unlike the one inside import_captured.
  test::Importer importer;
  Scene scene;
  EXPECT_TRUE(importer.run(w.glb(), scene).is_ok());
  EXPECT_EQ(import_captured(w).calls, 1);
}

TEST(GltfAnimations, TheLoaderHandsItsStepToEveryImport) {
  GltfWriter w = animated_model();
  animation(w, "A", {{"translation", 0, times(w, {0}), w.floats({1, 2, 3}, "VEC3")}});
  test::Importer importer;
  auto loader = std::make_unique<GltfLoader>(importer.manager);
  int calls = 0;
  // The step is set while the pointer is still held here; it is moved into the manager's loaders a
  // few lines further on.
  loader->animation_step = [&](std::vector<ImportedAnimationSource> sources, Graph& graph) {
    ++calls;
    EXPECT_EQ(sources.size(), 1u);
    // Leaves a mark in the graph, which the last check looks up in the loaded model to show that
    // the step worked on the graph the model keeps.
    PivotBuilder(BaseBuilder().with_name("Played")).build(graph);
  };
  set_loader(*lock_with_timeout(*importer.manager.state()->loaders), std::move(loader));
  importer.manager.load_registry();
  {
    // The file table is filled under its mutex, and the block releases it before the request below
    // asks for the file.
    std::lock_guard l(importer.io->mutex);
    importer.io->files["models/walk.glb"] = w.glb();
  }
  auto requested = importer.manager.request<Model>("models/walk.glb");
  ASSERT_TRUE(requested.is_ok());
  auto loaded = test::wait(requested->untyped());
  ASSERT_TRUE(loaded.is_ok()) << loaded.error().display_text();
  // The count is read only after the wait, when the load has finished.
  EXPECT_EQ(calls, 1);
  Resource<Model> model(*loaded);
  EXPECT_TRUE(model.data_ref()->scene().graph.find_by_name_from_root("Played").has_value());
  // The loader holds the manager that holds it; let go of it so the manager can go.
  lock_with_timeout(*importer.manager.state()->loaders)->loaders.clear();
}

}  // namespace
}  // namespace tesmo
