// The whole game in a real window: the plugin builds its state, the autopilot rides the city for
// a second of game clock and the game quits by itself.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "engine/executor.hpp"
#include "engine/graphics_context.hpp"
#include "game/game/plugin.hpp"
#include "resource/testing/fakes.hpp"

namespace ravonta::game {
namespace {

struct EnvVar {
  EnvVar(const char* name, const char* value) : name(name) { setenv(name, value, 1); }
  ~EnvVar() { unsetenv(name); }
  const char* name;
};

TEST(Ravonta, AutopilotRidesAndQuits) {
  tesmo::test::ScratchFolder folder;
  // The generated models, as a run from the build folder sees them.
  std::filesystem::create_directory_symlink(std::filesystem::path(TESMO_ASSETS_PARENT_DIR) / "assets", "assets");
  EnvVar autopilot("RAVONTA_AUTOPILOT", "1");
  EnvVar capture("RAVONTA_CAPTURE_FPS", "30");

  auto loop = tesmo::EventLoop::create();
  ASSERT_TRUE(loop.is_ok()) << (loop.is_err() ? loop.error() : "");
  tesmo::GraphicsContextParams params;
  params.window_attributes.title = "RAVONTA";
  params.window_attributes.inner_size = tesmo::WindowSize{1280, 720};
  tesmo::Executor executor(std::move(loop).value(), std::move(params));
  executor.resource_hot_reloading = false;
  executor.command_line = std::vector<std::string>{"ravonta"};
  executor.add_plugin(std::make_unique<Game>());
  tesmo::test::LogCapture log;
  tesmo::Executor::run(std::move(executor));

  EXPECT_TRUE(log.has("RAVONTA assets: 80 models")) << "the generated models were not found";
  // One second of game clock at the capture step, then the summary line and the quit.
  EXPECT_EQ(log.count("RAVONTA autopilot done: 1s"), 1u);
  EXPECT_EQ(log.count("RAVONTA audio unavailable"), 0u);
  // The hum and the five district loops reach the scene's mixer.
  EXPECT_EQ(log.count("Native sound source was created for node: Music: "), 5u);
  EXPECT_EQ(log.count("Unable to create native sound source"), 0u);
  std::filesystem::remove_all("data");
  std::filesystem::remove("assets");
}

}  // namespace
}  // namespace ravonta::game
