// User interfaces in the frame: each drawn over the window, or into a texture that materials
// then sample (a screen inside the scene). Every texture target keeps a frame buffer of its own
// with a depth-stencil attachment, made again only when the target's size or pixel kind changes.
// Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <unordered_map>

#include "core/color.hpp"
#include "core/result.hpp"
#include "graphics/error.hpp"
#include "graphics/fwd.hpp"
#include "graphics/gpu_texture.hpp"
#include "renderer/cache/uniform_memory.hpp"
#include "renderer/fwd.hpp"
#include "renderer/statistics.hpp"
#include "texture/texture_resource.hpp"

namespace tesmo {

class ResourceManager;
class UiRenderer;
namespace ui {
class UserInterface;
class UiContainer;
}  // namespace ui

// One interface to draw.
struct UiRenderInfo {
  const ui::UserInterface& ui;
  const ResourceManager& resource_manager;
  std::optional<TextureResource> render_target;  // none: over the back buffer
  Color clear_color;                              // what a texture target is cleared to
};

// What the renderer lends the interface frame.
struct UiFrameContext {
  GraphicsServer& server;
  GpuFrameBuffer& backbuffer;
  std::uint32_t frame_width = 0;  // the window's frame
  std::uint32_t frame_height = 0;
  const RendererResources& renderer_resources;
  TextureCache& texture_cache;
  UniformBufferCache& uniform_buffer_cache;
  ShaderCache& shader_cache;
  UniformMemoryAllocator& uniform_memory_allocator;
  UiRenderer& ui_renderer;
};

// The frame buffers of texture targets, keyed by the identity of the target resource, so two
// interfaces naming one texture share one. Entries stay for the renderer's life.
class UiFrameBuffers {
 public:
  std::size_t size() const { return buffers_.size(); }
  // The frame buffer of a target, if it has been drawn into.
  std::shared_ptr<GpuFrameBuffer> find(const TextureResource& target) const;

  // Draws one interface; its draw calls and triangles are added to `geometry`. A target that is
  // not a loaded rectangle texture: "invalid render target state", nothing drawn.
  Result<void, FrameworkError> render_ui(const UiFrameContext& context, const UiRenderInfo& info,
                                         RenderPassStatistics& geometry);

  // Every interface of the container in order, each over the window or into its own target,
  // texture targets cleared to white. One set to draw on demand without a redraw request is
  // skipped; the request of one drawn is cleared. One whose target is still loading is skipped
  // for this frame (logged once). The first error is returned.
  Result<void, FrameworkError> render_user_interfaces(const UiFrameContext& context, ui::UiContainer& interfaces,
                                                      const ResourceManager& resource_manager,
                                                      RenderPassStatistics& geometry);

 private:
  std::unordered_map<std::uint64_t, std::shared_ptr<GpuFrameBuffer>, FxWordHash> buffers_;
};

// A frame buffer with a "UiFbTexture" colour texture of the size and pixel kind and a
// "UiDepthStencil" D24S8 texture; sizes are truncated to unsigned integers, saturating.
Result<std::shared_ptr<GpuFrameBuffer>, FrameworkError> create_ui_frame_textures(GraphicsServer& server, float width, float height,
                                                   PixelKind pixel_kind);

}  // namespace tesmo
