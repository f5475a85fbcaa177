// The plugin's own records: the screenshot schedule and files, the quality settings it gives the
// renderer, and its reflection.
#include <gmock/gmock.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>

#include "game/game/plugin.hpp"
#include "game/game/shots.hpp"
#include "engine/frame_renderer.hpp"
#include "graphics/gpu_texture.hpp"
#include "resource/testing/fakes.hpp"
#include "core/reflect/reflect.hpp"
#include "core/visitor/visitor.hpp"

namespace ravonta::game {
namespace {

// The variables of one case; counts the lookups of each.
struct FakeEnv {
  // Tests may change the values between calls, and a later lookup sees the change. The transparent
  // comparison lets a string_view be searched for directly.
  std::map<std::string, std::string, std::less<>> values;
  // A name that was never asked for has no entry here, which differs from a count of 0 only when
  // checked with count().
  std::map<std::string, int, std::less<>> reads;
  // The returned function holds a pointer to this object, so it must not outlive it.
  EnvLookup lookup() {
    return [this](std::string_view name) -> std::optional<std::string> {
      // The lookup is counted before the search, so asking for an unset variable counts too.
      reads[std::string(name)] += 1;
      auto it = values.find(name);
      if (it == values.end()) return std::nullopt;
      return it->second;
    };
  }
};

TEST(Shots, WithoutThePathNoShotIsDueAndThePathIsReadOnce) {
  FakeEnv env;
  Game game;
  EXPECT_FALSE(shot_due(game, 100.0f, env.lookup()));
  env.values["RAVONTA_SHOT"] = "out/run";
  // The first call has already stored in the game that there is no path, so a path set afterwards
  // goes unnoticed.
  EXPECT_FALSE(shot_due(game, 200.0f, env.lookup()));
  EXPECT_EQ(env.reads["RAVONTA_SHOT"], 1);
  // The period is looked up only when there is a path to write to.
  EXPECT_EQ(env.reads.count("RAVONTA_SHOT_EVERY"), 0u);
}

TEST(Shots, TheScheduleAdvancesOnePeriodPerShot) {
  struct Case {
    std::optional<std::string> every;
    // The calls of one case run in order against one game, so each result depends on the shots
    // before it.
    std::vector<std::pair<float, bool>> calls;  // clock, due
  };
  // With a period of 0.5 the first shot is due at 0.5. At clock 1.6 the shots for 0.5, 1.0 and 1.5
  // are still open, so three calls are due; the fourth is not, as the next shot is set for 2.0.
  const Case cases[] = {
      // Default 3.0: at 3, 6, ... seconds of game clock.
      {std::nullopt, {{0.0f, false}, {2.9f, false}, {3.0f, true}, {3.0f, false}, {5.9f, false}, {6.0f, true}}},
      {"soon", {{2.9f, false}, {3.0f, true}}},
      // Two shots per second; a clock that ran ahead catches up one shot per call.
      {"0.5", {{0.4f, false}, {1.6f, true}, {1.6f, true}, {1.6f, true}, {1.6f, false}, {2.0f, true}}},
      // A period of 0 or less takes a shot at every call.
      {"0", {{0.0f, true}, {0.0f, true}, {0.1f, true}}},
      {"-1", {{0.0f, true}, {0.0f, true}, {0.1f, true}}},
      // NaN is no period: the default. An infinite one never comes round.
      {"nan", {{0.0f, false}, {0.1f, false}, {2.9f, false}, {3.0f, true}, {3.0f, false}}},
      {"-NaN", {{0.1f, false}, {3.0f, true}}},
      {"inf", {{0.0f, false}, {1e30f, false}}},
  };
  for (const Case& c : cases) {
    FakeEnv env;
    env.values["RAVONTA_SHOT"] = "out/run";
    if (c.every) env.values["RAVONTA_SHOT_EVERY"] = *c.every;
    // Each case has its own environment and game, because a game keeps the path and a usable
    // period once it has read them.
    Game game;
    for (size_t i = 0; i < c.calls.size(); ++i)
      EXPECT_EQ(shot_due(game, c.calls[i].first, env.lookup()), c.calls[i].second)
          << c.every.value_or("unset") << ", call " << i;
  }
}

TEST(Shots, APeriodOfZeroIsReadAgainAtEveryCall) {
  FakeEnv env;
  env.values["RAVONTA_SHOT"] = "out/run";
  env.values["RAVONTA_SHOT_EVERY"] = "0";
  Game game;
  for (int i = 0; i < 3; ++i) shot_due(game, 0.0f, env.lookup());
  // A period of 0 is not kept as settled, so the three calls look it up three times, while the
  // path is still read once.
  EXPECT_EQ(env.reads["RAVONTA_SHOT_EVERY"], 3);
  env.values["RAVONTA_SHOT_EVERY"] = "2";
  // The new period of 2 is picked up by this call, the fourth lookup. The next shot is then set
  // for 2.0, so it is not due at 1.0.
  EXPECT_FALSE(shot_due(game, 1.0f, env.lookup()));
  EXPECT_TRUE(shot_due(game, 2.0f, env.lookup()));
  // The count stays at 4 after five calls: a period above zero is kept.
  EXPECT_EQ(env.reads["RAVONTA_SHOT_EVERY"], 4);
  EXPECT_EQ(env.reads["RAVONTA_SHOT"], 1);
}

TEST(Shots, PpmHasTheTopRowFirstAndNoAlpha) {
  // Bottom row (1, 2), top row (3, 4): each pixel's channels are its number times 10 plus 0..3.
  std::vector<uint8_t> rgba;
  for (uint8_t pixel : {1, 2, 3, 4})
    for (uint8_t channel = 0; channel < 4; ++channel) rgba.push_back(static_cast<uint8_t>(pixel * 10 + channel));
  const std::vector<uint8_t> ppm = ppm_bytes(2, 2, rgba);
  const std::string header = "P6\n2 2\n255\n";
  ASSERT_EQ(ppm.size(), header.size() + 12);
  EXPECT_EQ(std::string(ppm.begin(), ppm.begin() + header.size()), header);
  // The bytes 33, 43, 13 and 23, the fourth channel of each pixel, are the ones left out.
  EXPECT_THAT(std::vector<uint8_t>(ppm.begin() + header.size(), ppm.end()),
              ::testing::ElementsAre(30, 31, 32, 40, 41, 42, 10, 11, 12, 20, 21, 22));

  // The size_t factor makes the whole product a size_t, the type the vector's size takes.
  const std::vector<uint8_t> frame(size_t{1280} * 720 * 4, 7);
  const std::vector<uint8_t> big = ppm_bytes(1280, 720, frame);
  EXPECT_EQ(std::string(big.begin(), big.begin() + 16), "P6\n1280 720\n255\n");
  EXPECT_EQ(big.size(), 16u + 2764800u);
}

// A texture whose read-back is given.
class FixedTexture final : public tesmo::GpuTexture {
 public:
  // Without bytes the texture stands for one whose read-back fails.
  FixedTexture(tesmo::GpuTextureKind kind, std::optional<std::vector<uint8_t>> bytes)
      : kind_(kind), bytes_(std::move(bytes)) {}
  tesmo::Result<void, tesmo::FrameworkError> set_data(tesmo::GpuTextureKind, tesmo::PixelKind, uint64_t,
                                                      std::optional<std::span<const uint8_t>>) override {
    return {};
  }
  tesmo::GpuTextureKind kind() const override { return kind_; }
  // This stays RGBA8 whatever bytes the texture holds, so the 8 bytes per pixel warned about below
  // must come from the length of the data, not from the pixel kind.
  tesmo::PixelKind pixel_kind() const override { return tesmo::PixelKind::RGBA8; }
  tesmo::Result<std::vector<uint8_t>, tesmo::FrameworkError> read_pixels() override {
    // The count goes up before a failure is returned, so a count of 0 proves that no read was
    // tried.
    reads += 1;
    if (!bytes_) return tesmo::Err{tesmo::FrameworkError::custom("cannot read")};
    // A copy is returned, so one texture can serve for several shots.
    return *bytes_;
  }
  int reads = 0;

