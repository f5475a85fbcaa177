// What the graphics reflection tables report: field names and display names as tools see them,
// the active-variant naming of the kind variants, and the debug forms built from the tables.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/reflect/path.hpp"
#include "core/reflect/math_reflect.hpp"
#include "graphics/frame_buffer_meta.hpp"
#include "graphics/gpu_program_meta.hpp"
#include "graphics/pipeline_state_meta.hpp"

namespace tesmo {
namespace {

// "name=Display" for every listed field of the value.
template <class T>
std::vector<std::string> listed(const T& value) {
  // The fields arrive through a callback, which appends to this list by reference. A type that
  // reports no fields leaves it empty, as the CompareFunc row below expects.
  std::vector<std::string> out;
  reflect_info<T>().fields(&value, [&](std::span<const FieldEntry> fields) {
    for (const FieldEntry& e : fields)
      out.push_back(std::string(e.descriptor->name) + "=" + std::string(e.descriptor->display_name));
  });
  return out;
}

using Names = std::vector<std::string>;

// Type-erased counterpart of listed: the TypeInfo comes from the reference itself, so one loop can
// ask values of different types.
Names listed_names(ReflectCRef value) {
  Names out;
  value.info->fields(value.ptr, [&](std::span<const FieldEntry> fields) {
    for (const FieldEntry& e : fields) out.emplace_back(e.descriptor->name);
  });
  return out;
}

// Each row compares whole vectors, so a missing, extra or reordered field fails it. Fields of a
// variant's alternative are named with the alternative in front, and the display name covers just
// the part after the @: Texture@kind shows as Kind.
TEST(GraphicsReflection, FieldNamesAndDisplayNames) {
  struct Case {
    const char* what;
    Names got, want;
  };
  // Display names split at underscores and capitalise each word, so ref_value gives Ref Value and
  // max_len gives Max Len. A field named by a number keeps it, as in PropertyGroup@0=0.
  const Case cases[] = {
      {"StencilFunc", listed(StencilFunc{}), {"func=Func", "ref_value=Ref Value", "mask=Mask"}},
      {"BlendParameters", listed(BlendParameters{}), {"func=Func", "equation=Equation"}},
      {"BlendEquation", listed(BlendEquation{}), {"rgb=Rgb", "alpha=Alpha"}},
      {"ShaderProperty", listed(ShaderProperty{}), {"name=Name", "kind=Kind"}},
      {"ShaderResourceDefinition", listed(ShaderResourceDefinition{}),
       {"name=Name", "kind=Kind", "binding=Binding"}},
      {"Texture kind", listed(ShaderResourceKind{shader_resource::Texture{}}),
       {"Texture@kind=Kind", "Texture@fallback=Fallback"}},
      {"PropertyGroup kind", listed(ShaderResourceKind{shader_resource::PropertyGroup{}}),
       {"PropertyGroup@0=0"}},
      {"Bool", listed(ShaderPropertyKind{shader_property::Bool{}}), {"Bool@value=Value"}},
      {"FloatArray", listed(ShaderPropertyKind{shader_property::FloatArray{}}),
       {"FloatArray@value=Value", "FloatArray@max_len=Max Len"}},
      {"Color", listed(ShaderPropertyKind{shader_property::Color{}}),
       {"Color@r=R", "Color@g=G", "Color@b=B", "Color@a=A"}},
      {"CompareFunc", listed(CompareFunc::Less), {}},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.want) << c.what;
}

// Unit enumerations answer no name, whatever is asked.
TEST(GraphicsReflection, UnitEnumerationsAnswerNoName) {
  // Neither start value is the Back that the loop tries to write, so a write that got through
  // would show in the two checks at the end of the test.
  CullFace face = CullFace::Front;
  StencilAction action = StencilAction::Invert;
  for (ReflectRef value : {reflect_ref(face), reflect_ref(action)}) {
    EXPECT_TRUE(listed_names(value).empty());
    // The tries include an index and the names of the values held, which shows that an
    // enumerator's name does not count as a field.
    for (const char* name : {"self", "0", "Front", "Invert", ""}) {
      value.info->field(value.ptr, name, [&](std::optional<ReflectCRef> f) { EXPECT_FALSE(f) << name; });
      // The result is handed to a callback, so it is kept in an optional. If the callback is not
      // run, r stays empty and the ASSERT below ends the test before r->error() is read.
      std::optional<SetFieldResult> r;
      // The box holds a CullFace for both values, so for the StencilAction its type is wrong as
      // well. The error expected is still the one about the name.
      value.info->set_field(value.ptr, name, ReflectBox::make(CullFace::Back),
                            [&](SetFieldResult x) { r.emplace(std::move(x)); });
      ASSERT_TRUE(r && r->is_err());
      // std::get throws if the error holds another alternative, so this line checks the kind of
      // error as well as the name it reports.
      EXPECT_EQ(std::get<FieldNotFound>(r->error()).name, name);
    }
  }
  EXPECT_EQ(face, CullFace::Front);
  EXPECT_EQ(action, StencilAction::Invert);
}

// One TypeInfo serves every alternative, so what it answers has to follow from the value passed
// in. The test asks for the same names before and after the value changes its alternative.
TEST(GraphicsReflection, KindVariantsAnswerOnlyTheHeldVariant) {
  ShaderResourceKind kind = shader_resource::PropertyGroup{};
  const TypeInfo& info = reflect_info<ShaderResourceKind>();
  // Captures kind by reference, so calls after the assignment below see the new alternative. The
  // result is copied to a bool inside the callback, and the field reference is not kept beyond it.
  auto answers = [&](std::string_view name) {
    bool found = false;
    info.field(&kind, name, [&](std::optional<ReflectCRef> r) { found = r.has_value(); });
    return found;
  };
  EXPECT_TRUE(answers("PropertyGroup@0"));
  // The lookup goes by the listed name. The field of PropertyGroup is listed as 0, so this name
  // finds nothing even while that alternative is held.
  EXPECT_FALSE(answers("PropertyGroup@properties"));
  EXPECT_FALSE(answers("Texture@kind"));
  kind = shader_resource::Texture{};
  EXPECT_TRUE(answers("Texture@kind"));
  EXPECT_TRUE(answers("Texture@fallback"));
  EXPECT_FALSE(answers("PropertyGroup@0"));
}

// Paths are written with an underscore (tesmo_graphics) and package names with a hyphen
// (tesmo-graphics). A path can also have a module between the package and the type, as
// ShaderPropertyKind has with gpu_program.
TEST(GraphicsReflection, TypePathsPackagesAndDocs) {
  EXPECT_EQ(reflect_info<StencilFunc>().path(), "tesmo_graphics::StencilFunc");
  EXPECT_EQ(reflect_info<ShaderPropertyKind>().path(),
            "tesmo_graphics::gpu_program::ShaderPropertyKind");
  EXPECT_EQ(reflect_info<ShaderResourceKind>().assembly_name(), "tesmo-graphics");
  EXPECT_EQ(reflect_info<SamplerKind>().assembly_name(), "tesmo-graphics");
  EXPECT_EQ(reflect_info<BlendMode>().path(), "tesmo_graphics::BlendMode");
  // Doc texts keep their leading space, so the expected strings here and in the tests below start
  // with one.
  EXPECT_EQ(reflect_info<ShaderResourceKind>().doc(), " Shader property with default value.");
  EXPECT_TRUE(reflect_info<ShaderPropertyKind>().doc().starts_with(
      " A data type and default value for a uniform within a shader."));
  EXPECT_EQ(reflect_info<ShaderResourceDefinition>().doc(), " Shader resource definition.");
}

// The plain enumerations carry their doc texts like the records do; every pipeline-state type
// reports the graphics package and a path directly below it.
TEST(GraphicsReflection, PipelineStateIdentity) {
  // The rows refer to the TypeInfo objects through a reference member, so nothing is copied and
  // each check reads the object that reflect_info gave.
  struct Case {
    const TypeInfo& info;
    const char* path;
    const char* doc_start;
  };
  const Case cases[] = {
      {reflect_info<DrawParameters>(), "tesmo_graphics::DrawParameters",
       " A set of drawing parameters, that are used during draw call."},
      {reflect_info<ColorMask>(), "tesmo_graphics::ColorMask", " A mask that defines which colors"},
      {reflect_info<StencilOp>(), "tesmo_graphics::StencilOp", " A set of actions that will be"},
      {reflect_info<BlendFunc>(), "tesmo_graphics::BlendFunc", " Blending function defines"},
      {reflect_info<ScissorBox>(), "tesmo_graphics::ScissorBox", " A rectangular area"},
      {reflect_info<CullFace>(), "tesmo_graphics::CullFace", " A face side to cull."},
      {reflect_info<CompareFunc>(), "tesmo_graphics::CompareFunc",
       " A function used to compare two values. Usually it is used for depth and stencil "
       "testing."},
      {reflect_info<BlendFactor>(), "tesmo_graphics::BlendFactor",
       " Defines how some color will be multiplied before being blended."},
      {reflect_info<BlendMode>(), "tesmo_graphics::BlendMode",
       " Defines an operation used in blending equation."},
      {reflect_info<StencilAction>(), "tesmo_graphics::StencilAction",
       " An action with the stencil value in the stencil buffer is the stencil test passed."},
  };
  // The path column is compared with type_name(), so for these types the type name has to be the
  // full path. Docs are compared by their beginning, since the rows hold just the opening words of
  // the longer texts.
  for (const Case& c : cases) {
    EXPECT_EQ(c.info.type_name(), c.path);
    EXPECT_EQ(c.info.assembly_name(), "tesmo-graphics") << c.path;
    EXPECT_TRUE(c.info.doc().starts_with(c.doc_start)) << c.path << ": " << c.info.doc();
    EXPECT_TRUE(c.info.derived_types().empty()) << c.path;
  }
  // The table checks how this text starts; checking its end too catches a text that was cut short.
  EXPECT_TRUE(reflect_info<BlendFactor>().doc().ends_with(
      "See [`BlendFunc`] for more about how to use these."));
}

// No pipeline-state field carries limits or flags, and the descriptions are kept verbatim.
TEST(GraphicsReflection, PipelineStateFieldMetadata) {
  // These three optionals are empty by default, while cull_face and depth_test already hold
  // values. Left empty, they would keep the walk from reaching StencilFunc, BlendParameters with
  // its two inner records, and ScissorBox, and the count below would fall short.
  DrawParameters all;
  all.stencil_test = StencilFunc{};
  all.blend = BlendParameters{};
  all.scissor_box = ScissorBox{};
  // A vector rather than a map, because names repeat across records: func is in both StencilFunc
  // and BlendParameters. The total expected is 31: DrawParameters 8, ColorMask 4, StencilFunc 3,
  // StencilOp 4, BlendParameters 2, BlendFunc 4, BlendEquation 2 and ScissorBox 4.
  std::vector<std::pair<std::string, std::string>> descriptions;
  reflect_walk(reflect_ref(all), [&](ReflectCRef value) {
    value.info->fields(value.ptr, [&](std::span<const FieldEntry> fields) {
      for (const FieldEntry& e : fields) {
        const FieldDescriptor& d = *e.descriptor;
        // The checks run inside nested callbacks, where a failing line alone would not tell which
        // field it was about; the trace adds the type and field name.
        SCOPED_TRACE(std::string(value.type_name()) + "." + std::string(d.name));
        EXPECT_FALSE(d.min_value || d.max_value || d.step || d.precision);
        EXPECT_FALSE(d.read_only || d.fixed_size_collection);
        EXPECT_TRUE(d.reserved_text.empty());
        // Some@0 is the field of a filled optional, not of a record. The limit and flag checks
        // above still cover it, but collecting it would add five entries to the count, one for
        // each optional filled here.
        if (d.name != "Some@0") {
          EXPECT_TRUE(d.description.starts_with(" "));
          descriptions.emplace_back(d.name, d.description);
        }
      }
    });
    // Returning true lets the walk go on below this value, which the count relies on to reach the
    // nested records.
    return true;
  });
  // Every field of the eight records, each once (the walk enters every record once).
  EXPECT_EQ(descriptions.size(), 8u + 4 + 3 + 4 + 2 + 4 + 2 + 4);
  // Name and text are searched for as a pair, so a text attached to the wrong field fails even if
  // it occurs elsewhere in the list.
  const std::pair<std::string, std::string> spot_checks[] = {
      {"cull_face", " An optional cull face. If [`None`], then the culling is disabled."},
      {"ref_value", " Reference value that is used to compare against the current value in the "
                    "stencil buffer. Default value is 0."},
      {"zpass", " An action that happens when the depth test has passed."},
      {"y", " Y coordinate of the box's origin. Located at the bottom of the rectangle."},
  };
  for (const auto& check : spot_checks)
    EXPECT_NE(std::find(descriptions.begin(), descriptions.end(), check), descriptions.end())
        << check.first;
}

// Passing true as the second argument asks for the indented form: one field per line, four spaces
// per level and a comma after the last entry. Values without fields, such as LessOrEqual or Full,
// read the same in both forms.
TEST(GraphicsReflection, DebugForms) {
  struct Case {
    std::string got;
    const char* want;
  };
  // The mask is left at its default, which prints as 4294967295, all 32 bits set.
  StencilFunc stencil;
  stencil.func = CompareFunc::Less;
  stencil.ref_value = 1;
  // In the column form a matrix is a list of columns, so Matrix2 from 1, 2, 3, 4 prints [[1.0,
  // 2.0], [3.0, 4.0]]. A vector counts as a single column and so has two pairs of brackets, and an
  // array of vectors adds a third.
  const Case cases[] = {
      {debug_text_of(stencil), "StencilFunc { func: Less, ref_value: 1, mask: 4294967295 }"},
      {debug_text_of(BlendEquation{}), "BlendEquation { rgb: Add, alpha: Add }"},
      {debug_text_of(CompareFunc::LessOrEqual, true), "LessOrEqual"},
      {debug_text_of(BlendFactor::OneMinusSrc1Alpha), "OneMinusSrc1Alpha"},
      {debug_text_of(SamplerFallback::Volume, true), "Volume"},
      {debug_text_of(ShaderResourceKind{shader_resource::PropertyGroup{}}), "PropertyGroup([])"},
      {debug_text_of(ShaderResourceKind{shader_resource::Texture{}}),
       "Texture { kind: Sampler2D, fallback: White }"},
      {debug_text_of(DrawParameters{}),
       "DrawParameters { cull_face: Some(Back), color_write: ColorMask { red: true, green: true, "
       "blue: true, alpha: true }, depth_write: true, stencil_test: None, depth_test: Some(Less), "
       "blend: None, stencil_op: StencilOp { fail: Keep, zfail: Keep, zpass: Keep, write_mask: "
       "4294967295 }, scissor_box: None }"},
      {debug_text_of(DrawParameters{std::nullopt, ColorMask{false, true, false, true}, false,
                                    std::nullopt, std::nullopt, std::nullopt, StencilOp{},
                                    std::nullopt}),
       "DrawParameters { cull_face: None, color_write: ColorMask { red: false, green: true, blue: "
       "false, alpha: true }, depth_write: false, stencil_test: None, depth_test: None, blend: None, "
       "stencil_op: StencilOp { fail: Keep, zfail: Keep, zpass: Keep, write_mask: 4294967295 }, "
       "scissor_box: None }"},
      {debug_text_of(ScissorBox{-1, 2, 3, 4}), "ScissorBox { x: -1, y: 2, width: 3, height: 4 }"},
      {debug_text_of(BlendParameters{}, true),
       "BlendParameters {\n    func: BlendFunc {\n        sfactor: One,\n        dfactor: Zero,\n"
       "        alpha_sfactor: One,\n        alpha_dfactor: Zero,\n    },\n    equation: "
       "BlendEquation {\n        rgb: Add,\n        alpha: Add,\n    },\n}"},
      {debug_text_of(ElementRange::all()), "Full"},
      {debug_text_of(ElementRange::all(), true), "Full"},
      {debug_text_of(ElementRange::specific(0, 3)), "Specific { offset: 0, count: 3 }"},
      {debug_text_of(ShaderPropertyKind{shader_property::Bool{true}}), "Bool { value: true }"},
      {debug_text_of(ShaderPropertyKind{shader_property::FloatArray{{}, 4}}),
       "FloatArray { value: [], max_len: 4 }"},
      // Vectors and matrices in the column form, as material properties print them.
      {debug_text_of(ShaderPropertyKind{shader_property::Vector2{{1, 2}}}), "Vector2 { value: [[1.0, 2.0]] }"},
      {debug_text_of(ShaderPropertyKind{shader_property::Matrix2{{1, 2, 3, 4}}}),
       "Matrix2 { value: [[1.0, 2.0], [3.0, 4.0]] }"},
      {debug_text_of(ShaderPropertyKind{shader_property::Vector3Array{{{1, 2, 3}}, 2}}),
       "Vector3Array { value: [[[1.0, 2.0, 3.0]]], max_len: 2 }"},
      {debug_text_of(ShaderPropertyKind{shader_property::Vector2{{1, 2}}}, true),
       "Vector2 {\n    value: [\n        [\n            1.0,\n            2.0,\n        ],\n    ],\n}"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.want);
}

}  // namespace
}  // namespace tesmo
