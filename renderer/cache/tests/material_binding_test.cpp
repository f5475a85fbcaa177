/*
 * Checks how named values and materials become the buffers, textures and samplers of a draw. One
 * path draws a pass straight from named bindings against a fake server, whose recorded GL calls
 * and log lines the tests then count. The other resolves a material's bindings into binding
 * groups, with fallbacks for textures that are absent, still loading or of the wrong type, and is
 * checked on those groups without a draw. Both rest on property groups written into staging
 * blocks, which are read back here at their byte offsets.
 */
#include "renderer/cache/material_binding.hpp"

#include <gmock/gmock.h>

#include <cstring>
#include <limits>

#include "material/material_meta.hpp"
#include "renderer/cache/texture_cache.hpp"
#include "renderer/renderer_resources.hpp"
#include "renderer/testing/fake_server.hpp"

namespace tesmo {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Reads floats back out of a staging block: `from` is a byte offset, `count` a number of floats.
// The copy of count * 4 bytes has no bounds check, so the range must lie within what was written
// to the block.
std::vector<float> floats(const UniformStagingBlockBase& block, std::size_t from, std::size_t count) {
  std::vector<float> out(count);
  std::memcpy(out.data(), block.bytes().data() + from, count * 4);
  return out;
}

// Keeps the declaration order, so that name i belongs to property i when both lists go to
// write_property_group.
std::vector<ImmutableString> names_of(std::span<const ShaderProperty> properties) {
  std::vector<ImmutableString> out;
  for (const auto& p : properties) out.emplace_back(p.name);
  return out;
}

// The mapping turns the index of a shader kind into that of a material kind, and the two names
// found there must agree. A kind moved or added on one side without the mapping following it shows
// up as two different names, with the index printed.
TEST(PropertyKinds, ShaderAndMaterialKindsMatchByMeaningNotPosition) {
  for (std::size_t i = 0; i < SHADER_PROPERTY_KIND_NAMES.size(); ++i)
    EXPECT_EQ(SHADER_PROPERTY_KIND_NAMES[i], VariantMeta<MaterialProperty>::names[material_kind_of_shader_kind(i)]) << i;
}

// Holds what a draw needs besides its bindings. The members are initialised before the constructor
// body runs, so the triangle already exists when the renderer resources are made.
class BindingTest : public test::FakeServerTest {
 protected:
  BindingTest() {
    auto created = RendererResources::create(server());
    // gtest's ASSERT macros cannot be used in a constructor, so a failure is reported with EXPECT.
    EXPECT_TRUE(created.is_ok());
    resources.emplace(std::move(created).value());
    // Drops the calls that made the triangle and the resources, so that a test starts from an
    // empty record.
    fake.clear_calls();
  }

  // Builds the set under the name "S", which comes back in program names such as S_Primary. A text
  // that does not build fails the test but gives an empty set, so the caller has no error to
  // unwrap.
  ProgramSet program_set(std::string_view resources_text, std::vector<std::string_view> passes = {"Primary"}) {
    auto set = ProgramSet::from_source(server(), test::definition_text("S", passes, resources_text));
    EXPECT_TRUE(set.is_ok()) << (set.is_ok() ? "" : set.error().message());
    // Making the programs leaves calls behind; without this they would be counted along with those
    // of the draw.
    fake.clear_calls();
    return set.is_ok() ? std::move(set).value() : ProgramSet{};
  }

  // Three indices forming one triangle. The draw checks depend on it: they expect an index count
  // of 3 and a triangle count of 1.
  std::shared_ptr<GeometryBuffer> triangle() {
    static const TriangleIndices indices[] = {{0, 1, 2}};
    GeometryBufferDescriptor desc;
    desc.name = "Triangle";
    desc.elements = ElementsDescriptor::of_triangles(indices);
    desc.buffers.push_back({BufferUsage::StaticDraw, {{0, AttributeKind::Float, 3, false, 0}}, {12, std::nullopt}});
    return server().create_geometry_buffer(desc).value();
  }