 private:
  tesmo::GpuTextureKind kind_;
  std::optional<std::vector<uint8_t>> bytes_;
};

// Binary mode keeps the pixel bytes as they are. A file that cannot be opened gives an empty
// string.
std::string plugin_file_text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(Shots, ASavedShotIsNumberedAndLogged) {
  tesmo::test::ScratchFolder folder;
  tesmo::test::LogCapture log;
  Game game;
  // The path is put into the game directly, so save_shot needs no environment here.
  game.shot_path = std::optional<std::string>("out/run");
  // One pixel wide and two high: 1 to 4 is the bottom pixel, 5 to 8 the top one.
  FixedTexture frame(tesmo::GpuTextureKind::rectangle(1, 2), std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 7, 8});

  // No folder "out" yet: the error is logged and the number is used up all the same.
  save_shot(game, frame);
  EXPECT_EQ(game.shot_count, 1u);
  EXPECT_EQ(log.count("[ERROR]: RAVONTA_SHOT out/run_000.ppm: "), 1u);
  EXPECT_FALSE(std::filesystem::exists("out/run_000.ppm"));

  std::filesystem::create_directory("out");
  save_shot(game, frame);
  // The failed shot took number 0, so the first file that gets written is run_001.
  EXPECT_EQ(game.shot_count, 2u);
  EXPECT_TRUE(log.has("[INFO]: RAVONTA_SHOT out/run_001.ppm"));
  // The length of 17 is the 11 bytes of the header plus two pixels of three bytes, top pixel first
  // and without the alpha bytes 8 and 4.
  EXPECT_EQ(plugin_file_text("out/run_001.ppm"), std::string("P6\n1 2\n255\n\x05\x06\x07\x01\x02\x03", 17));
  std::filesystem::remove_all("out");
}

TEST(Shots, FramesThatCannotBeWrittenAreSkipped) {
  tesmo::test::ScratchFolder folder;
  tesmo::test::LogCapture log;
  Game game;
  game.shot_path = std::optional<std::string>("run");
  // A floating-point frame: 8 bytes a pixel.
  FixedTexture wide(tesmo::GpuTextureKind::rectangle(2, 1), std::vector<uint8_t>(16, 0));
  // 16 bytes for 2 pixels make 8 per pixel, where the PPM writer needs 4.
  save_shot(game, wide);
  EXPECT_EQ(log.count("[WARNING]: RAVONTA_SHOT: unexpected 8 bytes per pixel"), 1u);
  FixedTexture unreadable(tesmo::GpuTextureKind::rectangle(2, 1), std::nullopt);
  save_shot(game, unreadable);
  FixedTexture cube(tesmo::GpuTextureKind::cube(2), std::vector<uint8_t>(96, 0));
  save_shot(game, cube);
  // A cube is turned down by its kind, before the read-back is paid for.
  EXPECT_EQ(cube.reads, 0);
  // Unlike a failed write, a skipped frame uses up no number.
  EXPECT_EQ(game.shot_count, 0u);
  EXPECT_TRUE(std::filesystem::is_empty("."));
  // Only the wide frame logs a line with this name; the unreadable frame and the cube add none.
  EXPECT_EQ(log.count("RAVONTA_SHOT"), 1u);
}

TEST(Plugin, QualitySettingsFollowTheEffectsSwitch) {
  const tesmo::QualitySettings defaults;
  // The expected settings start from the engine's defaults and are compared as a whole, so a
  // change to any other compared setting fails the test as well.
  tesmo::QualitySettings on = defaults;
  on.point_shadow_map_size = 512;
  on.point_shadows_distance = 32.0f;
  on.point_shadows_fade_out_range = 6.0f;
  on.spot_shadows_distance = 40.0f;
  on.spot_shadows_fade_out_range = 5.0f;
  on.ssao_radius = 0.7f;
  on.bloom_threshold = 1.0f;
  EXPECT_TRUE(game_quality_settings(true, 1.0f) == on);

  // Starting from the settings with effects on shows that the distances, fade ranges and SSAO
  // radius are the same either way. Only the lines below differ, and the bloom threshold is the
  // one passed in.
  tesmo::QualitySettings off = on;
  off.spot_shadow_map_size = 512;
  off.csm_settings.size = 1024;
  off.point_shadows_enabled = false;
  off.light_scatter_enabled = false;
  off.bloom_threshold = 2.5f;
  EXPECT_TRUE(game_quality_settings(false, 2.5f) == off);
  // Directional and spot shadows, SSAO, bloom and FXAA stay on either way.
  EXPECT_TRUE(off.csm_settings.enabled && off.spot_shadows_enabled && off.use_ssao && off.use_bloom && off.fxaa);
  // In capture mode the eye adapts by the capture step, not by how long the frames took.
  EXPECT_FALSE(on.adaptation_time_step);
  tesmo::QualitySettings captured = off;
  captured.adaptation_time_step = 1.0f / 30.0f;
  EXPECT_TRUE(game_quality_settings(false, 2.5f, 1.0f / 30.0f) == captured);
}

// Counts the quality settings it is given; refuses them when asked to.
class QualityRenderer final : public tesmo::FrameRenderer {
 public:
  // Applying the settings must not need the graphics server; a call to this would end the test
  // program.
  tesmo::GraphicsServer& server() override { std::abort(); }
  tesmo::WindowSize frame_size() const override { return {1, 1}; }
  void set_frame_size(uint32_t, uint32_t) override {}
  void update(const tesmo::ResourceManager&, float) override {}
  tesmo::Result<void, tesmo::FrameworkError> render_frame(std::span<const tesmo::Renderer::SceneEntry>,
                                                          const tesmo::ResourceManager&, float,
                                                          tesmo::ui::UiContainer&) override {
    return {};
  }
  tesmo::RenderStatistics statistics() const override { return {}; }
  const tesmo::SceneRenderData* scene_render_data(tesmo::Handle<tesmo::Scene>) const override { return nullptr; }
  // This is what the game compares its wanted settings with before it decides to set them.
  const tesmo::QualitySettings& quality_settings() const override { return settings; }
  // The settings are stored and counted even when refused, so a test can see what was asked for
  // after a failure.
  tesmo::Result<void, tesmo::FrameworkError> set_quality_settings(const tesmo::QualitySettings& s) override {
    settings = s;
    calls += 1;
    if (refuse) return tesmo::Err{tesmo::FrameworkError::custom("no shadow map")};
    return {};
  }
  const std::vector<std::shared_ptr<tesmo::UserRenderPass>>& render_passes() const override { return passes; }
  void add_render_pass(std::shared_ptr<tesmo::UserRenderPass>) override {}
  void remove_pass(const std::shared_ptr<tesmo::UserRenderPass>&) override {}

