// The stored layout of shader resource definitions: a golden written out by hand from the
// layout the types are documented with, read in both visitor forms and written back exactly.
#include <gtest/gtest.h>

#include <string>

#include "core/reflect/math_reflect.hpp"
#include "core/visitor/visit.hpp"
#include "graphics/gpu_program_meta.hpp"

namespace tesmo {
namespace {

namespace p = shader_property;

// Scalars, vectors and matrices are one field "Value" of their own kind; an array is a region
// "Value" of "Length" and fields "Item0".. of the element's kind, with "MaxLen" beside it.
constexpr std::string_view GOLDEN =
    "TTAX:0;\n"
    "__ROOT__[]\n"
    "{\n"
    "\tItem0[Name<str:\"block\">Binding<u64:2>]\n"
    "\t{\n"
    "\t\tKind[Id<u32:1>]\n"
    "\t\t{\n"
    "\t\t\t0[Length<u32:8>]\n"
    "\t\t\t{\n"
    "\t\t\t\tItem0[Name<str:\"f\">]\n"
    "\t\t\t\t{\n"
    "\t\t\t\t\tKind[Id<u32:0>Value<f32:0.5>]{}\n"
    "\t\t\t\t}\n"
    "\t\t\t\tItem1[Name<str:\"v2\">]\n"
    "\t\t\t\t{\n"
    "\t\t\t\t\tKind[Id<u32:7>Value<vec2f32:1; -2>]{}\n"
    "\t\t\t\t}\n"
    "\t\t\t\tItem2[Name<str:\"v3a\">]\n"
    "\t\t\t\t{\n"
    "\t\t\t\t\tKind[Id<u32:10>MaxLen<u64:4>]\n"
    "\t\t\t\t\t{\n"
    "\t\t\t\t\t\tValue[Length<u32:2>Item0<vec3f32:1; 2; 3>Item1<vec3f32:4; 5; 6>]{}\n"
    "\t\t\t\t\t}\n"
    "\t\t\t\t}\n"
    "\t\t\t\tItem3[Name<str:\"v4\">]\n"
    "\t\t\t\t{\n"
    "\t\t\t\t\tKind[Id<u32:11>Value<vec4f32:0.25; 0; 0; 1>]{}\n"
    "\t\t\t\t}\n"
    "\t\t\t\tItem4[Name<str:\"m2\">]\n"
    "\t\t\t\t{\n"
    "\t\t\t\t\tKind[Id<u32:13>Value<mat2:1; 2; 3; 4>]{}\n"
    "\t\t\t\t}\n"
    "\t\t\t\tItem5[Name<str:\"m4a\">]\n"
    "\t\t\t\t{\n"
    "\t\t\t\t\tKind[Id<u32:18>MaxLen<u64:1>]\n"
    "\t\t\t\t\t{\n"
    "\t\t\t\t\t\tValue[Length<u32:1>Item0<mat4:1; 0; 0; 0; 0; 1; 0; 0; 0; 0; 1; 0; 5; 6; 7; 1>]{}\n"
    "\t\t\t\t\t}\n"
    "\t\t\t\t}\n"
    "\t\t\t\tItem6[Name<str:\"ia\">]\n"
    "\t\t\t\t{\n"
    "\t\t\t\t\tKind[Id<u32:3>MaxLen<u64:3>]\n"
    "\t\t\t\t\t{\n"
    "\t\t\t\t\t\tValue[Length<u32:2>Item0<i32:-1>Item1<i32:2>]{}\n"
    "\t\t\t\t\t}\n"
    "\t\t\t\t}\n"
    "\t\t\t\tItem7[Name<str:\"c\">]\n"
    "\t\t\t\t{\n"
    "\t\t\t\t\tKind[Id<u32:19>R<u8:1>G<u8:2>B<u8:3>A<u8:4>]{}\n"
    "\t\t\t\t}\n"
    "\t\t\t}\n"
    "\t\t}\n"
    "\t}\n"
    "}\n";

ShaderResourceDefinition golden_definition() {
  Mat4f translation(1.0f);
  translation[3] = Vec4f(5, 6, 7, 1);  // the fourth column
  return {"block",
          shader_resource::PropertyGroup{{
              {"f", p::Float{0.5f}},
              {"v2", p::Vector2{{1, -2}}},
              {"v3a", p::Vector3Array{{{1, 2, 3}, {4, 5, 6}}, 4}},
              {"v4", p::Vector4{{0.25f, 0, 0, 1}}},
              {"m2", p::Matrix2{{1, 2, 3, 4}}},  // first column (1, 2)
              {"m4a", p::Matrix4Array{{translation}, 1}},
              {"ia", p::IntArray{{-1, 2}, 3}},
              {"c", p::Color{1, 2, 3, 4}},
          }},
          2};
}

std::span<const uint8_t> bytes_of(std::string_view text) {
  return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

TEST(ShaderResourceLayout, GoldenReadsInBothFormsAndIsWrittenExactly) {
  Visitor text = load_from_bytes(bytes_of(GOLDEN)).value();
  Visitor binary = load_from_bytes(save_binary_to_vec(text).value()).value();
  for (Visitor* reader : {&text, &binary}) {
    SCOPED_TRACE(reader == &text ? "text" : "binary");
    ShaderResourceDefinition read;
    ASSERT_TRUE(visit(read, "Item0", *reader));
    EXPECT_EQ(read, golden_definition());
  }
  ShaderResourceDefinition written = golden_definition();
  Visitor writer;
  ASSERT_TRUE(visit(written, "Item0", writer));
  EXPECT_EQ(save_ascii_to_string(writer), GOLDEN);
}

TEST(ShaderResourceLayout, AVectorStoredAsAListRegionDoesNotRead) {
  // The layout of a plain list of floats is not that of a vector.
  constexpr std::string_view list_form =
      "TTAX:0;\n__ROOT__[]{Kind[Id<u32:7>]{Value[Length<u32:2>]{Item0[ItemData<f32:1>]{}"
      "Item1[ItemData<f32:2>]{}}}}";
  Visitor reader = load_from_bytes(bytes_of(list_form)).value();
  ShaderPropertyKind kind;
  auto result = visit(kind, "Kind", reader);
  ASSERT_TRUE(result.is_err());
  EXPECT_EQ(result.error().to_string(), "field does not exist: __ROOT__ > Kind > Value");
}

}  // namespace
}  // namespace tesmo
