/*
 * Decodes image files held in memory into tightly packed pixels, with a pixel kind that records
 * channel count and sample size. decode_image sends data with a TIFF signature to libtiff and the
 * rest to stb_image; decode_image_as_tga is a separate entry that runs stb_image's TGA reader
 * directly. Each path reads the dimensions first, passes them to check_size and only then decodes.
 * Failures come back as text, from the codec where it gave one.
 */
#include "texture/image_decode.hpp"

#include <tiffio.h>

#include <bit>
#include <climits>
#include <cstring>

// The one place stb_image's implementation is compiled. Only decoding from memory is used.
#define STBI_NO_STDIO
#define STBI_FAILURE_USERMSG
#define STB_IMAGE_IMPLEMENTATION
#include <stb/stb_image.h>

static_assert(std::endian::native == std::endian::little,
              "decoded samples are stored as they lie in memory and must be little-endian");

namespace tesmo {
namespace {

// Channels must be 1 to 4, since they index the tables: 2 channels of 2 bytes give
// LuminanceAlpha16. Four-byte samples have only three- and four-channel kinds, so callers must not
// pass fewer channels with them.
TexturePixelKind layout_for(int channels, int bytes_per_sample) {
  static constexpr TexturePixelKind EIGHT[] = {TexturePixelKind::Luminance8, TexturePixelKind::LuminanceAlpha8,
                                               TexturePixelKind::RGB8, TexturePixelKind::RGBA8};
  static constexpr TexturePixelKind SIXTEEN[] = {TexturePixelKind::Luminance16, TexturePixelKind::LuminanceAlpha16,
                                                 TexturePixelKind::RGB16, TexturePixelKind::RGBA16};
  if (bytes_per_sample == 4) return channels == 4 ? TexturePixelKind::RGBA32F : TexturePixelKind::RGB32F;
  return (bytes_per_sample == 2 ? SIXTEEN : EIGHT)[channels - 1];
}

// Checked before anything is decoded, so a hostile header cannot make a codec allocate gigabytes.
Result<void, std::string> check_size(uint64_t width, uint64_t height, uint64_t pixel_bytes) {
  if (width == 0 || height == 0) return Err{std::string("image has no pixels")};
  // Both sides are limited to 32 bits first, so their product cannot overflow 64 bits. Dividing
  // the limit avoids a second multiplication that could. At 512 MiB and 4 bytes per pixel, 16384 x
  // 8192 just passes.
  if (width > UINT32_MAX || height > UINT32_MAX ||
      width * height > MAX_DECODED_IMAGE_BYTES / pixel_bytes)
    return Err{std::string("image is larger than the 512 MiB limit")};
  return {};
}

// stb_image keeps only its latest failure reason, so this has to be called before another
// stb_image call.
std::string stb_error() {
  const char* reason = stbi_failure_reason();
  return reason ? reason : "unknown image format";
}

// Takes ownership of a buffer allocated by stb_image: the pixels are copied out and freed, and the
// caller must not touch the pointer again. The arguments must describe the buffer as delivered,
// since they determine how much is read.
DecodedImage take(void* pixels, int width, int height, int channels, int bytes_per_sample) {
  DecodedImage image;
  image.width = uint32_t(width);
  image.height = uint32_t(height);
  image.pixel_kind = layout_for(channels, bytes_per_sample);
  const size_t size = size_t(width) * size_t(height) * size_t(channels) * size_t(bytes_per_sample);
  const auto* begin = static_cast<const uint8_t*>(pixels);
  image.bytes.assign(begin, begin + size);
  stbi_image_free(pixels);
  return image;
}

Result<DecodedImage, std::string> decode_with_stb(std::span<const uint8_t> data) {
  // stb_image takes the length as an int, so a larger size would not survive the cast below.
  if (data.size() > size_t(INT_MAX)) return Err{std::string("image file too large")};
  const auto* buffer = data.data();
  const int length = int(data.size());
  int width = 0, height = 0, channels = 0;
  // Reads only the header, which makes the dimensions available for check_size before pixels are
  // allocated.
  if (!stbi_info_from_memory(buffer, length, &width, &height, &channels)) return Err{stb_error()};
  if (channels < 1 || channels > 4) return Err{std::string("unsupported channel count")};

  if (stbi_is_hdr_from_memory(buffer, length)) {
    // There is no float kind for one or two channels, so grey widens to RGB and grey with alpha to
    // RGBA.
    const int wanted = channels == 4 || channels == 2 ? 4 : 3;
    TESMO_TRY_VOID(check_size(uint64_t(width), uint64_t(height), uint64_t(wanted) * 4));
    float* pixels = stbi_loadf_from_memory(buffer, length, &width, &height, &channels, wanted);
    if (!pixels) return Err{stb_error()};
    // The load call sets channels to the file's own count; the buffer holds the wanted count, so
    // that one is passed on.
    return take(pixels, width, height, wanted, 4);
  }
  const int sample_bytes = stbi_is_16_bit_from_memory(buffer, length) ? 2 : 1;
  TESMO_TRY_VOID(check_size(uint64_t(width), uint64_t(height), uint64_t(channels) * sample_bytes));
  // The final 0 asks for the file's own channel count, the one the size check was made with.
  void* pixels = sample_bytes == 2
                     ? static_cast<void*>(stbi_load_16_from_memory(buffer, length, &width, &height, &channels, 0))
                     : static_cast<void*>(stbi_load_from_memory(buffer, length, &width, &height, &channels, 0));
  if (!pixels) return Err{stb_error()};
  return take(pixels, width, height, channels, sample_bytes);
}

// libtiff over a byte slice.
struct TiffMemory {
  // Borrowed from the caller of decode_tiff, never copied.
  std::span<const uint8_t> data;
  // May lie past the end after a seek; tiff_read then returns 0.
  uint64_t position = 0;
  // The first message libtiff reported, empty while there was none.
  std::string error;
};

tmsize_t tiff_read(thandle_t handle, void* out, tmsize_t size) {
  auto* m = static_cast<TiffMemory*>(handle);
  if (size <= 0 || m->position >= m->data.size()) return 0;
  // A read across the end is shortened: at position 90 of 100 bytes, a request for 20 copies 10.
  const uint64_t n = std::min<uint64_t>(uint64_t(size), m->data.size() - m->position);
  std::memcpy(out, m->data.data() + m->position, n);
  m->position += n;
  return tmsize_t(n);
}
tmsize_t tiff_write(thandle_t, void*, tmsize_t) { return 0; }
toff_t tiff_seek(thandle_t handle, toff_t offset, int whence) {
  auto* m = static_cast<TiffMemory*>(handle);
  uint64_t base = 0;
  if (whence == SEEK_CUR) base = m->position;
  else if (whence == SEEK_END) base = m->data.size();
  // toff_t is unsigned, so the sum is tested against the room left before it is formed, and the
  // position stays unchanged on refusal.
  if (offset > UINT64_MAX - base) return toff_t(-1);
  m->position = base + offset;
  return m->position;
}
// Nothing to release, since the bytes belong to the caller.
int tiff_close(thandle_t) { return 0; }
toff_t tiff_size(thandle_t handle) { return static_cast<TiffMemory*>(handle)->data.size(); }
// Returning 0 declines memory mapping, which leaves libtiff to the read and seek callbacks.
int tiff_map(thandle_t, void**, toff_t*) { return 0; }
void tiff_unmap(thandle_t, void*, toff_t) {}

int tiff_error(TIFF*, void* user, const char* module, const char* format, va_list args) {
  auto* m = static_cast<TiffMemory*>(user);
  // Keeps the first message, as later ones may merely follow from it. Formatted text beyond 511
  // characters is cut off.
  if (m->error.empty()) {
    char text[512];
    std::vsnprintf(text, sizeof text, format, args);
    m->error = module ? std::string(module) + ": " + text : std::string(text);
  }
  // A nonzero result tells libtiff the message is handled, so its global handler is not called as
  // well.
  return 1;
}
int tiff_warning(TIFF*, void*, const char*, const char*, va_list) { return 1; }

// Covers both byte orders, each in the classic form (42, '*') and the BigTIFF form (43, '+').
bool is_tiff(std::span<const uint8_t> data) {
  return data.size() >= 4 && ((std::memcmp(data.data(), "II*\0", 4) == 0) ||
                              (std::memcmp(data.data(), "MM\0*", 4) == 0) ||
                              (std::memcmp(data.data(), "II+\0", 4) == 0) ||
                              (std::memcmp(data.data(), "MM\0+", 4) == 0));
}

Result<DecodedImage, std::string> decode_tiff_pixels(TIFF* tiff, TiffMemory& memory) {
  // Prefers libtiff's own message; the fallback serves failures it did not report.
  const auto failed = [&](const char* fallback) {
    return Err{memory.error.empty() ? std::string(fallback) : memory.error};
  };
  uint32_t width = 0, height = 0;
  uint16_t bits = 0, samples = 0, format = SAMPLEFORMAT_UINT, photometric = 0, planar = PLANARCONFIG_CONTIG;
  if (!TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &width) || !TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &height))
    return failed("TIFF image without a size");
  // The defaulted getters fill in the standard's value for a missing tag, such as one bit and one
  // sample.
  TIFFGetFieldDefaulted(tiff, TIFFTAG_BITSPERSAMPLE, &bits);
  TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLESPERPIXEL, &samples);
  TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLEFORMAT, &format);
  TIFFGetFieldDefaulted(tiff, TIFFTAG_PLANARCONFIG, &planar);
  // Has no default: without the tag it stays 0, which is min-is-white, so neither grey nor rgb
  // holds and the RGBA conversion is used.
  TIFFGetField(tiff, TIFFTAG_PHOTOMETRIC, &photometric);

  // Plain grey and RGB(A) strips are read with their own depth; everything else (palette,
  // YCbCr, tiles, odd depths) through libtiff's conversion to 8-bit RGBA.
  const bool grey = photometric == PHOTOMETRIC_MINISBLACK && (samples == 1 || samples == 2);
  const bool rgb = photometric == PHOTOMETRIC_RGB && (samples == 3 || samples == 4);
  const bool integer = format == SAMPLEFORMAT_UINT && (bits == 8 || bits == 16);
  // Float is limited to RGB(A) because layout_for has no grey float kind.
  const bool real = format == SAMPLEFORMAT_IEEEFP && bits == 32 && rgb;
  if ((grey || rgb) && (integer || real) && planar == PLANARCONFIG_CONTIG && !TIFFIsTiled(tiff)) {
    const int sample_bytes = bits / 8;
    TESMO_TRY_VOID(check_size(width, height, uint64_t(samples) * sample_bytes));
    const uint64_t row = uint64_t(width) * samples * sample_bytes;
    // TIFFReadScanline writes a full scanline at each row offset, so a differing size would
    // misplace rows or run past the buffer.
    if (uint64_t(TIFFScanlineSize64(tiff)) != row) return failed("TIFF scanline size does not match");
    DecodedImage image;
    image.width = width;
    image.height = height;
    image.pixel_kind = layout_for(samples, sample_bytes);
    image.bytes.resize(row * height);
    for (uint32_t y = 0; y < height; ++y)
      if (TIFFReadScanline(tiff, image.bytes.data() + row * y, y, 0) < 0) return failed("TIFF read error");
    return image;
  }
  // The conversion delivers 4 bytes per pixel whatever the file's own depth, so the limit is
  // checked with 4.
  TESMO_TRY_VOID(check_size(width, height, 4));
  DecodedImage image;
  image.width = width;
  image.height = height;
  image.pixel_kind = TexturePixelKind::RGBA8;
  image.bytes.resize(uint64_t(width) * height * 4);
  // ABGR words in memory are R, G, B, A bytes on a little-endian machine.
  if (!TIFFReadRGBAImageOriented(tiff, width, height, reinterpret_cast<uint32_t*>(image.bytes.data()),
                                 ORIENTATION_TOPLEFT, 0))
    return failed("TIFF read error");
  return image;
}

