// The graphics context: the window, its graphics server and the renderer, which exist only
// between a resumed and a suspended event. While it is down the context keeps what the next
// window is made with.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <variant>

#include "core/result.hpp"
#include "engine/frame_renderer.hpp"
#include "engine/platform/event_loop.hpp"
#include "engine/platform/window.hpp"
#include "graphics/error.hpp"
#include "graphics/fwd.hpp"

namespace tesmo {

struct GraphicsContextParams;

struct WindowAndServer {
  Window window;
  SharedGraphicsServer server;
};

// Makes the window and the graphics server for it.
using GraphicsServerConstructor = std::function<Result<WindowAndServer, FrameworkError>(
    const GraphicsContextParams& params, ActiveEventLoop& event_loop, const WindowAttributes& window_attributes,
    bool named_objects)>;

// The OpenGL server's window and server. A window with the requested multisampling that the
// display cannot give is made again without it.
std::shared_ptr<const GraphicsServerConstructor> gl_graphics_server_constructor();

struct GraphicsContextParams {
  WindowAttributes window_attributes;
  std::shared_ptr<const GraphicsServerConstructor> graphics_server_constructor = gl_graphics_server_constructor();
  std::optional<uint8_t> multisample_count;
  bool vsync = true;
  bool named_objects = false;
  // What draws the frames into the new server.
  std::shared_ptr<const RendererConstructor> renderer_constructor = deferred_renderer_constructor();
};

struct InitializedGraphicsContext {
  GraphicsContextParams params;
  Window window;
  // Declared last, so it goes first: the server's context before its window.
  std::unique_ptr<FrameRenderer> renderer;
};

class GraphicsContext {
 public:
  explicit GraphicsContext(GraphicsContextParams params) : value_(std::move(params)) {}

  bool is_initialized() const { return value_.index() == 1; }
  InitializedGraphicsContext* initialized() { return std::get_if<InitializedGraphicsContext>(&value_); }
  const InitializedGraphicsContext* initialized() const { return std::get_if<InitializedGraphicsContext>(&value_); }
  // The parameters in either state.
  const GraphicsContextParams& params() const;

  void set_initialized(InitializedGraphicsContext context) { value_ = std::move(context); }
  // Back to uninitialized with these parameters; an initialised context's parts go first.
  void set_uninitialized(GraphicsContextParams params);

 private:
  std::variant<GraphicsContextParams, InitializedGraphicsContext> value_;
};

}  // namespace tesmo
