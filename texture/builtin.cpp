/*
 * Each accessor decodes its PNG into a function-local static on the first call, and later calls
 * return a reference to that same record. A decoding error goes to fatal instead of the caller.
 */
#include "texture/builtin.hpp"

#include "core/fatal.hpp"
#include "texture/decode.hpp"

namespace tesmo {
namespace {

struct Storage {
  Texture texture;
  // Must stay below texture: members are initialised in declaration order, and record keeps a
  // reference to texture.
  BuiltInTexture record;

  Storage(std::string_view path, std::string_view name, std::string_view uuid, std::span<const uint8_t> png)
      : texture(decode(png)), record{path, name, uuid, png, texture} {}

  static Texture decode(std::span<const uint8_t> png) {
    auto texture = load_texture_from_memory(png, TextureImportOptions{});
    if (texture.is_err()) fatal("a built-in texture does not decode: " + texture.error().text());
    return std::move(texture).value();
  }
};

}  // namespace

const BuiltInTexture& pure_color_texture() {
  static const Storage storage("pure_color.png", "Pure Color Texture", "9709eef2-305c-44da-91e5-6f293d74408a",
                               BUILTIN_PURE_COLOR_PNG);
  return storage.record;
}

const BuiltInTexture& default_texture() {
  static const Storage storage("default.png", "Default Texture", "58b0e112-a21a-481f-b305-a2dc5a8bea1f",
                               BUILTIN_DEFAULT_PNG);
  return storage.record;
}

}  // namespace tesmo
