// The descriptions are what reflection, the visit and the debug text are generated from; check
// the facts those rely on where a transcription slip would go unnoticed.
#include <gtest/gtest.h>

#include <string_view>
#include <tuple>

#include "graphics/gpu_program_meta.hpp"
#include "graphics/pipeline_state_meta.hpp"

namespace tesmo {
namespace {

// Lists the field keys of T in the order for_each_field visits them. Comparing the whole vector
// with a literal list therefore catches a misspelt, missing, extra or swapped key at once.
template <class T>
std::vector<std::string_view> keys() {
  std::vector<std::string_view> out;
  for_each_field<T>([&](const auto& field) { out.push_back(field.opts.key); });
  return out;
}

TEST(GraphicsDescriptions, DrawParametersFieldsAndKeys) {
  EXPECT_EQ(TypeMeta<DrawParameters>::type_path, "tesmo_graphics::DrawParameters");
  EXPECT_EQ(keys<DrawParameters>(),
            (std::vector<std::string_view>{"CullFace", "ColorWrite", "DepthWrite", "StencilTest",
                                           "DepthTest", "Blend", "StencilOp", "ScissorBox"}));
  EXPECT_EQ(keys<BlendFunc>(),
            (std::vector<std::string_view>{"Sfactor", "Dfactor", "AlphaSfactor", "AlphaDfactor"}));
  EXPECT_EQ(keys<StencilOp>(), (std::vector<std::string_view>{"Fail", "Zfail", "Zpass", "WriteMask"}));
}

TEST(GraphicsDescriptions, EnumTablesFollowDeclarationOrder) {
  EXPECT_EQ(EnumMeta<BlendFactor>::entries.size(), 19u);
  // Entry i must hold the enumerator whose value is i, so the 19 entries run from 0 to 18 without
  // gaps. Two swapped entries would keep the count right and still fail here.
  for (std::size_t i = 0; i < EnumMeta<BlendFactor>::entries.size(); ++i)
    EXPECT_EQ(static_cast<std::size_t>(EnumMeta<BlendFactor>::entries[i].value), i);
  EXPECT_EQ(enum_name(CompareFunc::LessOrEqual), "LessOrEqual");
  EXPECT_EQ(enum_name(CullFace::Back), "Back");
  EXPECT_EQ(enum_from_name<SamplerKind>("USamplerCube"), SamplerKind::USamplerCube);
  EXPECT_EQ(EnumMeta<SamplerFallback>::entries.size(), 4u);
}

TEST(GraphicsDescriptions, ShaderResourceTypes) {
  EXPECT_EQ(keys<ShaderResourceDefinition>(), (std::vector<std::string_view>{"Name", "Kind", "Binding"}));
  EXPECT_EQ(keys<shader_property::Matrix4Array>(), (std::vector<std::string_view>{"Value", "MaxLen"}));
  EXPECT_EQ(keys<shader_property::Color>(), (std::vector<std::string_view>{"R", "G", "B", "A"}));
  EXPECT_EQ(std::string_view(shader_property_kind_name(shader_property::Matrix4Array{})), "Matrix4Array");
  // Ids start at 0, so the number of alternatives is the last id plus one. An alternative added to
  // the variant without raising the constant fails here.
  EXPECT_EQ(std::variant_size_v<ShaderPropertyKind>, gpu_program_docs::SHADER_PROPERTY_KIND_LAST_ID + 1);
}

TEST(PipelineStateDefaults, DiffersWhereTheyShould) {
  DrawParameters params;
  EXPECT_EQ(params.depth_test, CompareFunc::Less);
  // The constant is not what a fresh DrawParameters uses: that one starts with Less, which rejects
  // equal depth, while this accepts it.
  EXPECT_EQ(COMPARE_FUNC_DEFAULT, CompareFunc::LessOrEqual);
  EXPECT_EQ(params.cull_face, CullFace::Back);
  // Zero means Back in CullFace but Front in PolygonFace, so a number cast from one enum to the
  // other would pick the opposite face.
  EXPECT_EQ(static_cast<int>(CullFace::Back), 0);
  EXPECT_EQ(static_cast<int>(PolygonFace::Front), 0);
  // All 32 bits set: by default no stencil bit is masked from writing.
  EXPECT_EQ(params.stencil_op.write_mask, 0xFFFF'FFFFu);
}

}  // namespace
}  // namespace tesmo
