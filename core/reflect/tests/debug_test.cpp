/*
 * Pins the exact debug text of described values, both compact on one line and indented over
 * several. Most checks send a value through the compact or alternate helper to debug_text_of;
 * those that need options or a hand-driven builder call render_debug with a lambda. Expected
 * strings are compared character for character, so field order, default values and spacing all
 * count, including those of the shared fixtures.
 */
#include "core/reflect/debug.hpp"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "core/reflect/reflect_impl.hpp"
#include "core/reflect/tests/fixtures.hpp"

namespace fixture {
// The worked example of the text forms: A { x: 1, y: Some(2) }.
struct A {
  int32_t x = 1;
  std::optional<int32_t> y = 2;
};
struct Outer {
  A inner;
  std::vector<int32_t> list{1};
  tesmo::InheritableVariable<A> var;
};
struct Empty {};
struct Pair {
  int32_t first = 1;
  float second = 0.5f;
};
}  // namespace fixture

// Only the last part of a path is printed: Outer has "nested" in its path and still prints as
// "Outer". Naming the first field of Pair "0" gives it the tuple form, "Pair(1, 0.5)".
TESMO_DESCRIBE(fixture::A, "tesmo_test::A", "tesmo-test", "", TESMO_FIELD(x), TESMO_FIELD(y))
TESMO_DESCRIBE(fixture::Outer, "tesmo_test::nested::Outer", "tesmo-test", "", TESMO_FIELD(inner),
               TESMO_FIELD(list), TESMO_FIELD(var))
TESMO_DESCRIBE(fixture::Empty, "tesmo_test::Empty", "tesmo-test", "")
TESMO_DESCRIBE(fixture::Pair, "tesmo_test::Pair", "tesmo-test", "", TESMO_FIELD(first, .name = "0"),
               TESMO_FIELD(second))

