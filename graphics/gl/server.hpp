// The OpenGL implementation of GraphicsServer. Private to the graphics module.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <type_traits>
#include <typeinfo>
#include <vector>

#include "graphics/gl/functions.hpp"
#include "graphics/gl/pass_profiler.hpp"
#include "graphics/gl/state_cache.hpp"
#include "graphics/server.hpp"

namespace tesmo::gl {

// The context library's side: presenting the window surface. Dropping it deletes the context.
class GlPlatformContext {
 public:
  virtual ~GlPlatformContext() = default;
  // The error is the library's display text.
  virtual Result<void, std::string> swap_buffers() = 0;
};

class ProgramBinaryCache;

// Hands recorded work to the driver at a steady pace while a frame is recorded. A driver may start
// on draws only once they are flushed (a software rasteriser bins a whole pass before it draws any
// of it) and then waits idle while a long pass is recorded. Once the oldest draw not yet handed
// over has waited the interval, the next draw flushes; any other flush restarts the count. So a
// driver gets at most one extra flush per interval of recording, none for a frame recorded faster.
// Each flush also costs: a software rasteriser wakes all its threads for every batch it is handed
// (on 15 cores about 0.5 ms of their time), and once it lags behind the recording, as it does for
// most of a frame, an early flush only splits its work. At 2 ms a ride frame was flushed some 27
// times beyond its passes; 6 ms still hands over the first long pass early, for less work.
class SubmitPacer {
 public:
  static constexpr std::int64_t INTERVAL_NS = 6'000'000;
  static constexpr std::int64_t NEVER = INT64_MAX;

  explicit SubmitPacer(std::int64_t interval_ns = INTERVAL_NS) : interval_ns_(interval_ns) {}
  // A draw was recorded at `now_ns`: whether what is recorded, this draw included, goes out now.
  bool drawn(std::int64_t now_ns) {
    if (!waiting_) {
      waiting_ = true;
      oldest_ns_ = now_ns;
      return false;
    }
    if (interval_ns_ == NEVER || now_ns - oldest_ns_ < interval_ns_) return false;
    waiting_ = false;
    return true;
  }
  // Everything recorded went out: a flush, a finish or a swap.
  void submitted() { waiting_ = false; }

 private:
  std::int64_t interval_ns_;
  std::int64_t oldest_ns_ = 0;
  bool waiting_ = false;
};

class GlGraphicsServer final : public GraphicsServer {
 public:
  // Loads the entry points of the current context, logs its extensions, sets the initial GL
  // state and shares the server. `kind` is the kind of context that was created.
  static std::shared_ptr<GlGraphicsServer> create(std::unique_ptr<GlPlatformContext> context,
                                                  GlProcLoader loader, GlKind kind,
                                                  bool named_objects);
  ~GlGraphicsServer() override;

  const GlFunctions& gl() const { return gl_; }
  GlStateCache& cache() { return cache_; }
  GlKind kind() const { return cache_.kind(); }
  bool named_objects() const { return named_objects_; }
  // Labels and debug groups go out only with the switch on and a context that takes them.
  bool debug_output() const { return named_objects_ && gl_.supports_debug(); }
  ServerMemoryUsage& memory() { return memory_; }
  std::vector<GLuint>& free_queries() { return free_queries_; }
  std::weak_ptr<GlGraphicsServer> weak_gl() const { return self_; }

  // Labels a GL object with its name when debug output is on.
  void label(GLenum identifier, GLuint name, std::string_view text) const;

  // Programs made from sources are kept in `folder` as the driver's binaries and loaded from
  // there while the driver and the sources stay the same. A driver that keeps no binaries is
  // reported once, and its programs are compiled as before.
  void use_program_cache(std::filesystem::path folder);
  ProgramBinaryCache* program_cache() { return program_cache_.get(); }
  // Vendor, renderer and version, a line each: what a cached binary belongs to.
  const std::string& driver_text() const { return driver_text_; }

