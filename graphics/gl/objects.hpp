// The OpenGL back end's GPU objects. Private to the graphics module.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "graphics/frame_buffer.hpp"
#include "graphics/geometry_buffer.hpp"
#include "graphics/gl/functions.hpp"
#include "graphics/gpu_buffer.hpp"
#include "graphics/gpu_query.hpp"
#include "graphics/gpu_texture.hpp"

namespace tesmo::gl {

// An incomplete type is enough in this header, since the server appears here only as a reference
// or inside a weak_ptr. Code that calls into the server needs its full definition.
class GlGraphicsServer;

// Upload (and read-back) format of a pixel kind; compressed kinds have only the internal one.
struct GlPixelFormat {
  GLenum internal_format;
  GLenum format;
  GLenum type;
  // GL rounds each row up to a multiple of this when it walks client memory. A tight row of five
  // one-byte pixels needs 1: with 4, GL would step 8 bytes per row and run past the data.
  GLint alignment;  // rows are tightly packed: 1, 2 or 4
};
GlPixelFormat gl_pixel_format(PixelKind kind);
GLenum gl_texture_target(GpuTextureKind::Type type);
GLenum gl_buffer_target(BufferKind kind);
GLenum gl_buffer_usage(BufferUsage usage);

// Pairs a GL buffer name with a weak reference to the server, so a buffer that outlives its owner
// does not keep the server alive. Code that needs the context has to lock the pointer and cope
// with an empty one. The constructor is private, so outside code goes through create, which
// reports failure as an error instead of a half-made object. The texture, sampler, frame buffer,
// query, read-back and geometry classes follow the same pattern.
class GlBuffer final : public GpuBuffer {
 public:
  static Result<std::shared_ptr<GlBuffer>, FrameworkError> create(GlGraphicsServer& server,
                                                                  const GpuBufferDescriptor& desc);
  ~GlBuffer() override;

  BufferUsage usage() const override { return usage_; }
  BufferKind kind() const override { return kind_; }
  std::uint64_t size() const override { return size_; }
  Result<void, FrameworkError> write_data(std::span<const std::uint8_t> data) override;
  Result<void, FrameworkError> read_data(std::span<std::uint8_t> destination) override;
  GLuint id() const { return id_; }

 private:
  // Takes a name that already exists: nothing is generated or bound here.
  GlBuffer(std::weak_ptr<GlGraphicsServer> s, GLuint id, BufferKind k, BufferUsage u)
      : server_(std::move(s)), id_(id), kind_(k), usage_(u) {}
  std::weak_ptr<GlGraphicsServer> server_;
  GLuint id_;
  BufferKind kind_;
  BufferUsage usage_;
  // Not a constructor argument, so it must be updated together with the storage for size() to be
  // right.
  std::uint64_t size_ = 0;
};

class GlTexture final : public GpuTexture {
 public:
  static Result<std::shared_ptr<GlTexture>, FrameworkError> create(GlGraphicsServer& server,
                                                                   const GpuTextureDescriptor& desc);
  ~GlTexture() override;

  // The shape comes with the data on each call, so kind and pixel kind are not fixed by the
  // constructor. An absent optional is a different argument from a span that is present but empty.
  Result<void, FrameworkError> set_data(GpuTextureKind kind, PixelKind pixel_kind,
                                        std::uint64_t mip_count,
                                        std::optional<std::span<const std::uint8_t>> data) override;
  GpuTextureKind kind() const override { return kind_; }
  PixelKind pixel_kind() const override { return pixel_kind_; }
  Result<std::vector<std::uint8_t>, FrameworkError> read_pixels() override;
  GLuint id() const { return id_; }
  // Worked out from kind_ on each call instead of being stored, so the target cannot disagree with
  // the current kind.
  GLenum target() const { return gl_texture_target(kind_.type); }
  std::uint64_t byte_size() const { return bytes_; }

 private:
  // Sets neither kind_ nor pixel_kind_: until they are assigned, the getters return defaults that
  // say nothing about real storage.
  GlTexture(std::weak_ptr<GlGraphicsServer> s, GLuint id) : server_(std::move(s)), id_(id) {}
  std::weak_ptr<GlGraphicsServer> server_;
  GLuint id_;
  GpuTextureKind kind_;
  PixelKind pixel_kind_ = PixelKind::RGBA8;
  std::uint64_t bytes_ = 0;
};

// The last level whose every side is at least one texel: sampling stops there, or a
// non-square texture with empty levels would be incomplete.
std::uint64_t last_complete_level(const GpuTextureKind& kind, std::uint64_t mip_count);

// Binds a texture on the first free unit for the scope; a full set of units is misuse.
class TempBinding {
 public:
  TempBinding(GlGraphicsServer& server, const GlTexture& texture);
  ~TempBinding();
  // Two copies would share one unit, and the first to be destroyed would end the binding under the
  // other.
  TempBinding(const TempBinding&) = delete;
  TempBinding& operator=(const TempBinding&) = delete;
  GLenum target() const { return target_; }
  std::uint32_t unit() const { return unit_; }

