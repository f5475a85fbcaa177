// RAVONTA: the night ride. Prepares the process and hands control to the engine's executor with
// the game's plugin; the runtime reads the command line itself.
#include <cstdlib>
#include <filesystem>
#include <memory>

#include "core/log.hpp"
#include "core/utf8.hpp"
#include "engine/executor.hpp"
#include "engine/graphics_context.hpp"
#include "game/game/plugin.hpp"
#include "game/game/settings.hpp"

namespace {

// The folder holding the game's assets when the working directory has none: the build writes
// them beside the program (build/assets for build/game/ravonta). Found from the program's own
// place, so a copied tree runs on its own assets and writes into itself.
std::filesystem::path assets_parent_beside_program() {
  std::error_code error;
  const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return {};
  for (const std::filesystem::path& folder : {program.parent_path(), program.parent_path().parent_path()}) {
    if (std::filesystem::is_directory(folder / "assets", error)) return folder;
  }
  return {};
}

}  // namespace

int main() {
  std::error_code error;
  if (!std::filesystem::is_directory("assets", error)) {
    if (const std::filesystem::path parent = assets_parent_beside_program(); !parent.empty()) {
      std::filesystem::current_path(parent, error);
    }
  }

  if (auto file = tesmo::LogFile::create("ravonta.log"); file.is_ok()) tesmo::Log::set_file(std::move(file).value());

  const char* fisheye = std::getenv("RAVONTA_FISHEYE");
  if (!fisheye || !tesmo::is_valid_utf8(fisheye)) ravonta::game::set_process_env("RAVONTA_FISHEYE", "0.22");

  tesmo::GraphicsContextParams params;
  params.window_attributes.title = "RAVONTA";
  params.window_attributes.inner_size = tesmo::WindowSize{1280, 720};
  params.vsync = true;
  params.multisample_count = 4;
  params.named_objects = false;

  // No display to open is the player's to fix, not a fault of the program: said plainly, and an
  // exit status that tells a script.
  auto loop = tesmo::EventLoop::create();
  if (loop.is_err()) {
    tesmo::Log::err("RAVONTA: " + loop.error());
    return EXIT_FAILURE;
  }
  tesmo::Executor executor(std::move(loop).value(), std::move(params));
  executor.add_plugin(std::make_unique<ravonta::game::Game>());
  tesmo::Executor::run(std::move(executor));
  return 0;
}
