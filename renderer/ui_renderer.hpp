// The interface pass: draws one user interface's drawing output into a frame buffer. Every
// command, in order, first marks its clipping shape in the stencil (when it has one), then draws
// its run of triangles with the "Forward" pass of its material, inside the scissor box of its
// clip rectangle, blended over what is there. Main thread only.
#pragma once

#include <cstdint>
#include <memory>

#include "core/math/types.hpp"
#include "core/result.hpp"
#include "graphics/error.hpp"
#include "graphics/fwd.hpp"
#include "graphics/pipeline_state.hpp"
#include "graphics/types.hpp"
#include "renderer/fwd.hpp"
#include "renderer/statistics.hpp"

namespace tesmo {

class ResourceManager;
namespace ui {
class DrawingContext;
struct Command;
}  // namespace ui

// Everything one call draws with, borrowed for the call.
struct UiRenderContext {
  GraphicsServer& server;
  GpuFrameBuffer& frame_buffer;  // clipping shapes use its stencil buffer
  const ui::DrawingContext& drawing_context;
  const RendererResources& renderer_resources;
  TextureCache& texture_cache;
  UniformBufferCache& uniform_buffer_cache;
  ShaderCache& shader_cache;
  UniformMemoryAllocator& uniform_memory_allocator;
  const ResourceManager& resource_manager;
  IRect viewport;  // (0, 0, frame width, frame height)
  float frame_width = 0.0f;
  float frame_height = 0.0f;
};

// Blocks of one command beyond these, groups of a shader beyond these: the command is skipped.
inline constexpr std::size_t MAX_UI_COMMAND_BLOCKS = 8;
inline constexpr std::size_t MAX_UI_GRADIENT_POINTS = 16;
// Bytes of the widget block as the widget shader declares it.
inline constexpr std::uint32_t UI_WIDGET_BLOCK_SIZE = 696;

// Pixel (0, 0) at the top left, y growing downward, z from -1 to 1. Sizes must not be 0.
Matrix4 ui_projection(float frame_width, float frame_height);

// The scissor box of a clip rectangle (x, y, width, height, y growing downward) in a frame of
// the given height: measured from the bottom, its corner floored and its size rounded up.
ScissorBox ui_scissor_box(float x, float y, float width, float height, std::int32_t viewport_height);

// The "tesmo_widgetData" block of a command, in the widget shader's layout.
void write_widget_block(UniformStagingBlockBase& block, const ui::Command& command, const Matrix4& projection,
                        float frame_width, float frame_height);

// The draw state of a command's clipping shape and of its own draw.
DrawParameters ui_clip_draw_parameters();
DrawParameters ui_command_draw_parameters(const ScissorBox& scissor, bool clipped);

class UiRenderer {
 public:
  // The two geometry buffers, "UiGeometryBuffer" (position, texture coordinates and colour) and
  // "UiClippingGeometryBuffer" (position only), both of 20-byte vertices, refilled every call.
  static Result<UiRenderer, FrameworkError> create(GraphicsServer& server);

  // Draws the whole drawing output. A target of zero width or height draws nothing.
  Result<RenderPassStatistics, FrameworkError> render(const UiRenderContext& context);

  const GeometryBuffer& geometry_buffer() const { return *geometry_buffer_; }
  const GeometryBuffer& clipping_geometry_buffer() const { return *clipping_geometry_buffer_; }

 private:
  UiRenderer(std::shared_ptr<GeometryBuffer> geometry, std::shared_ptr<GeometryBuffer> clipping)
      : geometry_buffer_(std::move(geometry)), clipping_geometry_buffer_(std::move(clipping)) {}

  std::shared_ptr<GeometryBuffer> geometry_buffer_;
  std::shared_ptr<GeometryBuffer> clipping_geometry_buffer_;
};

}  // namespace tesmo
