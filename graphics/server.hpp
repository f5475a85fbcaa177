// GraphicsServer: the one object through which the renderer creates GPU objects, presents frames
// and reads the GPU's limits and counters. Independent of the graphics API; GPU objects hold
// only a weak reference to it, so they may outlive it.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "graphics/error.hpp"
#include "graphics/frame_buffer.hpp"
#include "graphics/fwd.hpp"
#include "graphics/geometry_buffer.hpp"
#include "graphics/gpu_buffer.hpp"
#include "graphics/gpu_program.hpp"
#include "graphics/gpu_query.hpp"
#include "graphics/gpu_texture.hpp"
#include "graphics/pipeline_state.hpp"

namespace tesmo {

struct ServerCapabilities {
  std::uint64_t max_uniform_block_size = 0;
  std::uint64_t uniform_buffer_offset_alignment = 0;
  float max_lod_bias = 0.0f;
  std::string debug_string() const;
};

// Bytes of live textures and buffers.
struct ServerMemoryUsage {
  std::uint64_t textures = 0;
  std::uint64_t buffers = 0;
  bool operator==(const ServerMemoryUsage&) const = default;
};

// State changes the server actually sent (the ones its cache suppressed are not counted).
struct PipelineStatistics {
  std::uint64_t texture_binding_changes = 0;
  std::uint64_t reserved_changes = 0;  // nothing counts into it; kept for the record's layout
  std::uint64_t vertex_array_binding_changes = 0;
  std::uint64_t blend_state_changes = 0;
  std::uint64_t framebuffer_binding_changes = 0;
  std::uint64_t program_binding_changes = 0;
  bool operator==(const PipelineStatistics&) const = default;
  PipelineStatistics operator-(const PipelineStatistics& earlier) const;
};

// One debug group of a profiled frame, its nested groups included: the time the GPU spent in
// it, the draw calls made and the samples that passed the depth and stencil tests (the pixels
// it touched; clears and copies touch none).
struct PassProfile {
  std::string name;
  std::uint32_t depth = 0;  // 0 for the frame itself, 1 for its outermost groups
  double gpu_milliseconds = 0.0;
  // The processor time the calling thread spent inside it: the renderer's own work and what the
  // driver does on that thread (a software rasteriser's vertex stage and binning).
  double cpu_milliseconds = 0.0;
  // The processor time of the whole process inside it, every thread counted; only with
  // `synchronous`, where the group's work is done before it closes. For a software rasteriser
  // this is the GPU's work, whatever else the machine runs.
  double process_cpu_milliseconds = 0.0;
  // The most processor time any one thread of the process spent inside it; only with
  // `synchronous`, where the system tells each thread's time. On a software rasteriser a pass
  // whose busiest thread is close to its GPU time waits on one thread's share of the work (the
  // screen tiles where its triangles crowd), which more threads cannot spread.
  double busiest_thread_milliseconds = 0.0;
  std::uint64_t draw_calls = 0;
  std::uint64_t samples_passed = 0;
  // Fragment shader runs, where the server can count them (the depth test may come after them).
  std::uint64_t fragment_invocations = 0;
  // Primitives the draws handed to the server (before clipping and culling), counted alike.
  std::uint64_t primitives_submitted = 0;
};

// Closes its debug group when dropped, if the server still exists.
class ScopedDebugGroup {
 public:
  explicit ScopedDebugGroup(WeakGraphicsServer server) : server_(std::move(server)) {}
  ScopedDebugGroup(ScopedDebugGroup&& other) noexcept = default;
  ScopedDebugGroup& operator=(ScopedDebugGroup&&) = delete;
  ScopedDebugGroup(const ScopedDebugGroup&) = delete;
  ~ScopedDebugGroup();

 private:
  WeakGraphicsServer server_;
};

template <class T>
using GpuResult = Result<std::shared_ptr<T>, FrameworkError>;

class GraphicsServer {
 public:
  virtual ~GraphicsServer() = default;

