// The engine's colour value (four 8-bit components), its named colours, the reading of colour
// texts, and the hue/saturation/brightness form that colour pickers work in.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"

// Every named colour: name, red, green, blue, alpha. GREEN deliberately equals LIME.
#define TESMO_NAMED_COLORS(X)                    \
  X(RED, 255, 0, 0, 255)                         \
  X(TAN, 210, 180, 140, 255)                     \
  X(BLUE, 0, 0, 255, 255)                        \
  X(GOLD, 255, 215, 0, 255)                      \
  X(LIME, 0, 255, 0, 255)                        \
  X(TEAL, 0, 128, 128, 255)                      \
  X(AQUA, 0, 255, 255, 255)                      \
  X(CYAN, 0, 255, 255, 255)                      \
  X(NAVY, 0, 0, 128, 255)                        \
  X(PLUM, 221, 160, 221, 255)                    \
  X(PINK, 255, 192, 203, 255)                    \
  X(PERU, 205, 133, 63, 255)                     \
  X(SNOW, 255, 250, 250, 255)                    \
  X(GRAY, 128, 128, 128, 255)                    \
  X(WHITE, 255, 255, 255, 255)                   \
  X(BLACK, 0, 0, 0, 255)                         \
  X(GREEN, 0, 255, 0, 255)                       \
  X(BROWN, 165, 42, 42, 255)                     \
  X(CORAL, 255, 127, 80, 255)                    \
  X(KHAKI, 240, 230, 140, 255)                   \
  X(OLIVE, 128, 128, 0, 255)                     \
  X(BEIGE, 245, 245, 220, 255)                   \
  X(WHEAT, 245, 222, 179, 255)                   \
  X(LINEN, 250, 240, 230, 255)                   \
  X(IVORY, 255, 255, 240, 255)                   \
  X(AZURE, 240, 255, 255, 255)                   \
  X(MAROON, 128, 0, 0, 255)                      \
  X(TOMATO, 255, 99, 71, 255)                    \
  X(SALMON, 250, 128, 114, 255)                  \
  X(ORANGE, 255, 165, 0, 255)                    \
  X(YELLOW, 255, 255, 0, 255)                    \
  X(INDIGO, 75, 0, 130, 255)                     \
  X(PURPLE, 128, 0, 128, 255)                    \
  X(VIOLET, 238, 130, 238, 255)                  \
  X(ORCHID, 218, 112, 214, 255)                  \
  X(BISQUE, 255, 228, 196, 255)                  \
  X(SIENNA, 160, 82, 45, 255)                    \
  X(SILVER, 192, 192, 192, 255)                  \
  X(CRIMSON, 220, 20, 60, 255)                   \
  X(THISTLE, 216, 191, 216, 255)                 \
  X(MAGENTA, 255, 0, 255, 255)                   \
  X(DARK_RED, 139, 0, 0, 255)                    \
  X(SKY_BLUE, 135, 206, 235, 255)                \
  X(HOT_PINK, 255, 105, 180, 255)                \
  X(MOCCASIN, 255, 228, 181, 255)                \
  X(OLD_LACE, 253, 245, 230, 255)                \
  X(LAVENDER, 230, 230, 250, 255)                \
  X(HONEYDEW, 240, 255, 240, 255)                \
  X(DIM_GRAY, 105, 105, 105, 255)                \
  X(FIREBRICK, 178, 34, 34, 255)                 \
  X(SEA_GREEN, 46, 139, 87, 255)                 \
  X(DARK_CYAN, 0, 139, 139, 255)                 \
  X(TURQUOISE, 64, 224, 208, 255)                \
  X(DARK_BLUE, 0, 0, 139, 255)                   \
  X(DEEP_PINK, 255, 20, 147, 255)                \
  X(CORN_SILK, 255, 248, 220, 255)               \
  X(CHOCOLATE, 210, 105, 30, 255)                \
  X(SEA_SHELL, 255, 245, 238, 255)               \
  X(DARK_GRAY, 169, 169, 169, 255)               \
  X(GAINSBORO, 220, 220, 220, 255)               \
  X(INDIAN_RED, 205, 92, 92, 255)                \
  X(ORANGE_RED, 255, 69, 0, 255)                 \
  X(GOLDEN_ROD, 218, 165, 32, 255)               \
  X(DARK_KHAKI, 189, 183, 107, 255)              \
  X(OLIVE_DRAB, 107, 142, 35, 255)               \
  X(LAWN_GREEN, 124, 252, 0, 255)                \
  X(CHARTREUSE, 127, 255, 0, 255)                \
  X(DARK_GREEN, 0, 100, 0, 255)                  \
  X(LIME_GREEN, 50, 205, 50, 255)                \
  X(PALE_GREEN, 152, 251, 152, 255)              \
  X(LIGHT_CYAN, 224, 255, 255, 255)              \
  X(CADET_BLUE, 95, 158, 160, 255)               \
  X(STEEL_BLUE, 70, 130, 180, 255)               \
  X(LIGHT_BLUE, 173, 216, 230, 255)              \
  X(ROYAL_BLUE, 65, 105, 225, 255)               \
  X(SLATE_BLUE, 106, 90, 205, 255)               \
  X(LIGHT_PINK, 255, 182, 193, 255)              \
  X(BURLY_WOOD, 222, 184, 135, 255)              \
  X(ROSY_BROWN, 188, 143, 143, 255)              \
  X(PEACH_PUFF, 255, 218, 185, 255)              \
  X(MISTY_ROSE, 255, 228, 225, 255)              \
  X(MINT_CREAM, 245, 255, 250, 255)              \
  X(SLATE_GRAY, 112, 128, 144, 255)              \
  X(ALICE_BLUE, 240, 248, 255, 255)              \
  X(LIGHT_GRAY, 211, 211, 211, 255)              \
  X(TRANSPARENT, 0, 0, 0, 0)                     \
  X(LIGHT_CORAL, 240, 128, 128, 255)             \
  X(DARK_SALMON, 233, 150, 122, 255)             \
  X(DARK_ORANGE, 255, 140, 0, 255)               \
  X(LIGHT_GREEN, 144, 238, 144, 255)             \
  X(AQUA_MARINE, 127, 255, 212, 255)             \
  X(POWDER_BLUE, 176, 224, 230, 255)             \
  X(DODGER_BLUE, 30, 144, 255, 255)              \
  X(MEDIUM_BLUE, 0, 0, 205, 255)                 \
  X(BLUE_VIOLET, 138, 43, 226, 255)              \
  X(DARK_VIOLET, 148, 0, 211, 255)               \
  X(DARK_ORCHID, 153, 50, 204, 255)              \
  X(SANDY_BROWN, 244, 164, 96, 255)              \
  X(PAPAYA_WHIP, 255, 239, 213, 255)             \
  X(GHOST_WHITE, 248, 248, 255, 255)             \
  X(WHITE_SMOKE, 245, 245, 245, 255)             \
  X(LIGHT_SALMON, 255, 160, 122, 255)            \
  X(YELLOW_GREEN, 154, 205, 50, 255)             \
  X(GREEN_YELLOW, 173, 255, 47, 255)             \
  X(FOREST_GREEN, 34, 139, 34, 255)              \
  X(SPRING_GREEN, 0, 255, 127, 255)              \
  X(DARK_MAGENTA, 139, 0, 139, 255)              \
  X(LIGHT_YELLOW, 255, 255, 224, 255)            \
  X(SADDLE_BROWN, 139, 69, 19, 255)              \
  X(NAVAJO_WHITE, 255, 222, 173, 255)            \
  X(FLORAL_WHITE, 255, 250, 240, 255)            \
  X(DEEP_SKY_BLUE, 0, 191, 255, 255)             \
  X(MIDNIGHT_BLUE, 25, 25, 112, 255)             \
  X(MEDIUM_PURPLE, 147, 112, 219, 255)           \
  X(MEDIUM_ORCHID, 186, 85, 211, 255)            \
  X(ANTIQUE_WHITE, 250, 235, 215, 255)           \
  X(LEMON_CHIFFON, 255, 250, 205, 255)           \
  X(DARK_SEA_GREEN, 143, 188, 143, 255)          \
  X(DARK_TURQUOISE, 0, 206, 209, 255)            \
  X(PALE_TURQUOISE, 175, 238, 238, 255)          \
  X(LIGHT_SKY_BLUE, 135, 206, 250, 255)          \
  X(LAVENDER_BLUSH, 255, 240, 245, 255)          \
  X(DARK_GOLDEN_ROD, 184, 134, 11, 255)          \
  X(PALE_GOLDEN_ROD, 238, 232, 170, 255)         \
  X(LIGHT_SEA_GREEN, 32, 178, 170, 255)          \
  X(DARK_SLATE_GRAY, 47, 79, 79, 255)            \
  X(DARK_SLATE_BLUE, 72, 61, 139, 255)           \
  X(PALE_VIOLET_RED, 219, 112, 147, 255)         \
  X(BLANCHED_ALMOND, 255, 235, 205, 255)         \
  X(DARK_OLIVE_GREEN, 85, 107, 47, 255)          \
  X(MEDIUM_SEA_GREEN, 60, 179, 113, 255)         \
  X(MEDIUM_TURQUOISE, 72, 209, 204, 255)         \
  X(CORN_FLOWER_BLUE, 100, 149, 237, 255)        \
  X(LIGHT_SLATE_GRAY, 119, 136, 153, 255)        \
  X(LIGHT_STEEL_BLUE, 176, 196, 222, 255)        \
  X(MEDIUM_SLATE_BLUE, 123, 104, 238, 255)       \
  X(MEDIUM_VIOLET_RED, 199, 21, 133, 255)        \
  X(MEDIUM_AQUA_MARINE, 102, 205, 170, 255)      \
  X(MEDIUM_SPRING_GREEN, 0, 250, 154, 255)       \
  X(LIGHT_GOLDEN_ROD_YELLOW, 250, 250, 210, 255)

