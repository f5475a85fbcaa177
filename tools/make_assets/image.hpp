// Small RGBA images drawn in code for the models' textures (facades, signs, ground), with a
// 5 x 7 pixel font for lettering, written out as PNG.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace make_assets {

struct Rgba {
  uint8_t r = 0, g = 0, b = 0, a = 255;
};

class Image {
 public:
  Image(int width, int height, Rgba fill = {});

  int width() const { return w_; }
  int height() const { return h_; }
  Rgba at(int x, int y) const;
  void set(int x, int y, Rgba c);  // ignores pixels outside
  // Pixels x0 <= x < x1, y0 <= y < y1.
  void rect(int x0, int y0, int x1, int y1, Rgba c);
  void circle(float cx, float cy, float r, Rgba c);
  // Lettering of the built-in font, each font pixel a `scale` x `scale` block; 6 x 8 cells.
  void text(int x, int y, std::string_view s, Rgba c, int scale = 1);
  // Text centred on the image (or in the box x0..x1, y0..y1).
  void text_centred(std::string_view s, Rgba c, int scale = 1);
  void text_centred_in(int x0, int y0, int x1, int y1, std::string_view s, Rgba c, int scale = 1);
  // Adds uniform noise of +-amount to r, g, b, quantised so the file stays small.
  void grain(uint32_t seed, int amount, int step = 4);

  std::vector<uint8_t> png() const;

 private:
  int w_, h_;
  std::vector<uint8_t> px_;
};

int text_width(std::string_view s, int scale = 1);

Rgba mix(Rgba a, Rgba b, float t);
Rgba scaled(Rgba a, float f);

}  // namespace make_assets
