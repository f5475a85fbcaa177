/*
 * Checks how texture resources turn into GPU textures and samplers, using a fake GL that records
 * its calls as text. A lookup goes through the slot number in the texture's cache_index and
 * compares two counters: one decides whether pixels are uploaded again, the other whether the
 * sampler is remade. A test that edits a texture with an entry must therefore also raise the
 * matching counter. The table tests cover the plain functions behind the alpha and single-texel
 * values that entries carry along.
 */
#include "renderer/cache/texture_cache.hpp"

#include <gmock/gmock.h>

#include <cstring>
#include <limits>

#include "resource/registry.hpp"
#include "renderer/testing/fake_server.hpp"

namespace tesmo {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Shortens the calls under test. The slot and data helpers are used here on loaded textures alone,
// while get also takes pending and failed ones.
class TextureCacheTest : public test::FakeServerTest {
 protected:
  const TextureCacheEntry* get(const TextureResource& texture) { return cache.get(server(), manager, texture); }
  Texture& data(const TextureResource& texture) { return texture.data_ref().get_mut(); }
  std::uint64_t slot(const TextureResource& texture) { return data(texture).cache_index->load(); }

  TextureCache cache;
};

TEST_F(TextureCacheTest, TexturesThatCannotBeDrawnYetGiveNothingAndLogNothing) {
  TextureResource pending(UntypedResource::new_pending(Uuid::new_v4(), ResourceKind::External));
  TextureResource failed(UntypedResource::new_load_error(ResourceKind::External, "a.png", LoadError::message("x")));
  // A texture that failed to load is treated like one still loading: the lookup gives null, and an
  // explicit upload returns the same error text for both.
  for (const TextureResource* t : {&pending, &failed}) {
    EXPECT_EQ(get(*t), nullptr);
    EXPECT_EQ(cache.upload(server(), manager, *t).error().message(), "Custom error: Texture is not loaded yet!");
  }
  // Neither path may reach GL or the log, since a lookup can be repeated while a texture is still
  // loading.
  EXPECT_EQ(calls("glGenTextures"), 0u);
  EXPECT_TRUE(log.lines().empty());
}

TEST_F(TextureCacheTest, FirstLookupBuildsTextureAndSamplerNamedAfterTheRegisteredPath) {
  TextureResource texture = test::rgba_texture(2, 1);
  {
    // The braces end the hold on the manager's state before get runs, which has to find the
    // registered path for the label.
    auto state = manager.state();
    lock_with_timeout(*state->registry)->paths[texture.resource_uuid()] = "textures/wall.png";
  }
  Texture& t = data(texture);
  // No counter is raised for these edits because there is no entry yet; the first lookup builds
  // from the fields as they are.
  t.minification_filter = TextureMinificationFilter::Nearest;
  t.s_wrap_mode = TextureWrapMode::ClampToEdge;
  const TextureCacheEntry* entry = get(texture);
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(slot(texture), 0u);
  EXPECT_EQ(entry->data_modifications, t.modifications_counter);
  EXPECT_EQ(entry->sampler_modifications, t.sampler_properties_modifications);
  EXPECT_EQ(calls("glGenTextures"), 1u);
  EXPECT_EQ(calls("glGenSamplers"), 1u);
  // The 17 is the length of the path. The fake numbers textures and samplers in one sequence, so
  // the texture is 1 and its sampler, below, is 2.
  EXPECT_EQ(calls("glObjectLabel(GL_TEXTURE, 1, 17, \"textures/wall.png\")"), 1u);
  EXPECT_EQ(calls("glSamplerParameteri(2, GL_TEXTURE_MIN_FILTER, GL_NEAREST)"), 1u);
  EXPECT_EQ(calls("glSamplerParameteri(2, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE)"), 1u);

  // With both counters unchanged, a lookup and an explicit upload issue no GL call, and the entry
  // stays at the same address.
  fake.clear_calls();
  EXPECT_EQ(get(texture), entry);
  EXPECT_TRUE(cache.upload(server(), manager, texture).is_ok());
  EXPECT_TRUE(fake.calls().empty());
}

TEST_F(TextureCacheTest, ChangedPixelsUploadOnceAndChangedSamplingRemakesTheSamplerOnce) {
  TextureResource texture = test::rgba_texture(1, 1);
  ASSERT_NE(get(texture), nullptr);
  fake.clear_calls();
  data(texture).bytes.bytes = {1, 2, 3, 4};
  // Writing the bytes does not mark the texture as changed; the counter does. The two lookups that
  // follow must give one upload, as the first stores the new count in the entry.
  ++data(texture).modifications_counter;
  get(texture);
  get(texture);
  EXPECT_EQ(calls("glTexImage2D"), 1u);
  EXPECT_EQ(calls("glGenSamplers"), 0u);

  data(texture).magnification_filter = TextureMagnificationFilter::Nearest;
  ++data(texture).sampler_properties_modifications;
  // The sampler is remade inside this first lookup, so old_sampler already holds the replacement.
  // The second lookup finds equal counters and returns the same one.
  const auto old_sampler = get(texture)->gpu_sampler;
  const auto new_sampler = get(texture)->gpu_sampler;
  EXPECT_EQ(calls("glGenSamplers"), 1u);
  EXPECT_EQ(calls("glTexImage2D"), 1u);
  EXPECT_EQ(old_sampler, new_sampler);
  // Sampler 3 is the replacement: the texture took 1 and the first sampler 2.
  EXPECT_EQ(calls("glSamplerParameteri(3, GL_TEXTURE_MAG_FILTER, GL_NEAREST)"), 1u);
}

TEST_F(TextureCacheTest, AFailedReplacementSamplerKeepsTheOldOneAndIsRetried) {
  TextureResource texture = test::rgba_texture(1, 1);
  const auto first = get(texture)->gpu_sampler;
  ++data(texture).sampler_properties_modifications;
  fake.failing.insert("glGenSamplers");
  // Three lookups with sampler creation failing still return an entry, so the texture stays
  // drawable with its earlier settings, and the failure is logged once rather than per frame.
  for (int frame = 0; frame < 3; ++frame) {
    const TextureCacheEntry* entry = get(texture);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->gpu_sampler, first);
  }
  EXPECT_EQ(log.count("Failed to create GPU sampler for texture."), 1u);
  fake.failing.clear();
  // No counter is raised between the failure and this lookup, so the failed attempt must not have
  // been recorded as done. The next line checks that the count is caught up after success.
  EXPECT_NE(get(texture)->gpu_sampler, first);
  EXPECT_EQ(get(texture)->sampler_modifications, data(texture).sampler_properties_modifications);
}

