/*
 * Pins down colors by name, parsing from text, conversion to and from hue, saturation and
 * brightness, reflection and debug text. The lookup, parsing and conversion tests are tables whose
 * rows each go through one function, with part of the row printed on failure. Channels are
 * compared exactly, so a change in rounding shows up here.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "core/color.hpp"
#include "core/color_meta.hpp"
#include "core/reflect/reflect_impl.hpp"

namespace tesmo {
namespace {

TEST(Color, NamedTable) {
  EXPECT_EQ(k_named_color_count, 140u);
  struct Row { const char* name; Color color; };
  for (auto [name, color] : {Row{"WHITE", {255, 255, 255, 255}}, Row{"BLACK", {0, 0, 0, 255}},
                             Row{"RED", {255, 0, 0, 255}}, Row{"GREEN", {0, 255, 0, 255}},
                             Row{"LIME", {0, 255, 0, 255}}, Row{"DARK_GREEN", {0, 100, 0, 255}},
                             Row{"BLUE", {0, 0, 255, 255}}, Row{"GRAY", {128, 128, 128, 255}},
                             Row{"DARK_GRAY", {169, 169, 169, 255}},
                             Row{"DIM_GRAY", {105, 105, 105, 255}},
                             Row{"LIGHT_GRAY", {211, 211, 211, 255}},
                             Row{"TRANSPARENT", {0, 0, 0, 0}},
                             Row{"DARK_SLATE_GRAY", {47, 79, 79, 255}},
                             Row{"LIGHT_GOLDEN_ROD_YELLOW", {250, 250, 210, 255}}}) {
    auto found = Color::from_name(name);
    ASSERT_TRUE(found) << name;
    EXPECT_EQ(*found, color) << name;
  }
  // Two names may stand for one color, so a color does not lead back to a single name.
  EXPECT_EQ(Color::AQUA, Color::CYAN);
  EXPECT_EQ(Color::GREEN, Color::LIME);
  // The lookup is exact: other letter case, a trailing space or a left-out underscore finds
  // nothing, and neither does an empty name.
  for (const char* other : {"red", "Red", "GREY", "DARKRED", "REBECCA_PURPLE", "RED ", ""})
    EXPECT_FALSE(Color::from_name(other)) << other;
}

TEST(Color, ParseText) {
  struct Good { const char* text; Color color; };
  // Six digits leave alpha at 255, eight give it last. Each pair of characters is read as a number
  // of its own and may carry a plus sign, so "+F" is 15. Names may be in any case, with a space or
  // an underscore between the words.
  for (auto [text, color] : {Good{"#FF000080", {255, 0, 0, 128}}, Good{"#ff0000", {255, 0, 0, 255}},
                             Good{"#FF00FF00", {255, 0, 255, 0}}, Good{"#+F+F+F", {15, 15, 15, 255}},
                             Good{"dark red", {139, 0, 0, 255}}, Good{"Dark Red", {139, 0, 0, 255}},
                             Good{"DARK_RED", {139, 0, 0, 255}}, Good{"green", {0, 255, 0, 255}},
                             Good{"transparent", {0, 0, 0, 0}}}) {
    auto parsed = Color::parse(text);
    ASSERT_TRUE(parsed.is_ok()) << text;
    EXPECT_EQ(*parsed, color) << text;
  }
  // Seven or nine characters are needed after all, counted with the #, and a minus sign is refused
  // where a plus is not. Names are not trimmed, and neither a tab nor a dash separates words. The
  // literal with \xC3\xA9 is split because a hex escape would otherwise swallow the zeros after
  // it; its two bytes fill one digit pair without being digits.
  for (std::string text : {"", "#F00", "#", "#FF00FF0", "#FFFFFF ", "#GG0000", "#-F0000", "#++0000",
                           "#\xC3\xA9" "0000", "darkred", " red", "dark-red", "grey", "dark\tred"}) {
    auto parsed = Color::parse(text);
    ASSERT_TRUE(parsed.is_err()) << text;
    // The error is the rejected text itself, unchanged, even when it is empty.
    EXPECT_EQ(parsed.error(), text);
  }
}

TEST(Hsv, FromColor) {
  struct Row { Color color; Hsv hsv; };
  // Gray has no hue or saturation, so both are 0; its brightness is 128 / 255 = 50.196 percent.
  for (auto [color, hsv] : {Row{{255, 0, 0}, {0, 100, 100}}, Row{{0, 0, 255}, {240, 100, 100}},
                            Row{{255, 255, 255}, {0, 0, 100}}, Row{{0, 0, 0}, {0, 0, 0}},
                            Row{{128, 128, 128}, {0, 0, 50.196083f}},
                            Row{{0, 255, 0}, {120, 100, 100}}}) {
    EXPECT_EQ(Hsv::from_color(color), hsv) << int(color.r) << "," << int(color.g);
  }
  // Red is the largest channel and blue exceeds green, so the hue starts out negative: 60 * (0 -
  // 128) / 255 = -30.118, and adding 360 gives 329.882.
  EXPECT_EQ(Hsv::from_color({255, 0, 128}).hue, 329.88235f);
  // A tie between red and green takes the red formula.
  EXPECT_EQ(Hsv::from_color({255, 255, 0}).hue, 60.0f);
}

TEST(Hsv, ToColor) {
  struct Row { Hsv hsv; Color color; };
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  for (auto [hsv, color] : {
           // Channels are cut to whole numbers: brightness 50 gives 127.5, hence 127. For hue 200
           // exact arithmetic would give 102, 170 and 204, but float results just below these end
           // up one lower. Hue 400 acts as 40, while -30 gives plain red and not the color of 330.
           Row{{0, 100, 100}, {255, 0, 0}}, Row{{360, 100, 100}, {255, 0, 0}},
           Row{{60, 100, 100}, {255, 255, 0}}, Row{{120, 100, 100}, {0, 255, 0}},
           Row{{200, 50, 80}, {101, 169, 203}}, Row{{30, 100, 50}, {127, 63, 0}},
           Row{{400, 100, 100}, {255, 170, 0}}, Row{{-30, 100, 100}, {255, 0, 0}},
           // Outside the sector table: non-finite hues read as 0, hues at or below -60 wrap.
           Row{{nan, 100, 100}, {255, 0, 0}}, Row{{inf, 100, 100}, {255, 0, 0}},
           Row{{-inf, 100, 100}, {255, 0, 0}}, Row{{-60, 100, 100}, {255, 0, 255}},
           Row{{-240, 100, 100}, {0, 255, 0}}, Row{{-720, 100, 100}, {255, 0, 0}},
           // Saturation and brightness outside their ranges clamp; not-a-number gives 0.
           Row{{0, 100, 250}, {255, 0, 0}}, Row{{0, 100, nan}, {0, 0, 0}},
           Row{{0, nan, 100}, {255, 0, 0}}}) {
    EXPECT_EQ(Color::from_hsv(hsv), color) << hsv.hue << " " << hsv.saturation << " " << hsv.brightness;
  }
}

TEST(Color, Reflection) {
  Color c{1, 2, 3, 4};
  ReflectRef ref = reflect_ref(c);
  EXPECT_EQ(ref.type_name(), "tesmo_core::color::Color");
  EXPECT_EQ(ref.info->assembly_name(), "tesmo-core");
  EXPECT_EQ(ref.info->doc(), "");
  std::string names;
  ref.info->fields(ref.ptr, [&](std::span<const FieldEntry> fields) {
    for (const FieldEntry& f : fields)
      names += std::string(f.descriptor->name) + "=" + std::string(f.descriptor->display_name) +
               std::string(f.descriptor->description) + ";";
  });
  // Nothing stands between each display name and its semicolon because the descriptions are empty.
  EXPECT_EQ(names, "r=R;g=G;b=B;a=A;");

  // Starts as true so that the check below fails if the callback never runs. Field names are
  // case-sensitive: "r" exists, "R" does not.
  bool found_upper = true;
  ref.info->field(ref.ptr, "R", [&](std::optional<ReflectCRef> f) { found_upper = f.has_value(); });
  EXPECT_FALSE(found_upper);

  // A successful set hands back the value it replaced, here the old alpha 4, while the color
  // itself now holds 200.
  ref.info->set_field(ref.ptr, "a", ReflectBox::make<uint8_t>(200), [&](SetFieldResult r) {
    ASSERT_TRUE(r.is_ok());
    EXPECT_EQ(*r->get().cast<uint8_t>(), 4);
  });
  EXPECT_EQ(c, (Color{1, 2, 3, 200}));
  // A float is not converted to fit a byte field. The error names the type the field wants, and
  // the color keeps its earlier alpha.
  ref.info->set_field(ref.ptr, "a", ReflectBox::make<float>(1.0f), [&](SetFieldResult r) {
    ASSERT_TRUE(r.is_err());
    auto* mismatch = std::get_if<FieldTypeMismatch>(&r.error());
    ASSERT_NE(mismatch, nullptr);
    EXPECT_EQ(mismatch->type_name, "u8");
  });
  EXPECT_EQ(c, (Color{1, 2, 3, 200}));

  Hsv hsv;
  ReflectRef h = reflect_ref(hsv);
  EXPECT_EQ(h.type_name(), "tesmo_core::color::Hsv");
  std::string descriptions;
  h.info->fields(h.ptr, [&](std::span<const FieldEntry> fields) {
    for (const FieldEntry& f : fields)
      descriptions += std::string(f.descriptor->display_name) + ":" +
                      std::string(f.descriptor->description) + ";";
  });
  EXPECT_EQ(descriptions,
            "Hue: [0; 360] range;Saturation: [0; 100] range;Brightness: [0; 100] range;");
}

TEST(Color, DebugText) {
  EXPECT_EQ(debug_text_of(Color::WHITE), "Color { r: 255, g: 255, b: 255, a: 255 }");
  // Whole floats are printed with a decimal part, so 1 reads "1.0" and cannot be mistaken for an
  // integer.
  EXPECT_EQ(debug_text_of(Hsv{1, 0.5f, 0}), "Hsv { hue: 1.0, saturation: 0.5, brightness: 0.0 }");
}

}  // namespace
}  // namespace tesmo