 private:
  // A plain reference, unlike the weak pointers of the GPU objects: the server has to outlive the
  // scope of the binding.
  GlGraphicsServer& server_;
  std::uint32_t unit_;
  // The unit and the target together name the binding point, so they are kept and the texture is
  // not.
  GLenum target_;
};

class GlSampler final : public GpuSampler {
 public:
  static Result<std::shared_ptr<GlSampler>, FrameworkError> create(GlGraphicsServer& server,
                                                                   const GpuSamplerDescriptor& desc);
  ~GlSampler() override;
  std::string debug_string() const override;
  GLuint id() const { return id_; }

 private:
  GlSampler(std::weak_ptr<GlGraphicsServer> s, GLuint id) : state_(std::move(s)), id_(id) {}
  // The weak server reference, named server_ in most of the classes here; GlQuery calls its own
  // pipeline_state_.
  std::weak_ptr<GlGraphicsServer> state_;
  GLuint id_;
};

class GlGeometryBuffer;

class GlFrameBuffer final : public GpuFrameBuffer {
 public:
  static Result<std::shared_ptr<GlFrameBuffer>, FrameworkError> create(
      GlGraphicsServer& server, std::optional<Attachment> depth, std::vector<Attachment> colors);
  // Returns a plain pointer, not a Result as create does: GL supplies the default frame buffer
  // with the context, so there is no list of attachments to accept or refuse.
  static std::shared_ptr<GlFrameBuffer> back_buffer(GlGraphicsServer& server);
  ~GlFrameBuffer() override;

  // Both attachment getters return references into this object, so a caller must not hold them
  // longer than the frame buffer.
  const std::vector<Attachment>& color_attachments() const override { return colors_; }
  const std::optional<Attachment>& depth_attachment() const override { return depth_; }
  void set_cubemap_face(std::uint64_t attachment_index, CubeMapFace face, std::uint64_t level) override;
  void blit_to(GpuFrameBuffer& destination, std::int32_t src_x0, std::int32_t src_y0,
               std::int32_t src_x1, std::int32_t src_y1, std::int32_t dst_x0, std::int32_t dst_y0,
               std::int32_t dst_x1, std::int32_t dst_y1, bool copy_color, bool copy_depth,
               bool copy_stencil) override;
  void clear(IRect viewport, std::optional<Rgba8> color, std::optional<float> depth,
             std::optional<std::int32_t> stencil) override;
  void clear_color_float(IRect viewport, const std::array<float, 4>& color) override;
  std::optional<std::vector<std::uint8_t>> read_pixels(ReadTarget target) override;
  Result<DrawCallStatistics, FrameworkError> draw(const GeometryBuffer& geometry, IRect viewport,
                                                  const GpuProgram& program,
                                                  const DrawParameters& params,
                                                  std::span<const ResourceBindGroup> resources,
                                                  ElementRange range) override;
  // Takes the arguments of draw plus a count. In draw_elements that count is optional, which keeps
  // a request for zero instances distinct from a request without instancing.
  Result<DrawCallStatistics, FrameworkError> draw_instances(
      std::uint64_t instance_count, const GeometryBuffer& geometry, IRect viewport,
      const GpuProgram& program, const DrawParameters& params,
      std::span<const ResourceBindGroup> resources, ElementRange range) override;

  GLuint id() const { return id_; }
  // The name as the read-back messages show it: None for the window's frame buffer.
  std::string name_debug_form() const;

 private:
  // Leaves colors_ and depth_ empty. A factory that has attachments must fill them in afterwards,
  // or the getters will report none.
  GlFrameBuffer(std::weak_ptr<GlGraphicsServer> s, GLuint id) : server_(std::move(s)), id_(id) {}
  // Without an instance count the plain draw call is sent.
  Result<DrawCallStatistics, FrameworkError> draw_elements(std::optional<std::uint64_t> instances,
                                                           const GeometryBuffer& geometry,
                                                           IRect viewport, const GpuProgram& program,
                                                           const DrawParameters& params,
                                                           std::span<const ResourceBindGroup> resources,
                                                           ElementRange range);
  std::weak_ptr<GlGraphicsServer> server_;
  GLuint id_;
  std::optional<Attachment> depth_;
  std::vector<Attachment> colors_;
};

// A query object whose running state is held in active_query_: is_started looks at whether a kind
// is stored, not at which one. The result is optional, so a caller can poll for it over several
// frames instead of stalling.
class GlQuery final : public GpuQuery {
 public:
  static Result<std::shared_ptr<GlQuery>, FrameworkError> create(GlGraphicsServer& server);
  ~GlQuery() override;
  std::string debug_string() const override;
  void begin(QueryKind kind) override;
  void end() override;
  bool is_started() const override { return active_query_.has_value(); }
  std::optional<QueryResult> try_get_result() override;
  GLuint id() const { return id_; }

