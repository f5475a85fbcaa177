// The image codecs: formats recognised from their content, decoded into one of ten sample
// layouts, and encoded from a texture's first level. Private to texture/.
//
// | format     | decoder                 | encoder takes                          | reads back as      |
// |------------|-------------------------|----------------------------------------|--------------------|
// | PNG        | libpng                  | 8/16-bit grey, grey+alpha, RGB, RGBA   | the same           |
// | JPEG       | libjpeg-turbo           | 8-bit grey, RGB (lossy, quality 90)    | the same           |
// | GIF        | giflib                  | 8-bit, any channels (256 colours, 1-bit alpha) | RGB8 or RGBA8 |
// | WebP       | libwebp                 | 8-bit, any channels (lossless)         | RGB8 or RGBA8      |
// | PNM        | own (P5, P6)            | 8/16-bit grey, RGB                     | the same           |
// | TIFF       | libtiff                 | every layout (deflate)                 | the same           |
// | TGA        | own                     | 8-bit, any channels (RLE)              | the same           |
// | BMP        | own                     | 8-bit, any channels                    | RGB8 or RGBA8      |
// | ICO        | own (PNG and BMP entries) | 8-bit, any channels, up to 256 x 256 | RGBA8              |
// | HDR        | own (Radiance RGBE)     | float RGB (lossy: shared exponent)     | RGB32F             |
// | OpenEXR    | OpenEXR                 | float RGB, RGBA (32-bit, ZIP)          | the same           |
// | Farbfeld   | own                     | 8/16-bit, any channels                 | RGBA16             |
// | AVIF       | libavif                 | 8-bit, any channels (lossless)         | RGB8 or RGBA8      |
// | QOI        | own                     | 8-bit, any channels                    | RGB8 or RGBA8      |
// | PSD, PIC   | stb_image (read only)   | -                                      | -                  |
//
// A layout an encoder cannot hold is its error, and nothing is written.
#pragma once

#include <optional>
#include <span>
#include <string_view>

#include "texture/codec/common.hpp"

namespace tesmo::codec {

enum class ImageFormat {
  Png,
  Jpeg,
  Gif,
  WebP,
  Pnm,
  Tiff,
  Tga,
  Bmp,
  Ico,
  Hdr,
  OpenExr,
  Farbfeld,
  Avif,
  Qoi,
  Psd,
  Pic,
  Dds,
};

std::string_view format_name(ImageFormat format);

// By the lower-case extension of a file name ("png", "jpeg", "exr", "ff", ...).
std::optional<ImageFormat> format_for_extension(std::string_view extension);

// By the file's leading bytes. TGA has no signature and is never recognised here.
std::optional<ImageFormat> recognise(std::span<const uint8_t> data);

// The format recognised from the content; "unrecognised image format" (not recognised) when
// nothing matches.
DecodeResult decode_image(std::span<const uint8_t> data);
// The bytes as TGA; not recognised when the header is no plausible TGA header.
DecodeResult decode_image_as_tga(std::span<const uint8_t> data);

// DDS, PSD and PIC have no encoder here.
EncodeResult encode_image(ImageFormat format, const ImageView& image);

inline constexpr const char* UNRECOGNISED = "unrecognised image format";

}  // namespace tesmo::codec
