#include "texture/decode.hpp"

#include <algorithm>
#include <bit>
#include <cstring>

#include "texture/compress.hpp"
#include "texture/dds.hpp"
#include "texture/codec/codec.hpp"
#include "texture/resize.hpp"

namespace tesmo {
namespace {

using codec::DecodedImage;

Texture build(TextureKind kind, std::vector<uint8_t> bytes, TexturePixelKind pixel_kind, uint32_t mip_count,
              const TextureImportOptions& options) {
  Texture texture;
  texture.kind = kind;
  texture.bytes.bytes = std::move(bytes);
  texture.pixel_kind = pixel_kind;
  texture.mip_count = mip_count;
  texture.minification_filter = options.minification_filter;
  texture.magnification_filter = options.magnification_filter;
  texture.s_wrap_mode = options.s_wrap_mode;
  texture.t_wrap_mode = options.t_wrap_mode;
  texture.r_wrap_mode = options.r_wrap_mode;
  texture.base_level = options.base_level;
  texture.max_level = options.max_level;
  texture.min_lod = options.min_lod;
  texture.max_lod = options.max_lod;
  texture.lod_bias = options.lod_bias;
  texture.anisotropy = options.anisotropy;
  return texture;
}

// ---- DDS ----------------------------------------------------------------------------------

std::optional<TexturePixelKind> dds_pixel_kind(dds::D3dFormat format) {
  using F = dds::D3dFormat;
  switch (format) {
    case F::Dxt1: return TexturePixelKind::DXT1RGBA;
    case F::Dxt3: return TexturePixelKind::DXT3RGBA;
    case F::Dxt5: return TexturePixelKind::DXT5RGBA;
    // These store blue first in memory; load_dds puts red first.
    case F::A8R8G8B8: return TexturePixelKind::RGBA8;
    case F::R8G8B8: return TexturePixelKind::RGB8;
    // Red is the low half of the little-endian word, so the bytes already are red, green.
    case F::G16R16: return TexturePixelKind::RG16;
    case F::A8L8: return TexturePixelKind::RG8;
    case F::L16: return TexturePixelKind::R16;
    case F::L8:
    case F::A8: return TexturePixelKind::R8;
    case F::Other: return std::nullopt;
  }
  return std::nullopt;
}

// Levels in which every side is at least one pixel: a DDS file stores smaller levels as
// 1-pixel sides, which the texture layout (no clamping to 1) has no room for.
uint32_t levels_with_whole_sides(const TextureKind& kind) {
  uint32_t smallest = 0;
  if (const auto* rect = kind.get_if<TextureKind::Rectangle>()) smallest = std::min(rect->width, rect->height);
  if (const auto* cube = kind.get_if<TextureKind::Cube>()) smallest = cube->size;
  if (const auto* vol = kind.get_if<TextureKind::Volume>())
    smallest = std::min({vol->width, vol->height, vol->depth});
  return smallest == 0 ? 0 : uint32_t(std::bit_width(smallest));
}

Result<Texture, TextureError> load_dds(const dds::File& file, const TextureImportOptions& options) {
  const auto pixel_kind = dds_pixel_kind(file.format);
  if (!pixel_kind) return Err{TextureError::unsupported()};

  // The cube bit alone makes a cube map, whichever face bits stand beside it: the faces the
  // data holds are judged by its length below, as for any cube.
  const bool cube = file.caps2 & dds::DDSCAPS2_CUBEMAP;
  TextureKind kind;
  if (cube) {
    kind = TextureKind::Cube{file.width};
  } else if (file.caps2 & dds::DDSCAPS2_VOLUME) {
    if (!file.depth) return Err{TextureError::unsupported()};
    kind = TextureKind::Volume{file.width, file.height, *file.depth};
  } else {
    kind = TextureKind::Rectangle{file.width, file.height};
  }

  // A count of 0 is one level, as the GPU upload counts it.
  uint32_t mip_count = std::min(std::max(file.mip_map_count.value_or(1), 1u), levels_with_whole_sides(kind));
  const std::span<const uint8_t> data = file.data;
  const uint64_t level0 = kind.mip_size_in_bytes(*pixel_kind, 0);
  if (data.size() < level0) return Err{TextureError::image("DDS data is shorter than its first level")};

  // Keep only the levels the data holds completely; trailing bytes are dropped.
  uint64_t total = 0;
  uint32_t complete = 0;
  for (; complete < mip_count; ++complete) {
    const uint64_t size = kind.mip_size_in_bytes(*pixel_kind, complete);
    if (size > data.size() - total) break;
    total += size;
  }
  mip_count = complete;

  std::vector<uint8_t> bytes;
  if (cube && mip_count > 1) {
    // The file stores each face with its whole chain; the texture wants each level's six faces
    // together. Each face's share of a level is a sixth of the level.
    bytes.resize(total);
    uint64_t face_chain = 0;
    for (uint32_t l = 0; l < mip_count; ++l) face_chain += kind.mip_size_in_bytes(*pixel_kind, l) / 6;
    uint64_t level_offset = 0, within_face = 0;
    for (uint32_t l = 0; l < mip_count; ++l) {
      const uint64_t face_size = kind.mip_size_in_bytes(*pixel_kind, l) / 6;
      for (uint32_t f = 0; f < 6; ++f)
        std::memcpy(bytes.data() + level_offset + f * face_size, data.data() + f * face_chain + within_face,
                    face_size);
      level_offset += face_size * 6;
      within_face += face_size;
    }
  } else {
    bytes.assign(data.begin(), data.begin() + total);
  }
  // B, G, R(, A) in the file; red first under the RGB kinds, which can be saved and shown as
  // they are.
  if (file.format == dds::D3dFormat::A8R8G8B8 || file.format == dds::D3dFormat::R8G8B8) {
    const size_t stride = file.format == dds::D3dFormat::A8R8G8B8 ? 4 : 3;
    for (size_t i = 0; i + stride <= bytes.size(); i += stride) std::swap(bytes[i], bytes[i + 2]);
  }
  return build(kind, std::move(bytes), *pixel_kind, mip_count, options);
}

// ---- Images -------------------------------------------------------------------------------

ImageLayout resize_layout(TexturePixelKind kind) {
  switch (kind) {
    case TexturePixelKind::Luminance8: return {1, SampleType::U8};
    case TexturePixelKind::LuminanceAlpha8: return {2, SampleType::U8};
    case TexturePixelKind::RGB8: return {3, SampleType::U8};
    case TexturePixelKind::RGBA8: return {4, SampleType::U8};
    case TexturePixelKind::Luminance16: return {1, SampleType::U16};
    case TexturePixelKind::LuminanceAlpha16: return {2, SampleType::U16};
    case TexturePixelKind::RGB16: return {3, SampleType::U16};
    case TexturePixelKind::RGBA16: return {4, SampleType::U16};
    case TexturePixelKind::RGB32F: return {3, SampleType::F32};
    default: return {4, SampleType::F32};  // RGBA32F, the only other decoded layout
  }
}

ResizeFilter resize_filter(MipFilter filter) {
  switch (filter) {
    case MipFilter::Nearest: return ResizeFilter::Box;
    case MipFilter::Bilinear: return ResizeFilter::Triangle;
    case MipFilter::Hamming: return ResizeFilter::Hamming;
    case MipFilter::CatmullRom: return ResizeFilter::CatmullRom;
    case MipFilter::Lanczos: return ResizeFilter::Lanczos3;
  }
  return ResizeFilter::Triangle;
}

void flip_green(DecodedImage& image) {
  const ImageLayout layout = resize_layout(image.pixel_kind);
  if (layout.channels < 3) return;
  const uint64_t pixels = uint64_t(image.width) * image.height;
  const uint32_t stride = layout.pixel_bytes();
  uint8_t* p = image.bytes.data();
  for (uint64_t i = 0; i < pixels; ++i, p += stride) {
    switch (layout.sample) {
      case SampleType::U8:
        p[1] = uint8_t(255 - p[1]);
        break;
      case SampleType::U16: {
        uint16_t g;
        std::memcpy(&g, p + 2, 2);
        g = uint16_t(65535 - g);
        std::memcpy(p + 2, &g, 2);
        break;
      }
      case SampleType::F32: {
        // Float normal maps hold green in [0, 1].
        float g;
        std::memcpy(&g, p + 4, 4);
        g = 1.0f - g;
        std::memcpy(p + 4, &g, 4);
        break;
      }
    }
  }
}

struct LevelSink {
  std::vector<uint8_t>& out;
  TexturePixelKind& pixel_kind;
  CompressionOptions compression;

