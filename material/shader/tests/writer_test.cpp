/*
 * Pins the exact text the shader-definition writer produces, down to indentation, trailing commas,
 * escapes and CR LF line ends. Whole documents are compared with the shared example or searched
 * for a piece of it, while single resource kinds are written through a helper that nests them to a
 * chosen depth first. Expected texts are mostly kept with LF and passed through crlf() before
 * comparing. Number and name forms are checked directly on the functions that make them.
 */
#include "material/shader/writer.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/notation/writer.hpp"
#include "material/shader/tests/text_fixtures.hpp"

namespace tesmo {
namespace {

using test::crlf;
using namespace std::string_literals;

// A failed write is recorded as a test failure and yields an empty string, so the calling test
// goes on to its own comparison instead of stopping here.
std::string written(const ShaderDefinition& d) {
  auto text = write_shader_definition(d);
  EXPECT_TRUE(text.is_ok());
  return text.is_ok() ? std::move(text).value() : std::string();
}

// The kind as it is written behind "kind: " on a line at `level`.
std::string kind_at_level(const ShaderResourceKind& kind, int level) {
  // Nesting is made of real records, because the writer indents by how many are open. At level 2
  // one extra record is opened, so the fields inside the kind stand at 12 spaces and its closing
  // bracket at 8.
  notation::Writer w;
  w.begin_record();
  for (int i = 1; i < level; ++i) {
    w.field("f");
    w.begin_record();
  }
  w.field("kind");
  // Marks the end of the text once the field name is in place, so the cut below starts at the kind
  // itself.
  const size_t start = w.text().size();
  write_shader_resource_kind(w, kind);
  // The text is taken before the records are closed, which keeps their closing brackets out of it.
  // The closing calls then match the opening ones, level in number, so that ok() judges a complete
  // document.
  std::string text = w.text().substr(start);
  for (int i = 1; i < level; ++i) w.end_record();
  w.end_record();
  EXPECT_TRUE(w.ok());
  return text;
}

TEST(ShaderDefinitionWriter, ExampleDocumentByteForByte) {
  std::string text = written(test::example_definition());
  EXPECT_EQ(text, crlf(test::EXAMPLE_TEXT));
  // The text ends with the closing bracket; no line end follows it.
  EXPECT_NE(text.back(), '\n');
}

TEST(ShaderDefinitionWriter, DrawParametersWithEveryOptionalField) {
  ShaderDefinition d = test::example_definition();
  d.passes[0].draw_parameters = test::full_draw_parameters();
  std::string text = written(d);
  EXPECT_NE(text.find(crlf(test::FULL_DRAW_PARAMETERS_TEXT)), std::string::npos) << text;
}

TEST(ShaderDefinitionWriter, EmptyListsAndGroups) {
  ShaderDefinition d;
  d.name = "Empty";
  // An empty group stays on one line as PropertyGroup([]), like the empty lists. The binding is 3
  // here because the shared example has just zeros.
  d.resources.push_back({"tesmo_cameraData", shader_resource::PropertyGroup{}, 3});
  std::string text = written(d);
  EXPECT_EQ(text, crlf(R"((
    name: "Empty",
    passes: [],
    resources: [
        (
            name: "tesmo_cameraData",
            kind: PropertyGroup([]),
            binding: 3,
        ),
    ],
    disabled_passes: [],
))"));
}

TEST(ShaderDefinitionWriter, DisabledPassesAreListedInOrder) {
  ShaderDefinition d;
  d.name = "S";
  d.disabled_passes = {"GBuffer", "DirectionalShadow"};
  EXPECT_TRUE(written(d).ends_with(
      crlf("    disabled_passes: [\n        \"GBuffer\",\n        \"DirectionalShadow\",\n    ],\n)")));
}

TEST(ShaderResourceKindWriter, TextureAtLevelTwo) {
  std::string text = kind_at_level(
      shader_resource::Texture{SamplerKind::Sampler2D, SamplerFallback::White}, 2);
  EXPECT_EQ(text, "Texture(\r\n            kind: Sampler2D,\r\n            fallback: White,\r\n        )");
}

TEST(ShaderResourceKindWriter, GroupWithOneFloat) {
  // 0.08f is not exactly 0.08; widened to double it is about 0.0799999982. The writer has to give
  // the short text that stands for the same float.
  std::string text = kind_at_level(
      shader_resource::PropertyGroup{{{"parallaxCenter", shader_property::Float{0.08f}}}}, 3);
  EXPECT_EQ(text, crlf(R"(PropertyGroup([
                (
                    name: "parallaxCenter",
                    kind: Float(
                        value: 0.08,
                    ),
                ),
            ]))"));
}

// Every kind's field order and value form, one property each, at the level of a resource field.
TEST(ShaderResourceKindWriter, EveryPropertyKind) {
  namespace p = shader_property;
  Mat3f m3{1, 2, 3, 4, 5, 6, 7, 8, 9};
  // Array entries hold fewer values than their max_len, for example two floats with 3 or no
  // integers with 4, so writing the actual count in its place would be noticed. The UInt is the
  // largest 32-bit value, which a signed conversion would turn into -1.
  shader_resource::PropertyGroup group{{
      {"a", p::FloatArray{{1.0f, 2.0f}, 3}},
      {"b", p::Int{-7}},
      {"c", p::IntArray{{}, 4}},
      {"d", p::UInt{4294967295u}},
      {"e", p::UIntArray{{7u}, 2}},
      {"f", p::Bool{true}},
      {"g", p::Vector3{{1.0f, 2.0f, 3.0f}}},
      {"h", p::Vector2Array{{{0.0f, 1.0f}}, 2}},
      {"i", p::Matrix2{{1.0f, 2.0f, 3.0f, 4.0f}}},
      {"j", p::Vector4{{1.0f, 2.0f, 3.0f, 4.0f}}},
      {"k", p::Matrix3{m3}},
      {"l", p::Matrix4{{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}}},
      {"m", p::Color{1, 2, 3, 0}},
  }};
  std::string text = kind_at_level(group, 1);
  // Looks for a piece anywhere in the text and, on failure, prints both the piece and the whole
  // text, since a failed search alone would not show what differs.
  auto expect_has = [&](std::string_view piece) {
    EXPECT_NE(text.find(crlf(piece)), std::string::npos) << piece << "\n--- in ---\n" << text;
  };
  expect_has("kind: FloatArray(\n                value: [\n                    1.0,\n                    2.0,\n"
             "                ],\n                max_len: 3,\n            ),");
  expect_has("kind: Int(\n                value: -7,\n            ),");
  expect_has("kind: IntArray(\n                value: [],\n                max_len: 4,\n            ),");
  expect_has("value: 4294967295,");
  expect_has("kind: UIntArray(\n                value: [\n                    7,\n                ],\n");
  expect_has("value: true,");
  expect_has("value: (1.0, 2.0, 3.0),");
  expect_has("value: [\n                    (0.0, 1.0),\n                ],\n                max_len: 2,");
  // A 2x2 matrix is written exactly like a four-vector holding its columns one after the other.
  expect_has("kind: Matrix2(\n                value: (1.0, 2.0, 3.0, 4.0),");
  expect_has("kind: Vector4(\n                value: (1.0, 2.0, 3.0, 4.0),");
  // The nine values come out in the order they were given to the matrix, as one flat tuple without
  // rows.
  expect_has("value: (1.0, 2.0, 3.0, 4.0, 5.0, 6.0, 7.0, 8.0, 9.0),");
  expect_has("value: (1.0, 0.0, 0.0, 0.0, 0.0, 1.0, 0.0, 0.0, 0.0, 0.0, 1.0, 0.0, 0.0, 0.0, 0.0, 1.0),");
  expect_has("kind: Color(\n                r: 1,\n                g: 2,\n                b: 3,\n                a: 0,\n            ),");
}

TEST(ShaderDefinitionWriter, FloatTexts) {
  struct Case { float value; const char* text; };
  // Whole numbers keep a ".0", large ones are written out without an exponent, and the sign is
  // kept even on zero and NaN. Comparing texts is what makes the last cases testable, as -0.0
  // equals 0.0 and NaN equals nothing.
  for (auto [value, text] : {Case{1.0f, "1.0"}, Case{0.5f, "0.5"}, Case{-0.0f, "-0.0"},
                             Case{0.08f, "0.08"}, Case{1e20f, "100000000000000000000.0"},
                             Case{std::numeric_limits<float>::infinity(), "inf"},
                             Case{-std::numeric_limits<float>::infinity(), "-inf"},
                             Case{std::numeric_limits<float>::quiet_NaN(), "NaN"},
                             Case{-std::numeric_limits<float>::quiet_NaN(), "-NaN"}})
    EXPECT_EQ(notation::float_text(value), text) << text;
}

TEST(ShaderDefinitionWriter, SourcesAreEscapedOnOneLine) {
  ShaderDefinition d = test::example_definition();
  // The s suffix keeps the characters after the embedded NUL; a plain C string would end there.
  // The sample mixes quotes, a backslash, a tab, a CR LF, control characters and an accented
  // letter.
  d.passes[0].vertex_shader.code = "a \"q\" \\ \t x\r\ny\x1b\x7f\0'z \xc3\xa9"s;
  std::string text = written(d);
  EXPECT_NE(text.find(R"(vertex_shader: "a \"q\" \\ \t x\r\ny\u{1b}\u{7f}\0\'z )"
                      "\xc3\xa9\",\r\n"),
            std::string::npos)
      << text;
}

TEST(ShaderDefinitionWriter, UnprintableAndCombiningCharactersAreEscaped) {
  ShaderDefinition d = test::example_definition();
  // CC 81 decodes to U+0301 and C2 85 to U+0085, the two values expected as escapes below. The
  // euro sign is printable and has to pass through unchanged.
  d.name = "e\xcc\x81 \xc2\x85 \xe2\x82\xac";  // a combining acute, NEL, the euro sign
  EXPECT_NE(written(d).find(R"(name: "e\u{301} \u{85} )" "\xe2\x82\xac\",\r\n"), std::string::npos);
}

TEST(ShaderDefinitionWriter, CompareFuncNames) {
  // The names are spelled as the draw parameters text has them, such as LessOrEqual, so a change
  // here also changes written shader files.
  EXPECT_EQ(compare_func_name(CompareFunc::GreaterOrEqual), "GreaterOrEqual");
  EXPECT_EQ(compare_func_name(CompareFunc::Never), "Never");
  EXPECT_EQ(compare_func_name(CompareFunc::Always), "Always");
}

}  // namespace
}  // namespace tesmo
