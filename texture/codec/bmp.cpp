// BMP (and the BMP entries of ICO files): 1-, 4- and 8-bit palette images, 16-, 24- and 32-bit
// colours with or without bit masks, bottom-up or top-down. Our own decoder; the data must hold
// every row the header declares. Written through stb_image_write (stb_write.cpp).
#include <algorithm>
#include <bit>
#include <optional>

#include "texture/codec/formats.hpp"

namespace tesmo::codec {
namespace {

constexpr uint32_t BI_RGB = 0, BI_RLE8 = 1, BI_RLE4 = 2, BI_BITFIELDS = 3, BI_ALPHABITFIELDS = 6;

// One colour channel of a packed pixel. The mask 0x7E0 gives shift 5 and max 63, the largest value
// the channel can hold.
struct Mask {
  uint32_t mask = 0;
  uint32_t shift = 0;
  uint32_t max = 0;
  explicit Mask(uint32_t m = 0) : mask(m) {
    if (!m) return;
    shift = uint32_t(std::countr_zero(m));
    max = m >> shift;
  }
  // Masks with gaps are read as if they had none.
  uint8_t read(uint32_t v) const {
    // A channel without a mask reads as 0, which also keeps the division below away from a max of
    // 0.
    if (!mask) return 0;
    // Scales to 0..255, rounding down: 31 of 63 gives 125. The product is 64-bit because a wide
    // mask times 255 overflows 32 bits.
    return uint8_t(uint64_t((v & mask) >> shift) * 255 / max);
  }
};

}  // namespace

// Decodes from the info header on. pixel_offset counts from the start of dib; without it the rows
// begin right after the palette. With icon set, the declared height covers the colour rows and the
// AND mask, and the result is RGBA8.
DecodeResult decode_bmp_dib(std::span<const uint8_t> dib, std::optional<uint64_t> pixel_offset, bool icon) {
  ByteReader in(dib);
  uint32_t header_size = 0;
  if (!in.u32le(header_size)) return failed(TRUNCATED);
  int64_t width = 0, height = 0;
  uint16_t planes = 0, bits = 0;
  uint32_t compression = BI_RGB, colours_used = 0;
  Mask red, green, blue, alpha;
  // The 12-byte header has unsigned 16-bit sizes and no compression field, so its images are
  // bottom-up and keep BI_RGB.
  if (header_size == 12) {
    uint16_t w = 0, h = 0;
    if (!in.u16le(w) || !in.u16le(h) || !in.u16le(planes) || !in.u16le(bits)) return failed(TRUNCATED);
    width = w, height = h;
  } else if (header_size >= 40 && header_size <= 124) {
    uint32_t w = 0, h = 0;
    if (!in.u32le(w) || !in.u32le(h) || !in.u16le(planes) || !in.u16le(bits) || !in.u32le(compression) ||
        !in.skip(12) || !in.u32le(colours_used) || !in.skip(4))
      return failed(TRUNCATED);
    // The sizes are signed, and a negative height means top-down rows. They are held in 64 bits so
    // that negating -2147483648 still fits.
    width = int32_t(w), height = int32_t(h);
    // Masks sit inside the larger headers, and behind the 40-byte one.
    const bool has_masks = compression == BI_BITFIELDS || compression == BI_ALPHABITFIELDS;
    // The larger headers hold mask fields whatever the compression, so these are read even for
    // BI_RGB. There the colour masks are ignored, but a 32-bit image still takes its alpha mask.
    const uint32_t mask_count = header_size >= 56 ? 4 : header_size >= 52 ? 3
                                : compression == BI_ALPHABITFIELDS ? 4 : has_masks ? 3 : 0;
    uint32_t masks[4] = {};
    for (uint32_t i = 0; i < mask_count; ++i)
      if (!in.u32le(masks[i])) return failed(TRUNCATED);
    if (has_masks) red = Mask(masks[0]), green = Mask(masks[1]), blue = Mask(masks[2]);
    if (mask_count == 4 && (has_masks || bits == 32)) alpha = Mask(masks[3]);
    // The palette follows the header, and the masks when they come behind a 40-byte header.
    in = ByteReader(dib, std::max<uint64_t>(header_size, 40 + uint64_t(mask_count) * 4));
  } else {
    return failed("BMP: unknown header size " + std::to_string(header_size));
  }

  if (compression == BI_RLE8 || compression == BI_RLE4)
    return failed("BMP: run-length compressed images are not supported");
  if (compression != BI_RGB && compression != BI_BITFIELDS && compression != BI_ALPHABITFIELDS)
    return failed("BMP: unsupported compression " + std::to_string(compression));
  if (planes != 1) return failed("BMP: bad plane count");
  if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32)
    return failed("BMP: unsupported bit count " + std::to_string(bits));
  if (compression != BI_RGB && bits != 16 && bits != 32) return failed("BMP: bit masks need 16 or 32 bits");

