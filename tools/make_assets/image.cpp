/*
 * Paints RGBA pictures in memory and encodes them as PNG bytes. All drawing ends in one row-major
 * buffer of four bytes per pixel, starting at the top left. Shapes and lettering reach it through
 * set(), which drops pixels outside the image, while grain() changes the bytes in place. Colours
 * replace what was there, alpha included, so later calls cover earlier ones. png() reads the
 * buffer without changing it, so drawing may go on afterwards.
 */
#include "tools/make_assets/image.hpp"

#include <algorithm>
#include <cmath>

#include "tools/make_assets/mesh.hpp"

// This tool's own copy of the writer: it links nothing of the engine above the core.
#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STB_IMAGE_WRITE_STATIC
#include <stb/stb_image_write.h>

namespace make_assets {

namespace {

// 5 x 7 glyphs, one string of 35 cells per character, rows top to bottom.
struct Glyph {
  char c;
  // Cell (gx, gy) is rows[gy * 5 + gx] and only '#' is painted. text() reads 35 cells without
  // checking the length, so a new glyph needs exactly that many.
  const char* rows;
};

// Capitals, digits and a few signs only. A space or a lower-case letter has no entry and comes out
// as a blank cell.
constexpr Glyph FONT[] = {
    {'A', ".###.#...##...#######...##...##...#"}, {'B', "####.#...##...#####.#...##...#####."},
    {'C', ".###.#...##....#....#....#...#.###."}, {'D', "####.#...##...##...##...##...#####."},
    {'E', "######....#....####.#....#....#####"}, {'F', "######....#....####.#....#....#...."},
    {'G', ".###.#...##....#.####...##...#.####"}, {'H', "#...##...##...#######...##...##...#"},
    {'I', ".###...#....#....#....#....#...###."}, {'J', "..###...#....#....#....#.#..#..##.."},
    {'K', "#...##..#.#.#..##...#.#..#..#.#...#"}, {'L', "#....#....#....#....#....#....#####"},
    {'M', "#...###.###.#.##.#.##...##...##...#"}, {'N', "#...##...###..##.#.##..###...##...#"},
    {'O', ".###.#...##...##...##...##...#.###."}, {'P', "####.#...##...#####.#....#....#...."},
    {'Q', ".###.#...##...##...##.#.##..#..##.#"}, {'R', "####.#...##...#####.#.#..#..#.#...#"},
    {'S', ".#####....#.....###.....#....#####."}, {'T', "#####..#....#....#....#....#....#.."},
    {'U', "#...##...##...##...##...##...#.###."}, {'V', "#...##...##...##...##...#.#.#...#.."},
    {'W', "#...##...##...##.#.##.#.##.#.#.#.#."}, {'X', "#...##...#.#.#...#...#.#.#...##...#"},
    {'Y', "#...##...#.#.#...#....#....#....#.."}, {'Z', "#####....#...#...#...#...#....#####"},
    {'0', ".###.#...##..###.#.###..##...#.###."}, {'1', "..#...##....#....#....#....#...###."},
    {'2', ".###.#...#....#...#...#...#...#####"}, {'3', "####.....#....#.###.....#....#####."},
    {'4', "...#...##..#.#.#..#.#####...#....#."}, {'5', "######....####.....#....##...#.###."},
    {'6', "..##..#...#....####.#...##...#.###."}, {'7', "#####....#...#...#...#....#....#..."},
    {'8', ".###.#...##...#.###.#...##...#.###."}, {'9', ".###.#...##...#.####....#...#..##.."},
    {'.', "..............................##..."}, {'-', "................###................"},
    {'\'', "..#....#...#......................."}, {'!', "..#....#....#....#....#.........#.."},
    {'$', "..#...#####.#...###...#.#####...#.."}, {'/', "....#...#....#...#...#....#...#...."},
    {'&', ".##..#..#..##...##.##..#.#..#..##.#"}, {'+', ".......#....#..#####..#....#......."},
    {'%', "##...##..#...#...#...#...#..##...##"},
};

// Null for a character outside the font, which the caller has to test for.
const char* glyph_rows(char c) {
  for (const auto& g : FONT) {
    if (g.c == c) return g.rows;
  }
  return nullptr;
}

}  // namespace

// The width is widened to size_t before multiplying, so the byte count is not computed in int: 4 x
// 2 pixels give 32 bytes.
Image::Image(int width, int height, Rgba fill) : w_(width), h_(height), px_(static_cast<size_t>(width) * height * 4) {
  rect(0, 0, w_, h_, fill);
}

// Coordinates outside are pulled to the nearest edge pixel, unlike set(), which ignores them. The
// image must have at least one pixel.
Rgba Image::at(int x, int y) const {
  x = std::clamp(x, 0, w_ - 1);
  y = std::clamp(y, 0, h_ - 1);
  const uint8_t* p = &px_[(static_cast<size_t>(y) * w_ + x) * 4];
  return {p[0], p[1], p[2], p[3]};
}

void Image::set(int x, int y, Rgba c) {
  if (x < 0 || y < 0 || x >= w_ || y >= h_) return;
  uint8_t* p = &px_[(static_cast<size_t>(y) * w_ + x) * 4];
  p[0] = c.r;
  p[1] = c.g;
  p[2] = c.b;
  p[3] = c.a;
}

// The bounds are clipped before the loops, so an oversized rectangle costs no more than its
// visible part; an empty or reversed one paints nothing.
void Image::rect(int x0, int y0, int x1, int y1, Rgba c) {
  for (int y = std::max(y0, 0); y < std::min(y1, h_); ++y) {
    for (int x = std::max(x0, 0); x < std::min(x1, w_); ++x) set(x, y, c);
  }
}

// A pixel is painted when its centre lies within the radius. With the centre at (2, 2) and r = 1,
// columns and rows 1 and 2 pass (0.25 + 0.25 <= 1), giving a 2 x 2 block. The extra pixel on each
// side makes up for the casts, which cut towards zero.
void Image::circle(float cx, float cy, float r, Rgba c) {
  for (int y = static_cast<int>(cy - r) - 1; y <= static_cast<int>(cy + r) + 1; ++y) {
    for (int x = static_cast<int>(cx - r) - 1; x <= static_cast<int>(cx + r) + 1; ++x) {
      const float dx = static_cast<float>(x) + 0.5f - cx;
      const float dy = static_cast<float>(y) + 0.5f - cy;
      if (dx * dx + dy * dy <= r * r) set(x, y, c);
    }
  }
}

// Six columns per character less the gap after the last one: "AB" at scale 2 is (12 - 1) * 2 = 22
// pixels.
int text_width(std::string_view s, int scale) {
  return s.empty() ? 0 : (static_cast<int>(s.size()) * 6 - 1) * scale;
}

void Image::text(int x, int y, std::string_view s, Rgba c, int scale) {
  for (size_t i = 0; i < s.size(); ++i) {
    const char* rows = glyph_rows(s[i]);
    // The position comes from i, so a skipped character still takes up its cell.
    if (!rows) continue;
    for (int gy = 0; gy < 7; ++gy) {
      for (int gx = 0; gx < 5; ++gx) {
        if (rows[gy * 5 + gx] != '#') continue;
        const int px = x + (static_cast<int>(i) * 6 + gx) * scale;
        rect(px, y + gy * scale, px + scale, y + (gy + 1) * scale, c);
      }
    }
  }
}

void Image::text_centred(std::string_view s, Rgba c, int scale) { text_centred_in(0, 0, w_, h_, s, c, scale); }

// The height counts the 7 glyph rows without the spacing row. A 22-pixel text in a box 64 wide
// starts 21 pixels in; text larger than the box spills over its sides, since only the image edge
// clips.
void Image::text_centred_in(int x0, int y0, int x1, int y1, std::string_view s, Rgba c, int scale) {
  const int tw = text_width(s, scale);
  text(x0 + (x1 - x0 - tw) / 2, y0 + (y1 - y0 - 7 * scale) / 2, s, c, scale);
}

// One offset is shared by r, g and b, so the noise changes brightness rather than hue, and alpha
// stays as it was. The amount must not be negative.
void Image::grain(uint32_t seed, int amount, int step) {
  Rng rng(seed);
  step = std::max(step, 1);
  for (size_t i = 0; i < px_.size(); i += 4) {
    int d = static_cast<int>(rng.below(2 * amount + 1)) - amount;
    // Integer division cuts towards zero, so with step 4 an offset of 7 becomes 4, -10 becomes -8,
    // and everything from -3 to 3 becomes 0.
    d = d / step * step;
    for (int k = 0; k < 3; ++k) px_[i + k] = static_cast<uint8_t>(std::clamp(px_[i + k] + d, 0, 255));
  }
}

namespace {

// Callback for the PNG writer; the context is the output vector of png(). It appends, so the data
// may come in one piece or several.
void append_bytes(void* context, void* data, int size) {
  auto* out = static_cast<std::vector<uint8_t>*>(context);
  const auto* p = static_cast<const uint8_t*>(data);
  out->insert(out->end(), p, p + size);
}

}  // namespace

std::vector<uint8_t> Image::png() const {
  std::vector<uint8_t> out;
  bool opaque = true;
  for (size_t i = 3; i < px_.size(); i += 4) opaque = opaque && px_[i] == 255;
  // Without transparency the alpha bytes are left out, so the row stride passed on is three bytes
  // per pixel instead of four.
  if (opaque) {
    std::vector<uint8_t> rgb;
    rgb.reserve(px_.size() / 4 * 3);
    for (size_t i = 0; i < px_.size(); i += 4) rgb.insert(rgb.end(), {px_[i], px_[i + 1], px_[i + 2]});
    stbi_write_png_to_func(append_bytes, &out, w_, h_, 3, rgb.data(), w_ * 3);
  } else {
    stbi_write_png_to_func(append_bytes, &out, w_, h_, 4, px_.data(), w_ * 4);
  }
  return out;
}

Rgba mix(Rgba a, Rgba b, float t) {
  auto m = [&](uint8_t x, uint8_t y) {
    return static_cast<uint8_t>(std::clamp(std::lround(x + (y - x) * t), 0L, 255L));
  };
  return {m(a.r, b.r), m(a.g, b.g), m(a.b, b.b), m(a.a, b.a)};
}

// Alpha is kept. Factors above 1 brighten until a channel is full: 200 * 1.5 stops at 255.
Rgba scaled(Rgba a, float f) {
  auto s = [&](uint8_t x) { return static_cast<uint8_t>(std::clamp(std::lround(x * f), 0L, 255L)); };
  return {s(a.r), s(a.g), s(a.b), a.a};
}

}  // namespace make_assets
