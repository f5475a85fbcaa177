// The whole game in a real window: the plugin builds its state, the autopilot rides the city for
// a second of game clock, takes its screenshots and the game quits by itself.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "engine/executor.hpp"
#include "engine/graphics_context.hpp"
#include "engine/scene_pool.hpp"
#include "game/game/plugin.hpp"
#include "scene/camera.hpp"
#include "scene/graph/graph.hpp"
#include "scene/scene_record.hpp"
#include "resource/testing/fakes.hpp"

namespace ravonta::game {
namespace {

struct EnvVar {
  EnvVar(const char* name, const char* value) : name(name) { setenv(name, value, 1); }
  ~EnvVar() { unsetenv(name); }
  const char* name;
};

// Looks at every frame the game is about to draw: whether the city is in it, where the camera
// stands, and how many updates ran before it.
class FrameProbe final : public tesmo::Plugin {
 public:
  struct Frame {
    bool city = false;
    std::optional<tesmo::Vector3> camera;
    uint32_t updates = 0;
  };
  tesmo::TypeId type_id() const override { return tesmo::type_id_from_path("ravonta_test::FrameProbe"); }
  std::string_view assembly_name() const override { return "ravonta-test"; }
  tesmo::HookResult update(tesmo::PluginContext&) override {
    ++updates;
    return {};
  }
  tesmo::HookResult before_rendering(tesmo::PluginContext& context) override {
    if (!context.graphics_context.is_initialized()) return {};
    for (tesmo::Handle<tesmo::Scene> handle : context.scenes.handles()) {
      const tesmo::Graph& graph = context.scenes[handle].graph;
      Frame frame{*context.scenes[handle].enabled, std::nullopt, updates};
      const auto& records = graph.pool().records();
      for (uint32_t i = 0; i < records.size() && !frame.camera; ++i)
        if (records[i].payload.is_some())
          if (graph.typed_component<tesmo::Camera>(tesmo::Handle<tesmo::Node>(i, records[i].generation)))
            frame.camera = graph.node(tesmo::Handle<tesmo::Node>(i, records[i].generation))
                               .base().local_transform().position().get();
      frames->push_back(frame);
    }
    return {};
  }
  std::vector<Frame>* frames = nullptr;
  uint32_t updates = 0;
};

// Runs the game in the scratch folder until it quits; the log of the whole run.
void run_game(tesmo::test::LogCapture& log, std::vector<FrameProbe::Frame>* frames = nullptr) {
  // The generated models, as a run from the build folder sees them.
  std::filesystem::create_directory_symlink(std::filesystem::path(TESMO_ASSETS_PARENT_DIR) / "assets", "assets");
  auto loop = tesmo::EventLoop::create();
  ASSERT_TRUE(loop.is_ok()) << (loop.is_err() ? loop.error() : "");
  tesmo::GraphicsContextParams params;
  params.window_attributes.title = "RAVONTA";
  params.window_attributes.inner_size = tesmo::WindowSize{1280, 720};
  tesmo::Executor executor(std::move(loop).value(), std::move(params));
  executor.resource_hot_reloading = false;
  executor.command_line = std::vector<std::string>{"ravonta"};
  executor.add_plugin(std::make_unique<Game>());
  if (frames) {
    auto probe = std::make_unique<FrameProbe>();
    probe->frames = frames;
    executor.add_plugin(std::move(probe));
  }
  tesmo::Executor::run(std::move(executor));
  EXPECT_TRUE(log.has("RAVONTA assets: 80 models")) << "the generated models were not found";
  EXPECT_EQ(log.count("RAVONTA audio unavailable"), 0u);
  EXPECT_EQ(log.count("rider.glb has no skeleton"), 0u);
  // The hum and the five district loops reach the scene's mixer.
  EXPECT_EQ(log.count("Native sound source was created for node: Music: "), 5u);
  EXPECT_EQ(log.count("Unable to create native sound source"), 0u);
  std::filesystem::remove_all("data");
  std::filesystem::remove("assets");
}

std::string program_file_text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(Ravonta, AutopilotRidesAndQuitsWithScreenshots) {
  tesmo::test::ScratchFolder folder;
  EnvVar autopilot("RAVONTA_AUTOPILOT", "1");
  EnvVar capture("RAVONTA_CAPTURE_FPS", "30");
  EnvVar shot("RAVONTA_SHOT", "ride");
  EnvVar every("RAVONTA_SHOT_EVERY", "0.5");
  tesmo::test::LogCapture log;
  std::vector<FrameProbe::Frame> frames;
  ASSERT_NO_FATAL_FAILURE(run_game(log, &frames));
  // Frames before the first update, and the first one after it, which shows the title laid
  // out, come without the city; every later frame has it, also one that follows a quick title
  // frame before any further update. It is seen from behind the rider (who starts near the
  // origin), never from the origin itself.
  size_t title = 0;
  while (title < frames.size() && frames[title].updates == 0) ++title;
  ASSERT_LT(title + 1, frames.size());
  for (size_t i = 0; i <= title; ++i) EXPECT_FALSE(frames[i].city) << i;
  for (size_t i = title + 1; i < frames.size(); ++i)
    EXPECT_TRUE(frames[i].city) << i << ", after " << frames[i].updates << " updates";
  ASSERT_TRUE(frames[0].camera);
  EXPECT_GT(glm::length(*frames[0].camera), 1.0f);
  // One second of game clock at the capture step, then the summary line and the quit.
  EXPECT_EQ(log.count("RAVONTA autopilot done: 1s"), 1u);

  // The shot at half a second: the window's tone-mapped frame, 3 bytes a pixel after the header.
  EXPECT_TRUE(log.has("[INFO]: RAVONTA_SHOT ride_000.ppm"));
  const std::string ppm = program_file_text("ride_000.ppm");
  unsigned width = 0, height = 0;
  int header = 0;
  ASSERT_EQ(std::sscanf(ppm.c_str(), "P6\n%u %u\n255\n%n", &width, &height, &header), 2);
  EXPECT_GT(width, 0u);
  EXPECT_GT(height, 0u);
  EXPECT_EQ(ppm.size(), static_cast<size_t>(header) + size_t{width} * height * 3);
  EXPECT_EQ(log.count("RAVONTA_SHOT: unexpected"), 0u);
  for (const auto& entry : std::filesystem::directory_iterator("."))
    if (entry.path().extension() == ".ppm") std::filesystem::remove(entry.path());
}

TEST(Ravonta, TheRideStopsStepsOnceItAsksToQuit) {
  // Without the capture step a slow first frame leaves a lag of many fixed steps, all run in
  // one tick before the loop can end.
  tesmo::test::ScratchFolder folder;
  EnvVar autopilot("RAVONTA_AUTOPILOT", "1");
  tesmo::test::LogCapture log;
  ASSERT_NO_FATAL_FAILURE(run_game(log));
  EXPECT_EQ(log.count("RAVONTA autopilot done: "), 1u);
}

}  // namespace
}  // namespace ravonta::game