  // Draws the fixture's triangle into the back buffer. The tests sort a list of several bindings
  // by name hash before passing it in; a list of one or none is in order as it stands.
  Result<DrawCallStatistics, FrameworkError> draw(const ProgramSet& set, std::span<const NamedBinding> bindings,
                                                  std::uint64_t instances = 1, std::string_view pass = "Primary",
                                                  ElementRange range = ElementRange::all()) {
    auto target = server().back_buffer();
    return set.draw_pass(instances, ImmutableString(pass), *target, *geometry, {0, 0, 4, 4}, bindings, buffers,
                         range);
  }

  std::optional<RendererResources> resources;
  std::shared_ptr<GeometryBuffer> geometry = triangle();
  // One cache serves the whole test, so a second draw meets the buffers that the first one took.
  UniformBufferCache buffers{server_};
  TextureCache textures;
};

// In "properties", a takes bytes 0 to 3 and b, a vec4, starts at the next multiple of 16, so the
// group ends at 16 + 16 = 32 bytes. The other two groups are empty, but the last one carries the
// engine's name prefix, and a draw has to tell them apart.
constexpr std::string_view TEXTURE_AND_GROUPS = R"(
    (name: "diffuseTexture", kind: Texture(kind: Sampler2D, fallback: White), binding: 0),
    (name: "properties", kind: PropertyGroup([(name: "a", kind: Float(value: 2.0)), (name: "b", kind: Vector4())]), binding: 0),
    (name: "empty", kind: PropertyGroup([]), binding: 1),
    (name: "tesmo_cameraData", kind: PropertyGroup([]), binding: 2),
)";

TEST_F(BindingTest, DrawPassBindsTheNamedTexturesAndAFreshBufferPerGroup) {
  ProgramSet set = program_set(TEXTURE_AND_GROUPS);
  // The second binding names no resource of the set and has to be passed over without an error.
  std::vector<NamedBinding> bindings{
      NamedBinding::texture(ImmutableString("diffuseTexture"), resources->white_dummy, resources->nearest_wrap_sampler),
      NamedBinding::texture(ImmutableString("noSuchResource"), resources->black_dummy, resources->nearest_wrap_sampler),
  };
  sort_by_name_hash(std::span<NamedBinding>(bindings));
  auto drawn = draw(set, bindings);
  ASSERT_TRUE(drawn.is_ok()) << drawn.error().message();
  EXPECT_EQ(drawn->triangles, 1u);
  // "properties" (32 bytes of defaults) and the empty group each get a buffer; the camera block
  // is the renderer's and is not bound here.
  EXPECT_EQ(calls("glBufferData(GL_UNIFORM_BUFFER, 32"), 1u);
  // The two points are 0 and 1, those of "properties" and "empty"; the next check makes sure that
  // point 2 is not among them.
  EXPECT_EQ(calls("glBindBufferBase(GL_UNIFORM_BUFFER"), 2u);
  EXPECT_EQ(calls("glBindBufferBase(GL_UNIFORM_BUFFER, 2"), 0u);
  EXPECT_EQ(calls("glDrawElements(GL_TRIANGLES, 3"), 1u);

  fake.clear_calls();
  // Three instances turn the draw into the instanced call: the index count stays 3 and the
  // instance count comes last.
  ASSERT_TRUE(draw(set, bindings, 3).is_ok());
  EXPECT_EQ(calls("glDrawElementsInstanced(GL_TRIANGLES, 3, GL_UNSIGNED_INT, 0, 3)"), 1u);
  // Each call takes buffers of its own within the frame.
  EXPECT_EQ(calls_containing("\"UniformBuffer1\""), 2u);
}