Result<DecodedImage, std::string> decode_tiff(std::span<const uint8_t> data) {
  // libtiff holds a pointer to this object for its callbacks, so it must stay in place until
  // TIFFClose.
  TiffMemory memory{data, 0, {}};
  TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
  // Also caps each single allocation inside libtiff, which check_size does not see.
  TIFFOpenOptionsSetMaxSingleMemAlloc(options, tmsize_t(MAX_DECODED_IMAGE_BYTES));
  TIFFOpenOptionsSetErrorHandlerExtR(options, tiff_error, &memory);
  TIFFOpenOptionsSetWarningHandlerExtR(options, tiff_warning, &memory);
  TIFF* tiff = TIFFClientOpenExt("memory", "rm", &memory, tiff_read, tiff_write, tiff_seek, tiff_close,
                                 tiff_size, tiff_map, tiff_unmap, options);
  // The options are needed only while opening, so they are freed before the result is tested and
  // neither outcome leaks them.
  TIFFOpenOptionsFree(options);
  if (!tiff) return Err{memory.error.empty() ? std::string("not a TIFF file") : memory.error};
  // The result is held until the handle is closed, so the early error returns inside need no
  // cleanup of their own.
  auto result = decode_tiff_pixels(tiff, memory);
  TIFFClose(tiff);
  return result;
}

}  // namespace

