// A skinned glTF model with animations, imported with the animation step: its player writes the
// sampled curves into the joints, and a two-state machine over its animations blends and fires
// its events.
#include <gtest/gtest.h>

#include "animation/import.hpp"
#include "animation/nodes/animation_player.hpp"
#include "animation/nodes/blending_state_machine.hpp"
#include "animation/testing/fixtures.hpp"
#include "core/task/task.hpp"
#include "import/gltf/import.hpp"
#include "import/gltf/testing/gltf_writer.hpp"
#include "resource/testing/fakes.hpp"
#include "scene/mesh/mesh.hpp"
#include "scene/scene_record.hpp"

namespace tesmo {
namespace {

using test::FLOAT;
using test::GltfWriter;
using test::json;
using test::UBYTE;

void animation(GltfWriter& w, const char* name, const char* interpolation,
               std::initializer_list<std::tuple<const char*, uint32_t, uint32_t, uint32_t>> channels) {
  json a = {{"name", name}, {"samplers", json::array()}, {"channels", json::array()}};
  for (const auto& [path, node, input, output] : channels) {
    a["channels"].push_back({{"sampler", a["samplers"].size()}, {"target", {{"node", node}, {"path", path}}}});
    a["samplers"].push_back({{"input", input}, {"output", output}, {"interpolation", interpolation}});
  }
  w.add("animations", std::move(a));
}

uint32_t times(GltfWriter& w, const std::vector<float>& t) {
  const uint32_t a = w.floats(t, "SCALAR");
  w.doc["accessors"][a]["max"] = json::array({t.back()});
  return a;
}

// A triangle skinned to two joints: "Hips" at (0, 1, 0) and its child "Knee" half a unit below.
// "Walk" moves the hips through (0, 1, 0), (1, 1, 0), (1, 3, 0) at 0, 1, 2 s and turns the knee a
// quarter about x over 2 s; "Idle" and "Run" hold the hips at x = 0 and x = 8.
std::vector<uint8_t> skinned_model(bool walk, bool idle_and_run) {
  GltfWriter w;
  w.material();
  const uint32_t positions = w.floats(test::triangle_positions(), "VEC3");
  const uint32_t joints = w.data(std::vector<uint8_t>{0, 1, 0, 0, 0, 1, 0, 0, 1, 0, 0, 0}, UBYTE, "VEC4");
  const uint32_t weights = w.floats({0.5f, 0.5f, 0, 0, 0.5f, 0.5f, 0, 0, 1, 0, 0, 0}, "VEC4");
  w.add("meshes", {{"primitives", {{{"attributes", {{"POSITION", positions}, {"JOINTS_0", joints}, {"WEIGHTS_0", weights}}},
                                    {"material", 0}}}}});
  std::vector<float> matrices;
  for (float y : {-1.0f, -0.5f})
    for (float v : {1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, y, 0.0f, 1.0f})
      matrices.push_back(v);
  w.add("skins", {{"joints", {1, 2}}, {"inverseBindMatrices", w.floats(matrices, "MAT4")}});
  w.node({{"name", "Body"}, {"mesh", 0}, {"skin", 0}});
  w.node({{"name", "Hips"}, {"translation", {0, 1, 0}}, {"children", {2}}});
  w.node({{"name", "Knee"}, {"translation", {0, -0.5f, 0}}});
  if (walk) {
    animation(w, "Walk", "LINEAR",
              {{"translation", 1, times(w, {0, 1, 2}), w.floats({0, 1, 0, 1, 1, 0, 1, 3, 0}, "VEC3")},
               {"rotation", 2, times(w, {0, 2}), w.floats({0, 0, 0, 1, 0.70710677f, 0, 0, 0.70710677f}, "VEC4")}});
  }
  if (idle_and_run) {
    animation(w, "Idle", "STEP", {{"translation", 1, times(w, {0, 1}), w.floats({0, 1, 0, 0, 1, 0}, "VEC3")}});
    animation(w, "Run", "STEP", {{"translation", 1, times(w, {0, 1}), w.floats({8, 1, 0, 8, 1, 0}, "VEC3")}});
  }
  return w.glb();
}

struct GltfImported {
  Scene scene;
  Handle<Node> hips, knee, body, player;

