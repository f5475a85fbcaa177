/*
 * Pins down the reflected description of the shader definition records and their debug text. One
 * helper gathers the visible field names of a described type, and the tests compare them with
 * fixed lists in order. The enumeration test then checks that the name tables agree, have the
 * expected sizes and follow the numeric values. The last test compares debug text with literal
 * strings, so a renamed or reordered field shows up here as a mismatch.
 */
#include "material/shader/definition_meta.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>


namespace tesmo {
namespace {

// Needs no instance of T: for_each_field hands the field descriptions to the lambda, and names are
// collected in the order of those calls.
template <Described T>
std::vector<std::string> reflected_names() {
  std::vector<std::string> names;
  for_each_field<T>([&](const auto& field) {
    // Returns from the lambda only, so a hidden field is left out and the walk goes on.
    if (field.opts.hidden) return;
    // A name set in the field's options replaces the member's own name.
    names.emplace_back(field.opts.name.empty() ? field.name : field.opts.name);
  });
  return names;
}

using Names = std::vector<std::string>;

TEST(ShaderDefinitionDescriptions, FieldsInDeclarationOrder) {
  EXPECT_EQ(reflected_names<ShaderDefinition>(),
            (Names{"name", "passes", "resources", "disabled_passes"}));
  // The line fields are printed and visited but not reflected.
  EXPECT_EQ(reflected_names<RenderPassDefinition>(),
            (Names{"name", "draw_parameters", "vertex_shader", "fragment_shader"}));
  // The single field is named by its position, hence the digit.
  EXPECT_EQ(reflected_names<ShaderSourceCode>(), (Names{"0"}));
  EXPECT_EQ(reflected_names<ShaderResourceDefinition>(), (Names{"name", "kind", "binding"}));
  EXPECT_EQ(reflected_names<ShaderProperty>(), (Names{"name", "kind"}));
  EXPECT_EQ(reflected_names<shader_resource::Texture>(), (Names{"kind", "fallback"}));
  EXPECT_EQ(reflected_names<shader_property::Bool>(), (Names{"value"}));
  EXPECT_EQ(reflected_names<shader_property::FloatArray>(), (Names{"value", "max_len"}));
  EXPECT_EQ(reflected_names<shader_property::Color>(), (Names{"r", "g", "b", "a"}));
  EXPECT_EQ(TypeMeta<RenderPassDefinition>::type_path,
            "tesmo_material::shader::RenderPassDefinition");
  EXPECT_EQ(TypeMeta<ShaderProperty>::package, "tesmo-graphics");
}

// The text names enumeration values by position, so every name table must follow declaration
// order and match the spelling the readers and writers use.
TEST(ShaderDefinitionDescriptions, EnumNameTables) {
  for (size_t i = 0; i < SHADER_PROPERTY_KIND_NAMES.size(); ++i)
    EXPECT_EQ(VariantMeta<ShaderPropertyKind>::names[i], SHADER_PROPERTY_KIND_NAMES[i]);
  // The loop above compares only as many entries as SHADER_PROPERTY_KIND_NAMES holds, so this
  // count shows that the reflected table has no extra ones.
  EXPECT_EQ(std::size(VariantMeta<ShaderPropertyKind>::names), 20u);
  EXPECT_EQ(VariantMeta<ShaderResourceKind>::names[1], "PropertyGroup");
  EXPECT_EQ(enum_name(SamplerFallback::Volume), "Volume");
  EXPECT_EQ(enum_name(SamplerKind::USamplerCube), "USamplerCube");
  EXPECT_EQ(enum_name(BlendFactor::OneMinusSrc1Alpha), "OneMinusSrc1Alpha");
  EXPECT_EQ(EnumMeta<BlendFactor>::entries.size(), 19u);
  EXPECT_EQ(EnumMeta<CompareFunc>::entries.size(), 8u);
  EXPECT_EQ(EnumMeta<StencilAction>::entries.size(), 8u);
  EXPECT_EQ(EnumMeta<BlendMode>::entries.size(), 5u);
  // True when each entry's numeric value equals its index, so the third entry must have the value
  // 2. A gap, a swap or a repeated value makes it false.
  auto in_order = [](const auto& entries) {
    for (size_t i = 0; i < entries.size(); ++i)
      if (static_cast<size_t>(entries[i].value) != i) return false;
    return true;
  };
  EXPECT_TRUE(in_order(EnumMeta<CullFace>::entries));
  EXPECT_TRUE(in_order(EnumMeta<CompareFunc>::entries));
  EXPECT_TRUE(in_order(EnumMeta<StencilAction>::entries));
  EXPECT_TRUE(in_order(EnumMeta<BlendMode>::entries));
  EXPECT_TRUE(in_order(EnumMeta<BlendFactor>::entries));
  EXPECT_TRUE(in_order(EnumMeta<SamplerKind>::entries));
  EXPECT_TRUE(in_order(EnumMeta<SamplerFallback>::entries));
}

}  // namespace
}  // namespace tesmo

#include "core/math/debug_forms.hpp"
#include "core/reflect/reflect_impl.hpp"

namespace tesmo {
namespace {

TEST(ShaderDefinitionDebugText, PropertyKindsAndFallbacks) {
  EXPECT_EQ(debug_text_of(ShaderPropertyKind(shader_property::Bool{true})), "Bool { value: true }");
  EXPECT_EQ(debug_text_of(ShaderPropertyKind(shader_property::FloatArray{{}, 3})),
            "FloatArray { value: [], max_len: 3 }");
  EXPECT_EQ(debug_text_of(ShaderPropertyKind(shader_property::Color{1, 2, 3, 4})),
            "Color { r: 1, g: 2, b: 3, a: 4 }");
  EXPECT_EQ(debug_text_of(SamplerFallback::Volume), "Volume");
  EXPECT_EQ(debug_text_of(SamplerFallback::Volume, true), "Volume");
  // The line break in the code comes out as a backslash and an n, so the debug text stays on one
  // line.
  EXPECT_EQ(debug_text_of(ShaderSourceCode{"a\n"}), "ShaderSourceCode(\"a\\n\")");
}

}  // namespace
}  // namespace tesmo
