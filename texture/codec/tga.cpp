// TGA: colour-mapped, true-colour and grey images, plain or run-length encoded. The decoder is
// our own: the data must hold every pixel the header declares.
#include <algorithm>

#include "texture/codec/formats.hpp"

namespace tesmo::codec {
namespace {

// Filled field by field in file order, since the struct's padding does not match the packed
// header. The four bytes of image origin between map_entry_bits and width are skipped.
struct TgaHeader {
  uint8_t id_length, map_type, image_type;
  uint16_t map_first, map_length;
  uint8_t map_entry_bits;
  uint16_t width, height;
  uint8_t pixel_bits, descriptor;
};

bool valid_colour_bits(uint8_t bits) { return bits == 15 || bits == 16 || bits == 24 || bits == 32; }

// Turns one stored value (colour-map entry or pixel) into `channels` output bytes.
void convert(const uint8_t* in, uint8_t bits, bool grey, uint8_t* out) {
  // Grey is 8 bits, or 16 bits with the second byte as alpha.
  if (grey) {
    out[0] = in[0];
    if (bits == 16) out[1] = in[1];
    return;
  }
  if (bits == 15 || bits == 16) {
    // Little-endian, five bits each with red highest; the top bit is dropped. five() rounds to the
    // nearest of 0..255: 16 gives (4080 + 15) / 31 = 132 and 31 gives 255.
    const uint32_t v = uint32_t(in[0]) | uint32_t(in[1]) << 8;
    const auto five = [](uint32_t x) { return uint8_t((x * 255 + 15) / 31); };
    out[0] = five((v >> 10) & 31), out[1] = five((v >> 5) & 31), out[2] = five(v & 31);
    return;
  }
  // Stored as blue, green, red and then alpha.
  out[0] = in[2], out[1] = in[1], out[2] = in[0];
  if (bits == 32) out[3] = in[3];
}

// Must agree with the number of bytes convert writes for the same arguments, because rows and the
// converted map are spaced by it.
uint32_t output_channels(uint8_t bits, bool grey) {
  if (grey) return bits == 16 ? 2 : 1;
  return bits == 32 ? 4 : 3;
}

}  // namespace

DecodeResult decode_tga(std::span<const uint8_t> data) {
  ByteReader in(data);
  TgaHeader h{};
  if (!in.u8(h.id_length) || !in.u8(h.map_type) || !in.u8(h.image_type) || !in.u16le(h.map_first) ||
      !in.u16le(h.map_length) || !in.u8(h.map_entry_bits) || !in.skip(4) || !in.u16le(h.width) ||
      !in.u16le(h.height) || !in.u8(h.pixel_bits) || !in.u8(h.descriptor))
    return not_this_format("not a TGA file");

  // The low three bits give the kind and bit 3 the run-length form: type 10 is 2 + 8, run-length
  // encoded true colour.
  const uint8_t base_type = h.image_type & 7;
  const bool rle = h.image_type & 8;
  const bool mapped = base_type == 1, grey = base_type == 3;
  // TGA has no signature at its start, so the header is accepted only if its fields make sense
  // together. Until this passes the answer is "not this format"; afterwards errors count as a
  // damaged TGA.
  bool plausible = h.map_type <= 1 && (base_type >= 1 && base_type <= 3) && (h.image_type & ~0x0B) == 0 &&
                   h.width > 0 && h.height > 0 && (h.descriptor & 0xC0) == 0;
  if (h.map_type == 1) plausible = plausible && valid_colour_bits(h.map_entry_bits) && h.map_length > 0;
  if (mapped) plausible = plausible && h.map_type == 1 && (h.pixel_bits == 8 || h.pixel_bits == 16);
  if (base_type == 2) plausible = plausible && valid_colour_bits(h.pixel_bits);
  if (grey) plausible = plausible && (h.pixel_bits == 8 || h.pixel_bits == 16);
  if (!plausible) return not_this_format("not a TGA file");

  if (!in.skip(h.id_length)) return failed(TRUNCATED);
  const uint32_t map_entry_bytes = (h.map_entry_bits + 7) / 8;
  // A true-colour or grey image may carry a map as well; taking it brings the reader to the first
  // pixel.
  const auto map = in.take(size_t(h.map_length) * map_entry_bytes);
  if (h.map_type == 1 && map.empty()) return failed(TRUNCATED);

  // For a mapped image the output follows the map entries, not the index width: 8-bit indices into
  // 32-bit entries give four channels.
  const uint8_t colour_bits = mapped ? h.map_entry_bits : h.pixel_bits;
  const uint32_t channels = output_channels(colour_bits, grey);
  TESMO_TRY_VOID(check_size(h.width, h.height, channels));
  const uint32_t value_bytes = (h.pixel_bits + 7) / 8;
  const uint64_t pixels = uint64_t(h.width) * h.height;
  // A run packet repeats one value at most 128 times.
  const uint64_t least_bytes = rle ? pixels / 128 * (1 + value_bytes) : pixels * value_bytes;
  // Rejects short data before the sink is created. For 256 x 256 pixels of 24 bits the least is
  // 196608 bytes plain, but 512 runs of 4 bytes, 2048 in all, when run-length encoded.
  if (least_bytes > in.remaining()) return failed(TRUNCATED);

  std::vector<uint8_t> colours;  // the colour map converted once
  if (mapped) {
    colours.resize(size_t(h.map_length) * channels);
    for (size_t i = 0; i < h.map_length; ++i)
      convert(map.data() + i * map_entry_bytes, h.map_entry_bits, false, colours.data() + i * channels);
  }
  const auto put = [&](const uint8_t* value, uint8_t* out) -> bool {
    if (!mapped) {
      convert(value, h.pixel_bits, grey, out);
      return true;
    }
    const uint32_t index = value_bytes == 2 ? uint32_t(value[0]) | uint32_t(value[1]) << 8 : value[0];
    // Indices count from map_first: with map_first 16 and map_length 4, only 16 to 19 are valid.
    // The first test keeps the subtraction from wrapping.
    if (index < h.map_first || index - h.map_first >= h.map_length) return false;
    std::memcpy(out, colours.data() + size_t(index - h.map_first) * channels, channels);
    return true;
  };

  RowSink sink(h.width, h.height, decoded_kind(channels, 1));
  // Packet state lives outside the row loop because a packet may cross rows: at width 3, a run of
  // 5 fills one row and two pixels of the next.
  uint32_t packet_left = 0;
  bool packet_is_run = false;
  uint8_t run_value[4] = {};
  for (uint32_t y = 0; y < h.height; ++y) {
    uint8_t* row = sink.next_row();
    for (uint32_t x = 0; x < h.width; ++x) {
      uint8_t value[4];
      if (!rle) {
        if (!in.bytes(value, value_bytes)) return failed(TRUNCATED);
      } else {
        if (packet_left == 0) {
          uint8_t packet;
          if (!in.u8(packet)) return failed(TRUNCATED);
          packet_is_run = packet & 0x80;
          // The low seven bits hold the count less one: 0x83 is a run of 4 pixels, 0x02 is 3
          // literal pixels. A run's value is read once here, literal values one by one below.
          packet_left = (packet & 0x7F) + 1u;
          if (packet_is_run && !in.bytes(run_value, value_bytes)) return failed(TRUNCATED);
        }
        if (packet_is_run) std::memcpy(value, run_value, value_bytes);
        else if (!in.bytes(value, value_bytes)) return failed(TRUNCATED);
        --packet_left;
      }
      if (!put(value, row + size_t(x) * channels)) return failed("TGA: colour index out of range");
    }
  }
  DecodedImage image = std::move(sink).finish();
  const size_t row_bytes = size_t(h.width) * channels;
  if (h.descriptor & 0x10) {  // stored right to left
    for (uint32_t y = 0; y < h.height; ++y) {
      uint8_t* row = image.bytes.data() + row_bytes * y;
      // Swaps whole pixels from both ends inwards; at width 5, columns 0 and 4, then 1 and 3, and
      // the middle stays. Width and height are at least 1 here, so subtracting 1 cannot wrap.
      for (uint32_t a = 0, b = h.width - 1u; a < b; ++a, --b)
        std::swap_ranges(row + size_t(a) * channels, row + size_t(a + 1) * channels, row + size_t(b) * channels);
    }
  }
  if (!(h.descriptor & 0x20)) {  // stored bottom to top
    for (uint32_t a = 0, b = h.height - 1u; a < b; ++a, --b)
      std::swap_ranges(image.bytes.begin() + row_bytes * a, image.bytes.begin() + row_bytes * (a + 1),
                       image.bytes.begin() + row_bytes * b);
  }
  return image;
}

}  // namespace tesmo::codec
