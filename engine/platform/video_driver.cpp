/*
 * Decides whether SDL ended up on a driver without windows that nobody asked for, and words the
 * error if so. current_windowless_video_error gathers the driver, the hint and the two display
 * variables; windowless_video_error judges them from its arguments alone, so it can be called
 * without SDL running.
 */
#include "engine/platform/video_driver.hpp"

#include <SDL2/SDL.h>
#include <fmt/format.h>

#include <cstdlib>

namespace tesmo {

namespace {

// Folds only the ASCII letters, so the result does not depend on the locale.
bool same_driver_name(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// SDL tries each name of the list in turn, so any of them counts as asked for.
bool driver_requested(std::string_view driver, std::string_view requested) {
  // For "x11,Dummy" and the driver "dummy", "x11" fails, four characters are dropped and "Dummy"
  // matches. Without a comma, substr takes all that is left. Spaces are not trimmed.
  while (!requested.empty()) {
    const size_t comma = requested.find(',');
    if (same_driver_name(requested.substr(0, comma), driver)) return true;
    if (comma == std::string_view::npos) break;
    requested.remove_prefix(comma + 1);
  }
  return false;
}

// A variable set to an empty string counts as unset.
bool names_display(const char* value) { return value && *value; }

}  // namespace

bool is_windowless_video_driver(std::string_view driver) {
  for (std::string_view windowless : {"offscreen", "dummy", "evdev"})
    if (same_driver_name(driver, windowless)) return true;
  return false;
}

std::optional<std::string> windowless_video_error(std::string_view driver, const char* requested,
                                                  const char* x_display, const char* wayland_display) {
  if (!is_windowless_video_driver(driver)) return std::nullopt;
  if (requested && driver_requested(driver, requested)) return std::nullopt;
  std::string unopened;
  if (names_display(x_display)) unopened = fmt::format("the X display \"{}\" (DISPLAY)", x_display);
  if (names_display(wayland_display))
    unopened += fmt::format("{}the Wayland display \"{}\" (WAYLAND_DISPLAY)", unopened.empty() ? "" : " and ",
                            wayland_display);
  const std::string why = unopened.empty() ? "neither DISPLAY nor WAYLAND_DISPLAY names a display"
                                           : unopened + " could not be opened";
  return fmt::format(
      "No window can be shown: {}, and SDL's \"{}\" video driver shows none. Point DISPLAY at a running X server "
      "(or run under xvfb-run), or set SDL_VIDEODRIVER={} to run without a window.",
      why, driver, driver);
}

std::optional<std::string> current_windowless_video_error() {
  const char* driver = SDL_GetCurrentVideoDriver();
  // SDL gives null while its video system is not initialized, so there is no driver to judge yet.
  if (!driver) return std::nullopt;
  return windowless_video_error(driver, SDL_GetHint(SDL_HINT_VIDEODRIVER), std::getenv("DISPLAY"),
                                std::getenv("WAYLAND_DISPLAY"));
}

}  // namespace tesmo
