// RAVONTA: the night ride. Prepares the process and hands control to the engine's executor with
// the game's plugin; the runtime reads the command line itself.
#include <cstdlib>
#include <filesystem>
#include <memory>

#include "core/fatal.hpp"
#include "core/log.hpp"
#include "core/utf8.hpp"
#include "engine/executor.hpp"
#include "engine/graphics_context.hpp"
#include "game/game/plugin.hpp"
#include "game/game/settings.hpp"

// The build writes the generated assets under this folder; a run from elsewhere moves there.
#ifndef TESMO_ASSETS_PARENT_DIR
#define TESMO_ASSETS_PARENT_DIR "."
#endif

int main() {
  std::error_code error;
  if (!std::filesystem::is_directory("assets", error)) std::filesystem::current_path(TESMO_ASSETS_PARENT_DIR, error);

  if (auto file = tesmo::LogFile::create("ravonta.log"); file.is_ok()) tesmo::Log::set_file(std::move(file).value());

  const char* fisheye = std::getenv("RAVONTA_FISHEYE");
  if (!fisheye || !tesmo::is_valid_utf8(fisheye)) ravonta::game::set_process_env("RAVONTA_FISHEYE", "0.22");

  tesmo::GraphicsContextParams params;
  params.window_attributes.title = "RAVONTA";
  params.window_attributes.inner_size = tesmo::WindowSize{1280, 720};
  params.vsync = true;
  params.multisample_count = 4;
  params.named_objects = false;

  auto loop = tesmo::EventLoop::create();
  if (loop.is_err()) tesmo::fatal(loop.error());
  tesmo::Executor executor(std::move(loop).value(), std::move(params));
  executor.add_plugin(std::make_unique<ravonta::game::Game>());
  tesmo::Executor::run(std::move(executor));
  return 0;
}
