/*
 * Drives the Writer call by call and compares the finished text byte for byte, then in many cases
 * reads it back to show that nothing was lost. A document is built in order: begin a container,
 * announce each part with field() or element(), write its value, and end the container. Calls
 * return no errors on the spot; a failure is kept until finish(), which consumes the writer and
 * yields either the text or the error. The last tests go through the value tree, comparing a
 * parsed tree with the one parsed from its own written form.
 */
#include "core/notation/writer.hpp"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "core/notation/rules.hpp"

namespace tesmo::notation {
namespace {

// Joins lines with CR LF, without a line end after the last, as every written document ends.
std::string crlf(std::initializer_list<std::string_view> lines) {
  // The line end is put before each line except the first, so the last line stays without one.
  std::string out;
  bool first = true;
  for (std::string_view l : lines) {
    if (!first) out += "\r\n";
    first = false;
    out += l;
  }
  return out;
}

// Ends a writer that is expected to succeed. On an error it records a test failure and returns an
// empty string, so the caller's comparison fails too and nothing dereferences a result without a
// value.
std::string finish(Writer&& w) {
  auto r = std::move(w).finish();
  EXPECT_TRUE(r.is_ok()) << r.error().to_string();
  return r.is_ok() ? *r : std::string();
}

// Pins the form of floats: no exponent, a decimal point even in whole numbers, and just as many
// digits as are needed to read the same value back. The largest float therefore appears as
// 34028235 followed by zeros and not as its exact integer value.
TEST(NotationWriter, FloatTexts) {
  const std::pair<float, const char*> cases[] = {
      {1.0f, "1.0"},
      {0.5f, "0.5"},
      {0.08f, "0.08"},
      {16.0f, "16.0"},
      {-1000.0f, "-1000.0"},
      {-0.0f, "-0.0"},
      {0.0f, "0.0"},
      {1e20f, "100000000000000000000.0"},
      {1e-7f, "0.0000001"},
      {0.1f, "0.1"},
      {3.4028235e38f, "340282350000000000000000000000000000000.0"},
      {INFINITY, "inf"},
      {-INFINITY, "-inf"},
      {std::numeric_limits<float>::quiet_NaN(), "NaN"},
      {-std::numeric_limits<float>::quiet_NaN(), "-NaN"},
  };
  for (const auto& [v, text] : cases) {
    EXPECT_EQ(float_text(v), text);
    // And back: the text reads to the same bits.
    Reader r(text);
    auto back = r.f32();
    ASSERT_TRUE(back.is_ok()) << text;
    // The sign bit is compared separately because -0.0 == 0.0 holds, so the value comparison below
    // would miss a lost sign; for NaN it is the only check made.
    EXPECT_EQ(std::signbit(*back), std::signbit(v)) << text;
    // NaN compares unequal even to itself, so EXPECT_EQ would fail on a correct result.
    if (!std::isnan(v)) {
      EXPECT_EQ(*back, v) << text;
    }
  }
  // Doubles get their own shortest text. The 0.1f in the table has to be formatted as a float:
  // widened to double first, it would need 0.10000000149011612.
  EXPECT_EQ(float_text(0.1), "0.1");
  EXPECT_EQ(float_text(1.0), "1.0");
}

TEST(NotationWriter, StringEscapes) {
  const std::pair<std::string, const char*> cases[] = {
      {std::string("\0", 1), R"("\0")"},
      {"\t\n\r", R"("\t\n\r")"},
      {"\"'\\", R"("\"\'\\")"},
      {"\x1b\x7f\x01", R"("\u{1b}\u{7f}\u{1}")"},
      {"plain text ~", R"("plain text ~")"},
      {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80", "\"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80\""},
      // A combining acute accent (Grapheme_Extend) and a zero-width joiner are escaped.
      {"e\xcc\x81", R"("e\u{301}")"},
      {"\xe2\x80\x8d", R"("\u{200d}")"},
      // C1 control, soft hyphen (format), line separator, private use: not printable.
      {"\xc2\x85", R"("\u{85}")"},
      {"\xc2\xad", R"("\u{ad}")"},
      {"\xe2\x80\xa8", R"("\u{2028}")"},
      {"\xee\x80\x80", R"("\u{e000}")"},
      // A no-break space is printable and stays.
      {"\xc2\xa0", "\"\xc2\xa0\""},
  };
  for (const auto& [text, written] : cases) {
    Writer w;
    w.string(text);
    EXPECT_EQ(finish(std::move(w)), written);
    // Escaped strings read back to the same text.
    Reader r(written);
    auto back = r.string();
    ASSERT_TRUE(back.is_ok()) << written;
    EXPECT_EQ(*back, text);
  }
}

TEST(NotationWriter, ShaderSourceGoesOnOneLine) {
  // Tab, carriage return and line feed become escapes, so a source text of many lines stays on one
  // line of the document whatever newline the writer is set to.
  Writer w;
  w.string("a \"q\" \\ \tb\r\nc\xc3\xa9");
  // The expected text is split because a raw literal would keep \xc3\xa9 as eight plain
  // characters; the ordinary literal turns it into the two bytes of the accented letter.
  EXPECT_EQ(finish(std::move(w)), R"("a \"q\" \\ \tb\r\nc)" "\xc3\xa9\"");
}

// A record of every field kind of the texture options file, written field by field.
TEST(NotationWriter, TextureOptionsLayoutIsByteExact) {
  Writer w;
  // The record name is passed but does not appear in the output, which opens with a bare
  // parenthesis: names are written just when the options ask for them.
  w.begin_record("TextureImportOptions");
  w.field("minification_filter");
  w.identifier("LinearMipMapLinear");
  w.field("magnification_filter");
  w.identifier("Linear");
  for (const char* axis : {"s_wrap_mode", "t_wrap_mode", "r_wrap_mode"}) {
    w.field(axis);
    w.identifier("Repeat");
  }
  w.field("anisotropy");
  w.f32(16.0f);
  w.field("compression");
  w.identifier("NoCompression");
  w.field("mip_filter");
  w.identifier("Bilinear");
  w.field("flip_green_channel");
  w.boolean(false);
  w.field("base_level");
  w.unsigned_integer(0);
  w.field("max_level");
  w.unsigned_integer(1000);
  w.field("min_lod");
  w.f32(-1000.0f);
  w.field("max_lod");
  w.f32(1000.0f);
  w.field("lod_bias");
  w.f32(0.0f);
  w.end_record();
  const std::string text = finish(std::move(w));
  EXPECT_EQ(text, crlf({"(", "    minification_filter: LinearMipMapLinear,",
                        "    magnification_filter: Linear,", "    s_wrap_mode: Repeat,",
                        "    t_wrap_mode: Repeat,", "    r_wrap_mode: Repeat,",
                        "    anisotropy: 16.0,", "    compression: NoCompression,",
                        "    mip_filter: Bilinear,", "    flip_green_channel: false,",
                        "    base_level: 0,", "    max_level: 1000,", "    min_lod: -1000.0,",
                        "    max_lod: 1000.0,", "    lod_bias: 0.0,", ")"}));
  // Checks the size independently of crlf(): 16 lines hold 355 bytes, and the 15 line ends of two
  // bytes between them add 30.
  EXPECT_EQ(text.size(), 385u);
}

TEST(NotationWriter, MetadataAndRegistryLayouts) {
  Writer meta;
  meta.begin_record("ResourceMetadata");
  meta.field("resource_id");
  meta.string("0f5b7c8e-1d2a-4b3c-9d4e-5f6a7b8c9d0e");
  meta.end_record();
  EXPECT_EQ(finish(std::move(meta)),
            "(\r\n    resource_id: \"0f5b7c8e-1d2a-4b3c-9d4e-5f6a7b8c9d0e\",\r\n)");

  Writer empty;
  // An empty map closes on the same line, without a line end or indentation inside.
  empty.begin_map();
  empty.end_map();
  EXPECT_EQ(finish(std::move(empty)), "{}");

  Writer reg;
  reg.begin_map();
  for (const auto& [id, path] : {std::pair{"00000000-0000-4000-8000-000000000001", "data/a.png"},
                                 std::pair{"ffffffff-0000-4000-8000-000000000002", "data/b c.ogg"}}) {
    // A map entry takes four calls in this order: element(), the key, map_value(), the value. The
    // writer adds the colon, the comma and the line end itself.
    reg.element();
    reg.string(id);
    reg.map_value();
    reg.string(path);
  }
  reg.end_map();
  EXPECT_EQ(finish(std::move(reg)),
            crlf({"{", "    \"00000000-0000-4000-8000-000000000001\": \"data/a.png\",",
                  "    \"ffffffff-0000-4000-8000-000000000002\": \"data/b c.ogg\",", "}"}));
}

// The nested layout of the engine's shader text: records in lists, Some((...)), struct-like and
// newtype variants, tuples and lists of floats, written for a fixture definition.
TEST(NotationWriter, NestedDocumentLayout) {
  Writer w;
  w.begin_record();
  w.field("name");
  w.string("ExampleShader");
  w.field("passes");
  w.begin_list();
  w.element();
  w.begin_record();
  w.field("name");
  w.string("Forward");
  w.field("draw_parameters");
  w.begin_record();
  w.field("cull_face");
  // Some adds neither a line nor an indentation level. A plain payload gives Some(Back), while the
  // record payload of `blend` further down opens with "Some((" and closes with "))" at the
  // indentation of its field.
  w.begin_some();
  w.identifier("Back");
  w.end_some();
  w.field("color_write");
  w.begin_record();
  w.field("red");
  w.boolean(true);
  w.end_record();
  w.field("stencil_test");
  w.none();
  w.field("blend");
  w.begin_some();
  w.begin_record("BlendParameters");
  w.field("func");
  w.begin_record();
  w.field("sfactor");
  w.identifier("SrcAlpha");
  w.end_record();
  w.end_record();
  w.end_some();
  w.field("write_mask");
  w.unsigned_integer(4294967295u);
  w.end_record();
  w.field("vertex_shader");
  w.string("\nvoid main()\n{\n}\n");
  w.end_record();
  w.end_list();
  w.field("resources");
  w.begin_list();
  w.element();
  w.begin_record();
  w.field("kind");
  // Unlike a record name, a variant name is written even with the default options, because it
  // tells which alternative follows. A struct variant is closed with end_record(), as a record is.
  w.begin_struct_variant("Texture");
  w.field("kind");
  w.identifier("Sampler2D");
  w.field("fallback");
  w.identifier("White");
  w.end_record();
  w.end_record();
  w.element();
  w.begin_record();
  w.field("kind");
  // The payload follows directly on the parenthesis, so the list opens as "PropertyGroup([" and
  // its elements sit just one level deeper than the field. The list must be ended before the
  // variant.
  w.begin_newtype_variant("PropertyGroup");
  w.begin_list();
  w.element();
  w.begin_record();
  w.field("kind");
  w.begin_struct_variant("FloatArray");
  w.field("value");
  // Lists put each element on its own line with a trailing comma; the tuple further down stays on
  // one line and has no trailing comma.
  w.begin_list();
  for (float f : {1.0f, 2.0f}) {
    w.element();
    w.f32(f);
  }
  w.end_list();
  w.field("max_len");
  w.unsigned_integer(3);
  w.end_record();
  w.end_record();
  w.element();
  w.begin_record();
  w.field("kind");
  w.begin_struct_variant("Vector3");
  w.field("value");
  w.begin_tuple();
  for (float f : {2.0f, -0.5f, 0.0f}) {
    w.element();
    w.f32(f);
  }
  w.end_tuple();
  w.end_record();
  w.end_record();
  w.end_list();
  w.end_newtype_variant();
  w.end_record();
  w.element();
  w.begin_record();
  w.field("kind");
  w.begin_newtype_variant("PropertyGroup");
  // Empty containers collapse inside a variant too, giving "PropertyGroup([])" on one line.
  w.begin_list();
  w.end_list();
  w.end_newtype_variant();
  w.end_record();
  w.end_list();
  w.field("disabled_passes");
  w.begin_list();
  w.end_list();
  w.end_record();
  const std::string text = finish(std::move(w));
  EXPECT_EQ(text, crlf({
                      "(",
                      "    name: \"ExampleShader\",",
                      "    passes: [",
                      "        (",
                      "            name: \"Forward\",",
                      "            draw_parameters: (",
                      "                cull_face: Some(Back),",
                      "                color_write: (",
                      "                    red: true,",
                      "                ),",
                      "                stencil_test: None,",
                      "                blend: Some((",
                      "                    func: (",
                      "                        sfactor: SrcAlpha,",
                      "                    ),",
                      "                )),",
                      "                write_mask: 4294967295,",
                      "            ),",
                      "            vertex_shader: \"\\nvoid main()\\n{\\n}\\n\",",
                      "        ),",
                      "    ],",
                      "    resources: [",
                      "        (",
                      "            kind: Texture(",
                      "                kind: Sampler2D,",
                      "                fallback: White,",
                      "            ),",
                      "        ),",
                      "        (",
                      "            kind: PropertyGroup([",
                      "                (",
                      "                    kind: FloatArray(",
                      "                        value: [",
                      "                            1.0,",
                      "                            2.0,",
                      "                        ],",
                      "                        max_len: 3,",
                      "                    ),",
                      "                ),",
                      "                (",
                      "                    kind: Vector3(",
                      "                        value: (2.0, -0.5, 0.0),",
                      "                    ),",
                      "                ),",
                      "            ]),",
                      "        ),",
                      "        (",
                      "            kind: PropertyGroup([]),",
                      "        ),",
                      "    ],",
                      "    disabled_passes: [],",
                      ")",
                  }));
  // What was written reads back as one well-formed value.
  EXPECT_TRUE(parse_value(text).is_ok());
}

TEST(NotationWriter, StructNamesWhenAsked) {
  // With struct_names set, the name given to begin_record() goes in front of the parenthesis;
  // everything else keeps the default layout.
  Writer w(WriterOptions{.struct_names = true});
  w.begin_record("Rec");
  w.field("x");
  w.integer(-3);
  w.end_record();
  EXPECT_EQ(finish(std::move(w)), "Rec(\r\n    x: -3,\r\n)");
  // Line end and indentation are replaced together. The list has an element and so spreads over
  // lines, while the empty record inside it stays "()".
  Writer compact(WriterOptions{.newline = "\n", .indent = "\t"});
  compact.begin_list();
  compact.element();
  compact.begin_record();
  compact.end_record();
  compact.end_list();
  EXPECT_EQ(finish(std::move(compact)), "[\n\t(),\n]");
}

TEST(NotationWriter, ErrorsStick) {
  Writer bad_name;
  bad_name.begin_record();
  // A blank cannot stand in a name even in the raw `r#` form, so the writer has no way to spell
  // this one. The calls that follow are still allowed, and finish() reports the error from here.
  bad_name.field("two words");
  bad_name.integer(1);
  bad_name.end_record();
  auto e = std::move(bad_name).finish();
  ASSERT_TRUE(e.is_err());
  EXPECT_EQ(e.error().kind, ErrorKind::InvalidIdentifier);
  EXPECT_EQ(e.error().message(), "Invalid identifier `r#two words`");

  Writer raw;
  // A hyphen is not allowed in a plain name but is in a raw one, so the writer adds the prefix by
  // itself instead of failing.
  raw.identifier("a-b");
  EXPECT_EQ(finish(std::move(raw)), "r#a-b");

  Writer deep(WriterOptions{.nesting_limit = 3});
  // Three lists use up the limit and the fourth exceeds it. The lists are left open, yet finish()
  // must report the nesting error that came first.
  for (int i = 0; i < 4; ++i) deep.begin_list();
  EXPECT_EQ(std::move(deep).finish().error().kind, ErrorKind::ExceededRecursionLimit);

  Writer utf8;
  // The byte 0xff does not occur in valid UTF-8, so the text is refused rather than copied into
  // the document.
  utf8.string("\xff");
  EXPECT_EQ(std::move(utf8).finish().error().kind, ErrorKind::Utf8Error);
}

// Parse, write, parse again: the value tree survives, whatever forms the text used.
TEST(NotationWriter, NamesSpelledLikeWordsOfTheNotationReadBackAsNames) {
  auto integer = [](uint64_t v) { return Value{Integer{false, v}}; };
  // Written bare, each of these words would be read as a boolean, an option or a float, the last
  // two being floats with a type suffix. The `r#` prefix is what keeps them names.
  for (std::string_view word : {"true", "false", "None", "Some", "inf", "NaN", "inff32", "NaNf64"}) {
    SCOPED_TRACE(word);
    const std::string name(word);
    // The word in every place a name stands: a unit variant, a tuple's and a record's name, a
    // field, and a variant payload of Some's own shape.
    List list;
    list.items.push_back(Value{Identifier{name}});
    list.items.push_back(Value{Tuple{name, {integer(1)}}});
    list.items.push_back(Value{Record{name, {NamedField{"x", integer(2)}}}});
    list.items.push_back(Value{Record{"", {NamedField{name, integer(3)}}}});
    list.items.push_back(Value{Tuple{name, {}}});
    const Value tree{std::move(list)};
    Writer w;
    w.value(tree);
    const std::string written = finish(std::move(w));
    // This finds at least one prefixed name; the comparison of the trees below covers the other
    // places, since a bare word there would read back as another kind of value.
    EXPECT_NE(written.find("r#" + name), std::string::npos) << written;
    auto back = parse_value(written);
    ASSERT_TRUE(back.is_ok()) << back.error().to_string() << "\n" << written;
    EXPECT_EQ(*back, tree) << written;
  }
}

TEST(NotationWriter, RoundTripsThroughTheValueTree) {
  // The texts mix extreme integers, special floats, byte and raw strings, raw names, and maps with
  // an integer and a unit as keys.
  const char* texts[] = {
      "(a: 1, b: -2, c: 18446744073709551615, d: -9223372036854775808)",
      "[0.1, -0.0, 1e300, inf, -inf, NaN, -NaN, 5e-324]",
      "Name(x: Some(None), y: Variant, z: Tuple(1, 'c', '\\u{301}'), w: ())",
      "{\"k\": [b\"\\x00\\xff\", r##\"raw \"# text\"##], 1: {}, (): []}",
      "(s: \"tab\\tquote\\\"nul\\0\\u{1F600}\\u{200d}\", r#odd-name: r#x.y)",
      "[Texture(kind: Sampler2D), PropertyGroup([]), (1.0, 2.0, 3.0)]",
  };
  for (const char* text : texts) {
    SCOPED_TRACE(text);
    auto first = parse_value(text);
    ASSERT_TRUE(first.is_ok()) << first.error().to_string();
    Writer w;
    w.value(*first);
    // The trees are compared instead of the texts because the writer has its own layout and
    // spelling, so `written` may differ from the input. On a mismatch it is printed to show what
    // was parsed the second time.
    const std::string written = finish(std::move(w));
    auto second = parse_value(written);
    ASSERT_TRUE(second.is_ok()) << second.error().to_string() << "\n" << written;
    // The second text contains NaN, so this equality has to treat NaN values as equal, unlike the
    // built-in comparison of floats.
    EXPECT_EQ(*first, *second) << written;
  }
}

}  // namespace
}  // namespace tesmo::notation
