// Run by run.sh before the game: when RAVONTA_FX is not set, opens a hidden window with an
// OpenGL context as the game's own (SDL, 3.3 core) and reads its renderer string. On a software
// rasteriser it writes the value run.sh gives RAVONTA_FX on standard output and the line that
// tells the player on standard error; otherwise, and when no context can be made or no window
// shown (the game then says why), it writes nothing.
#include <SDL.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "engine/platform/video_driver.hpp"
#include "game/game/start_effects.hpp"

namespace {

constexpr unsigned GL_RENDERER_NAME = 0x1F01;  // GL_RENDERER

std::optional<std::string> gl_renderer() {
  if (SDL_Init(SDL_INIT_VIDEO) != 0) return std::nullopt;
  // A renderer behind no window is not the one the game will get: the game refuses to start.
  if (tesmo::current_windowless_video_error()) {
    SDL_Quit();
    return std::nullopt;
  }
  std::optional<std::string> renderer;
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
  if (SDL_Window* window = SDL_CreateWindow("RAVONTA", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, 1, 1,
                                            SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN)) {
    if (SDL_GLContext context = SDL_GL_CreateContext(window)) {
      using GetString = const unsigned char* (*)(unsigned);
      if (auto get = reinterpret_cast<GetString>(SDL_GL_GetProcAddress("glGetString")))
        if (const unsigned char* text = get(GL_RENDERER_NAME)) renderer = reinterpret_cast<const char*>(text);
      SDL_GL_DeleteContext(context);
    }
    SDL_DestroyWindow(window);
  }
  SDL_Quit();
  return renderer;
}

}  // namespace

int main() {
  std::optional<std::string> fx;
  if (const char* value = std::getenv("RAVONTA_FX")) fx = value;
  // A value the player set needs no look at the renderer.
  const std::string renderer = fx ? std::string() : gl_renderer().value_or(std::string());
  const ravonta::game::StartEffects chosen = ravonta::game::start_effects(fx, renderer);
  if (!chosen.fx) return 0;
  std::printf("%s\n", chosen.fx->c_str());
  std::fprintf(stderr, "%s\n", chosen.notice.c_str());
  return 0;
}
