/*
 * Encodes an image into a complete PNG in memory. The input is checked first, then its rows are
 * rewritten into PNG's byte order and bit packing, compressed with zlib, and framed as chunks.
 * Chunk order matters: the header comes first, the palette precedes the pixel data, and the end
 * marker closes the stream. A failed check or compression returns an error text and no partial
 * output.
 */
#include "texture/png_write.hpp"

#include <zlib.h>

namespace tesmo {
namespace {

// PNG integers are big-endian: 0x01020304 is appended as 01 02 03 04.
void put_u32(std::vector<uint8_t>& out, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(uint8_t(v >> shift));
}

// Frames one chunk as length, type, data and checksum. The length counts the data alone, while the
// checksum covers type and data, which is why start is taken after the length is written.
void chunk(std::vector<uint8_t>& out, const char (&type)[5], std::span<const uint8_t> data) {
  put_u32(out, uint32_t(data.size()));
  const size_t start = out.size();
  // The type array has five elements because of the terminating zero; only its four letters are
  // written.
  out.insert(out.end(), type, type + 4);
  out.insert(out.end(), data.begin(), data.end());
  uLong crc = crc32(0, out.data() + start, uInt(out.size() - start));
  put_u32(out, uint32_t(crc));
}

uint32_t channels(PngColour colour) {
  switch (colour) {
    case PngColour::Grey:
    case PngColour::Palette: return 1;
    case PngColour::GreyAlpha: return 2;
    case PngColour::Rgb: return 3;
    case PngColour::Rgba: return 4;
  }
  return 0;
}

// Grey images are accepted at 8 and 16 bits only, though palette images may go down to 1 bit.
bool valid_depth(PngColour colour, uint8_t depth) {
  if (colour == PngColour::Palette) return depth == 1 || depth == 2 || depth == 4 || depth == 8;
  return depth == 8 || depth == 16;
}

}  // namespace

Result<std::vector<uint8_t>, std::string> encode_png(const PngImage& image) {
  if (image.width == 0 || image.height == 0 || image.width > 0x7FFFFFFF || image.height > 0x7FFFFFFF)
    return Err{std::string("PNG image size out of range")};
  if (!valid_depth(image.colour, image.bit_depth)) return Err{std::string("PNG bit depth not allowed")};
  // An index of n bits can address 2^n colours, so a 4-bit image takes at most 16 entries.
  if (image.colour == PngColour::Palette &&
      (image.palette.empty() || image.palette.size() > (1u << image.bit_depth)))
    return Err{std::string("PNG palette size does not fit the bit depth")};

  const uint64_t samples_per_row = uint64_t(image.width) * channels(image.colour);
  // Palette input holds one byte per pixel whatever the depth, so input and output rows differ in
  // length. Ten pixels at 2 bits take 10 bytes in and (20 + 7) / 8 = 3 bytes out.
  const uint64_t in_row = image.colour == PngColour::Palette ? image.width : samples_per_row * (image.bit_depth / 8);
  if (image.pixels.size() != in_row * image.height) return Err{std::string("PNG pixel data has the wrong size")};
  const uint64_t out_row = (samples_per_row * image.bit_depth + 7) / 8;

  // Filter type 0 on every row; the raw rows go to zlib in one piece.
  std::vector<uint8_t> raw;
  // The extra byte per row is for the filter type.
  raw.reserve((out_row + 1) * image.height);
  for (uint32_t y = 0; y < image.height; ++y) {
    raw.push_back(0);
    const uint8_t* row = image.pixels.data() + in_row * y;
    if (image.bit_depth == 16) {
      // Swaps each little-endian sample to the big-endian order PNG requires.
      for (uint64_t i = 0; i < samples_per_row; ++i) raw.push_back(row[2 * i + 1]), raw.push_back(row[2 * i]);
    } else if (image.bit_depth == 8) {
      raw.insert(raw.end(), row, row + in_row);
    } else {
      const uint32_t per_byte = 8 / image.bit_depth;
      // Packs indices from the high bits down. At 2 bits, the indices 1, 2, 3, 0 are shifted by 6,
      // 4, 2 and 0 and give 0x6C.
      for (uint64_t x = 0; x < image.width; x += per_byte) {
        uint8_t packed = 0;
        for (uint32_t k = 0; k < per_byte; ++k) {
          // Past the row's end the byte is padded with 0, which passes the range check below
          // because the palette is not empty.
          const uint8_t index = x + k < image.width ? row[x + k] : 0;
          if (index >= image.palette.size()) return Err{std::string("PNG palette index out of range")};
          packed |= uint8_t(index << (8 - image.bit_depth * (k + 1)));
        }
        raw.push_back(packed);
      }
    }
  }
  // Starts as the worst-case size for the buffer; compress2 overwrites it with the real length, to
  // which the buffer is then cut.
  uLongf compressed_size = compressBound(uLong(raw.size()));
  std::vector<uint8_t> compressed(compressed_size);
  if (compress2(compressed.data(), &compressed_size, raw.data(), uLong(raw.size()), 9) != Z_OK)
    return Err{std::string("PNG compression failed")};
  compressed.resize(compressed_size);

  std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  std::vector<uint8_t> header;
  put_u32(header, image.width);
  put_u32(header, image.height);
  // Bit depth and colour type, then zeros for compression method, filter method and no
  // interlacing. The enum's values are PNG's own colour type codes.
  header.insert(header.end(), {image.bit_depth, uint8_t(image.colour), 0, 0, 0});
  chunk(png, "IHDR", header);
  if (image.colour == PngColour::Palette) {
    std::vector<uint8_t> plte;
    for (const auto& entry : image.palette) plte.insert(plte.end(), entry.begin(), entry.end());
    chunk(png, "PLTE", plte);
  }
  chunk(png, "IDAT", compressed);
  chunk(png, "IEND", {});
  return png;
}

}  // namespace tesmo
