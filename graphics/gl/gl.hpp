// Public entry point of the OpenGL back end: opens a window with an OpenGL 3.3 core context
// (OpenGL ES 3.0 when the desktop context cannot be made) and the server that draws into it.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "core/result.hpp"
#include "graphics/error.hpp"
#include "graphics/fwd.hpp"

struct SDL_Window;

namespace tesmo {

struct GlWindowAttributes {
  std::string title = "Tesmo";
  std::uint32_t width = 1280;   // inner size in logical pixels
  std::uint32_t height = 720;
  bool resizable = true;
  bool hidden = false;
};

struct GlServerOptions {
  bool vsync = true;
  std::optional<std::uint8_t> msaa_sample_count;
  GlWindowAttributes window;
  bool named_objects = false;  // GPU object labels and debug groups
  // Where linked programs are kept as the driver's binaries from one run to the next; empty
  // keeps none (every program is compiled).
  std::string program_cache_folder;
};

// The user's cache folder for program binaries (XDG_CACHE_HOME, else ~/.cache); empty when
// there is no such folder.
std::string default_program_cache_folder_text();

// Owns the window; release it after the server.
struct GlWindowDeleter {
  void operator()(SDL_Window* window) const;
};
using GlWindow = std::unique_ptr<SDL_Window, GlWindowDeleter>;

struct GlWindowAndServer {
  GlWindow window;
  SharedGraphicsServer server;
};

// Called on the thread that runs the event loop; SDL's video subsystem is initialised here when
// it is not yet.
Result<GlWindowAndServer, FrameworkError> create_gl_graphics_server(GlServerOptions options);

}  // namespace tesmo