namespace tesmo {

// Color mentions Hsv only as a reference parameter of from_hsv, so this declaration is enough and
// the full struct can follow below.
struct Hsv;

// Four bytes r, g, b, a in this order in memory: read as a little-endian 32-bit word, r is the
// lowest byte.
struct Color {
  // Opaque white by default: an unset colour leaves what it tints unchanged.
  uint8_t r = 255;
  // The four components must stay declared in the order r, g, b, a: the memory layout follows the
  // declaration order, and so does the word obtained by reading the bytes together.
  uint8_t g = 255;
  // Third byte in memory, so bits 16 to 23 of the little-endian word.
  uint8_t b = 255;
  // 255 is opaque and 0 fully transparent. As the last byte it is the highest one of the
  // little-endian word.
  uint8_t a = 255;

  // Has to be spelled out, since declaring the constructor below suppresses the implicit one. It
  // takes its values from the member initialisers above, which makes Color{} equal to WHITE.
  constexpr Color() = default;
  // Leaving out alpha gives an opaque colour, so Color(10, 20, 30) has alpha 255. In the
  // initialiser list the name outside the brackets is the member and the one inside is the
  // parameter.
  constexpr Color(uint8_t r, uint8_t g, uint8_t b, uint8_t a = 255) : r(r), g(g), b(b), a(a) {}

// Only declared here, because a static member of type Color cannot be constexpr while Color is
// still incomplete. The values are ignored at this point and supplied by the definitions after the
// struct.
#define TESMO_DECLARE_NAMED_COLOR(name, r, g, b, a) static const Color name;
  // Being static, the constants add nothing to the size of a Color. They share the scope of the
  // class, so a name listed twice, or one equal to another member's name, does not compile.
  TESMO_NAMED_COLORS(TESMO_DECLARE_NAMED_COLOR)
#undef TESMO_DECLARE_NAMED_COLOR