Result<DecodedImage, std::string> decode_image(std::span<const uint8_t> data) {
  if (is_tiff(data)) return decode_tiff(data);
  return decode_with_stb(data);
}

Result<DecodedImage, std::string> decode_image_as_tga(std::span<const uint8_t> data) {
  if (data.size() > size_t(INT_MAX)) return Err{std::string("image file too large")};
  stbi__context context;
  int width = 0, height = 0, channels = 0;
  stbi__start_mem(&context, data.data(), int(data.size()));
  // Calls the TGA reader by its internal name, so no other format of stb_image is tried.
  if (!stbi__tga_info(&context, &width, &height, &channels)) return Err{std::string("not a TGA file")};
  if (channels < 1 || channels > 4) return Err{std::string("unsupported channel count")};
  TESMO_TRY_VOID(check_size(uint64_t(width), uint64_t(height), uint64_t(channels)));
  // The header check has consumed the start of the data; the loader must begin again at the first
  // byte.
  stbi__start_mem(&context, data.data(), int(data.size()));
  stbi__result_info info{};
  void* pixels = stbi__tga_load(&context, &width, &height, &channels, 0, &info);
  if (!pixels) return Err{stb_error()};
  // The TGA loader delivers 8-bit samples, hence one byte each.
  return take(pixels, width, height, channels, 1);
}

}  // namespace tesmo