TEST_F(BindingTest, DrawPassFailuresAndTheirTexts) {
  ProgramSet set = program_set(TEXTURE_AND_GROUPS);
  // With no instances the draw ends before the pass is looked up: even an unknown name gives an ok
  // result of zero triangles and not one GL call. The same name with one instance is an error.
  EXPECT_EQ(draw(set, {}, 0, "NoSuchPass").value().triangles, 0u);
  EXPECT_TRUE(fake.calls().empty());
  EXPECT_EQ(draw(set, {}, 1, "NoSuchPass").error().message(), "Custom error: No render pass with name NoSuchPass!");
  // The declared fallback White does not step in here. A direct draw wants the texture bound by
  // name, unlike the material path, where an unbound texture takes its fallback.
  EXPECT_EQ(draw(set, {}).error().message(), "Custom error: No texture bound to diffuseTexture resource binding!");
  const NamedProperty none[] = {{ImmutableString("a"), 1.0f}};
  // A group under a texture's name counts as no texture, so the message is the same as with
  // nothing bound.
  const NamedBinding group_for_texture[] = {NamedBinding::group(ImmutableString("diffuseTexture"), none)};
  EXPECT_EQ(draw(set, group_for_texture).error().message(),
            "Custom error: No texture bound to diffuseTexture resource binding!");
  // Covers the failures above together: each of them ended before a draw call went out.
  EXPECT_EQ(calls("glDraw"), 0u);

  // A property group given as a texture is drawn with its defaults.
  std::vector<NamedBinding> swapped{
      NamedBinding::texture(ImmutableString("diffuseTexture"), resources->white_dummy, resources->nearest_wrap_sampler),
      NamedBinding::texture(ImmutableString("properties"), resources->white_dummy, resources->nearest_wrap_sampler),
  };
  sort_by_name_hash(std::span<NamedBinding>(swapped));
  EXPECT_TRUE(draw(set, swapped).is_ok());

  // The range reaches past the single triangle of the geometry. The bindings are those that have
  // just drawn, so the range alone causes the error, and it is refused rather than cut to fit.
  auto out_of_range = draw(set, swapped, 1, "Primary", ElementRange::specific(0, 5));
  ASSERT_TRUE(out_of_range.is_err());
  EXPECT_TRUE(out_of_range.error().is<framework_error::InvalidElementRange>());
}

