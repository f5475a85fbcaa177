/*
 * Tests the notation reader from single tokens up to whole documents. Token tests go through
 * read_one, which frames one token read with begin() and end() just as a document is framed, so
 * leftovers after the token count as errors too. Many tests are tables of text and expected
 * result, walked in a loop that puts the row's text into the failure output. The later tests use
 * parse_value or Reader::value() to check positions, extensions, the nesting limit, the value tree
 * and truncated input.
 */
#include "core/notation/reader.hpp"

#include <cmath>
#include <cstring>

#include <gtest/gtest.h>

#include "core/notation/rules.hpp"

namespace tesmo::notation {
namespace {

// Reads one value with `read` over the whole text (attributes, trailing check included).
template <class F>
auto read_one(std::string_view text, F read) -> decltype(read(std::declval<Reader&>())) {
  using R = decltype(read(std::declval<Reader&>()));
  // The reader only views the text, and identifier() results are views as well, so the caller's
  // text has to outlive the returned value.
  Reader r(text);
  if (auto b = r.begin(); b.is_err()) return R(Err{std::move(b).error()});
  TESMO_TRY_VOID(r.skip_ws());
  auto v = read(r);
  // Returned before end() runs, so the token's own error is not replaced by one about trailing
  // characters.
  if (v.is_err()) return v;
  if (auto e = r.end(); e.is_err()) return R(Err{std::move(e).error()});
  return v;
}

// One row: the literal, the type it is read for, and either the expected bits or the expected
// error kind.
struct IntCase {
  const char* text;
  IntType type;
  bool ok;
  uint64_t bits;      // when ok
  ErrorKind error;    // when not
};

TEST(NotationReader, IntegerLiterals) {
  using K = ErrorKind;
  // `K::Eof` in the rows that succeed is only filler, and so is 0 in the rows that fail; the loop
  // compares just the half that `ok` selects. Signed results are widened to 64 bits, so
  // -2147483648 is expected as 0xFFFFFFFF80000000. The limits are tested on both sides:
  // 18446744073709551615 still fits U64 and the next number does not, while `-0` is accepted even
  // for an unsigned type.
  const IntCase cases[] = {
      {"0", IntType::U32, true, 0, K::Eof},
      {"0x10", IntType::U32, true, 16, K::Eof},
      {"0o17", IntType::U32, true, 15, K::Eof},
      {"0b1010", IntType::U8, true, 10, K::Eof},
      {"0xFFFF_FFFF", IntType::U32, true, 4294967295u, K::Eof},
      {"0xffff_ffff", IntType::U32, true, 4294967295u, K::Eof},
      {"0xFFFF_FFFF", IntType::I32, false, 0, K::IntegerOutOfBounds},
      {"4294967296", IntType::U32, false, 0, K::IntegerOutOfBounds},
      {"2147483647", IntType::I32, true, 2147483647, K::Eof},
      {"2147483648", IntType::I32, false, 0, K::IntegerOutOfBounds},
      {"-2147483648", IntType::I32, true, static_cast<uint64_t>(int64_t{-2147483648}), K::Eof},
      {"+5", IntType::I32, true, 5, K::Eof},
      {"-1", IntType::U32, false, 0, K::IntegerOutOfBounds},
      {"-0", IntType::U32, true, 0, K::Eof},
      {"18446744073709551615", IntType::U64, true, ~uint64_t{0}, K::Eof},
      {"18446744073709551616", IntType::U64, false, 0, K::IntegerOutOfBounds},
      {"99999999999999999999999", IntType::U64, false, 0, K::IntegerOutOfBounds},
      {"1_000", IntType::U32, true, 1000, K::Eof},
      {"_1", IntType::U32, false, 0, K::UnderscoreAtBeginning},
      {"5u32", IntType::U32, true, 5, K::Eof},
      {"5i32", IntType::I32, true, 5, K::Eof},
      {"5u32", IntType::I32, false, 0, K::InvalidValueForType},
      {"5u64", IntType::U64, true, 5, K::Eof},
      {"5u8", IntType::U64, false, 0, K::InvalidValueForType},
      {"0b102", IntType::U32, false, 0, K::InvalidIntegerDigit},
      {"0o8", IntType::U32, false, 0, K::InvalidIntegerDigit},
      {"12a", IntType::U32, false, 0, K::InvalidIntegerDigit},
      {"0xG", IntType::U32, false, 0, K::InvalidIntegerDigit},
      {"b'A'", IntType::U8, true, 65, K::Eof},
      {"b'\\n'", IntType::U8, true, 10, K::Eof},
      {"b'A'", IntType::U32, false, 0, K::InvalidValueForType},
      {"b'\\xff'", IntType::U8, true, 255, K::Eof},
      {"b'\\x80'", IntType::U8, true, 128, K::Eof},
      {"b'\\x00'", IntType::U8, true, 0, K::Eof},
      {"b'\\''", IntType::U8, true, 39, K::Eof},
      {"b'\\xff'", IntType::I8, false, 0, K::InvalidValueForType},
      {"b'\\u{41}'", IntType::U8, false, 0, K::InvalidEscape},
      {"b'\xc3\xa9'", IntType::U8, false, 0, K::UnexpectedChar},
      {"b''", IntType::U8, false, 0, K::UnexpectedChar},
      {"b'AB'", IntType::U8, false, 0, K::ExpectedCharEnd},
      {"1.5", IntType::U64, false, 0, K::ExpectedInteger},
      {"1e3", IntType::U64, false, 0, K::ExpectedInteger},
      {"x", IntType::U32, false, 0, K::ExpectedInteger},
      {"-", IntType::I32, false, 0, K::ExpectedInteger},
      {"", IntType::I32, false, 0, K::ExpectedInteger},
  };
  for (const IntCase& c : cases) {
    SCOPED_TRACE(c.text);
    auto v = read_one(c.text, [&](Reader& r) { return r.integer_bits(c.type); });
    // An ASSERT leaves the whole test, so a row with the wrong outcome ends the table; this also
    // keeps the value or error below from being read when it is not there.
    ASSERT_EQ(v.is_ok(), c.ok) << (v.is_err() ? v.error().to_string() : "");
    if (c.ok)
      EXPECT_EQ(*v, c.bits);
    else
      EXPECT_EQ(v.error().kind, c.error) << v.error().to_string();
  }
}

// The error carries the digit and base as data besides the message: in `0b12` the 1 is valid and
// the 2 is the first digit outside base 2.
TEST(NotationReader, InvalidDigitNamesDigitAndBase) {
  auto v = read_one("0b12", [](Reader& r) { return r.integer<uint32_t>(); });
  ASSERT_TRUE(v.is_err());
  EXPECT_EQ(v.error().digit, U'2');
  EXPECT_EQ(v.error().base, 2u);
  EXPECT_EQ(v.error().message(), "Invalid digit `2` for base 2 integers");
}

// Copies the bytes because reading a float through an integer pointer would break the aliasing
// rules. Comparing bits is exact and tells 0.0 from -0.0, which == does not.
uint32_t bits_of(float f) {
  uint32_t b;
  std::memcpy(&b, &f, 4);
  return b;
}

TEST(NotationReader, FloatLiterals) {
  using K = ErrorKind;
  struct Case {
    const char* text;
    bool ok;
    float value;
    ErrorKind error;
  };
  // A float may be written without a fraction, without digits on one side of the point, or with
  // underscores between digits, but not with one straight after the point or sign. `0x10` shows
  // where the token ends: the float reader takes the 0, and `x10` is left for end() to reject.
  // Special names are case-sensitive, so `Inf` and `nan` fail. NaN has its own test below.
  const Case cases[] = {
      {"1", true, 1.0f, K::Eof},
      {"1.0", true, 1.0f, K::Eof},
      {"-2.5", true, -2.5f, K::Eof},
      {"+2.5", true, 2.5f, K::Eof},
      {"0.08", true, 0.08f, K::Eof},
      {"1e3", true, 1000.0f, K::Eof},
      {"1.5E-1", true, 0.15f, K::Eof},
      {"1_000.5", true, 1000.5f, K::Eof},
      {"1e1_0", true, 1e10f, K::Eof},
      {"1__0", true, 10.0f, K::Eof},
      {".5", true, 0.5f, K::Eof},
      {"1.", true, 1.0f, K::Eof},
      {"2.0f32", true, 2.0f, K::Eof},
      {"inf", true, INFINITY, K::Eof},
      {"+inf", true, INFINITY, K::Eof},
      {"-inf", true, -INFINITY, K::Eof},
      {"inff32", true, INFINITY, K::Eof},
      {"1._5", false, 0, K::FloatUnderscore},
      {"-_5", false, 0, K::FloatUnderscore},
      {"_5", false, 0, K::UnderscoreAtBeginning},
      {"2.0f64", false, 0, K::InvalidValueForType},
      {"1.2.3", false, 0, K::ExpectedFloat},
      {"1e", false, 0, K::ExpectedFloat},
      {"0x10", false, 0, K::TrailingCharacters},
      {"Inf", false, 0, K::ExpectedFloat},
      {"nan", false, 0, K::ExpectedFloat},
      {"true", false, 0, K::ExpectedFloat},
      {"", false, 0, K::ExpectedFloat},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto v = read_one(c.text, [](Reader& r) { return r.f32(); });
    ASSERT_EQ(v.is_ok(), c.ok) << (v.is_err() ? v.error().to_string() : "");
    if (c.ok)
      EXPECT_EQ(bits_of(*v), bits_of(c.value));
    else
      EXPECT_EQ(v.error().kind, c.error) << v.error().to_string();
  }
}

// NaN compares unequal even to itself, so these checks use isnan and signbit instead of an
// expected value.
TEST(NotationReader, NanKeepsItsSign) {
  auto plain = read_one("NaN", [](Reader& r) { return r.f32(); });
  auto negative = read_one("-NaN", [](Reader& r) { return r.f32(); });
  auto f64 = read_one("-NaN", [](Reader& r) { return r.f64(); });
  ASSERT_TRUE(plain.is_ok() && negative.is_ok() && f64.is_ok());
  EXPECT_TRUE(std::isnan(*plain) && !std::signbit(*plain));
  EXPECT_TRUE(std::isnan(*negative) && std::signbit(*negative));
  EXPECT_TRUE(std::isnan(*f64) && std::signbit(*f64));
}

TEST(NotationReader, FloatRoundsToNearestSingle) {
  // Halfway between two floats near 1: ties to even.
  auto v = read_one("1.000000059604644775390625", [](Reader& r) { return r.f32(); });
  // The text is exactly 1 + 2^-24, midway between 1 and the next float, 1 + 2^-23. The tie goes to
  // 1, whose last mantissa bit is even.
  ASSERT_TRUE(v.is_ok());
  EXPECT_EQ(*v, 1.0f);
  auto d = read_one("0.1", [](Reader& r) { return r.f64(); });
  EXPECT_EQ(*d, 0.1);
}

TEST(NotationReader, Strings) {
  struct Case {
    const char* text;
    // A std::string and not a C string, since one expected text ends in a zero byte that has to
    // count towards its length.
    std::string expected;
  };
  // The hex escapes `\xc3\xa9` give two bytes that together form one valid character. Raw strings
  // keep backslashes and line ends, "\r\n" included, and end only at a quote followed by as many
  // `#` as opened them; with two, the `"#` inside is plain text.
  const Case cases[] = {
      {R"("plain")", "plain"},
      {R"("a\"b\\c\'d")", "a\"b\\c'd"},
      {R"("\n\r\t\0")", std::string("\n\r\t\0", 4)},
      {R"("\u{1b}\u{7f}\u{e9}\u{1F600}")", "\x1b\x7f\xc3\xa9\xf0\x9f\x98\x80"},
      {R"("\xc3\xa9")", "\xc3\xa9"},
      {"\"line\nbreak\"", "line\nbreak"},
      {"\"caf\xc3\xa9\"", "caf\xc3\xa9"},
      {R"(r"raw \n")", "raw \\n"},
      {R"(r#"has "quotes" inside"#)", "has \"quotes\" inside"},
      {R"(r##"a "# b"##)", "a \"# b"},
      {"r#\"\nvoid main()\r\n{\n}\n\"#", "\nvoid main()\r\n{\n}\n"},
      {R"("")", ""},
      {R"(r"")", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto v = read_one(c.text, [](Reader& r) { return r.string(); });
    ASSERT_TRUE(v.is_ok()) << v.error().to_string();
    EXPECT_EQ(*v, c.expected);
  }
}

TEST(NotationReader, StringErrors) {
  using K = ErrorKind;
  // Unicode escapes fail above 10FFFF, for the surrogate D800, when empty and with seven digits.
  // `\xff` is a well-formed escape, but the finished string would not be UTF-8. In the last row
  // the raw byte sits in the text itself, so begin() already rejects it.
  const std::pair<const char*, ErrorKind> cases[] = {
      {R"("open)", K::ExpectedStringEnd},
      {R"(r#"open")", K::ExpectedStringEnd},
      {R"("\q")", K::InvalidEscape},
      {R"("\x4")", K::InvalidEscape},
      {R"("\u{110000}")", K::InvalidEscape},
      {R"("\u{d800}")", K::InvalidEscape},
      {R"("\u{}")", K::InvalidEscape},
      {R"("\u{1234567}")", K::InvalidEscape},
      {R"("\xff")", K::Utf8Error},
      {"\"\\", K::Eof},
      {"42", K::ExpectedString},
      {"\"\xff\"", K::Utf8Error},
  };
  for (const auto& [text, kind] : cases) {
    SCOPED_TRACE(text);
    auto v = read_one(text, [](Reader& r) { return r.string(); });
    ASSERT_TRUE(v.is_err());
    EXPECT_EQ(v.error().kind, kind) << v.error().to_string();
  }
}

TEST(NotationReader, ByteLiteralErrorsNameWhatTheyFound) {
  struct Case {
    const char* text;
    const char* message;
  };
  // The messages quote what stood in the text: the escape as written, or the whole two-byte
  // character and not its first byte alone.
  const Case cases[] = {
      {"b'\\u{41}'", "Invalid escape sequence \\u"},
      {"b'\\q'", "Invalid escape sequence \\q"},
      {"b'\xc3\xa9'", "Unexpected character `\xc3\xa9`"},
      {"b''", "Unexpected character `'`"},
      {"b'A'", "Expected a value of type an unsigned 32-bit integer but found `b'A'` instead"},
      {"'\\xff'", "Invalid escape sequence \\xff"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const std::string_view text = c.text;
    // Only the `b'A'` row asks for a wider type, so that a well-formed byte literal fails on its
    // type; the other rows have to fail on their content.
    const IntType type = text == "b'A'" ? IntType::U32 : IntType::U8;
    auto v = read_one(text, [&](Reader& r) -> ReadResult<uint64_t> {
      // The row without the `b` prefix goes to the character reader, which refuses `\xff` although
      // a U8 byte literal accepts it. The map gives both branches the same result type.
      if (text.starts_with("b")) return r.integer_bits(type);
      return r.character().map([](char32_t x) { return uint64_t{x}; });
    });
    ASSERT_TRUE(v.is_err());
    EXPECT_EQ(v.error().message(), c.message);
  }
}

// The same character is read once from an escape and once from its two UTF-8 bytes, and both must
// give one code point.
TEST(NotationReader, CharactersAndBytes) {
  auto c = read_one("'\\u{e9}'", [](Reader& r) { return r.character(); });
  EXPECT_EQ(*c, U'\u00e9');
  auto d = read_one("'\xc3\xa9'", [](Reader& r) { return r.character(); });
  EXPECT_EQ(*d, U'\u00e9');
  auto b = read_one(R"(b"\x00\xffA")", [](Reader& r) { return r.byte_string(); });
  // The literal is split because a hex escape takes every hex digit that follows, and `A` is one.
  // The length 3 is given because the first byte is zero and would otherwise end the string at
  // once.
  EXPECT_EQ(*b, std::string("\0\xff" "A", 3));
  auto e = read_one("'ab'", [](Reader& r) { return r.character(); });
  EXPECT_EQ(e.error().kind, ErrorKind::ExpectedCharEnd);
}

TEST(NotationReader, BooleansAndWords) {
  EXPECT_TRUE(*read_one("true", [](Reader& r) { return r.boolean(); }));
  EXPECT_FALSE(*read_one("false", [](Reader& r) { return r.boolean(); }));
  // `true` must stand as a whole word: the `x` behind it makes the read fail as a boolean, not as
  // trailing characters.
  EXPECT_EQ(read_one("truex", [](Reader& r) { return r.boolean(); }).error().kind,
            ErrorKind::ExpectedBoolean);
  EXPECT_EQ(read_one("1", [](Reader& r) { return r.boolean(); }).error().kind,
            ErrorKind::ExpectedBoolean);
}

TEST(NotationReader, Identifiers) {
  auto plain = read_one("snake_Case9", [](Reader& r) { return r.identifier(); });
  EXPECT_EQ(*plain, "snake_Case9");
  auto raw = read_one("r#a-b.c", [](Reader& r) { return r.identifier(); });
  // The raw form allows `-` and `.`, and its `r#` is not part of the result. With nothing behind
  // the `r#` it has an error kind of its own, checked below.
  EXPECT_EQ(*raw, "a-b.c");
  auto unicode = read_one("\xc3\xa9t\xc3\xa9", [](Reader& r) { return r.identifier(); });
  EXPECT_EQ(*unicode, "\xc3\xa9t\xc3\xa9");
  EXPECT_EQ(read_one("9a", [](Reader& r) { return r.identifier(); }).error().kind,
            ErrorKind::ExpectedIdentifier);
  EXPECT_EQ(read_one("r#", [](Reader& r) { return r.identifier(); }).error().kind,
            ErrorKind::ExpectedRawIdentifier);
}

TEST(NotationReader, CommentsNestAndUnclosedOnesFail) {
  auto v = read_one("/* a /* b */ still comment */ // line\n 7 /* after */ // end",
                    [](Reader& r) { return r.integer<int32_t>(); });
  ASSERT_TRUE(v.is_ok()) << v.error().to_string();
  EXPECT_EQ(*v, 7);
  // Closed once, but two were opened: the comment runs to the end of the text.
  auto open = read_one("/* a /* b */ 7", [](Reader& r) { return r.integer<int32_t>(); });
  ASSERT_TRUE(open.is_err());
  EXPECT_EQ(open.error().kind, ErrorKind::UnclosedBlockComment);
  // The text has 14 characters, so the span runs from the opening of the outer comment to column
  // 15, one past the last.
  EXPECT_EQ(open.error().span.to_string(), "1:1-1:15");
}

// Runs of spaces are skipped several at a time: every run length, next to the end of the text,
// a comment or another kind of space, must end on the right byte.
TEST(NotationReader, SpaceRunsOfEveryLengthEndOnTheNextToken) {
  for (size_t run = 0; run <= 20; ++run) {
    const std::string spaces(run, ' ');
    // The three shapes put the runs at the ends of the text, around a tab, line ends and a
    // comment, and inside brackets.
    for (const std::string& text : {spaces + "7" + spaces, spaces + "\t7\n" + spaces + "/* c */" + spaces,
                                    "[" + spaces + "7" + spaces + "]"}) {
      // Printed in escaped form, so that tabs and line ends can be told apart in the failure
      // output.
      SCOPED_TRACE(testing::PrintToString(text));
      auto v = parse_value(text);
      ASSERT_TRUE(v.is_ok()) << v.error().to_string();
    }
    // The extra space keeps the `x` a separate token when the run is empty; `7x` would fail as a
    // bad digit.
    auto trailing = parse_value("7" + spaces + " x");
    ASSERT_TRUE(trailing.is_err());
    // The 7 takes column 1 and run + 1 spaces follow, so the `x` stands at column run + 3; with no
    // run that is column 3.
    EXPECT_EQ(trailing.error().span.start.column, run + 3) << run;
  }
}

TEST(NotationReader, ErrorPositionsCountLinesAndCharacters) {
  // "é" is two bytes but one column.
  Reader r("(\r\n  \xc3\xa9: 1 2\n)");
  ASSERT_TRUE(r.begin().is_ok());
  auto v = r.value();
  ASSERT_TRUE(v.is_err());
  EXPECT_EQ(v.error().kind, ErrorKind::ExpectedComma);
  EXPECT_EQ(v.error().to_string(), "2:8: Expected comma");
  auto trailing = parse_value("1 2");
  EXPECT_EQ(trailing.error().to_string(), "1:3-1:4: Non-whitespace trailing characters");
}

TEST(NotationReader, ExtensionAttributes) {
  // Two attributes with a comment between them must add up to all three flags, and the second one
  // has a trailing comma in its list.
  Reader r("#![enable(implicit_some, explicit_struct_names)] /* c */ #![enable(unwrap_variant_newtypes,)] 1");
  ASSERT_TRUE(r.begin().is_ok());
  EXPECT_TRUE(r.has_extension(Extension::ImplicitSome));
  EXPECT_TRUE(r.has_extension(Extension::ExplicitStructNames));
  EXPECT_TRUE(r.has_extension(Extension::UnwrapVariantNewtypes));

  // In order: an unknown extension name, a word other than `enable`, a missing `!`, and a missing
  // closing bracket.
  const std::pair<const char*, ErrorKind> bad[] = {
      {"#![enable(shiny)] 1", ErrorKind::NoSuchExtension},
      {"#![disable(implicit_some)] 1", ErrorKind::ExpectedAttribute},
      {"#[enable(implicit_some)] 1", ErrorKind::ExpectedAttribute},
      {"#![enable(implicit_some) 1", ErrorKind::ExpectedAttributeEnd},
  };
  for (const auto& [text, kind] : bad) {
    SCOPED_TRACE(text);
    Reader b(text);
    auto res = b.begin();
    ASSERT_TRUE(res.is_err());
    EXPECT_EQ(res.error().kind, kind);
  }
}

TEST(NotationReader, NestingLimit) {
  std::string deep(200, '[');
  deep += std::string(200, ']');
  auto v = parse_value(deep);
  ASSERT_TRUE(v.is_err());
  EXPECT_EQ(v.error().kind, ErrorKind::ExceededRecursionLimit);
  // The same text passes with a higher limit, so the failure above comes from the depth alone and
  // not from the brackets.
  EXPECT_TRUE(parse_value(deep, ReaderOptions{.nesting_limit = 256}).is_ok());
  // Each bracket costs one level, so 128 of them use up the default limit exactly and 129 go over
  // it.
  std::string ok(128, '[');
  ok += std::string(128, ']');
  EXPECT_TRUE(parse_value(ok).is_ok());
  std::string over(129, '[');
  over += std::string(129, ']');
  EXPECT_FALSE(parse_value(over).is_ok());
}

TEST(NotationReader, ValueTreeOfEveryForm) {
  auto v = parse_value(R"(Doc(
    unit: (),
    flag: true,
    count: -12,
    big: 18446744073709551615,
    ratio: 0.5,
    ch: 'x',
    text: "hi",
    raw: r#"r"#,
    data: b"\x01",
    variant: Back,
    maybe: Some(Some(None)),
    list: [1, 2,],
    map: {"a": 1, 2: [3]},
    tuple: (1.0, 2.0),
    newtype: PropertyGroup([]),
    nested: Texture(kind: Sampler2D, fallback: White),
    anon: (x: 1),
    inf: -inf,
))");
  ASSERT_TRUE(v.is_ok()) << v.error().to_string();
  const Record* doc = v->as<Record>();
  ASSERT_NE(doc, nullptr);
  EXPECT_EQ(doc->name, "Doc");
  EXPECT_EQ(doc->fields.size(), 18u);
  EXPECT_TRUE(doc->find("unit")->is<Unit>());
  // An integer is kept as a sign and a magnitude, which lets one type hold both -12 and the
  // largest unsigned 64-bit number checked next.
  EXPECT_EQ(*doc->find("count")->as<Integer>(), (Integer{true, 12}));
  EXPECT_EQ(doc->find("big")->as<Integer>()->magnitude, ~uint64_t{0});
  EXPECT_EQ(doc->find("ratio")->as<Float>()->value, 0.5);
  EXPECT_EQ(doc->find("raw")->as<String>()->text, "r");
  EXPECT_EQ(doc->find("data")->as<Bytes>()->bytes, "\x01");
  // A bare word that is no keyword stays an identifier in the tree, as without a type nothing says
  // which choice it belongs to.
  EXPECT_EQ(doc->find("variant")->as<Identifier>()->name, "Back");
  const Optional* maybe = doc->find("maybe")->as<Optional>();
  ASSERT_TRUE(maybe && maybe->payload);
  EXPECT_EQ(doc->find("map")->as<Map>()->entries.size(), 2u);
  EXPECT_EQ(doc->find("tuple")->as<Tuple>()->items.size(), 2u);
  // Parentheses behind a name give a Tuple when they hold plain values and a Record when they hold
  // `field: value` pairs, as `nested` shows. Both keep the name.
  EXPECT_EQ(doc->find("newtype")->as<Tuple>()->name, "PropertyGroup");
  EXPECT_EQ(doc->find("nested")->as<Record>()->name, "Texture");
  // A record written without a name is still a Record, and its name is empty.
  EXPECT_EQ(doc->find("anon")->as<Record>()->name, "");
  EXPECT_EQ(doc->find("inf")->as<Float>()->value, -INFINITY);
}

TEST(NotationReader, SkipValueHandlesUnwrappedSomeFields) {
  Reader r("#![enable(unwrap_variant_newtypes)] Some(x: 1, y: [2])");
  ASSERT_TRUE(r.begin().is_ok());
  auto v = r.value();
  ASSERT_TRUE(v.is_ok()) << v.error().to_string();
  // With the extension on, the bare fields behind `Some(` must come out as one record payload, the
  // same shape that `Some((x: 1, y: [2]))` gives.
  const Record* rec = v->as<Optional>()->payload->as<Record>();
  ASSERT_NE(rec, nullptr);
  EXPECT_EQ(rec->fields.size(), 2u);
}

// Every prefix of a document that uses every form must read to a value or an error; none may
// crash or read past the end (run under the address sanitizer to check the latter).
TEST(NotationReader, TruncatedDocumentsGiveErrors) {
  const std::string doc =
      "#![enable(implicit_some)]\n"
      "Doc( /* outer /* inner */ */ a: [1, 0x_F, -2i32, 1.5e3f32, -NaN, inf,], // c\n"
      " b: Some((x: \"esc \\u{1F600} \\x41 \\\" \\n\")), c: r##\"raw \"# \"##, d: b\"\\xff\",\n"
      " e: {'k': b'v', \"\xc3\xa9\": ()}, f: Texture(kind: Sampler2D), g: (1, 2.0, true),\n"
      " h: r#raw-ident, i: None, )";
  // The full text has to parse first; otherwise the prefixes could all stop at one early mistake
  // and the later forms would never be reached.
  ASSERT_TRUE(parse_value(doc).is_ok()) << parse_value(doc).error().to_string();
  for (size_t n = 0; n < doc.size(); ++n) {
    // A copy of exactly n bytes, so reading past the prefix is a heap overflow.
    std::string prefix = doc.substr(0, n);
    auto v = parse_value(std::string_view(prefix.data(), prefix.size()));
    // Success is allowed, because some prefixes are complete documents: cut after `Doc`, the text
    // is a single identifier. An error must at least carry a message.
    if (v.is_err()) {
      EXPECT_FALSE(v.error().message().empty());
    }
  }
}

}  // namespace
}  // namespace tesmo::notation