  tesmo::QualitySettings settings;
  std::vector<std::shared_ptr<tesmo::UserRenderPass>> passes;
  int calls = 0;
  bool refuse = false;
};

TEST(Plugin, QualitySettingsGoToTheRendererOnceAndOnlyWhenTheyDiffer) {
  tesmo::test::LogCapture log;
  Game game;
  QualityRenderer renderer;
  apply_quality_settings(game, renderer);
  // Without a state there is no effects switch or bloom value to go by, so the call leaves the
  // game unmarked and a later one can still apply them.
  EXPECT_FALSE(game.quality_applied) << "no game state yet";
  game.state = std::make_unique<GameState>(1987, false);
  game.state->fx = false;
  game.state->bloom = 1.5f;
  renderer.refuse = true;
  apply_quality_settings(game, renderer);
  EXPECT_EQ(renderer.calls, 1);
  EXPECT_TRUE(renderer.settings == game_quality_settings(false, 1.5f));
  EXPECT_EQ(log.count("[ERROR]: RAVONTA: could not apply quality settings: Custom error: no shadow map"), 1u);
  // Never retried, also with a renderer made anew.
  QualityRenderer fresh;
  apply_quality_settings(game, fresh);
  EXPECT_EQ(fresh.calls, 0);

  Game capturing;
  // 25 frames per second make a step of 1 / 25 = 0.04 s, which has to reach the renderer as its
  // adaptation step.
  capturing.capture_step = capture_step_of("25");
  capturing.state = std::make_unique<GameState>(1987, true);
  QualityRenderer recorder;
  apply_quality_settings(capturing, recorder);
  EXPECT_EQ(recorder.settings.adaptation_time_step, std::optional<float>(1.0f / 25.0f));

  Game same;
  same.state = std::make_unique<GameState>(1987, true);
  QualityRenderer holding;
  // The renderer already holds exactly what the game wants, so nothing is sent, yet the game still
  // counts the settings as applied.
  holding.settings = game_quality_settings(true, same.state->bloom);
  apply_quality_settings(same, holding);
  EXPECT_EQ(holding.calls, 0);
  EXPECT_TRUE(same.quality_applied);
}

TEST(Plugin, GameReflectsWithoutFieldsAndSwapsWhole) {
  const tesmo::TypeInfo& info = tesmo::reflect_info<Game>();
  EXPECT_EQ(info.type_name(), "ravonta::game::Game");
  EXPECT_EQ(info.assembly_name(), "ravonta");
  Game game;
  EXPECT_EQ(game.type_id(), tesmo::type_id_of<Game>());
  // Starting at 99 makes the 0 below prove that the callback ran and was given an empty list.
  size_t fields = 99;
  info.fields(&game, [&](std::span<const tesmo::FieldEntry> entries) { fields = entries.size(); });
  EXPECT_EQ(fields, 0u);
  EXPECT_EQ(tesmo::debug_text(tesmo::reflect_ref(std::as_const(game))), "Game");

  game.shot_count = 5;
  Game other;
  other.shot_count = 7;
  // Setting through reflection exchanges whole values: the game takes the 7 and the result hands
  // back the old value with its 5.
  auto swapped = info.set(&game, tesmo::ReflectBox::make<Game>(std::move(other)));
  ASSERT_TRUE(swapped.is_ok());
  EXPECT_EQ(game.shot_count, 7u);
  EXPECT_EQ(swapped.value().get().cast<Game>()->shot_count, 5u);
  // A value of another type is refused, and the game keeps what it had.
  auto refused = info.set(&game, tesmo::ReflectBox::make<float>(1.0f));
  EXPECT_TRUE(refused.is_err());
  EXPECT_EQ(game.shot_count, 7u);

  tesmo::Visitor visitor;
  ASSERT_TRUE(game.visit("Game", visitor).is_ok());
  const tesmo::VisitorNode& root = visitor.node(visitor.root_handle());
  // The visit still opens a region under the given name, although it writes nothing into it.
  ASSERT_EQ(root.children.size(), 1u);
  const tesmo::VisitorNode& region = visitor.node(root.children[0]);
  EXPECT_EQ(region.name, "Game");
  EXPECT_TRUE(region.fields.empty());
  EXPECT_TRUE(region.children.empty());
}

}  // namespace
}  // namespace ravonta::game
