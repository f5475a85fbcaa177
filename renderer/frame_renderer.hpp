// The Renderer: the one object that turns the engine's scenes into pictures. It owns the graphics
// server handle, the GPU caches, the render data of every scene it drew, the long-lived pass
// renderers and the quality settings. One redraw is render_frame, or the same steps one by one
// (begin_frame, render_scene per scene, render_screen_debug, end_frame) for a runtime that
// interleaves its own. Main thread only; loader threads reach it through two event channels.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <unordered_map>
#include <vector>

#include "core/channel.hpp"
#include "core/pool/handle.hpp"
#include "core/result.hpp"
#include "core/type_id.hpp"
#include "graphics/error.hpp"
#include "graphics/server.hpp"
#include "renderer/bundle/render_data_bundle.hpp"
#include "renderer/cache/geometry_cache.hpp"
#include "renderer/cache/shader_cache.hpp"
#include "renderer/cache/texture_cache.hpp"
#include "renderer/cache/uniform_memory.hpp"
#include "renderer/debug_renderer.hpp"
#include "renderer/observer.hpp"
#include "renderer/quality_settings.hpp"
#include "renderer/render_data.hpp"
#include "renderer/renderer_resources.hpp"
#include "renderer/statistics.hpp"
#include "renderer/ui_frame.hpp"
#include "renderer/ui_renderer.hpp"
#include "renderer/visibility_cache.hpp"
#include "resource/manager.hpp"
#include "scene/fwd.hpp"

namespace tesmo {

class Scene;

struct RenderStatistics {
  PipelineStatistics pipeline;
  LightingStatistics lighting;
  RenderPassStatistics geometry;
  std::uint64_t frames_per_second = 0;
  std::uint64_t texture_cache_size = 0;
  std::uint64_t geometry_cache_size = 0;
  std::uint64_t shader_cache_size = 0;
  std::uint64_t uniform_buffers_count = 0;
  float pure_frame_time = 0.0f;  // seconds to just before the swap
  float frame_time = 0.0f;       // seconds to after the swap: the next frame's adaptation step, unless fixed
  std::uint64_t frame_counter = 0;
};

struct UserRenderPassContext {
  float elapsed_time = 0.0f;
  GraphicsServer& server;
  TextureCache& texture_cache;
  GeometryCache& geometry_cache;
  ShaderCache& shader_cache;
  const RenderDataBundleStorage& bundle_storage;
  const QualitySettings& quality_settings;
  GpuFrameBuffer& frame_buffer;  // HDR frame for on_hdr_render, LDR frame for on_ldr_render
  const Scene& scene;
  const Observer& observer;
  Handle<Scene> scene_handle;
  const RendererResources& renderer_resources;
  const std::shared_ptr<GpuTexture>& depth_texture;
  const std::shared_ptr<GpuTexture>& normal_texture;
  const std::shared_ptr<GpuTexture>& ambient_texture;
  UniformBufferCache& uniform_buffer_cache;
  UniformMemoryAllocator& uniform_memory_allocator;
  DynamicSurfaceCache& dynamic_surface_cache;
  const ResourceManager& resource_manager;
};

// A plugin's pass, called by every observer frame after the forward pass (HDR) and after the
// debug lines (LDR). Identified by the identity of the shared object.
class UserRenderPass {
 public:
  virtual ~UserRenderPass() = default;
  virtual Result<RenderPassStatistics, FrameworkError> on_hdr_render(UserRenderPassContext& context) = 0;
  virtual Result<RenderPassStatistics, FrameworkError> on_ldr_render(UserRenderPassContext& context) = 0;
  // The type identity of the plugin that made the pass.
  virtual TypeId source_type_id() const = 0;
  // What the debug group of its calls is named after.
  virtual std::string debug_text() const { return "UserRenderPass"; }
};

struct SceneHandleHash {
  std::size_t operator()(const Handle<Scene>& h) const;
};

class Renderer {
 public:
  // At most this many textures are uploaded per update, so a burst of loads spreads out.
  static constexpr std::size_t MAX_TEXTURE_UPLOADS_PER_UPDATE = 5;

  static Result<std::unique_ptr<Renderer>, FrameworkError> create(SharedGraphicsServer server, std::uint32_t width,
                                                                  std::uint32_t height,
                                                                  const ResourceManager& resource_manager);
  Renderer(const Renderer&) = delete;
  Renderer& operator=(const Renderer&) = delete;

  // Once per engine step, after the resource manager's update: texture uploads (five at most),
  // shader recompilation after reloads, ageing of the caches.
  void update(const ResourceManager& resource_manager, float dt);

  // One scene of a redraw: its handle and the scene, enabled or not.
  struct SceneEntry {
    Handle<Scene> handle;
    Scene* scene = nullptr;
  };
  // One redraw of the window: every enabled scene, the screen-space lines, the swap. `scenes`
  // lists every scene of the engine; render data of scenes not in it are dropped.
  // The interfaces, when given, are drawn over the scenes, each over the window or into its target.
  Result<void, FrameworkError> render_frame(std::span<const SceneEntry> scenes, const ResourceManager& resource_manager,
                                            float elapsed_time, ui::UiContainer* interfaces = nullptr);

