// An FBX file with one take, imported with the animation step: one animation with a position,
// Euler rotation and scale track for the animated model, played along the file's curves by the
// player the import adds. A file without curves gets no player.
#include <gtest/gtest.h>

#include "animation/import.hpp"
#include "animation/nodes/animation_player.hpp"
#include "core/task/task.hpp"
#include "import/fbx/convert/convert.hpp"
#include "import/fbx/testing/fixtures.hpp"
#include "import/fbx/transform.hpp"
#include "resource/testing/fakes.hpp"
#include "scene/graph/graph.hpp"
#include "scene/scene_record.hpp"

namespace tesmo {
namespace {

struct Imported {
  Scene scene;
  std::shared_ptr<test::MemoryIo> io = std::make_shared<test::MemoryIo>();
  ResourceManager manager{io, std::make_shared<TaskPool>(1)};

  // Through the importer the model loader is given, as the engine registers it.
  explicit Imported(const std::string& text) {
    io->put("models/take.fbx", text);
    FbxImporter importer = fbx_importer(add_imported_animations);
    auto done = block_on(importer(scene, manager, io, "models/take.fbx", {}));
    EXPECT_TRUE(done.is_ok()) << done.error().text;
  }
  std::optional<Handle<Node>> find(std::string_view name) const {
    auto found = scene.graph.find_by_name_from_root(name);
    return found ? std::optional(found->handle) : std::nullopt;
  }
  void update(float dt) { scene.graph.update(Vector2(1.0f), dt, GraphUpdateOptions{}); }
  const Transform& local(Handle<Node> node) const { return scene.graph.node(node).base().local_transform(); }
};

std::vector<std::pair<float, float>> points(const Curve& curve) {
  std::vector<std::pair<float, float>> out;
  for (const CurveKey& key : curve.keys) out.emplace_back(key.location, key.value);
  return out;
}

void expect_rotation(const UnitQuaternion& actual, const UnitQuaternion& expected) {
  for (int i = 0; i < 4; ++i) EXPECT_NEAR(actual[i], expected[i], 1e-6f) << i;
}

// "Mover" rests at (1, 2, 3), turned 45 degrees about Y. Its take moves x through 1, 1.5 and -4
// at 0, 0.5 and 2 s (y's curve has no keys, z has none), and turns it from 90 to 180 degrees
// about Y over the first second.
TEST(ImportedFbx, ThePlayerMovesTheNodeAlongTheTake) {
  Imported model(test::fbx_animated_file());
  const std::optional<Handle<Node>> mover = model.find("Mover");
  const std::optional<Handle<Node>> player_node = model.find("AnimationPlayer");
  ASSERT_TRUE(mover && player_node);
  const Graph& graph = model.scene.graph;
  const std::span<const Handle<Node>> top = graph.node(graph.root()).base().children();
  EXPECT_EQ(std::vector(top.begin(), top.end()), (std::vector<Handle<Node>>{*mover, *player_node}));

  const AnimationPlayer& player = *graph.node(*player_node).component<AnimationPlayer>();
  ASSERT_EQ(player.animations->pool.alive_count(), 1u);
  const Animation& take = *player.animations->try_get(Handle<Animation>(0, 1));
  EXPECT_EQ(take.name().view(), "Animation");
  EXPECT_EQ(take.time_slice().start, 0.0f);
  EXPECT_EQ(take.time_slice().end, 2.0f);
  EXPECT_TRUE(take.is_loop());

  // Every track is kept as the file keys it, rest values included, all bound to the mover.
  const std::vector<Track>& tracks = take.tracks_data().data_ref()->tracks;
  ASSERT_EQ(tracks.size(), 3u);
  EXPECT_EQ(binding_kind(tracks[0].binding), ValueBindingKind::Position);
  EXPECT_EQ(binding_kind(tracks[1].binding), ValueBindingKind::Rotation);
  EXPECT_EQ(binding_kind(tracks[2].binding), ValueBindingKind::Scale);
  EXPECT_EQ(tracks[1].frames.kind, TrackValueKind::UnitQuaternionEuler);
  for (const Track& track : tracks) EXPECT_EQ(take.track_bindings().at(track.id), (TrackBinding{true, *mover}));
  using Points = std::vector<std::pair<float, float>>;
  EXPECT_EQ(points(tracks[0].frames.curves[0]), (Points{{0, 1}, {0.5f, 1.5f}, {2, -4}}));
  EXPECT_EQ(points(tracks[0].frames.curves[1]), (Points{{0, 2}}));
  EXPECT_EQ(points(tracks[0].frames.curves[2]), (Points{{0, 3}}));
  EXPECT_TRUE(std::holds_alternative<CurveKeyKind::Linear>(tracks[0].frames.curves[0].keys[0].kind.value));
  EXPECT_TRUE(std::holds_alternative<CurveKeyKind::Constant>(tracks[0].frames.curves[1].keys[0].kind.value));
  EXPECT_EQ(points(tracks[1].frames.curves[1]), (Points{{0, 90 * 0.017453292f}, {1, 180 * 0.017453292f}}));
  EXPECT_EQ(points(tracks[1].frames.curves[0]), (Points{{0, 0}}));
  for (const Curve& curve : tracks[2].frames.curves) EXPECT_EQ(points(curve), (Points{{0, 1}}));

  // Each update samples where the last one left off: the third samples at 0.5 s, the sixth at
  // 1.25 s, when the turn is done and x is half-way from 1.5 to -4.
  struct Frame {
    int updates;
    Vector3 position;
    float degrees_about_y;
  };
  const Frame frames[] = {{3, {1.5f, 2, 3}, 135.0f}, {3, {-1.25f, 2, 3}, 180.0f}};
  for (const Frame& frame : frames) {
    for (int i = 0; i < frame.updates; ++i) model.update(0.25f);
    const Vector3 at = *model.local(*mover).position();
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(at[i], frame.position[i], 1e-5f) << frame.degrees_about_y;
    expect_rotation(*model.local(*mover).rotation(), quat_from_fbx_euler({0, frame.degrees_about_y, 0}));
    EXPECT_EQ(*model.local(*mover).scale(), Vector3(1));
  }
}

TEST(ImportedFbx, AFileWithoutCurvesAddsNoPlayer) {
  Imported model(test::fbx_cube_file());
  EXPECT_TRUE(model.find("Cube"));
  EXPECT_FALSE(model.find("AnimationPlayer"));
  EXPECT_EQ(model.scene.graph.node(model.scene.graph.root()).base().children().size(), 1u);
}

}  // namespace
}  // namespace tesmo