TEST_F(BindingTest, DrawPassSkipsTheDrawOfAValueThatIsNotFiniteAndSaysItOnce) {
  ProgramSet set = program_set(TEXTURE_AND_GROUPS);
  const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
  struct Case {
    const char* name;
    NamedProperty value;
    bool drawn;
  };
  // The cases share one program set and their order matters: the first skipped draw logs the
  // message, so the infinite case after it expects none. Swapping the two would move the logged
  // line to the other case.
  const Case cases[] = {
      {"finite", {ImmutableString("a"), 1.0f}, true},
      {"not a number", {ImmutableString("a"), nan}, false},
      {"infinite component", {ImmutableString("b"), Vector4(0, 0, inf, 0)}, false},
      // A value the group does not hold is not written, whatever it is.
      {"not in the group", {ImmutableString("c"), nan}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const NamedProperty values[] = {c.value};
    std::vector<NamedBinding> bindings{
        NamedBinding::texture(ImmutableString("diffuseTexture"), resources->white_dummy, resources->nearest_wrap_sampler),
        NamedBinding::group(ImmutableString("properties"), values)};
    sort_by_name_hash(std::span<NamedBinding>(bindings));
    // A new capture for each case, so that the count below covers its own two frames alone.
    test::LogCapture captured;
    // The second frame draws with the same value: a bad one is skipped again, but the message is
    // not repeated.
    for (int frame = 0; frame < 2; ++frame) {
      fake.clear_calls();
      auto drawn = draw(set, bindings);
      // A skipped draw is still an ok result, with zero triangles; it is not reported as an error.
      ASSERT_TRUE(drawn.is_ok()) << drawn.error().message();
      EXPECT_EQ(calls("glDrawElements"), c.drawn ? 1u : 0u);
      EXPECT_EQ(drawn->triangles, c.drawn ? 1u : 0u);
    }
    // The std::string makes this a comparison of texts; two char pointers would be compared by
    // address.
    EXPECT_EQ(captured.count("A draw of pass Primary was skipped: a value of its group properties is not a finite "
                             "number."),
              c.drawn ? 0u : (c.name == std::string("not a number") ? 1u : 0u));
  }
}

TEST_F(BindingTest, OnlyNamesOfSixBytesOrMoreBeginningWithTheEnginePrefixAreSkipped) {
  ProgramSet set = program_set(R"(
      (name: "tesmo_", kind: Texture(kind: Sampler2D, fallback: White), binding: 0),
      (name: "tesmo", kind: Texture(kind: Sampler2D, fallback: White), binding: 1),
  )");
  // "tesmo_" is exactly the six-byte prefix and is skipped, while "tesmo" is one byte short and is
  // an ordinary texture. As "tesmo_" is declared first, a missing skip would put its name into the
  // message instead.
  EXPECT_EQ(draw(set, {}).error().message(), "Custom error: No texture bound to tesmo resource binding!");
  const NamedBinding bindings[] = {
      NamedBinding::texture(ImmutableString("tesmo"), resources->white_dummy, resources->nearest_wrap_sampler)};
  fake.clear_calls();
  ASSERT_TRUE(draw(set, bindings).is_ok());
  // Unit 1 belongs to "tesmo" and is set; unit 0 belongs to the skipped texture and is left alone.
  EXPECT_EQ(calls("glActiveTexture(GL_TEXTURE1)"), 1u);
  EXPECT_EQ(calls("glActiveTexture(GL_TEXTURE0)"), 0u);
}

TEST(PropertyGroupWriting, NamedValuesOverDefaultsWithArraysToTheirDeclaredLength) {
  namespace p = shader_property;
  // Offsets in the block: flag at 0, tint at 16, long at 32, short at 32 + 16 * 16 = 288, unset at
  // 288 + 256 = 544. An array element takes 16 bytes although a float fills just four of them.
  const std::vector<ShaderProperty> properties{
      {"flag", p::Bool{false}},
      {"tint", p::Color{0, 0, 0, 0}},
      {"long", p::FloatArray{{}, 16}},
      {"short", p::FloatArray{{9, 9}, 16}},
      {"unset", p::Vector2{{7, 8}}},
  };
  // One array is longer than the 16 elements declared and one is shorter, to cover both the cut
  // and the fill.
  std::vector<float> twenty(20), three{1, 2, 3};
  for (int i = 0; i < 20; ++i) twenty[i] = static_cast<float>(i + 1);
  std::vector<NamedProperty> values{
      {ImmutableString("flag"), true},
      {ImmutableString("tint"), Color{255, 128, 0, 255}},
      {ImmutableString("long"), std::span<const float>(twenty)},
      {ImmutableString("short"), std::span<const float>(three)},
      {ImmutableString("notDeclared"), 5.0f},
  };
  sort_by_name_hash(std::span<NamedProperty>(values));
  PropertyGroupBlock block;
  write_property_group(block, properties, names_of(properties), values);
  std::uint32_t word = 0;
  std::memcpy(&word, block.bytes().data(), 4);
  // A bool is stored as a 32-bit integer 1, so it is read back as a word; the float 1.0 would have
  // other bits.
  EXPECT_EQ(word, 1u);
  // Colour bytes are divided by 255, so 128 arrives as about 0.502.
  EXPECT_THAT(floats(block, 16, 4), ElementsAre(1.0f, 128 / 255.0f, 0.0f, 1.0f));
  EXPECT_EQ(floats(block, 32 + 15 * 16, 1)[0], 16.0f);  // the first 16 of 20
  const std::size_t short_at = 32 + 16 * 16;
  EXPECT_EQ(floats(block, short_at + 2 * 16, 1)[0], 3.0f);
  // Elements 3 to 15 were given no value and must be zero, and they still take their room, so that
  // the next property keeps its offset.
  for (int i = 3; i < 16; ++i) EXPECT_EQ(floats(block, short_at + i * 16, 1)[0], 0.0f) << i;
  EXPECT_THAT(floats(block, short_at + 256, 2), ElementsAre(7.0f, 8.0f));
  // 544 + 8 = 552: the block ends with its last value and is not padded to a multiple of 16.
  EXPECT_EQ(block.len(), short_at + 256 + 8);
}

// Needs the server and its log but neither the triangle nor the renderer resources of BindingTest.
class MismatchTest : public test::FakeServerTest {};

TEST_F(MismatchTest, AValueOfAnotherKindLogsAndWritesTheDefaultEveryTime) {
  namespace p = shader_property;
  const std::vector<ShaderProperty> properties{{"color", p::Vector4{{1, 2, 3, 4}}}};
  const NamedProperty values[] = {{ImmutableString("color"), Vector3(9, 9, 9)}};
  // Each round writes into a new block and logs again: unlike the skipped draw of a non-finite
  // value, a mismatch is reported at each write.
  for (int draw = 0; draw < 2; ++draw) {
    PropertyGroupBlock block;
    write_property_group(block, properties, names_of(properties), values);
    EXPECT_THAT(floats(block, 0, 4), ElementsAre(1, 2, 3, 4));
  }
  const std::string expected =
      "[ERROR]: Unable to use material property color because of mismatching types.Expected ShaderProperty { name: "
      "\"color\", kind: Vector4 { value: [[1.0, 2.0, 3.0, 4.0]] } } got Vector3([[9.0, 9.0, 9.0]]). Fallback to shader "
      "default value.";
  EXPECT_EQ(log.count(expected), 2u);

  // The material path follows the same rule.
  Material material;
  MaterialPropertyGroup group;
  group.properties[ImmutableString("color")] = MaterialProperty(Vector3(9, 9, 9));
  material.bind("properties", property_group_binding(group));
  // The definition brings the kinds and defaults, the info the names as ImmutableString; both list
  // the same properties in the same order.
  ShaderResourceDefinition definition{"properties", shader_resource::PropertyGroup{properties}, 0};
  ProgramResource info{ImmutableString("properties"), names_of(properties), EngineResource::None};
  PropertyGroupBlock block;
  write_material_property_group(block, definition, info, material.resource_bindings);
  EXPECT_THAT(floats(block, 0, 4), ElementsAre(1, 2, 3, 4));
  EXPECT_EQ(log.count(expected), 3u);

  // The same name with the declared kind: now the value itself is written, and no line is added to
  // the log.
  group.properties[ImmutableString("color")] = MaterialProperty(Vector4(5, 6, 7, 8));
  material.bind("properties", property_group_binding(group));
  // Emptied so that the next write starts at byte 0, where the check reads.
  block.clear();
  write_material_property_group(block, definition, info, material.resource_bindings);
  EXPECT_THAT(floats(block, 0, 4), ElementsAre(5, 6, 7, 8));
  material.bind("properties", std::optional<TextureResource>());  // a texture under the group's name
  block.clear();
  write_material_property_group(block, definition, info, material.resource_bindings);
  EXPECT_THAT(floats(block, 0, 4), ElementsAre(1, 2, 3, 4));
  // Still three: a texture in place of the group gives the defaults without a line, whereas a
  // value of the wrong kind inside the group logs one.
  EXPECT_EQ(log.count("[ERROR]"), 3u);
}

// The binding numbers 3, 0, 1, 2 differ from the places in the list, so an index mistaken for a
// unit would be noticed.
constexpr std::string_view MATERIAL_TEXTURES = R"(
    (name: "normalTexture", kind: Texture(kind: Sampler2D, fallback: Normal), binding: 3),
    (name: "maskTexture", kind: Texture(kind: Sampler2D, fallback: Black), binding: 0),
    (name: "volumeTexture", kind: Texture(kind: Sampler3D, fallback: Volume), binding: 1),
    (name: "diffuseTexture", kind: Texture(kind: Sampler2D, fallback: White), binding: 2),
)";

