// Window and context through SDL2. SDL's offscreen driver gives headless runs a window and a
// default frame buffer on EGL surfaceless.
#include <SDL2/SDL.h>
#include <fmt/format.h>

#include <algorithm>

#include "graphics/gl/gl.hpp"
#include "graphics/gl/program_cache.hpp"
#include "graphics/gl/server.hpp"
#include "graphics/log.hpp"
#include "core/sanitizer.hpp"

#ifdef TESMO_ADDRESS_SANITIZER
#include <sanitizer/lsan_interface.h>
#endif

namespace tesmo {

void GlWindowDeleter::operator()(SDL_Window* window) const {
  if (window) SDL_DestroyWindow(window);
}

namespace {

class SdlContext final : public gl::GlPlatformContext {
 public:
  SdlContext(SDL_Window* window, SDL_GLContext context) : window_(window), context_(context) {}
  ~SdlContext() override { SDL_GL_DeleteContext(context_); }
  Result<void, std::string> swap_buffers() override {
    SDL_GL_SwapWindow(window_);
    return {};
  }

 private:
  SDL_Window* window_;
  SDL_GLContext context_;
};

void* load_proc(const char* name) { return SDL_GL_GetProcAddress(name); }

FrameworkError sdl_error(std::string_view what) {
  return FrameworkError::from_debug_form(fmt::format("{}: {}", what, SDL_GetError()));
}

void set_context_attributes(bool es, bool accelerated, const GlServerOptions& options) {
  SDL_GL_ResetAttributes();
  SDL_GL_SetAttribute(SDL_GL_RED_SIZE, 8);
  SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, 8);
  SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, 8);
  SDL_GL_SetAttribute(SDL_GL_ALPHA_SIZE, 8);
  SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
  SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 8);
  SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
  SDL_GL_SetAttribute(SDL_GL_ACCELERATED_VISUAL, accelerated ? 1 : 0);
  if (options.msaa_sample_count) {
    SDL_GL_SetAttribute(SDL_GL_MULTISAMPLEBUFFERS, 1);
    SDL_GL_SetAttribute(SDL_GL_MULTISAMPLESAMPLES, *options.msaa_sample_count);
  }
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, es ? 0 : 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK,
                      es ? SDL_GL_CONTEXT_PROFILE_ES : SDL_GL_CONTEXT_PROFILE_CORE);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_FLAGS, SDL_GL_CONTEXT_DEBUG_FLAG);
}

// The first GL window of a display has SDL load the GL library and try it with a context and a
// window of its own, which it destroys again. With a multisampled pixel configuration, Mesa's
// llvmpipe keeps a buffer of 1 MiB from that context, never freed: in a sanitized build the leak
// check leaves out what this thread allocates while the window is made, and only that.
SDL_Window* create_sdl_window(const GlServerOptions& options, int width, int height, Uint32 flags) {
#ifdef TESMO_ADDRESS_SANITIZER
  __lsan::ScopedDisabler kept_by_the_driver;
#endif
  return SDL_CreateWindow(options.window.title.c_str(), SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, width,
                          height, flags);
}

}  // namespace

Result<GlWindowAndServer, FrameworkError> create_gl_graphics_server(GlServerOptions options) {
  if (!SDL_WasInit(SDL_INIT_VIDEO) && SDL_InitSubSystem(SDL_INIT_VIDEO) != 0)
    return Err{sdl_error("SDL video initialisation failed")};

  Uint32 flags = SDL_WINDOW_OPENGL | SDL_WINDOW_ALLOW_HIGHDPI;
  if (options.window.resizable) flags |= SDL_WINDOW_RESIZABLE;
  if (options.window.hidden) flags |= SDL_WINDOW_HIDDEN;
  // The surface needs a non-zero size.
  const int width = static_cast<int>(std::clamp<std::uint32_t>(options.window.width, 1, 16384));
  const int height = static_cast<int>(std::clamp<std::uint32_t>(options.window.height, 1, 16384));

  // Desktop 3.3 core first, then ES 3.0; each first with hardware acceleration required and,
  // when the driver refuses that configuration, without it.
  struct Attempt {
    bool es;
    bool accelerated;
  };
  static constexpr Attempt ATTEMPTS[] = {{false, true}, {false, false}, {true, true}, {true, false}};
  GlWindow window;
  SDL_GLContext context = nullptr;
  gl::GlKind kind = gl::GlKind::OpenGL;
  std::string last_error;
  for (const Attempt& attempt : ATTEMPTS) {
    set_context_attributes(attempt.es, attempt.accelerated, options);
    // The pixel configuration is chosen with the window, so each attempt makes its own.
    window.reset(create_sdl_window(options, width, height, flags));
    if (!window) return Err{sdl_error("Window creation failed")};
    context = SDL_GL_CreateContext(window.get());
    if (context) {
      kind = attempt.es ? gl::GlKind::OpenGLES : gl::GlKind::OpenGL;
      break;
    }
    last_error = SDL_GetError();
  }
  if (!context)
    return Err{FrameworkError::from_debug_form(fmt::format("Context creation failed: {}", last_error))};
  if (SDL_GL_MakeCurrent(window.get(), context) != 0) {
    FrameworkError error = sdl_error("Making the context current failed");
    SDL_GL_DeleteContext(context);
    return Err{std::move(error)};
  }
  // A display without swap control (a virtual X server, for one) presents with the interval it
  // has: the frame is still drawn, so this is no failure.
  if (options.vsync && SDL_GL_SetSwapInterval(1) != 0)
    graphics_log::info(fmt::format("Swap interval 1 is not available ({}); presenting with the display's interval {}",
                                   SDL_GetError(), SDL_GL_GetSwapInterval()));

  auto platform = std::make_unique<SdlContext>(window.get(), context);
  auto server = gl::GlGraphicsServer::create(std::move(platform), &load_proc, kind, options.named_objects);
  if (!options.program_cache_folder.empty()) server->use_program_cache(options.program_cache_folder);
  return GlWindowAndServer{std::move(window), std::move(server)};
}

std::string default_program_cache_folder_text() {
  auto folder = gl::default_program_cache_folder();
  return folder ? folder->string() : std::string();
}

}  // namespace tesmo
