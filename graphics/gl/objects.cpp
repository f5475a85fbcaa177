/*
 * Implements the OpenGL side of buffers, textures, samplers and frame buffers, and the draw path
 * that ties them together. Each object holds a GL name and a weak link to the server, so it may
 * outlive the server, in which case its destructor leaves GL alone. Texture, sampler and frame
 * buffer bindings go through the server's state cache, and code that binds or deletes behind the
 * cache must tell it, or a later bind could be skipped on stale knowledge. Buffer and texture
 * sizes are also added to the server's memory counters and taken off again on destruction. A draw
 * binds the frame buffer, state, program and resources first, then checks the element range, then
 * binds the vertex array and issues the call.
 */
#include "graphics/gl/objects.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cstring>
#include <limits>

#include "core/fatal.hpp"
#include "graphics/gl/program.hpp"
#include "graphics/gl/server.hpp"

namespace tesmo::gl {

namespace {

// Used where a lost server ends the program; other methods lock the weak pointer themselves and
// return an error, an empty value or nothing. The returned pointer keeps the server alive until
// the calling method ends, so references taken from it, such as gl() and cache(), stay valid for
// that long.
std::shared_ptr<GlGraphicsServer> require_server(const std::weak_ptr<GlGraphicsServer>& weak,
                                                 std::string_view what) {
  auto server = weak.lock();
  if (!server) fatal(fmt::format("{}: the graphics server is gone", what));
  return server;
}

template <class T>
std::span<const std::uint8_t> as_bytes_of(std::span<const T> items) {
  return {reinterpret_cast<const std::uint8_t*>(items.data()), items.size_bytes()};
}

constexpr GLsizeiptr MAX_BUFFER_BYTES = std::numeric_limits<GLsizeiptr>::max();

// The whole image of a rectangle texture from the bound read frame buffer, rows tightly packed,
// bottom row first. `pixel_kind` must have a read-back format (not block-compressed).
std::vector<std::uint8_t> read_whole_image(const GlFunctions& gl, PixelKind pixel_kind, const GpuTextureKind& kind) {
  // The caller must already have bound a complete read frame buffer and selected its read buffer,
  // since this reads whatever is current. Pack alignment 1 stops GL from padding rows: a 3-pixel
  // RGB8 row is 9 bytes, and an alignment of 4 would advance 12 bytes a row and run past the end
  // of the vector.
  std::vector<std::uint8_t> pixels(image_2d_size_in_bytes(pixel_kind, kind.width, kind.height));
  const GlPixelFormat format = gl_pixel_format(pixel_kind);
  gl.glPixelStorei(GL_PACK_ALIGNMENT, 1);
  gl.glReadPixels(0, 0, static_cast<GLsizei>(kind.width), static_cast<GLsizei>(kind.height), format.format,
                  format.type, pixels.data());
  return pixels;
}

}  // namespace

// Maps a pixel kind to its internal format, the client format and type, and the row alignment used
// for uploads. For every uncompressed kind the alignment divides the byte size of one pixel, so GL
// expects no padding between rows whatever the width: RGB16 has 6 bytes a pixel and uses 2. Keep
// that property when adding a kind.
GlPixelFormat gl_pixel_format(PixelKind kind) {
  switch (kind) {
    case PixelKind::R32F: return {GL_R32F, GL_RED, GL_FLOAT, 4};
    // Unsigned integer kinds need the _INTEGER client format; GL rejects a plain GL_RED upload
    // into an integer texture.
    case PixelKind::R32UI: return {GL_R32UI, GL_RED_INTEGER, GL_UNSIGNED_INT, 4};
    case PixelKind::R16F: return {GL_R16F, GL_RED, GL_HALF_FLOAT, 2};
    case PixelKind::D32F: return {GL_DEPTH_COMPONENT32F, GL_DEPTH_COMPONENT, GL_FLOAT, 4};
    case PixelKind::D16: return {GL_DEPTH_COMPONENT16, GL_DEPTH_COMPONENT, GL_UNSIGNED_SHORT, 2};
    case PixelKind::D24S8: return {GL_DEPTH24_STENCIL8, GL_DEPTH_STENCIL, GL_UNSIGNED_INT_24_8, 4};
    case PixelKind::RGBA8: return {GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, 4};
    case PixelKind::SRGBA8: return {GL_SRGB8_ALPHA8, GL_RGBA, GL_UNSIGNED_BYTE, 4};
    case PixelKind::RGB8: return {GL_RGB8, GL_RGB, GL_UNSIGNED_BYTE, 1};
    case PixelKind::SRGB8: return {GL_SRGB8, GL_RGB, GL_UNSIGNED_BYTE, 1};
    // The storage is ordinary RGBA8; the client format makes GL swap red and blue during the
    // transfer, so shaders see the usual channel order.
    case PixelKind::BGRA8: return {GL_RGBA8, GL_BGRA, GL_UNSIGNED_BYTE, 4};
    case PixelKind::BGR8: return {GL_RGB8, GL_BGR, GL_UNSIGNED_BYTE, 1};
    case PixelKind::RG8: return {GL_RG8, GL_RG, GL_UNSIGNED_BYTE, 2};
    // Luminance and alpha are stored as red and green. GlTexture::set_data sets the swizzle that
    // spreads them over the four channels a shader reads.
    case PixelKind::LuminanceAlpha8: return {GL_RG8, GL_RG, GL_UNSIGNED_BYTE, 2};
    case PixelKind::LuminanceAlpha16: return {GL_RG16, GL_RG, GL_UNSIGNED_SHORT, 4};
    case PixelKind::RG16: return {GL_RG16, GL_RG, GL_UNSIGNED_SHORT, 4};
    case PixelKind::RG16F: return {GL_RG16F, GL_RG, GL_HALF_FLOAT, 4};
    case PixelKind::R8: return {GL_R8, GL_RED, GL_UNSIGNED_BYTE, 1};
    case PixelKind::Luminance8: return {GL_R8, GL_RED, GL_UNSIGNED_BYTE, 1};
    case PixelKind::Luminance16: return {GL_R16, GL_RED, GL_UNSIGNED_SHORT, 2};
    case PixelKind::R8UI: return {GL_R8UI, GL_RED_INTEGER, GL_UNSIGNED_BYTE, 1};
    case PixelKind::R16: return {GL_R16, GL_RED, GL_UNSIGNED_SHORT, 2};
    case PixelKind::RGB16: return {GL_RGB16, GL_RGB, GL_UNSIGNED_SHORT, 2};
    case PixelKind::RGBA16: return {GL_RGBA16, GL_RGBA, GL_UNSIGNED_SHORT, 4};
    // Block-compressed kinds have no client format or type, hence the zeros. They go through the
    // glCompressedTexImage calls and are turned away before any read-back, so neither zero reaches
    // GL.
    case PixelKind::DXT1RGB: return {GL_COMPRESSED_RGB_S3TC_DXT1_EXT, 0, 0, 4};
    case PixelKind::DXT1RGBA: return {GL_COMPRESSED_RGBA_S3TC_DXT1_EXT, 0, 0, 4};
    case PixelKind::DXT3RGBA: return {GL_COMPRESSED_RGBA_S3TC_DXT3_EXT, 0, 0, 4};
    case PixelKind::DXT5RGBA: return {GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, 0, 0, 4};
    case PixelKind::RGB32F: return {GL_RGB32F, GL_RGB, GL_FLOAT, 4};
    case PixelKind::RGBA32F: return {GL_RGBA32F, GL_RGBA, GL_FLOAT, 4};
    case PixelKind::RGB16F: return {GL_RGB16F, GL_RGB, GL_HALF_FLOAT, 2};
    case PixelKind::RGBA16F: return {GL_RGBA16F, GL_RGBA, GL_HALF_FLOAT, 4};
    case PixelKind::R8RGTC: return {GL_COMPRESSED_RED_RGTC1, 0, 0, 4};
    case PixelKind::RG8RGTC: return {GL_COMPRESSED_RG_RGTC2, 0, 0, 4};
    // Packed: 4 bytes a pixel, so nothing reads or writes past a 4-byte-a-pixel list.
    case PixelKind::R11G11B10F: return {GL_R11F_G11F_B10F, GL_RGB, GL_UNSIGNED_INT_10F_11F_11F_REV, 1};
    case PixelKind::RGB10A2: return {GL_RGB10_A2, GL_RGBA, GL_UNSIGNED_INT_2_10_10_10_REV, 4};
  }
  fatal("unknown pixel kind");
}

GLenum gl_texture_target(GpuTextureKind::Type type) {
  switch (type) {
    case GpuTextureKind::Type::Line: return GL_TEXTURE_1D;
    case GpuTextureKind::Type::Rectangle: return GL_TEXTURE_2D;
    case GpuTextureKind::Type::Cube: return GL_TEXTURE_CUBE_MAP;
    case GpuTextureKind::Type::Volume: return GL_TEXTURE_3D;
  }
  return GL_TEXTURE_2D;
}

GLenum gl_buffer_target(BufferKind kind) {
  // Indexed by the enum's numeric value, so the order here must follow BufferKind, and a new
  // enumerator needs an entry or the lookup runs past the table.
  static constexpr GLenum MAP[] = {GL_ARRAY_BUFFER, GL_ELEMENT_ARRAY_BUFFER, GL_UNIFORM_BUFFER,
                                   GL_PIXEL_PACK_BUFFER, GL_PIXEL_UNPACK_BUFFER};
  return MAP[static_cast<std::size_t>(kind)];
}

GLenum gl_buffer_usage(BufferUsage usage) {
  // Three groups of draw, read and copy, for stream, static and dynamic in turn; the index is the
  // numeric value of BufferUsage, so both must keep the same order.
  static constexpr GLenum MAP[] = {GL_STREAM_DRAW,  GL_STREAM_READ,  GL_STREAM_COPY,
                                   GL_STATIC_DRAW,  GL_STATIC_READ,  GL_STATIC_COPY,
                                   GL_DYNAMIC_DRAW, GL_DYNAMIC_READ, GL_DYNAMIC_COPY};
  return MAP[static_cast<std::size_t>(usage)];
}

// ---------------------------------------------------------------------------------------------
// Buffers

Result<std::shared_ptr<GlBuffer>, FrameworkError> GlBuffer::create(GlGraphicsServer& server,
                                                                   const GpuBufferDescriptor& desc) {
  // glBufferData takes a signed size, so a larger 64-bit value would turn negative in the cast
  // below.
  if (desc.size > static_cast<std::uint64_t>(MAX_BUFFER_BYTES))
    return Err{FrameworkError::custom(fmt::format("Buffer size {} is too large", desc.size))};
  const GlFunctions& gl = server.gl();
  GLuint id = 0;
  gl.glGenBuffers(1, &id);
  if (id == 0) return Err{FrameworkError::custom("Unable to create Buffer object")};
  // From here the shared pointer owns the GL name. size_ and the memory counter are raised by the
  // same amount further down, so that the destructor takes off exactly what was added.
  auto buffer = std::shared_ptr<GlBuffer>(new GlBuffer(server.weak_gl(), id, desc.kind, desc.usage));
  const GLenum target = gl_buffer_target(desc.kind);
  gl.glBindBuffer(target, id);
  server.label(GL_BUFFER, id, desc.name);
  // A zero-sized buffer gets no storage yet; the first non-empty write_data finds size_ at 0 and
  // allocates it.
  if (desc.size > 0)
    gl.glBufferData(target, static_cast<GLsizeiptr>(desc.size), nullptr, gl_buffer_usage(desc.usage));
  // A pixel pack or unpack buffer left bound would make GL treat the pointers of later image
  // transfers as offsets into that buffer.
  gl.glBindBuffer(target, 0);
  buffer->size_ = desc.size;
  server.memory().buffers += desc.size;
  return buffer;
}

GlBuffer::~GlBuffer() {
  auto server = server_.lock();
  if (!server) return;
  server->memory().buffers -= size_;
  server->gl().glDeleteBuffers(1, &id_);
}

// Grows the buffer when needed and never shrinks it. With a 100-byte buffer, writing 160 bytes
// reallocates and adds 60 to the counter; writing 40 bytes after that replaces the first 40, keeps
// the other 120 and leaves size_ at 160. Empty data succeeds without touching GL, even when the
// server is gone.
Result<void, FrameworkError> GlBuffer::write_data(std::span<const std::uint8_t> data) {
  if (data.empty()) return {};
  auto server = server_.lock();
  if (!server) return Err{FrameworkError(framework_error::GraphicsServerUnavailable{})};
  const GlFunctions& gl = server->gl();
  const GLenum target = gl_buffer_target(kind_);
  gl.glBindBuffer(target, id_);
  if (data.size() > size_) {
    server->memory().buffers += data.size() - size_;
    gl.glBufferData(target, static_cast<GLsizeiptr>(data.size()), data.data(), gl_buffer_usage(usage_));
    size_ = data.size();
  } else {
    gl.glBufferSubData(target, 0, static_cast<GLsizeiptr>(data.size()), data.data());
  }
  return {};
}

// Copies from the start of the buffer through a read mapping. Asking for more than size_ bytes is
// a caller error and ends the program, while a lost server or a failed mapping comes back as an
// error. A zero-length request returns before the mapping, because GL refuses to map an empty
// range.
Result<void, FrameworkError> GlBuffer::read_data(std::span<std::uint8_t> destination) {
  auto server = server_.lock();
  if (!server) return Err{FrameworkError(framework_error::GraphicsServerUnavailable{})};
  if (destination.size() > size_)
    fatal(fmt::format("Buffer read of {} bytes from a buffer of {} bytes", destination.size(), size_));
  if (destination.empty()) return {};
  const GlFunctions& gl = server->gl();
  const GLenum target = gl_buffer_target(kind_);
  gl.glBindBuffer(target, id_);
  const void* mapped =
      gl.glMapBufferRange(target, 0, static_cast<GLsizeiptr>(destination.size()), GL_MAP_READ_BIT);
  if (!mapped) {
    gl.glBindBuffer(target, 0);
    return Err{FrameworkError::custom("Unable to map the buffer for reading")};
  }
  std::memcpy(destination.data(), mapped, destination.size());
  gl.glUnmapBuffer(target);
  gl.glBindBuffer(target, 0);
  return {};
}

// ---------------------------------------------------------------------------------------------
// Textures

std::uint64_t last_complete_level(const GpuTextureKind& kind, std::uint64_t mip_count) {
  std::uint64_t smallest = kind.width;
  switch (kind.type) {
    case GpuTextureKind::Type::Line:
    case GpuTextureKind::Type::Cube: break;
    case GpuTextureKind::Type::Rectangle: smallest = std::min(kind.width, kind.height); break;
    case GpuTextureKind::Type::Volume: smallest = std::min({kind.width, kind.height, kind.depth}); break;
  }
  std::uint64_t last = 0;
  while (last + 1 < mip_count && last + 1 < 64 && (smallest >> (last + 1)) >= 1) ++last;
  return last;
}

// Binds a texture for the length of a scope so that glTex* calls can reach it. A free unit is
// taken from the cache so that units in use keep their textures; having none left ends the
// program. The glTex* calls that follow act on the active unit, so they rely on set_texture having
// made this one active.
TempBinding::TempBinding(GlGraphicsServer& server, const GlTexture& texture)
    : server_(server), target_(texture.target()) {
  auto unit = server.cache().free_texture_unit();
  if (!unit) fatal("Texture units limit exceeded!");
  unit_ = *unit;
  server.cache().set_texture(unit_, target_, texture.id());
}

// The unit's target goes back to 0 through the cache, so the cache and GL agree and the unit can
// be handed out again.
TempBinding::~TempBinding() { server_.cache().set_texture(unit_, target_, 0); }

Result<std::shared_ptr<GlTexture>, FrameworkError> GlTexture::create(GlGraphicsServer& server,
                                                                     const GpuTextureDescriptor& desc) {
  // A count of 0 is treated as 1, which also keeps the subtraction on the next line from wrapping
  // round.
  const std::uint64_t mip_count = std::max<std::uint64_t>(desc.mip_count, 1);
  std::uint64_t max_level = std::min(desc.max_level, mip_count - 1);
  // Narrows the requested range to levels that have pixels. For a 16x4 rectangle with 5 levels, a
  // requested maximum of 1000 becomes 4 and then 2, since 4 >> 2 is 1 and 4 >> 3 is 0; a base
  // level of 3 is then pulled down to 2 so that base never exceeds maximum.
  max_level = std::min(max_level, last_complete_level(desc.kind, mip_count));
  const std::uint64_t base_level = std::min(desc.base_level, max_level);

  const GlFunctions& gl = server.gl();
  GLuint id = 0;
  gl.glGenTextures(1, &id);
  if (id == 0) return Err{FrameworkError::custom("Unable to create Texture object")};
  auto texture = std::shared_ptr<GlTexture>(new GlTexture(server.weak_gl(), id));
  // The texture is already owned by the shared pointer, so a failed upload releases the GL name on
  // the way out.
  TESMO_TRY_VOID(texture->set_data(desc.kind, desc.pixel_kind, desc.mip_count, desc.data));

  TempBinding binding(server, *texture);
  server.label(GL_TEXTURE, id, desc.name);
  // These must follow set_data, which writes its own GL_TEXTURE_MAX_LEVEL for the full level range
  // and would overwrite the narrower one.
  gl.glTexParameteri(binding.target(), GL_TEXTURE_BASE_LEVEL, static_cast<GLint>(base_level));
  gl.glTexParameteri(binding.target(), GL_TEXTURE_MAX_LEVEL, static_cast<GLint>(max_level));
  return texture;
}

GlTexture::~GlTexture() {
  auto server = server_.lock();
  if (!server) return;
  server->memory().textures -= bytes_;
  // GL may give a deleted name to the next texture. If the cache still remembered the old one as
  // bound, it could take the new texture for already bound and skip the bind.
  server->cache().forget_texture(id_);
  server->gl().glDeleteTextures(1, &id_);
}

// Defines or redefines the whole texture, all levels at once. When data is given, it must hold
// exactly the bytes of every level; without data, GL allocates storage with undefined contents,
// which is refused for compressed kinds. Size and kind checks come before any change, so a
// rejected call leaves the previous image, kind and memory count as they were.
Result<void, FrameworkError> GlTexture::set_data(GpuTextureKind kind, PixelKind pixel_kind,
                                                 std::uint64_t mip_count,
                                                 std::optional<std::span<const std::uint8_t>> data) {
  // Levels are used as shift counts on 64-bit sides below, and a shift by 64 or more is undefined.
  mip_count = std::clamp<std::uint64_t>(mip_count, 1, 64);
  const std::uint64_t total = texture_byte_size(kind, pixel_kind, mip_count);
  if (data && data->size() != total)
    return Err{FrameworkError(framework_error::InvalidTextureData{total, data->size()})};
  const bool compressed = is_compressed(pixel_kind);
  if (compressed && !data) return Err{FrameworkError(framework_error::EmptyTextureData{})};
  // Every side of GL's image calls is a signed 32-bit count.
  constexpr std::uint64_t MAX_SIDE = static_cast<std::uint64_t>(std::numeric_limits<GLsizei>::max());
  if (kind.width > MAX_SIDE || kind.height > MAX_SIDE || kind.depth > MAX_SIDE)
    return Err{FrameworkError(framework_error::InvalidTextureData{total, data ? data->size() : 0})};

  auto server = require_server(server_, "Texture definition");
  const GlFunctions& gl = server->gl();
  // Re-definitions move the counter by the difference, so it never underflows.
  server->memory().textures = server->memory().textures - bytes_ + total;
  bytes_ = total;
  kind_ = kind;
  pixel_kind_ = pixel_kind;

  TempBinding binding(*server, *this);
  const GLenum target = binding.target();
  // GL's default maximum level is 1000, which would make a texture with fewer levels incomplete
  // under mipmap filtering. The limit also leaves out levels whose shorter side has already
  // reached zero.
  gl.glTexParameteri(target, GL_TEXTURE_MAX_LEVEL,
                     static_cast<GLint>(last_complete_level(kind, mip_count)));
  const GlPixelFormat format = gl_pixel_format(pixel_kind);
  // Unpack alignment is global GL state, so it is set before each uncompressed upload instead of
  // trusting what the last one left. Three RGB8 pixels are 9 bytes a row; with GL's default of 4
  // it would step 12 bytes and skew the image.
  if (!compressed) gl.glPixelStorei(GL_UNPACK_ALIGNMENT, format.alignment);
  const bool luminance = pixel_kind == PixelKind::Luminance8 || pixel_kind == PixelKind::Luminance16 ||
                         pixel_kind == PixelKind::LuminanceAlpha8 ||
                         pixel_kind == PixelKind::LuminanceAlpha16;
  if (luminance && gl.has_extension("GL_ARB_texture_swizzle")) {
    const bool alpha = pixel_kind == PixelKind::LuminanceAlpha8 || pixel_kind == PixelKind::LuminanceAlpha16;
    // Makes a one- or two-channel texture read like luminance: red is repeated in RGB, and alpha
    // comes from green or is fixed at 1. A LuminanceAlpha8 texel stored as (200, 128) is sampled
    // as (200, 200, 200, 128), and a Luminance8 texel of 200 as (200, 200, 200, 255), before
    // normalising.
    const GLint swizzle[4] = {GL_RED, GL_RED, GL_RED, alpha ? GL_GREEN : GL_ONE};
    gl.glTexParameteriv(target, GL_TEXTURE_SWIZZLE_RGBA, swizzle);
  }

  const GLint internal = static_cast<GLint>(format.internal_format);
  std::uint64_t offset = 0;
  // A null pointer tells GL to allocate the level without filling it. The offset still advances in
  // that case, but nothing is read through it.
  auto pixels = [&](std::uint64_t at) -> const void* {
    return data ? data->data() + at : nullptr;
  };
  // The data is laid out level by level from the largest, with no gaps, and offset walks through
  // it by the size of each image. The size helpers used here and texture_byte_size above must
  // agree, or the last levels would read outside the span.
  for (std::uint64_t level = 0; level < mip_count; ++level) {
    const GLint l = static_cast<GLint>(level);
    const auto w = static_cast<GLsizei>(kind.width >> level);
    const auto h = static_cast<GLsizei>(kind.height >> level);
    const auto d = static_cast<GLsizei>(kind.depth >> level);
    switch (kind.type) {
      case GpuTextureKind::Type::Line: {
        const std::uint64_t size = image_1d_size_in_bytes(pixel_kind, kind.width >> level);
        if (compressed)
          gl.glCompressedTexImage1D(target, l, format.internal_format, w, 0, static_cast<GLsizei>(size), pixels(offset));
        else
          gl.glTexImage1D(target, l, internal, w, 0, format.format, format.type, pixels(offset));
        offset += size;
        break;
      }
      case GpuTextureKind::Type::Rectangle: {
        const std::uint64_t size = image_2d_size_in_bytes(pixel_kind, kind.width >> level, kind.height >> level);
        if (compressed)
          gl.glCompressedTexImage2D(target, l, format.internal_format, w, h, 0, static_cast<GLsizei>(size), pixels(offset));
        else
          gl.glTexImage2D(target, l, internal, w, h, 0, format.format, format.type, pixels(offset));
        offset += size;
        break;
      }
      case GpuTextureKind::Type::Cube: {
        const std::uint64_t size = image_2d_size_in_bytes(pixel_kind, kind.width >> level, kind.width >> level);
        // Six square faces for each level, in GL's order +X, -X, +Y, -Y, +Z, -Z, with width used
        // for both sides. In a 4x4 RGBA8 cube with 2 levels, the faces of level 0 start at 0, 64,
        // 128, 192, 256 and 320, and those of level 1 start at 384 and go on in steps of 16.
        for (GLenum face = 0; face < 6; ++face) {
          const GLenum face_target = GL_TEXTURE_CUBE_MAP_POSITIVE_X + face;
          if (compressed)
            gl.glCompressedTexImage2D(face_target, l, format.internal_format, w, w, 0,
                                      static_cast<GLsizei>(size), pixels(offset));
          else
            gl.glTexImage2D(face_target, l, internal, w, w, 0, format.format, format.type, pixels(offset));
          offset += size;
        }
        break;
      }
      case GpuTextureKind::Type::Volume: {
        const std::uint64_t size = image_3d_size_in_bytes(pixel_kind, kind.width >> level,
                                                          kind.height >> level, kind.depth >> level);
        if (compressed)
          gl.glCompressedTexImage3D(target, l, format.internal_format, w, h, d, 0,
                                    static_cast<GLsizei>(size), pixels(offset));
        else
          gl.glTexImage3D(target, l, internal, w, h, d, 0, format.format, format.type, pixels(offset));
        offset += size;
        break;
      }
    }
  }
  return {};
}

// Reads level 0 by attaching the texture to a temporary frame buffer, which is deleted before
// returning. Cube, line, volume and compressed textures give an error.
Result<std::vector<std::uint8_t>, FrameworkError> GlTexture::read_pixels() {
  auto server = server_.lock();
  if (!server) return Err{FrameworkError(framework_error::GraphicsServerUnavailable{})};
  if (kind_.type != GpuTextureKind::Type::Rectangle)
    return Err{FrameworkError::custom("Only rectangular textures can be read from GPU!")};
  if (is_compressed(pixel_kind_))
    return Err{FrameworkError::custom("Block-compressed textures cannot be read from GPU!")};
  // GL ES has no texture image read, so every context reads through a frame buffer of its own.
  const GlFunctions& gl = server->gl();
  GLuint frame_buffer = 0;
  gl.glGenFramebuffers(1, &frame_buffer);
  if (frame_buffer == 0) return Err{FrameworkError::custom("Unable to create Framebuffer object")};
  // The attachment point must suit the format, or the frame buffer is incomplete: combined
  // depth-stencil, depth alone, or colour for everything else.
  GLenum point = GL_COLOR_ATTACHMENT0;
  if (pixel_kind_ == PixelKind::D24S8) point = GL_DEPTH_STENCIL_ATTACHMENT;
  else if (pixel_kind_ == PixelKind::D32F || pixel_kind_ == PixelKind::D16) point = GL_DEPTH_ATTACHMENT;
  server->cache().set_read_framebuffer(frame_buffer);
  gl.glFramebufferTexture2D(GL_READ_FRAMEBUFFER, point, GL_TEXTURE_2D, id_, 0);
  // A depth texture leaves no colour attachment to read from, and desktop GL can report a frame
  // buffer as incomplete when its read buffer names an empty attachment.
  gl.glReadBuffer(point == GL_COLOR_ATTACHMENT0 ? GL_COLOR_ATTACHMENT0 : GL_NONE);
  // Starts out as the failure and is replaced once the frame buffer proves complete, so both
  // outcomes pass through the same clean-up below.
  Result<std::vector<std::uint8_t>, FrameworkError> result =
      Err{FrameworkError(framework_error::FailedToConstructFBO{})};
  if (gl.glCheckFramebufferStatus(GL_READ_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE)
    result = read_whole_image(gl, pixel_kind_, kind_);
  // Deleting a bound frame buffer makes GL fall back to 0 without the cache knowing, so the cache
  // lets go of it first.
  server->cache().unbind_framebuffer_if_bound(frame_buffer);
  gl.glDeleteFramebuffers(1, &frame_buffer);
  return result;
}

// ---------------------------------------------------------------------------------------------
// Samplers

Result<std::shared_ptr<GlSampler>, FrameworkError> GlSampler::create(GlGraphicsServer& server,
                                                                     const GpuSamplerDescriptor& d) {
  // These tables are indexed by the numeric values of the filter and wrap enums, so their order
  // must follow the enum declarations.
  static constexpr GLenum MIN[] = {GL_NEAREST, GL_NEAREST_MIPMAP_NEAREST, GL_NEAREST_MIPMAP_LINEAR,
                                   GL_LINEAR,  GL_LINEAR_MIPMAP_NEAREST,  GL_LINEAR_MIPMAP_LINEAR};
  static constexpr GLenum MAG[] = {GL_NEAREST, GL_LINEAR};
  static constexpr GLenum WRAP[] = {GL_REPEAT, GL_CLAMP_TO_EDGE, GL_CLAMP_TO_BORDER,
                                    GL_MIRRORED_REPEAT, GL_MIRROR_CLAMP_TO_EDGE};
  const GlFunctions& gl = server.gl();
  GLuint id = 0;
  gl.glGenSamplers(1, &id);
  if (id == 0) return Err{FrameworkError::custom("Unable to create Sampler object")};
  auto sampler = std::shared_ptr<GlSampler>(new GlSampler(server.weak_gl(), id));
  gl.glBindSampler(0, id);
  gl.glSamplerParameteri(id, GL_TEXTURE_MAG_FILTER, static_cast<GLint>(MAG[static_cast<int>(d.mag_filter)]));
  gl.glSamplerParameteri(id, GL_TEXTURE_MIN_FILTER, static_cast<GLint>(MIN[static_cast<int>(d.min_filter)]));
  gl.glSamplerParameterf(id, GL_TEXTURE_LOD_BIAS, d.lod_bias);
  gl.glSamplerParameterf(id, GL_TEXTURE_MIN_LOD, d.min_lod);
  gl.glSamplerParameterf(id, GL_TEXTURE_MAX_LOD, d.max_lod);
  // The anisotropy parameter exists only with the extension (core from 4.6).
  if (gl.has_extension("GL_EXT_texture_filter_anisotropic") ||
      gl.has_extension("GL_ARB_texture_filter_anisotropic") ||
      (!gl.version.es && gl.version.at_least(4, 6)))
    gl.glSamplerParameterf(id, GL_TEXTURE_MAX_ANISOTROPY, std::clamp(d.anisotropy, 1.0f, 16.0f));
  gl.glSamplerParameteri(id, GL_TEXTURE_WRAP_S, static_cast<GLint>(WRAP[static_cast<int>(d.s_wrap_mode)]));
  gl.glSamplerParameteri(id, GL_TEXTURE_WRAP_T, static_cast<GLint>(WRAP[static_cast<int>(d.t_wrap_mode)]));
  gl.glSamplerParameteri(id, GL_TEXTURE_WRAP_R, static_cast<GLint>(WRAP[static_cast<int>(d.r_wrap_mode)]));
  gl.glBindSampler(0, 0);
  // The binds in this function went straight to GL, past the cache. Unit 0 now has no sampler, and
  // the cache has to record that, or the next draw could believe its earlier sampler is still
  // bound there.
  server.cache().note_sampler(0, 0);
  return sampler;
}

GlSampler::~GlSampler() {
  if (auto server = state_.lock()) {
    // As with textures, the name may be reused by GL, so the cache must drop it before it is
    // deleted.
    server->cache().forget_sampler(id_);
    server->gl().glDeleteSamplers(1, &id_);
  }
}

std::string GlSampler::debug_string() const {
  return fmt::format("GlSampler {{ state: (Weak), id: {} }}", id_);
}

// ---------------------------------------------------------------------------------------------
// Frame buffers

namespace {

GlTexture& gl_texture_of(const Attachment& attachment) {
  if (!attachment.texture) fatal("An attachment needs a texture");
  return expect_gl<GlTexture>(*attachment.texture, "Must be OpenGL texture");
}

// Attaches one texture level to the frame buffer currently bound to GL_FRAMEBUFFER, using the call
// that suits the texture's shape. A cube without a chosen face uses +X, and a volume is attached
// by its first slice.
void attach(const GlGraphicsServer& server, GLenum point, const Attachment& attachment) {
  const GlFunctions& gl = server.gl();
  GlTexture& texture = gl_texture_of(attachment);
  const GLint level = static_cast<GLint>(attachment.level);
  switch (texture.kind().type) {
    case GpuTextureKind::Type::Line:
      gl.glFramebufferTexture(GL_FRAMEBUFFER, point, texture.id(), level);
      break;
    case GpuTextureKind::Type::Rectangle:
      gl.glFramebufferTexture2D(GL_FRAMEBUFFER, point, GL_TEXTURE_2D, texture.id(), level);
      break;
    case GpuTextureKind::Type::Cube: {
      // The enum value is added to the +X target, so CubeMapFace must number its faces in GL's
      // order, +X being 0.
      const GLenum face = static_cast<GLenum>(attachment.cube_map_face.value_or(CubeMapFace::PositiveX));
      gl.glFramebufferTexture2D(GL_FRAMEBUFFER, point, GL_TEXTURE_CUBE_MAP_POSITIVE_X + face,
                                texture.id(), level);
      break;
    }
    case GpuTextureKind::Type::Volume:
      // OpenGL ES has no glFramebufferTexture3D; the layer call attaches the same slice 0.
      if (server.kind() == GlKind::OpenGLES)
        gl.glFramebufferTextureLayer(GL_FRAMEBUFFER, point, texture.id(), level, 0);
      else
        gl.glFramebufferTexture3D(GL_FRAMEBUFFER, point, GL_TEXTURE_3D, texture.id(), level, 0);
      break;
  }
}

}  // namespace

// Builds a frame buffer from an optional depth attachment and a list of colour attachments. Colour
// i goes to attachment point i and draw buffer i, so the list order decides which fragment output
// lands in which texture. Attachments of the wrong kind end the program, while a combination GL
// finds incomplete is returned as an error.
Result<std::shared_ptr<GlFrameBuffer>, FrameworkError> GlFrameBuffer::create(
    GlGraphicsServer& server, std::optional<Attachment> depth, std::vector<Attachment> colors) {
  // Colour attachment points are numbered within the 32 GL defines.
  if (colors.size() > 32) fatal("Too many colour attachments");
  const GlFunctions& gl = server.gl();
  GLuint id = 0;
  gl.glGenFramebuffers(1, &id);
  if (id == 0) return Err{FrameworkError::custom("Unable to create Framebuffer object")};
  auto frame_buffer = std::shared_ptr<GlFrameBuffer>(new GlFrameBuffer(server.weak_gl(), id));
  server.cache().set_framebuffer(id);
  if (depth) {
    switch (depth->kind) {
      case AttachmentKind::DepthStencil: attach(server, GL_DEPTH_STENCIL_ATTACHMENT, *depth); break;
      case AttachmentKind::Depth: attach(server, GL_DEPTH_ATTACHMENT, *depth); break;
      case AttachmentKind::Color: fatal("Attempt to use color attachment as depth/stencil!");
    }
  }
  std::vector<GLenum> draw_buffers;
  for (std::size_t i = 0; i < colors.size(); ++i) {
    if (colors[i].kind != AttachmentKind::Color) fatal("A colour attachment must be of kind Color");
    const GLenum point = GL_COLOR_ATTACHMENT0 + static_cast<GLenum>(i);
    attach(server, point, colors[i]);
    draw_buffers.push_back(point);
  }
  if (draw_buffers.empty()) {
    // A depth-only frame buffer has no colour point to draw to, so its draw buffer list is a
    // single GL_NONE in place of the default first colour attachment.
    const GLenum none = GL_NONE;
    gl.glDrawBuffers(1, &none);
  } else {
    gl.glDrawBuffers(static_cast<GLsizei>(draw_buffers.size()), draw_buffers.data());
  }
  const GLenum status = gl.glCheckFramebufferStatus(GL_FRAMEBUFFER);
  // The status is read before this unbind, because the check applies to whatever is bound at that
  // moment. On failure the shared pointer then deletes the name.
  server.cache().set_framebuffer(0);
  if (status != GL_FRAMEBUFFER_COMPLETE) return Err{FrameworkError(framework_error::FailedToConstructFBO{})};
  // The attachments are kept because clear, read_pixels and set_cubemap_face look up the textures
  // and their kinds again later.
  frame_buffer->depth_ = std::move(depth);
  frame_buffer->colors_ = std::move(colors);
  return frame_buffer;
}

// Wraps the window's own frame buffer, which GL numbers 0. It has no stored attachments, so
// read_pixels returns nothing for it, set_cubemap_face ends the program, and clear takes its
// glClear branch.
std::shared_ptr<GlFrameBuffer> GlFrameBuffer::back_buffer(GlGraphicsServer& server) {
  return std::shared_ptr<GlFrameBuffer>(new GlFrameBuffer(server.weak_gl(), 0));
}

GlFrameBuffer::~GlFrameBuffer() {
  auto server = server_.lock();
  if (!server) return;
  server->cache().unbind_framebuffer_if_bound(id_);
  // Name 0 belongs to the window's context and is not ours to delete.
  if (id_ != 0) server->gl().glDeleteFramebuffers(1, &id_);
}

std::string GlFrameBuffer::name_debug_form() const {
  return id_ == 0 ? std::string("None") : fmt::format("Some({})", id_);
}

// Points an existing colour attachment at another face and level, for example to render the six
// sides of a cube map in turn with one frame buffer. The attachment must hold a cube texture,
// since the target is computed from the face. The stored attachment is updated as well, so it
// matches what GL has.
void GlFrameBuffer::set_cubemap_face(std::uint64_t index, CubeMapFace face, std::uint64_t level) {
  auto server = require_server(server_, "Cube-map face change");
  server->cache().set_framebuffer(id_);
  if (index >= colors_.size()) fatal("Colour attachment index out of range");
  Attachment& attachment = colors_[index];
  attachment.cube_map_face = face;
  attachment.level = level;
  GlTexture& texture = gl_texture_of(attachment);
  server->gl().glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0 + static_cast<GLenum>(index),
                                      GL_TEXTURE_CUBE_MAP_POSITIVE_X + static_cast<GLenum>(face),
                                      texture.id(), static_cast<GLint>(level));
}

void GlFrameBuffer::blit_to(GpuFrameBuffer& destination, std::int32_t sx0, std::int32_t sy0,
                            std::int32_t sx1, std::int32_t sy1, std::int32_t dx0, std::int32_t dy0,
                            std::int32_t dx1, std::int32_t dy1, bool color, bool depth, bool stencil) {
  auto server = require_server(server_, "Blit");
  auto& dest = expect_gl<GlFrameBuffer>(destination, "Must be OpenGL frame buffer");
  GLbitfield mask = 0;
  if (color) mask |= GL_COLOR_BUFFER_BIT;
  if (depth) mask |= GL_DEPTH_BUFFER_BIT;
  if (stencil) mask |= GL_STENCIL_BUFFER_BIT;
  // A blit is clipped by the scissor box: one left on by an earlier draw would copy a part.
  server->cache().set_scissor_test(false);
  server->cache().set_read_framebuffer(id_);
  server->cache().set_draw_framebuffer(dest.id_);
  // Nearest filtering is required by GL whenever depth or stencil is part of the mask, so it is
  // used for colour too; a blit that changes size is therefore not smoothed.
  server->gl().glBlitFramebuffer(sx0, sy0, sx1, sy1, dx0, dy0, dx1, dy1, mask, GL_NEAREST);
}

// Clears the parts that have a value and leaves the others alone. Scissor and write masks left by
// an earlier draw also limit clears, so the scissor test is turned off and the masks of the
// cleared parts are reset first. Depth or stencil values for which the frame buffer has no
// attachment are ignored.
void GlFrameBuffer::clear(IRect viewport, std::optional<Rgba8> color, std::optional<float> depth,
                          std::optional<std::int32_t> stencil) {
  auto server = require_server(server_, "Clear");
  GlStateCache& cache = server->cache();
  const GlFunctions& gl = server->gl();
  cache.set_scissor_test(false);
  cache.set_viewport(viewport);
  cache.set_framebuffer(id_);
  // The window's buffer has no attachment list to go through, so one glClear with a combined mask
  // does the work. The colour loop at the end then runs over an empty list and adds nothing.
  if (id_ == 0) {
    GLbitfield mask = 0;
    if (color) {
      cache.set_color_write(ColorMask{});
      cache.set_clear_color(*color);
      mask |= GL_COLOR_BUFFER_BIT;
    }
    if (depth) {
      cache.set_depth_write(true);
      cache.set_clear_depth(*depth);
      mask |= GL_DEPTH_BUFFER_BIT;
    }
    if (stencil) {
      cache.set_stencil_mask(0xFFFF'FFFF);
      cache.set_clear_stencil(*stencil);
      mask |= GL_STENCIL_BUFFER_BIT;
    }
    gl.glClear(mask);
  } else if (depth_) {
    cache.set_depth_write(true);
    cache.set_stencil_mask(0xFFFF'FFFF);
    if (depth_->kind == AttachmentKind::DepthStencil) {
      // The combined call writes depth and stencil together; when one of the two is missing, the
      // single calls leave the other part's contents as they are.
      if (depth && stencil) {
        gl.glClearBufferfi(GL_DEPTH_STENCIL, 0, *depth, *stencil);
      } else if (depth) {
        gl.glClearBufferfv(GL_DEPTH, 0, &*depth);
      } else if (stencil) {
        const GLint s = *stencil;
        gl.glClearBufferiv(GL_STENCIL, 0, &s);
      }
    } else if (depth) {
      gl.glClearBufferfv(GL_DEPTH, 0, &*depth);
    }
  }
  if (color) {
    cache.set_color_write(ColorMask{});
    for (std::size_t i = 0; i < colors_.size(); ++i) {
      const PixelKind kind = gl_texture_of(colors_[i]).pixel_kind();
      // Integer attachments need the unsigned clear call and take the bytes unscaled, while the
      // others get them scaled to 0..1. A red of 51 becomes 51 in an R8UI texture and 51 / 255 =
      // 0.2 in an RGBA8 one.
      if (kind == PixelKind::R32UI || kind == PixelKind::R8UI) {
        const GLuint value[4] = {color->r, color->g, color->b, color->a};
        gl.glClearBufferuiv(GL_COLOR, static_cast<GLint>(i), value);
      } else {
        const GLfloat value[4] = {color->r / 255.0f, color->g / 255.0f, color->b / 255.0f, color->a / 255.0f};
        gl.glClearBufferfv(GL_COLOR, static_cast<GLint>(i), value);
      }
    }
  }
}

// Clears colour alone, leaving depth and stencil untouched. The floats go to GL unscaled, so
// values above 1 survive in floating-point attachments, which the Rgba8 colour of clear cannot
// express.
void GlFrameBuffer::clear_color_float(IRect viewport, const std::array<float, 4>& color) {
  auto server = require_server(server_, "Clear");
  GlStateCache& cache = server->cache();
  const GlFunctions& gl = server->gl();
  cache.set_scissor_test(false);
  cache.set_viewport(viewport);
  cache.set_framebuffer(id_);
  cache.set_color_write(ColorMask{});
  if (id_ == 0) {
    // For the window, draw buffer 0 is its colour buffer, so no attachment list is needed.
    gl.glClearBufferfv(GL_COLOR, 0, color.data());
    return;
  }
  for (std::size_t i = 0; i < colors_.size(); ++i) gl.glClearBufferfv(GL_COLOR, static_cast<GLint>(i), color.data());
}

// Reads a colour attachment, or the depth attachment for any other target type. It returns nothing
// when the server is gone, the attachment does not exist or its texture is not a rectangle, so
// callers must handle an empty result.
std::optional<std::vector<std::uint8_t>> GlFrameBuffer::read_pixels(ReadTarget target) {
  auto server = server_.lock();
  if (!server) return std::nullopt;
  const GlFunctions& gl = server->gl();
  const Attachment* attachment = nullptr;
  if (target.type == ReadTarget::Type::Color) {
    if (target.index >= colors_.size()) return std::nullopt;
    attachment = &colors_[target.index];
  } else {
    if (!depth_) return std::nullopt;
    attachment = &*depth_;
  }
  const GlTexture& texture = gl_texture_of(*attachment);
  const GpuTextureKind kind = texture.kind();
  if (kind.type != GpuTextureKind::Type::Rectangle) return std::nullopt;
  server->cache().set_read_framebuffer(id_);
  if (target.type == ReadTarget::Type::Color)
    gl.glReadBuffer(GL_COLOR_ATTACHMENT0 + static_cast<GLenum>(target.index));
  // GL has no read-back format for the block-compressed kinds; the zeroed list is the answer.
  if (is_compressed(texture.pixel_kind()))
    return std::vector<std::uint8_t>(image_2d_size_in_bytes(texture.pixel_kind(), kind.width, kind.height));
  return read_whole_image(gl, texture.pixel_kind(), kind);
}

Result<DrawCallStatistics, FrameworkError> GlFrameBuffer::draw(
    const GeometryBuffer& geometry, IRect viewport, const GpuProgram& program,
    const DrawParameters& params, std::span<const ResourceBindGroup> resources, ElementRange range) {
  // No instance count selects the plain glDrawElements call, which is distinct from an instanced
  // draw with a count of 1.
  return draw_elements(std::nullopt, geometry, viewport, program, params, resources, range);
}

Result<DrawCallStatistics, FrameworkError> GlFrameBuffer::draw_instances(
    std::uint64_t instance_count, const GeometryBuffer& geometry, IRect viewport,
    const GpuProgram& program, const DrawParameters& params,
    std::span<const ResourceBindGroup> resources, ElementRange range) {
  return draw_elements(instance_count, geometry, viewport, program, params, resources, range);
}

// Shared body of draw and draw_instances. The frame buffer, parameters, program and resources are
// bound before the range is checked, so a draw refused for its range has still changed that state;
// the next draw sets up its own. The result counts elements (triangles, lines or points), not
// indices.
Result<DrawCallStatistics, FrameworkError> GlFrameBuffer::draw_elements(
    std::optional<std::uint64_t> instances, const GeometryBuffer& geometry, IRect viewport,
    const GpuProgram& program,
    const DrawParameters& params, std::span<const ResourceBindGroup> resources, ElementRange range) {
  auto server = require_server(server_, "Draw");
  const auto& gl_geometry = expect_gl<const GlGeometryBuffer>(geometry, "Must be OpenGL geometry buffer");
  const auto& gl_program = expect_gl<const GlProgram>(program, "Must be OpenGL program");
  GlStateCache& cache = server->cache();
  const GlFunctions& gl = server->gl();

  cache.set_framebuffer(id_);
  cache.set_viewport(viewport);
  cache.apply_draw_parameters(params);
  cache.set_program(gl_program.id());
  for (const ResourceBindGroup& group : resources) {
    for (const ResourceBinding& binding : group.bindings) {
      if (binding.type == ResourceBinding::Type::Texture) {
        // This comes before the test for unused units, so an incomplete texture binding ends the
        // program even when the shader would not sample it.
        if (!binding.texture || !binding.sampler) fatal("A texture binding needs a texture and a sampler");
        // Units the program does not sample are left alone, which saves binds when one resource
        // group is shared by several programs.
        if (!gl_program.samples_unit(binding.binding)) continue;
        const auto& texture = expect_gl<const GlTexture>(*binding.texture, "Must be OpenGL texture");
        const auto& sampler = expect_gl<const GlSampler>(*binding.sampler, "Must be OpenGL sampler");
        cache.set_texture(binding.binding, texture.target(), texture.id());
        cache.set_sampler(binding.binding, sampler.id());
      } else {
        if (!binding.buffer) fatal("Must be OpenGL buffer");
        const auto& buffer = expect_gl<const GlBuffer>(*binding.buffer, "Must be OpenGL buffer");
        const GLenum target = gl_buffer_target(buffer.kind());
        if (binding.data_usage.everything) {
          gl.glBindBufferBase(target, binding.binding, buffer.id());
        } else {
          // GL rejects a range of size 0, so the mistake is reported here instead of leaving the
          // previous binding in place.
          if (binding.data_usage.size == 0) fatal("A buffer segment must not be empty");
          gl.glBindBufferRange(target, binding.binding, buffer.id(),
                               static_cast<GLintptr>(binding.data_usage.offset),
                               static_cast<GLsizeiptr>(binding.data_usage.size));
        }
      }
    }
  }

  const std::uint64_t total = gl_geometry.element_count();
  const std::uint64_t offset = range.full ? 0 : range.offset;
  const std::uint64_t count = range.full ? total : range.count;
  std::uint64_t end = 0;
  // The range is in elements and must end within the geometry: with 12 triangles, offset 5 and
  // count 10 end at 15 and are refused. If the sum overflows, it wraps to a value below offset,
  // and the error reports the largest 64-bit number as the end.
  if (__builtin_add_overflow(offset, count, &end) || end > total)
    return Err{FrameworkError(framework_error::InvalidElementRange{
        offset, end < offset ? std::numeric_limits<std::uint64_t>::max() : end, total})};
  const std::uint64_t per_element = indices_per_element(gl_geometry.element_kind());
  const std::uint64_t index_count = count * per_element;
  // Nothing to draw is a success with zero elements, and it returns before the draw is counted by
  // the profiler.
  if (index_count == 0) return DrawCallStatistics{0};
  static constexpr GLenum PRIMITIVE[] = {GL_TRIANGLES, GL_LINES, GL_POINTS};
  const GLenum mode = PRIMITIVE[static_cast<std::size_t>(gl_geometry.element_kind())];
  // The vertex array supplies the index buffer, so the last pointer argument of the draw call is a
  // byte offset into it. Indices are 32-bit, hence the 4: drawing triangles from offset 2 with
  // count 3 uses 9 indices starting at byte 2 * 3 * 4 = 24.
  const auto byte_offset = static_cast<std::uintptr_t>(offset * per_element * 4);
  cache.set_vertex_array(gl_geometry.vertex_array());
  server->profiler().count_draw(gl);
  if (!instances) {
    gl.glDrawElements(mode, static_cast<GLsizei>(index_count), GL_UNSIGNED_INT,
                      reinterpret_cast<const void*>(byte_offset));
  } else {
    gl.glDrawElementsInstanced(mode, static_cast<GLsizei>(index_count), GL_UNSIGNED_INT,
                               reinterpret_cast<const void*>(byte_offset), static_cast<GLsizei>(*instances));
  }
  server->after_draw();
  // Instances multiply the element count: 2 triangles drawn 10 times are reported as 20.
  return DrawCallStatistics{instances ? count * *instances : count};
}

}  // namespace tesmo::gl