  GpuResult<GpuBuffer> create_buffer(const GpuBufferDescriptor& desc) override;
  GpuResult<GpuTexture> create_texture(const GpuTextureDescriptor& desc) override;
  GpuResult<GpuSampler> create_sampler(const GpuSamplerDescriptor& desc) override;
  GpuResult<GpuFrameBuffer> create_frame_buffer(std::optional<Attachment> depth_attachment,
                                                std::vector<Attachment> color_attachments) override;
  std::shared_ptr<GpuFrameBuffer> back_buffer() override;
  GpuResult<GpuQuery> create_query() override;
  GpuResult<GpuShader> create_shader(std::string name, ShaderKind kind, std::string source,
                                     std::span<const ShaderResourceDefinition> resources,
                                     std::int64_t line_offset) override;
  GpuResult<GpuProgram> create_program(std::string_view name, std::string vertex_source,
                                       std::int64_t vertex_line_offset, std::string fragment_source,
                                       std::int64_t fragment_line_offset,
                                       std::span<const ShaderResourceDefinition> resources) override;
  GpuResult<GpuProgram> create_program_from_shaders(
      std::string_view name, const std::shared_ptr<GpuShader>& vertex_shader,
      const std::shared_ptr<GpuShader>& fragment_shader,
      std::span<const ShaderResourceDefinition> resources) override;
  GpuResult<GpuAsyncReadBuffer> create_async_read_buffer(std::string_view name,
                                                         std::uint64_t pixel_size,
                                                         std::uint64_t pixel_count) override;
  GpuResult<GeometryBuffer> create_geometry_buffer(const GeometryBufferDescriptor& desc) override;
  WeakGraphicsServer weak() override { return self_; }
  void flush() override {
    gl_.glFlush();
    pacer_.submitted();
  }
  void finish() override {
    gl_.glFinish();
    pacer_.submitted();
  }
  // After each draw: flushes when the driver has waited long enough for the work recorded.
  void after_draw();
  void set_submit_interval(std::int64_t interval_ns) { pacer_ = SubmitPacer(interval_ns); }
  void reset_pipeline_statistics() override { cache_.statistics() = {}; }
  PipelineStatistics pipeline_statistics() const override { return cache_.statistics(); }
  Result<void, FrameworkError> swap_buffers() override;
  void set_frame_size(std::uint32_t, std::uint32_t) override {}
  ServerCapabilities capabilities() override;
  void set_polygon_fill_mode(PolygonFace face, PolygonFillMode mode) override {
    cache_.set_polygon_fill_mode(face, mode);
  }
  void generate_mipmap(const std::shared_ptr<GpuTexture>& texture) override;
  ServerMemoryUsage memory_usage() const override { return memory_; }
  void push_debug_group(std::string_view name) override;
  void pop_debug_group() override;
  ScopedDebugGroup begin_scope(std::string_view name) override;
  void begin_pass_profile(bool synchronous) override { profiler_.begin(gl_, synchronous); }
  std::vector<PassProfile> end_pass_profile() override { return profiler_.end(gl_); }
  PassProfiler& profiler() { return profiler_; }
  GpuResult<GpuTexture> create_2d_render_target(std::string_view name, PixelKind pixel_kind,
                                                std::uint64_t width, std::uint64_t height) override;
  GpuResult<GpuTexture> create_cube_render_target(std::string_view name, PixelKind pixel_kind,
                                                  std::uint64_t size) override;

 private:
  GlGraphicsServer(std::unique_ptr<GlPlatformContext> context, GlKind kind, bool named_objects,
                   GlProcLoader loader);

  GlFunctions gl_;
  std::unique_ptr<GlPlatformContext> context_;
  GlStateCache cache_;
  ServerMemoryUsage memory_;
  std::vector<GLuint> free_queries_;
  PassProfiler profiler_;
  SubmitPacer pacer_;
  std::weak_ptr<GlGraphicsServer> self_;
  bool named_objects_;
  std::unique_ptr<ProgramBinaryCache> program_cache_;
  std::string driver_text_;
};

// Recovers the back end's object from an interface; a foreign object is misuse. Every back-end
// class is final, so the object's exact type answers what a cast would search the hierarchy for:
// a draw recovers a dozen objects.
template <class Gl, class Interface>
Gl& expect_gl(Interface& object, std::string_view what) {
  static_assert(std::is_final_v<Gl>);
  if (typeid(object) != typeid(Gl)) fatal(what);
  return static_cast<Gl&>(object);
}

}  // namespace tesmo::gl
