// The rectangle: its world-space quad, when it draws, its writer, reflection, stored form,
// defaults and clones.
#include "scene/dim2/rectangle.hpp"

#include <gtest/gtest.h>

#include <cstring>

#include "material/builtin/builtin_shaders.hpp"
#include "scene/sprite.hpp"
#include "scene/tests/kind_fixtures.hpp"

namespace tesmo {
namespace {

// Pins the byte layout that the vertex buffer and the shader inputs must agree on. Reordering the
// fields of the vertex, or changing the type of one, has to fail here first.
TEST(Rectangle, LayoutOfItsVertex) {
  using U = VertexAttributeUsage;
  using T = VertexAttributeDataType;
  const std::vector<VertexAttributeDescriptor> expected = {
      {U::Position, T::F32, 3, 0, 0, false}, {U::TexCoord0, T::F32, 2, 0, 1, false}, {U::Color, T::U8, 4, 0, 2, true}};
  const auto layout = RectangleVertex::layout();
  EXPECT_EQ(std::vector<VertexAttributeDescriptor>(layout.begin(), layout.end()), expected);
  // Three position floats take 12 bytes and two texture floats 8, so the colour starts at byte 20.
  // Its four bytes bring the vertex to 24 with no padding.
  EXPECT_EQ(offsetof(RectangleVertex, color), 20u);
  EXPECT_EQ(VertexBuffer::new_typed(1, std::vector<RectangleVertex>(1)).value().vertex_size(), 24);
}

// The node sits at x = 10 with an X scale of 2, so half the width is 1 and the corners land at x =
// 9 and x = 11. The height stays 1, which gives y = 0.5 and y = -0.5.
TEST(Rectangle, WritesItsCornersInWorldSpace) {
  test::Stage stage;
  Rectangle& rectangle = stage.add<Rectangle>(
      RectangleBuilder(test::placed({10, 0, 0}, UnitQuaternion(1, 0, 0, 0), Vector3(2, 1, 1))).with_color(Color(1, 2, 3, 4)).build_node());
  test::Collection collection;
  RenderContext context = collection.context(stage.graph);
  // The call returns false although it draws. Whether anything was drawn shows only in the pushes
  // that the storage recorded.
  EXPECT_FALSE(rectangle.gather_render_data(context));
  ASSERT_EQ(collection.storage.pushes.size(), 1u);
  const test::RecordedPush& push = collection.storage.pushes[0];
  EXPECT_EQ(push.render_path, RenderPath::Forward);
  EXPECT_EQ(push.material, *rectangle.material());
  EXPECT_EQ(push.sort_index, 9223372036854775807ull);
  EXPECT_EQ(push.layout.size(), 3u);
  // The image's left edge on the local +X side: mirrored against the sprite.
  const Color c(1, 2, 3, 4);
  const std::vector<RectangleVertex> expected = {
      {{11, 0.5f, 0}, {0, 0}, c}, {{9, 0.5f, 0}, {1, 0}, c}, {{9, -0.5f, 0}, {1, 1}, c}, {{11, -0.5f, 0}, {0, 1}, c}};
  // Four vertices of 24 bytes make the 96 bytes compared below. The byte comparison works because
  // the vertex has no padding, and it fixes the corner order that the two triangles index.
  auto data = push.data.data_ref();
  ASSERT_EQ(data->vertex_buffer.raw_data().size(), 96u);
  EXPECT_EQ(std::memcmp(data->vertex_buffer.raw_data().data(), expected.data(), 96), 0);
  EXPECT_EQ(data->geometry_buffer.triangles(), (std::vector<TriangleDefinition>{{0, 1, 2}, {0, 2, 3}}));

  // The texture rectangle starts at (0.25, 0.5) and is 0.25 by 0.5 in size, so u runs from 0.25 to
  // 0.5 and v from 0.5 to 1. Flipping swaps only u: corner 0 gets 0.5 where it would have had
  // 0.25.
  rectangle.set_flip_x(true);
  rectangle.set_uv_rect(Rectf(0.25f, 0.5f, 0.25f, 0.5f));
  const auto flipped = rectangle.quad_vertices();
  EXPECT_EQ(flipped[0].tex_coord, Vector2(0.5f, 0.5f));
  EXPECT_EQ(flipped[1].tex_coord, Vector2(0.25f, 0.5f));
  EXPECT_EQ(flipped[2].tex_coord, Vector2(0.25f, 1.0f));

  // Scale 4 by 2 around (1, 1, 1) gives half sizes 2 and 1, so x runs from -1 to 3 and y from 0 to
  // 2. Corners 0 and 2 are opposite ends of a diagonal and cover all four numbers.
  Rectangle& stretched = stage.add<Rectangle>(
      RectangleBuilder(test::placed({1, 1, 1}, UnitQuaternion(1, 0, 0, 0), Vector3(4, 2, 1))).build_node());
  const auto corners = stretched.quad_vertices();
  EXPECT_EQ(corners[0].position, Vector3(3, 2, 1));
  EXPECT_EQ(corners[2].position, Vector3(-1, 0, 1));
  // Its bounds are the kind's defaults: the unit box, placed by the whole transform.
  EXPECT_EQ(stretched.local_bounds().max, Vector3(0.5f));
  // The unit box also has depth, so the bounds reach z = 1 + 0.5 = 1.5 while the quad itself lies
  // flat at z = 1.
  EXPECT_EQ(stretched.world_bounds().max, Vector3(3, 2, 1.5f));
}

TEST(Rectangle, DrawsWhateverItsShadowFlagButNeverIntoShadows) {
  test::Stage stage;
  Rectangle& rectangle = stage.add<Rectangle>(RectangleBuilder(std::move(BaseBuilder().with_cast_shadows(false))).build_node());
  // Each pass gets a fresh collection, so the counts of one pass never add to those of the next.
  auto pushes = [&](std::string_view pass) {
    test::Collection c;
    RenderContext context = c.context(stage.graph, pass);
    EXPECT_FALSE(rectangle.gather_render_data(context));
    return c.storage.pushes.size();
  };
  EXPECT_EQ(pushes("GBuffer"), 1u);
  for (const char* pass : {"SpotShadow", "PointShadow", "DirectionalShadow"}) EXPECT_EQ(pushes(pass), 0u);
}

TEST(RectangleDeathTest, WriterRefusesAnotherVertexSize) {
  VertexBuffer sprite_vertices = VertexBuffer::new_typed(0, std::vector<SpriteVertex>()).value();
  TriangleBuffer triangles;
  // The quad is computed outside the death check, so only the write itself can supply the expected
  // abort.
  const auto quad = Rectangle().quad_vertices();
  EXPECT_DEATH(Rectangle::write_quad_to_bundle(quad, sprite_vertices, triangles),
               "called `Result::unwrap\\(\\)` on an `Err` value");
}

TEST(Rectangle, Reflection) {
  Rectangle rectangle;
  EXPECT_EQ(test::field_names(rectangle),
            (std::vector<std::string>{"base", "color", "uv_rect", "material", "flip_x", "flip_y"}));
  // A wrong value leaves flip_x and its flags alone; the material's variable marks itself first.
  EXPECT_EQ(test::mismatch_name(test::assign(rectangle, "flip_x", ReflectBox::make(1.0f))), "bool");
  EXPECT_EQ(test::flags_of(rectangle, "flip_x"), VariableFlags::MODIFIED);
  // Keeps the material from before the failed assignment, to show below that only the flags
  // changed.
  const MaterialResource before = *rectangle.material();
  EXPECT_EQ(test::mismatch_name(test::assign(rectangle, "material", ReflectBox::make(1.0f))),
            "tesmo_resource::Resource<tesmo_material::Material>");
  EXPECT_EQ(*rectangle.material(), before);
  // The refused value still leaves NEED_SYNC behind, unlike flip_x above. Code that reads this
  // flag cannot take it as proof of a new material.
  EXPECT_EQ(test::flags_of(rectangle, "material"), VariableFlags::MODIFIED | VariableFlags::NEED_SYNC);
  ASSERT_TRUE(test::assign(rectangle, "uv_rect", ReflectBox::make(Rectf(0, 0, 2, 2))).is_ok());
  EXPECT_EQ(rectangle.uv_rect().flags(), VariableFlags::MODIFIED | VariableFlags::NEED_SYNC);
  // An unknown field name has its own error, distinct from the type mismatches above.
  EXPECT_TRUE(std::holds_alternative<FieldNotFound>(test::assign(rectangle, "size", ReflectBox::make(1.0f)).error()));
}

TEST(Rectangle, StoredForm) {
  // The values differ from the defaults checked in the last test, such as white and the full
  // texture rectangle. A field that the reader skipped would therefore show up as a default below.
  Rectangle rectangle = RectangleBuilder(BaseBuilder().with_name("Tile"))
                            .with_color(Color(9, 9, 9, 9))
                            .with_uv_rect(Rectf(0.5f, 0.5f, 0.5f, 0.5f))
                            .with_flip_y(true)
                            .build_rectangle();
  Visitor written;
  ASSERT_TRUE(rectangle.visit("Rectangle", written).is_ok());
  EXPECT_EQ(test::written_keys(written, {"Rectangle"}),
            (std::vector<std::string>{"Base", "Color", "UvRect", "Material", "FlipX", "FlipY"}));
  // Writes the same rectangle in both stored forms and reads each back into a new object, so
  // nothing can survive from the one that was written.
  for (const auto& bytes : test::both_forms([&](Visitor& v) { ASSERT_TRUE(rectangle.visit("Rectangle", v).is_ok()); })) {
    Visitor reader = load_from_bytes(bytes).value();
    // The manager has to be on the blackboard before the visit. The material is checked after the
    // visit through its data and its shader.
    reader.blackboard_insert(test::reading_manager());
    Rectangle read;
    ASSERT_TRUE(read.visit("Rectangle", reader).is_ok());
    EXPECT_EQ(read.base.name_view(), "Tile");
    EXPECT_EQ(*read.color(), Color(9, 9, 9, 9));
    EXPECT_EQ(*read.uv_rect(), Rectf(0.5f, 0.5f, 0.5f, 0.5f));
    EXPECT_TRUE(*read.flip_y());
    EXPECT_EQ(read.material()->data_ref()->shader.untyped(), builtin_standard_2d_shader().resource);
  }
}

TEST(Rectangle, DefaultsVariantsAndClones) {
  // Two default nodes must not share a material, or editing one rectangle would change the other.
  // A clone is the opposite case: at the end of this test it refers to the material of its source.
  Node a = new_default_rectangle(), b = new_default_rectangle();
  const Rectangle& first = *a.cast<Rectangle>();
  EXPECT_FALSE(*first.material() == *b.cast<Rectangle>()->material());
  EXPECT_EQ(first.material()->data_ref()->shader.untyped(), builtin_standard_2d_shader().resource);
  EXPECT_EQ(*first.uv_rect(), Rectf(0, 0, 1, 1));
  EXPECT_EQ(*first.color(), Color(255, 255, 255, 255));
  for (auto [name, flags] : test::inheritable_flags(first)) EXPECT_EQ(flags, VariableFlags::MODIFIED) << name;
  EXPECT_EQ(first.kind_uuid().to_string(), "bb57b5e0-367a-4490-bf30-7f547407d5b5");
  EXPECT_EQ(first.type_name(), "tesmo_impl::scene::dim2::rectangle::Rectangle");
  // A result of 0 from rfind with start position 0 means that the text begins with this prefix.
  // The rest of the debug text is left open.
  EXPECT_EQ(first.debug_text().rfind("Rectangle { base: Base {", 0), 0u);
  ASSERT_EQ(rectangle_variants().size(), 1u);
  EXPECT_EQ(rectangle_variants()[0].name, "Rectangle (2D Sprite)");
  // The variant and the node it builds carry different names, and both are fixed here.
  EXPECT_EQ(rectangle_variants()[0].constructor()->base().name_view(), "Sprite (2D)");
  Node copy = first.clone_node();
  EXPECT_EQ(*copy.cast<Rectangle>()->material(), *first.material());
}

}  // namespace
}  // namespace tesmo
