// Frame buffers, the draw call's arguments and asynchronous pixel read-back.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "core/result.hpp"
#include "graphics/error.hpp"
#include "graphics/fwd.hpp"
#include "graphics/pipeline_state.hpp"
#include "graphics/types.hpp"

namespace tesmo {

enum class AttachmentKind : std::uint8_t { Color, DepthStencil, Depth };

// The cube-map face targets in their standard order, +X first.
enum class CubeMapFace : std::uint8_t { PositiveX, NegativeX, PositiveY, NegativeY, PositiveZ, NegativeZ };

struct Attachment {
  AttachmentKind kind = AttachmentKind::Color;
  std::shared_ptr<GpuTexture> texture;  // co-owned by the frame buffer
  std::uint64_t level = 0;
  std::optional<CubeMapFace> cube_map_face;  // absent: +X

  static Attachment color(std::shared_ptr<GpuTexture> texture) {
    return {AttachmentKind::Color, std::move(texture), 0, std::nullopt};
  }
  static Attachment depth_stencil(std::shared_ptr<GpuTexture> texture) {
    return {AttachmentKind::DepthStencil, std::move(texture), 0, std::nullopt};
  }
  static Attachment depth(std::shared_ptr<GpuTexture> texture) {
    return {AttachmentKind::Depth, std::move(texture), 0, std::nullopt};
  }
};

struct ReadTarget {
  enum class Type : std::uint8_t { Depth, Stencil, Color };
  Type type = Type::Color;
  std::uint64_t index = 0;  // the colour attachment of Color

  static ReadTarget depth() { return {Type::Depth, 0}; }
  static ReadTarget stencil() { return {Type::Stencil, 0}; }
  static ReadTarget color(std::uint64_t index) { return {Type::Color, index}; }
};

// In elements (triangles, lines or points), not indices.
struct ElementRange {
  bool full = true;
  std::uint64_t offset = 0;
  std::uint64_t count = 0;

  static ElementRange all() { return {}; }
  static ElementRange specific(std::uint64_t offset, std::uint64_t count) {
    return {false, offset, count};
  }
  bool operator==(const ElementRange&) const = default;
};

// Which bytes of a buffer a binding uses; a segment's size must not be 0.
struct BufferDataUsage {
  bool everything = true;
  std::uint64_t offset = 0;
  std::uint64_t size = 0;

  static BufferDataUsage use_everything() { return {}; }
  static BufferDataUsage use_segment(std::uint64_t offset, std::uint64_t size) {
    return {false, offset, size};
  }
};

// A texture with its sampler on a texture unit, or a buffer on a binding point of its kind.
struct ResourceBinding {
  enum class Type : std::uint8_t { Texture, Buffer };
  Type type = Type::Texture;
  std::shared_ptr<GpuTexture> texture;
  std::shared_ptr<GpuSampler> sampler;
  std::shared_ptr<GpuBuffer> buffer;
  std::uint32_t binding = 0;
  BufferDataUsage data_usage;

  static ResourceBinding make_texture(std::shared_ptr<GpuTexture> texture,
                                      std::shared_ptr<GpuSampler> sampler, std::uint32_t unit) {
    return {Type::Texture, std::move(texture), std::move(sampler), nullptr, unit, {}};
  }
  static ResourceBinding make_buffer(std::shared_ptr<GpuBuffer> buffer, std::uint32_t binding,
                                     BufferDataUsage usage = {}) {
    return {Type::Buffer, nullptr, nullptr, std::move(buffer), binding, usage};
  }
};

struct ResourceBindGroup {
  std::span<const ResourceBinding> bindings;
};

struct DrawCallStatistics {
  std::uint64_t triangles = 0;  // elements drawn: lines or points for those buffers
};

class GpuFrameBuffer {
 public:
  virtual ~GpuFrameBuffer() = default;

  virtual const std::vector<Attachment>& color_attachments() const = 0;
  virtual const std::optional<Attachment>& depth_attachment() const = 0;
  virtual void set_cubemap_face(std::uint64_t attachment_index, CubeMapFace face,
                                std::uint64_t level) = 0;
  virtual void blit_to(GpuFrameBuffer& destination, std::int32_t src_x0, std::int32_t src_y0,
                       std::int32_t src_x1, std::int32_t src_y1, std::int32_t dst_x0,
                       std::int32_t dst_y0, std::int32_t dst_x1, std::int32_t dst_y1,
                       bool copy_color, bool copy_depth, bool copy_stencil) = 0;
  // Clears every requested buffer entirely, whatever the scissor and write masks; the viewport
  // only sets the one later draws use.
  virtual void clear(IRect viewport, std::optional<Rgba8> color, std::optional<float> depth,
                     std::optional<std::int32_t> stencil) = 0;
  // Level 0 of a rectangle attachment, rows tightly packed, bottom row first.
  virtual std::optional<std::vector<std::uint8_t>> read_pixels(ReadTarget target) = 0;
  virtual Result<DrawCallStatistics, FrameworkError> draw(
      const GeometryBuffer& geometry, IRect viewport, const GpuProgram& program,
      const DrawParameters& params, std::span<const ResourceBindGroup> resources,
      ElementRange range) = 0;
  virtual Result<DrawCallStatistics, FrameworkError> draw_instances(
      std::uint64_t instance_count, const GeometryBuffer& geometry, IRect viewport,
      const GpuProgram& program, const DrawParameters& params,
      std::span<const ResourceBindGroup> resources, ElementRange range) = 0;
};

// Reads a frame buffer's pixels back without waiting for the GPU.
class GpuAsyncReadBuffer {
 public:
  virtual ~GpuAsyncReadBuffer() = default;

  virtual Result<void, FrameworkError> schedule_pixels_transfer(
      GpuFrameBuffer& frame_buffer, std::uint32_t color_buffer_index,
      std::optional<IRect> region) = 0;
  virtual bool is_request_running() const = 0;
  virtual std::optional<std::vector<std::uint8_t>> try_read() = 0;
};

}  // namespace tesmo
