// Radiance HDR (RGBE): flat or run-length encoded scan lines, top-down or bottom-up. Our own
// decoder; scan lines are decoded as they are read, so a file that ends early costs only what it
// held.
#include <algorithm>
#include <cmath>
#include <string_view>

#include "texture/codec/formats.hpp"

namespace tesmo::codec {
namespace {

// The decoder reads the text header line by line, takes size and orientation from the line after
// the blank one, then turns each scan line of four-byte RGBE pixels into three floats per pixel.
// Header and pixels share one ByteReader, so the header must be consumed exactly for the first
// scan line to start at the right byte. Flat or run-length storage is chosen anew for each line,
// and both fill the same buffer before to_float runs. A bottom-up image is flipped once all its
// rows are in.
bool read_line(ByteReader& in, std::string& line) {
  line.clear();
  uint8_t c;
  while (in.u8(c)) {
    if (c == '\n') return true;
    if (line.size() > 4096) return false;
    line.push_back(char(c));
  }
  return false;
}

// The three components share the exponent in the fourth byte, biased by 128; the further 8 divides
// the byte values by 256. Bytes 128, 64, 0 with exponent 129 have the scale 1/128 and give 1.0,
// 0.5, 0.0.
void to_float(const uint8_t* rgbe, float* out) {
  if (rgbe[3] == 0) {
    out[0] = out[1] = out[2] = 0.0f;
    return;
  }
  const float scale = std::ldexp(1.0f, int(rgbe[3]) - (128 + 8));
  for (int c = 0; c < 3; ++c) out[c] = float(rgbe[c]) * scale;
}

}  // namespace

DecodeResult decode_hdr(std::span<const uint8_t> data) {
  ByteReader in(data);
  std::string line;
  if (!read_line(in, line) || (line != "#?RADIANCE" && line != "#?RGBE" && line.rfind("#?", 0) != 0))
    return not_this_format("not a Radiance HDR file");
  for (;;) {
    // read_line fails at the end of the data and on an overlong line; bytes still unread point to
    // the second.
    if (!read_line(in, line)) return failed(in.remaining() ? std::string("HDR: bad header") : std::string(TRUNCATED));
    if (line.empty()) break;
    // Other header lines are passed over, so an EXPOSURE line does not change the values.
    if (line.rfind("FORMAT=", 0) == 0 && line != "FORMAT=32-bit_rle_rgbe")
      return failed("HDR: unsupported format " + line.substr(7));
  }
  if (!read_line(in, line)) return failed(TRUNCATED);
  char y_sign = 0;
  unsigned long height = 0, width = 0;
  char x_axis[3] = {};
  // The height comes first, as in "-Y 480 +X 640". The limit in %2s leaves room for the terminator
  // in x_axis.
  if (std::sscanf(line.c_str(), "%cY %lu %2s %lu", &y_sign, &height, x_axis, &width) != 4 ||
      (y_sign != '-' && y_sign != '+') || std::string_view(x_axis) != "+X")
    return failed("HDR: unsupported orientation " + line);
  TESMO_TRY_VOID(check_size(width, height, 12));

  RowSink sink(uint32_t(width), uint32_t(height), TexturePixelKind::RGB32F);
  std::vector<uint8_t> rgbe(size_t(width) * 4);
  for (unsigned long y = 0; y < height; ++y) {
    uint8_t start[4];
    if (!in.bytes(start, 4)) return failed(TRUNCATED);
    // A run-length line opens with 2, 2 and the width, high byte first: 2 2 2 128 for 640.
    // Otherwise these four bytes are already the first pixel of a flat line.
    const bool rle = width >= 8 && width < 32768 && start[0] == 2 && start[1] == 2 &&
                     (uint32_t(start[2]) << 8 | start[3]) == width;
    if (!rle) {
      std::memcpy(rgbe.data(), start, 4);
      if (!in.bytes(rgbe.data() + 4, rgbe.size() - 4)) return failed(TRUNCATED);
    } else {
      // Each component separately: runs (count above 128) or literal stretches.
      for (int c = 0; c < 4; ++c) {
        for (size_t x = 0; x < width;) {
          uint8_t count;
          if (!in.u8(count)) return failed(TRUNCATED);
          const bool run = count > 128;
          const size_t n = run ? count - 128u : count;
          // A count of 131 is a run of 3, and a count of 5 means five literal bytes. Zero would
          // never advance x, and more than the rest of the line would write outside the buffer.
          if (n == 0 || n > width - x) return failed("HDR: bad run-length data");
          uint8_t value = 0;
          if (run && !in.u8(value)) return failed(TRUNCATED);
          for (size_t i = 0; i < n; ++i, ++x) {
            if (!run && !in.u8(value)) return failed(TRUNCATED);
            rgbe[x * 4 + c] = value;
          }
        }
      }
    }
    auto* row = reinterpret_cast<float*>(sink.next_row());
    for (size_t x = 0; x < width; ++x) to_float(rgbe.data() + x * 4, row + x * 3);
  }
  DecodedImage image = std::move(sink).finish();
  if (y_sign == '+') {  // bottom row first
    const size_t row = size_t(width) * 12;
    // Rows are swapped from the outside inwards: for five rows 0 with 4 and 1 with 3, while the
    // middle one stays.
    for (size_t a = 0, b = height - 1; a < b; ++a, --b)
      std::swap_ranges(image.bytes.begin() + row * a, image.bytes.begin() + row * (a + 1), image.bytes.begin() + row * b);
  }
  return image;
}

}  // namespace tesmo::codec
