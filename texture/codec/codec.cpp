/*
 * Picks the codec for an image and holds the helpers that codecs share. When decoding, the leading
 * bytes choose a format and the whole data goes to that format's decoder; when encoding, the
 * caller names the format and an ImageView goes to the matching encoder. The shared part covers
 * the size limit, an image that grows row by row, and the conversion between 8-bit channel
 * layouts. A size has to pass check_size before a RowSink is built from it, because the sink
 * reserves the full image without checking anything itself.
 */
#include "texture/codec/codec.hpp"

#include <bit>
#include <climits>
#include <string_view>

#include "texture/codec/formats.hpp"

static_assert(std::endian::native == std::endian::little,
              "decoded samples are stored as they lie in memory and must be little-endian");

namespace tesmo::codec {

// The tables are indexed by channels - 1, so channels must be 1 to 4 and the entries must stay in
// channel order: 2 channels of 2 bytes give SIXTEEN[1], LuminanceAlpha16. With 4-byte samples
// every count other than 4 yields RGB32F, and sample sizes other than 2 and 4 fall to the 8-bit
// table.
TexturePixelKind decoded_kind(uint32_t channels, uint32_t sample_bytes) {
  using K = TexturePixelKind;
  static constexpr K EIGHT[] = {K::Luminance8, K::LuminanceAlpha8, K::RGB8, K::RGBA8};
  static constexpr K SIXTEEN[] = {K::Luminance16, K::LuminanceAlpha16, K::RGB16, K::RGBA16};
  if (sample_bytes == 4) return channels == 4 ? K::RGBA32F : K::RGB32F;
  return (sample_bytes == 2 ? SIXTEEN : EIGHT)[channels - 1];
}

Result<void, DecodeError> check_size(uint64_t width, uint64_t height, uint64_t pixel_bytes) {
  if (width == 0 || height == 0) return failed("image has no pixels");
  // Both sides are held to 32 bits first so that their product fits in 64, and the limit is
  // divided rather than the product multiplied, so nothing can wrap. With 4-byte pixels the limit
  // is 536870912 / 4 = 134217728 pixels: 16384 x 8192 just passes, 16384 x 8193 does not.
  // pixel_bytes must not be zero.
  if (width > UINT32_MAX || height > UINT32_MAX || width * height > MAX_DECODED_IMAGE_BYTES / pixel_bytes)
    return failed("image is larger than the 512 MiB limit");
  return {};
}

RowSink::RowSink(uint32_t width, uint32_t height, TexturePixelKind kind)
    : row_bytes_(uint64_t(width) * pixel_size_in_bytes(kind)) {
  image_.width = width;
  image_.height = height;
  image_.pixel_kind = kind;
  // Reserving the whole image means the resizes in next_row stay within capacity, so the buffer
  // does not move and pointers to earlier rows stay valid.
  image_.bytes.reserve(row_bytes_ * height);
}

// Appends one zeroed row and returns its start. With 6-byte rows the third call grows the storage
// to 18 bytes and returns offset 12. One call too many is fatal, so a decoder must bound its own
// loop by the height.
uint8_t* RowSink::next_row() {
  if (rows_ >= image_.height) fatal("RowSink: more rows than the image has");
  image_.bytes.resize(image_.bytes.size() + row_bytes_);
  return image_.bytes.data() + row_bytes_ * rows_++;
}

// Moves the image out, which leaves the sink spent. Missing rows are fatal here rather than a
// decode error, so a decoder that runs out of data has to return its own failure before it gets
// this far.
DecodedImage RowSink::finish() && {
  if (rows_ != image_.height) fatal("RowSink: image finished before its last row");
  return std::move(image_);
}

// Reads one byte per channel without checking the sample size, so the image must already be 8-bit.
// Grey 80 with alpha 128 becomes 80, 80, 80, 128 for four channels, and 80, 80, 80 for three,
// where the alpha is dropped.
std::vector<uint8_t> expand_to_8bit(const ImageView& image, uint32_t channels) {
  const uint64_t pixels = uint64_t(image.width) * image.height;
  const uint32_t from = image.layout.channels;
  std::vector<uint8_t> out(pixels * channels);
  const uint8_t* in = image.pixels.data();
  uint8_t* o = out.data();
  for (uint64_t i = 0; i < pixels; ++i, in += from, o += channels) {
    const bool grey = from < 3;
    const uint8_t r = in[0], g = grey ? in[0] : in[1], b = grey ? in[0] : in[2];
    const uint8_t a = from == 2 ? in[1] : from == 4 ? in[3] : 255;
    // For one or two output channels the first source channel is taken as the grey value; colour
    // is not weighted into a luminance.
    if (channels >= 3) o[0] = r, o[1] = g, o[2] = b;
    else o[0] = r;
    if (channels == 4) o[3] = a;
    if (channels == 2) o[1] = a;
  }
  return out;
}

// Without a conversion, data points into the caller's pixels, which must then outlive the result.
// With one, it points into storage: moving the result keeps that buffer, but a copy's data would
// still point into the original's storage. Samples must be 8-bit, as for expand_to_8bit.
RgbPixels rgb_or_rgba(const ImageView& image) {
  RgbPixels out{image.layout.has_alpha() ? 4u : 3u, {}, image.pixels.data()};
  if (image.layout.channels != out.channels) {
    out.storage = expand_to_8bit(image, out.channels);
    out.data = out.storage.data();
  }
  return out;
}

Result<void, std::string> require_8bit(const ImageView& image, const char* format) {
  if (image.layout.sample_bytes != 1) return Err{std::string(format) + " stores only 8-bit samples"};
  return {};
}

std::string_view format_name(ImageFormat format) {
  switch (format) {
    case ImageFormat::Png: return "PNG";
    case ImageFormat::Jpeg: return "JPEG";
    case ImageFormat::Gif: return "GIF";
    case ImageFormat::WebP: return "WebP";
    case ImageFormat::Pnm: return "PNM";
    case ImageFormat::Tiff: return "TIFF";
    case ImageFormat::Tga: return "TGA";
    case ImageFormat::Bmp: return "BMP";
    case ImageFormat::Ico: return "ICO";
    case ImageFormat::Hdr: return "Radiance HDR";
    case ImageFormat::OpenExr: return "OpenEXR";
    case ImageFormat::Farbfeld: return "Farbfeld";
    case ImageFormat::Avif: return "AVIF";
    case ImageFormat::Qoi: return "QOI";
    case ImageFormat::Psd: return "PSD";
    case ImageFormat::Pic: return "PIC";
    case ImageFormat::Dds: return "DDS";
  }
  return "?";
}

// The comparison is exact, so "PNG" and ".png" both find nothing; the caller strips the dot and
// lowers the case.
std::optional<ImageFormat> format_for_extension(std::string_view extension) {
  static constexpr std::pair<std::string_view, ImageFormat> TABLE[] = {
      {"png", ImageFormat::Png},      {"jpg", ImageFormat::Jpeg},     {"jpeg", ImageFormat::Jpeg},
      {"jpe", ImageFormat::Jpeg},     {"jfif", ImageFormat::Jpeg},    {"gif", ImageFormat::Gif},
      {"webp", ImageFormat::WebP},    {"pnm", ImageFormat::Pnm},      {"pgm", ImageFormat::Pnm},
      {"ppm", ImageFormat::Pnm},      {"tif", ImageFormat::Tiff},     {"tiff", ImageFormat::Tiff},
      {"tga", ImageFormat::Tga},      {"bmp", ImageFormat::Bmp},      {"ico", ImageFormat::Ico},
      {"hdr", ImageFormat::Hdr},      {"exr", ImageFormat::OpenExr},  {"ff", ImageFormat::Farbfeld},
      {"avif", ImageFormat::Avif},    {"qoi", ImageFormat::Qoi},      {"psd", ImageFormat::Psd},
      {"pic", ImageFormat::Pic},      {"dds", ImageFormat::Dds},
  };
  for (const auto& [name, format] : TABLE)
    if (extension == name) return format;
  return std::nullopt;
}

namespace {

// The length is tested before the comparison, so data too short for the magic simply does not
// match.
bool starts_with(std::span<const uint8_t> data, std::string_view magic, size_t offset = 0) {
  return data.size() >= offset + magic.size() &&
         std::memcmp(data.data() + offset, magic.data(), magic.size()) == 0;
}

bool is_avif(std::span<const uint8_t> data) {
  // An ISO media file whose "ftyp" box names an AVIF brand, major or compatible.
  if (!starts_with(data, "ftyp", 4)) return false;
  const uint64_t box = uint64_t(data[0]) << 24 | uint64_t(data[1]) << 16 | uint64_t(data[2]) << 8 | data[3];
  // A box needs 16 bytes for its size, "ftyp", major brand and minor version. One that claims to
  // run past the data is refused, which also keeps the brand loop in bounds. A 24-byte box has
  // brands at 8, 16 and 20.
  if (box < 16 || box > data.size()) return false;
  for (uint64_t at = 8; at + 4 <= box; at += 4) {
    if (at == 12) continue;  // minor version
    if (starts_with(data, "avif", at) || starts_with(data, "avis", at)) return true;
  }
  return false;
}

// Accepts the binary forms P5 and P6. Two characters are a weak signature, so the third must be a
// separator or the start of a comment.
bool is_pnm(std::span<const uint8_t> data) {
  return data.size() >= 3 && data[0] == 'P' && (data[1] == '5' || data[1] == '6') &&
         (data[2] == ' ' || data[2] == '\t' || data[2] == '\n' || data[2] == '\r' || data[2] == '#');
}

}  // namespace

std::optional<ImageFormat> recognise(std::span<const uint8_t> data) {
  if (starts_with(data, "\x89PNG\r\n\x1A\n")) return ImageFormat::Png;
  if (starts_with(data, "\xFF\xD8\xFF")) return ImageFormat::Jpeg;
  if (starts_with(data, "GIF87a") || starts_with(data, "GIF89a")) return ImageFormat::Gif;
  // RIFF also carries other kinds of media, so the form type at offset 8 has to agree.
  if (starts_with(data, "RIFF") && starts_with(data, "WEBP", 8)) return ImageFormat::WebP;
  // The explicit lengths keep the zero bytes: built from a plain literal, "MM\0*" would end at its
  // first zero and match anything that starts with "MM". '*' marks classic TIFF and '+' BigTIFF,
  // each in both byte orders.
  if (starts_with(data, std::string_view("II*\0", 4)) || starts_with(data, std::string_view("MM\0*", 4)) ||
      starts_with(data, std::string_view("II+\0", 4)) || starts_with(data, std::string_view("MM\0+", 4)))
    return ImageFormat::Tiff;
  if (starts_with(data, "BM")) return ImageFormat::Bmp;
  // The length matters even more here, as the plain literal would be empty and match everything.
  // Bytes 4 and 5 hold the number of entries, and an icon file with none is not accepted.
  if (starts_with(data, std::string_view("\0\0\1\0", 4)) && data.size() >= 6 && (data[4] | data[5]) != 0)
    return ImageFormat::Ico;
  if (starts_with(data, "#?RADIANCE") || starts_with(data, "#?RGBE")) return ImageFormat::Hdr;
  if (starts_with(data, "\x76\x2F\x31\x01")) return ImageFormat::OpenExr;
  if (starts_with(data, "farbfeld")) return ImageFormat::Farbfeld;
  if (is_avif(data)) return ImageFormat::Avif;
  if (starts_with(data, "qoif")) return ImageFormat::Qoi;
  if (is_pnm(data)) return ImageFormat::Pnm;
  if (starts_with(data, "8BPS")) return ImageFormat::Psd;
  if (starts_with(data, "\x53\x80\xF6\x34") && starts_with(data, "PICT", 88)) return ImageFormat::Pic;
  return std::nullopt;
}

DecodeResult decode_image(std::span<const uint8_t> data) {
  const auto format = recognise(data);
  if (!format) return not_this_format(UNRECOGNISED);
  switch (*format) {
    case ImageFormat::Png: return decode_png(data);
    case ImageFormat::Jpeg: return decode_jpeg(data);
    case ImageFormat::Gif: return decode_gif(data);
    case ImageFormat::WebP: return decode_webp(data);
    case ImageFormat::Pnm: return decode_pnm(data);
    case ImageFormat::Tiff: return decode_tiff(data);
    case ImageFormat::Bmp: return decode_bmp(data);
    case ImageFormat::Ico: return decode_ico(data);
    case ImageFormat::Hdr: return decode_hdr(data);
    case ImageFormat::OpenExr: return decode_exr(data);
    case ImageFormat::Farbfeld: return decode_farbfeld(data);
    case ImageFormat::Avif: return decode_avif(data);
    case ImageFormat::Qoi: return decode_qoi(data);
    case ImageFormat::Psd:
    case ImageFormat::Pic: return decode_with_stb(data);
    // recognise returns neither of these; they are listed to keep the switch complete and end in
    // the same answer as unknown content.
    case ImageFormat::Tga:
    case ImageFormat::Dds: break;
  }
  return not_this_format(UNRECOGNISED);
}

DecodeResult decode_image_as_tga(std::span<const uint8_t> data) { return decode_tga(data); }

EncodeResult encode_image(ImageFormat format, const ImageView& image) {
  switch (format) {
    case ImageFormat::Png: return encode_png_image(image);
    case ImageFormat::Jpeg: return encode_jpeg(image);
    case ImageFormat::Gif: return encode_gif(image);
    case ImageFormat::WebP: return encode_webp(image);
    case ImageFormat::Pnm: return encode_pnm(image);
    case ImageFormat::Tiff: return encode_tiff(image);
    case ImageFormat::Tga: return encode_tga(image);
    case ImageFormat::Bmp: return encode_bmp(image);
    case ImageFormat::Ico: return encode_ico(image);
    case ImageFormat::Hdr: return encode_hdr(image);
    case ImageFormat::OpenExr: return encode_exr(image);
    case ImageFormat::Farbfeld: return encode_farbfeld(image);
    case ImageFormat::Avif: return encode_avif(image);
    case ImageFormat::Qoi: return encode_qoi(image);
    case ImageFormat::Psd:
    case ImageFormat::Pic:
    case ImageFormat::Dds: break;
  }
  return Err{"no encoder for the " + std::string(format_name(format)) + " format"};
}

}  // namespace tesmo::codec
