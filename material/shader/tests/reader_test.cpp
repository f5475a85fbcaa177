/*
 * Exercises the shader definition reader from text to records and back through the writer. Small
 * helpers wrap a fragment, such as one property kind or one set of draw parameters, in the
 * smallest document that holds it, so each case goes through the same public entry point as a full
 * definition. Accepted texts are compared with expected records, and refused ones with the exact
 * message, kind, position or count of the error. The closing tests cover deep nesting, cut or
 * altered text, and a round trip in which both the records and the written text must match.
 * Because a text that fails to parse yields an empty definition here, tests check list sizes
 * before they index.
 */
#include "material/shader/reader.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "material/shader/tests/text_fixtures.hpp"
#include "material/shader/writer.hpp"

namespace tesmo {
namespace {

namespace p = shader_property;
using notation::ErrorKind;

// Reduces a parse to one comparable string: "ok" for success, otherwise the error message. The
// error tables can therefore state a whole expectation as one literal, and a case that
// unexpectedly parses shows up as "ok" in the failure output.
std::string outcome(std::string_view text) {
  auto result = parse_shader_definition(text);
  return result.is_ok() ? "ok" : result.error().message();
}

// Uses EXPECT rather than ASSERT because a fatal GoogleTest assertion can't be used in a function
// that returns a value. On failure the test is already marked as failed and an empty definition
// comes back, so callers must check that a list has elements before they index it.
ShaderDefinition parsed(std::string_view text) {
  auto result = parse_shader_definition(text);
  EXPECT_TRUE(result.is_ok()) << text << "\n" << (result.is_ok() ? "" : result.error().to_string());
  return result.is_ok() ? std::move(result).value() : ShaderDefinition{};
}

// Places the kind in the only property of the only resource, which is the path that property_kind
// follows to get it back.
std::string with_property_kind(std::string_view kind) {
  return "(name: \"S\", passes: [], resources: [(name: \"g\", kind: PropertyGroup([(name: \"x\", "
         "kind: " + std::string(kind) + ")]), binding: 0)])";
}
// The parameters come last in a pass that is otherwise complete, so an error in a case comes from
// the parameters and not from a missing pass field.
std::string with_draw_parameters(std::string_view parameters) {
  return "(name: \"S\", resources: [], passes: [(name: \"P\", vertex_shader: \"\", "
         "fragment_shader: \"\", draw_parameters: " + std::string(parameters) + ")])";
}
std::string with_resource(std::string_view resource) {
  return "(name: \"S\", passes: [], resources: [" + std::string(resource) + "])";
}
// Starts directly with the opening parenthesis and no record name. The extension tests rely on
// this, both to put an enable line in front and to have an outermost record without a name.
std::string with_pass(std::string_view pass) {
  return "(name: \"S\", resources: [], passes: [" + std::string(pass) + "])";
}

// The reverse of with_property_kind. The early return avoids indexing an empty list after a failed
// parse, which parsed has already recorded as a test failure, so the default value returned here
// can't hide it.
ShaderPropertyKind property_kind(std::string_view kind) {
  ShaderDefinition d = parsed(with_property_kind(kind));
  if (d.resources.empty()) return {};
  return std::get<shader_resource::PropertyGroup>(d.resources[0].kind).properties.at(0).kind;
}
// Like property_kind, falls back to a default value after a failed parse, when there is no pass to
// read from.
DrawParameters draw_parameters(std::string_view text) {
  ShaderDefinition d = parsed(with_draw_parameters(text));
  return d.passes.empty() ? DrawParameters{} : d.passes[0].draw_parameters;
}

// Holds just the three fields that the reader insists on. The other draw parameters are optional
// and must come back as nullopt when they are left out.
constexpr std::string_view REQUIRED_ONLY =
    "(color_write: (red: true, green: true, blue: true, alpha: true), depth_write: true, "
    "stencil_op: (fail: Keep, zfail: Keep, zpass: Keep, write_mask: 0xFFFF_FFFF))";

// ---------------------------------------------------------------- the document

constexpr std::string_view STANDARD_2D = R"(
    (
        name: "Standard2DShader",
        resources: [
            (name: "diffuseTexture", kind: Texture(kind: Sampler2D, fallback: White), binding: 0),
        ],
        disabled_passes: ["GBuffer", "DirectionalShadow"],
        passes: [
            (
                name: "Forward",
                vertex_shader: r#"
                    void main()
                    {
                    }
                "#,
                fragment_shader: r#"
                    void main()
                    {
                    }
                "#,
            ),
        ],
    )
)";

// Reads a complete definition in the usual layout, with trailing commas and raw string sources,
// and leaves out draw_parameters so that the default for passes has to be filled in.
TEST(ShaderDefinitionReader, ReadsTheAcceptedForm) {
  ShaderDefinition d = parsed(STANDARD_2D);
  EXPECT_EQ(d.name, "Standard2DShader");
  ASSERT_EQ(d.resources.size(), 1u);
  EXPECT_EQ(d.resources[0].name, "diffuseTexture");
  EXPECT_EQ(d.resources[0].kind,
            ShaderResourceKind(shader_resource::Texture{SamplerKind::Sampler2D, SamplerFallback::White}));
  EXPECT_EQ(d.disabled_passes, (std::vector<std::string>{"GBuffer", "DirectionalShadow"}));
  ASSERT_EQ(d.passes.size(), 1u);
  EXPECT_EQ(d.passes[0].draw_parameters, default_pass_draw_parameters());
  // The code is kept byte for byte, including the line break right after the opening quote and the
  // indentation before the closing one. Nothing is trimmed or unindented.
  EXPECT_EQ(d.passes[0].vertex_shader.code,
            "\n                    void main()\n                    {\n                    }\n                ");
  EXPECT_EQ(d.passes[0].vertex_shader_line, 11);
  EXPECT_EQ(d.passes[0].fragment_shader_line, 16);
}

TEST(ShaderDefinitionReader, DefaultsAndFreedoms) {
  // Fields in any order, trailing commas, comments, record names, unknown fields of any form.
  ShaderDefinition a = parsed(R"(
    // leading comment
    ShaderDefinition(
      passes: [RenderPassDefinition /* named */ (
        fragment_shader: "f", comment: "any", name: "P", vertex_shader: "v",
        extra: (nested: [1, Some("x"), None], t: (1, 2.5), m: {"k": 'c'}, u: ()),
      ),],
      unknown: Named(a: [Some(r"x")]), unknown: 3,
      resources: [],
      name: "S",
    ) /* trailing /* nested */ comment */ // end
  )");
  // The text above repeats the field "unknown" with two different values and still parses, so the
  // duplicate check applies to known fields only. Unknown values are skipped whatever their form,
  // but they must still be well formed, as the error cases below show.
  EXPECT_EQ(a.name, "S");
  EXPECT_TRUE(a.disabled_passes.empty());
  ASSERT_EQ(a.passes.size(), 1u);
  EXPECT_EQ(a.passes[0].name, "P");
  EXPECT_EQ(a.passes[0].draw_parameters, default_pass_draw_parameters());
  EXPECT_EQ(a.passes[0].vertex_shader.code, "v");

  // An empty disabled_passes list gives the same result as leaving the field out.
  ShaderDefinition b = parsed(R"((name: "S", passes: [], resources: [], disabled_passes: []))");
  EXPECT_TRUE(b.passes.empty());
  EXPECT_TRUE(b.disabled_passes.empty());
}

TEST(ShaderDefinitionReader, SourcesVerbatimInEveryStringForm) {
  // Contains a quote followed by a hash, which would end a raw string opened with one hash. That
  // is why the raw form below needs two hashes, while the escaped form spells out the quotes and
  // the line break.
  const std::string code = "a \"quoted\"# line\nnext";
  for (const char* source : {R"("a \"quoted\"# line\nnext")", R"(r##"a "quoted"# line
next"##)"}) {
    ShaderDefinition d = parsed(with_pass(std::string("(name: \"P\", vertex_shader: ") + source +
                                          ", fragment_shader: r\"x\")"));
    ASSERT_EQ(d.passes.size(), 1u) << source;
    EXPECT_EQ(d.passes[0].vertex_shader.code, code) << source;
    EXPECT_EQ(d.passes[0].fragment_shader.code, "x");
  }
}

TEST(ShaderDefinitionReader, DocumentErrors) {
  struct Case { std::string text; const char* message; };
  // Where several fields are missing, the message names the first in declaration order: a document
  // with only a name lacks both passes and resources, and passes is reported. The line field case
  // uses 9223372036854775808, which is one more than the largest signed 64-bit value. The last
  // case shows that a list inside an unknown field is still checked for its commas.
  const Case cases[] = {
      {"", "Expected opening `(` for struct `ShaderDefinition`"},
      {"  // only a comment\n", "Expected opening `(` for struct `ShaderDefinition`"},
      {"()", "Unexpected missing field named `name` in `ShaderDefinition`"},
      {R"((name: "S"))", "Unexpected missing field named `passes` in `ShaderDefinition`"},
      {R"(Shader(name: "S"))", "Expected struct `ShaderDefinition` but found `Shader`"},
      {R"((name: "S", passes: [], resources: []) x)", "Non-whitespace trailing characters"},
      {R"((name: "S" passes: [], resources: []))", "Expected comma"},
      {R"((name "S", passes: [], resources: []))", "Expected colon"},
      {R"((name: 5, passes: [], resources: []))", "Expected string"},
      {R"((name: "S", passes: (), resources: []))", "Expected opening `[`"},
      {R"((name: "S", passes: [], resources: [], disabled_passes: [1]))", "Expected string"},
      {with_pass(R"((name: "P", name: "Q", vertex_shader: "", fragment_shader: ""))"),
       "Unexpected duplicate field named `name` in `RenderPassDefinition`"},
      {with_pass(R"((name: "P", fragment_shader: ""))"),
       "Unexpected missing field named `vertex_shader` in `RenderPassDefinition`"},
      {with_pass(R"(Pass(name: "P", vertex_shader: "", fragment_shader: ""))"),
       "Expected struct `RenderPassDefinition` but found `Pass`"},
      {with_pass(R"("P")"), "Expected opening `(` for struct `RenderPassDefinition`"},
      {with_pass(R"((name: "P", vertex_shader: "", fragment_shader: "", vertex_shader_line: x))"),
       "Expected integer"},
      {with_pass(R"((name: "P", vertex_shader: "", fragment_shader: "", vertex_shader_line: "7"))"),
       "Expected integer"},
      {with_pass(R"((name: "P", vertex_shader: "", fragment_shader: "",
                     fragment_shader_line: 9223372036854775808))"),
       "Integer is out of bounds"},
      {with_pass(R"((name: "P", vertex_shader: 1, fragment_shader: ""))"), "Expected string"},
      {with_pass(R"((name: "P", vertex_shader: "", fragment_shader: "", x: [1 2]))"),
       "Expected comma"},
  };
  for (const Case& c : cases) EXPECT_EQ(outcome(c.text), c.message) << c.text;
}

