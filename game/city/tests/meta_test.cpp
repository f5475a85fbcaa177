// The metadata reader: both record forms, defaults, free-form ramps, and the exact error texts
// with their places.
#include <gtest/gtest.h>

#include "game/city/meta.hpp"

namespace ravonta {
namespace {

// Feeds short JSON texts to the metadata reader and compares either the record or the whole error
// message. Two helpers carry the tests: one expects success and hands back the record, or an empty
// one after noting the failure, and the other hands back the error text. The successful forms come
// first, then the table of errors with line and column, and last the limit on nesting, which
// guards the stack.
Meta ok(std::string_view text) {
  auto r = parse_meta(text);
  EXPECT_TRUE(r.is_ok()) << text << " -> " << (r.is_err() ? r.error().message : "");
  return r.is_ok() ? *r : Meta{};
}

// The marker for success matches no error message, so a text that parses by mistake shows up as a
// readable mismatch.
std::string err(std::string_view text) {
  auto r = parse_meta(text);
  return r.is_err() ? r.error().message : "(parsed)";
}

TEST(MetaReader, EmptyRecordsInBothForms) {
  // An object and an array are both accepted as the outer form, and white space around either is
  // skipped.
  for (std::string_view text : {"{}", "[]", " \t\r\n{ }\n"}) {
    const Meta m = ok(text);
    EXPECT_FALSE(m.footprint);
    EXPECT_FALSE(m.height);
    EXPECT_TRUE(m.obstacles.empty() && m.lights.empty() && m.ramps.empty());
  }
}

TEST(MetaReader, BoxesAndLightsTakeTheirDefaults) {
  const Meta m = ok(R"({"obstacles": [[1, 2, 3, 4], {"x": 1, "z": 2, "hx": 3, "hz": 4, "top": 5.5}],
                        "lights": [{"x": 1, "y": 2, "z": 3}, [4, 5, 6, [1, 2, 3], 2, 3]]})");
  ASSERT_EQ(m.obstacles.size(), 2u);
  // The fifth value is optional: without it the box gets a top of 99.
  EXPECT_EQ(m.obstacles[0], (MetaBox{1, 2, 3, 4, 99.0f}));
  EXPECT_EQ(m.obstacles[1], (MetaBox{1, 2, 3, 4, 5.5f}));
  ASSERT_EQ(m.lights.size(), 2u);
  // Only the three coordinates are given, so the colour and the last two numbers come from the
  // defaults.
  EXPECT_EQ(m.lights[0], (MetaLight{1, 2, 3, {255, 190, 120}, 1.0f, 8.0f}));
  EXPECT_EQ(m.lights[1], (MetaLight{4, 5, 6, {1, 2, 3}, 2.0f, 3.0f}));
}

TEST(MetaReader, NullsUnknownKeysAndRamps) {
  // A null counts as absent for the footprint and the height, and an unknown key is skipped with
  // everything nested in it. Ramps are kept as plain JSON values, so a number, a string and an
  // object may stand side by side.
  const Meta m = ok(R"({"footprint": null, "height": null, "other": {"deep": [1, {"a": null}]},
                        "ramps": [1, "kick", {"type": "bowl", "r": 7}]})");
  EXPECT_FALSE(m.footprint);
  EXPECT_FALSE(m.height);
  ASSERT_EQ(m.ramps.size(), 3u);
  EXPECT_EQ(m.ramps[0], JsonValue::unsigned_integer(1));
  EXPECT_EQ(m.ramps[1], JsonValue::string("kick"));
  ASSERT_TRUE(m.ramps[2].as_object());
  EXPECT_EQ(*m.ramps[2].member("type")->as_string(), "bowl");
  EXPECT_EQ(m.ramps[2].member("r")->as_number(), 7.0);
}

TEST(MetaReader, StringEscapes) {
  const Meta m = ok(R"({"ramps": ["a\"\\\/\b\f\n\r\t", "\u00e9\ud83d\ude00"]})");
  ASSERT_EQ(m.ramps.size(), 2u);
  EXPECT_EQ(*m.ramps[0].as_string(), "a\"\\/\b\f\n\r\t");
  EXPECT_EQ(*m.ramps[1].as_string(), "\u00e9\U0001F600");
  // A second half without a first is refused at its last digit, column 18. A first half must be
  // followed by another escape, so the next line stops at the x in column 19.
  EXPECT_EQ(err(R"({"ramps": ["\ude00"]})"), "lone leading surrogate in hex escape at line 1 column 18");
  EXPECT_EQ(err(R"({"ramps": ["\ud83dx"]})"), "unexpected end of hex escape at line 1 column 19");
  EXPECT_EQ(err(R"({"ramps": ["\u12g4"]})"), "invalid escape at line 1 column 17");
}

TEST(MetaReader, PositionalMeta) {
  // In the array form the place decides the meaning: the footprint comes first, then the height.
  // Whatever is left off the end stays empty.
  const Meta m = ok("[[2, 3], 5]");
  EXPECT_EQ(m.footprint, (std::array<float, 2>{2, 3}));
  EXPECT_EQ(m.height, 5.0f);
  EXPECT_TRUE(m.obstacles.empty());
}

TEST(MetaReader, NumbersBecomeNearestFloats) {
  const Meta m = ok(R"({"height": 0.1, "footprint": [1e2, -2.5E-1]})");
  EXPECT_EQ(m.height, 0.1f);
  EXPECT_EQ(m.footprint, (std::array<float, 2>{100.0f, -0.25f}));
}