  explicit GltfImported(std::span<const uint8_t> bytes) {
    auto io = std::make_shared<test::MemoryIo>();
    ResourceManager manager(io, std::make_shared<TaskPool>(1));
    auto done = block_on(import_gltf(bytes, scene.graph,
                                     GltfLoadContext{"models/rig.glb", {}, io, manager, add_imported_animations}));
    EXPECT_TRUE(done.is_ok()) << done.error().to_string();
    hips = handle("Hips");
    knee = handle("Knee");
    body = handle("Body");
    player = handle("AnimationPlayer");
  }
  Handle<Node> handle(std::string_view name) const {
    auto found = scene.graph.find_by_name_from_root(name);
    EXPECT_TRUE(found.has_value()) << name;
    return found ? found->handle : Handle<Node>::none();
  }
  void update(float dt) { scene.graph.update(Vector2(1.0f), dt, GraphUpdateOptions{}); }
  const Transform& local(Handle<Node> node) const { return scene.graph.node(node).base().local_transform(); }
};

TEST(ImportedGltf, ThePlayerMovesTheJointsAlongTheSampledCurves) {
  GltfImported model(skinned_model(true, false));
  const AnimationPlayer* player = model.scene.graph.node(model.player).component<AnimationPlayer>();
  ASSERT_NE(player, nullptr);
  EXPECT_EQ(model.scene.graph.node(model.player).base().parent(), model.scene.graph.root());
  ASSERT_EQ(player->animations->pool.alive_count(), 1u);
  const Animation& walk = *player->animations->try_get(Handle<Animation>(0, 1));
  EXPECT_EQ(walk.name().view(), "Walk");
  EXPECT_EQ(walk.time_slice().end, 2.0f);
  // The mesh is skinned by the two joints the animation moves.
  const Mesh& body = *model.scene.graph.node(model.body).component<Mesh>();
  ASSERT_EQ(body.surfaces().size(), 1u);
  EXPECT_EQ(body.surfaces()[0].bones(), (std::vector<Handle<Node>>{model.hips, model.knee}));

  // Seven updates of 0.25 s: the last one samples at 1.5.
  for (int i = 0; i < 7; ++i) model.update(0.25f);
  EXPECT_EQ(*model.local(model.hips).position(), Vector3(1, 2, 0));
  const UnitQuaternion knee = *model.local(model.knee).rotation();
  const UnitQuaternion expected = glm::normalize(UnitQuaternion(0.25f + 0.75f * 0.70710677f, 0.75f * 0.70710677f, 0, 0));
  for (int i = 0; i < 4; ++i) EXPECT_NEAR(knee[i], expected[i], 1e-6f);
  EXPECT_EQ(*model.local(model.knee).position(), Vector3(0, -0.5f, 0));  // not animated
  // The joints' global transforms follow at the start of the next update.
  model.update(0.0f);
  const Vector3 knee_at = model.scene.graph.node(model.knee).base().global_position();
  EXPECT_NEAR(knee_at.x, 1.0f, 1e-6f);
  EXPECT_NEAR(knee_at.y, 1.5f, 1e-6f);
  EXPECT_NEAR(knee_at.z, 0.0f, 1e-6f);
}

TEST(ImportedGltf, ATwoStateMachineBlendsOverItsTransitionTimeAndFiresItsEvents) {
  GltfImported model(skinned_model(false, true));
  const testing::TwoStateMachine machine = testing::add_two_state_machine(model.scene.graph, model.player);
  const testing::TransitionFrames frames = testing::run_transition(model.scene.graph, machine, model.hips);
  EXPECT_EQ(frames.before, 0.0f);
  // The transition starts in the first of these frames and takes 1 s: Run weighs 0.25, 0.5 and
  // 0.75 in the next three, then alone.
  EXPECT_EQ(frames.xs, (std::vector<float>{0.0f, 2.0f, 4.0f, 6.0f, 8.0f}));
  EXPECT_EQ(frames.events, machine.transition_events());
}

}  // namespace
}  // namespace tesmo
