#include "texture/builtin.hpp"

#include <vector>

#include "core/fatal.hpp"
#include "texture/decode.hpp"
#include "texture/png_write.hpp"

namespace tesmo {
namespace {

std::vector<uint8_t> pure_color_png() {
  static constexpr uint8_t WHITE[] = {255, 255, 255, 255};
  return encode_png(PngImage{1, 1, PngColour::Rgba, 8, WHITE, {}}).value();
}

// A grey field with white lines along the border and through the middle (three pixels wide), and
// light-grey lines through the middle of each quadrant that stop at the white ones.
std::vector<uint8_t> default_png() {
  constexpr uint32_t SIZE = 256;
  constexpr uint8_t WHITE = 0, LIGHT = 1, GREY = 2;
  const auto white = [](uint32_t v) { return v == 0 || v == 127 || v == 128 || v == 129 || v == 255; };
  const auto light = [](uint32_t v) { return v == 64 || v == 192; };
  std::vector<uint8_t> indices(SIZE * SIZE);
  for (uint32_t y = 0; y < SIZE; ++y)
    for (uint32_t x = 0; x < SIZE; ++x)
      indices[y * SIZE + x] = white(x) || white(y) ? WHITE : light(x) || light(y) ? LIGHT : GREY;
  return encode_png(PngImage{SIZE, SIZE, PngColour::Palette, 4, indices, {{255, 255, 255}, {216, 216, 216}, {192, 192, 192}}})
      .value();
}

struct Storage {
  std::vector<uint8_t> png;
  Texture texture;
  BuiltInTexture record;

  Storage(std::string_view path, std::string_view name, std::string_view uuid, std::vector<uint8_t> bytes)
      : png(std::move(bytes)), texture(decode(png)), record{path, name, uuid, png, texture} {}

  static Texture decode(const std::vector<uint8_t>& png) {
    auto texture = load_texture_from_memory(png, TextureImportOptions{});
    if (texture.is_err()) fatal("a built-in texture does not decode: " + texture.error().text());
    return std::move(texture).value();
  }
};

}  // namespace

const BuiltInTexture& pure_color_texture() {
  static const Storage storage("pure_color.png", "Pure Color Texture", "9709eef2-305c-44da-91e5-6f293d74408a",
                               pure_color_png());
  return storage.record;
}

const BuiltInTexture& default_texture() {
  static const Storage storage("default.png", "Default Texture", "58b0e112-a21a-481f-b305-a2dc5a8bea1f",
                               default_png());
  return storage.record;
}

}  // namespace tesmo
