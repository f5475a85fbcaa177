/*
 * Sets up the OpenGL server on a platform context, makes its resource objects and handles the work
 * around drawing: labels, debug groups, pacing and presenting. Construction goes through the
 * static create, which loads the GL functions, sets initial state and fills self_; the program
 * cache is an optional step after it. The resource methods share one pattern: they hand the server
 * to the GL class's own create, pass an error straight up and convert the pointer to the interface
 * type. The GL calls need the context to be current on the calling thread.
 */
#include "graphics/gl/server.hpp"

#include <fmt/format.h>

#include <chrono>
#include <cmath>
#include <mutex>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "graphics/gl/objects.hpp"
#include "graphics/gl/program.hpp"
#include "graphics/gl/program_cache.hpp"
#include "graphics/log.hpp"

namespace tesmo::gl {

// The cache receives gl_ before the body has loaded any function into it, so the cache's
// constructor must not call GL. The context must already be current when the loader runs.
GlGraphicsServer::GlGraphicsServer(std::unique_ptr<GlPlatformContext> context, GlKind kind,
                                   bool named_objects, GlProcLoader loader)
    : context_(std::move(context)), cache_(gl_, kind), named_objects_(named_objects) {
  load_gl_functions(gl_, loader);
}

namespace {

// Free heap the process may hold at the top of its heap before returning it to the kernel.
constexpr int KEPT_FREE_HEAP_BYTES = 256 << 20;

// A software rasteriser bins every pass into scene memory it takes from the heap and frees once
// the pass is drawn, tens of megabytes a frame. With the C library's default the top of the heap
// goes back to the kernel at nearly every such free, and every page faults in again (and is
// cleared) when the next pass bins: on llvmpipe that was most of the main thread's time and
// stalled the frame. Kept, the same memory serves the next pass at no cost.
void keep_freed_heap_for_reuse() {
#if defined(__GLIBC__)
  static std::once_flag once;
  // The setting applies to the whole process, so once is enough however many servers are created.
  std::call_once(once, [] { mallopt(M_TRIM_THRESHOLD, KEPT_FREE_HEAP_BYTES); });
#endif
}

}  // namespace

std::shared_ptr<GlGraphicsServer> GlGraphicsServer::create(std::unique_ptr<GlPlatformContext> context,
                                                           GlProcLoader loader, GlKind kind,
                                                           bool named_objects) {
  keep_freed_heap_for_reuse();
  std::shared_ptr<GlGraphicsServer> server(
      new GlGraphicsServer(std::move(context), kind, named_objects, loader));
  const GlFunctions& gl = server->gl_;
  graphics_log::info("Supported GL Extensions: " + extensions_debug_form(gl));
  // GL's initial GL_LESS would reject a second pass over the same geometry, whose depth is equal
  // to what the first one wrote.
  gl.glDepthFunc(GL_LEQUAL);
  // Lets filtering blend across the edges of cube faces. OpenGL ES has no such switch and would
  // raise an error, hence the test for the extension.
  if (gl.has_extension("GL_ARB_seamless_cubemap_per_texture")) gl.glEnable(GL_TEXTURE_CUBE_MAP_SEAMLESS);
  // Possible only once a shared pointer owns the object, so it cannot be done in the constructor.
  // begin_scope hands this reference on.
  server->self_ = server;
  return server;
}

// Pooled query names go with the context; the context goes with the platform object.
GlGraphicsServer::~GlGraphicsServer() = default;

// Meant to be called after create, with the context current. When the driver offers nothing to
// store, program_cache_ and driver_text_ are left as they were.
void GlGraphicsServer::use_program_cache(std::filesystem::path folder) {
  GLint formats = 0;
  // The count stays 0 when the functions are absent, so the one test below covers both a driver
  // without the feature and one that has it but lists no formats.
  if (gl_.available(GlReq::ProgramBinary)) gl_.glGetIntegerv(GL_NUM_PROGRAM_BINARY_FORMATS, &formats);
  if (formats <= 0) {
    graphics_log::info("The driver keeps no program binaries: every program is compiled at every start");
    return;
  }
  // glGetString returns null on an error, and building a string from null is undefined, so that
  // case becomes an empty text.
  auto text = [&](GLenum what) {
    const GLubyte* s = gl_.glGetString(what);
    return s ? std::string(reinterpret_cast<const char*>(s)) : std::string();
  };
  // This text identifies the driver in a program's key. An update that changes the version string
  // therefore makes older entries miss instead of being offered to the new driver.
  driver_text_ = text(GL_VENDOR) + "\n" + text(GL_RENDERER) + "\n" + text(GL_VERSION);
  program_cache_ = std::make_unique<ProgramBinaryCache>(std::move(folder));
}

// Does nothing unless debug output is on. GL requires a label to be strictly shorter than its
// limit: with a limit of 256, a text of 256 or more characters is cut to 255. The length is passed
// along, so the text needs no terminating null.
void GlGraphicsServer::label(GLenum identifier, GLuint name, std::string_view text) const {
  if (!debug_output()) return;
  std::size_t length = text.size();
  // A label longer than the driver takes is an error there; cut it instead.
  if (gl_.max_label_length > 0 && length >= static_cast<std::size_t>(gl_.max_label_length))
    length = static_cast<std::size_t>(gl_.max_label_length - 1);
  gl_.glObjectLabel(identifier, name, static_cast<GLsizei>(length), text.data());
}

// Gives the pacer the time of each draw in nanoseconds from a clock that never runs backwards.
// When it answers true, glFlush sends the queued commands on their way without waiting for them to
// finish.
void GlGraphicsServer::after_draw() {
  const auto now = std::chrono::steady_clock::now().time_since_epoch();
  if (pacer_.drawn(std::chrono::duration_cast<std::chrono::nanoseconds>(now).count())) gl_.glFlush();
}

Result<void, FrameworkError> GlGraphicsServer::swap_buffers() {
  // Without a platform context there is nothing to present, and that counts as success.
  if (!context_) return {};
  // A swap flushes the queued commands by itself, so the pacer is told that they are submitted.
  pacer_.submitted();
  auto result = context_->swap_buffers();
  if (result.is_err()) return Err{FrameworkError::custom(std::move(result).error())};
  return {};
}

// The values start at zero, so a query that the driver rejects reports 0 and not an uninitialised
// number.
ServerCapabilities GlGraphicsServer::capabilities() {
  GLint block_size = 0, alignment = 0;
  GLfloat lod_bias = 0.0f;
  gl_.glGetIntegerv(GL_MAX_UNIFORM_BLOCK_SIZE, &block_size);
  gl_.glGetIntegerv(GL_UNIFORM_BUFFER_OFFSET_ALIGNMENT, &alignment);
  gl_.glGetFloatv(GL_MAX_TEXTURE_LOD_BIAS, &lod_bias);
  // Read as signed and widened: a negative answer would be a driver fault, so it becomes 0.
  return {static_cast<std::uint64_t>(std::max(block_size, 0)),
          static_cast<std::uint64_t>(std::max(alignment, 0)), lod_bias};
}

// The profiler is told of every group, while GL hears of it only with debug output on. Each push
// needs its own pop, and debug output must not change in between, or GL's group stack falls out of
// step.
void GlGraphicsServer::push_debug_group(std::string_view name) {
  profiler_.push(gl_, name);
  if (!debug_output()) return;
  gl_.glPushDebugGroup(GL_DEBUG_SOURCE_APPLICATION, 0, static_cast<GLsizei>(name.size()), name.data());
}

void GlGraphicsServer::pop_debug_group() {
  profiler_.pop(gl_);
  if (!debug_output()) return;
  gl_.glPopDebugGroup();
}

ScopedDebugGroup GlGraphicsServer::begin_scope(std::string_view name) {
  push_debug_group(name);
  return ScopedDebugGroup(self_);
}

GpuResult<GpuShader> GlGraphicsServer::create_shader(std::string name, ShaderKind kind,
                                                     std::string source,
                                                     std::span<const ShaderResourceDefinition> resources,
                                                     std::int64_t line_offset) {
  auto shader = TESMO_TRY(GlShader::create(*this, std::move(name), kind, std::move(source), resources,
                                           line_offset));
  return std::shared_ptr<GpuShader>(std::move(shader));
}

GpuResult<GpuProgram> GlGraphicsServer::create_program(
    std::string_view name, std::string vertex_source, std::int64_t vertex_line_offset,
    std::string fragment_source, std::int64_t fragment_line_offset,
    std::span<const ShaderResourceDefinition> resources) {
  auto program = TESMO_TRY(GlProgram::from_sources(*this, name, std::move(vertex_source),
                                                   vertex_line_offset, std::move(fragment_source),
                                                   fragment_line_offset, resources));
  return std::shared_ptr<GpuProgram>(std::move(program));
}

GpuResult<GpuProgram> GlGraphicsServer::create_program_from_shaders(
    std::string_view name, const std::shared_ptr<GpuShader>& vertex_shader,
    const std::shared_ptr<GpuShader>& fragment_shader,
    std::span<const ShaderResourceDefinition> resources) {
  // The pointers are dereferenced for the call below, so null has to be turned away here.
  if (!vertex_shader || !fragment_shader)
    return Err{FrameworkError::custom("Unable to downcast the shader to GlShader!")};
  auto program = TESMO_TRY(GlProgram::from_shaders(*this, name, *vertex_shader, *fragment_shader, resources));
  return std::shared_ptr<GpuProgram>(std::move(program));
}

GpuResult<GpuBuffer> GlGraphicsServer::create_buffer(const GpuBufferDescriptor& desc) {
  auto buffer = TESMO_TRY(GlBuffer::create(*this, desc));
  return std::shared_ptr<GpuBuffer>(std::move(buffer));
}

GpuResult<GpuTexture> GlGraphicsServer::create_texture(const GpuTextureDescriptor& desc) {
  auto texture = TESMO_TRY(GlTexture::create(*this, desc));
  return std::shared_ptr<GpuTexture>(std::move(texture));
}

GpuResult<GpuSampler> GlGraphicsServer::create_sampler(const GpuSamplerDescriptor& desc) {
  auto sampler = TESMO_TRY(GlSampler::create(*this, desc));
  return std::shared_ptr<GpuSampler>(std::move(sampler));
}

GpuResult<GpuFrameBuffer> GlGraphicsServer::create_frame_buffer(
    std::optional<Attachment> depth_attachment, std::vector<Attachment> color_attachments) {
  auto frame_buffer = TESMO_TRY(
      GlFrameBuffer::create(*this, std::move(depth_attachment), std::move(color_attachments)));
  return std::shared_ptr<GpuFrameBuffer>(std::move(frame_buffer));
}

std::shared_ptr<GpuFrameBuffer> GlGraphicsServer::back_buffer() {
  return GlFrameBuffer::back_buffer(*this);
}

GpuResult<GpuQuery> GlGraphicsServer::create_query() {
  auto query = TESMO_TRY(GlQuery::create(*this));
  return std::shared_ptr<GpuQuery>(std::move(query));
}

GpuResult<GpuAsyncReadBuffer> GlGraphicsServer::create_async_read_buffer(std::string_view name,
                                                                         std::uint64_t pixel_size,
                                                                         std::uint64_t pixel_count) {
  auto buffer = TESMO_TRY(GlAsyncReadBuffer::create(*this, name, pixel_size, pixel_count));
  return std::shared_ptr<GpuAsyncReadBuffer>(std::move(buffer));
}

GpuResult<GeometryBuffer> GlGraphicsServer::create_geometry_buffer(const GeometryBufferDescriptor& desc) {
  auto buffer = TESMO_TRY(GlGeometryBuffer::create(*this, desc));
  return std::shared_ptr<GeometryBuffer>(std::move(buffer));
}

void GlGraphicsServer::generate_mipmap(const std::shared_ptr<GpuTexture>& texture) {
  if (!texture) fatal("generate_mipmap needs a texture");
  auto& gl_texture = expect_gl<GlTexture>(*texture, "Must be OpenGL texture");
  const float largest = static_cast<float>(gl_texture.kind().largest_dimension());
  // Counts the levels down to 1 by 1: a largest side of 1024 gives 10 + 1 = 11, and 1000 gives 9 +
  // 1 = 10. The lower bound of 1 keeps the logarithm of 0 out.
  const float levels = std::floor(std::log2(std::max(largest, 1.0f))) + 1.0f;
  TempBinding binding(*this, gl_texture);
  // Both limits are set before the generation, which fills the levels above the base up to the
  // maximum. The maximum is an index, so the count lies one past the last level; GL stops at the 1
  // by 1 level anyway.
  gl_.glTexParameteri(binding.target(), GL_TEXTURE_BASE_LEVEL, 0);
  gl_.glTexParameteri(binding.target(), GL_TEXTURE_MAX_LEVEL, static_cast<GLint>(levels));
  gl_.glGenerateMipmap(binding.target());
}

GpuResult<GpuTexture> GlGraphicsServer::create_2d_render_target(std::string_view name,
                                                                PixelKind pixel_kind,
                                                                std::uint64_t width,
                                                                std::uint64_t height) {
  GpuTextureDescriptor desc;
  desc.name = std::string(name);
  desc.kind = GpuTextureKind::rectangle(width, height);
  desc.pixel_kind = pixel_kind;
  desc.mip_count = 1;
  desc.base_level = 0;
  // 1000 is GL's own initial value for the maximum level, so it adds no bound to the single level
  // asked for.
  desc.max_level = 1000;
  return create_texture(desc);
}

// One size is enough because the faces of a cube map must be square.
GpuResult<GpuTexture> GlGraphicsServer::create_cube_render_target(std::string_view name,
                                                                  PixelKind pixel_kind,
                                                                  std::uint64_t size) {
  GpuTextureDescriptor desc;
  desc.name = std::string(name);
  desc.kind = GpuTextureKind::cube(size);
  desc.pixel_kind = pixel_kind;
  desc.mip_count = 1;
  desc.base_level = 0;
  desc.max_level = 1000;
  return create_texture(desc);
}

}  // namespace tesmo::gl
