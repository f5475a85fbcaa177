// What the runtime calls of the renderer to draw a frame. The deferred renderer implements it;
// until it does, ClearingRenderer clears the window and presents it.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "core/math/types.hpp"
#include "core/pool/handle.hpp"
#include "core/result.hpp"
#include "core/type_id.hpp"
#include "engine/platform/window.hpp"
#include "graphics/error.hpp"
#include "graphics/server.hpp"
#include "graphics/types.hpp"
#include "renderer/frame_renderer.hpp"
#include "scene/fwd.hpp"
#include "ui/fwd.hpp"

namespace tesmo {

class ResourceManager;

// What the runtime calls of the renderer: the deferred Renderer behind DeferredFrameRenderer, or
// ClearingRenderer where a program or a test wants no scene drawn.
class FrameRenderer {
 public:
  virtual ~FrameRenderer() = default;

  virtual GraphicsServer& server() = 0;
  // Both sides at least 1 after every resize; only the size at creation may have a zero side.
  virtual WindowSize frame_size() const = 0;
  virtual void set_frame_size(uint32_t width, uint32_t height) = 0;
  // Texture uploads, shader reloads, ageing of the GPU caches.
  virtual void update(const ResourceManager& resource_manager, float dt) = 0;
  // One redraw: every enabled scene of the list (which names every scene of the engine), the
  // interfaces over them, the screen-space lines, the swap.
  virtual Result<void, FrameworkError> render_frame(std::span<const Renderer::SceneEntry> scenes,
                                                    const ResourceManager& resource_manager, float elapsed_time,
                                                    ui::UiContainer& interfaces) = 0;
  virtual RenderStatistics statistics() const = 0;
  // What the renderer kept of a scene it drew (its frames of the last rendering), or null.
  virtual const SceneRenderData* scene_render_data(Handle<Scene> scene) const = 0;
  virtual const QualitySettings& quality_settings() const = 0;
  // Stored also when it fails, as the deferred renderer does.
  virtual Result<void, FrameworkError> set_quality_settings(const QualitySettings& settings) = 0;

  virtual const std::vector<std::shared_ptr<UserRenderPass>>& render_passes() const = 0;
  virtual void add_render_pass(std::shared_ptr<UserRenderPass> pass) = 0;
  // Removes the first entry that is this very pass; nothing when it is not in the list.
  virtual void remove_pass(const std::shared_ptr<UserRenderPass>& pass) = 0;
};

// The deferred renderer.
class DeferredFrameRenderer final : public FrameRenderer {
 public:
  explicit DeferredFrameRenderer(std::unique_ptr<Renderer> renderer) : renderer_(std::move(renderer)) {}

  GraphicsServer& server() override { return renderer_->graphics_server(); }
  WindowSize frame_size() const override {
    const auto [width, height] = renderer_->frame_size();
    return {width, height};
  }
  void set_frame_size(uint32_t width, uint32_t height) override { renderer_->set_frame_size(width, height); }
  void update(const ResourceManager& resource_manager, float dt) override { renderer_->update(resource_manager, dt); }
  Result<void, FrameworkError> render_frame(std::span<const Renderer::SceneEntry> scenes,
                                            const ResourceManager& resource_manager, float elapsed_time,
                                            ui::UiContainer& interfaces) override {
    return renderer_->render_frame(scenes, resource_manager, elapsed_time, &interfaces);
  }
  RenderStatistics statistics() const override { return renderer_->statistics(); }
  const SceneRenderData* scene_render_data(Handle<Scene> scene) const override {
    return renderer_->scene_render_data(scene);
  }
  const QualitySettings& quality_settings() const override { return renderer_->quality_settings(); }
  Result<void, FrameworkError> set_quality_settings(const QualitySettings& settings) override {
    return renderer_->set_quality_settings(settings);
  }
  const std::vector<std::shared_ptr<UserRenderPass>>& render_passes() const override {
    return renderer_->user_render_passes();
  }
  void add_render_pass(std::shared_ptr<UserRenderPass> pass) override { renderer_->add_render_pass(std::move(pass)); }
  void remove_pass(const std::shared_ptr<UserRenderPass>& pass) override { renderer_->remove_render_pass(pass); }

  Renderer& renderer() { return *renderer_; }

 private:
  std::unique_ptr<Renderer> renderer_;
};

// Draws nothing of the scenes or interfaces: the back buffer is cleared and presented.
class ClearingRenderer final : public FrameRenderer {
 public:
  ClearingRenderer(SharedGraphicsServer server, uint32_t width, uint32_t height)
      : server_(std::move(server)), size_{width, height} {}

  GraphicsServer& server() override { return *server_; }
  WindowSize frame_size() const override { return size_; }
  void set_frame_size(uint32_t width, uint32_t height) override { size_ = {width, height}; }
  void update(const ResourceManager&, float) override {}
  Result<void, FrameworkError> render_frame(std::span<const Renderer::SceneEntry> scenes,
                                            const ResourceManager& resource_manager, float elapsed_time,
                                            ui::UiContainer& interfaces) override;
  RenderStatistics statistics() const override { return statistics_; }
  // Draws no scene, so it keeps no render data.
  const SceneRenderData* scene_render_data(Handle<Scene>) const override { return nullptr; }
  const QualitySettings& quality_settings() const override { return quality_settings_; }
  Result<void, FrameworkError> set_quality_settings(const QualitySettings& settings) override {
    quality_settings_ = settings;
    return {};
  }
  const std::vector<std::shared_ptr<UserRenderPass>>& render_passes() const override { return render_passes_; }
  void add_render_pass(std::shared_ptr<UserRenderPass> pass) override { render_passes_.push_back(std::move(pass)); }
  void remove_pass(const std::shared_ptr<UserRenderPass>& pass) override;

  Rgba8 clear_color{0, 0, 0, 255};

 private:
  SharedGraphicsServer server_;
  WindowSize size_;
  RenderStatistics statistics_;
  QualitySettings quality_settings_;
  std::chrono::steady_clock::time_point last_fps_commit_{std::chrono::steady_clock::now()};
  std::vector<std::shared_ptr<UserRenderPass>> render_passes_;
};

using RendererConstructor = std::function<Result<std::unique_ptr<FrameRenderer>, FrameworkError>(
    SharedGraphicsServer server, uint32_t width, uint32_t height, const ResourceManager& resource_manager)>;

// Makes a ClearingRenderer.
std::shared_ptr<const RendererConstructor> clearing_renderer_constructor();
// Makes the deferred Renderer.
std::shared_ptr<const RendererConstructor> deferred_renderer_constructor();

}  // namespace tesmo
