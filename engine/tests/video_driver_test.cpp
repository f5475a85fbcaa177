// A video driver that shows no window is taken only when SDL_VIDEODRIVER asks for it; taken by
// SDL's fallback, the event loop refuses to start and says which display could not be opened.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "engine/platform/event_loop.hpp"
#include "engine/platform/video_driver.hpp"

namespace tesmo {
namespace {

TEST(VideoDriver, AWindowlessDriverOnlyWhenAskedFor) {
  struct Case {
    const char* driver;
    const char* requested;
    bool refused;
  } cases[] = {
      {"x11", nullptr, false},           {"wayland", nullptr, false},
      {"KMSDRM", nullptr, false},        {"offscreen", nullptr, true},
      {"dummy", nullptr, true},          {"evdev", nullptr, true},
      {"offscreen", "offscreen", false}, {"offscreen", "OffScreen", false},
      {"offscreen", "x11,offscreen", false}, {"dummy", "x11", true},
      {"offscreen", "offscreen2", true}, {"offscreen", "", true},
      {"dummy", "x11,,dummy", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.driver) + " / " + (c.requested ? c.requested : "unset"));
    EXPECT_EQ(windowless_video_error(c.driver, c.requested, ":0", nullptr).has_value(), c.refused);
  }
}

TEST(VideoDriver, TheMessageNamesTheDisplaysThatCouldNotBeOpened) {
  struct Case {
    const char* x_display;
    const char* wayland_display;
    const char* reason;
  } cases[] = {
      {":77", nullptr, "the X display \":77\" (DISPLAY) could not be opened"},
      {nullptr, "wayland-3", "the Wayland display \"wayland-3\" (WAYLAND_DISPLAY) could not be opened"},
      {":77", "wayland-3",
       "the X display \":77\" (DISPLAY) and the Wayland display \"wayland-3\" (WAYLAND_DISPLAY) could not be opened"},
      {nullptr, nullptr, "neither DISPLAY nor WAYLAND_DISPLAY names a display"},
      {"", "", "neither DISPLAY nor WAYLAND_DISPLAY names a display"},
  };
  for (const Case& c : cases) {
    const std::optional<std::string> error = windowless_video_error("offscreen", nullptr, c.x_display, c.wayland_display);
    ASSERT_TRUE(error);
    EXPECT_EQ(*error, std::string("No window can be shown: ") + c.reason +
                          ", and SDL's \"offscreen\" video driver shows none. Point DISPLAY at a running X server (or "
                          "run under xvfb-run), or set SDL_VIDEODRIVER=offscreen to run without a window.");
  }
}

// The process's variables for the test's time.
class SavedVariable {
 public:
  SavedVariable(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) setenv(name, value, 1);
    else unsetenv(name);
  }
  ~SavedVariable() {
    if (old_) setenv(name_, old_->c_str(), 1);
    else unsetenv(name_);
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

TEST(VideoDriver, TheEventLoopRefusesADisplayThatCannotBeOpened) {
  // No X server answers at :77 and no Wayland display is named: SDL falls back to a driver that
  // shows no window.
  SavedVariable display("DISPLAY", ":77");
  SavedVariable wayland("WAYLAND_DISPLAY", nullptr);
  SavedVariable driver("SDL_VIDEODRIVER", nullptr);
  auto loop = EventLoop::create();
  ASSERT_TRUE(loop.is_err()) << "the loop started on a driver that shows no window";
  EXPECT_NE(loop.error().find("the X display \":77\" (DISPLAY) could not be opened"), std::string::npos)
      << loop.error();
  {
    // Asked for, the window-less driver is the run's.
    SavedVariable offscreen("SDL_VIDEODRIVER", "offscreen");
    auto asked = EventLoop::create();
    EXPECT_TRUE(asked.is_ok()) << (asked.is_err() ? asked.error() : "");
  }
}

}  // namespace
}  // namespace tesmo