TEST(ShaderDefinitionReader, ErrorsCarryTheirKindAndPosition) {
  // The stray x follows the closing parenthesis on the fifth line, so the expected 5 also shows
  // that lines are counted from one.
  auto r = parse_shader_definition("(\n  name: \"S\",\n  passes: [],\n  resources: [],\n) x");
  ASSERT_TRUE(r.is_err());
  EXPECT_EQ(r.error().kind, ErrorKind::TrailingCharacters);
  EXPECT_EQ(r.error().span.start.line, 5u);

  // This pass also lacks both sources, yet the duplicate is what gets reported: it is found while
  // the fields are being read, before the check for missing ones.
  auto dup = parse_shader_definition(with_pass(R"((name: "P", name: "Q"))"));
  ASSERT_TRUE(dup.is_err());
  EXPECT_EQ(dup.error().kind, ErrorKind::DuplicateStructField);
  EXPECT_EQ(dup.error().field, "name");
  EXPECT_EQ(dup.error().outer, "RenderPassDefinition");

  // Block comments nest. The single closing mark ends only the inner comment, so the outer one
  // runs to the end of the text and swallows the remaining fields.
  auto comment = parse_shader_definition("(name: \"S\" /* /* */ , passes: [], resources: [])");
  ASSERT_TRUE(comment.is_err());
  EXPECT_EQ(comment.error().kind, ErrorKind::UnclosedBlockComment);
}