namespace tesmo {
namespace {

template <class T>
std::string compact(const T& v) {
  return debug_text_of(v);
}
template <class T>
std::string alternate(const T& v) {
  return debug_text_of(v, true);
}

TEST(DebugText, RecordForms) {
  fixture::A a;
  EXPECT_EQ(compact(a), "A { x: 1, y: Some(2) }");
  EXPECT_EQ(alternate(a), "A {\n    x: 1,\n    y: Some(\n        2,\n    ),\n}");
  // A record without fields prints its bare name, with no braces in either form.
  EXPECT_EQ(compact(fixture::Empty{}), "Empty");
  EXPECT_EQ(alternate(fixture::Empty{}), "Empty");
  // Through the reflection table, the same text.
  EXPECT_EQ(debug_text(reflect_ref(a)), "A { x: 1, y: Some(2) }");
  a.y.reset();
  EXPECT_EQ(compact(a), "A { x: 1, y: None }");

  fixture::Outer o;
  EXPECT_EQ(compact(o),
            "Outer { inner: A { x: 1, y: Some(2) }, list: [1], var: A { x: 1, y: Some(2) } "
            "(flags:NONE) }");
  // Two levels: inner fields at eight blanks; a variable stays compact on one line.
  EXPECT_EQ(alternate(o),
            "Outer {\n"
            "    inner: A {\n"
            "        x: 1,\n"
            "        y: Some(\n"
            "            2,\n"
            "        ),\n"
            "    },\n"
            "    list: [\n"
            "        1,\n"
            "    ],\n"
            "    var: A { x: 1, y: Some(2) } (flags:NONE),\n"
            "}");
  // Hidden fields are still printed.
  fixture::Body body;
  // The display option of name does not reach this text either: the field prints as "name", not
  // "Body Name".
  EXPECT_EQ(compact(body),
            "Body { radius: 0.5, physics2d: 0.0, layer: None, name: \"body\", cache: 0.0, id: 7, "
            "mode: Off }");
}

TEST(DebugText, ContainersAndWrappers) {
  EXPECT_EQ(compact(std::vector<int32_t>{}), "[]");
  EXPECT_EQ(alternate(std::vector<int32_t>{}), "[]");
  EXPECT_EQ(alternate(std::vector<int32_t>{5}), "[\n    5,\n]");
  EXPECT_EQ(compact(std::array<std::array<int32_t, 2>, 1>{{{1, 2}}}), "[[1, 2]]");
  EXPECT_EQ(compact(std::map<std::string, int32_t>{}), "{}");
  EXPECT_EQ(compact(std::map<std::string, int32_t>{{"a", 1}, {"b", 2}}), "{\"a\": 1, \"b\": 2}");
  EXPECT_EQ(alternate(std::map<std::string, int32_t>{{"a", 1}}), "{\n    \"a\": 1,\n}");
  EXPECT_EQ(compact(Handle<fixture::Rgba>(4, 1)), "[Idx: 4; Gen: 1]");
  EXPECT_EQ(compact(ErasedHandle(3, 2)), "ErasedHandle { index: 3, generation: 2 }");
  EXPECT_EQ(compact(fixture::Pair{}), "Pair(1, 0.5)");
  EXPECT_EQ(alternate(fixture::Pair{}), "Pair(\n    1,\n    0.5,\n)");
  EXPECT_EQ(compact(std::string("a\"\\\t\r\n") + '\0' + "\x01"),
            "\"a\\\"\\\\\\t\\r\\n\\0\\u{1}\"");
  // The high half comes first: its 16 digits fill the first three groups.
  EXPECT_EQ(compact(Uuid::from_u128(0x0123456789abcdefULL, 0xfedcba9876543210ULL)),
            "01234567-89ab-cdef-fedc-ba9876543210");
  EXPECT_EQ(compact(true), "true");
  EXPECT_EQ(compact(U'x'), "'x'");
  EXPECT_EQ(compact(int8_t{-5}), "-5");
}

TEST(DebugText, VariableFlags) {
  // Bit 4 has no name in the text. Alone it gives an empty string; with MOD, 1 + 4 = 5, the
  // separator is written and nothing follows it.
  const std::pair<uint8_t, std::string_view> cases[] = {
      {0, "NONE"}, {1, "MOD"}, {2, "SYNC"}, {3, "MOD|SYNC"}, {5, "MOD|"}, {4, ""}};
  // The cast to int makes a failure show a number, since a uint8_t would be streamed as a
  // character.
  for (auto [bits, text] : cases)
    EXPECT_EQ(variable_flags_text(static_cast<VariableFlags>(bits)), text) << int(bits);
  InheritableVariable<float> v(1.5f);
  EXPECT_EQ(compact(v), "1.5 (flags:NONE)");
  // Marking sets both bits, 1 and 2, hence "MOD|SYNC".
  v.mark_modified();
  EXPECT_EQ(compact(v), "1.5 (flags:MOD|SYNC)");
}

TEST(DebugText, Floats) {
  // The pairs sit on both sides of the switch to exponent form: 0.0001 is still plain and 0.00001
  // is not, 1e15 is still plain and 1e16 is not. Whole numbers keep ".0" in plain form, and
  // negative zero keeps its sign.
  const std::pair<double, std::string_view> doubles[] = {
      {1.0, "1.0"},       {0.25, "0.25"},   {-3.5, "-3.5"},       {0.0001, "0.0001"},
      {0.00001, "1e-5"},  {1.5e-7, "1.5e-7"}, {1e15, "1000000000000000.0"}, {1e16, "1e16"},
      {0.0, "0.0"},       {-0.0, "-0.0"},   {0.1, "0.1"},         {1.25e20, "1.25e20"},
  };
  for (auto [value, text] : doubles) EXPECT_EQ(compact(value), text) << value;
  EXPECT_EQ(compact(0.1f), "0.1");  // shortest for the f32, not the widened f64
  EXPECT_EQ(compact(std::nan("")), "NaN");
  EXPECT_EQ(compact(-std::numeric_limits<double>::infinity()), "-inf");

  auto with = [](double v, DebugOptions o) {
    return render_debug([&](DebugFormatter& f) { debug_float(f, v); }, o);
  };
  EXPECT_EQ(with(1.0 / 3, {.precision = 2}), "0.33");
  EXPECT_EQ(with(2.0, {.sign_plus = true}), "+2.0");
  // The 32 is the width in bits, so -1 prints as its 32-bit two's complement, eight F digits.
  auto hex = [](int32_t v, DebugOptions::Hex h) {
    return render_debug([&](DebugFormatter& f) { debug_signed(f, v, 32); }, {.hex = h});
  };
  EXPECT_EQ(hex(255, DebugOptions::Hex::Lower), "ff");
  EXPECT_EQ(hex(-1, DebugOptions::Hex::Upper), "FFFFFFFF");
}

TEST(DebugText, Builders) {
  auto text = render_debug([](DebugFormatter& f) {
    DebugRecord(f, "Sender").finish_non_exhaustive();
  });
  EXPECT_EQ(text, "Sender { .. }");
  text = render_debug([](DebugFormatter& f) {
    DebugRecord(f, "Mutex")
        .field("data", [](DebugFormatter& g) { g.write("3"); })
        .field("poisoned", [](DebugFormatter& g) { debug_bool(g, false); })
        .finish_non_exhaustive();
  });
  EXPECT_EQ(text, "Mutex { data: 3, poisoned: false, .. }");
  text = render_debug(
      [](DebugFormatter& f) {
        DebugRecord(f, "Mutex").field("data", [](DebugFormatter& g) { g.write("3"); }).finish_non_exhaustive();
      },
      {.alternate = true});
  EXPECT_EQ(text, "Mutex {\n    data: 3,\n    ..\n}");
  // A nameless tuple with a single value gets a trailing comma, "(5,)"; a named one such as
  // Some(2) does not.
  text = render_debug([](DebugFormatter& f) {
    DebugTuple(f, "").value([](DebugFormatter& g) { g.write("5"); }).finish();
  });
  EXPECT_EQ(text, "(5,)");
}

// The map builder demands key, then value, then finish or the next key; each case breaks that
// order once. EXPECT_DEATH runs the statement in a child process and matches the message against
// its stderr.
TEST(DebugTextDeathTest, MapBuilderMisuseStops) {
  auto noop = [](DebugFormatter&) {};
  EXPECT_DEATH(render_debug([&](DebugFormatter& f) { DebugMap(f).key(noop).finish(); }),
               "attempted to finish a map with a partial entry");
  EXPECT_DEATH(render_debug([&](DebugFormatter& f) { DebugMap(f).key(noop).key(noop); }),
               "attempted to begin a new map entry without completing the previous one");
  EXPECT_DEATH(render_debug([&](DebugFormatter& f) { DebugMap(f).value(noop); }),
               "attempted to format a map value before its key");
}

}  // namespace
}  // namespace tesmo

// RecordForms passes A to reflect_ref, which needs this table.
TESMO_REFLECT(fixture::A)
