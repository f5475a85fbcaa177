/*
 * Turns text into colours and converts between bytes and hue, saturation and brightness. Parsing
 * splits on a leading "#": hexadecimal text goes through parse_hex, and other text is normalised
 * and looked up in a table built from the named-colour list. Failure hands back the caller's
 * original text, not the normalised one. The two conversions work in percent, and the way back to
 * bytes goes through percent_to_byte, which clamps and truncates.
 */
#include "core/color.hpp"

#include <array>
#include <cmath>

#include "core/color_meta.hpp"
#include "core/reflect/reflect_impl.hpp"

namespace tesmo {
namespace {

struct NamedColor {
  std::string_view name;
  Color color;
};

// Expanded from the same list as the Color constants, so a name that can be parsed and its
// constant cannot differ in value.
constexpr std::array k_named_colors = {
#define TESMO_NAMED_COLOR_ENTRY(name, r, g, b, a) NamedColor{#name, Color{r, g, b, a}},
    TESMO_NAMED_COLORS(TESMO_NAMED_COLOR_ENTRY)
#undef TESMO_NAMED_COLOR_ENTRY
};
// Adding or removing a list entry means changing this number too.
static_assert(k_named_colors.size() == 140);

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  // Zero is a valid digit, so a negative value marks a character that is not one.
  return -1;
}

// One two-byte component of a hexadecimal colour: two digits, or "+" and one digit.
std::optional<uint8_t> hex_pair(std::string_view text, size_t at) {
  if (at + 2 > text.size()) return std::nullopt;
  char first = text[at], second = text[at + 1];
  int low = hex_digit(second);
  if (low < 0) return std::nullopt;
  if (first == '+') return static_cast<uint8_t>(low);
  int high = hex_digit(first);
  if (high < 0) return std::nullopt;
  return static_cast<uint8_t>(high * 16 + low);
}

// The caller has already checked the "#" at index 0, so the pairs start at 1, 3 and 5. Seven
// characters give an opaque colour and nine carry alpha; other lengths are refused, and hex_pair
// does the bounds checks for short text.
std::optional<Color> parse_hex(std::string_view text) {
  auto r = hex_pair(text, 1), g = hex_pair(text, 3), b = hex_pair(text, 5);
  if (!r || !g || !b) return std::nullopt;
  if (text.size() == 7) return Color{*r, *g, *b, 255};
  if (text.size() != 9) return std::nullopt;
  auto a = hex_pair(text, 7);
  if (!a) return std::nullopt;
  return Color{*r, *g, *b, *a};
}

// A percentage to a byte: scaled by the float nearest 0.01 (not divided by 100), clamped and
// truncated. Not-a-number gives 0 rather than an undefined conversion.
uint8_t percent_to_byte(float percent) {
  float unit = percent * 0.01f;
  if (!(unit >= 0.0f)) unit = 0.0f;
  if (unit > 1.0f) unit = 1.0f;
  float scaled = unit * 255.0f;
  if (scaled > 255.0f) scaled = 255.0f;
  return static_cast<uint8_t>(scaled);
}

}  // namespace

std::optional<Color> Color::from_name(std::string_view name) {
  for (const NamedColor& entry : k_named_colors)
    if (entry.name == name) return entry.color;
  return std::nullopt;
}

Result<Color, std::string> Color::parse(std::string_view text) {
  // Must come before the read of text[0].
  if (text.empty()) return Err{std::string(text)};
  if (text[0] == '#') {
    if (auto color = parse_hex(text)) return *color;
    return Err{std::string(text)};
  }
  std::string name(text);
  // Brings the text to the spelling of the table: "sky blue" becomes "SKY_BLUE" and gives 135,
  // 206, 235.
  for (char& c : name) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    else if (c == ' ') c = '_';
  }
  if (auto color = from_name(name)) return *color;
  return Err{std::string(text)};
}

Hsv Hsv::from_color(Color color) {
  float r = static_cast<float>(color.r) / 255.0f;
  float g = static_cast<float>(color.g) / 255.0f;
  float b = static_cast<float>(color.b) / 255.0f;
  float max = std::max(r, std::max(g, b));
  float min = std::min(r, std::min(g, b));

  float hue = 0.0f;
  // Greys have no hue and keep 0; this also avoids dividing by a zero range.
  if (max != min) {
    float range = max - min;
    if (max == r) {
      hue = (g - b) * 60.0f / range;
      // Between magenta and red the formula goes negative: 255, 0, 128 gives about -30, which
      // becomes about 330.
      if (g < b) hue += 360.0f;
    } else if (max == g) {
      hue = (b - r) * 60.0f / range + 120.0f;
    } else {
      hue = (r - g) * 60.0f / range + 240.0f;
    }
  }
  // Black has a zero maximum, so it takes saturation 0 instead of dividing by it.
  float saturation = max == 0.0f ? 0.0f : (1.0f - min / max) * 100.0f;
  return Hsv{hue, saturation, max * 100.0f};
}

Color Color::from_hsv(const Hsv& hsv) {
  float hue = hsv.hue;
  // The sector table covers hues above -60 only. A hue that is not finite reads as 0; one at
  // or below -60 is wrapped into (0; 360] first. Hues in (-60; 0) keep their clamped sector 0.
  if (!std::isfinite(hue)) {
    hue = 0.0f;
  } else if (hue <= -60.0f) {
    // fmod keeps the sign of the hue: -90 stays -90 and becomes 270, while -360 gives 0 and
    // becomes 360.
    hue = std::fmod(hue, 360.0f) + 360.0f;
  }
  // Each sector spans 60 degrees. The outer fmod brings 360 back to sector 0, so it gives the same
  // colour as 0.
  int sector = static_cast<int>(std::fmod(hue / 60.0f, 6.0f));
  float fraction = std::fmod(hue, 60.0f) / 60.0f;

  float brightness = hsv.brightness;
  // The smallest component, in percent. Within a sector one component stays at brightness, one
  // stays at low, and the third moves between them by step. Hue 90 with full saturation and
  // brightness is sector 1 with fraction 0.5, so falling is 50 and the colour is 127, 255, 0.
  float low = ((100.0f - hsv.saturation) * brightness) / 100.0f;
  float step = (brightness - low) * fraction;
  float rising = low + step;
  float falling = brightness - step;

  float r, g, b;
  switch (sector) {
    case 0: r = brightness, g = rising, b = low; break;
    case 1: r = falling, g = brightness, b = low; break;
    case 2: r = low, g = brightness, b = rising; break;
    case 3: r = low, g = falling, b = brightness; break;
    case 4: r = rising, g = low, b = brightness; break;
    default: r = brightness, g = low, b = falling; break;
  }
  return Color{percent_to_byte(r), percent_to_byte(g), percent_to_byte(b), 255};
}

}  // namespace tesmo

TESMO_REFLECT(tesmo::Color)
TESMO_REFLECT(tesmo::Hsv)
