// TIFF through libtiff over a byte buffer, for reading and for writing.
#include <tiffio.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>

#include "texture/codec/formats.hpp"

namespace tesmo::codec {
namespace {

// The one I/O record of both directions: reading walks `data`, writing grows `written`.
struct TiffMemory {
  std::span<const uint8_t> data;
  std::vector<uint8_t> written;
  bool writing = false;
  // May lie past the end, since tiff_seek does not clamp it; tiff_read and tiff_write each deal
  // with that.
  uint64_t position = 0;
  std::string error;
  bool ran_out = false;  // a read asked for bytes past the end

  uint64_t size() const { return writing ? written.size() : data.size(); }
};

tmsize_t tiff_read(thandle_t handle, void* out, tmsize_t size) {
  auto* m = static_cast<TiffMemory*>(handle);
  if (m->writing || size <= 0) return 0;
  // Clamping position makes a read from past the end yield 0 instead of wrapping. With 100 bytes,
  // asking for 20 at position 90 returns 10 and sets ran_out.
  const uint64_t n = std::min<uint64_t>(uint64_t(size), m->data.size() - std::min(m->position, uint64_t(m->data.size())));
  m->ran_out |= n < uint64_t(size);
  if (n == 0) return 0;
  std::memcpy(out, m->data.data() + m->position, n);
  m->position += n;
  return tmsize_t(n);
}
tmsize_t tiff_write(thandle_t handle, void* data, tmsize_t size) {
  auto* m = static_cast<TiffMemory*>(handle);
  if (!m->writing || size < 0) return 0;
  // Grows only when the write passes the current end, so libtiff can seek back and patch earlier
  // offsets in place. A gap left by a seek past the end is filled with zeros.
  if (m->position + uint64_t(size) > m->written.size()) m->written.resize(m->position + uint64_t(size));
  std::memcpy(m->written.data() + m->position, data, size_t(size));
  m->position += uint64_t(size);
  return size;
}
toff_t tiff_seek(thandle_t handle, toff_t offset, int whence) {
  auto* m = static_cast<TiffMemory*>(handle);
  const uint64_t base = whence == SEEK_CUR ? m->position : whence == SEEK_END ? m->size() : 0;
  // The offset is unsigned; a sum that would overflow is refused and the position stays as it was.
  if (offset > UINT64_MAX - base) return toff_t(-1);
  m->position = base + offset;
  return m->position;
}
// Nothing to release: the TiffMemory belongs to the caller, which still reads its error and
// written bytes after TIFFClose.
int tiff_close(thandle_t) { return 0; }
toff_t tiff_size(thandle_t handle) { return static_cast<TiffMemory*>(handle)->size(); }
// Returning 0 means no mapping is available, so libtiff goes through tiff_read, where ran_out is
// noticed.
int tiff_map(thandle_t, void**, toff_t*) { return 0; }
void tiff_unmap(thandle_t, void*, toff_t) {}

// Keeps only the first message, which is nearest the cause, cut to 511 characters. Returning 1
// marks it as handled, so libtiff's global handler does not run as well.
int tiff_error(TIFF*, void* user, const char* module, const char* format, va_list args) {
  auto* m = static_cast<TiffMemory*>(user);
  if (m->error.empty()) {
    char text[512];
    std::vsnprintf(text, sizeof text, format, args);
    m->error = module ? std::string(module) + ": " + text : std::string(text);
  }
  return 1;
}
int tiff_warning(TIFF*, void*, const char*, const char*, va_list) { return 1; }

// The same memory serves as I/O handle and as the handlers' user data, so it must outlive the
// returned TIFF. The options can be freed once the file is open.
TIFF* open(TiffMemory& memory, const char* mode) {
  TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
  TIFFOpenOptionsSetMaxSingleMemAlloc(options, tmsize_t(MAX_DECODED_IMAGE_BYTES));
  TIFFOpenOptionsSetErrorHandlerExtR(options, tiff_error, &memory);
  TIFFOpenOptionsSetWarningHandlerExtR(options, tiff_warning, &memory);
  TIFF* tiff = TIFFClientOpenExt("memory", mode, &memory, tiff_read, tiff_write, tiff_seek, tiff_close, tiff_size,
                                 tiff_map, tiff_unmap, options);
  TIFFOpenOptionsFree(options);
  return tiff;
}

// Every strip or tile must lie inside the file: libtiff would otherwise leave its pixels at zero
// or fail only after the whole image has been allocated.
bool every_strip_present(TIFF* tiff, uint64_t file_size) {
  const uint32_t count = TIFFIsTiled(tiff) ? TIFFNumberOfTiles(tiff) : TIFFNumberOfStrips(tiff);
  for (uint32_t i = 0; i < count; ++i) {
    int error = 0;
    const uint64_t offset = TIFFGetStrileOffsetWithErr(tiff, i, &error);
    if (error) return false;
    const uint64_t bytes = TIFFGetStrileByteCountWithErr(tiff, i, &error);
    // Compares by subtraction so that huge values cannot overflow: in a 1000-byte file, offset 900
    // with 200 bytes fails because only 100 remain. A strip of zero bytes counts as missing.
    if (error || bytes == 0 || offset > file_size || bytes > file_size - offset) return false;
  }
  return true;
}

DecodeResult decode_pixels(TIFF* tiff, TiffMemory& memory) {
  const auto error = [&](const char* fallback) { return failed(memory.error.empty() ? std::string(fallback) : memory.error); };
  uint32_t width = 0, height = 0;
  // The photometric tag has no libtiff default. If absent it stays 0, which is neither of the two
  // kinds tested below, so the image takes the RGBA path.
  uint16_t bits = 0, samples = 0, format = SAMPLEFORMAT_UINT, photometric = 0, planar = PLANARCONFIG_CONTIG;
  if (!TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &width) || !TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &height))
    return error("TIFF image without a size");
  TIFFGetFieldDefaulted(tiff, TIFFTAG_BITSPERSAMPLE, &bits);
  TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLESPERPIXEL, &samples);
  TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLEFORMAT, &format);
  TIFFGetFieldDefaulted(tiff, TIFFTAG_PLANARCONFIG, &planar);
  TIFFGetField(tiff, TIFFTAG_PHOTOMETRIC, &photometric);
  // Four bytes a pixel is what the RGBA path needs. The direct path checks again with its own
  // pixel size, up to 16 bytes for float RGBA.
  TESMO_TRY_VOID(check_size(width, height, 4));
  if (!every_strip_present(tiff, memory.data.size())) return failed(TRUNCATED);

  // Plain grey and RGB(A) strips are read with their own depth; everything else (palette,
  // YCbCr, tiles, odd depths) through libtiff's conversion to 8-bit RGBA.
  const bool grey = photometric == PHOTOMETRIC_MINISBLACK && (samples == 1 || samples == 2);
  const bool rgb = photometric == PHOTOMETRIC_RGB && (samples == 3 || samples == 4);
  const bool integer = format == SAMPLEFORMAT_UINT && (bits == 8 || bits == 16);
  const bool real = format == SAMPLEFORMAT_IEEEFP && bits == 32 && rgb;
  // Separate planes would give scanlines of a single sample each, and tiled images cannot be read
  // by scanline, so both go to the conversion below.
  if ((grey || rgb) && (integer || real) && planar == PLANARCONFIG_CONTIG && !TIFFIsTiled(tiff)) {
    const uint32_t sample_bytes = bits / 8;
    TESMO_TRY_VOID(check_size(width, height, uint64_t(samples) * sample_bytes));
    RowSink sink(width, height, decoded_kind(samples, sample_bytes));
    // TIFFReadScanline writes a full scanline without knowing the size of the sink's row, so the
    // two must match: 600 bytes for 100 pixels of 16-bit RGB.
    if (uint64_t(TIFFScanlineSize64(tiff)) != sink.row_bytes()) return error("TIFF scanline size does not match");
    for (uint32_t y = 0; y < height; ++y)
      if (TIFFReadScanline(tiff, sink.next_row(), y, 0) < 0) return error("TIFF read error");
    return std::move(sink).finish();
  }
  DecodedImage image;
  image.width = width;
  image.height = height;
  image.pixel_kind = TexturePixelKind::RGBA8;
  image.bytes.resize(uint64_t(width) * height * 4);
  // ABGR words in memory are R, G, B, A bytes on a little-endian machine. Stop at the first
  // error rather than leave the rest of the image empty.
  if (!TIFFReadRGBAImageOriented(tiff, width, height, reinterpret_cast<uint32_t*>(image.bytes.data()),
                                 ORIENTATION_TOPLEFT, 1))
    return error("TIFF read error");
  return image;
}

}  // namespace