TEST_F(TextureCacheTest, ACreationFailureIsLoggedOnceHoweverManyFramesAsk) {
  TextureResource texture = test::rgba_texture(1, 1);
  fake.failing.insert("glGenTextures");
  // A failed creation leaves no entry, so the slot stays unassigned and the lookup gives null,
  // while the log gets one line for four frames.
  for (int frame = 0; frame < 4; ++frame) EXPECT_EQ(get(texture), nullptr);
  EXPECT_EQ(log.count("[ERROR]: Failed to create GPU texture from texture. Reason: "), 1u);
  EXPECT_EQ(slot(texture), CACHE_INDEX_UNASSIGNED);
  // The quiet log does not hide the failure from a direct caller: upload still reports it.
  EXPECT_TRUE(cache.upload(server(), manager, texture).is_err());
  fake.failing.clear();
  // The earlier failure is not final; once GL works again the same unchanged texture gets its
  // entry.
  EXPECT_NE(get(texture), nullptr);
}

TEST_F(TextureCacheTest, UnusedTexturesAgeOutAndAReturningOneGetsAFreshEntry) {
  TextureResource first = test::rgba_texture(1, 1), second = test::rgba_texture(1, 1);
  get(first);
  get(second);
  // After this step only second is looked up, which renews its time. The next 30 seconds bring
  // first to 60 without use, so it is dropped and second stays in slot 1.
  cache.update(30.0f);
  get(second);
  cache.update(30.0f);  // first reaches exactly 0.0
  EXPECT_EQ(slot(first), CACHE_INDEX_UNASSIGNED);
  EXPECT_EQ(slot(second), 1u);

  TextureResource third = test::rgba_texture(1, 1);
  const auto third_texture = get(third)->gpu_texture;
  EXPECT_EQ(slot(third), 0u);
  // Slot 0 now belongs to third. The cell of first was set to unassigned, so it does not pick up
  // that entry but builds its own in slot 2.
  const TextureCacheEntry* again = get(first);
  ASSERT_NE(again, nullptr);
  EXPECT_NE(again->gpu_texture, third_texture);
  EXPECT_EQ(slot(first), 2u);
}

