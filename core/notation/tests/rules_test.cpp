/*
 * Exercises the reading rules (records, lists, options, variants, tuples, maps) on short texts and
 * compares the results and the exact error texts. A caller hands read_document a lambda; that
 * lambda calls a rule such as read_record, and the rule calls back into a further lambda for each
 * field or element it meets. Values leave through captured locals, while failures travel up as a
 * ReadResult until parse_box or the test body sees them. The Box fixture at the top supports the
 * record tests; later tests build their own field tables and name lists. Expected messages include
 * line and column, so changing even a blank in an input text can shift them.
 */
#include "core/notation/rules.hpp"

#include <array>
#include <optional>

#include <gtest/gtest.h>

namespace tesmo::notation {
namespace {

// A small fixture record: `ScissorBox`-like, every field required, plus an optional list and an
// optional string, read by the record rule the way the engine's records are.
struct Box {
  // The zeros are what an unread field would keep, which is why the first record test uses 1 to 4:
  // a field that was skipped by mistake shows up as 0.
  int32_t x = 0, y = 0, width = 0, height = 0;
  std::vector<uint32_t> tags;
  std::optional<std::string> label;
};

// The position of a row is the index that read_record passes to the field lambda, so the rows must
// stay in step with the case numbers in read_box. The flag marks a field as required: a text
// without `height` (row 3, true) is an error, one without `tags` (row 4, false) is not. Row order
// also decides which missing field an error names.
constexpr FieldSpec BOX_FIELDS[] = {
    {"x", true}, {"y", true}, {"width", true}, {"height", true}, {"tags", false}, {"label", false},
};

// Starts from a default Box and lets read_record decide which case runs and when, so fields may
// arrive in any order. The lambda reads just the value; names, colons and commas are consumed by
// the rule. A field absent from the text gets no call and keeps its default.
ReadResult<Box> read_box(Reader& r) {
  Box b;
  TESMO_TRY_VOID(read_record(r, "Box", BOX_FIELDS, [&](size_t i) -> ReadResult<void> {
    switch (i) {
      case 0: b.x = TESMO_TRY(r.integer<int32_t>()); break;
      case 1: b.y = TESMO_TRY(r.integer<int32_t>()); break;
      case 2: b.width = TESMO_TRY(r.integer<int32_t>()); break;
      case 3: b.height = TESMO_TRY(r.integer<int32_t>()); break;
      case 4:
        // Elements are appended, which is sound because a repeated `tags` field is rejected as a
        // duplicate before its value is read, so the lambda cannot add a second list to the first.
        TESMO_TRY_VOID(read_list(r, [&](size_t) -> ReadResult<void> {
          b.tags.push_back(TESMO_TRY(r.integer<uint32_t>()));
          return {};
        }));
        break;
      case 5: {
        std::string s;
        // read_option runs the lambda just when there is a payload and reports that as a bool. The
        // payload goes into a local first so that None leaves `label` without a value instead of
        // holding an empty string.
        const bool some = TESMO_TRY(read_option(r, [&]() -> ReadResult<void> {
          s = TESMO_TRY(r.string());
          return {};
        }));
        if (some) b.label = s;
        break;
      }
    }
    return {};
  }));
  return b;
}

// Wraps read_box in read_document, which also rejects text left over after the record. The Box is
// carried out through the capture because the document lambda returns no value; on an error the
// half-filled Box is dropped and just the error is returned.
ReadResult<Box> parse_box(std::string_view text) {
  Box b;
  TESMO_TRY_VOID(read_document(text, {}, [&](Reader& r) -> ReadResult<void> {
    b = TESMO_TRY(read_box(r));
    return {};
  }));
  return b;
}

TEST(NotationRules, RecordsReadInAnyOrderWithOrWithoutNameAndTrailingComma) {
  const char* texts[] = {
      "(x: 1, y: 2, width: 3, height: 4)",
      "(height: 4, width: 3, y: 2, x: 1,)",
      "Box(x: 1, y: 2, width: 3, height: 4)",
      "Box /* gap */ (\n  x: 1, // one\n  y: 2,\n  width: 3,\n  height: 4,\n)",
      // Unknown fields are skipped whole, whatever they hold, as often as they come.
      ("(extra: (a: [1, (b: Some(\"s\"))], c: {1: 2}), x: 1, y: 2, extra: Named(1, 'c'), "
       "width: 3, height: 4, depth: None)"),
  };
  for (const char* text : texts) {
    SCOPED_TRACE(text);
    auto b = parse_box(text);
    // ASSERT ends the test here on a failure, since the `->` accesses below need a result that
    // holds a Box.
    ASSERT_TRUE(b.is_ok()) << b.error().to_string();
    EXPECT_EQ(b->x, 1);
    EXPECT_EQ(b->y, 2);
    EXPECT_EQ(b->width, 3);
    EXPECT_EQ(b->height, 4);
    EXPECT_TRUE(b->tags.empty());
    EXPECT_FALSE(b->label.has_value());
  }
}

TEST(NotationRules, ListsAndOptions) {
  // Hexadecimal 0x10 must come out as 16. In the raw string, the first inner quote is not followed
  // by `#` and so belongs to the text; the second one is and ends it, leaving q and one quote.
  auto b = parse_box("(x: 0, y: 0, width: 0, height: 0, tags: [1, 0x10, 3,], label: Some(r#\"q\"\"#))");
  ASSERT_TRUE(b.is_ok()) << b.error().to_string();
  EXPECT_EQ(b->tags, (std::vector<uint32_t>{1, 16, 3}));
  EXPECT_EQ(b->label, "q\"");
  // An empty list is accepted, and so are blanks between Some and its parenthesis and a comma
  // after the payload.
  auto empty = parse_box("(x: 0, y: 0, width: 0, height: 0, tags: [], label: Some ( \"a\" , ))");
  ASSERT_TRUE(empty.is_ok()) << empty.error().to_string();
  EXPECT_TRUE(empty->tags.empty());
  EXPECT_EQ(empty->label, "a");
}

struct ErrorCase {
  // Positions count from 1, and the end of a range is one past its last character: `Bax` fills
  // columns 1 to 3 and is reported as 1:1-1:4. An error at a single point has no range. At the end
  // of the input, the point is one past the last character, so a 32-character text reports 1:33.
  const char* text;
  const char* message;  // Error::to_string(): position and text
};

TEST(NotationRules, ErrorsCarryTheirTextsAndPositions) {
  // Each row breaks one rule, and the column tells where the reader stood. In "(x: 1 y: 2)" the
  // blank is skipped before the comma is demanded, so the error is at column 7, on the `y`. A
  // missing field is noticed at the closing parenthesis, hence column 17 in "(x: 1, height: 4)".
  const ErrorCase cases[] = {
      {"Bax(x: 1)", "1:1-1:4: Expected struct `Box` but found `Bax`"},
      {"Box x: 1)", "1:5: Expected opening `(` for struct `Box`"},
      {"(x: 1 y: 2)", "1:7: Expected comma"},
      {"(x: 1, 2: 3)", "1:8: Expected identifier"},
      {"(x 1)", "1:4: Expected colon"},
      // The duplicate fails before its malformed value is looked at.
      {"(x: 1, x: @@@)", "1:8-1:9: Unexpected duplicate field named `x` in `Box`"},
      // Two required fields missing: the first in declaration order is named.
      {"(x: 1, height: 4)", "1:17: Unexpected missing field named `y` in `Box`"},
      {"(x: 1, y: 2, width: 3, height: 4", "1:33: Expected closing `)`"},
      {"(x: 1, y: 2, width: 3, height: 4, tags: 5)", "1:41: Expected opening `[`"},
      {"(x: 1, y: 2, width: 3, height: 4, tags: [1 2])", "1:44: Expected comma"},
      {"(x: 1, y: 2, width: 3, height: 4, tags: [1,", "1:44: Expected closing `]`"},
      {"(x: 1, y: 2, width: 3, height: 4, label: \"bare\")", "1:42: Expected option"},
      // A word that merely begins with None is not None.
      {"(x: 1, y: 2, width: 3, height: 4, label: Nonesuch)", "1:42: Expected option"},
      {"(x: 1, y: 2, width: 3, height: 4, label: Some(\"a\" \"b\"))", "1:51: Expected closing `)`"},
      {"(x: 1, y: 2, width: 3, height: 4, label: Some(5))", "1:47: Expected string"},
      {"(x: -1, y: 2, width: 3, height: 4, tags: [-1])", "1:43-1:45: Integer is out of bounds"},
      {"(x: true, y: 2, width: 3, height: 4)", "1:5: Expected integer"},
      {"(x: 1, y: 2, width: 3, height: 4) trailing", "1:35-1:43: Non-whitespace trailing characters"},
      {"", "1:1: Expected opening `(` for struct `Box`"},
  };
  for (const ErrorCase& c : cases) {
    SCOPED_TRACE(c.text);
    auto b = parse_box(c.text);
    ASSERT_TRUE(b.is_err());
    EXPECT_EQ(b.error().to_string(), c.message);
  }
}

// Checks the structured parts of an error, which callers can branch on without parsing the
// message. Column 22 is the closing parenthesis, where the absence of `height` becomes certain.
TEST(NotationRules, FieldErrorsCarryKindAndData) {
  auto b = parse_box("(x: 1, y: 2, width: 3)");
  ASSERT_TRUE(b.is_err());
  EXPECT_EQ(b.error().kind, ErrorKind::MissingStructField);
  EXPECT_EQ(b.error().field, "height");
  EXPECT_EQ(b.error().outer, "Box");
  EXPECT_EQ(b.error().debug_string(),
            "MissingStructField { outer: \"Box\", field: \"height\" } at 1:22");
}

TEST(NotationRules, Extensions) {
  // implicit_some: a bare value is the payload.
  auto implicit = parse_box("#![enable(implicit_some)] (x: 1, y: 2, width: 3, height: 4, label: \"b\")");
  ASSERT_TRUE(implicit.is_ok()) << implicit.error().to_string();
  EXPECT_EQ(implicit->label, "b");
  // explicit_struct_names: the name is required.
  auto named = parse_box("#![enable(explicit_struct_names)] (x: 1, y: 2, width: 3, height: 4)");
  ASSERT_TRUE(named.is_err());
  EXPECT_EQ(named.error().message(), "Expected the explicit struct name `Box`, but none was found");
  EXPECT_TRUE(parse_box("#![enable(explicit_struct_names)] Box(x: 1, y: 2, width: 3, height: 4)").is_ok());
}

TEST(NotationRules, UnwrappedRecordInsideSome) {
  // Reads an optional Box as the whole document, so that the payload of Some is itself a record.
  auto read = [](std::string_view text) -> ReadResult<Box> {
    Box b;
    TESMO_TRY_VOID(read_document(text, {}, [&](Reader& r) -> ReadResult<void> {
      const bool some = TESMO_TRY(read_option(r, [&]() -> ReadResult<void> {
        b = TESMO_TRY(read_box(r));
        return {};
      }));
      // EXPECT rather than ASSERT, because a failing ASSERT returns without a value and this
      // lambda must return a ReadResult.
      EXPECT_TRUE(some);
      return {};
    }));
    return b;
  };
  const char* ext = "#![enable(unwrap_variant_newtypes)] ";
  auto bare = read(std::string(ext) + "Some(x: 1, y: 2, width: 3, height: 4, tags: [(1)]),");
  EXPECT_TRUE(bare.is_err());  // the tuple (1) is no integer: the error comes from the tags
  auto ok = read(std::string(ext) + "Some(x: 1, y: 2, width: 3, height: 4)");
  ASSERT_TRUE(ok.is_ok()) << ok.error().to_string();
  EXPECT_EQ(ok->height, 4);
  // A record written in full still reads under the extension, and without it.
  EXPECT_TRUE(read(std::string(ext) + "Some(Box(x: 1, y: 2, width: 3, height: 4))").is_ok());
  EXPECT_TRUE(read("Some((x: 1, y: 2, width: 3, height: 4))").is_ok());
  auto off = read("Some(x: 1, y: 2, width: 3, height: 4)");
  ASSERT_TRUE(off.is_err());
  // Without the extension, the word after "Some(" stands where a record name may stand, so `x` is
  // taken for a wrong name instead of a first field.
  EXPECT_EQ(off.error().kind, ErrorKind::ExpectedDifferentStructName);
}

// These arrays have static storage, so the spans held in the case table below stay valid. Their
// lengths of one, two and four cover the three wordings of the message: a single name, "either ...
// or", and "one of" with a comma before the last "or".
constexpr std::array<std::string_view, 2> CULL = {"Back", "Front"};
constexpr std::array<std::string_view, 1> ONE = {"Only"};
constexpr std::array<std::string_view, 4> MODES = {"Add", "Subtract", "Min", "Max"};

TEST(NotationRules, ChoicesMatchExactlyAndListTheirNames) {
  struct Case {
    const char* text;
    std::span<const std::string_view> names;
    const char* choice;
    const char* message;  // null: reads to index 1
  };
  const Case cases[] = {
      {"Front", CULL, "CullFace", nullptr},
      {"back", CULL, "CullFace",
       "Unexpected variant named `back` in enum `CullFace`, expected either `Back` or `Front` instead"},
      {"X", ONE, "Solo", "Unexpected variant named `X` in enum `Solo`, expected `Only` instead"},
      {"r#a-b", MODES, "BlendMode",
       "Unexpected variant named `r#a-b` in enum `BlendMode`, expected one of `Add`, `Subtract`, "
       "`Min`, or `Max` instead"},
      {"1", CULL, "CullFace", "Expected identifier"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // 99 is outside every name list, so an index that was never assigned cannot pass for the
    // expected 1.
    size_t index = 99;
    auto res = read_document(c.text, {}, [&](Reader& r) -> ReadResult<void> {
      index = TESMO_TRY(read_variant_name(r, c.choice, c.names));
      return {};
    });
    if (!c.message) {
      ASSERT_TRUE(res.is_ok());
      EXPECT_EQ(index, 1u);
    } else {
      ASSERT_TRUE(res.is_err());
      EXPECT_EQ(res.error().message(), c.message);
    }
  }
}

TEST(NotationRules, StructVariantsNewtypesTuplesAndMaps) {
  // Field 0 is `kind` and field 1 is `fallback`; the field lambda below picks its target string by
  // that index.
  constexpr FieldSpec TEX[] = {{"kind", true}, {"fallback", true}};
  std::string kind, fallback;
  size_t props = 99;
  std::vector<float> tuple;
  std::vector<std::pair<std::string, int32_t>> map;
  auto res = read_document(
      "[Texture(kind: Sampler2D, fallback: White), PropertyGroup([]), (1.0, 2, 3e0,), {\"a\": 1, \"b\": 2,}]",
      {}, [&](Reader& r) -> ReadResult<void> {
        // The list holds four elements of different shapes, and the index selects the rule for
        // each one. The branches therefore have to follow the order of the elements in the text.
        TESMO_TRY_VOID(read_list(r, [&](size_t i) -> ReadResult<void> {
          if (i == 0) {
            TESMO_TRY_VOID(r.skip_ws());
            EXPECT_EQ(TESMO_TRY(r.identifier()), "Texture");
            // The variant name has been consumed already, so this rule starts at the parenthesis;
            // the name passed in serves its error messages.
            return read_variant_fields(r, "Texture", TEX, [&](size_t f) -> ReadResult<void> {
              (f == 0 ? kind : fallback) = std::string(TESMO_TRY(r.identifier()));
              return {};
            });
          }
          if (i == 1) {
            TESMO_TRY_VOID(r.skip_ws());
            EXPECT_EQ(TESMO_TRY(r.identifier()), "PropertyGroup");
            return read_newtype_payload(r, [&]() -> ReadResult<void> {
              // read_list returns the number of elements. For the empty list that is 0, which
              // replaces the starting 99 and so proves that the payload was read.
              props = TESMO_TRY(read_list(r, [&](size_t) { return r.skip_value(); }));
              return {};
            });
          }
          if (i == 2) {
            TESMO_TRY_VOID(read_tuple(r, [&](size_t) -> ReadResult<void> {
              tuple.push_back(TESMO_TRY(r.f32()));
              return {};
            }));
            return {};
          }
          TESMO_TRY_VOID(read_map(
              r,
              [&](size_t) -> ReadResult<void> {
                // The key lambda appends an entry with a placeholder value, and the value lambda
                // then fills in the entry with the same index. This relies on each key being read
                // before its value and on both calls getting the same index.
                map.emplace_back(TESMO_TRY(r.string()), 0);
                return {};
              },
              [&](size_t k) -> ReadResult<void> {
                map[k].second = TESMO_TRY(r.integer<int32_t>());
                return {};
              }));
          return {};
        }));
        return {};
      });
  ASSERT_TRUE(res.is_ok()) << res.error().to_string();
  EXPECT_EQ(kind, "Sampler2D");
  EXPECT_EQ(fallback, "White");
  EXPECT_EQ(props, 0u);
  EXPECT_EQ(tuple, (std::vector<float>{1, 2, 3}));
  ASSERT_EQ(map.size(), 2u);
  EXPECT_EQ(map[1], (std::pair<std::string, int32_t>{"b", 2}));

  // Behind a variant name no record name may follow, and "(" is the bare opening error.
  auto missing = read_document("Texture kind", {}, [&](Reader& r) -> ReadResult<void> {
    // Consumes the name and throws it away, which leaves the reader where read_variant_fields
    // expects to begin.
    TESMO_TRY_VOID(r.identifier().map([](auto) { return 0; }));
    return read_variant_fields(r, "Texture", TEX, [&](size_t) { return r.skip_value(); });
  });
  EXPECT_EQ(missing.error().message(), "Expected opening `(`");
  auto field = read_document("(kind: A)", {}, [&](Reader& r) -> ReadResult<void> {
    return read_variant_fields(r, "Texture", TEX, [&](size_t) { return r.skip_value(); });
  });
  EXPECT_EQ(field.error().message(), "Unexpected missing field named `fallback` in `Texture`");
}

TEST(NotationRules, FieldErrorsFromNestedReadersGetTheRecordName) {
  // A field reader that raises a missing-field error without a record name (as a field helper
  // does) gets the enclosing record's name; an error that names its record keeps it.
  constexpr FieldSpec ONE_FIELD[] = {{"inner", true}};
  auto run = [&](std::string outer_of_error) {
    return read_document("(inner: 1)", {}, [&](Reader& r) -> ReadResult<void> {
      return read_record(r, "Outer", ONE_FIELD, [&](size_t) -> ReadResult<void> {
        // Builds the error by hand to control its `outer`. With an empty one the record rule must
        // fill in "Outer"; with "Inner" it must leave the name alone.
        Error e = r.error_here(ErrorKind::MissingStructField);
        e.field = "value";
        e.outer = outer_of_error;
        return Err{e};
      });
    });
  };
  EXPECT_EQ(run("").error().outer, "Outer");
  EXPECT_EQ(run("Inner").error().outer, "Inner");
}

TEST(NotationRules, NestingBudgetCountsRecordsAndFieldValues) {
  constexpr FieldSpec NEXT[] = {{"next", false}};
  // Each level of this record takes two: the record and its field's value.
  std::function<ReadResult<void>(Reader&)> node = [&](Reader& r) -> ReadResult<void> {
    return read_record(r, "Node", NEXT, [&](size_t) { return node(r); });
  };
  // Wraps an empty record in the given number of `next` fields: one level gives "(next: ())".
  auto nest = [](int levels) {
    std::string s;
    for (int i = 0; i < levels; ++i) s += "(next: ";
    s += "()";
    for (int i = 0; i < levels; ++i) s += ")";
    return s;
  };
  // 63 levels cost 126, and the innermost record brings that to 127, which still fits. One level
  // more costs 129 and must fail, so the two cases enclose the limit.
  EXPECT_TRUE(read_document(nest(63), {}, node).is_ok());
  auto deep = read_document(nest(64), {}, node);
  ASSERT_TRUE(deep.is_err());
  EXPECT_EQ(deep.error().kind, ErrorKind::ExceededRecursionLimit);
}

TEST(NotationRules, FieldColonAndComma) {
  constexpr std::array<std::string_view, 2> ACTIONS = {"Keep", "Zero"};
  // Reads one bare field value with its punctuation, as a caller would that handles fields without
  // read_record. The bool tells whether a comma followed.
  auto read = [&](std::string_view text) -> ReadResult<std::pair<size_t, bool>> {
    std::pair<size_t, bool> out;
    TESMO_TRY_VOID(read_document(text, {}, [&](Reader& r) -> ReadResult<void> {
      TESMO_TRY_VOID(read_field_colon(r));
      out.first = TESMO_TRY(read_variant_name(r, "StencilAction", ACTIONS));
      out.second = TESMO_TRY(read_field_comma(r));
      return {};
    }));
    return out;
  };
  // Zero is the second name and so gives index 1; the blanks around colon and comma must be
  // consumed, or the document would end in trailing characters.
  EXPECT_EQ(*read(" : Zero , "), (std::pair<size_t, bool>{1, true}));
  EXPECT_EQ(*read(":Keep"), (std::pair<size_t, bool>{0, false}));
  EXPECT_EQ(read("Keep").error().message(), "Expected colon");
}

// Every prefix and every one-byte change of a record text reads to a record or an error.
TEST(NotationRules, DamagedRecordsGiveErrors) {
  // Packs many lexical forms into one record so that damage can hit each of them: line and nested
  // block comments, a digit separator, a typed integer, a raw string and an unknown field with
  // nested content.
  const std::string text =
      "Box( // c\n x: 0x1_0, y: -2, /* a /* b */ */ width: 3i32, height: 4,\n"
      " tags: [1, 2,], label: Some(r#\"l\"#), other: {\"k\": [(1, 2.5e3)]}, )";
  ASSERT_TRUE(parse_box(text).is_ok()) << parse_box(text).error().to_string();
  // The longest prefix lacks just the closing parenthesis, so every prefix is an incomplete record
  // and has to fail.
  for (size_t n = 0; n < text.size(); ++n) {
    std::string prefix = text.substr(0, n);
    EXPECT_TRUE(parse_box(prefix).is_err()) << prefix;
  }
  // Some changes leave a valid record, for instance one inside a comment, so the result is
  // ignored. The point is that parsing returns at all, without a crash or an endless loop.
  for (size_t i = 0; i < text.size(); ++i) {
    for (char c : {'\0', '(', ')', '"', '\\', '/', '*', ',', ':', '\xff', '#', 'r'}) {
      // A fresh copy for each try keeps the damage to a single byte.
      std::string damaged = text;
      damaged[i] = c;
      (void)parse_box(damaged);
    }
  }
}

}  // namespace
}  // namespace tesmo::notation
