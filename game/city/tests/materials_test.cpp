// The material adjustments: the emission factors by name, the ground names, and both changes on
// a hand-made model whose surfaces share a material.
#include <gtest/gtest.h>

#include "game/city/materials.hpp"
#include "material/material_data.hpp"
#include "scene/mesh/mesh.hpp"
#include "scene/scene_record.hpp"

namespace ravonta {
namespace {

using tesmo::Vector3;

// Checks how a model's name decides the brightness of its materials and whether it counts as
// ground. The pure name functions are tested with tables. The two changes are then run on a model
// built in memory, whose materials the test still holds through its own handles, so it can read
// back what the model's surfaces now carry.
TEST(MaterialAdjustments, EmissionFactorsByName) {
  struct Case {
    std::string_view name;
    Vector3 in, out;
  };
  // Some names choose the factor for each channel by its brightness: 1.55 is multiplied by 1.7,
  // but 1.56 by 3.4. Others have one factor for all channels. The pair "slice" and "slices" shows
  // that this name must match whole: the longer one gets 3, as "street" does, not 1.6.
  const Case cases[] = {
      {"shop_bank", {2.0f, 1.0f, 0.0f}, {6.8f, 1.7f, 0.0f}},
      {"upper_x", {1.55f, 1.56f, 3.0f}, {1.55f * 1.7f, 1.56f * 3.4f, 3.0f * 3.4f}},
      {"tower", {2, 2, 2}, {6.8f, 6.8f, 6.8f}},
      {"tower3", {1, 1, 1}, {1.7f, 1.7f, 1.7f}},
      {"slice", {1, 2, 3}, {1.6f, 3.2f, 4.8f}},
      {"lamp", {1, 2, 3}, {5, 10, 15}},
      {"cone", {2, 2, 2}, {3, 3, 3}},
      {"slices", {1, 1, 1}, {3, 3, 3}},
      {"street", {2, 2, 2}, {6, 6, 6}},
  };
  for (const Case& c : cases) {
    const Vector3 got = adjusted_emission(c.name, c.in);
    for (int i = 0; i < 3; ++i) EXPECT_FLOAT_EQ(got[i], c.out[i]) << c.name << " " << i;
  }
}

TEST(MaterialAdjustments, GroundNames) {
  for (std::string_view name : {"inter", "alley", "street", "street_x", "sub_ave", "sub_inter", "sub_street", "seawall",
                                "tunnel_cut", "tunnel_down", "tunnel_flat", "bridge_deck", "gas_station", "skatepark",
                                "stripmall", "lot_ranch", "lot_", "park_court", "park_playground"})
    EXPECT_TRUE(is_ground_model(name)) << name;
  // Near misses: a longer word, another case, a missing underscore, and "alley_fence", which shows
  // that "alley" is not a prefix.
  for (std::string_view name : {"parking", "streets", "Street", "alley_fence", "bridge_pylon", "water", "taxi", "lots"})
    EXPECT_FALSE(is_ground_model(name)) << name;
}

// Without a value the property stays absent, which is a different case from a property of zero.
tesmo::MaterialResource material(std::optional<tesmo::MaterialProperty> emission) {
  tesmo::Material m = tesmo::Material::standard();
  if (emission) (void)m.set_property("emissionStrength", *emission);
  return tesmo::MaterialResource(tesmo::UntypedResource::new_embedded(std::make_unique<tesmo::Material>(m)));
}

tesmo::Surface surface(tesmo::MaterialResource m) {
  tesmo::Surface s;
  s.set_material(std::move(m));
  return s;
}

// Null when the material lacks the property. The lock ends on return and the pointer reaches into
// the material, so the caller must keep the resource alive while reading.
const tesmo::MaterialProperty* property(const tesmo::MaterialResource& m, std::string_view name) {
  tesmo::ResourceDataRef<tesmo::Material> ref(m.untyped().lock());
  return ref->property_ref(name);
}

TEST(MaterialAdjustments, ChangeTheModelsMaterialsInPlace) {
  // Three cases: a colour used by two meshes, no emission at all, and a single number where a
  // colour is expected.
  const tesmo::MaterialResource shared = material(Vector3(1, 2, 0));
  const tesmo::MaterialResource plain = material(std::nullopt);
  const tesmo::MaterialResource odd = material(tesmo::MaterialProperty(2.0f));
  tesmo::Scene scene;
  tesmo::MeshBuilder(tesmo::BaseBuilder()).with_surfaces({surface(shared), surface(plain)}).build(scene.graph);
  tesmo::MeshBuilder(tesmo::BaseBuilder()).with_surfaces({surface(shared), surface(odd)}).build(scene.graph);
  const ModelResource model(tesmo::UntypedResource::new_embedded(
      std::make_unique<tesmo::Model>(tesmo::NodeMapping::UseNames, std::move(scene))));

  // The factor for "street" is 3, so the shared (1, 2, 0) becomes (3, 6, 0) and then (9, 18, 0).
  adjust_emission(model, "street");
  // Two surfaces share the material: it is multiplied once for each.
  EXPECT_EQ(*property(shared, "emissionStrength"), tesmo::MaterialProperty(Vector3(9, 18, 0)));
  EXPECT_EQ(property(plain, "emissionStrength"), nullptr) << "nothing is added";
  EXPECT_EQ(*property(odd, "emissionStrength"), tesmo::MaterialProperty(2.0f)) << "another kind stays";

  // The layer is set, not multiplied, so visiting the shared material twice does no more than
  // visiting it once.
  set_decal_layer(model);
  for (const auto& m : {shared, plain, odd}) EXPECT_EQ(*property(m, "layerIndex"), tesmo::MaterialProperty(uint32_t{1}));
}

}  // namespace
}  // namespace ravonta