TEST(ShaderDefinitionReader, LineFieldsAreKeptWhereTheSourcesCannotBeFound) {
  // The name is written with an escape, so the quoted name does not occur in the text.
  ShaderDefinition d = parsed(with_pass(
      R"((name: "P\u{41}", vertex_shader: "", vertex_shader_line: 7, fragment_shader: ""))"));
  // The escape makes the pass name PA, and a search for that name in double quotes finds nothing
  // in the text. The pass is then passed over when source lines are assigned, so the written 7
  // survives and the line that was not given stays at 0.
  ASSERT_EQ(d.passes.size(), 1u);
  EXPECT_EQ(d.passes[0].vertex_shader_line, 7);
  EXPECT_EQ(d.passes[0].fragment_shader_line, 0);
}

// ---------------------------------------------------------------- draw parameters

TEST(DrawParametersReader, BuiltInFormAndOptionalFields) {
  // Mixes the freedoms of the notation in one value: named records, a space before a parenthesis,
  // trailing commas inside Some and inside records, and integers in decimal, hexadecimal and
  // binary with underscores. For instance, 0b1111_1111 is read as 255.
  DrawParameters full = draw_parameters(R"(DrawParameters (
      cull_face: Some(Front),
      color_write: ColorMask(red: true, green: true, blue: true, alpha: false,),
      depth_write: false,
      stencil_test: Some(StencilFunc(func: Equal, ref_value: 0x1, mask: 255)),
      depth_test: Some( LessOrEqual , ),
      blend: Some(BlendParameters(
          func: BlendFunc(sfactor: SrcAlpha, dfactor: OneMinusSrcAlpha, alpha_sfactor: One,
                          alpha_dfactor: Zero),
          equation: BlendEquation(rgb: Add, alpha: Max))),
      stencil_op: StencilOp(fail: Keep, zfail: Keep, zpass: Replace, write_mask: 0b1111_1111,),
      scissor_box: Some(ScissorBox(x: 0, y: 0, width: 640, height: 480))
  ))");
  EXPECT_EQ(full, test::full_draw_parameters());

  DrawParameters required = draw_parameters(REQUIRED_ONLY);
  EXPECT_EQ(required.cull_face, std::nullopt);
  EXPECT_EQ(required.depth_test, std::nullopt);
  EXPECT_EQ(required.stencil_test, std::nullopt);
  EXPECT_EQ(required.blend, std::nullopt);
  EXPECT_EQ(required.scissor_box, std::nullopt);
  // 0xFFFF_FFFF is the largest unsigned 32-bit value, so the mask must not pass through a signed
  // 32-bit type on the way.
  EXPECT_EQ(required.stencil_op.write_mask, 4294967295u);

  // Another field order, an unknown field of any form, records without names.
  DrawParameters reordered = draw_parameters(
      "(stencil_op: (zpass: Keep, fail: Keep, write_mask: 4294967295, zfail: Keep), "
      "junk: [(1, 2), {\"a\": None}], depth_write: true, "
      "color_write: (alpha: true, blue: true, green: true, red: true))");
  EXPECT_EQ(reordered, required);
}

