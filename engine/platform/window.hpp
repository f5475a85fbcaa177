// The window: its description (what a window is made with, and what is kept of it while the
// graphics context is down) and the live window of the event loop.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "engine/platform/event.hpp"
#include "graphics/gl/gl.hpp"

namespace tesmo {

struct WindowSize {
  uint32_t width = 0;
  uint32_t height = 0;
  friend bool operator==(const WindowSize&, const WindowSize&) = default;
};

struct WindowPosition {
  int32_t x = 0;
  int32_t y = 0;
  friend bool operator==(const WindowPosition&, const WindowPosition&) = default;
};

enum class WindowLevel : uint8_t { AlwaysOnBottom, Normal, AlwaysOnTop };

// What a window is made with. Sizes are in window coordinates (physical pixels where the
// display does no scaling). Kept to what the platform's windows can be given and read back.
struct WindowAttributes {
  std::string title = "tesmo window";
  std::optional<WindowSize> inner_size;  // none: 800 by 600
  std::optional<WindowSize> min_inner_size;
  std::optional<WindowSize> max_inner_size;
  std::optional<WindowPosition> position;  // none: where the platform places it
  bool resizable = true;
  bool maximized = false;
  bool visible = true;
  bool decorations = true;
  WindowLevel window_level = WindowLevel::Normal;

  friend bool operator==(const WindowAttributes&, const WindowAttributes&) = default;
};

namespace platform_detail {
struct LoopShared;
}

class Window {
 public:
  // A platform window of the loop; the window goes when this is dropped.
  Window(GlWindow native, std::shared_ptr<platform_detail::LoopShared> loop);
  // A window with no platform side, as tests of the runtime use: it reports the description's
  // size and settings and records redraw requests like a real one.
  Window(const WindowAttributes& attributes, std::shared_ptr<platform_detail::LoopShared> loop);
  Window(Window&&) noexcept;
  Window& operator=(Window&&) noexcept;
  ~Window();

  WindowId id() const { return id_; }
  // The next turn of the loop delivers a redraw-requested event to this window.
  void request_redraw();
  // Called right before the frame is presented.
  void pre_present_notify() {}

  // The drawable size in physical pixels.
  WindowSize inner_size() const;
  // The live window's settings over the window coordinates' size and position.
  WindowSize window_size() const;
  std::optional<WindowPosition> outer_position() const;
  std::string title() const;
  bool is_resizable() const;
  bool is_maximized() const;
  bool is_visible() const;
  bool is_decorated() const;
  bool has_focus() const;

  // The description a window made again should have: the live window's size, position,
  // resizable flag, title, maximized state, visibility and decorations, the rest carried over
  // from `previous`.
  WindowAttributes describe(const WindowAttributes& previous) const;

  // Closes the platform window now; what is left reports nothing live.
  void close();

  SDL_Window* native() const { return native_.get(); }
  // A window without a platform side changes its reported size as a resize would.
  void set_detached_size(WindowSize size);

 private:
  GlWindow native_;
  std::shared_ptr<platform_detail::LoopShared> loop_;
  WindowId id_;
  WindowAttributes detached_;
};

}  // namespace tesmo
