// GPU textures, their pixel kinds and byte layout, and samplers.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/result.hpp"
#include "graphics/error.hpp"

namespace tesmo {

// The ordinal is the stored id.
enum class PixelKind : std::uint8_t {
  R32F,
  R32UI,
  R16F,
  D32F,
  D16,
  D24S8,
  RGBA8,
  SRGBA8,
  RGB8,
  SRGB8,
  BGRA8,
  BGR8,
  RG8,
  LuminanceAlpha8,
  LuminanceAlpha16,
  RG16,
  RG16F,
  R8,
  Luminance8,
  Luminance16,
  R8UI,
  R16,
  RGB16,
  RGBA16,
  DXT1RGB,
  DXT1RGBA,
  DXT3RGBA,
  DXT5RGBA,
  RGB32F,
  RGBA32F,
  RGB16F,
  RGBA16F,
  R8RGTC,
  RG8RGTC,
  R11G11B10F,
  RGB10A2,
};
inline constexpr std::size_t PIXEL_KIND_COUNT = 36;

bool is_compressed(PixelKind kind);
// Bytes of one pixel, or of one 4x4 block for the block-compressed kinds.
std::uint32_t pixel_kind_bytes(PixelKind kind);
const char* pixel_kind_name(PixelKind kind);

// Byte sizes of one image; a size may be 0 (an empty mip level). Sizes too large for 64 bits
// saturate, so they never match a real data length.
std::uint64_t image_1d_size_in_bytes(PixelKind kind, std::uint64_t length);
std::uint64_t image_2d_size_in_bytes(PixelKind kind, std::uint64_t width, std::uint64_t height);
std::uint64_t image_3d_size_in_bytes(PixelKind kind, std::uint64_t width, std::uint64_t height,
                                     std::uint64_t depth);

struct GpuTextureKind {
  enum class Type : std::uint8_t { Line, Rectangle, Cube, Volume };
  Type type = Type::Rectangle;
  // Line: width is the length. Cube: width = height = size of a face. Volume: all three.
  std::uint64_t width = 1, height = 1, depth = 1;

  static GpuTextureKind line(std::uint64_t length) { return {Type::Line, length, 1, 1}; }
  static GpuTextureKind rectangle(std::uint64_t w, std::uint64_t h) { return {Type::Rectangle, w, h, 1}; }
  static GpuTextureKind cube(std::uint64_t size) { return {Type::Cube, size, size, 1}; }
  static GpuTextureKind volume(std::uint64_t w, std::uint64_t h, std::uint64_t d) {
    return {Type::Volume, w, h, d};
  }
  // The length of a line, the larger side of a rectangle, the face size of a cube.
  std::uint64_t largest_dimension() const;
  bool operator==(const GpuTextureKind&) const = default;
};

// Bytes of all levels: level k has the level-0 sizes shifted right by k, a cube has six faces a
// level. A mip count of 0 counts as 1.
std::uint64_t texture_byte_size(const GpuTextureKind& kind, PixelKind pixel_kind,
                                std::uint64_t mip_count);

struct GpuTextureDescriptor {
  std::string name;
  GpuTextureKind kind;
  PixelKind pixel_kind = PixelKind::RGBA8;
  std::uint64_t mip_count = 1;  // 0 counts as 1
  // Tightly packed levels from level 0 (faces +X, -X, +Y, -Y, +Z, -Z within a cube level);
  // absent: storage only.
  std::optional<std::span<const std::uint8_t>> data;
  std::uint64_t base_level = 0;
  std::uint64_t max_level = 1000;
};

class GpuTexture {
 public:
  virtual ~GpuTexture() = default;

  // Redefines the texture completely: kind, pixel kind, level count and, when given, pixels.
  virtual Result<void, FrameworkError> set_data(GpuTextureKind kind, PixelKind pixel_kind,
                                                std::uint64_t mip_count,
                                                std::optional<std::span<const std::uint8_t>> data) = 0;
  virtual GpuTextureKind kind() const = 0;
  virtual PixelKind pixel_kind() const = 0;
  // Level 0 of a rectangle texture in its pixel kind's bytes, rows tightly packed, bottom row
  // first. Other texture kinds, block-compressed pixels and a server that is gone give an error.
  virtual Result<std::vector<std::uint8_t>, FrameworkError> read_pixels() = 0;
};

enum class MinificationFilter : std::uint8_t {
  Nearest,
  NearestMipMapNearest,
  NearestMipMapLinear,
  Linear,
  LinearMipMapNearest,
  LinearMipMapLinear,
};
enum class MagnificationFilter : std::uint8_t { Nearest, Linear };
enum class WrapMode : std::uint8_t { Repeat, ClampToEdge, ClampToBorder, MirroredRepeat, MirrorClampToEdge };

struct GpuSamplerDescriptor {
  MinificationFilter min_filter = MinificationFilter::Linear;
  MagnificationFilter mag_filter = MagnificationFilter::Linear;
  WrapMode s_wrap_mode = WrapMode::Repeat;
  WrapMode t_wrap_mode = WrapMode::Repeat;
  WrapMode r_wrap_mode = WrapMode::Repeat;
  float anisotropy = 1.0f;  // clamped to 1 ... 16
  float min_lod = -1000.0f;
  float max_lod = 1000.0f;
  float lod_bias = 0.0f;
};

class GpuSampler {
 public:
  virtual ~GpuSampler() = default;
  virtual std::string debug_string() const = 0;
};

}  // namespace tesmo
