// ICO: the largest image of the directory, stored as PNG or as a BMP with an AND mask. Written
// as one PNG entry of 8-bit RGBA, as current systems read them.
#include "texture/codec/formats.hpp"
#include "texture/png_write.hpp"

namespace tesmo::codec {

// Decoding scans the whole directory for the best entry and passes its bytes to the PNG or the BMP
// decoder, depending on the PNG signature. Encoding makes the PNG first, because its length goes
// into the directory entry written ahead of it. In both directions a size byte of 0 stands for
// 256.
DecodeResult decode_ico(std::span<const uint8_t> data) {
  ByteReader in(data);
  uint16_t reserved = 0, type = 0, count = 0;
  // Type 1 is an icon; cursor files carry 2 and are turned away here.
  if (!in.u16le(reserved) || !in.u16le(type) || !in.u16le(count) || reserved != 0 || type != 1 || count == 0)
    return not_this_format("not an ICO file");
  uint64_t best_area = 0;
  uint32_t best_bits = 0, best_size = 0, best_offset = 0;
  for (uint16_t i = 0; i < count; ++i) {
    uint8_t width = 0, height = 0, colours = 0, zero = 0;
    uint16_t planes = 0, bits = 0;
    uint32_t size = 0, offset = 0;
    if (!in.u8(width) || !in.u8(height) || !in.u8(colours) || !in.u8(zero) || !in.u16le(planes) ||
        !in.u16le(bits) || !in.u32le(size) || !in.u32le(offset))
      return failed(TRUNCATED);
    const uint64_t area = uint64_t(width ? width : 256) * (height ? height : 256);
    // The larger area wins, then the greater bit depth; on a full tie the earlier entry stays. 48
    // x 48 at 8 bits beats 32 x 32 at 32 bits, since 2304 is more than 1024.
    if (area > best_area || (area == best_area && bits > best_bits))
      best_area = area, best_bits = bits, best_size = size, best_offset = offset;
  }
  // Testing the offset first keeps the subtraction from wrapping, and subtracting avoids an
  // overflow in offset + size.
  if (best_offset > data.size() || best_size > data.size() - best_offset) return failed(TRUNCATED);
  const auto entry = data.subspan(best_offset, best_size);
  if (entry.size() >= 8 && std::memcmp(entry.data(), "\x89PNG\r\n\x1A\n", 8) == 0) return decode_png(entry);
  return decode_bmp_dib(entry, std::nullopt, true);
}

EncodeResult encode_ico(const ImageView& image) {
  TESMO_TRY_VOID(require_8bit(image, "ICO"));
  if (image.width > 256 || image.height > 256) return Err{std::string("ICO images are at most 256 x 256 pixels")};
  const std::vector<uint8_t> rgba = expand_to_8bit(image, 4);
  const std::vector<uint8_t> png = TESMO_TRY(encode_png(PngImage{image.width, image.height, PngColour::Rgba, 8, rgba, {}}));
  std::vector<uint8_t> out;
  put_u16le(out, 0);
  put_u16le(out, 1);
  put_u16le(out, 1);
  out.push_back(uint8_t(image.width));  // 256 is written as 0
  out.push_back(uint8_t(image.height));
  out.push_back(0);
  out.push_back(0);
  put_u16le(out, 1);
  put_u16le(out, 32);
  put_u32le(out, uint32_t(png.size()));
  // The PNG follows the 6-byte header and the single 16-byte entry, so it starts at byte 22.
  put_u32le(out, 6 + 16);
  out.insert(out.end(), png.begin(), png.end());
  return out;
}

}  // namespace tesmo::codec
