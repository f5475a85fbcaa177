// Which of SDL's video drivers may carry the game's window. When no display opens, SDL falls
// back to a driver that shows no window at all (its offscreen driver draws into EGL surfaces
// nobody sees, its dummy drivers draw nowhere) and everything runs on, invisible. Those drivers
// are for headless runs and tests, which ask for them by SDL_VIDEODRIVER; taken by fallback they
// are refused, with the display that could not be opened.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tesmo {

// Whether the driver (SDL's name, any case) shows no window on any screen.
bool is_windowless_video_driver(std::string_view driver);

// Why a window cannot be shown when SDL's video came up on `driver`: none when the driver shows
// windows, or when `requested` (SDL_VIDEODRIVER: driver names, comma-separated, any case) names
// it. The text names the displays of `x_display` (DISPLAY) and `wayland_display`
// (WAYLAND_DISPLAY) that could not be opened; unset or empty, it says that none was named.
std::optional<std::string> windowless_video_error(std::string_view driver, const char* requested,
                                                  const char* x_display, const char* wayland_display);

// The same for the video system running now, from the process's environment.
std::optional<std::string> current_windowless_video_error();

}  // namespace tesmo