class TextureBindingTest : public BindingTest {
 protected:
  // Resolves resource i with the fallback that its own declaration names. std::get throws if that
  // resource is not a texture, so i must point at one.
  ResourceBinding bind(const ProgramSet& set, std::size_t i, const Material& material) {
    const auto& texture = std::get<shader_resource::Texture>(set.resources[i].kind);
    return bind_material_texture(server(), material.resource_bindings, set.resources[i], set.resource_info[i],
                                 *resources, texture.fallback, textures, manager);
  }
};

TEST_F(TextureBindingTest, UnboundTexturesTakeTheirFallbackOnTheirOwnUnit) {
  ProgramSet set = program_set(MATERIAL_TEXTURES);
  Material material;
  material.bind("diffuseTexture", std::optional<TextureResource>());  // bound, but to nothing
  // In the order of declaration, which is also the order of the units below.
  const std::shared_ptr<GpuTexture> expected[] = {resources->normal_dummy, resources->black_dummy,
                                                  resources->volume_dummy, resources->white_dummy};
  const std::uint32_t units[] = {3, 0, 1, 2};
  for (std::size_t i = 0; i < 4; ++i) {
    const ResourceBinding b = bind(set, i, material);
    EXPECT_EQ(b.type, ResourceBinding::Type::Texture);
    EXPECT_EQ(b.texture, expected[i]) << i;
    // The dummies come with the shared linear wrapping sampler, whichever fallback is taken.
    EXPECT_EQ(b.sampler, resources->linear_wrap_sampler);
    EXPECT_EQ(b.binding, units[i]);
  }
  EXPECT_EQ(log.count("[ERROR]"), 0u);
}

