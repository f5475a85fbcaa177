// One decoder and one encoder per format, each in its own file. Private to texture/codec/.
#pragma once

#include <optional>

#include "texture/codec/common.hpp"

namespace tesmo::codec {

DecodeResult decode_png(std::span<const uint8_t> data);
DecodeResult decode_jpeg(std::span<const uint8_t> data);
DecodeResult decode_gif(std::span<const uint8_t> data);
DecodeResult decode_webp(std::span<const uint8_t> data);
DecodeResult decode_pnm(std::span<const uint8_t> data);
DecodeResult decode_tiff(std::span<const uint8_t> data);
DecodeResult decode_tga(std::span<const uint8_t> data);
DecodeResult decode_bmp(std::span<const uint8_t> data);
DecodeResult decode_ico(std::span<const uint8_t> data);
DecodeResult decode_hdr(std::span<const uint8_t> data);
DecodeResult decode_exr(std::span<const uint8_t> data);
DecodeResult decode_farbfeld(std::span<const uint8_t> data);
DecodeResult decode_avif(std::span<const uint8_t> data);
DecodeResult decode_qoi(std::span<const uint8_t> data);
// PSD and PIC through stb_image, refused when the decoder reads past the end of the data.
DecodeResult decode_with_stb(std::span<const uint8_t> data);

// A BMP without its 14-byte file header, as ICO entries store it. The pixels start at
// `pixel_offset` within `dib`, or right behind the header and palette when it is not given;
// `icon` means the height counts the colour rows and the AND mask together.
DecodeResult decode_bmp_dib(std::span<const uint8_t> dib, std::optional<uint64_t> pixel_offset, bool icon);

EncodeResult encode_png_image(const ImageView& image);
EncodeResult encode_jpeg(const ImageView& image);
EncodeResult encode_gif(const ImageView& image);
EncodeResult encode_webp(const ImageView& image);
EncodeResult encode_pnm(const ImageView& image);
EncodeResult encode_tiff(const ImageView& image);
EncodeResult encode_tga(const ImageView& image);
EncodeResult encode_bmp(const ImageView& image);
EncodeResult encode_ico(const ImageView& image);
EncodeResult encode_hdr(const ImageView& image);
EncodeResult encode_exr(const ImageView& image);
EncodeResult encode_farbfeld(const ImageView& image);
EncodeResult encode_avif(const ImageView& image);
EncodeResult encode_qoi(const ImageView& image);

// The common refusals of encoders, as their error texts.
Result<void, std::string> require_8bit(const ImageView& image, const char* format);

}  // namespace tesmo::codec