TEST(MetaReader, ErrorsWithTheirPlaces) {
  struct Case {
    std::string_view text, message;
  };
  // Columns count from 1. A scalar of the wrong type is reported at its last character, so "5"
  // with its quotes in columns 12 to 14 gives 14, while a list or an object is reported at its
  // opening bracket. When the text ends too early, the place is the last character read, or column
  // 1 after a line break. A repeated key is an error even if its first value was null, and a
  // number is printed as parsed: -2.50 appears as -2.5.
  const Case cases[] = {
      {"", "EOF while parsing a value at line 1 column 1"},
      {"\"\n", "control character (\\u0000-\\u001F) found while parsing a string at line 2 column 1"},
      {"{\"height\": 1,\n", "EOF while parsing a value at line 2 column 1"},
      {"\xEF\xBB\xBF{}", "expected value at line 1 column 1"},
      {"{} {}", "trailing characters at line 1 column 4"},
      {"{}\n x", "trailing characters at line 2 column 2"},
      {R"({"obstacles": [[1, 2, 3]]})", "invalid length 3, expected struct MetaBox with 5 elements at line 1 column 24"},
      {R"({"obstacles": [[1, 2, 3, 4, 5, 6]]})", "trailing characters at line 1 column 32"},
      {R"({"lights": [[1, 2]]})", "invalid length 2, expected struct MetaLight with 6 elements at line 1 column 18"},
      {R"({"footprint": [1]})", "invalid length 1, expected an array of length 2 at line 1 column 17"},
      {R"({"footprint": 4})", "invalid type: integer `4`, expected an array of length 2 at line 1 column 15"},
      {R"({"lights": [{"x": 1, "y": 2, "z": 3, "color": "red"}]})",
       "invalid type: string \"red\", expected an array of length 3 at line 1 column 51"},
      {R"({"obstacles": null})", "invalid type: null, expected a sequence at line 1 column 18"},
      {R"({"ramps": {}})", "invalid type: map, expected a sequence at line 1 column 11"},
      {R"({"height": null, "height": 2})", "duplicate field `height` at line 1 column 25"},
      {R"({"obstacles": [{"x": 1, "z": 2, "hx": 3}]})", "missing field `hz` at line 1 column 40"},
      // The closing brace or bracket that shows the field or element missing is the place.
      {"{\"obstacles\": [{\"x\": 1, \"z\": 2, \"hx\": 3\n}]}", "missing field `hz` at line 2 column 1"},
      {"{\"obstacles\": [[1, 2, 3\n]]}", "invalid length 3, expected struct MetaBox with 5 elements at line 2 column 1"},
      {R"({"obstacles": [{"x": 1, "x": 2}]})", "duplicate field `x` at line 1 column 27"},
      {R"({"height": "5"})", "invalid type: string \"5\", expected f32 at line 1 column 14"},
      {R"({"height": true})", "invalid type: boolean `true`, expected f32 at line 1 column 15"},
      {R"({"height": [1]})", "invalid type: sequence, expected f32 at line 1 column 12"},
      {R"({"obstacles": [7]})", "invalid type: integer `7`, expected struct MetaBox at line 1 column 16"},
      {R"({"obstacles": [{"x": 1.5e0, "z": -1, "hx": 1, "hz": 1, "top": false}]})",
       "invalid type: boolean `false`, expected f32 at line 1 column 67"},
      {"5", "invalid type: integer `5`, expected struct Meta at line 1 column 1"},
      {"-2.50", "invalid type: floating point `-2.5`, expected struct Meta at line 1 column 5"},
      {R"({"height": 1,})", "trailing comma at line 1 column 14"},
      {R"({"ramps": [1,]})", "trailing comma at line 1 column 14"},
      {R"({"ramps": [1 2]})", "expected `,` or `]` at line 1 column 14"},
      {R"({"height": 1 "x": 2})", "expected `,` or `}` at line 1 column 14"},
      {R"({"height" 1})", "expected `:` at line 1 column 11"},
      {R"({height: 1})", "key must be a string at line 1 column 2"},
      {R"({"height": 01})", "invalid number at line 1 column 13"},
      {R"({"height": 1e999})", "number out of range at line 1 column 16"},
      {R"({"ramps": [nul]})", "expected ident at line 1 column 15"},
      {R"({"ramps": ["a\q"]})", "invalid escape at line 1 column 15"},
      {"{\"ramps\": [\"a\tb\"]}", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 14"},
      {R"({"ramps": [)", "EOF while parsing a list at line 1 column 11"},
      {R"({"ramps": [1, )", "EOF while parsing a value at line 1 column 14"},
      {R"({"height")", "EOF while parsing an object at line 1 column 9"},
  };
  for (const Case& c : cases) EXPECT_EQ(err(c.text), c.message) << c.text;
}

TEST(MetaReader, NestingIsBounded) {
  // The outer object counts as the first level, so a depth of 128 means one object and 127 arrays.
  auto nested = [](int depth) {
    return R"({"ramps": )" + std::string(static_cast<size_t>(depth - 1), '[') +
           std::string(static_cast<size_t>(depth - 1), ']') + "}";
  };
  EXPECT_TRUE(parse_meta(nested(128)).is_ok());
  // The text before the arrays is 10 characters long and the 128th bracket opens level 129, which
  // gives column 138.
  EXPECT_EQ(err(nested(129)), "recursion limit exceeded at line 1 column 138");
  // Far deeper input is refused the same way, without exhausting the stack.
  EXPECT_TRUE(err(R"({"ramps": )" + std::string(100000, '[')).starts_with("recursion limit exceeded"));
}

}  // namespace
}  // namespace ravonta