TEST_F(TextureBindingTest, ALoadingTextureShowsTheFallbackUntilItCanBeDrawn) {
  ProgramSet set = program_set(MATERIAL_TEXTURES);
  TextureResource texture(UntypedResource::new_pending(Uuid::new_v4(), ResourceKind::External));
  Material material;
  material.bind("diffuseTexture", texture);
  EXPECT_EQ(bind(set, 3, material).texture, resources->white_dummy);

  auto loaded = test::rgba_texture(2, 2, 10);
  // Fills the very resource that the material already holds, so the next bind sees the loaded
  // texture although the material was not bound again.
  texture.untyped().commit_ok(std::make_unique<Texture>(loaded.data_ref().get()));
  const ResourceBinding b = bind(set, 3, material);
  // The binding has to carry the texture and sampler of this cache entry, no longer those of the
  // fallback.
  const TextureCacheEntry* entry = textures.get(server(), manager, texture);
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(b.texture, entry->gpu_texture);
  EXPECT_EQ(b.sampler, entry->gpu_sampler);
  EXPECT_NE(b.sampler, resources->linear_wrap_sampler);
  EXPECT_EQ(b.binding, 2u);
}

TEST_F(TextureBindingTest, APropertyGroupUnderATexturesNameIsLoggedAndFallsBack) {
  ProgramSet set = program_set(MATERIAL_TEXTURES);
  Material material;
  material.bind("normalTexture", property_group_binding({}));
  // Bound twice on purpose: the fallback comes back both times, and the log below holds one line
  // for each bind.
  EXPECT_EQ(bind(set, 0, material).texture, resources->normal_dummy);
  EXPECT_EQ(bind(set, 0, material).texture, resources->normal_dummy);
  EXPECT_EQ(log.count("[ERROR]: Unable to use texture binding normalTexture, types mismatch! Expected Texture { kind: "
                      "Sampler2D, fallback: Normal } got PropertyGroup(MaterialPropertyGroup { properties: {} })"),
            2u);
}

