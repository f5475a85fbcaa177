/*
 * Clears and presents frames for the renderer without scenes, hands out the two shared renderer
 * constructors, and makes an SDL window together with its OpenGL server. The window path turns the
 * context's parameters into server options, tries again without multisampling if needed, applies
 * the remaining attributes and attaches the window to the event loop. A graphics context holds
 * either bare parameters or a live window and renderer.
 */
#include "engine/graphics_context.hpp"

#include <SDL2/SDL.h>

#include <algorithm>

#include "graphics/gl/gl.hpp"

namespace tesmo {

Result<void, FrameworkError> ClearingRenderer::render_frame(std::span<const Renderer::SceneEntry>,
                                                            const ResourceManager&, float, ui::UiContainer&) {
  const auto start = std::chrono::steady_clock::now();
  // With a zero side there is nothing to clear, but the timing, the frame count and the swap below
  // still run.
  if (size_.width != 0 && size_.height != 0) {
    server_->reset_pipeline_statistics();
    const IRect viewport{0, 0, static_cast<int32_t>(size_.width), static_cast<int32_t>(size_.height)};
    server_->back_buffer()->clear(viewport, clear_color, 1.0f, 0);
  }
  // Taken before the swap, so pure_frame_time leaves out any wait inside swap_buffers, while
  // frame_time includes it.
  const auto drawn = std::chrono::steady_clock::now();
  statistics_.pure_frame_time = std::chrono::duration<float>(drawn - start).count();
  ++statistics_.frame_counter;
  // The raw count is published once at least a second has passed, without dividing by the exact
  // time: 61 frames over 1.01 seconds are reported as 61.
  if (drawn - last_fps_commit_ >= std::chrono::seconds(1)) {
    statistics_.frames_per_second = statistics_.frame_counter;
    statistics_.frame_counter = 0;
    last_fps_commit_ = drawn;
  }
  // A failed swap returns here: frame_time and pipeline keep the previous frame's values, though
  // the counter has already advanced.
  TESMO_TRY_VOID(server_->swap_buffers());
  statistics_.frame_time = std::chrono::duration<float>(std::chrono::steady_clock::now() - start).count();
  statistics_.pipeline = server_->pipeline_statistics();
  return {};
}

void ClearingRenderer::remove_pass(const std::shared_ptr<UserRenderPass>& pass) {
  // Compares pointers, not contents. A pass that was added twice needs two removals.
  auto it = std::find(render_passes_.begin(), render_passes_.end(), pass);
  if (it != render_passes_.end()) render_passes_.erase(it);
}

std::shared_ptr<const RendererConstructor> clearing_renderer_constructor() {
  // Made on the first call and shared by later callers; initialisation of a function's static is
  // thread-safe.
  static const auto constructor = std::make_shared<const RendererConstructor>(
      [](SharedGraphicsServer server, uint32_t width, uint32_t height,
         const ResourceManager&) -> Result<std::unique_ptr<FrameRenderer>, FrameworkError> {
        return std::unique_ptr<FrameRenderer>(std::make_unique<ClearingRenderer>(std::move(server), width, height));
      });
  return constructor;
}

std::shared_ptr<const RendererConstructor> deferred_renderer_constructor() {
  static const auto constructor = std::make_shared<const RendererConstructor>(
      [](SharedGraphicsServer server, uint32_t width, uint32_t height,
         const ResourceManager& resource_manager) -> Result<std::unique_ptr<FrameRenderer>, FrameworkError> {
        // An error from create goes straight to the caller, so the wrapper never holds a null
        // renderer because of a failed creation.
        auto renderer = TESMO_TRY(Renderer::create(std::move(server), width, height, resource_manager));
        return std::unique_ptr<FrameRenderer>(std::make_unique<DeferredFrameRenderer>(std::move(renderer)));
      });
  return constructor;
}

namespace {

// What SDL's window creation takes is set at creation; the rest is applied to the new window.
void apply_attributes(SDL_Window* window, const WindowAttributes& attributes) {
  // An unset optional attribute makes no call, which leaves SDL's own default in place.
  if (attributes.position) SDL_SetWindowPosition(window, attributes.position->x, attributes.position->y);
  if (attributes.min_inner_size)
    SDL_SetWindowMinimumSize(window, static_cast<int>(attributes.min_inner_size->width),
                             static_cast<int>(attributes.min_inner_size->height));
  if (attributes.max_inner_size)
    SDL_SetWindowMaximumSize(window, static_cast<int>(attributes.max_inner_size->width),
                             static_cast<int>(attributes.max_inner_size->height));
  if (!attributes.decorations) SDL_SetWindowBordered(window, SDL_FALSE);
  if (attributes.window_level == WindowLevel::AlwaysOnTop) SDL_SetWindowAlwaysOnTop(window, SDL_TRUE);
  // Maximising comes last, after the size limits and the border have been set.
  if (attributes.maximized) SDL_MaximizeWindow(window);
}

Result<WindowAndServer, FrameworkError> make_gl_window(const GraphicsContextParams& params, ActiveEventLoop& loop,
                                                       const WindowAttributes& attributes, bool named_objects) {
  GlServerOptions options;
  options.vsync = params.vsync;
  options.msaa_sample_count = params.multisample_count;
  options.named_objects = named_objects;
  options.window.title = attributes.title;
  WindowSize size = attributes.inner_size.value_or(WindowSize{800, 600});
  options.window.width = size.width;
  options.window.height = size.height;
  options.window.resizable = attributes.resizable;
  options.window.hidden = !attributes.visible;
  options.program_cache_folder = default_program_cache_folder_text();
  auto made = create_gl_graphics_server(options);
  // A display without multisampled configurations (a virtual X server, for one) gets a window
  // without multisampling rather than none.
  if (made.is_err() && options.msaa_sample_count) {
    // The second result replaces the first, so the caller sees the error of the retry. When no
    // sample count was asked for, the first error stands.
    options.msaa_sample_count.reset();
    made = create_gl_graphics_server(options);
  }
  GlWindowAndServer parts = TESMO_TRY(std::move(made));
  // Applied while parts still owns the window; the next line moves it into the loop.
  apply_attributes(parts.window.get(), attributes);
  return WindowAndServer{loop.attach_window(std::move(parts.window)), std::move(parts.server)};
}

}  // namespace

std::shared_ptr<const GraphicsServerConstructor> gl_graphics_server_constructor() {
  static const auto constructor = std::make_shared<const GraphicsServerConstructor>(&make_gl_window);
  return constructor;
}

const GraphicsContextParams& GraphicsContext::params() const {
  // The variant has two alternatives, so when the context is not initialized the parameters are
  // the one it holds.
  if (const auto* ready = initialized()) return ready->params;
  return std::get<GraphicsContextParams>(value_);
}

void GraphicsContext::set_uninitialized(GraphicsContextParams params) {
  // The renderer is destroyed while its window is still open. The new parameters arrive by value,
  // so a caller can pass this context's own params(): the copy exists before the old value is
  // replaced.
  if (auto* ready = initialized()) {
    ready->renderer.reset();
    ready->window.close();
  }
  value_ = std::move(params);
}

}  // namespace tesmo