 private:
  GlQuery(std::weak_ptr<GlGraphicsServer> s, GLuint id) : pipeline_state_(std::move(s)), id_(id) {}
  std::weak_ptr<GlGraphicsServer> pipeline_state_;
  GLuint id_;
  // Records both that a query is running and its kind. glEndQuery takes a target and not a query
  // name, so the kind given at the start has to be remembered until the end.
  std::optional<QueryKind> active_query_;
};

// Reads pixels back through a GlBuffer without stalling the caller: schedule_pixels_transfer asks
// for the copy, and try_read collects it later. The fence marks the request in between.
class GlAsyncReadBuffer final : public GpuAsyncReadBuffer {
 public:
  static Result<std::shared_ptr<GlAsyncReadBuffer>, FrameworkError> create(
      GlGraphicsServer& server, std::string_view name, std::uint64_t pixel_size,
      std::uint64_t pixel_count);
  ~GlAsyncReadBuffer() override;
  Result<void, FrameworkError> schedule_pixels_transfer(GpuFrameBuffer& frame_buffer,
                                                        std::uint32_t color_buffer_index,
                                                        std::optional<IRect> region) override;
  // The pointer itself is the state, so code that deletes the sync object must also null fence_,
  // or the buffer would report a running request for good.
  bool is_request_running() const override { return fence_ != nullptr; }
  std::optional<std::vector<std::uint8_t>> try_read() override;

 private:
  GlAsyncReadBuffer(std::weak_ptr<GlGraphicsServer> s, std::shared_ptr<GlBuffer> b,
                    std::uint64_t size, std::uint64_t count)
      : server_(std::move(s)), buffer_(std::move(b)), pixel_size_(size), pixel_count_(count) {}
  std::weak_ptr<GlGraphicsServer> server_;
  std::shared_ptr<GlBuffer> buffer_;
  std::uint64_t pixel_size_;
  std::uint64_t pixel_count_;
  // A sync object is a GL resource of its own, released by glDeleteSync; overwriting the pointer
  // without that call leaks it.
  GLsync fence_ = nullptr;
};

// A vertex array with its vertex buffers and one element buffer. The three setters take different
// primitive types, while write_elements takes any of them as raw bytes with a kind, so a geometry
// holds one kind at a time.
class GlGeometryBuffer final : public GeometryBuffer {
 public:
  static Result<std::shared_ptr<GlGeometryBuffer>, FrameworkError> create(
      GlGraphicsServer& server, const GeometryBufferDescriptor& desc);
  ~GlGeometryBuffer() override;
  void set_buffer_data(std::uint64_t buffer_index, std::span<const std::uint8_t> bytes) override;
  std::uint64_t element_count() const override { return element_count_; }
  void set_triangles(std::span<const TriangleIndices> triangles) override;
  void set_lines(std::span<const LineIndices> lines) override;
  void set_points(std::span<const std::uint32_t> points) override;

  GLuint vertex_array() const { return vertex_array_; }
  ElementKind element_kind() const { return element_kind_; }

 private:
  GlGeometryBuffer(std::weak_ptr<GlGraphicsServer> s, GLuint vao) : server_(std::move(s)), vertex_array_(vao) {}
  // The kind and count travel with the bytes because the span alone is ambiguous: with 32-bit
  // indices, 24 bytes are two triangles, three lines or six points.
  void write_elements(ElementKind kind, std::span<const std::uint8_t> bytes, std::uint64_t count);
  std::weak_ptr<GlGraphicsServer> server_;
  GLuint vertex_array_;
  // Shared ownership keeps the GlBuffer objects, and with them their GL names, alive as long as
  // the geometry that draws from them.
  std::vector<std::shared_ptr<GlBuffer>> vertex_buffers_;
  std::shared_ptr<GlBuffer> element_buffer_;
  std::uint64_t element_count_ = 0;
  // Along with the zero count, this gives a geometry without elements a defined state: a valid
  // kind and nothing to draw.
  ElementKind element_kind_ = ElementKind::Triangle;
};

}  // namespace tesmo::gl