DecodeResult decode_tiff(std::span<const uint8_t> data) {
  TiffMemory memory;
  memory.data = data;
  // libtiff names a short read after what it was reading ("cannot read directory").
  TIFF* tiff = open(memory, "rm");
  // A short read takes precedence over libtiff's message, and that over the general text.
  if (!tiff) return failed(memory.ran_out ? std::string(TRUNCATED) : memory.error.empty() ? std::string("not a TIFF file") : memory.error);
  auto result = decode_pixels(tiff, memory);
  TIFFClose(tiff);
  // ran_out matters only when decoding failed; a successful result stands.
  if (result.is_err() && memory.ran_out) return failed(TRUNCATED);
  return result;
}

EncodeResult encode_tiff(const ImageView& image) {
  TiffMemory memory;
  memory.writing = true;
  TIFF* tiff = open(memory, "w");
  if (!tiff) return Err{memory.error.empty() ? std::string("cannot create TIFF") : memory.error};
  const SampleLayout layout = image.layout;
  // The tags must be set before the first scanline is written, as libtiff fixes the layout then.
  TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, image.width);
  TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, image.height);
  TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, uint16_t(layout.channels));
  TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, uint16_t(layout.sample_bytes * 8));
  TIFFSetField(tiff, TIFFTAG_SAMPLEFORMAT, uint16_t(layout.sample_bytes == 4 ? SAMPLEFORMAT_IEEEFP : SAMPLEFORMAT_UINT));
  TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, uint16_t(layout.channels < 3 ? PHOTOMETRIC_MINISBLACK : PHOTOMETRIC_RGB));
  TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, uint16_t(PLANARCONFIG_CONTIG));
  TIFFSetField(tiff, TIFFTAG_COMPRESSION, uint16_t(COMPRESSION_ADOBE_DEFLATE));
  TIFFSetField(tiff, TIFFTAG_ORIENTATION, uint16_t(ORIENTATION_TOPLEFT));
  if (layout.has_alpha()) {
    // Unassociated alpha means the colour samples are not multiplied by it.
    const uint16_t extra = EXTRASAMPLE_UNASSALPHA;
    TIFFSetField(tiff, TIFFTAG_EXTRASAMPLES, uint16_t(1), &extra);
  }
  // The default depends on the scanline size, so it is asked for only after width, samples and
  // depth are set.
  TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(tiff, 0));
  const size_t row = size_t(image.width) * layout.pixel_bytes();
  std::vector<uint8_t> scanline(row);
  bool ok = true;
  for (uint32_t y = 0; y < image.height && ok; ++y) {
    std::memcpy(scanline.data(), image.pixels.data() + row * y, row);  // libtiff may modify the buffer
    ok = TIFFWriteScanline(tiff, scanline.data(), y, 0) >= 0;
  }
  // Closing flushes the last strip and writes the directory, which can still fail. The error is
  // therefore checked afterwards, and written is complete only from here on.
  TIFFClose(tiff);
  if (!ok || !memory.error.empty()) return Err{memory.error.empty() ? std::string("TIFF write error") : memory.error};
  return std::move(memory.written);
}

}  // namespace tesmo::codec