  const bool top_down = height < 0;
  if (top_down) height = -height;
  // A 32x32 icon declares a height of 64.
  if (icon) height /= 2;  // colour rows and the AND mask
  if (width <= 0 || height <= 0) return failed("image has no pixels");

  std::vector<uint8_t> palette;  // 4 bytes per entry, R G B
  if (bits <= 8) {
    // A count of 0 means the full table: 16 entries for 4 bits.
    const uint32_t entries = colours_used ? colours_used : 1u << bits;
    if (entries > 256) return failed("BMP: palette too large");
    const uint32_t entry_bytes = header_size == 12 ? 3 : 4;
    // The table has 256 zeroed entries however few the file gives, so an index past a short
    // palette reads black instead of running off the end.
    palette.assign(256 * 4, 0);
    for (uint32_t i = 0; i < entries; ++i) {
      uint8_t e[4] = {};
      if (!in.bytes(e, entry_bytes)) return failed(TRUNCATED);
      palette[4 * i] = e[2], palette[4 * i + 1] = e[1], palette[4 * i + 2] = e[0];
    }
  }
  // Without masks in use, 16-bit pixels are 5-5-5 with the top bit ignored.
  if (compression == BI_RGB && bits == 16) red = Mask(0x7C00), green = Mask(0x3E0), blue = Mask(0x1F);
  if (compression == BI_RGB && bits == 32) red = Mask(0xFF0000), green = Mask(0xFF00), blue = Mask(0xFF);

  // Rows are padded to 4 bytes: three 24-bit pixels are 72 bits, which take 12 bytes.
  const uint64_t stride = (uint64_t(bits) * uint64_t(width) + 31) / 32 * 4;
  const uint64_t start = pixel_offset ? *pixel_offset : in.position();
  const uint64_t mask_stride = (uint64_t(width) + 31) / 32 * 4;
  const uint64_t needed = stride * uint64_t(height) + (icon ? mask_stride * uint64_t(height) : 0);
  // The needed bytes are compared with what is left after start, since adding them to an unchecked
  // offset could wrap around.
  if (start > dib.size() || needed > dib.size() - start) {
    // Icons written without their AND mask are common enough to accept.
    if (!(icon && start <= dib.size() && stride * uint64_t(height) <= dib.size() - start)) return failed(TRUNCATED);
  }
  const bool has_mask_rows = icon && start + needed <= dib.size();

  // 32-bit pixels without an alpha mask carry alpha only if some pixel uses it.
  const bool unmasked_32 = bits == 32 && !alpha.mask;
  const uint8_t* pixels = dib.data() + start;
  bool any_alpha = false;
  // This scan reads every row if it finds no alpha, so it has to come after the length check
  // above.
  if (unmasked_32) {
    for (int64_t r = 0; r < height && !any_alpha; ++r)
      for (int64_t x = 0; x < width && !any_alpha; ++x) any_alpha = pixels[r * stride + x * 4 + 3] != 0;
    if (any_alpha) alpha = Mask(0xFF000000);
  }
  // Icons get an alpha channel in any case, because the AND mask may have to write to it.
  const bool with_alpha = icon || alpha.mask != 0;
  const uint32_t channels = with_alpha ? 4 : 3;
  TESMO_TRY_VOID(check_size(uint64_t(width), uint64_t(height), channels));

