// Texture::save_image: level 0 of a rectangle texture as an image file.
#include "texture/texture_data.hpp"

#include <tiffio.h>

#include <algorithm>
#include <cstring>
#include <string_view>

#include "texture/png_write.hpp"
#include "core/save_file.hpp"

// Only the callback writers are used; the file writers stay compiled because this stb version
// puts its HDR writer inside the file-writer block.
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>

namespace tesmo {
namespace {

enum class Format { Png, Jpeg, Bmp, Tga, Hdr, Tiff };

struct Layout {
  uint32_t channels;
  uint32_t sample_bytes;  // 1, 2, or 4 for float
};

std::optional<Layout> layout_for(TexturePixelKind kind) {
  using K = TexturePixelKind;
  switch (kind) {
    case K::R8: case K::Luminance8: return Layout{1, 1};
    case K::RG8: case K::LuminanceAlpha8: return Layout{2, 1};
    case K::RGB8: case K::SRGB8: return Layout{3, 1};
    case K::RGBA8: case K::SRGBA8: return Layout{4, 1};
    case K::R16: case K::Luminance16: return Layout{1, 2};
    case K::RG16: case K::LuminanceAlpha16: return Layout{2, 2};
    case K::RGB16: return Layout{3, 2};
    case K::RGBA16: return Layout{4, 2};
    case K::RGB32F: return Layout{3, 4};
    case K::RGBA32F: return Layout{4, 4};
    default: return std::nullopt;
  }
}

std::string lower_extension(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  const size_t name = slash == std::string::npos ? 0 : slash + 1;
  const size_t dot = path.find_last_of('.');
  if (dot == std::string::npos || dot <= name) return {};
  std::string ext = path.substr(dot + 1);
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  return ext;
}

Result<Format, TextureError> format_for(const std::string& extension) {
  static constexpr std::pair<std::string_view, Format> ENCODERS[] = {
      {"png", Format::Png}, {"jpg", Format::Jpeg}, {"jpeg", Format::Jpeg}, {"bmp", Format::Bmp},
      {"tga", Format::Tga}, {"hdr", Format::Hdr},  {"tif", Format::Tiff},  {"tiff", Format::Tiff},
  };
  // Formats the codecs recognise but cannot write here.
  static constexpr std::string_view WITHOUT_ENCODER[] = {"gif", "webp", "pnm", "pbm", "pgm", "ppm", "pam",
                                                         "ico", "exr", "ff",  "avif", "qoi", "dds"};
  for (const auto& [name, format] : ENCODERS)
    if (extension == name) return format;
  for (const auto name : WITHOUT_ENCODER)
    if (extension == name) return Err{TextureError::image("no encoder for the " + extension + " format")};
  if (extension.empty()) return Err{TextureError::image("the path has no image file extension")};
  return Err{TextureError::image("unknown image file extension " + extension)};
}

void append_to_vector(void* context, void* data, int size) {
  auto* out = static_cast<std::vector<uint8_t>*>(context);
  const auto* bytes = static_cast<const uint8_t*>(data);
  out->insert(out->end(), bytes, bytes + size);
}

// libtiff writing into a growable buffer.
struct TiffBuffer {
  std::vector<uint8_t> bytes;
  uint64_t position = 0;
  std::string error;
};
tmsize_t tiff_read(thandle_t, void*, tmsize_t) { return 0; }
tmsize_t tiff_write(thandle_t handle, void* data, tmsize_t size) {
  auto* b = static_cast<TiffBuffer*>(handle);
  if (size < 0) return 0;
  if (b->position + uint64_t(size) > b->bytes.size()) b->bytes.resize(b->position + uint64_t(size));
  std::memcpy(b->bytes.data() + b->position, data, size_t(size));
  b->position += uint64_t(size);
  return size;
}
toff_t tiff_seek(thandle_t handle, toff_t offset, int whence) {
  auto* b = static_cast<TiffBuffer*>(handle);
  const uint64_t base = whence == SEEK_CUR ? b->position : whence == SEEK_END ? b->bytes.size() : 0;
  b->position = base + offset;
  return b->position;
}
int tiff_close(thandle_t) { return 0; }
toff_t tiff_size(thandle_t handle) { return static_cast<TiffBuffer*>(handle)->bytes.size(); }
int tiff_error(TIFF*, void* user, const char*, const char* format, va_list args) {
  auto* b = static_cast<TiffBuffer*>(user);
  if (b->error.empty()) {
    char text[512];
    std::vsnprintf(text, sizeof text, format, args);
    b->error = text;
  }
  return 1;
}

Result<std::vector<uint8_t>, std::string> encode_tiff(const uint8_t* pixels, uint32_t width, uint32_t height,
                                                      Layout layout) {
  TiffBuffer buffer;
  TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
  TIFFOpenOptionsSetErrorHandlerExtR(options, tiff_error, &buffer);
  TIFFOpenOptionsSetWarningHandlerExtR(options, tiff_error, &buffer);
  TIFF* tiff = TIFFClientOpenExt("memory", "w", &buffer, tiff_read, tiff_write, tiff_seek, tiff_close,
                                 tiff_size, nullptr, nullptr, options);
  TIFFOpenOptionsFree(options);
  if (!tiff) return Err{buffer.error.empty() ? std::string("cannot create TIFF") : buffer.error};
  TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, width);
  TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, height);
  TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, uint16_t(layout.channels));
  TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, uint16_t(layout.sample_bytes * 8));
  TIFFSetField(tiff, TIFFTAG_SAMPLEFORMAT, uint16_t(layout.sample_bytes == 4 ? SAMPLEFORMAT_IEEEFP : SAMPLEFORMAT_UINT));
  TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, uint16_t(layout.channels < 3 ? PHOTOMETRIC_MINISBLACK : PHOTOMETRIC_RGB));
  TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, uint16_t(PLANARCONFIG_CONTIG));
  TIFFSetField(tiff, TIFFTAG_COMPRESSION, uint16_t(COMPRESSION_ADOBE_DEFLATE));
  TIFFSetField(tiff, TIFFTAG_ORIENTATION, uint16_t(ORIENTATION_TOPLEFT));
  if (layout.channels == 2 || layout.channels == 4) {
    const uint16_t extra = EXTRASAMPLE_UNASSALPHA;
    TIFFSetField(tiff, TIFFTAG_EXTRASAMPLES, uint16_t(1), &extra);
  }
  TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(tiff, 0));
  const size_t row = size_t(width) * layout.channels * layout.sample_bytes;
  std::vector<uint8_t> scanline(row);
  bool ok = true;
  for (uint32_t y = 0; y < height && ok; ++y) {
    std::memcpy(scanline.data(), pixels + row * y, row);  // libtiff may modify the buffer
    ok = TIFFWriteScanline(tiff, scanline.data(), y, 0) >= 0;
  }
  TIFFClose(tiff);
  if (!ok || !buffer.error.empty()) return Err{buffer.error.empty() ? std::string("TIFF write error") : buffer.error};
  return std::move(buffer.bytes);
}