  void append(TexturePixelKind decoded_kind, std::span<const uint8_t> level, uint32_t width, uint32_t height) {
    if (compression != CompressionOptions::NoCompression) {
      if (auto compressed = compress_texture_blocks(decoded_kind, level, width, height, compression)) {
        out.insert(out.end(), compressed->bytes.begin(), compressed->bytes.end());
        pixel_kind = compressed->pixel_kind;
        return;
      }
    }
    out.insert(out.end(), level.begin(), level.end());
  }
};

Result<Texture, TextureError> load_image(std::span<const uint8_t> data, const TextureImportOptions& options) {
  auto decoded = codec::decode_image(data);
  if (decoded.is_err()) {
    // TGA has no signature: whatever nothing else read is tried as TGA. A file that is not TGA
    // either keeps the error of the decoder that recognised it, or says nothing recognised it.
    auto as_tga = codec::decode_image_as_tga(data);
    if (as_tga.is_err()) {
      if (as_tga.error().recognised) return Err{TextureError::image(std::move(as_tga).error().text)};
      if (decoded.error().recognised) return Err{TextureError::image(std::move(decoded).error().text)};
      return Err{TextureError::image(codec::UNRECOGNISED)};
    }
    decoded = std::move(as_tga);
  }
  DecodedImage image = std::move(decoded).value();
  if (options.flip_green_channel) flip_green(image);

  const TexturePixelKind decoded_kind = image.pixel_kind;
  const ImageLayout layout = resize_layout(decoded_kind);
  std::vector<uint8_t> out;
  out.reserve(uint64_t(image.width) * image.height * layout.pixel_bytes());
  TexturePixelKind pixel_kind = decoded_kind;
  LevelSink sink{out, pixel_kind, options.compression};
  uint32_t mip_count = 0;

  if (is_mip_map_filter(options.minification_filter)) {
    // Each level is made from the previous one; both sides halve together, so the chain ends when
    // the smaller side has reached 1.
    // Float images are resampled in float, so HDR textures get their chain too.
    std::vector<uint8_t> level = std::move(image.bytes);
    if (level.size() != uint64_t(image.width) * image.height * layout.pixel_bytes())
      return Err{TextureError::unsupported()};
    const ResizeFilter filter = resize_filter(options.mip_filter);
    uint32_t previous_w = image.width, previous_h = image.height;
    for (uint32_t w = image.width, h = image.height; w > 0 && h > 0; w /= 2, h /= 2) {
      if (mip_count > 0) {
        auto smaller = resize_image(level, previous_w, previous_h, layout, w, h, filter);
        if (!smaller) return Err{TextureError::unsupported()};
        level = std::move(*smaller);
      }
      sink.append(decoded_kind, level, w, h);
      ++mip_count;
      previous_w = w, previous_h = h;
    }
  } else {
    sink.append(decoded_kind, image.bytes, image.width, image.height);
    mip_count = 1;
  }
  return build(TextureKind::Rectangle{image.width, image.height}, std::move(out), pixel_kind, mip_count,
               options);
}

}  // namespace

Result<Texture, TextureError> load_texture_from_memory(std::span<const uint8_t> data,
                                                      const TextureImportOptions& options) {
  if (data.size() > 3 && std::memcmp(data.data(), "DDS ", 4) == 0) {
    if (auto file = dds::parse(data)) return load_dds(*file, options);
  }
  return load_image(data, options);
}

}  // namespace tesmo