  DecodedImage image;
  image.width = uint32_t(width);
  image.height = uint32_t(height);
  image.pixel_kind = with_alpha ? TexturePixelKind::RGBA8 : TexturePixelKind::RGB8;
  image.bytes.resize(uint64_t(width) * uint64_t(height) * channels);
  for (int64_t r = 0; r < height; ++r) {
    const uint8_t* row = pixels + r * stride;
    // Bottom-up files store the last row first: of three rows, row 0 goes to y 2.
    const int64_t y = top_down ? r : height - 1 - r;
    uint8_t* out = image.bytes.data() + uint64_t(y) * uint64_t(width) * channels;
    for (int64_t x = 0; x < width; ++x, out += channels) {
      if (bits <= 8) {
        const uint32_t bit = uint32_t(x) * bits;
        // The leftmost pixel sits in the highest bits. At 4 bits, x 3 starts at bit 12, so it is
        // the low nibble of byte 1.
        const uint32_t index = (row[bit / 8] >> (8 - bits - bit % 8)) & ((1u << bits) - 1);
        std::memcpy(out, &palette[4 * index], 3);
        if (with_alpha) out[3] = 255;
        continue;
      }
      if (bits == 24) {
        const uint8_t* p = row + x * 3;
        out[0] = p[2], out[1] = p[1], out[2] = p[0];
        if (with_alpha) out[3] = 255;
        continue;
      }
      const uint8_t* p = row + x * (bits / 8);
      const uint32_t v = bits == 16 ? uint32_t(p[0]) | uint32_t(p[1]) << 8
                                    : uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
      out[0] = red.read(v), out[1] = green.read(v), out[2] = blue.read(v);
      if (with_alpha) out[3] = alpha.mask ? alpha.read(v) : 255;
    }
  }
  // Icons without alpha of their own take it from the AND mask: a set bit is transparent.
  if (icon && !alpha.mask && has_mask_rows) {
    // The AND mask follows the colour rows in the same row order, one bit a pixel, highest bit
    // first. Pixel 10 is in byte 1, shifted down by 5.
    const uint8_t* mask = pixels + stride * uint64_t(height);
    for (int64_t r = 0; r < height; ++r) {
      const int64_t y = top_down ? r : height - 1 - r;
      for (int64_t x = 0; x < width; ++x)
        if ((mask[r * mask_stride + x / 8] >> (7 - x % 8)) & 1)
          image.bytes[(uint64_t(y) * uint64_t(width) + uint64_t(x)) * 4 + 3] = 0;
    }
  }
  return image;
}

// Strips the 14-byte file header and leaves the rest to decode_bmp_dib. The stored offset counts
// from the start of the file, so 54 becomes 40, just behind a 40-byte header.
DecodeResult decode_bmp(std::span<const uint8_t> data) {
  ByteReader in(data);
  uint8_t magic[2];
  uint32_t file_size = 0, reserved = 0, offset = 0;
  if (!in.bytes(magic, 2) || magic[0] != 'B' || magic[1] != 'M') return not_this_format("not a BMP file");
  // The declared file size is read only to step over it; the length checks use the real size of
  // the data.
  if (!in.u32le(file_size) || !in.u32le(reserved) || !in.u32le(offset)) return failed(TRUNCATED);
  if (offset < 14) return failed("BMP: bad pixel data offset");
  return decode_bmp_dib(data.subspan(14), uint64_t(offset) - 14, false);
}

}  // namespace tesmo::codec