// Resources of the renderer, of the material and of a single instance in one list.
// tesmo_instanceData and tesmo_boneMatrices go to the instance's group, the others to the
// bundle's.
constexpr std::string_view BUNDLE_RESOURCES = R"(
    (name: "tesmo_lightData", kind: PropertyGroup([]), binding: 0),
    (name: "tesmo_sceneDepth", kind: Texture(kind: Sampler2D, fallback: White), binding: 0),
    (name: "tesmo_instanceData", kind: PropertyGroup([]), binding: 1),
    (name: "tesmo_cameraData", kind: PropertyGroup([]), binding: 2),
    (name: "diffuseTexture", kind: Texture(kind: Sampler2D, fallback: White), binding: 1),
    (name: "tesmo_lightsBlock", kind: PropertyGroup([]), binding: 3),
    (name: "tesmo_boneMatrices", kind: PropertyGroup([]), binding: 4),
    (name: "properties", kind: PropertyGroup([(name: "x", kind: Float())]), binding: 5),
    (name: "tesmo_graphicsSettings", kind: PropertyGroup([]), binding: 6),
    (name: "extra", kind: PropertyGroup([(name: "y", kind: Float())]), binding: 7),
)";

TEST_F(BindingTest, BundleGroupsTakeTheRendererBlocksTheMaterialAndTheInstance) {
  ProgramSet set = program_set(BUNDLE_RESOURCES);
  UniformMemoryAllocator memory({4096, 16, 0.0f});
  // Allocating and uploading is what gives the page its buffer. The offsets used below are written
  // by hand and are not those of these two blocks; nothing here draws from them.
  for (int i = 0; i < 2; ++i) {
    UniformStagingBlock<256> block;
    block.push_float(1);
    memory.allocate(block);
  }
  ASSERT_TRUE(memory.upload(server()).is_ok());
  const auto page = memory.page_buffers()[0];

  Material material;
  // A location is a page index, an offset and a size. The pass blocks are those of the camera, the
  // lights and the graphics settings, in this order, as the segments expected below show. The null
  // at the end stands for no scene depth.
  BundleBindingContext context{server(), manager, textures, *resources, memory.page_buffers(),
                               PassBlocks{{0, 16, 128}, {0, 144, 1040}, {0, 1184, 16}}, nullptr};
  // The first number is a binding point: 5 is that of "properties", while 9 belongs to no resource
  // here and must go unused.
  const MaterialBlock groups[] = {{5, {0, 2000, 16}}, {9, {0, 3000, 16}}};
  BindingGroup material_group;
  bind_bundle_resources(set, material, context, {{0, 0, 32}, groups}, material_group);
  const auto b = material_group.bindings();
  // Ten resources, less the two of the instance and less "extra" at point 7, leave seven.
  ASSERT_EQ(b.size(), 7u);  // "extra" has no block: unbound
  auto expect_segment = [&](const ResourceBinding& r, std::uint32_t binding, std::uint64_t offset, std::uint64_t size) {
    EXPECT_EQ(r.type, ResourceBinding::Type::Buffer);
    EXPECT_EQ(r.buffer, page);
    EXPECT_EQ(r.binding, binding);
    EXPECT_FALSE(r.data_usage.everything);
    EXPECT_EQ(r.data_usage.offset, offset);
    EXPECT_EQ(r.data_usage.size, size);
  };
  expect_segment(b[0], 0, 0, 32);
  // Without a scene depth the black dummy stands in, with a nearest clamping sampler rather than
  // the linear wrapping one of material fallbacks.
  EXPECT_EQ(b[1].texture, resources->black_dummy);
  EXPECT_EQ(b[1].sampler, resources->nearest_clamp_sampler);
  expect_segment(b[2], 2, 16, 128);
  EXPECT_EQ(b[3].texture, resources->white_dummy);
  EXPECT_EQ(b[3].binding, 1u);
  expect_segment(b[4], 3, 144, 1040);
  expect_segment(b[5], 5, 2000, 16);
  expect_segment(b[6], 6, 1184, 16);

  context.scene_depth = resources->metallic_dummy;
  // Filling the same group again replaces its contents: had the bindings been appended, index 1
  // would still hold the black dummy.
  bind_bundle_resources(set, material, context, {{0, 0, 32}, groups}, material_group);
  EXPECT_EQ(material_group.bindings()[1].texture, resources->metallic_dummy);

  BindingGroup instance_group;
  // This instance has no bone block, so the renderer's stub buffer is bound whole in its place.
  bind_instance_resources(set, context, {std::nullopt, {0, 256, 656}}, instance_group);
  ASSERT_EQ(instance_group.size(), 2u);
  expect_segment(instance_group.bindings()[0], 1, 256, 656);
  const ResourceBinding& stub = instance_group.bindings()[1];
  EXPECT_EQ(stub.buffer, resources->bone_matrices_stub_uniform_buffer);
  EXPECT_TRUE(stub.data_usage.everything);
  // The stub is as large as the bone block that the second call below passes, 16320 bytes.
  EXPECT_EQ(stub.buffer->size(), 16320u);
  EXPECT_EQ(stub.binding, 4u);
  bind_instance_resources(set, context, {UniformBlockLocation{0, 1024, 16320}, {0, 256, 656}}, instance_group);
  expect_segment(instance_group.bindings()[1], 4, 1024, 16320);
}