  virtual GpuResult<GpuBuffer> create_buffer(const GpuBufferDescriptor& desc) = 0;
  virtual GpuResult<GpuTexture> create_texture(const GpuTextureDescriptor& desc) = 0;
  virtual GpuResult<GpuSampler> create_sampler(const GpuSamplerDescriptor& desc) = 0;
  virtual GpuResult<GpuFrameBuffer> create_frame_buffer(std::optional<Attachment> depth_attachment,
                                                        std::vector<Attachment> color_attachments) = 0;
  // The window's frame buffer; a new object on every call.
  virtual std::shared_ptr<GpuFrameBuffer> back_buffer() = 0;
  virtual GpuResult<GpuQuery> create_query() = 0;
  // line_offset is added to compile-error line numbers once the generated lines are taken off.
  virtual GpuResult<GpuShader> create_shader(std::string name, ShaderKind kind, std::string source,
                                             std::span<const ShaderResourceDefinition> resources,
                                             std::int64_t line_offset) = 0;
  virtual GpuResult<GpuProgram> create_program(std::string_view name, std::string vertex_source,
                                               std::int64_t vertex_line_offset,
                                               std::string fragment_source,
                                               std::int64_t fragment_line_offset,
                                               std::span<const ShaderResourceDefinition> resources) = 0;
  virtual GpuResult<GpuProgram> create_program_from_shaders(
      std::string_view name, const std::shared_ptr<GpuShader>& vertex_shader,
      const std::shared_ptr<GpuShader>& fragment_shader,
      std::span<const ShaderResourceDefinition> resources) = 0;
  virtual GpuResult<GpuAsyncReadBuffer> create_async_read_buffer(std::string_view name,
                                                                 std::uint64_t pixel_size,
                                                                 std::uint64_t pixel_count) = 0;
  virtual GpuResult<GeometryBuffer> create_geometry_buffer(const GeometryBufferDescriptor& desc) = 0;
  virtual WeakGraphicsServer weak() = 0;
  virtual void flush() = 0;
  virtual void finish() = 0;
  virtual void reset_pipeline_statistics() = 0;
  virtual PipelineStatistics pipeline_statistics() const = 0;
  virtual Result<void, FrameworkError> swap_buffers() = 0;
  virtual void set_frame_size(std::uint32_t width, std::uint32_t height) = 0;
  virtual ServerCapabilities capabilities() = 0;
  virtual void set_polygon_fill_mode(PolygonFace face, PolygonFillMode mode) = 0;
  virtual void generate_mipmap(const std::shared_ptr<GpuTexture>& texture) = 0;
  virtual ServerMemoryUsage memory_usage() const = 0;
  virtual void push_debug_group(std::string_view name) = 0;
  virtual void pop_debug_group() = 0;
  virtual ScopedDebugGroup begin_scope(std::string_view name) = 0;
  // Profiling for tools: from begin_pass_profile to end_pass_profile every debug group is timed
  // on the GPU, its draws and passing samples counted. end_pass_profile waits for the GPU and
  // gives the frame first, then every group in the order it opened. With `synchronous` the GPU
  // is finished at every group boundary and the processor's clock is read instead of timer
  // queries: a rasteriser that bins a whole frame before drawing it (llvmpipe) stamps every
  // query of one batch alike. A server without the means gives nothing.
  virtual void begin_pass_profile(bool synchronous) { (void)synchronous; }
  virtual std::vector<PassProfile> end_pass_profile() { return {}; }
  // A texture of one level without data; max level 1000, clamped to 0.
  virtual GpuResult<GpuTexture> create_2d_render_target(std::string_view name, PixelKind pixel_kind,
                                                        std::uint64_t width,
                                                        std::uint64_t height) = 0;
  virtual GpuResult<GpuTexture> create_cube_render_target(std::string_view name,
                                                          PixelKind pixel_kind,
                                                          std::uint64_t size) = 0;
};

}  // namespace tesmo