TEST_F(TextureCacheTest, RegisterTakesTheGivenTextureAlsoOverAnExistingEntry) {
  TextureResource target = test::rgba_texture(4, 4);
  GpuTextureDescriptor desc;
  desc.kind = GpuTextureKind::rectangle(4, 4);
  auto drawn = server().create_texture(desc).value();
  ASSERT_TRUE(cache.register_texture(server(), target, drawn).is_ok());
  // The lookup must hand back the registered texture itself, not one made from the resource's
  // bytes.
  EXPECT_EQ(get(target)->gpu_texture, drawn);

  // Sampled before its first render, then made anew at a resize: the new texture shows.
  TextureResource sampled = test::rgba_texture(4, 4);
  const auto placeholder = get(sampled)->gpu_texture;
  auto resized = server().create_texture(desc).value();
  // The raised counter makes the existing entry look out of date. Registering has to store the
  // current count as well, or the next lookup would upload the resource's bytes over the drawn
  // picture.
  data(sampled).modifications_counter += 3;
  fake.clear_calls();
  ASSERT_TRUE(cache.register_texture(server(), sampled, resized).is_ok());
  const TextureCacheEntry* entry = get(sampled);
  EXPECT_EQ(entry->gpu_texture, resized);
  EXPECT_NE(entry->gpu_texture, placeholder);
  EXPECT_EQ(entry->data_modifications, data(sampled).modifications_counter);
  EXPECT_EQ(calls("glTexImage2D"), 0u);  // the drawn picture is not overwritten by the bytes

  TextureResource pending(UntypedResource::new_pending(Uuid::new_v4(), ResourceKind::External));
  // A pending resource has no texture data to attach an entry to, so registering reports an error.
  EXPECT_TRUE(cache.register_texture(server(), pending, drawn).is_err());
}

TEST(TextureCacheTables, PixelKindsMapByNameAndKindsKeepTheirSizes) {
  // The two enums are matched by name, so their numeric order may differ. The loop walks every
  // value below the count, and the index in the message tells which one failed.
  for (std::uint32_t i = 0; i < TEXTURE_PIXEL_KIND_COUNT; ++i) {
    const auto kind = static_cast<TexturePixelKind>(i);
    EXPECT_EQ(std::string_view(pixel_kind_name(gpu_pixel_kind(kind))), pixel_kind_name(kind)) << i;
  }
  // The sizes are unequal within each kind, so swapped width, height or depth would show.
  EXPECT_EQ(gpu_texture_kind(TextureKind::Line{7}), GpuTextureKind::line(7));
  EXPECT_EQ(gpu_texture_kind(TextureKind::Rectangle{3, 5}), GpuTextureKind::rectangle(3, 5));
  EXPECT_EQ(gpu_texture_kind(TextureKind::Cube{9}), GpuTextureKind::cube(9));
  EXPECT_EQ(gpu_texture_kind(TextureKind::Volume{2, 3, 4}), GpuTextureKind::volume(2, 3, 4));
}

TEST(TextureCacheTables, LeastAlphaReadsTheAlphaOfEveryTexelOfEveryLevel) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  auto floats = [](std::initializer_list<float> values) {
    // Four bytes per float; the copy keeps the exact bit patterns, including that of NaN.
    std::vector<std::uint8_t> bytes(values.size() * 4);
    std::memcpy(bytes.data(), values.begin(), bytes.size());
    return bytes;
  };
  struct Case {
    const char* what;
    TexturePixelKind kind;
    std::vector<std::uint8_t> bytes;
    float least;
    // Rows that leave this out get Repeat, under which the border is not sampled.
    TextureWrapMode t_wrap = TextureWrapMode::Repeat;
  };
  // A format without alpha reads as 1, the value GL fills in. Where alpha cannot be read or
  // bounded, as with compressed blocks, NaN, no bytes or a border, the answer is 0, the lowest
  // bound. The 16-bit row stores FF 7F, low byte first, which is 0x7FFF; the levels row has alphas
  // 255, 200 and 51 and gives 0.2.
  const Case cases[] = {
      {"no alpha channel", TexturePixelKind::RGB8, {0, 0, 0}, 1.0f},
      {"one red channel", TexturePixelKind::R8, {0}, 1.0f},
      // Level 0 of two texels and level 1 of one; the last alpha is the least.
      {"rgba levels", TexturePixelKind::RGBA8, {0, 0, 0, 255, 9, 9, 9, 200, 0, 0, 0, 51}, 51 / 255.0f},
      {"bgra", TexturePixelKind::BGRA8, {0, 0, 0, 255, 0, 0, 0, 0}, 0.0f},
      {"luminance and alpha", TexturePixelKind::LuminanceAlpha8, {0, 255, 255, 102}, 102 / 255.0f},
      {"16-bit alpha", TexturePixelKind::RGBA16, {0, 0, 0, 0, 0, 0, 0xFF, 0x7F}, 0x7FFF / 65535.0f},
      {"float alpha", TexturePixelKind::RGBA32F, floats({0, 0, 0, 0.5f, 0, 0, 0, 2.0f}), 0.5f},
      {"float alpha not a number", TexturePixelKind::RGBA32F, floats({0, 0, 0, nan}), 0.0f},
      {"block-compressed alpha is not read", TexturePixelKind::DXT5RGBA, std::vector<std::uint8_t>(16, 255), 0.0f},
      {"no bytes", TexturePixelKind::RGBA8, {}, 0.0f},
      {"the border can be sampled", TexturePixelKind::RGB8, {0, 0, 0}, 0.0f, TextureWrapMode::ClampToBorder},
  };
  for (const Case& c : cases) {
    Texture texture;
    texture.pixel_kind = c.kind;
    texture.bytes.bytes = c.bytes;
    texture.t_wrap_mode = c.t_wrap;
    // Compared exactly, so the function has to divide the same way as the table, by 255 or 65535
    // in float.
    EXPECT_EQ(least_texel_alpha(texture), c.least) << c.what;
  }
}

