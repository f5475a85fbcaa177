// The material's operations and the deep copy of a material resource in each resource state.
#include "material/material_data.hpp"

#include <gtest/gtest.h>

#include "material/builtin/builtin_materials.hpp"
#include "material/builtin/builtin_shaders.hpp"
#include "resource/testing/fakes.hpp"
#include "texture/loader.hpp"

namespace tesmo {
namespace {

// Declares a texture and a property group whose "x" defaults to 2.0. Tests use it to show that
// declarations alone create no bindings, and that a value set on the material is stored there and
// not in the shader.
ShaderResource shader_with_resources() {
  ShaderDefinition definition;
  definition.name = "S";
  definition.resources.push_back(ShaderResourceDefinition{"diffuseTexture", shader_resource::Texture{}, 0});
  definition.resources.push_back(ShaderResourceDefinition{
      "properties", shader_resource::PropertyGroup{{ShaderProperty{"x", shader_property::Float{2.0f}}}}, 1});
  return ShaderResource(UntypedResource::new_embedded(std::make_unique<Shader>(std::move(definition))));
}

// No texture data is needed, because the tests only compare the handle they bound with the handle
// they get back.
TextureResource some_texture() { return TextureResource(); }

TEST(MaterialTest, SettingAPropertyCreatesTheGroupOnceAndReplacesValuesOfAnyKind) {
  Material material = Material::from_shader(shader_with_resources());
  // The shader's declarations make no bindings of their own.
  EXPECT_TRUE(material.resource_bindings.empty());

  // With no group present yet, setting a property first creates the binding named
  // `MATERIAL_PROPERTIES_GROUP` and then stores the value in it.
  ASSERT_TRUE(material.set_property("x", 1.0f).is_ok());
  ASSERT_EQ(material.resource_bindings.size(), 1u);
  // The address is kept to show later that further calls reuse this group and do not build a new
  // one.
  const MaterialPropertyGroup* group = as_property_group(*material.binding_ref(MATERIAL_PROPERTIES_GROUP));
  ASSERT_NE(group, nullptr);

  ASSERT_TRUE(material.set_property("x", Vector3(1, 2, 3)).is_ok());
  ASSERT_TRUE(material.set_property("y", true).is_ok());
  // The same group, still one binding; x is now only a 3-vector.
  EXPECT_EQ(as_property_group(*material.binding_ref(MATERIAL_PROPERTIES_GROUP)), group);
  EXPECT_EQ(material.resource_bindings.size(), 1u);
  // Three calls leave two entries: the second "x" replaced the first, although the value changed
  // from a float to a vector.
  EXPECT_EQ(group->properties.size(), 2u);
  EXPECT_EQ(*material.property_ref("x"), MaterialProperty(Vector3(1, 2, 3)));
  // 18 is the index of bool among the property kinds, the same number that is stored as its id in
  // material files.
  EXPECT_EQ(material.property_ref("y")->index(), 18u);
  EXPECT_EQ(material.property_ref("X"), nullptr);
}

TEST(MaterialTest, BindingReplacesWhateverTheNameHeldAndNamesAreCaseSensitive) {
  Material material;
  ASSERT_TRUE(material.set_property("x", 1.0f).is_ok());
  TextureResource texture = some_texture();
  material.bind("properties", texture);
  ASSERT_NE(material.texture_ref("properties"), nullptr);
  EXPECT_EQ(material.texture_ref("properties")->value, texture);
  // The texture took the place of the whole group, so the property "x" went with it.
  EXPECT_EQ(material.property_ref("x"), nullptr);

  material.bind("diffuseTexture", std::nullopt);
  material.bind("DiffuseTexture", property_group_binding({}));
  EXPECT_EQ(material.resource_bindings.size(), 3u);
  // A name bound to no texture is still a binding: `texture_ref` returns a pointer, and only the
  // value behind it is empty.
  EXPECT_FALSE(material.texture_ref("diffuseTexture")->value.has_value());
  // Null here means that the name holds a binding of the other kind, as the next line shows.
  EXPECT_EQ(material.texture_ref("DiffuseTexture"), nullptr);
  EXPECT_NE(as_property_group(*material.binding_ref("DiffuseTexture")), nullptr);
}

TEST(MaterialTest, APropertiesNameBoundToATextureIsAnErrorThatChangesNothing) {
  test::LogCapture log;
  Material material;
  material.bind("properties", std::nullopt);

  auto group = material.property_group_mut();
  ASSERT_TRUE(group.is_err());
  EXPECT_EQ(group.error().to_string(), "There's already a material resource binding with properties!");
  auto set = material.set_property("x", 1.0f);
  ASSERT_TRUE(set.is_err());
  // `set_property` goes through the same group lookup and hands its error on unchanged.
  EXPECT_EQ(set.error(), group.error());

  // Two entries, one for each of the two failed calls above.
  EXPECT_EQ(log.count("[ERROR]: There's already a material resource binding with properties!"), 2u);
  ASSERT_EQ(material.resource_bindings.size(), 1u);
  EXPECT_NE(material.texture_ref("properties"), nullptr);
}

TEST(MaterialTest, CopiesShareHandlesAndOwnTheirValues) {
  Material source = Material::from_shader(shader_with_resources());
  TextureResource texture = some_texture();
  source.bind("diffuseTexture", texture);
  ASSERT_TRUE(source.set_property("list", std::vector<float>{1, 2}).is_ok());

  Material copy = source;
  ASSERT_TRUE(copy.set_property("list", std::vector<float>{3}).is_ok());
  EXPECT_EQ(copy.shader, source.shader);
  EXPECT_EQ(copy.texture_ref("diffuseTexture")->value, texture);
  // The copy got its own list, so replacing it there left the source's values at 1 and 2.
  EXPECT_EQ(*source.property_ref("list"), MaterialProperty(std::vector<float>{1, 2}));
}

// ---- Deep copy of a resource -------------------------------------------------------------

TEST(MaterialDeepCloneTest, OkGivesAnIndependentEmbeddedCopySharingShaderAndTextures) {
  Material material = Material::from_shader(shader_with_resources());
  TextureResource texture = some_texture();
  material.bind("diffuseTexture", texture);
  ASSERT_TRUE(material.set_property("x", 1.0f).is_ok());
  Uuid uuid = Uuid::new_v4();
  // The resource gets its own copy of the material, which leaves `material` free for the
  // comparisons below. Its kind and uuid are chosen so that the Embedded kind and new uuid of the
  // clone stand out.
  MaterialResource source(UntypedResource::new_ok(uuid, ResourceKind::External, std::make_unique<Material>(material)));

  MaterialResource copy = deep_clone(source);
  EXPECT_NE(copy, source);
  EXPECT_NE(copy.resource_uuid(), uuid);
  EXPECT_EQ(copy.untyped().kind(), ResourceKind::Embedded);
  ASSERT_TRUE(copy.is_ok());
  {
    auto data = copy.data_ref();
    // Changes one existing value and adds one binding, so the checks on the source cover both the
    // values and the map that holds them.
    data.get_mut().set_property("x", 5.0f).value();
    data.get_mut().bind("extra", std::nullopt);
    EXPECT_EQ(data->shader, material.shader);
    EXPECT_EQ(data->texture_ref("diffuseTexture")->value, texture);
  }
  auto data = source.data_ref();
  EXPECT_EQ(*data->property_ref("x"), MaterialProperty(1.0f));
  EXPECT_EQ(data->binding_ref("extra"), nullptr);
}

// The expected state is the variant index: 0 for unloaded, 1 for pending, 2 for a load error.
// Unloaded and pending copies keep the uuid, while a failed one gets a new uuid.
TEST(MaterialDeepCloneTest, StatesWithoutDataCopyTheHeaderByTheirOwnRules) {
  Uuid uuid = Uuid::new_v4();
  struct Case {
    const char* name;
    UntypedResource source;
    size_t state;
    bool same_uuid;
  };
  const Case cases[] = {
      {"unloaded", UntypedResource::from_header(ResourceHeader{uuid, ResourceKind::External, ResourceState{}}), 0, true},
      {"pending", UntypedResource::new_pending(uuid, ResourceKind::External), 1, true},
      {"failed", UntypedResource::from_header(ResourceHeader{
                     uuid, ResourceKind::Embedded, ResourceState::load_error("a/b.material", LoadError::message("bad"))}),
       2, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MaterialResource copy = deep_clone(MaterialResource(c.source));
    auto header = copy.untyped().lock();
    // Holds for the failed case as well, whose source is Embedded, so the kind is set by the clone
    // and not copied.
    EXPECT_EQ(header->kind, ResourceKind::External);
    EXPECT_EQ(header->state.index(), c.state);
    EXPECT_EQ(header->uuid == uuid, c.same_uuid);
    if (c.state == 1) {
      // The copy starts with nobody waiting on it.
      EXPECT_TRUE(std::get<StatePending>(header->state.variant()).wakers.empty());
    }
    if (c.state == 2) {
      const auto& failed = std::get<StateLoadError>(header->state.variant());
      const auto& original = std::get<StateLoadError>(c.source.lock()->state.variant());
      EXPECT_EQ(failed.path, "a/b.material");
      // The error object is shared between the two states and not duplicated.
      EXPECT_EQ(failed.error.object(), original.error.object());
    }
  }
}

TEST(MaterialTest, EveryDefaultTexturedMaterialIsNewAndSharesShaderAndTexture) {
  MaterialResource a = new_default_textured_material();
  MaterialResource b = new_default_textured_material();
  EXPECT_FALSE(a == b);
  EXPECT_NE(a.resource_uuid(), b.resource_uuid());
  EXPECT_EQ(a.untyped().kind(), ResourceKind::Embedded);
  for (const MaterialResource& m : {a, b}) {
    auto material = m.data_ref();
    // Handles are compared here, so each new material points to the one built-in shader and not to
    // a copy of it.
    EXPECT_EQ(material->shader.untyped(), builtin_standard_shader().resource);
    const MaterialTextureBinding* texture = material->texture_ref("diffuseTexture");
    ASSERT_NE(texture, nullptr);
    ASSERT_TRUE(texture->value.has_value());
    EXPECT_EQ(texture->value->untyped(), default_texture_built_in().resource);
    // The texture is the only binding: no property group exists until a property is set.
    EXPECT_EQ(material->resource_bindings.size(), 1u);
  }
}

}  // namespace
}  // namespace tesmo
