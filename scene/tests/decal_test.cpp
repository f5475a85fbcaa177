// The decal: defaults, builder, reflection, stored form, bounds and clones.
#include "scene/decal.hpp"

#include <gtest/gtest.h>

#include "scene/tests/kind_fixtures.hpp"

namespace tesmo {
namespace {

// Checks the decal through its three ways of being made, its reflected fields, its stored form,
// and its bounds and clones. Its four inheritable fields begin marked as modified, and that mark
// decides whether visit writes them. Assignment through reflection adds a sync flag, and reading a
// file without a field removes its mark but leaves its value.
TEST(Decal, DefaultsBuilderAndVariant) {
  Node made = new_default_decal();
  Node built = DecalBuilder(BaseBuilder()).build_node();
  Node variant = decal_variants()[0].constructor();
  ASSERT_EQ(decal_variants().size(), 1u);
  EXPECT_EQ(decal_variants()[0].name, "Decal");
  EXPECT_EQ(variant->base().name_view(), "Decal");
  for (const Node* node : {&made, &built, &variant}) {
    const Decal& d = *node->cast<Decal>();
    EXPECT_FALSE(d.diffuse_texture()->has_value());
    EXPECT_FALSE(d.normal_texture()->has_value());
    EXPECT_EQ(*d.color(), Color(255, 255, 255, 255));
    EXPECT_EQ(*d.layer(), 0);
    EXPECT_EQ(test::inheritable_flags(d).size(), 4u);
    for (auto [name, flags] : test::inheritable_flags(d)) EXPECT_EQ(flags, VariableFlags::MODIFIED) << name;
    EXPECT_EQ(d.kind_uuid().to_string(), "c4d24e48-edd1-4fb2-ad82-4b3d3ea985d8");
  }
  EXPECT_EQ(made->doc().rfind(" Decal is an image that gets projected to a geometry of a scene.", 0), 0u);
  EXPECT_EQ(made->debug_text().rfind("Decal { base: Base {", 0), 0u);
  EXPECT_NE(made->debug_text().find("layer: 0 (flags:MOD) }"), std::string::npos) << made->debug_text();
}

TEST(Decal, Reflection) {
  Decal decal;
  EXPECT_EQ(test::field_names(decal),
            (std::vector<std::string>{"base", "diffuse_texture", "normal_texture", "color", "layer"}));
  // The indices follow the order checked above, where the base comes first and the layer is number
  // 4.
  decal.for_each_field([](std::span<const FieldEntry> f) {
    EXPECT_EQ(f[1].descriptor->display_name, "Diffuse Texture");
    EXPECT_EQ(f[4].descriptor->min_value, 0.0);
  });
  SetFieldResult set = test::assign(decal, "layer", ReflectBox::make(uint8_t{3}));
  ASSERT_TRUE(set.is_ok());
  // The replaced value comes back to the caller: the default layer 0.
  EXPECT_EQ(take<uint8_t>(std::move(set).value()).value(), 0);
  EXPECT_EQ(*decal.layer(), 3);
  EXPECT_EQ(decal.layer().flags(), VariableFlags::MODIFIED | VariableFlags::NEED_SYNC);
  // Another type changes nothing, flags included.
  for (const char* field : {"diffuse_texture", "normal_texture", "color"}) {
    // A uint8_t suits the layer but neither the textures nor the colour. The flags must still be
    // exactly MODIFIED, since a successful assignment would have added NEED_SYNC.
    EXPECT_TRUE(std::holds_alternative<FieldTypeMismatch>(test::assign(decal, field, ReflectBox::make(uint8_t{3})).error()));
    EXPECT_EQ(test::flags_of(decal, field), VariableFlags::MODIFIED) << field;
  }
  // The literal 3 is an int, and reflection does not convert it to the one-byte type, although the
  // value would fit.
  EXPECT_EQ(test::mismatch_name(test::assign(decal, "layer", ReflectBox::make(3))), "u8");
  EXPECT_EQ(test::mismatch_name(test::assign(decal, "base", ReflectBox::make(3))), "tesmo_impl::scene::base::Base");
}

TEST(Decal, StoredForm) {
  Decal decal = DecalBuilder(BaseBuilder().with_name("Hole")).with_color(Color(10, 20, 30, 40)).with_layer(7).build_decal();
  Visitor written;
  ASSERT_TRUE(decal.visit("Decal", written).is_ok());
  EXPECT_EQ(test::written_keys(written, {"Decal"}),
            (std::vector<std::string>{"Base", "DiffuseTexture", "NormalTexture", "Color", "Layer"}));
  for (const auto& bytes : test::both_forms([&](Visitor& v) { ASSERT_TRUE(decal.visit("Decal", v).is_ok()); })) {
    Visitor reader = load_from_bytes(bytes).value();
    Decal read;
    ASSERT_TRUE(read.visit("Decal", reader).is_ok());
    EXPECT_EQ(read.base.name_view(), "Hole");
    EXPECT_EQ(*read.color(), Color(10, 20, 30, 40));
    EXPECT_EQ(*read.layer(), 7);
  }
  // Without "Layer" the layer keeps its value and loses its mark.
  Decal unmarked;
  // Clears the mark of the layer alone, so the other three fields are still written. The layer is
  // an inheritable variable, so the pointer passed to the callback needs no null check here.
  unmarked.for_each_field_mut([](std::span<const FieldEntryMut> fields) {
    for (const FieldEntryMut& e : fields)
      if (e.descriptor->name == "layer")
        e.casts->as_inheritable_variable_mut(e.value, [](VariableAccess* v) { v->put_flags(VariableFlags::NONE); });
  });
  for (const auto& bytes : test::both_forms([&](Visitor& v) { ASSERT_TRUE(unmarked.visit("Decal", v).is_ok()); })) {
    Visitor reader = load_from_bytes(bytes).value();
    Decal read;
    // Differs from the default 0 and is set before reading, so a kept value can be told apart from
    // one that was reset.
    read.set_layer(5);
    ASSERT_TRUE(read.visit("Decal", reader).is_ok());
    EXPECT_EQ(*read.layer(), 5);
    // The setter does not protect the mark: reading a file without the field clears it.
    EXPECT_FALSE(read.layer().is_modified());
  }
}

TEST(Decal, BoundsAndClones) {
  test::Stage stage;
  const TextureResource diffuse = texture_resource::new_cube_render_target(2);
  // A scale of 2 and an offset on each axis make the world bounds differ from the local ones.
  Decal& decal = stage.add<Decal>(DecalBuilder(test::placed({1, 2, 3}, UnitQuaternion(1, 0, 0, 0), Vector3(2.0f)))
                                      .with_diffuse_texture(diffuse)
                                      .build_node());
  EXPECT_EQ(decal.local_bounds().max, Vector3(0.5f));
  // The local box reaches 0.5 from its centre. Scaled by 2 it reaches 1, so around (1, 2, 3) it
  // spans (0, 1, 2) to (2, 3, 4).
  EXPECT_EQ(decal.world_bounds().min, Vector3(0, 1, 2));
  EXPECT_EQ(decal.world_bounds().max, Vector3(2, 3, 4));
  // Decals give the collector nothing of their own.
  test::Collection collection;
  RenderContext context = collection.context(stage.graph);
  EXPECT_FALSE(decal.gather_render_data(context));
  EXPECT_TRUE(collection.storage.pushes.empty());
  // The clone must hold the same texture as the original, not an empty slot.
  Node copy = decal.clone_node();
  EXPECT_EQ(*copy.cast<Decal>()->diffuse_texture(), std::optional<TextureResource>(diffuse));
}

}  // namespace
}  // namespace tesmo