  // Exact, case-sensitive match of the whole text against the named colours.
  static std::optional<Color> from_name(std::string_view name);
  // "#RRGGBB", "#RRGGBBAA" or a colour name in any ASCII case with blanks for underscores.
  // The error is a copy of the whole text as given.
  static Result<Color, std::string> parse(std::string_view text);
  // The result is opaque, as Hsv has no alpha; a caller that wants to keep transparency must set a
  // afterwards. Components outside 0 to 100 percent are clamped, and a hue that is not finite
  // counts as 0. Fractions of a byte are cut off, so brightness 50 with saturation 0 gives 127 in
  // each of r, g and b.
  static Color from_hsv(const Hsv& hsv);

  // Compares all four bytes, alpha included: TRANSPARENT and BLACK differ although both have zero
  // r, g and b. Names do not matter, so AQUA equals CYAN.
  friend constexpr bool operator==(const Color&, const Color&) = default;
};

// Guards code that treats colours as raw bytes. With size 4 and alignment 1 an array of colours
// has no gaps and may start at any address. Color{1, 2, 3, 4} read as a little-endian word is
// 0x04030201. A new data member would break this assertion.
static_assert(sizeof(Color) == 4 && alignof(Color) == 1, "a colour is four consecutive bytes");

// Completes the declarations made inside the struct, now that Color is a complete type. Because of
// constexpr the constants can be used in constant expressions, and because of inline the header
// can be included in many units that all share one object per name.
#define TESMO_DEFINE_NAMED_COLOR(name, r, g, b, a) inline constexpr Color Color::name{r, g, b, a};
// The TAN entry, for example, becomes inline constexpr Color Color::TAN{210, 180, 140, 255}. The
// braces reject narrowing, so a listed component outside 0 to 255 is a compile error and does not
// wrap around.
TESMO_NAMED_COLORS(TESMO_DEFINE_NAMED_COLOR)
#undef TESMO_DEFINE_NAMED_COLOR

inline constexpr size_t k_named_color_count = [] {
  // The lambda is called on the spot at compile time, so the count follows the list without a
  // number to maintain here.
  size_t n = 0;
// Ignores its arguments and yields one increment for each entry. Entries with equal values, such
// as LIME and GREEN, count separately.
#define TESMO_COUNT_NAMED_COLOR(name, r, g, b, a) ++n;
  // Unrolls into a run of ++n statements, one for each line of the list; the result is 140, the
  // same figure that color.cpp asserts for its lookup table.
  TESMO_NAMED_COLORS(TESMO_COUNT_NAMED_COLOR)
#undef TESMO_COUNT_NAMED_COLOR
  return n;
}();

// Hue in degrees [0; 360], saturation and brightness in percent [0; 100]. The ranges are
// documented, not enforced.
struct Hsv {
  // Red sits at both ends of the range: from_hsv gives the same colour for 0 and 360.
  // Hsv::from_color yields 0 for red and stays below 360.
  float hue = 0;
  // At 0 the three components are equal and the hue has no effect; at 100 the smallest component
  // is 0.
  float saturation = 0;
  // The largest of r, g and b as a percentage of 255. At 0 the colour is black whatever the hue
  // and the saturation are, so a default Hsv is black, unlike a default Color, which is white.
  float brightness = 0;

  // Drops alpha, so going through Hsv and back makes a translucent colour opaque. Greys, black and
  // white come out with hue 0 and saturation 0, so a picker that wants to keep the chosen hue
  // while passing through grey has to hold on to it itself. Pure blue gives 240, 100, 100, and
  // Color(255, 128, 0) gives a hue of about 30.1 with the other two at 100.
  static Hsv from_color(Color color);

  // Compares the floats exactly, with no tolerance. Hues 0 and 360 are unequal here although they
  // make the same colour, and a value holding a not-a-number field is not equal even to itself.
  friend constexpr bool operator==(const Hsv&, const Hsv&) = default;
};

}  // namespace tesmo