Result<std::vector<uint8_t>, std::string> encode(Format format, const uint8_t* pixels, uint32_t width,
                                                 uint32_t height, Layout layout) {
  const int w = int(width), h = int(height), comp = int(layout.channels);
  std::vector<uint8_t> out;
  int ok = 0;
  switch (format) {
    case Format::Png: {
      if (layout.sample_bytes == 4) return Err{std::string("PNG cannot store float samples")};
      static constexpr PngColour COLOURS[] = {PngColour::Grey, PngColour::GreyAlpha, PngColour::Rgb, PngColour::Rgba};
      const size_t size = size_t(width) * height * layout.channels * layout.sample_bytes;
      return encode_png(PngImage{width, height, COLOURS[layout.channels - 1], uint8_t(layout.sample_bytes * 8),
                                 {pixels, size}, {}});
    }
    case Format::Tiff:
      return encode_tiff(pixels, width, height, layout);
    case Format::Hdr:
      if (layout.sample_bytes != 4) return Err{std::string("Radiance HDR stores only float samples")};
      ok = stbi_write_hdr_to_func(append_to_vector, &out, w, h, comp, reinterpret_cast<const float*>(pixels));
      break;
    case Format::Jpeg:
    case Format::Bmp:
    case Format::Tga:
      if (layout.sample_bytes != 1) return Err{std::string("the format stores only 8-bit samples")};
      if (format == Format::Jpeg) ok = stbi_write_jpg_to_func(append_to_vector, &out, w, h, comp, pixels, 90);
      if (format == Format::Bmp) ok = stbi_write_bmp_to_func(append_to_vector, &out, w, h, comp, pixels);
      if (format == Format::Tga) ok = stbi_write_tga_to_func(append_to_vector, &out, w, h, comp, pixels);
      break;
  }
  if (!ok) return Err{std::string("encoding failed")};
  return out;
}

}  // namespace

Result<void, TextureError> Texture::save_image(const std::string& path) const {
  const auto layout = layout_for(pixel_kind);
  const auto* rect = kind.get_if<TextureKind::Rectangle>();
  if (!layout || !rect) return Err{TextureError::unsupported()};
  // Everything that can be refused is refused before the file system is touched.
  const Format format = TESMO_TRY(format_for(lower_extension(path)));
  const uint64_t level0 = kind.mip_size_in_bytes(pixel_kind, 0);
  if (rect->width == 0 || rect->height == 0 || rect->width > INT32_MAX || rect->height > INT32_MAX)
    return Err{TextureError::image("image size cannot be encoded")};
  if (bytes.bytes.size() < level0) return Err{TextureError::image("texture holds less than its first level")};

  auto encoded = encode(format, bytes.bytes.data(), rect->width, rect->height, *layout);
  if (encoded.is_err()) return Err{TextureError::image(std::move(encoded).error())};
  auto written = save_file(path, *encoded);
  if (written.is_err()) return Err{TextureError::io(std::move(written).error())};
  return {};
}

Result<void, std::string> Texture::save(std::string_view path) {
  auto saved = save_image(std::string(path));
  if (saved.is_err()) return Err{saved.error().text()};
  return {};
}

}  // namespace tesmo
