// The shape of a texture: a line, a rectangle, a cube or a volume, with the size of level 0.
#pragma once

#include <cstddef>
#include <cstdint>
#include <variant>

#include "texture/pixel_kind.hpp"

namespace tesmo {

namespace texture_kind {
struct Line {
  uint32_t length = 0;
  bool operator==(const Line&) const = default;
};
struct Rectangle {
  uint32_t width = 0;
  uint32_t height = 0;
  bool operator==(const Rectangle&) const = default;
};
struct Cube {
  uint32_t size = 0;  // width and height of each face
  bool operator==(const Cube&) const = default;
};
struct Volume {
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t depth = 0;
  bool operator==(const Volume&) const = default;
};
}  // namespace texture_kind

// The alternatives' order is the serialised "Id". TextureKind is the variant itself, so the
// generic variant reflection and debug text apply to it unchanged (its stored form is the
// texture's own, which keeps a cube's size under "Width").
struct TextureKind : std::variant<texture_kind::Line, texture_kind::Rectangle, texture_kind::Cube,
                                  texture_kind::Volume> {
  using Line = texture_kind::Line;
  using Rectangle = texture_kind::Rectangle;
  using Cube = texture_kind::Cube;
  using Volume = texture_kind::Volume;
  using Variant = std::variant<Line, Rectangle, Cube, Volume>;

  using Variant::Variant;
  TextureKind() : Variant(Rectangle{}) {}

  uint32_t id() const { return static_cast<uint32_t>(index()); }
  template <class V>
  const V* get_if() const {
    return std::get_if<V>(static_cast<const Variant*>(this));
  }
  template <class V>
  V* get_if() {
    return std::get_if<V>(static_cast<Variant*>(this));
  }

  // Bytes of one level. Each side is shifted right by the level with no clamping to 1, so a level
  // whose side reaches 0 has size 0 (the GPU side caps the level count). Block-compressed kinds
  // count ceil(side / 4) blocks per side, the depth of a volume included. Levels of 32 or more
  // have size 0 (shifting by 32 or more is no size at all); the product is computed in 64 bits
  // and saturates, so no size can wrap to a small number.
  uint64_t mip_size_in_bytes(TexturePixelKind pixel_kind, uint32_t level) const;

  bool operator==(const TextureKind& other) const {
    return static_cast<const Variant&>(*this) == static_cast<const Variant&>(other);
  }
};

}  // namespace tesmo

// The variant traits see through to the base, as std::visit already does.
template <>
struct std::variant_size<tesmo::TextureKind> : std::variant_size<tesmo::TextureKind::Variant> {};
template <std::size_t I>
struct std::variant_alternative<I, tesmo::TextureKind> : std::variant_alternative<I, tesmo::TextureKind::Variant> {};
