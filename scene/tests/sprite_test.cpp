// The sprite: its quad byte for byte, when it draws, its bounds, its writer, reflection, stored
// form, defaults and clones.
#include "scene/sprite.hpp"

#include <gtest/gtest.h>

#include <cstring>

#include "core/math/frustum.hpp"
#include "material/builtin/builtin_shaders.hpp"
#include "resource/resource_reflect.hpp"
#include "scene/tests/kind_fixtures.hpp"

namespace tesmo {
namespace {

// The copy takes the vertices as they lie in memory. That is fit for comparing because the 40
// bytes are filled without gaps: 12 for the position, 8 for the texture coordinates, 16 for params
// and 4 for the colour.
std::vector<uint8_t> bytes_of(std::span<const SpriteVertex> vertices) {
  std::vector<uint8_t> out(vertices.size() * sizeof(SpriteVertex));
  std::memcpy(out.data(), vertices.data(), out.size());
  return out;
}

TEST(Sprite, LayoutOfItsVertex) {
  using U = VertexAttributeUsage;
  using T = VertexAttributeDataType;
  // The offsets below follow from these sizes: three floats and two floats put params at 20, and
  // four more floats put the colour at 36.
  const std::vector<VertexAttributeDescriptor> expected = {
      {U::Position, T::F32, 3, 0, 0, false}, {U::TexCoord0, T::F32, 2, 0, 1, false},
      {U::Custom0, T::F32, 4, 0, 2, false}, {U::Color, T::U8, 4, 0, 3, true}};
  const auto layout = SpriteVertex::layout();
  EXPECT_EQ(std::vector<VertexAttributeDescriptor>(layout.begin(), layout.end()), expected);
  EXPECT_EQ(offsetof(SpriteVertex, params), 20u);
  EXPECT_EQ(offsetof(SpriteVertex, color), 36u);
  // The layout passes the vertex buffer's checks, at 40 bytes a vertex.
  EXPECT_EQ(VertexBuffer::new_typed(1, std::vector<SpriteVertex>(1)).value().vertex_size(), 40);
}

TEST(Sprite, WritesItsQuadInWorldPosition) {
  test::Stage stage;
  // The rectangle starts at (0.25, 0.5) and measures 0.25 by 0.5, so its far corner is (0.5, 1.0).
  // Unequal sides and an offset make swapped terms visible.
  Sprite& sprite = stage.add<Sprite>(SpriteBuilder(test::placed({1, 2, 3}))
                                         .with_uv_rect(Rectf(0.25f, 0.5f, 0.25f, 0.5f))
                                         .with_color(Color(255, 0, 0, 255))
                                         .build_node());
  test::Collection collection;
  RenderContext context = collection.context(stage.graph);
  EXPECT_FALSE(sprite.gather_render_data(context));
  ASSERT_EQ(collection.storage.pushes.size(), 1u);
  const test::RecordedPush& push = collection.storage.pushes[0];
  EXPECT_TRUE(push.triangles);
  EXPECT_EQ(push.material, *sprite.material());
  EXPECT_EQ(push.render_path, RenderPath::Forward);
  // The node's z of 3 adds 3000 to the largest signed 64-bit value: depth is counted in
  // thousandths.
  EXPECT_EQ(push.sort_index, 9223372036854775807ull + 3000);
  EXPECT_EQ(push.instance.node_handle, sprite.base.self_handle());
  const auto layout = SpriteVertex::layout();
  EXPECT_EQ(push.layout, std::vector<VertexAttributeDescriptor>(layout.begin(), layout.end()));

  const Color red(255, 0, 0, 255);
  // All four vertices sit at the sprite's centre. The params carry the size, the rotation and then
  // the corner as plus or minus 0.5, so the quad gets its extent after this data has been handed
  // over.
  const std::vector<SpriteVertex> expected = {
      {{1, 2, 3}, {0.5f, 0.5f}, {0.2f, 0, 0.5f, 0.5f}, red},
      {{1, 2, 3}, {0.25f, 0.5f}, {0.2f, 0, -0.5f, 0.5f}, red},
      {{1, 2, 3}, {0.25f, 1.0f}, {0.2f, 0, -0.5f, -0.5f}, red},
      {{1, 2, 3}, {0.5f, 1.0f}, {0.2f, 0, 0.5f, -0.5f}, red},
  };
  auto data = push.data.data_ref();
  const auto raw = data->vertex_buffer.raw_data();
  // Comparing raw bytes also catches a field written at the wrong offset, which a comparison of
  // decoded values could hide.
  EXPECT_EQ(std::vector<uint8_t>(raw.begin(), raw.end()), bytes_of(expected));
  EXPECT_EQ(data->geometry_buffer.triangles(), (std::vector<TriangleDefinition>{{0, 1, 2}, {0, 2, 3}}));

  // Both flips: vertex 0 takes (x, y + h), vertex 2 (x + w, y).
  sprite.set_flip_x(true);
  sprite.set_flip_y(true);
  // The quad is built from the current fields, so the flips show without another update of the
  // stage. Compared with the first quad, both coordinates have changed sides.
  const auto flipped = sprite.quad_vertices();
  EXPECT_EQ(flipped[0].tex_coord, Vector2(0.25f, 1.0f));
  EXPECT_EQ(flipped[2].tex_coord, Vector2(0.5f, 0.5f));
}

TEST(Sprite, WhenItDraws) {
  test::Stage stage;
  Sprite& lit = stage.add<Sprite>(SpriteBuilder(test::placed({0, 0, -5})).build_node());
  Sprite& unshadowed = stage.add<Sprite>(SpriteBuilder(std::move(test::placed({0, 0, -5}).with_cast_shadows(false))).build_node());
  // A sprite larger than its unit box stays in view while part of it is; one far off is culled.
  Sprite& big = stage.add<Sprite>(SpriteBuilder(test::placed({3, 0, -5})).with_size(5).build_node());
  Sprite& away = stage.add<Sprite>(SpriteBuilder(test::placed({30, 0, -5})).with_size(5).build_node());
  // The view covers x from -1 to 1. The big sprite at x = 3 with size 5 reaches from -2 to 8 and
  // overlaps it, though its centre lies outside; the far one spans 25 to 35 and does not.
  const Frustum frustum = *Frustum::from_view_projection(glm::ortho(-1.0f, 1.0f, -1.0f, 1.0f, 0.1f, 10.0f));
  // Each call records into a collection of its own, so the count belongs to one sprite and one
  // pass. By default there is no frustum to cull against and the mask has all bits set.
  auto pushes = [&](Sprite& s, std::string_view pass, const Frustum* f = nullptr, uint32_t mask = UINT32_MAX) {
    test::Collection c;
    RenderContext context = c.context(stage.graph, pass, f, mask);
    EXPECT_FALSE(s.gather_render_data(context));
    return c.storage.pushes.size();
  };
  for (Sprite* s : {&lit, &unshadowed}) {
    EXPECT_EQ(pushes(*s, "GBuffer"), 1u);
    EXPECT_EQ(pushes(*s, "Forward"), 1u);
    // Shadow passes get nothing from either sprite, so the cast shadows setting makes no
    // difference here.
    for (const char* pass : {"SpotShadow", "PointShadow", "DirectionalShadow"}) EXPECT_EQ(pushes(*s, pass), 0u);
    // A mask of zero shares no bit with the node's own, which rules the sprite out even without a
    // frustum.
    EXPECT_EQ(pushes(*s, "GBuffer", nullptr, 0), 0u);
  }
  EXPECT_EQ(pushes(big, "GBuffer", &frustum), 1u);
  EXPECT_EQ(pushes(away, "GBuffer", &frustum), 0u);
  lit.base.set_visibility(false);
  // The update runs between the change and the check, so the draw sees the new visibility.
  stage.update();
  EXPECT_EQ(pushes(lit, "GBuffer"), 0u);
}

TEST(Sprite, Bounds) {
  test::Stage stage;
  Sprite& sprite = stage.add<Sprite>(
      SpriteBuilder(test::placed({1, 2, 3}, UnitQuaternion(1, 0, 0, 0), Vector3(10.0f))).with_size(2).build_node());
  EXPECT_EQ(sprite.local_bounds().min, Vector3(-2));
  EXPECT_EQ(sprite.local_bounds().max, Vector3(2));
  // The scale of 10 is left out of the world box: it is the position plus and minus the size, 1 -
  // 2 = -1 to 1 + 2 = 3 along x.
  EXPECT_EQ(sprite.world_bounds().min, Vector3(-1, 0, 1));
  EXPECT_EQ(sprite.world_bounds().max, Vector3(3, 4, 5));
  // A negative size is not corrected and turns the box inside out, with its minimum at 1 and its
  // maximum at -1.
  sprite.set_size(-1);
  EXPECT_GT(sprite.local_bounds().min.x, sprite.local_bounds().max.x);
}

TEST(Sprite, SpritesOfOneMaterialAndDepthShareABundle) {
  test::Stage stage;
  const MaterialResource shared = new_sprite_material();
  // The addresses are kept while more sprites are added, so the graph must not move its nodes when
  // it grows.
  std::vector<Sprite*> sprites;
  for (float z : {-1.0001f, -1.0004f, -1.002f})
    sprites.push_back(&stage.add<Sprite>(SpriteBuilder(test::placed({z, 0, z})).with_material(shared).build_node()));
  // This sprite has the depth of the first but a material made for it alone, so the material has
  // to be part of what picks the bundle.
  sprites.push_back(&stage.add<Sprite>(SpriteBuilder(test::placed({0, 0, -1.0001f})).build_node()));
  test::Collection c;
  RenderContext context = c.context(stage.graph);
  for (Sprite* s : sprites) s->gather_render_data(context);
  // The first two land at depth index 1000 with one material; the third is deeper, the fourth
  // has a material of its own.
  ASSERT_EQ(c.storage.bundles.size(), 3u);
  // Bundle 0 is the one the first two sprites share: twice four vertices, with the indices of the
  // second quad starting at 4.
  auto data = c.storage.bundles[0].data.data_ref();
  EXPECT_EQ(data->vertex_buffer.vertex_count(), 8u);
  EXPECT_EQ(data->geometry_buffer.triangles(),
            (std::vector<TriangleDefinition>{{0, 1, 2}, {0, 2, 3}, {4, 5, 6}, {4, 6, 7}}));
}

TEST(Sprite, WriterOffsetsByTheVerticesFound) {
  // Ten vertices are there already, so the new quad gets the numbers 10 to 13. Indices left at 0
  // to 3 would draw the old ones.
  VertexBuffer vertices = VertexBuffer::new_typed(10, std::vector<SpriteVertex>(10)).value();
  TriangleBuffer triangles;
  const uint64_t vertex_changes = vertices.modifications_counter(), triangle_changes = triangles.modifications_counter();
  const std::array<SpriteVertex, 4> quad = Sprite().quad_vertices();
  Sprite::write_quad_to_bundle(quad, vertices, triangles);
  EXPECT_EQ(vertices.vertex_count(), 14u);
  EXPECT_EQ(triangles.triangles(), (std::vector<TriangleDefinition>{{10, 11, 12}, {10, 12, 13}}));
  // The whole quad counts as one modification of each buffer, not one for each vertex or triangle.
  EXPECT_EQ(vertices.modifications_counter(), vertex_changes + 1);
  EXPECT_EQ(triangles.modifications_counter(), triangle_changes + 1);
  // The new data begins behind ten vertices of 40 bytes and is 4 * 40 = 160 bytes long.
  EXPECT_EQ(std::memcmp(vertices.raw_data().data() + 10 * 40, quad.data(), 160), 0);
}

TEST(Sprite, Reflection) {
  Sprite sprite;
  EXPECT_EQ(test::field_names(sprite),
            (std::vector<std::string>{"base", "uv_rect", "material", "color", "size", "rotation", "flip_x", "flip_y"}));
  sprite.for_each_field([](std::span<const FieldEntry> f) {
    EXPECT_EQ(f[1].descriptor->display_name, "Uv Rect");
    EXPECT_EQ(f[6].descriptor->display_name, "Flip X");
    // The minimum is mere information for an editor; the assignment below stores -1 all the same.
    EXPECT_EQ(f[4].descriptor->min_value, 0.0);
    EXPECT_EQ(f[4].descriptor->step, 0.1);
  });
  // Never clamped; a value of another type changes nothing, flags included.
  SetFieldResult set = test::assign(sprite, "size", ReflectBox::make(-1.0f));
  ASSERT_TRUE(set.is_ok());
  // A successful assignment hands back the value it replaced, here the default size.
  EXPECT_EQ(take<float>(std::move(set).value()).value(), 0.2f);
  EXPECT_EQ(*sprite.size(), -1.0f);
  EXPECT_EQ(sprite.size().flags(), VariableFlags::MODIFIED | VariableFlags::NEED_SYNC);
  // None of these fields holds a uint8_t, so one wrong value serves for all five.
  for (const char* field : {"material", "flip_x", "uv_rect", "color", "rotation"}) {
    SCOPED_TRACE(field);
    EXPECT_TRUE(std::holds_alternative<FieldTypeMismatch>(test::assign(sprite, field, ReflectBox::make(uint8_t{1})).error()));
    EXPECT_EQ(test::flags_of(sprite, field), VariableFlags::MODIFIED);
  }
  EXPECT_EQ(test::mismatch_name(test::assign(sprite, "flip_y", ReflectBox::make(1.0f))), "bool");
  // Lookup goes by the exact field name, in which case matters.
  EXPECT_TRUE(std::holds_alternative<FieldNotFound>(test::assign(sprite, "Size", ReflectBox::make(1.0f)).error()));
  const MaterialResource other = new_sprite_material();
  ASSERT_TRUE(test::assign(sprite, "material", ReflectBox::make(other)).is_ok());
  EXPECT_EQ(*sprite.material(), other);
}

TEST(Sprite, StoredForm) {
  Sprite sprite = SpriteBuilder(BaseBuilder().with_name("Spark"))
                      .with_uv_rect(Rectf(0.5f, 0, 0.5f, 0.5f))
                      .with_color(Color(1, 2, 3, 4))
                      .with_size(3)
                      .with_rotation(0.5f)
                      .with_flip_x(true)
                      .build_sprite();
  Visitor written;
  ASSERT_TRUE(sprite.visit("Sprite", written).is_ok());
  EXPECT_EQ(test::written_keys(written, {"Sprite"}),
            (std::vector<std::string>{"Base", "UvRect", "Material", "Color", "Size", "Rotation", "FlipX", "FlipY"}));
  for (const auto& bytes : test::both_forms([&](Visitor& v) { ASSERT_TRUE(sprite.visit("Sprite", v).is_ok()); })) {
    Visitor reader = load_from_bytes(bytes).value();
    // The reader needs a resource manager on its blackboard to resolve the material and its
    // built-in shader.
    reader.blackboard_insert(test::reading_manager());
    Sprite read;
    ASSERT_TRUE(read.visit("Sprite", reader).is_ok());
    EXPECT_EQ(read.base.name_view(), "Spark");
    EXPECT_EQ(*read.uv_rect(), Rectf(0.5f, 0, 0.5f, 0.5f));
    EXPECT_EQ(*read.color(), Color(1, 2, 3, 4));
    EXPECT_EQ(*read.size(), 3.0f);
    EXPECT_EQ(*read.rotation(), 0.5f);
    EXPECT_TRUE(*read.flip_x());
    EXPECT_FALSE(*read.flip_y());
    EXPECT_EQ(read.material()->resource_uuid(), sprite.material()->resource_uuid());
    EXPECT_EQ(read.material()->data_ref()->shader.untyped(), builtin_sprite_shader().resource);
    // Reading sets the variables without marking them for a sync, and even fields that hold their
    // defaults come back as MODIFIED.
    for (auto [name, flags] : test::inheritable_flags(read)) EXPECT_EQ(flags, VariableFlags::MODIFIED) << name;
  }
  // A size never marked is not written: reading keeps the size and clears its mark.
  Sprite unmarked;
  unmarked.for_each_field_mut([](std::span<const FieldEntryMut> fields) {
    for (const FieldEntryMut& e : fields)
      if (e.descriptor->name == "size")
        e.casts->as_inheritable_variable_mut(e.value, [](VariableAccess* v) { v->put_flags(VariableFlags::NONE); });
  });
  for (const auto& bytes : test::both_forms([&](Visitor& v) { ASSERT_TRUE(unmarked.visit("Sprite", v).is_ok()); })) {
    Visitor reader = load_from_bytes(bytes).value();
    reader.blackboard_insert(test::reading_manager());
    Sprite read;
    // The setter leaves both flags raised. As the key is missing from the data, reading takes away
    // MODIFIED and keeps NEED_SYNC, and the 0.7 stays.
    read.set_size(0.7f);
    ASSERT_TRUE(read.visit("Sprite", reader).is_ok());
    EXPECT_EQ(*read.size(), 0.7f);
    EXPECT_EQ(read.size().flags(), VariableFlags::NEED_SYNC);
  }
}

TEST(Sprite, DefaultsVariantsAndClones) {
  Node a = new_default_sprite(), b = new_default_sprite();
  const Sprite& first = *a.cast<Sprite>();
  const Sprite& second = *b.cast<Sprite>();
  // Each new sprite gets its own material on one common shader, so a change to the material of one
  // does not show on the other.
  EXPECT_FALSE(*first.material() == *second.material());
  EXPECT_EQ(first.material()->data_ref()->shader, second.material()->data_ref()->shader);
  EXPECT_EQ(first.material()->data_ref()->shader.untyped(), builtin_sprite_shader().resource);
  EXPECT_TRUE(first.material()->data_ref()->resource_bindings.empty());
  EXPECT_TRUE(first.material()->untyped().is_ok());
  EXPECT_NE(first.base.instance_id(), second.base.instance_id());
  // The plain constructor gives no name, whereas the variant used further down is called "Sprite".
  EXPECT_TRUE(first.base.name_view().empty());
  EXPECT_EQ(*first.uv_rect(), Rectf(0, 0, 1, 1));
  EXPECT_EQ(*first.color(), Color(255, 255, 255, 255));
  EXPECT_EQ(*first.size(), 0.2f);
  EXPECT_EQ(*first.rotation(), 0.0f);
  EXPECT_FALSE(*first.flip_x() || *first.flip_y());
  for (auto [name, flags] : test::inheritable_flags(first)) EXPECT_EQ(flags, VariableFlags::MODIFIED) << name;
  EXPECT_EQ(first.kind_uuid().to_string(), "60fd7e34-46c1-4ae9-8803-1f5f4c341518");
  EXPECT_EQ(first.type_name(), "tesmo_impl::scene::sprite::Sprite");
  EXPECT_EQ(first.doc().rfind(" Sprite is a billboard which always faces towards the camera.", 0), 0u);
  EXPECT_EQ(first.debug_text().rfind("Sprite { base: Base {", 0), 0u);

  ASSERT_EQ(sprite_variants().size(), 1u);
  EXPECT_EQ(sprite_variants()[0].name, "Sprite (3D)");
  Node variant = sprite_variants()[0].constructor();
  EXPECT_EQ(variant->base().name_view(), "Sprite");
  EXPECT_FALSE(*variant.cast<Sprite>()->material() == *first.material());

  Node copy = first.clone_node();
  // A clone refers to the same material as its source, unlike two sprites made separately, so the
  // two can share a bundle.
  EXPECT_EQ(*copy.cast<Sprite>()->material(), *first.material());
}

}  // namespace
}  // namespace tesmo