TEST(DrawParametersReader, Errors) {
  struct Case { std::string parameters; const char* message; };
  const std::string mask = "color_write: (red: true, green: true, blue: true, alpha: true)";
  const std::string op = "stencil_op: (fail: Keep, zfail: Keep, zpass: Keep, write_mask: 1)";
  // Puts the case's field after the three required ones, so no required field is missing and the
  // error comes from the added field. Cases about the required fields themselves build their text
  // by hand instead.
  auto body = [&](std::string_view extra) {
    return "(" + mask + ", depth_write: true, " + op + ", " + std::string(extra) + ")";
  };
  // A repeated depth_write is refused as soon as its name is read, which is why the malformed
  // value after it doesn't change the message. Variant names are case sensitive, and the list of
  // choices reads "either ... or" for two names and "one of" for more. Limits depend on the field:
  // 0xFFFF_FFFF fits a stencil mask but is out of bounds for the scissor width, while 4294967296
  // is already too large for the mask.
  const Case cases[] = {
      {"()", "Unexpected missing field named `color_write` in `DrawParameters`"},
      {"(" + mask + ", " + op + ")", "Unexpected missing field named `depth_write` in `DrawParameters`"},
      {"[]", "Expected opening `(` for struct `DrawParameters`"},
      {"Draw()", "Expected struct `DrawParameters` but found `Draw`"},
      {body("depth_write: ]"), "Unexpected duplicate field named `depth_write` in `DrawParameters`"},
      {body("depth_test: Less"), "Expected option"},
      {body("cull_face: Nonesuch(Back)"), "Expected option"},
      {body("depth_test: Some(less)"),
       "Unexpected variant named `less` in enum `CompareFunc`, expected one of `Never`, `Less`, "
       "`Equal`, `LessOrEqual`, `Greater`, `NotEqual`, `GreaterOrEqual`, or `Always` instead"},
      {body("cull_face: Some(back)"),
       "Unexpected variant named `back` in enum `CullFace`, expected either `Back` or `Front` instead"},
      {body("cull_face: Some(Both)"),
       "Unexpected variant named `Both` in enum `CullFace`, expected either `Back` or `Front` instead"},
      {body("depth_test: Some(Less Greater)"), "Expected closing `)`"},
      {body("stencil_test: Some((func: Always, ref_value: 1, mask: 1) 2)"), "Expected closing `)`"},
      {"(color_write: Colour(red: true, green: true, blue: true, alpha: true), depth_write: true, " +
           op + ")",
       "Expected struct `ColorMask` but found `Colour`"},
      {"(color_write: (red: true, green: true, blue: true), depth_write: true, " + op + ")",
       "Unexpected missing field named `alpha` in `ColorMask`"},
      {"(color_write: (red: yes, green: true, blue: true, alpha: true), depth_write: true, " + op + ")",
       "Expected boolean"},
      {"(" + mask + ", depth_write: true, stencil_op: (fail: Keep, zfail: Keep, zpass: Keep))",
       "Unexpected missing field named `write_mask` in `StencilOp`"},
      {"(" + mask + ", depth_write: true, stencil_op: (fail: Keep, zfail: Keep, zpass: Keep, write_mask: -1))",
       "Integer is out of bounds"},
      {"(" + mask + ", depth_write: true, stencil_op: (fail: Keep, zfail: Keep, zpass: Keep, write_mask: 4294967296))",
       "Integer is out of bounds"},
      {"(" + mask + ", depth_write: true, stencil_op: (fail: Kept, zfail: Keep, zpass: Keep, write_mask: 1))",
       "Unexpected variant named `Kept` in enum `StencilAction`, expected one of `Keep`, `Zero`, "
       "`Replace`, `Incr`, `IncrWrap`, `Decr`, `DecrWrap`, or `Invert` instead"},
      {"(" + mask + " depth_write: true, " + op + ")", "Expected comma"},
      {"(" + mask + ", depth_write true, " + op + ")", "Expected colon"},
      {body("blend: Some((func: BlendFuncs(sfactor: One, dfactor: One, alpha_sfactor: One, "
            "alpha_dfactor: One), equation: (rgb: Add, alpha: Add)))"),
       "Expected struct `BlendFunc` but found `BlendFuncs`"},
      {body("blend: Some((func: (sfactor: One, dfactor: One, alpha_sfactor: One, "
            "alpha_dfactor: Two), equation: (rgb: Add, alpha: Add)))"),
       "Unexpected variant named `Two` in enum `BlendFactor`, expected one of `Zero`, `One`, "
       "`SrcColor`, `OneMinusSrcColor`, `DstColor`, `OneMinusDstColor`, `SrcAlpha`, "
       "`OneMinusSrcAlpha`, `DstAlpha`, `OneMinusDstAlpha`, `ConstantColor`, "
       "`OneMinusConstantColor`, `ConstantAlpha`, `OneMinusConstantAlpha`, `SrcAlphaSaturate`, "
       "`Src1Color`, `OneMinusSrc1Color`, `Src1Alpha`, or `OneMinusSrc1Alpha` instead"},
      {body("blend: Some((func: (sfactor: One, dfactor: One, alpha_sfactor: One, "
            "alpha_dfactor: One), equation: (rgb: Add, alpha: Avg)))"),
       "Unexpected variant named `Avg` in enum `BlendMode`, expected one of `Add`, `Subtract`, "
       "`ReverseSubtract`, `Min`, or `Max` instead"},
      {body("blend: Some((func: (sfactor: One, dfactor: One, alpha_sfactor: One, alpha_dfactor: One)))"),
       "Unexpected missing field named `equation` in `BlendParameters`"},
      {body("blend: Some((func: (sfactor: One, dfactor: One, alpha_dfactor: One), "
            "equation: (rgb: Add, alpha: Add)))"),
       "Unexpected missing field named `alpha_sfactor` in `BlendFunc`"},
      {body("scissor_box: Some((x: 0, y: 0, height: 1))"),
       "Unexpected missing field named `width` in `ScissorBox`"},
      {body("scissor_box: Some((x: 0, x: 0, y: 0, width: 1, height: 1))"),
       "Unexpected duplicate field named `x` in `ScissorBox`"},
      {body("scissor_box: Some((x: 0, y: 0, width: 0xFFFF_FFFF, height: 1))"),
       "Integer is out of bounds"},
      {body("stencil_test: Some((func: Always, ref_value: -1, mask: 1))"), "Integer is out of bounds"},
      {body("stencil_test: Some((func: Always, mask: 1))"),
       "Unexpected missing field named `ref_value` in `StencilFunc`"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(outcome(with_draw_parameters(c.parameters)), c.message) << c.parameters;
}

TEST(DrawParametersReader, SkippedFieldsAndExtensions) {
  // The scissor box carries an extra depth field, which shows that unknown fields are skipped in
  // nested records as well as at the top.
  DrawParameters d = draw_parameters(
      "(color_write: (red: true, green: true, blue: true, alpha: true), depth_write: true, "
      "stencil_op: (fail: Keep, zfail: Keep, zpass: Keep, write_mask: 1), "
      "scissor_box: Some((x: 1, y: 2, width: 3, height: 4, depth: 9)), "
      "stencil_test: Some((func: Always, ref_value: 0xFF, mask: 0xFFFF_FFFF)))");
  EXPECT_EQ(d.scissor_box, (ScissorBox{1, 2, 3, 4}));
  EXPECT_EQ(d.stencil_test, (StencilFunc{CompareFunc::Always, 255, 4294967295u}));

  // A text may switch the notation's extensions on for itself.
  ShaderDefinition implicit = parsed("#![enable(implicit_some)]\n" + with_draw_parameters(
      "(color_write: (red: true, green: true, blue: true, alpha: true), depth_write: true, "
      "stencil_op: (fail: Keep, zfail: Keep, zpass: Keep, write_mask: 1), depth_test: Less, "
      "cull_face: Front)"));
  ASSERT_EQ(implicit.passes.size(), 1u);
  EXPECT_EQ(implicit.passes[0].draw_parameters.depth_test, CompareFunc::Less);
  EXPECT_EQ(implicit.passes[0].draw_parameters.cull_face, CullFace::Front);

  // Here the record's fields stand directly inside Some, without a second pair of parentheses.
  // Both forms give the same scissor box.
  ShaderDefinition unwrapped = parsed("#![enable(unwrap_variant_newtypes)]\n" + with_draw_parameters(
      "(color_write: (red: true, green: true, blue: true, alpha: true), depth_write: true, "
      "stencil_op: (fail: Keep, zfail: Keep, zpass: Keep, write_mask: 1), "
      "scissor_box: Some(x: 1, y: 2, width: 3, height: 4))"));
  ASSERT_EQ(unwrapped.passes.size(), 1u);
  EXPECT_EQ(unwrapped.passes[0].draw_parameters.scissor_box, (ScissorBox{1, 2, 3, 4}));

  // The passes and draw parameters are named here, but the outermost record is not, so the error
  // must name ShaderDefinition. The next text names the outermost record and leaves the pass bare,
  // which moves the error one level in.
  EXPECT_EQ(outcome("#![enable(explicit_struct_names)]\n" + with_pass(
                "RenderPassDefinition(name: \"P\", vertex_shader: \"\", fragment_shader: \"\", "
                "draw_parameters: DrawParameters(color_write: (red: true, green: true, blue: true, "
                "alpha: true), depth_write: true, stencil_op: StencilOp(fail: Keep, zfail: Keep, "
                "zpass: Keep, write_mask: 1)))")),
            "Expected the explicit struct name `ShaderDefinition`, but none was found");
  EXPECT_EQ(outcome("#![enable(explicit_struct_names)]\nShaderDefinition(name: \"S\", resources: [], "
                    "passes: [(name: \"P\", vertex_shader: \"\", fragment_shader: \"\")])"),
            "Expected the explicit struct name `RenderPassDefinition`, but none was found");
}

// ---------------------------------------------------------------- resources

TEST(ResourceReader, TexturesAndGroups) {
  ShaderDefinition d = parsed(with_resource(R"(
      (name: "t", kind: Texture(fallback: Normal, kind: USamplerCube,), binding: 0x10),
      ShaderResourceDefinition(
          name: "properties",
          kind: PropertyGroup([
              (name: "diffuseColor", kind: Color(r: 255, g: 255, b: 255, a: 255)),
              ShaderProperty(name: "diffuseColor", kind: Float(value: 0.0)),
          ],),
          binding: 1,
      ),
      (name: "empty", kind: PropertyGroup([]), binding: 0),
      (name: "t", kind: Texture(kind: Sampler1D, fallback: Volume), binding: 0),
  )"));
  // Neither names nor bindings have to be unique for the reader. The resource name "t" and the
  // binding 0 both occur twice, as does a property name within the group, and all of them are kept
  // in the order written.
  ASSERT_EQ(d.resources.size(), 4u);
  EXPECT_EQ(d.resources[0].kind, ShaderResourceKind(shader_resource::Texture{
                                     SamplerKind::USamplerCube, SamplerFallback::Normal}));
  // Written as 0x10, so integers in other bases are accepted for bindings too.
  EXPECT_EQ(d.resources[0].binding, 16u);
  const auto& group = std::get<shader_resource::PropertyGroup>(d.resources[1].kind);
  ASSERT_EQ(group.properties.size(), 2u);
  EXPECT_EQ(group.properties[1].kind, ShaderPropertyKind(p::Float{0.0f}));
  EXPECT_TRUE(std::get<shader_resource::PropertyGroup>(d.resources[2].kind).properties.empty());
  EXPECT_EQ(d.resources[3].name, "t");
}

TEST(ResourceReader, Errors) {
  struct Case { const char* resource; const char* message; };
  // The texture without a name also lacks a binding, and the name is reported because it is
  // declared first. A variant that carries data can't be written as a bare word: both Texture and
  // PropertyGroup then fail on the missing parenthesis.
  const Case cases[] = {
      {R"((name: "t", kind: Texture(kind: Sampler2D), binding: 0))",
       "Unexpected missing field named `fallback` in `Texture`"},
      {R"((name: "t", kind: Texture(kind: Sampler2D, kind: Sampler2D, fallback: White), binding: 0))",
       "Unexpected duplicate field named `kind` in `Texture`"},
      {R"((name: "t", kind: Texture(kind: Sampler4D, fallback: White), binding: 0))",
       "Unexpected variant named `Sampler4D` in enum `SamplerKind`, expected one of `Sampler1D`, "
       "`Sampler2D`, `Sampler3D`, `SamplerCube`, `USampler1D`, `USampler2D`, `USampler3D`, or "
       "`USamplerCube` instead"},
      {R"((name: "t", kind: Texture(kind: Sampler2D, fallback: Grey), binding: 0))",
       "Unexpected variant named `Grey` in enum `SamplerFallback`, expected one of `White`, "
       "`Normal`, `Black`, or `Volume` instead"},
      {R"((name: "t", kind: Buffer(size: 1), binding: 0))",
       "Unexpected variant named `Buffer` in enum `ShaderResourceKind`, expected either `Texture` "
       "or `PropertyGroup` instead"},
      {R"((name: "t", kind: Texture, binding: 0))", "Expected opening `(`"},
      {R"((name: "t", kind: PropertyGroup, binding: 0))", "Expected opening `(`"},
      {R"((name: "t", kind: PropertyGroup(()), binding: 0))", "Expected opening `[`"},
      {R"((name: "t", kind: PropertyGroup([] x), binding: 0))", "Expected closing `)`"},
      {R"((name: "t", kind: Texture(kind: Sampler2D, fallback: White)))",
       "Unexpected missing field named `binding` in `ShaderResourceDefinition`"},
      {R"((kind: Texture(kind: Sampler2D, fallback: White)))",
       "Unexpected missing field named `name` in `ShaderResourceDefinition`"},
      {R"((name: "t", kind: Texture(kind: Sampler2D, fallback: White), binding: -1))",
       "Integer is out of bounds"},
      {R"((name: "t", kind: Texture(kind: Sampler2D, fallback: White), binding: x))",
       "Expected integer"},
      {R"((name: "t", kind: PropertyGroup([(name: "x")]), binding: 0))",
       "Unexpected missing field named `kind` in `ShaderProperty`"},
      {R"((name: "t", kind: PropertyGroup([Property(name: "x")]), binding: 0))",
       "Expected struct `ShaderProperty` but found `Property`"},
  };
  for (const Case& c : cases) EXPECT_EQ(outcome(with_resource(c.resource)), c.message) << c.resource;
}

// ---------------------------------------------------------------- property values

TEST(PropertyValueReader, ValuesAndDefaults) {
  // Each case pairs the text of one property kind with the value it must give.
  struct Case { const char* text; ShaderPropertyKind kind; };
  Mat2f m2{1.0f, 2.0f, 3.0f, 4.0f};
  // Single values have defaults, such as 0 for numbers and 255 for each color channel, so Color(r:
  // 10) gives 10, 255, 255, 255. Field names are case sensitive: Value is an unknown field, is
  // skipped, and the float stays 0. The byte literal b'A' is accepted for a channel and gives 65.
  // An array may hold more values than its max_len; both are kept as written, as with four floats
  // and a max_len of 2.
  const Case cases[] = {
      {"Float(value: 0.08)", p::Float{0.08f}},
      {"Float(value: 1)", p::Float{1.0f}},
      {"Float(value: 1.0,)", p::Float{1.0f}},
      {"Float(value: -inf)", p::Float{-INFINITY}},
      {"Float(value: 1_000.5)", p::Float{1000.5f}},
      {"Float(value: 2.0f32)", p::Float{2.0f}},
      {"Float()", p::Float{0.0f}},
      {"Float(Value: 2.0)", p::Float{0.0f}},
      {"Float(value: 1.0, scale: [1, (2, 3)])", p::Float{1.0f}},
      {"Float ( /* c */ value : 3.5 )", p::Float{3.5f}},
      {"Int()", p::Int{0}},
      {"Int(value: -2147483648)", p::Int{INT32_MIN}},
      {"Int(value: 7i32)", p::Int{7}},
      {"UInt(value: 0xFFFF_FFFF)", p::UInt{4294967295u}},
      {"UInt()", p::UInt{0}},
      {"Bool()", p::Bool{false}},
      {"Bool(value: true)", p::Bool{true}},
      {"Vector2(value: (1.0, 1.0))", p::Vector2{{1.0f, 1.0f}}},
      {"Vector3()", p::Vector3{}},
      {"Vector3(value: (2.0, 2.0, 2.0))", p::Vector3{{2.0f, 2.0f, 2.0f}}},
      {"Vector4(value: (0.0, 0.0, 0.0, 1.0,))", p::Vector4{{0.0f, 0.0f, 0.0f, 1.0f}}},
      {"Matrix2(value: (1.0, 2.0, 3.0, 4.0))", p::Matrix2{m2}},
      {"Matrix3()", p::Matrix3{}},
      {"Matrix4()", p::Matrix4{}},
      {"Color()", p::Color{255, 255, 255, 255}},
      {"Color(r: 10)", p::Color{10, 255, 255, 255}},
      {"Color(a: 0, r: 1)", p::Color{1, 255, 255, 0}},
      {"Color(value: 1)", p::Color{255, 255, 255, 255}},
      {"Color(g: b'A')", p::Color{255, 65, 255, 255}},
      {"FloatArray(max_len: 3, value: [])", p::FloatArray{{}, 3}},
      {"FloatArray(value: [1.0, 2.0, 3.0, 4.0], max_len: 2)", p::FloatArray{{1, 2, 3, 4}, 2}},
      {"IntArray(value: [1, -2, 0x10], max_len: 4)", p::IntArray{{1, -2, 16}, 4}},
      {"UIntArray(value: [7, 0b101, 0o17,], max_len: 2)", p::UIntArray{{7, 5, 15}, 2}},
      {"Vector2Array(value: [(0.0, 1.0), (1.0, 0.0)], max_len: 2)",
       p::Vector2Array{{{0, 1}, {1, 0}}, 2}},
      {"Vector3Array(max_len: 32, value: [])", p::Vector3Array{{}, 32}},
      {"Vector4Array(value: [(1.0, 0.5, 0.0, 1.0)], max_len: 8)",
       p::Vector4Array{{{1.0f, 0.5f, 0.0f, 1.0f}}, 8}},
      {"Matrix2Array(value: [(1.0, 2.0, 3.0, 4.0)], max_len: 2)", p::Matrix2Array{{m2}, 2}},
      {"Matrix3Array(value: [], max_len: 4)", p::Matrix3Array{{}, 4}},
      {"Matrix4Array(max_len: 3, value: [])", p::Matrix4Array{{}, 3}},
  };
  for (const Case& c : cases) EXPECT_EQ(property_kind(c.text), c.kind) << c.text;

  // Column-major: the first two numbers are the first column.
  auto m = std::get<p::Matrix2>(property_kind("Matrix2(value: (1.0, 2.0, 3.0, 4.0))")).value;
  EXPECT_EQ(m, (Mat2f{1.0f, 2.0f, 3.0f, 4.0f}));  // first column (1, 2), second (3, 4)

  // A NaN is not equal to itself, so it can't be a row in the table above. It is checked here on
  // its own, together with the sign taken from the minus.
  auto nan = std::get<p::Float>(property_kind("Float(value: -NaN)")).value;
  EXPECT_TRUE(std::isnan(nan) && std::signbit(nan));
}

TEST(PropertyValueReader, Errors) {
  struct Case { const char* text; const char* message; };
  // Arrays have no defaults: both value and max_len must be given, and value is reported first
  // when both are missing. Limits are tried one step past the edge, with 256 for a color channel
  // and 2147483648 for a signed integer. The word trueish is refused, so a boolean is not accepted
  // on its first letters alone.
  const Case cases[] = {
      {"Color(r: 256)", "Integer is out of bounds"},
      {"UInt(value: -1)", "Integer is out of bounds"},
      {"Int(value: 2147483648)", "Integer is out of bounds"},
      {"FloatArray(value: [])", "Unexpected missing field named `max_len` in `FloatArray`"},
      {"FloatArray()", "Unexpected missing field named `value` in `FloatArray`"},
      {"FloatArray(max_len: 3)", "Unexpected missing field named `value` in `FloatArray`"},
      {"Vector3(value: [1.0, 2.0, 3.0])", "Expected opening `(`"},
      {"Float(value: 1.0, value: 2.0)", "Unexpected duplicate field named `value` in `Float`"},
      {"Float(value: 1.0, value: ]", "Unexpected duplicate field named `value` in `Float`"},
      {"Float(value: 1.0 value: 2.0)", "Expected comma"},
      {"Float(value 1.0)", "Expected colon"},
      {"Float(\"value\": 1.0)", "Expected identifier"},
      {"Float", "Expected opening `(`"},
      {"Float(value: x)", "Expected float"},
      {"Float(value: 1._5)", "Unexpected underscore in float"},
      {"Int(value: _1)", "Unexpected leading underscore in a number"},
      {"Int(value: x)", "Expected integer"},
      {"Bool(value: 1)", "Expected boolean"},
      {"Bool(value: trueish)", "Expected boolean"},
      {"IntArray(value: [1 2], max_len: 2)", "Expected comma"},
      {"IntArray(value: (1, 2), max_len: 2)", "Expected opening `[`"},
      {"Sampler(value: 1)",
       "Unexpected variant named `Sampler` in enum `ShaderPropertyKind`, expected one of `Float`, "
       "`FloatArray`, `Int`, `IntArray`, `UInt`, `UIntArray`, `Bool`, `Vector2`, `Vector2Array`, "
       "`Vector3`, `Vector3Array`, `Vector4`, `Vector4Array`, `Matrix2`, `Matrix2Array`, "
       "`Matrix3`, `Matrix3Array`, `Matrix4`, `Matrix4Array`, or `Color` instead"},
  };
  for (const Case& c : cases) EXPECT_EQ(outcome(with_property_kind(c.text)), c.message) << c.text;

  // A tuple of the wrong length counts what it read; one number too many is read and counted.
  struct LengthCase { const char* text; uint64_t count; const char* found; };
  // Matrix3 takes nine numbers. Given eleven, the reader stops after the tenth, so the count is 10
  // and not 11.
  for (auto [text, count, found] :
       {LengthCase{"Matrix4Array(value: [(1.0)], max_len: 1)", 1, "found one element"},
        LengthCase{"Vector3(value: (1.0, 2.0))", 2, "found 2 elements"},
        LengthCase{"Vector3(value: (1.0, 2.0, 3.0, 4.0))", 4, "found 4 elements"},
        LengthCase{"Matrix3(value: (1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11))", 10, "found 10 elements"},
        LengthCase{"Vector2(value: ())", 0, "found zero elements"},
        LengthCase{"Vector2(value: (1.0,))", 1, "found one element"}}) {
    auto r = parse_shader_definition(with_property_kind(text));
    ASSERT_TRUE(r.is_err()) << text;
    EXPECT_EQ(r.error().kind, ErrorKind::ExpectedDifferentLength) << text;
    EXPECT_EQ(r.error().count, count) << text;
    // The message has the same wording for vectors and for single matrices. The count is spelled
    // out for zero and one and written in digits from two on.
    EXPECT_EQ(r.error().message(), std::string("Expected a matrix array but ") + found + " instead");
  }

  struct KindCase { const char* text; ErrorKind kind; };
  // A type suffix must match the field even when the value would fit: 1u32 is refused for a signed
  // integer, while 7i32 is accepted in the table of values above. A byte literal is likewise
  // refused here although a color channel takes it.
  for (auto [text, kind] : {KindCase{"Int(value: 1u32)", ErrorKind::InvalidValueForType},
                            KindCase{"Float(value: 1.0f64)", ErrorKind::InvalidValueForType},
                            KindCase{"Int(value: b'A')", ErrorKind::InvalidValueForType},
                            KindCase{"Int(value: 0b102)", ErrorKind::InvalidIntegerDigit},
                            KindCase{"float()", ErrorKind::NoSuchEnumVariant}}) {
    auto r = parse_shader_definition(with_property_kind(text));
    ASSERT_TRUE(r.is_err()) << text;
    EXPECT_EQ(r.error().kind, kind) << text;
  }
}

// ---------------------------------------------------------------- robustness and round trips

TEST(ShaderDefinitionReader, NestingBeyondTheBudgetIsAnError) {
  // The first depth is slightly too deep and the second is far beyond it, so a reader that
  // recursed without a limit could exhaust the stack on it. The brackets sit in an unknown field,
  // which shows that skipped values count toward the limit as well.
  for (size_t depth : {130u, 100000u}) {
    std::string deep = with_pass("(name: \"P\", vertex_shader: \"\", fragment_shader: \"\", junk: " +
                                 std::string(depth, '[') + std::string(depth, ']') + ")");
    auto r = parse_shader_definition(deep);
    ASSERT_TRUE(r.is_err()) << depth;
    EXPECT_EQ(r.error().kind, ErrorKind::ExceededRecursionLimit) << depth;
  }
  // The counterpart that must pass: 100 brackets fit together with the levels the document itself
  // uses, so the limit is not so tight that it refuses moderate nesting.
  std::string shallow = with_pass("(name: \"P\", vertex_shader: \"\", fragment_shader: \"\", junk: " +
                                  std::string(100, '[') + std::string(100, ']') + ")");
  EXPECT_EQ(outcome(shallow), "ok");
}

TEST(ShaderDefinitionReader, DamagedTextGivesErrors) {
  ShaderDefinition full = test::example_definition();
  full.passes[0].draw_parameters = test::full_draw_parameters();
  const std::string text = write_shader_definition(full).value();
  // Each proper prefix must be refused, including the one that lacks just the last byte. This
  // needs the written text to end with a character the document can't do without; a line break at
  // the end would let the longest prefix parse.
  for (size_t n = 0; n < text.size(); ++n) {
    // The view is cut out of a longer string with no terminator at the cut, so a reader that
    // looked past the end of its view would find the rest of the text and could wrongly succeed.
    auto r = parse_shader_definition(std::string_view(text).substr(0, n));
    EXPECT_TRUE(r.is_err()) << n;
  }
  // Flipping one byte at a time must never crash; most flips are errors.
  for (size_t i = 0; i < text.size(); i += 3) {
    // A fresh copy for each position, so that changes don't pile up. The mask leaves the top bit
    // alone, so an ASCII byte stays ASCII; invalid UTF-8 is therefore tested separately below with
    // the byte 0xFF, which can't occur in UTF-8.
    std::string damaged = text;
    damaged[i] = static_cast<char>(damaged[i] ^ 0x5A);
    (void)parse_shader_definition(damaged);
  }
  EXPECT_EQ(parse_shader_definition("(name: \"\xff\", passes: [], resources: [])").error().kind,
            ErrorKind::Utf8Error);
}

TEST(ShaderDefinitionReader, WriteThenReadGivesTheSameRecords) {
  // Starts from the example and adds what a writer or reader could easily lose: a second pass,
  // awkward characters and one property of each kind.
  ShaderDefinition d = test::example_definition();
  d.passes[0].draw_parameters = test::full_draw_parameters();
  RenderPassDefinition second;
  second.name = "GBuffer";
  // Combines quotes, a backslash, a tab, a CR LF pair, a control character and a two-byte UTF-8
  // letter. The space after \x01 also ends that hexadecimal escape.
  second.vertex_shader.code = "a \"b\" \\ \t\r\n\x01 \xc3\xa9";
  second.fragment_shader.code = "";
  d.passes.push_back(second);
  d.disabled_passes = {"SpotShadow"};
  Mat4f m4{};
  // Fills the matrix with sixteen values from about -0.7 to 0.8, so a swapped row and column would
  // show. For i = 5 it sets m4[1][1] to about -0.2. Most of these have no exact binary form, so
  // the writer must print enough digits to restore the same float.
  for (int i = 0; i < 16; ++i) m4[i / 4][i % 4] = 0.1f * float(i) - 0.7f;
  // Holds one property for each of the 20 kinds, with values at the edges: the smallest signed and
  // the largest unsigned integer, a very large and a very small float, and empty arrays whose
  // max_len must survive. Negative zero compares equal to zero, so the record comparison alone may
  // not notice a lost sign.
  d.resources.push_back(
      {"all", shader_resource::PropertyGroup{{
                  {"a", p::Float{-0.0f}},       {"b", p::FloatArray{{1e20f, 1e-7f}, 3}},
                  {"c", p::Int{INT32_MIN}},     {"d", p::IntArray{{-1, 2}, 2}},
                  {"e", p::UInt{4294967295u}},  {"f", p::UIntArray{{}, 9}},
                  {"g", p::Bool{true}},         {"h", p::Vector2{{0.25f, -3.0f}}},
                  {"i", p::Vector2Array{{{1, 2}}, 1}}, {"j", p::Vector3{{1, 2, 3}}},
                  {"k", p::Vector3Array{{{1, 2, 3}, {4, 5, 6}}, 4}},
                  {"l", p::Vector4{{1, 2, 3, 4}}}, {"m", p::Vector4Array{{}, 16}},
                  {"n", p::Matrix2{{1, 2, 3, 4}}}, {"o", p::Matrix2Array{{{1, 0, 0, 1}}, 1}},
                  {"q", p::Matrix3{{2, 0, 0, 0, 2, 0, 0, 0, 2}}}, {"r", p::Matrix3Array{{{1, 0, 0, 0, 1, 0, 0, 0, 1}}, 2}},
                  {"s", p::Matrix4{m4}},        {"t", p::Matrix4Array{{m4, m4}, 2}},
                  {"u", p::Color{1, 2, 3, 4}},
              }},
       7});
  const std::string text = write_shader_definition(d).value();
  ShaderDefinition back = parsed(text);
  // Written sources stand on the line of their key: each gets the line before it.
  ASSERT_EQ(back.passes.size(), 2u);
  // Line, counted from one, of the occurrence of the key with index nth, where 0 is the first.
  // Each search starts one past the previous hit so that it moves on. The key must occur at least
  // nth + 1 times.
  auto line_of = [&](std::string_view key, size_t nth) {
    size_t at = 0;
    for (size_t i = 0; i <= nth; ++i) at = text.find(key, at + 1);
    return 1 + std::count(text.begin(), text.begin() + at, '\n');
  };
  for (size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(back.passes[i].vertex_shader_line, line_of("vertex_shader:", i) - 1);
    EXPECT_EQ(back.passes[i].fragment_shader_line, line_of("fragment_shader:", i) - 1);
  }
  // Reading filled these in from the layout of the text, while d has zero there. They were checked
  // above and are cleared so that the comparison covers the rest of the records.
  for (auto& pass : back.passes) pass.vertex_shader_line = pass.fragment_shader_line = 0;
  EXPECT_EQ(back, d);
  // Writing the records that were read must give the same bytes again. This is stricter than
  // comparing records, since it also catches differences that equality ignores, such as the sign
  // of a zero.
  EXPECT_EQ(write_shader_definition(back).value(), text);
}

}  // namespace
}  // namespace tesmo