TEST(TextureCacheTables, ASingleTexelIsReadOnlyWhereEverySampleReadsItToTheBit) {
  auto floats = [](std::initializer_list<float> values) {
    std::vector<std::uint8_t> bytes(values.size() * 4);
    std::memcpy(bytes.data(), values.begin(), bytes.size());
    return bytes;
  };
  using Texel = std::optional<std::array<float, 4>>;
  // 128 is a power of two, so 128 / 255 rounded equals 128 times the rounded 1 / 255. Both ways of
  // converting the byte agree to the bit, unlike the byte 3 in the table.
  const float half = 128.0f / 255.0f;
  struct Case {
    const char* what;
    TexturePixelKind kind;
    std::vector<std::uint8_t> bytes;
    Texel texel;
    // Rows are filled by position, so one that sets a later field must repeat the ones before it,
    // and a new field belongs at the end.
    std::uint32_t side = 1;
    float anisotropy = 1.0f;
    TextureWrapMode t_wrap = TextureWrapMode::Repeat;
    std::uint64_t base_level = 0;
  };
  // Channels the format lacks come out as 0, and alpha as 1. Negative zero, subnormals and
  // infinity give no texel, since filtering arithmetic need not return them bit for bit. More than
  // one texel, anisotropy, a border or a base level above 0 also rule it out, as a sample may then
  // not read exactly this texel.
  const Case cases[] = {
      {"white", TexturePixelKind::RGBA8, {255, 255, 255, 255}, std::array<float, 4>{1, 1, 1, 1}},
      {"black", TexturePixelKind::RGB8, {0, 0, 0}, std::array<float, 4>{0, 0, 0, 1}},
      {"flat normal", TexturePixelKind::RGB8, {128, 128, 255}, std::array<float, 4>{half, half, 1, 1}},
      {"red alone", TexturePixelKind::R8, {255}, std::array<float, 4>{1, 0, 0, 1}},
      {"red and green", TexturePixelKind::RG8, {0, 128}, std::array<float, 4>{0, half, 0, 1}},
      // 3 / 255 rounded and 3 times the rounded 1 / 255 are a bit apart.
      {"a byte read two ways", TexturePixelKind::RGBA8, {3, 0, 0, 255}, std::nullopt},
      {"floats", TexturePixelKind::RGB32F, floats({0.25f, -3.0f, 1e10f}), std::array<float, 4>{0.25f, -3, 1e10f, 1}},
      {"a float zero", TexturePixelKind::R32F, floats({0.0f}), std::array<float, 4>{0, 0, 0, 1}},
      {"a negative zero", TexturePixelKind::R32F, floats({-0.0f}), std::nullopt},
      {"a subnormal", TexturePixelKind::R32F, floats({std::numeric_limits<float>::denorm_min()}), std::nullopt},
      {"an infinity", TexturePixelKind::R32F, floats({std::numeric_limits<float>::infinity()}), std::nullopt},
      {"another kind", TexturePixelKind::BGRA8, {255, 255, 255, 255}, std::nullopt},
      {"sRGB", TexturePixelKind::SRGBA8, {255, 255, 255, 255}, std::nullopt},
      {"four texels", TexturePixelKind::R8, std::vector<std::uint8_t>(4, 255), std::nullopt, 2},
      {"anisotropic", TexturePixelKind::R8, {255}, std::nullopt, 1, 16.0f},
      {"the border can be sampled", TexturePixelKind::R8, {255}, std::nullopt, 1, 1.0f, TextureWrapMode::ClampToBorder},
      {"no level 0", TexturePixelKind::R8, {255}, std::nullopt, 1, 1.0f, TextureWrapMode::Repeat, 1},
      {"no bytes", TexturePixelKind::RGBA8, {}, std::nullopt},
  };
  for (const Case& c : cases) {
    Texture texture;
    // The side is used for both dimensions, so a side of 2 makes the four-texel row.
    texture.kind = TextureKind::Rectangle{c.side, c.side};
    texture.pixel_kind = c.kind;
    texture.bytes.bytes = c.bytes;
    texture.anisotropy = c.anisotropy;
    texture.t_wrap_mode = c.t_wrap;
    texture.base_level = c.base_level;
    EXPECT_EQ(single_texel(texture), c.texel) << c.what;
  }
}