  // The steps of render_frame one by one. begin_frame resets the frame's memory, drops the render
  // data of scenes not listed, and clears the back buffer; false when the frame has a zero side
  // and nothing is to be drawn before end_frame. With `clear_window` false the window's colour is
  // left to a picture drawn over all of it (a scene without a render target), and its depth and
  // stencil are cleared only once screen-space lines are drawn with them.
  bool begin_frame(std::span<const Handle<Scene>> live_scenes, bool clear_window = true);
  // The scene's render data, or null when its render target is not a loaded texture yet (the
  // scene is skipped and that is logged once).
  Result<const RenderDataContainer*, FrameworkError> render_scene(Handle<Scene> handle, Scene& scene,
                                                                  float elapsed_time, float dt,
                                                                  const ResourceManager& resource_manager);
  Result<void, FrameworkError> render_screen_debug();
  // One interface, over the window or into its render target (cleared to `info.clear_color`).
  Result<void, FrameworkError> render_ui(const UiRenderInfo& info);
  // Statistics and the swap.
  Result<void, FrameworkError> end_frame();

  void set_frame_size(std::uint32_t width, std::uint32_t height);
  std::pair<std::uint32_t, std::uint32_t> frame_size() const { return frame_size_; }
  Result<void, FrameworkError> set_quality_settings(const QualitySettings& settings);
  const QualitySettings& quality_settings() const { return quality_settings_; }
  RenderStatistics statistics() const { return statistics_; }
  GraphicsServer& graphics_server() { return *server_; }
  const SharedGraphicsServer& shared_server() const { return server_; }
  Rgba8 back_buffer_clear_color() const;
  // The previous frame's time.
  float previous_frame_time() const { return statistics_.frame_time; }
  // The time step of the next frame's eye adaptation: the quality settings' fixed step where they
  // give one, else the previous frame's time.
  float adaptation_time_step() const {
    return quality_settings_.adaptation_time_step.value_or(statistics_.frame_time);
  }

  const std::vector<std::shared_ptr<UserRenderPass>>& user_render_passes() const { return user_render_passes_; }
  void add_render_pass(std::shared_ptr<UserRenderPass> pass);
  void remove_render_pass(const std::shared_ptr<UserRenderPass>& pass);

  // Read access for tests and tools.
  const SceneRenderData* scene_render_data(Handle<Scene> handle) const;
  std::size_t scene_render_data_count() const { return scene_data_map_.size(); }
  const DeferredLightRenderer& deferred_light_renderer() const { return deferred_light_renderer_; }
  TextureCache& texture_cache() { return texture_cache_; }
  ShaderCache& shader_cache() { return shader_cache_; }
  GeometryCache& geometry_cache() { return geometry_cache_; }
  const RendererResources& renderer_resources() const { return renderer_resources_; }
  DebugRenderer& screen_space_debug_renderer() { return screen_space_debug_renderer_; }

  Color backbuffer_clear_color{0, 0, 0, 255};

 private:
  Renderer(SharedGraphicsServer server, Receiver<ResourceEvent> textures, Receiver<ResourceEvent> shaders,
           UniformMemoryAllocator memory, DeferredLightRenderer lights, RendererResources resources,
           DebugRenderer debug, DebugRenderer screen_debug, UiRenderer ui);
  UiFrameContext ui_frame_context();

  Result<void, FrameworkError> render_observer(const Observer& observer, Handle<Scene> scene_handle, Scene& scene,
                                               float elapsed_time, float dt, const ResourceManager& resource_manager,
                                               bool probe_rendered);
  Result<void, FrameworkError> run_user_passes(bool hdr, UserRenderPassContext& context,
                                               RenderPassStatistics& statistics);
  // The FXAA program that draws over a copy of its input, made at its first use; null when it
  // did not build (the frames then take FXAA's own program and target).
  const ProgramSet* fxaa_over_copy();

  SharedGraphicsServer server_;
  std::pair<std::uint32_t, std::uint32_t> frame_size_{0, 0};
  std::shared_ptr<GpuFrameBuffer> backbuffer_;
  QualitySettings quality_settings_;
  RenderStatistics statistics_;
  // Calls of render_scene so far: what the shadow maps drawn for the scene's observers belong to.
  std::uint64_t scene_renders_ = 0;
  std::chrono::steady_clock::time_point frame_start_time_;
  std::chrono::steady_clock::time_point last_fps_commit_time_;
  Receiver<ResourceEvent> texture_event_receiver_;
  Receiver<ResourceEvent> shader_event_receiver_;
  std::vector<std::shared_ptr<UserRenderPass>> user_render_passes_;
  RendererResources renderer_resources_;
  TextureCache texture_cache_;
  GeometryCache geometry_cache_;
  ShaderCache shader_cache_;
  UniformMemoryAllocator uniform_memory_allocator_;
  UniformBufferCache uniform_buffer_cache_;
  DynamicSurfaceCache dynamic_surface_cache_;
  VisibilityCacheMap visibility_cache_;
  std::unordered_map<Handle<Scene>, SceneRenderData, SceneHandleHash> scene_data_map_;
  DeferredLightRenderer deferred_light_renderer_;
  DebugRenderer debug_renderer_;
  DebugRenderer screen_space_debug_renderer_;
  UiRenderer ui_renderer_;
  UiFrameBuffers ui_frame_buffers_;
  // The whole window, in pixels.
  IRect window_rect() const {
    return IRect{0, 0, static_cast<std::int32_t>(frame_size_.first), static_cast<std::int32_t>(frame_size_.second)};
  }

  std::optional<ProgramSet> fxaa_over_copy_;
  bool fxaa_over_copy_tried_ = false;
  // Whether the back buffer's depth and stencil hold their clear values this frame.
  bool window_depth_stencil_cleared_ = false;
};

}  // namespace tesmo
