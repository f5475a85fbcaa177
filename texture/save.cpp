// Texture::save_image: level 0 of a rectangle texture as an image file.
#include "texture/texture_data.hpp"

#include <algorithm>

#include "core/save_file.hpp"
#include "texture/codec/codec.hpp"

namespace tesmo {
namespace {

// Gives the channel count and the bytes per sample, so RGB16 is {3, 2}. sRGB kinds share the entry
// of their linear twins, and luminance that of red. A kind not listed, such as a block-compressed
// one, yields nullopt, which save_image turns into the unsupported error.
std::optional<codec::SampleLayout> layout_for(TexturePixelKind kind) {
  using K = TexturePixelKind;
  switch (kind) {
    case K::R8: case K::Luminance8: return codec::SampleLayout{1, 1};
    case K::RG8: case K::LuminanceAlpha8: return codec::SampleLayout{2, 1};
    case K::RGB8: case K::SRGB8: return codec::SampleLayout{3, 1};
    case K::RGBA8: case K::SRGBA8: return codec::SampleLayout{4, 1};
    case K::R16: case K::Luminance16: return codec::SampleLayout{1, 2};
    case K::RG16: case K::LuminanceAlpha16: return codec::SampleLayout{2, 2};
    case K::RGB16: return codec::SampleLayout{3, 2};
    case K::RGBA16: return codec::SampleLayout{4, 2};
    case K::RGB32F: return codec::SampleLayout{3, 4};
    case K::RGBA32F: return codec::SampleLayout{4, 4};
    default: return std::nullopt;
  }
}

// Only the file name counts: in "a.b/file" the last dot (1) lies before the name (5 - 1 = 4), so
// there is no extension. A leading dot doesn't start one either, so ".png" gives an empty string.
std::string lower_extension(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  const size_t name = slash == std::string::npos ? 0 : slash + 1;
  const size_t dot = path.find_last_of('.');
  if (dot == std::string::npos || dot <= name) return {};
  std::string ext = path.substr(dot + 1);
  // Going through unsigned char matters: std::tolower is undefined for negative values other than
  // EOF, which a plain char can hold in non-ASCII paths.
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  return ext;
}

Result<codec::ImageFormat, TextureError> format_for(const std::string& extension) {
  if (extension.empty()) return Err{TextureError::image("the path has no image file extension")};
  if (const auto format = codec::format_for_extension(extension)) return *format;
  return Err{TextureError::image("unknown image file extension " + extension)};
}

}  // namespace

Result<void, TextureError> Texture::save_image(const std::string& path) const {
  const auto layout = layout_for(pixel_kind);
  const auto* rect = kind.get_if<TextureKind::Rectangle>();
  if (!layout || !rect) return Err{TextureError::unsupported()};
  // Everything that can be refused is refused before the file system is touched.
  const codec::ImageFormat format = TESMO_TRY(format_for(lower_extension(path)));
  const uint64_t level0 = kind.mip_size_in_bytes(pixel_kind, 0);
  if (rect->width == 0 || rect->height == 0 || rect->width > INT32_MAX || rect->height > INT32_MAX)
    return Err{TextureError::image("image size cannot be encoded")};
  // The view below is built from a bare pointer and length, so this check is what keeps it inside
  // the buffer. More bytes than level 0 are fine, since later levels are left out.
  if (bytes.bytes.size() < level0) return Err{TextureError::image("texture holds less than its first level")};

  const codec::ImageView image{rect->width, rect->height, *layout, {bytes.bytes.data(), size_t(level0)}};
  // Encoding finishes in memory first, so a layout the format refuses leaves the file at path
  // alone.
  auto encoded = codec::encode_image(format, image);
  if (encoded.is_err()) return Err{TextureError::image(std::move(encoded).error())};
  auto written = save_file(path, *encoded);
  if (written.is_err()) return Err{TextureError::io(std::move(written).error())};
  return {};
}

// Same work as save_image, with the typed error flattened to its text.
Result<void, std::string> Texture::save(std::string_view path) {
  auto saved = save_image(std::string(path));
  if (saved.is_err()) return Err{saved.error().text()};
  return {};
}

}  // namespace tesmo