// The cached value follows the pixels, the sampling settings and a texture drawn into.
TEST_F(TextureCacheTest, TheEntrysLeastAlphaFollowsThePixelsAndTheBorder) {
  TextureResource texture = test::rgba_texture(1, 1);
  // The helper's texture starts out opaque, so the later drop to 0 comes from the new bytes.
  EXPECT_EQ(get(texture)->least_alpha, 1.0f);
  data(texture).bytes.bytes = {1, 2, 3, 0};
  ++data(texture).modifications_counter;
  EXPECT_EQ(get(texture)->least_alpha, 0.0f);
  data(texture).bytes.bytes = {1, 2, 3, 255};
  ++data(texture).modifications_counter;
  EXPECT_EQ(get(texture)->least_alpha, 1.0f);
  // The bytes stay as they are and just the sampler counter moves, so the value must be worked out
  // again on sampler changes too. This covers the S axis; the table above covers T.
  data(texture).s_wrap_mode = TextureWrapMode::ClampToBorder;
  ++data(texture).sampler_properties_modifications;
  EXPECT_EQ(get(texture)->least_alpha, 0.0f);
  data(texture).s_wrap_mode = TextureWrapMode::Repeat;
  ++data(texture).sampler_properties_modifications;
  EXPECT_EQ(get(texture)->least_alpha, 1.0f);
  auto drawn = server().create_2d_render_target("Drawn", PixelKind::RGBA8, 1, 1).value();
  ASSERT_TRUE(cache.register_texture(server(), texture, drawn).is_ok());
  // The resource's own bytes still have alpha 255, but they no longer describe what is sampled, so
  // the entry falls back to the lowest bound.
  EXPECT_EQ(get(texture)->least_alpha, 0.0f);
}

// So does the single texel: a drawn picture is not known.
TEST_F(TextureCacheTest, TheEntrysSingleTexelFollowsThePixelsAndTheSampler) {
  TextureResource texture = test::rgba_texture(1, 1);
  // The single texel is given only at an anisotropy of 1, so it is set before the first lookup.
  data(texture).anisotropy = 1.0f;
  ++data(texture).sampler_properties_modifications;
  EXPECT_EQ(get(texture)->single_texel, (std::array<float, 4>{1, 1, 1, 1}));
  // 0, 128 and 255 are bytes that convert exactly, so the texel is known; a byte such as 3 would
  // give none here.
  data(texture).bytes.bytes = {0, 128, 255, 0};
  ++data(texture).modifications_counter;
  EXPECT_EQ(get(texture)->single_texel, (std::array<float, 4>{0, 128.0f / 255.0f, 1, 0}));
  data(texture).anisotropy = 16.0f;
  ++data(texture).sampler_properties_modifications;
  EXPECT_EQ(get(texture)->single_texel, std::nullopt);
  data(texture).anisotropy = 1.0f;
  ++data(texture).sampler_properties_modifications;
  // Restoring the anisotropy brings the texel back with the pixel counter unchanged, so it is read
  // again from the bytes the resource still holds.
  EXPECT_NE(get(texture)->single_texel, std::nullopt);
  auto drawn = server().create_2d_render_target("Drawn", PixelKind::RGBA8, 1, 1).value();
  ASSERT_TRUE(cache.register_texture(server(), texture, drawn).is_ok());
  // Bytes and sampler would still qualify; it is the registered texture, whose contents are
  // unknown to the cache, that clears the value.
  EXPECT_EQ(get(texture)->single_texel, std::nullopt);
}

}  // namespace
}  // namespace tesmo
