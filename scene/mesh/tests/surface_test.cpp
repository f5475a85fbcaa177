// Surfaces: the builder, the default cube, the clone with and without a unique material, the
// stored form and the debug forms.
#include "scene/mesh/surface.hpp"

#include <gtest/gtest.h>

#include "core/reflect/reflect.hpp"
#include "material/builtin/builtin_shaders.hpp"
#include "scene/mesh/surface_meta.hpp"
#include "scene/mesh/tests/fixtures.hpp"

namespace tesmo {
namespace {

// Both surfaces are built on the same data resource, so any difference between them comes from the
// builder's options and from the material it creates when none is given.
TEST(Surface, BuilderAndDefault) {
  SurfaceResource data = new_surface_resource(test::unit_square());
  Surface a = SurfaceBuilder(data).build();
  Surface b = SurfaceBuilder(data).with_bones({Handle<Node>(1, 1)}).with_unique_material(true).build();
  // Two surfaces built without a material get two materials of the one standard shader.
  EXPECT_FALSE(a.material() == b.material());
  EXPECT_EQ(a.material().data_ref()->shader.untyped(), builtin_standard_shader().resource);
  EXPECT_EQ(b.material().data_ref()->shader.untyped(), builtin_standard_shader().resource);
  // The fresh material overrides nothing; it only refers to the shader.
  EXPECT_TRUE(a.material().data_ref()->resource_bindings.empty());
  EXPECT_EQ(a.material().untyped().kind(), ResourceKind::Embedded);
  EXPECT_TRUE(a.bones().empty());
  EXPECT_EQ(b.bones().size(), 1u);
  // The builder marks its fields as modified, including the material that it filled in by itself.
  for (VariableFlags flags : {b.data_variable().flags(), b.material_variable().flags(), b.bones_variable().flags(),
                              b.unique_material_variable().flags()})
    EXPECT_EQ(flags, VariableFlags::MODIFIED);

  Surface cube;
  // Six faces of four vertices: corners are not shared between faces.
  EXPECT_EQ(cube.data().data_ref()->vertex_buffer.vertex_count(), 24u);
  EXPECT_EQ(cube.data().untyped().kind(), ResourceKind::Embedded);
  EXPECT_EQ(cube.material().data_ref()->shader.untyped(), builtin_standard_shader().resource);
  EXPECT_FALSE(cube.unique_material());
  // Every default surface makes its own cube data, so changing one does not reach another.
  EXPECT_FALSE(Surface().data() == cube.data());
}

// Copying always shares the data resource. The material is shared too, unless the unique flag is
// set; then each copy gets an embedded material of its own with the same property values.
TEST(Surface, CloneSharesDataAndCopiesOnlyAUniqueMaterial) {
  Surface shared = SurfaceBuilder(new_surface_resource(test::unit_square())).build();
  shared.vertex_weights_mut().push_back(VertexWeightSet{{VertexWeight{0.5f, ErasedHandle(1, 2)}}, 1});
  Surface copy = shared;
  EXPECT_EQ(copy.data(), shared.data());
  EXPECT_EQ(copy.material(), shared.material());
  EXPECT_EQ(copy.material().resource_uuid(), shared.material().resource_uuid());
  EXPECT_EQ(copy.vertex_weights().size(), 1u);

  Surface unique = SurfaceBuilder(new_surface_resource(test::unit_square())).with_unique_material(true).build();
  // Set before the copies are made, so finding 0.25 in them shows that the values were carried
  // over and not reset to the shader's defaults.
  ASSERT_TRUE(unique.material().data_ref().get_mut().set_property("roughness", 0.25f).is_ok());
  Surface first = unique, second = unique;
  EXPECT_EQ(first.data(), unique.data());
  for (const Surface* c : {&first, &second}) {
    EXPECT_FALSE(c->material() == unique.material());
    EXPECT_EQ(c->material().untyped().kind(), ResourceKind::Embedded);
    // The new material counts as modified in the copy.
    EXPECT_EQ(c->material_variable().flags(), VariableFlags::MODIFIED);
    const MaterialProperty* roughness = c->material().data_ref()->property_ref("roughness");
    ASSERT_NE(roughness, nullptr);
    EXPECT_EQ(std::get<float>(*roughness), 0.25f);
  }
  // The copies must differ from each other as well, not just from their source.
  EXPECT_FALSE(first.material() == second.material());
  // The reflective copy is the same clone.
  auto boxed = reflect_ref(unique).info->clone_boxed(&unique);
  ASSERT_TRUE(boxed.has_value());
  EXPECT_FALSE(boxed->get().cast<Surface>()->material() == unique.material());
}

// A default surface already owns a cube, so reading has to replace what is there rather than fill
// an empty field. The square has 4 vertices against the cube's 24, which tells the two apart.
TEST(Surface, StoredFieldsReplaceTheDefaultCube) {
  Surface stored = SurfaceBuilder(new_surface_resource(test::unit_square())).with_bones({Handle<Node>(3, 1)}).build();
  stored.set_unique_material(true);
  // The assertion sits inside a lambda that returns nothing, as ASSERT_TRUE requires; a failure
  // leaves only the lambda, not the test.
  for (const auto& bytes : test::both_forms([&](Visitor& v) { ASSERT_TRUE(stored.visit("Surface", v).is_ok()); })) {
    Visitor reader = load_from_bytes(bytes).value();
    // Has to be on the blackboard before the visit, where reading the resources can look it up.
    reader.blackboard_insert(test::reading_manager());
    Surface read;
    ASSERT_TRUE(read.visit("Surface", reader).is_ok());
    EXPECT_EQ(read.data().data_ref()->vertex_buffer.vertex_count(), 4u);
    // The identity of the data resource survives the round trip, not only its content.
    EXPECT_EQ(read.data().resource_uuid(), stored.data().resource_uuid());
    EXPECT_EQ(read.bones(), (std::vector<Handle<Node>>{Handle<Node>(3, 1)}));
    EXPECT_TRUE(read.unique_material());
    EXPECT_TRUE(read.vertex_weights().empty());
  }
}

TEST(Surface, DebugForms) {
  Surface s = SurfaceBuilder(new_surface_resource(test::unit_square())).build();
  // Only the first slot of the set is filled. The printed form still lists the others with their
  // zero defaults, and count tells how many are in use.
  s.vertex_weights_mut().push_back(VertexWeightSet{{VertexWeight{0.5f, ErasedHandle(1, 2)}}, 1});
  const std::string text = debug_text(reflect_ref(s));
  // Searching backwards from position 0 can only match at the start, so this is a prefix check.
  EXPECT_EQ(text.rfind("Surface { data: ", 0), 0u) << text;
  EXPECT_NE(text.find(", material: "), std::string::npos);
  // Fields held in variables print their flags after the value; the vertex weights are a plain
  // list and print none.
  EXPECT_NE(text.find(", bones: [] (flags:MOD), unique_material: false (flags:MOD), vertex_weights: [VertexWeightSet "
                      "{ weights: [VertexWeight { value: 0.5, effector: ErasedHandle { index: 1, generation: 2 } }, "
                      "VertexWeight { value: 0.0, effector: ErasedHandle { index: 0, generation: 0 } }"),
            std::string::npos)
      << text;
  // Closes, in order, the last weight and the array, then the set, the list and the surface, so
  // nothing follows the vertex weights.
  EXPECT_NE(text.find("}], count: 1 }] }"), std::string::npos) << text;

  VertexAttribute zero;
  EXPECT_EQ(debug_text(reflect_ref(zero)),
            "VertexAttribute { usage: Position, data_type: F32, size: 0, divisor: 0, offset: 0, shader_location: 0, "
            "normalized: false }");
  BlendShape smile{0.5f, "Smile"};
  EXPECT_EQ(debug_text(reflect_ref(smile)), "BlendShape { weight: 0.5, name: \"Smile\" }");
  // The second argument selects the form with one field per line, indented by four spaces.
  const std::string alternate = debug_text(reflect_ref(zero), true);
  EXPECT_NE(alternate.find("\n    usage: Position,\n"), std::string::npos) << alternate;
}

}  // namespace
}  // namespace tesmo