TEST_F(BindingTest, ADrawOfAPassWithASwitchUsesTheProgramOfItsValueMadeOnce) {
  auto set = ProgramSet::from_source(server(), R"((name: "S", passes: [(name: "Primary",
        vertex_shader: "void main() { gl_Position = vec4(0.0); }",
        fragment_shader: "out vec4 c; void main() { c = properties.on ? vec4(1.0) : vec4(0.0); }")],
        resources: [(name: "properties", kind: PropertyGroup([(name: "on", kind: Bool(value: true)),
                                                              (name: "x", kind: Float())]), binding: 0)]))");
  ASSERT_TRUE(set.is_ok()) << set.error().message();
  // Draws with `on` set or, for nullopt, left out. A failing ASSERT returns from the lambda alone,
  // so the later draws still run.
  auto draw_with = [&](std::optional<PropertyRef> on) {
    std::vector<NamedProperty> values;
    if (on) values.push_back({ImmutableString("on"), *on});
    const NamedBinding bindings[] = {NamedBinding::group(ImmutableString("properties"), values)};
    auto drawn = draw(*set, bindings);
    ASSERT_TRUE(drawn.is_ok()) << drawn.error().message();
  };
  draw_with(PropertyRef(false));
  draw_with(PropertyRef(false));  // made once
  draw_with(std::nullopt);        // the default, true
  draw_with(PropertyRef(1.0f));   // not a Bool: the default too
  draw_with(PropertyRef(true));
  // Five draws with two values between them make two programs; the value ends the program's name
  // as 0 or 1.
  EXPECT_EQ(log.count("Shader S_Primary_on0 linked successfully!"), 1u);
  EXPECT_EQ(log.count("Shader S_Primary_on1 linked successfully!"), 1u);
  // Each stage's text, as the driver got it.
  const auto& sources = fake.shader_sources;
  // Counts the stage texts in which the read of properties.on was replaced by a constant; a text
  // that still reads the property matches neither. One of each means that neither variant was
  // compiled twice.
  std::size_t with_false = 0, with_true = 0;
  for (const auto& [name, source] : sources) {
    with_false += source.find("c = false ? vec4(1.0) : vec4(0.0);") != std::string::npos;
    with_true += source.find("c = true ? vec4(1.0) : vec4(0.0);") != std::string::npos;
  }
  EXPECT_EQ(with_false, 1u);
  EXPECT_EQ(with_true, 1u);
}

}  // namespace
}  // namespace tesmo
