// What the runtime calls of the renderer to draw a frame. The deferred renderer implements it;
// until it does, ClearingRenderer clears the window and presents it.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "core/math/types.hpp"
#include "core/pool/handle.hpp"
#include "core/result.hpp"
#include "core/type_id.hpp"
#include "engine/platform/window.hpp"
#include "graphics/error.hpp"
#include "graphics/server.hpp"
#include "graphics/types.hpp"
#include "scene/fwd.hpp"
#include "ui/fwd.hpp"

namespace tesmo {

class ResourceManager;

struct RenderStatistics {
  PipelineStatistics pipeline;
  size_t texture_cache_size = 0;
  size_t geometry_cache_size = 0;
  size_t shader_cache_size = 0;
  size_t uniform_buffer_cache_size = 0;
  std::chrono::steady_clock::time_point frame_start{};
  float render_time = 0.0f;  // seconds from the frame's start to the end of drawing
  float frame_time = 0.0f;   // the same to the end of the swap
  size_t frames_per_second = 0;
  size_t frame_counter = 0;  // frames since the figure was last taken
  std::chrono::steady_clock::time_point last_fps_commit{std::chrono::steady_clock::now()};

  // Counts a frame; once at least a second has passed since the last figure, the count becomes
  // the frames-per-second figure and starts again.
  void count_frame(std::chrono::steady_clock::time_point now);
};

// A pass a plugin adds to the renderer; found again by the type of its owner.
class UserRenderPass {
 public:
  virtual ~UserRenderPass() = default;
  virtual TypeId owner_type_id() const = 0;
};

class FrameRenderer {
 public:
  virtual ~FrameRenderer() = default;

  virtual GraphicsServer& server() = 0;
  // Both sides at least 1 after every resize; only the size at creation may have a zero side.
  virtual WindowSize frame_size() const = 0;
  virtual void set_frame_size(uint32_t width, uint32_t height) = 0;
  virtual Rgba8 back_buffer_clear_color() const = 0;
  // Texture uploads, shader reloads, ageing of the GPU caches.
  virtual void update(const ResourceManager& resource_manager, float dt) = 0;
  // The per-frame reset before anything is drawn.
  virtual void begin_frame() = 0;
  // Every observer of the scene into its target.
  virtual Result<void, FrameworkError> render_scene(Handle<Scene> handle, Scene& scene, float elapsed_time,
                                                    float previous_frame_time,
                                                    const ResourceManager& resource_manager) = 0;
  // The interface over the frame, or into its render target when it has one.
  virtual Result<void, FrameworkError> render_ui(ui::UserInterface& ui, const ResourceManager& resource_manager) = 0;
  // The screen-space debug lines over the back buffer.
  virtual Result<void, FrameworkError> render_screen_debug(const Matrix4& view_projection, IRect viewport) = 0;
  // The live-entry counts of the caches and the uniform buffer count, into the statistics.
  virtual void copy_cache_statistics(RenderStatistics& statistics) const { (void)statistics; }

  RenderStatistics& statistics() { return statistics_; }
  const RenderStatistics& statistics() const { return statistics_; }

  const std::vector<std::shared_ptr<UserRenderPass>>& render_passes() const { return render_passes_; }
  void add_render_pass(std::shared_ptr<UserRenderPass> pass) { render_passes_.push_back(std::move(pass)); }
  // Removes the first entry that is this very pass; nothing when it is not in the list.
  void remove_pass(const std::shared_ptr<UserRenderPass>& pass);

 private:
  RenderStatistics statistics_;
  std::vector<std::shared_ptr<UserRenderPass>> render_passes_;
};

// Draws nothing of the scenes or interfaces: the back buffer is cleared and presented.
class ClearingRenderer final : public FrameRenderer {
 public:
  ClearingRenderer(SharedGraphicsServer server, uint32_t width, uint32_t height)
      : server_(std::move(server)), size_{width, height} {}

  GraphicsServer& server() override { return *server_; }
  WindowSize frame_size() const override { return size_; }
  void set_frame_size(uint32_t width, uint32_t height) override { size_ = {width, height}; }
  Rgba8 back_buffer_clear_color() const override { return clear_color; }
  void update(const ResourceManager&, float) override {}
  void begin_frame() override {}
  Result<void, FrameworkError> render_scene(Handle<Scene>, Scene&, float, float, const ResourceManager&) override {
    return {};
  }
  Result<void, FrameworkError> render_ui(ui::UserInterface&, const ResourceManager&) override { return {}; }
  Result<void, FrameworkError> render_screen_debug(const Matrix4&, IRect) override { return {}; }

  Rgba8 clear_color{0, 0, 0, 255};

 private:
  SharedGraphicsServer server_;
  WindowSize size_;
};

using RendererConstructor = std::function<Result<std::unique_ptr<FrameRenderer>, FrameworkError>(
    SharedGraphicsServer server, uint32_t width, uint32_t height, const ResourceManager& resource_manager)>;

// Makes a ClearingRenderer.
std::shared_ptr<const RendererConstructor> clearing_renderer_constructor();

}  // namespace tesmo
