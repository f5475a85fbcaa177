// Queries, asynchronous read-back and geometry buffers of the OpenGL back end.
#include <fmt/format.h>

#include <limits>

#include "core/fatal.hpp"
#include "graphics/gl/objects.hpp"
#include "graphics/gl/server.hpp"

namespace tesmo::gl {

namespace {

GLenum query_target(QueryKind kind) {
  return kind == QueryKind::SamplesPassed ? GL_SAMPLES_PASSED : GL_ANY_SAMPLES_PASSED;
}

template <class T>
std::span<const std::uint8_t> bytes_of(std::span<const T> items) {
  return {reinterpret_cast<const std::uint8_t*>(items.data()), items.size_bytes()};
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Queries

Result<std::shared_ptr<GlQuery>, FrameworkError> GlQuery::create(GlGraphicsServer& server) {
  // Names given back by destroyed queries are used before new ones are generated. GL never hands
  // out 0 as a query name, so a 0 left after glGenQueries means failure.
  GLuint id = 0;
  auto& free = server.free_queries();
  if (!free.empty()) {
    id = free.back();
    free.pop_back();
  } else {
    server.gl().glGenQueries(1, &id);
    if (id == 0) return Err{FrameworkError::custom("Unable to create Query object")};
  }
  return std::shared_ptr<GlQuery>(new GlQuery(server.weak_gl(), id));
}

GlQuery::~GlQuery() {
  // The name goes back to the pool instead of being deleted. With the server gone there is no
  // pool, and the name has gone with the context.
  if (auto server = pipeline_state_.lock()) server->free_queries().push_back(id_);
}

std::string GlQuery::debug_string() const {
  static constexpr const char* KINDS[] = {"SamplesPassed", "AnySamplesPassed"};
  return fmt::format("GlQuery {{ id: {}, pipeline_state: (Weak), active_query: {} }}", id_,
                     active_query_ ? fmt::format("Some({})", KINDS[static_cast<int>(*active_query_)])
                                   : std::string("None"));
}

// The profiler's samples are suspended before this query begins and resumed only after it has
// ended, so begin and end have to come in pairs. The kind is remembered because both end and
// try_get_result depend on it.
void GlQuery::begin(QueryKind kind) {
  auto server = pipeline_state_.lock();
  if (!server) return;
  server->profiler().suspend_samples(server->gl());
  server->gl().glBeginQuery(query_target(kind), id_);
  active_query_ = kind;
}

void GlQuery::end() {
  auto server = pipeline_state_.lock();
  // The kind stays set after the end: try_get_result still needs it to know how to read the value.
  if (!server || !active_query_) return;
  server->gl().glEndQuery(query_target(*active_query_));
  server->profiler().resume_samples();
}

std::optional<QueryResult> GlQuery::try_get_result() {
  auto server = pipeline_state_.lock();
  if (!server || !active_query_) return std::nullopt;
  const GlFunctions& gl = server->gl();
  GLuint available = 0;
  // Asking for the result straight away would block until the GPU has finished; asking for
  // availability first keeps this a poll that can be repeated each frame.
  gl.glGetQueryObjectuiv(id_, GL_QUERY_RESULT_AVAILABLE, &available);
  if (available == 0) return std::nullopt;
  GLuint value = 0;
  gl.glGetQueryObjectuiv(id_, GL_QUERY_RESULT, &value);
  if (*active_query_ == QueryKind::AnySamplesPassed)
    return QueryResult{QueryKind::AnySamplesPassed, 0, value != 0};
  return QueryResult{QueryKind::SamplesPassed, value, false};
}

// ---------------------------------------------------------------------------------------------
// Asynchronous read-back

Result<std::shared_ptr<GlAsyncReadBuffer>, FrameworkError> GlAsyncReadBuffer::create(
    GlGraphicsServer& server, std::string_view name, std::uint64_t pixel_size,
    std::uint64_t pixel_count) {
  std::uint64_t size = 0;
  // Unsigned multiplication would wrap silently: 2^33 pixels of 2^31 bytes would come out as size
  // 0. Once this check has passed, the same product can be formed again elsewhere without a check.
  if (__builtin_mul_overflow(pixel_size, pixel_count, &size))
    return Err{FrameworkError::custom(
        fmt::format("Read buffer of {} pixels of {} bytes is too large", pixel_count, pixel_size))};
  GpuBufferDescriptor desc{std::string(name), size, BufferKind::PixelRead, BufferUsage::StreamRead};
  auto buffer = TESMO_TRY(GlBuffer::create(server, desc));
  return std::shared_ptr<GlAsyncReadBuffer>(
      new GlAsyncReadBuffer(server.weak_gl(), std::move(buffer), pixel_size, pixel_count));
}

GlAsyncReadBuffer::~GlAsyncReadBuffer() {
  auto server = server_.lock();
  if (server && fence_) server->gl().glDeleteSync(fence_);
}

Result<void, FrameworkError> GlAsyncReadBuffer::schedule_pixels_transfer(
    GpuFrameBuffer& frame_buffer, std::uint32_t index, std::optional<IRect> region) {
  // One transfer at a time: while a fence is pending, a further request does nothing and still
  // reports success, and try_read delivers the pixels of the earlier request.
  if (fence_) return {};
  auto server = server_.lock();
  if (!server) fatal("Read-back scheduling: the graphics server is gone");
  auto& gl_frame_buffer = expect_gl<GlFrameBuffer>(frame_buffer, "Must be OpenGL frame buffer");
  const auto& colors = gl_frame_buffer.color_attachments();
  if (index >= colors.size())
    return Err{FrameworkError::custom(fmt::format("Framebuffer {} does not have {} color attachment!",
                                                  gl_frame_buffer.name_debug_form(), index))};
  const auto& texture = expect_gl<const GlTexture>(*colors[index].texture, "Must be OpenGL texture");
  const GpuTextureKind kind = texture.kind();
  if (kind.type != GpuTextureKind::Type::Rectangle)
    return Err{FrameworkError::custom("Only rectangular textures can be read from GPU!")};
  // The buffer has to match the whole image even when only a region is asked for. A 1920 by 1080
  // target of 4 bytes a pixel needs exactly 8294400 bytes.
  const std::uint64_t image_size = image_2d_size_in_bytes(texture.pixel_kind(), kind.width, kind.height);
  const std::uint64_t buffer_size = pixel_size_ * pixel_count_;
  if (image_size != buffer_size)
    return Err{FrameworkError::custom(fmt::format(
        "Pixel buffer size {} does not match the size {} of the color attachment {} of the frame "
        "buffer {}",
        buffer_size, image_size, index, gl_frame_buffer.name_debug_form()))};
  if (is_compressed(texture.pixel_kind()))
    return Err{FrameworkError::custom("Block-compressed textures cannot be read from GPU!")};
  const IRect rect = region.value_or(IRect{0, 0, static_cast<std::int32_t>(kind.width),
                                           static_cast<std::int32_t>(kind.height)});
  const GlFunctions& gl = server->gl();
  const GlPixelFormat format = gl_pixel_format(texture.pixel_kind());
  // With a buffer bound here, the last argument of glReadPixels is an offset into it and not an
  // address, so the null pointer below means its start. The call can then return without waiting
  // for the pixels.
  gl.glBindBuffer(GL_PIXEL_PACK_BUFFER, buffer_->id());
  server->cache().set_read_framebuffer(gl_frame_buffer.id());
  gl.glReadBuffer(GL_COLOR_ATTACHMENT0 + index);
  // GL's default alignment of 4 would pad rows: 5 pixels of 3 bytes would take 16 bytes instead of
  // 15, and the image would no longer fit the size checked above.
  gl.glPixelStorei(GL_PACK_ALIGNMENT, 1);
  gl.glReadPixels(rect.x, rect.y, rect.w, rect.h, format.format, format.type, nullptr);
  // Left bound, the buffer would also catch later pixel reads that are meant for client memory.
  gl.glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
  // Placed after the read, so once the fence signals, the copy into the buffer is complete.
  fence_ = gl.glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
  return {};
}

std::optional<std::vector<std::uint8_t>> GlAsyncReadBuffer::try_read() {
  auto server = server_.lock();
  if (!server || !fence_) return std::nullopt;
  const GlFunctions& gl = server->gl();
  // A timeout of 0 makes this a poll. It asks for no flush either, so the fence can signal only
  // after the commands have been flushed elsewhere, as a buffer swap does.
  const GLenum status = gl.glClientWaitSync(fence_, 0, 0);
  if (status == GL_TIMEOUT_EXPIRED) return std::nullopt;
  if (status == GL_WAIT_FAILED) {
    // A failed wait never succeeds later; dropping the request lets the owner schedule again.
    gl.glDeleteSync(fence_);
    fence_ = nullptr;
    return std::nullopt;
  }
  std::vector<std::uint8_t> bytes(pixel_size_ * pixel_count_);
  // The fence is dropped before the data is read, so even a failed read leaves the object free for
  // the next schedule. Each transfer is therefore delivered at most once.
  gl.glDeleteSync(fence_);
  fence_ = nullptr;
  if (buffer_->read_data(bytes).is_err()) return std::nullopt;
  return bytes;
}

// ---------------------------------------------------------------------------------------------
// Geometry buffers

Result<std::shared_ptr<GlGeometryBuffer>, FrameworkError> GlGeometryBuffer::create(
    GlGraphicsServer& server, const GeometryBufferDescriptor& desc) {
  const GlFunctions& gl = server.gl();
  GLuint vao = 0;
  gl.glGenVertexArrays(1, &vao);
  if (vao == 0) return Err{FrameworkError::custom("Unable to create VertexArray object")};
  // Owned from here: a failed build deletes the vertex array and its buffers again.
  auto geometry = std::shared_ptr<GlGeometryBuffer>(new GlGeometryBuffer(server.weak_gl(), vao));
  // Bound before any buffer work, because GL records the index buffer binding and the attribute
  // layout in whichever vertex array is bound at the time.
  server.cache().set_vertex_array(vao);
  server.label(GL_VERTEX_ARRAY, vao, desc.name);

  GpuBufferDescriptor element_desc{desc.name + "ElementBuffer", 0, BufferKind::Index, desc.usage};
  geometry->element_buffer_ = TESMO_TRY(GlBuffer::create(server, element_desc));
  std::span<const std::uint8_t> element_bytes;
  switch (desc.elements.kind) {
    case ElementKind::Triangle:
      element_bytes = bytes_of(desc.elements.triangles);
      // The count is in elements, not indices: a quad of two triangles gives 2.
      geometry->element_count_ = desc.elements.triangles.size();
      break;
    case ElementKind::Line:
      element_bytes = bytes_of(desc.elements.lines);
      geometry->element_count_ = desc.elements.lines.size();
      break;
    case ElementKind::Point:
      element_bytes = bytes_of(desc.elements.points);
      geometry->element_count_ = desc.elements.points.size();
      break;
  }
  geometry->element_kind_ = desc.elements.kind;
  TESMO_TRY_VOID(geometry->element_buffer_->write_data(element_bytes));

  // Indexed by the numeric value of the attribute's kind, so the order here must follow that
  // enumeration, and a new kind needs its entry at the same position.
  static constexpr GLenum TYPES[] = {GL_FLOAT, GL_UNSIGNED_BYTE, GL_UNSIGNED_SHORT, GL_UNSIGNED_INT};
  for (std::size_t i = 0; i < desc.buffers.size(); ++i) {
    const VertexBufferDescriptor& vb = desc.buffers[i];
    // A descriptor without bytes gives a buffer of size 0 that is not written here; its content
    // can come later through set_buffer_data.
    const std::uint64_t initial = vb.data.bytes ? vb.data.bytes->size() : 0;
    GpuBufferDescriptor buffer_desc{fmt::format("{}VertexBuffer{}", desc.name, i), initial,
                                    BufferKind::Vertex, vb.usage};
    auto buffer = TESMO_TRY(GlBuffer::create(server, buffer_desc));
    if (vb.data.bytes) TESMO_TRY_VOID(buffer->write_data(*vb.data.bytes));
    // Buffers are kept in descriptor order, which makes the descriptor's position the index that
    // set_buffer_data expects.
    geometry->vertex_buffers_.push_back(buffer);
    // glVertexAttribPointer captures the buffer bound at the moment of the call, so this bind has
    // to come before the attribute loop.
    gl.glBindBuffer(GL_ARRAY_BUFFER, buffer->id());
    // The stride is passed as a signed GLsizei; a larger element size would change its value in
    // the cast below.
    if (vb.data.element_size > static_cast<std::uint64_t>(std::numeric_limits<GLsizei>::max()))
      return Err{FrameworkError(framework_error::InvalidAttributeDescriptor{})};
    const auto stride = static_cast<GLsizei>(vb.data.element_size);
    // Attributes follow one another without gaps. Float attributes of 3, 3 and 2 components start
    // at 0, 12 and 24 and end at 32, so an element size of 32 or more is accepted and 28 is
    // refused.
    std::uint64_t offset = 0;
    for (const AttributeDefinition& attribute : vb.attributes) {
      if (attribute.component_count < 1 || attribute.component_count > 4)
        return Err{FrameworkError(framework_error::InvalidAttributeDescriptor{})};
      gl.glVertexAttribPointer(attribute.location, static_cast<GLint>(attribute.component_count),
                               TYPES[static_cast<std::size_t>(attribute.kind)], attribute.normalized,
                               stride, reinterpret_cast<const void*>(static_cast<std::uintptr_t>(offset)));
      // A divisor of 0 advances the attribute per vertex; n advances it once every n instances.
      gl.glVertexAttribDivisor(attribute.location, attribute.divisor);
      gl.glEnableVertexAttribArray(attribute.location);
      offset += attribute.component_count * attribute_component_size(attribute.kind);
      if (offset > vb.data.element_size)
        return Err{FrameworkError(framework_error::InvalidAttributeDescriptor{})};
    }
  }
  // Index buffers bound from here on no longer alter this vertex array. The error returns above
  // skip this step, but they destroy the geometry, whose destructor has the cache forget the
  // array.
  server.cache().unbind_vertex_array();
  return geometry;
}

GlGeometryBuffer::~GlGeometryBuffer() {
  vertex_buffers_.clear();
  if (auto server = server_.lock()) {
    // GL may give a deleted name to the next vertex array. A cache that still held it as current
    // could skip a bind that is needed.
    server->cache().forget_vertex_array(vertex_array_);
    server->gl().glDeleteVertexArrays(1, &vertex_array_);
  }
  // Released last, so the index buffer outlives the vertex array that refers to it.
  element_buffer_.reset();
}

void GlGeometryBuffer::set_buffer_data(std::uint64_t index, std::span<const std::uint8_t> bytes) {
  auto server = server_.lock();
  if (!server) fatal("Geometry write: the graphics server is gone");
  server->cache().set_vertex_array(vertex_array_);
  if (index >= vertex_buffers_.size()) fatal("Vertex buffer index out of range");
  if (vertex_buffers_[index]->write_data(bytes).is_err()) fatal("Vertex buffer write failed");
}

// The element kind is fixed when the geometry is created; a write of another kind is fatal. The
// count is in elements and has to describe the same data as the bytes, which the three setters
// below ensure by taking both from one span.
void GlGeometryBuffer::write_elements(ElementKind kind, std::span<const std::uint8_t> bytes,
                                      std::uint64_t count) {
  static constexpr const char* NAMES[] = {"Triangle", "Line", "Point"};
  if (kind != element_kind_)
    fatal(fmt::format("assertion `left == right` failed\n  left: {}\n right: {}",
                      NAMES[static_cast<int>(element_kind_)], NAMES[static_cast<int>(kind)]));
  auto server = server_.lock();
  if (!server) fatal("Geometry write: the graphics server is gone");
  element_count_ = count;
  // The index buffer binding belongs to the bound vertex array, so writing while another
  // geometry's array is bound could replace that one's index buffer.
  server->cache().set_vertex_array(vertex_array_);
  if (element_buffer_->write_data(bytes).is_err()) fatal("Element buffer write failed");
}

void GlGeometryBuffer::set_triangles(std::span<const TriangleIndices> triangles) {
  write_elements(ElementKind::Triangle, bytes_of(triangles), triangles.size());
}
void GlGeometryBuffer::set_lines(std::span<const LineIndices> lines) {
  write_elements(ElementKind::Line, bytes_of(lines), lines.size());
}
void GlGeometryBuffer::set_points(std::span<const std::uint32_t> points) {
  write_elements(ElementKind::Point, bytes_of(points), points.size());
}

}  // namespace tesmo::gl
