// What the renderer's own shaders compute, drawn through ProgramSet::draw_pass on llvmpipe into
// tiny targets, and what the fallback resources hold.
#include <gmock/gmock.h>

#include <fmt/format.h>
#include <glm/gtc/matrix_transform.hpp>

#include <array>
#include <cmath>
#include <cstring>
#include <optional>
#include <initializer_list>
#include <set>
#include <string_view>
#include <utility>
#include <vector>

#include "renderer/testing/gl_renderer.hpp"
#include "renderer/cache/material_binding.hpp"
#include "renderer/fxaa.hpp"
#include "renderer/renderer_resources.hpp"
#include "renderer/ssao/ssao_renderer.hpp"

namespace tesmo::gl {
namespace {

using ::testing::Each;
using ::testing::ElementsAre;

// Gives a view of the vector's own storage without copying it, so the vector must outlive each use
// of the span. A temporary will do when the texture is created within the same full expression, as
// in floats(). Twelve floats give a span of 48 bytes.
template <class T>
std::span<const std::uint8_t> as_bytes(const std::vector<T>& values) {
  return {reinterpret_cast<const std::uint8_t*>(values.data()), values.size() * sizeof(T)};
}

// A render target with the objects a test needs afterwards: the colour texture, which a later pass
// can sample, the frame buffer, which read() takes pixels from, and the size, which draw() uses as
// its viewport.
struct Target {
  std::shared_ptr<GpuTexture> texture;
  std::shared_ptr<GpuFrameBuffer> frame_buffer;
  std::int32_t width = 0, height = 0;
};

// Fixture for drawing one shader over a whole small target and reading the pixels back. A test
// makes a target(), passes inputs through bind() and property lists to draw(), then compares what
// read() returns with values worked out by hand or with a second drawing.
class ShaderPixelTest : public test::RendererGlTest {
 protected:
  void SetUp() override {
    // The base set-up has to come first, because the quad below is created through server_.
    RendererGlTest::SetUp();
    // A quad over the whole target, at depth 0.5 (the direction shaders read its positions),
    // counter-clockwise seen from the front, texture coordinates 0 to 1.
    static const float VERTICES[] = {-1, -1, 0.5f, 0, 0, 1, -1, 0.5f, 1, 0, 1, 1, 0.5f, 1, 1, -1, 1, 0.5f, 0, 1};
    // Both triangles share the diagonal from corner 0 to corner 2, so together they cover the
    // square without a gap or an overlap. An overlap would count twice in passes that blend.
    static const TriangleIndices TRIANGLES[] = {{0, 1, 2}, {0, 2, 3}};
    GeometryBufferDescriptor desc;
    desc.name = "Quad";
    desc.elements = ElementsDescriptor::of_triangles(TRIANGLES);
    // Each vertex is five floats, three of position and two of texture coordinates, which makes
    // the stride of 20 bytes.
    desc.buffers.push_back({BufferUsage::StaticDraw,
                            {{0, AttributeKind::Float, 3, false, 0}, {1, AttributeKind::Float, 2, false, 0}},
                            {20, std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(VERTICES),
                                                               sizeof(VERTICES))}});
    quad = server_->create_geometry_buffer(desc).value();
  }

  void TearDown() override {
    // Undoes SetUp in reverse: the quad was created through the server, so the fixture lets go of
    // it before the base class tears down.
    quad.reset();
    RendererGlTest::TearDown();
  }

  // Makes a colour target and, when stencil is true, a D24S8 attachment of the same size beside
  // it. The frame buffer is cleared before it is returned, so each test starts from known
  // contents.
  Target target(PixelKind kind, std::int32_t width, std::int32_t height, bool stencil = false) {
    Target t{server_->create_2d_render_target("Target", kind, width, height).value(), nullptr, width, height};
    std::optional<Attachment> depth;
    if (stencil)
      depth = Attachment::depth_stencil(server_->create_2d_render_target("Depth", PixelKind::D24S8, width, height).value());
    t.frame_buffer = server_->create_frame_buffer(depth, {Attachment::color(t.texture)}).value();
    // Colour and alpha start at 0, so a pixel that no draw touches reads back as 0 and an alpha of
    // 255 must come from a shader. The stencil value is passed only when there is a stencil
    // attachment to clear.
    t.frame_buffer->clear({0, 0, width, height}, Rgba8{0, 0, 0, 0}, 1.0f, stencil ? std::optional<std::int32_t>(0xFF) : std::nullopt);
    return t;
  }

  // The kind carries the dimensions, so the data has to match kind and pixel format together:
  // rectangle(3, 1) in RGBA32F takes 3 texels of 16 bytes, 48 in all.
  std::shared_ptr<GpuTexture> texture(GpuTextureKind kind, PixelKind pixel, std::span<const std::uint8_t> data) {
    GpuTextureDescriptor desc;
    desc.name = "Input";
    desc.kind = kind;
    desc.pixel_kind = pixel;
    desc.data = data;
    return server_->create_texture(desc).value();
  }

  // Reinterprets the whole colour attachment as values of T, so the caller picks the T that suits
  // the pixel format. A 2 by 2 RGBA8 target gives 4 values as uint32 or 16 as uint8. In the uint32
  // form red is the lowest byte and alpha the highest.
  template <class T>
  std::vector<T> read(const Target& t) {
    auto bytes = t.frame_buffer->read_pixels(ReadTarget::color(0)).value();
    std::vector<T> out(bytes.size() / sizeof(T));
    // Copying the bytes rather than casting the pointer avoids any demand on the alignment of the
    // byte buffer.
    std::memcpy(out.data(), bytes.data(), out.size() * sizeof(T));
    return out;
  }

  // Properties and textures are taken by value because both lists are extended and reordered here,
  // leaving the caller's lists free for another draw. The instance count defaults to one; the
  // visibility test passes its number of objects instead.
  void draw(const ProgramSet& set, Target& t, std::vector<NamedProperty> properties,
            std::vector<NamedBinding> textures = {}, std::uint64_t instances = 1) {
    // With an identity matrix the quad's corners at -1 and 1 are already clip-space corners, so
    // the quad fills the viewport whatever the target's size.
    properties.push_back({ImmutableString("worldViewProjection"), Matrix4(1.0f)});
    // Sorting comes before the group is made from the list, and the list of bindings is sorted
    // again once the group has joined it. Tests can therefore name their inputs in whatever order
    // reads best.
    sort_by_name_hash(std::span<NamedProperty>(properties));
    textures.push_back(NamedBinding::group(ImmutableString("properties"), properties));
    sort_by_name_hash(std::span<NamedBinding>(textures));
    auto drawn = set.draw_pass(instances, ImmutableString("Primary"), *t.frame_buffer, *quad, {0, 0, t.width, t.height},
                               textures, *buffers, ElementRange::all());
    // A failed assertion returns from this helper alone. The calling test is marked as failed but
    // carries on and reads the target as it stands.
    ASSERT_TRUE(drawn.is_ok()) << drawn.error().message();
  }

  // Binds through the nearest, clamping sampler, so a lookup returns a stored texel instead of a
  // blend of neighbours and the expected values can be computed exactly.
  NamedBinding bind(std::string_view name, std::shared_ptr<GpuTexture> texture) {
    return NamedBinding::texture(ImmutableString(name), std::move(texture), resources->nearest_clamp_sampler);
  }

  std::shared_ptr<GeometryBuffer> quad;
};

TEST_F(ShaderPixelTest, FallbackResourcesHoldWhatTheyPromise) {
  Target t = target(PixelKind::RGBA8, 2, 2);
  draw(resources->shaders.blit, t, {}, {bind("diffuseTexture", resources->normal_dummy)});
  EXPECT_THAT(read<std::uint32_t>(t), Each(0xFFFF8080u));  // (128, 128, 255, 255)

  // The environment dummy is sampled through the skybox pass and has to come out as opaque black.
  // Later tests lean on this when they bind it as a light source that adds nothing.
  Target sky = target(PixelKind::RGBA8, 2, 2);
  draw(resources->shaders.skybox, sky, {}, {bind("cubemapTexture", resources->environment_dummy)});
  EXPECT_THAT(read<std::uint32_t>(sky), Each(0xFF000000u));

  // Filled with ones beforehand, so the zeros expected below can only have been read from the
  // buffer.
  std::vector<std::uint8_t> bones(BONE_MATRICES_STUB_SIZE, 1);
  ASSERT_TRUE(resources->bone_matrices_stub_uniform_buffer->read_data(bones).is_ok());
  EXPECT_THAT(bones, Each(0));
}

TEST_F(ShaderPixelTest, BloomKeepsOnlyWhatLiesAboveTheThreshold) {
  // Three texels for three cases: 0.5 lies below the threshold, 2.02 is twice it, and 100 is far
  // enough above it to run into the cap.
  const std::vector<float> hdr = {0.5f, 0.5f, 0.5f, 1, 2.02f, 2.02f, 2.02f, 1, 100, 100, 100, 1};
  Target t = target(PixelKind::RGBA32F, 3, 1);
  draw(resources->shaders.bloom, t, {},
       {bind("hdrSampler", texture(GpuTextureKind::rectangle(3, 1), PixelKind::RGBA32F, as_bytes(hdr))),
        bind("blocks", resources->white_dummy)});
  const auto out = read<float>(t);
  EXPECT_THAT(std::vector<float>(out.begin(), out.begin() + 4), ElementsAre(0, 0, 0, 0));
  EXPECT_NEAR(out[4], 1.01f, 1e-4f);  // twice the default threshold: half the colour
  // The input alpha was 1, so this shows that the pass writes its own alpha rather than passing
  // the input's through.
  EXPECT_EQ(out[7], 0.0f);
  EXPECT_EQ(out[8], 16.0f);  // capped
}

// The result moves from the old luminance towards the new one by the fraction given as speed. From
// 2 to 6, speed 0 stays at 2, speed 0.25 gives 2 + 0.25 * 4 = 3, and speed 1 arrives at 6.
TEST_F(ShaderPixelTest, AdaptationMovesTheLuminanceBySpeed) {
  const std::vector<float> old_lum = {2.0f}, new_lum = {6.0f};
  auto old_texture = texture(GpuTextureKind::rectangle(1, 1), PixelKind::R32F, as_bytes(old_lum));
  auto new_texture = texture(GpuTextureKind::rectangle(1, 1), PixelKind::R32F, as_bytes(new_lum));
  for (const auto& [speed, expected] : {std::pair{0.0f, 2.0f}, {0.25f, 3.0f}, {1.0f, 6.0f}}) {
    Target t = target(PixelKind::R32F, 1, 1);
    draw(resources->shaders.hdr_adaptation, t, {{ImmutableString("speed"), speed}},
         {bind("oldLumSampler", old_texture), bind("newLumSampler", new_texture)});
    EXPECT_FLOAT_EQ(read<float>(t)[0], expected) << speed;
  }
}

TEST_F(ShaderPixelTest, ToneMappingWithFixedExposureAndNoBarrel) {
  // A mid-grey texel to compare with the curve worked out below, and a black one that has to stay
  // black through the curve and the encoding.
  const std::vector<float> hdr = {0.5f, 0.5f, 0.5f, 1, 0, 0, 0, 1};
  Target t = target(PixelKind::RGBA8, 2, 1);
  draw(resources->shaders.hdr_map, t, {{ImmutableString("fixedExposure"), 1.0f}},
       {bind("hdrSampler", texture(GpuTextureKind::rectangle(2, 1), PixelKind::RGBA32F, as_bytes(hdr))),
        bind("lumSampler", resources->white_dummy), bind("bloomSampler", resources->metallic_dummy),
        bind("colorMapSampler", resources->volume_dummy), bind("blocks", resources->white_dummy)});
  const auto out = read<std::uint8_t>(t);
  const float x = 0.5f;
  // For x = 0.5 the fraction is 0.6425 / 1.0425, about 0.616. The encoding in the next step lifts
  // that to about 0.807, which is close to 206 of 255; the tolerance of 1 leaves room for rounding
  // to a byte.
  const float filmic = x * (2.51f * x + 0.03f) / (x * (2.43f * x + 0.59f) + 0.14f);
  const float encoded = 1.055f * std::pow(filmic, 1.0f / 2.4f) - 0.055f;
  EXPECT_NEAR(out[0], encoded * 255.0f, 1.0f);
  EXPECT_EQ(out[0], out[2]);
  EXPECT_EQ(out[3], 255);
  EXPECT_THAT(std::vector<std::uint8_t>(out.begin() + 4, out.begin() + 7), ElementsAre(0, 0, 0));
}

TEST_F(ShaderPixelTest, AntiAliasingLeavesAFlatRegionUnchanged) {
  std::vector<std::uint8_t> colour;
  // All sixteen texels are alike, so there is no contrast to smooth. The unusual alpha of 77 shows
  // that a flat pixel keeps its alpha as well as its colour.
  for (int i = 0; i < 16; ++i) colour.insert(colour.end(), {100, 150, 200, 77});
  Target t = target(PixelKind::RGBA8, 4, 4);
  draw(resources->shaders.fxaa, t, {{ImmutableString("inverseScreenSize"), Vector2(0.25f, 0.25f)}},
       {bind("screenTexture", texture(GpuTextureKind::rectangle(4, 4), PixelKind::RGBA8, colour))});
  EXPECT_EQ(read<std::uint8_t>(t), colour);
}

// Over the LDR frame FXAA copies its input while it marks the pixels on edges, then rewrites only
// those; the target then holds what FXAA draws into a target of its own, flat pixels with their
// own alpha and edges with alpha 1.
TEST_F(ShaderPixelTest, AntiAliasingOverACopyOfItsInputDrawsItsOwnPicture) {
  constexpr std::int32_t W = 32, H = 16;
  std::vector<std::uint8_t> picture;
  // A fixed seed gives the same picture on each run. The generator relies on unsigned arithmetic
  // wrapping at 32 bits.
  std::uint32_t noise = 12345;
  for (std::int32_t y = 0; y < H; ++y)
    for (std::int32_t x = 0; x < W; ++x) {
      noise = noise * 1664525u + 1013904223u;
      // A slanted edge between two flat regions, and a noisy strip on the right.
      const std::uint8_t base = 2 * x + y < 30 ? 20 : 230;
      // Takes the top byte of the generator's state, since the low bits of such a generator repeat
      // after short periods and would draw a visible pattern.
      const std::uint8_t grain = x >= 24 ? static_cast<std::uint8_t>(noise >> 24) : base;
      // Alpha rises by 7 per column and reaches 217 at x = 31, so it fits a byte and never equals
      // the 255 that smoothed pixels get. The slanted edge runs from x = 15 in row 0 to x = 8 in
      // row 15.
      picture.insert(picture.end(), {grain, base, static_cast<std::uint8_t>(base / 2), static_cast<std::uint8_t>(x * 7)});
    }
  auto input = texture(GpuTextureKind::rectangle(W, H), PixelKind::RGBA8, picture);
  const IRect viewport{0, 0, W, H};

  Target own = target(PixelKind::RGBA8, W, H);
  // The ordinary form, drawn into a separate target, supplies the expected picture for the form
  // that works over a copy.
  ASSERT_TRUE(FxaaRenderer::render(*server_, viewport, input, *own.frame_buffer, *buffers, *resources).is_ok());

  // A target of its own depth-stencil, holding neither the picture nor marks: the first pass
  // copies and marks every pixel.
  Target over = target(PixelKind::RGBA8, W, H, true);
  auto program = make_fxaa_over_copy_program(*server_);
  ASSERT_TRUE(program.is_ok()) << program.error().message();
  auto drawn = FxaaRenderer::render_over_copy(*server_, viewport, input, *over.frame_buffer, *buffers, *resources,
                                              program.value());
  ASSERT_TRUE(drawn.is_ok());
  // One draw copies and marks, the other rewrites the marked pixels; a count of 2 shows that both
  // took place.
  EXPECT_EQ(drawn.value().draw_calls, 2u);

  const std::vector<std::uint8_t> expected = read<std::uint8_t>(own);
  EXPECT_EQ(read<std::uint8_t>(over), expected);
  std::size_t kept = 0, smoothed = 0;
  // Compares each output pixel with the picture on all four bytes. A smoothed pixel has alpha 255,
  // which the picture never holds, so it cannot be counted as kept even if its colour happens to
  // match.
  for (std::size_t i = 0; i < expected.size(); i += 4)
    (std::equal(&expected[i], &expected[i] + 4, &picture[i]) ? kept : smoothed) += 1;
  // Guards against an empty comparison: among the 512 pixels there must be a good number of both
  // sorts, or the equality above would say little about one of the two passes.
  EXPECT_GT(kept, 100u);
  EXPECT_GT(smoothed, 20u);
}

TEST_F(ShaderPixelTest, VisibilitySetsTheListPositionsBitAndTheOptimizerGathersATile) {
  // Two identity matrices, one per object: within 16 values the indices 0, 5, 10 and 15 form the
  // diagonal. The 32 floats fill 8 RGBA32F texels, which is the width given to the texture.
  std::vector<float> matrices;
  for (int m = 0; m < 2; ++m)
    for (int i = 0; i < 16; ++i) matrices.push_back(i % 5 == 0 ? 1.0f : 0.0f);
  auto matrix_texture = texture(GpuTextureKind::rectangle(8, 1), PixelKind::RGBA32F, as_bytes(matrices));
  // A tile of 4 pixels covers the whole 4 by 4 mask, so all its pixels consult the same list. The
  // optimizer pass further down uses the same values.
  const std::vector<NamedProperty> tile_values = {{ImmutableString("viewProjection"), Matrix4(1.0f)},
                                                  {ImmutableString("tileSize"), std::int32_t{4}},
                                                  {ImmutableString("frameBufferHeight"), 4.0f}};
  // Draws the given number of objects, one instance each, against a tile's list. The list starts
  // with its count, followed by object indices: {2, 1, 0} holds two entries, object 1 at position
  // 0 and object 0 at position 1.
  auto visibility = [&](std::vector<std::uint32_t> list, std::uint64_t objects) {
    // Pads the list to one count and 32 positions, so that it fills the 33 texels of the texture
    // created from it.
    list.resize(33, 0);
    Target t = target(PixelKind::RGBA8, 4, 4);
    draw(resources->shaders.visibility, t, tile_values,
         {bind("matrices", matrix_texture),
          bind("tileBuffer", texture(GpuTextureKind::rectangle(33, 1), PixelKind::R32UI, as_bytes(list)))},
         objects);
    return t;
  };

  // Object 1 listed first, object 0 second: bits 0 and 1.
  Target both = visibility({2, 1, 0}, 2);
  EXPECT_THAT(read<std::uint32_t>(both), Each(3u));
  // Not listed: nothing.
  EXPECT_THAT(read<std::uint32_t>(visibility({1, 5}, 1)), Each(0u));
  // Position 31 is the top bit of alpha.
  std::vector<std::uint32_t> full = {32};
  // Object 0 is the one object drawn and is named at position 31 alone. The other entries, 100 to
  // 130, belong to objects that no instance draws, so they must leave no bits.
  for (std::uint32_t i = 0; i < 32; ++i) full.push_back(i == 31 ? 0 : 100 + i);
  EXPECT_THAT(read<std::uint32_t>(visibility(full, 1)), Each(0x80000000u));

  // A 4-pixel mask has tile rows 0 (the mask) and 1 (past its edge), counted from the top; the
  // optimized texture holds them bottom row first.
  Target tile = target(PixelKind::R32UI, 1, 2);
  // Samples the mask drawn earlier, which is why that target is kept in a variable instead of
  // being read and dropped like the others.
  draw(resources->shaders.visibility_optimizer, tile, tile_values, {bind("visibilityBuffer", both.texture)});
  EXPECT_THAT(read<std::uint32_t>(tile), ElementsAre(0u, 3u));
}

TEST_F(ShaderPixelTest, ARayMissingTheSpotConeAddsOnlyAlpha) {
  Target t = target(PixelKind::RGBA8, 2, 2, true);
  // The light stands at x = 100 and points further along +x in a narrow cone of about 8 degrees
  // (cosine 0.99). With an identity inverse projection the view rays stay near the origin and
  // never enter it.
  draw(resources->shaders.spot_volumetric, t,
       {{ImmutableString("invProj"), Matrix4(1.0f)},
        {ImmutableString("lightPosition"), Vector3(100, 50, 0)},
        {ImmutableString("lightDirection"), Vector3(1, 0, 0)},
        {ImmutableString("lightColor"), Vector3(1, 1, 1)},
        {ImmutableString("scatterFactor"), Vector3(1, 1, 1)},
        {ImmutableString("intensity"), 100.0f},
        {ImmutableString("coneAngleCos"), 0.99f}},
       {bind("depthSampler", resources->black_dummy)});
  // The target was cleared to alpha 0, so the full alpha comes from this draw while red, green and
  // blue stay at 0.
  EXPECT_THAT(read<std::uint32_t>(t), Each(0xFF000000u));
}

TEST_F(ShaderPixelTest, PrefilteringAUniformEnvironmentGivesItsColour) {
  std::vector<std::uint8_t> faces;
  // One texel per face, all six the same, packed one after another. Whatever directions the filter
  // samples, and however it weights them, the average is this one colour.
  for (int f = 0; f < 6; ++f) faces.insert(faces.end(), {200, 100, 50, 255});
  auto environment = texture(GpuTextureKind::cube(1), PixelKind::RGBA8, faces);
  // Covers both ends of the roughness range and its middle, since the spread of sampled directions
  // depends on it while the result here must not.
  for (float roughness : {0.0f, 0.5f, 1.0f}) {
    Target t = target(PixelKind::RGBA8, 2, 2);
    draw(resources->shaders.reflection_cube_map_prefilter, t, {{ImmutableString("roughness"), roughness}},
         {bind("environmentMap", environment)});
    for (std::uint32_t pixel : read<std::uint32_t>(t)) {
      EXPECT_NEAR(static_cast<int>(pixel & 0xFF), 200, 1) << roughness;
      EXPECT_NEAR(static_cast<int>((pixel >> 8) & 0xFF), 100, 1) << roughness;
      EXPECT_NEAR(static_cast<int>((pixel >> 16) & 0xFF), 50, 1) << roughness;
    }
  }
}

TEST_F(ShaderPixelTest, AmbientLightKeepsTheEmissionWhereOcclusionIsFull) {
  // The one input expected to show in the result. The occlusion input is black and both
  // environment maps are the black dummy, so a pixel that differs from these bytes has picked up
  // light from elsewhere.
  const std::vector<std::uint8_t> baked = {128, 64, 32, 255};
  Target t = target(PixelKind::RGBA8, 2, 2);
  draw(resources->shaders.ambient_light, t, {{ImmutableString("invViewProj"), Matrix4(1.0f)}},
       {bind("diffuseTexture", resources->white_dummy), bind("aoSampler", resources->black_dummy),
        bind("bakedLightingTexture", texture(GpuTextureKind::rectangle(1, 1), PixelKind::RGBA8, baked)),
        bind("depthTexture", resources->white_dummy), bind("normalTexture", resources->normal_dummy),
        bind("materialTexture", resources->white_dummy), bind("prefilteredSpecularMap", resources->environment_dummy),
        bind("irradianceMap", resources->environment_dummy), bind("brdfLUT", resources->white_dummy)});
  for (std::uint32_t pixel : read<std::uint32_t>(t)) {
    EXPECT_NEAR(static_cast<int>(pixel & 0xFF), 128, 1);
    EXPECT_NEAR(static_cast<int>((pixel >> 8) & 0xFF), 64, 1);
    EXPECT_NEAR(static_cast<int>((pixel >> 16) & 0xFF), 32, 1);
  }
}


// A light pass drawn with its switches written as their values, against the same set with no
// switches (its one program reads them from the block), over a G-buffer and shadow maps of
// varied values: the pixels agree for every combination. The directional light is also drawn
// through its earlier form, one shadow read per cascade under the cascade's branch.
class LightSwitchTest : public ShaderPixelTest {
 protected:
  // Side of the G-buffer textures and of the target alike, so each of the 64 pixels has a texel of
  // its own in every G-buffer texture.
  static constexpr std::int32_t SIZE = 8;

  // Values in [low, high) that vary from texel to texel.
  static std::vector<float> pattern(std::size_t count, float low, float high, std::uint32_t seed) {
    std::vector<float> out(count);
    std::uint32_t x = seed;
    for (float& v : out) {
      x = x * 1664525u + 1013904223u;
      // Dropping the low 8 bits leaves a 24-bit number, which a float holds exactly; divided by
      // 2^24 it lies in [0, 1). The state 0x80000000 gives 0.5, the middle of the range.
      v = low + (high - low) * static_cast<float>(x >> 8) / 16777216.0f;
    }
    return out;
  }
  std::shared_ptr<GpuTexture> floats(GpuTextureKind kind, PixelKind pixel, const std::vector<float>& values) {
    return texture(kind, pixel, as_bytes(values));
  }

  // The G-buffer and three cascade maps of odd sizes (5, 11 and 17 texels a side), so the
  // gathers' corners are not exact in binary, holding depths in [low, high).
  std::vector<NamedBinding> gbuffer_with_odd_cascades(PixelKind pixel, float low, float high, std::uint32_t seed) {
    std::vector<NamedBinding> textures = gbuffer();
    // Each map is filled from its own seed, so reading the wrong cascade gives different depths
    // instead of passing unnoticed.
    for (std::uint32_t c = 0; c < 3; ++c) {
      const std::uint32_t size = 5 + 6 * c;
      textures.push_back(bind(fmt::format("shadowCascade{}", c),
                              floats(GpuTextureKind::rectangle(size, size), pixel,
                                     pattern(size * size, low, high, seed + c))));
    }
    return textures;
  }

  // Four textures from four different seeds, so no two inputs are the same by chance. The depth
  // texture has one float per texel, the others four, hence the 4 * n.
  std::vector<NamedBinding> gbuffer() {
    const auto rect = GpuTextureKind::rectangle(SIZE, SIZE);
    const std::size_t n = SIZE * SIZE;
    return {bind("depthTexture", floats(rect, PixelKind::R32F, pattern(n, 0.3f, 0.9f, 1))),
            bind("colorTexture", floats(rect, PixelKind::RGBA32F, pattern(4 * n, 0.0f, 1.0f, 2))),
            bind("normalTexture", floats(rect, PixelKind::RGBA32F, pattern(4 * n, 0.0f, 1.0f, 3))),
            bind("materialTexture", floats(rect, PixelKind::RGBA32F, pattern(4 * n, 0.0f, 1.0f, 4)))};
  }

  // Uses a fresh float target for each call, so results are neither clamped nor rounded to bytes
  // and nothing carries over between draws. An 8 by 8 target yields 256 floats, four per pixel.
  std::vector<float> draw_floats(const ProgramSet& set, std::vector<NamedProperty> properties,
                                 std::vector<NamedBinding> textures) {
    Target t = target(PixelKind::RGBA32F, SIZE, SIZE);
    draw(set, t, std::move(properties), std::move(textures));
    return read<float>(t);
  }

  // Works on a copy, so the set passed in keeps its switches. The list of switches and the
  // programs made for them are dropped together.
  static ProgramSet without_switches(const ProgramSet& set) {
    ProgramSet plain = set;
    for (auto& [name, pass] : plain.passes) {
      pass.switches.clear();
      pass.variants.reset();
    }
    return plain;
  }

  // Every combination of the set's switches, drawn both ways.
  void expect_same_for_every_value(const ProgramSet& set, const ProgramSet& reference,
                                   const std::vector<NamedProperty>& properties,
                                   const std::vector<NamedBinding>& textures) {
    const RenderPassData& pass = set.passes.at(ImmutableString("Primary"));
    ASSERT_FALSE(pass.switches.empty());
    // Counts through the switches as bits, bit i being switch i. With three switches the values
    // run from 0 to 7, and 5 turns on the first and the third.
    for (std::uint32_t values = 0; values < (1u << pass.switches.size()); ++values) {
      std::vector<NamedProperty> with = properties;
      for (std::size_t i = 0; i < pass.switches.size(); ++i)
        with.push_back({pass.switches[i].name, PropertyRef(((values >> i) & 1u) != 0)});
      // Both sets get the same properties, switch values included, so a difference can come only
      // from how those values reach the shader.
      const std::vector<float> switched = draw_floats(set, with, textures);
      const std::vector<float> read = draw_floats(reference, with, textures);
      ASSERT_EQ(switched.size(), read.size());
      std::size_t lit = 0;
      for (std::size_t i = 0; i < read.size(); ++i) {
        // The margin grows with the value: 1e-5 at zero and 3e-5 at 2. Separately compiled
        // programs may round differently, so equal bits are not asked for here.
        ASSERT_NEAR(switched[i], read[i], 1e-5f * (1.0f + std::abs(read[i]))) << "values " << values << " at " << i;
        lit += read[i] > 0.0f;
      }
      EXPECT_GT(lit, 0u) << values;  // the light reaches the pixels
    }
  }
};

TEST_F(LightSwitchTest, PointAndSpotLightsDrawTheSamePixelsThroughTheirSwitchedPrograms) {
  std::vector<NamedBinding> textures = gbuffer();
  // Six faces of 4 by 4 texels, 96 depths in one run.
  const std::vector<float> cube = pattern(6 * 4 * 4, 0.0f, 2.0f, 5);
  textures.push_back(bind("pointShadowTexture", floats(GpuTextureKind::cube(4), PixelKind::R32F, cube)));
  const std::vector<NamedProperty> point = {
      {ImmutableString("invViewProj"), Matrix4(1.0f)},       {ImmutableString("lightPos"), Vector3(0.2f, -0.1f, -0.3f)},
      {ImmutableString("lightColor"), Vector4(1.0f, 0.8f, 0.6f, 1.0f)}, {ImmutableString("cameraPosition"), Vector3(0.0f, 0.0f, -3.0f)},
      {ImmutableString("lightRadius"), 4.0f},               {ImmutableString("shadowBias"), 0.01f},
      {ImmutableString("lightIntensity"), 2.0f},            {ImmutableString("shadowAlpha"), 0.7f}};
  expect_same_for_every_value(resources->shaders.deferred_point_light, without_switches(resources->shaders.deferred_point_light),
                              point, textures);

  textures = gbuffer();
  textures.push_back(bind("spotShadowTexture", floats(GpuTextureKind::rectangle(8, 8), PixelKind::R32F, pattern(64, -0.5f, 1.5f, 6))));
  textures.push_back(bind("cookieTexture", floats(GpuTextureKind::rectangle(4, 4), PixelKind::RGBA32F, pattern(64, 0.2f, 1.0f, 7))));
  // The spot light starts from the point light's properties and adds its own, so position, colour,
  // radius and bias are the same in both halves of the test.
  std::vector<NamedProperty> spot = point;
  spot.push_back({ImmutableString("lightViewProjMatrix"), Matrix4(0.8f)});
  spot.push_back({ImmutableString("lightDirection"), Vector3(0.0f, 0.0f, -1.0f)});
  spot.push_back({ImmutableString("halfHotspotConeAngleCos"), 0.9f});
  spot.push_back({ImmutableString("halfConeAngleCos"), 0.2f});
  // The inverse of the 8-texel side of the spot shadow map bound above; the two have to change
  // together.
  spot.push_back({ImmutableString("shadowMapInvSize"), 0.125f});
  expect_same_for_every_value(resources->shaders.deferred_spot_light, without_switches(resources->shaders.deferred_spot_light),
                              spot, textures);
}

// The directional light's properties over the cascades' matrices and distances, which the caller
// keeps alive while they are drawn with.
std::vector<NamedProperty> directional_light_properties(std::span<const Matrix4> matrices,
                                                        std::span<const float> distances) {
  return {{ImmutableString("invViewProj"), Matrix4(1.0f)},
          {ImmutableString("viewMatrix"), Matrix4(1.0f)},
          {ImmutableString("lightViewProjMatrices"), matrices},
          {ImmutableString("cascadeDistances"), distances},
          {ImmutableString("lightColor"), Vector4(1.0f, 0.9f, 0.8f, 1.0f)},
          {ImmutableString("lightDirection"), Vector3(0.3f, 0.2f, -0.9f)},
          {ImmutableString("cameraPosition"), Vector3(0.0f, 0.0f, -3.0f)},
          {ImmutableString("lightIntensity"), 1.5f},
          {ImmutableString("shadowBias"), 0.005f}};
}

TEST_F(LightSwitchTest, TheDirectionalLightReadsTheSameShadowAsThroughABranchPerCascade) {
  // The earlier form of the shadow: each cascade's read under its own branch.
  std::string earlier(RendererShaders::text(3));
  // Two lines of the shader text serve as markers, and everything from the first up to the second
  // is replaced. If either line is reworded in the shader, the assertions below stop the test
  // before a wrong cut is made.
  const std::size_t from = earlier.find("    float shadow = 1.0;");
  const std::size_t to = earlier.find("    FragColor = shadow");
  ASSERT_NE(from, std::string::npos);
  ASSERT_NE(to, std::string::npos);
  std::string branches = "    float shadow = 1.0;\n";
  // The else chain picks the first cascade whose distance reaches the fragment. With distances
  // 0.15, 0.3 and 0.6, a depth of 0.2 falls to cascade 1, and a depth of 0.7 matches none and
  // keeps shadow at 1.0.
  for (int c = 0; c < 3; ++c)
    branches += fmt::format(
        "    {}if (fragmentZViewSpace <= properties.cascadeDistances[{}])\n    {{\n"
        "        shadow = S_SpotShadowFactor(properties.shadowsEnabled, properties.softShadows, properties.shadowBias,\n"
        "                                    fragmentPosition, properties.lightViewProjMatrices[{}],\n"
        "                                    1.0 / float(textureSize(shadowCascade{}, 0).x), shadowCascade{});\n    }}\n",
        c == 0 ? "" : "else ", c, c, c, c);
  earlier.replace(from, to - from, branches);
  auto reference = ProgramSet::from_source(*server_, earlier);
  ASSERT_TRUE(reference.is_ok()) << reference.error().message();

  std::vector<NamedBinding> textures = gbuffer();
  // The maps have sides of 8, 16 and 32 texels. The pattern's length follows as 64 << (2 * c),
  // giving 64, 256 and 1024 values.
  for (int c = 0; c < 3; ++c)
    textures.push_back(bind(fmt::format("shadowCascade{}", c),
                            floats(GpuTextureKind::rectangle(8 << c, 8 << c), PixelKind::R32F,
                                   pattern(64u << (2 * c), -0.2f, 1.2f, 10 + c))));
  const std::array<Matrix4, 3> matrices = {Matrix4(0.9f), Matrix4(0.6f), Matrix4(0.3f)};
  const std::array<float, 3> distances = {0.15f, 0.3f, 0.6f};  // some fragments lie beyond them all
  const std::vector<NamedProperty> directional = directional_light_properties(matrices, distances);
  expect_same_for_every_value(resources->shaders.deferred_directional_light, without_switches(*reference), directional,
                              textures);
}

TEST_F(LightSwitchTest, TheDirectionalLightsGatheredKernelReadsAsItsFetchedFormOverColourAndDepthMaps) {
  // The form for drivers without gathers: the text with the gathered kernel left out.
  std::string fetched(RendererShaders::text(3));
  const std::size_t gathered = fetched.find("#ifdef GL_ARB_texture_gather");
  ASSERT_NE(gathered, std::string::npos);
  // Replacing the condition but not the block keeps the preprocessor's structure intact: whatever
  // closes the #ifdef now closes the #if 0.
  fetched.replace(gathered, std::string_view("#ifdef GL_ARB_texture_gather").size(), "#if 0");
  auto reference = ProgramSet::from_source(*server_, fetched);
  ASSERT_TRUE(reference.is_ok()) << reference.error().message();

  // Maps of odd sizes, so the gathers' corners are not exact in binary, and positions that leave
  // the maps, so the clamps at their edges count.
  const std::array<Matrix4, 3> matrices = {Matrix4(1.3f), Matrix4(0.6f), Matrix4(0.3f)};
  const std::array<float, 3> distances = {0.45f, 0.6f, 0.9f};
  const std::vector<NamedProperty> directional = directional_light_properties(matrices, distances);
  // The same depths are read once from a colour format and once from a depth format. They stay
  // within [0, 1), since a depth texture cannot hold values outside 0 to 1.
  for (const PixelKind pixel : {PixelKind::R32F, PixelKind::D32F}) {
    const std::vector<NamedBinding> textures = gbuffer_with_odd_cascades(pixel, 0.0f, 1.0f, 20);
    SCOPED_TRACE(pixel == PixelKind::R32F ? "R32F" : "D32F");
    expect_same_for_every_value(resources->shaders.deferred_directional_light, without_switches(*reference),
                                directional, textures);
  }
}

// The gathered kernel walks its nine gathers in one loop; drawn through the nested loops of rows
// and columns it replaced, every pixel keeps its bits, for every cascade a fragment may use and
// for positions that leave the maps.
TEST_F(LightSwitchTest, TheDirectionalLightsKernelInOneLoopKeepsTheBitsOfItsNestedLoops) {
  std::string nested(RendererShaders::text(3));
  const std::string_view one_loop_start = "    int last = used ? 8 : -1;";
  const std::string_view one_loop_end = "    return accumulator;";
  const std::size_t from = nested.find(one_loop_start);
  ASSERT_NE(from, std::string::npos);
  // The search begins at the loop's start, so it finds the return that belongs to this kernel and
  // not an earlier one.
  const std::size_t to = nested.find(one_loop_end, from);
  ASSERT_NE(to, std::string::npos);
  // Three rows of three columns give the nine gathers that the single loop numbers 0 to 8. For an
  // unused cascade the limit of -1 ends the loop before the first gather and leaves the sum at 0.
  // Floating-point sums can depend on their order, so a change to the order of the gathers may
  // cost the equality of bits.
  nested.replace(from, to - from, R"(    int last = used ? 2 : -1;
    float accumulator = 0.0;
    for (int j = 0; j <= last; ++j)
    {
        vec2 weightY = j == 0 ? firstPairs.zw : j == 1 ? vec2(2.0) : lastPairs.zw;
        float cornerY = (base.y - 1.0 + 2.0 * float(j)) * inverseSize.y;
        for (int i = 0; i < 3; ++i)
        {
            vec2 weightX = i == 0 ? firstPairs.xy : i == 1 ? vec2(2.0) : lastPairs.xy;
            float cornerX = (base.x - 1.0 + 2.0 * float(i)) * inverseSize.x;
            vec4 stored = textureGather(map, vec2(cornerX, cornerY));
            vec4 weights = vec4(weightX.x * weightY.y, weightX.y * weightY.y, weightX.y * weightY.x, weightX.x * weightY.x);
            accumulator += dot(vec4(greaterThan(vec4(depth), stored)), weights);
        }
    }
)");
  auto reference = ProgramSet::from_source(*server_, nested);
  ASSERT_TRUE(reference.is_ok()) << reference.error().message();

  const std::array<Matrix4, 3> matrices = {Matrix4(1.3f), Matrix4(0.6f), Matrix4(0.3f)};
  const std::array<float, 3> distances = {0.45f, 0.6f, 0.9f};
  std::vector<NamedProperty> directional = directional_light_properties(matrices, distances);
  // These two are pushed last and in this order; the unshadowed draw further down finds
  // shadowsEnabled by its distance from the end of the list.
  directional.push_back({ImmutableString("shadowsEnabled"), PropertyRef(true)});
  directional.push_back({ImmutableString("softShadows"), PropertyRef(true)});
  for (const PixelKind pixel : {PixelKind::R32F, PixelKind::D32F}) {
    SCOPED_TRACE(pixel == PixelKind::R32F ? "R32F" : "D32F");
    const std::vector<NamedBinding> textures = gbuffer_with_odd_cascades(pixel, 0.3f, 0.9f, 30);
    // The near draw reads the first cascade's kernel, the far one the others'.
    for (const bool near : {false, true}) {
      std::vector<NamedProperty> with = directional;
      with.push_back({ImmutableString("nearCascadeDraw"), PropertyRef(near)});
      const std::vector<float> drawn = draw_floats(resources->shaders.deferred_directional_light, with, textures);
      const std::vector<float> read = draw_floats(*reference, with, textures);
      ASSERT_EQ(drawn.size(), read.size());
      // Compares bytes, not values, so even a zero of the other sign counts as a difference.
      EXPECT_EQ(std::memcmp(drawn.data(), read.data(), drawn.size() * sizeof(float)), 0) << near;
    }
    const std::vector<float> read = draw_floats(*reference, directional, textures);
    // Some pixels are shadowed, so that the kernels' sums count.
    std::vector<NamedProperty> unshadowed = directional;
    // The second entry from the end is shadowsEnabled, with softShadows after it. Appending
    // another property to directional would make this replace the wrong one.
    unshadowed[unshadowed.size() - 2] = {ImmutableString("shadowsEnabled"), PropertyRef(false)};
    const std::vector<float> lit = draw_floats(*reference, unshadowed, textures);
    EXPECT_NE(std::memcmp(lit.data(), read.data(), read.size() * sizeof(float)), 0);
  }
}

// With the soft kernel the directional light is a near draw, which reads the first cascade's
// kernel alone, and a far draw, which reads the others'. Against the one draw that read every
// cascade's kernel: at every pixel one of the two gives +0 and the other that draw's bits, so
// their sum in the frame is what it added, for fragments of every cascade and beyond the last.
TEST_F(LightSwitchTest, TheDirectionalLightsNearAndFarDrawsAddUpToItsOneDraw) {
  std::string one_draw(RendererShaders::text(3));
  // Four edits turn the split shader back into one draw. The first three let each kernel be chosen
  // by the fragment's cascade alone. The last makes a condition constantly false that otherwise
  // holds when the fragment belongs to the other draw: near with cascade 1, or far with cascade 0.
  for (const auto& [from, to] : std::initializer_list<std::pair<std::string_view, std::string_view>>{
           {"shadowCascade0, nearDraw,", "shadowCascade0, cascade == 0,"},
           {"!nearDraw && cascade == 1", "cascade == 1"},
           {"!nearDraw && cascade == 2", "cascade == 2"},
           {"properties.nearCascadeDraw != (cascade == 0)", "false"}}) {
    const std::size_t at = one_draw.find(from);
    // Each edit must find its text. Without this check a reworded shader would leave the reference
    // partly split.
    ASSERT_NE(at, std::string::npos) << from;
    one_draw.replace(at, from.size(), to);
  }
  auto reference = ProgramSet::from_source(*server_, one_draw);
  ASSERT_TRUE(reference.is_ok()) << reference.error().message();

  const std::array<Matrix4, 3> matrices = {Matrix4(1.3f), Matrix4(0.6f), Matrix4(0.3f)};
  const std::array<float, 3> distances = {0.3f, 0.5f, 0.7f};  // the view depths run from 0 to 0.8
  std::vector<NamedProperty> directional = directional_light_properties(matrices, distances);
  directional.push_back({ImmutableString("shadowsEnabled"), PropertyRef(true)});
  directional.push_back({ImmutableString("softShadows"), PropertyRef(true)});
  const std::vector<NamedBinding> textures = gbuffer_with_odd_cascades(PixelKind::R32F, 0.3f, 0.9f, 40);
  // Draws one of the two sets with the flag added to a copy of the shared properties, so the three
  // draws below differ in nothing but set and flag.
  auto drawn = [&](const ProgramSet& set, bool near) {
    std::vector<NamedProperty> with = directional;
    with.push_back({ImmutableString("nearCascadeDraw"), PropertyRef(near)});
    return draw_floats(set, with, textures);
  };
  const std::vector<float> whole = drawn(*reference, false);
  const std::vector<float> near = drawn(resources->shaders.deferred_directional_light, true);
  const std::vector<float> far = drawn(resources->shaders.deferred_directional_light, false);
  ASSERT_EQ(near.size(), whole.size());
  ASSERT_EQ(far.size(), whole.size());
  // Reads a float's bit pattern. Comparing with 0.0f would also accept -0, whose bits are
  // 0x80000000, and the test has to tell the two apart.
  auto bits = [](float f) {
    std::uint32_t b = 0;
    std::memcpy(&b, &f, sizeof b);
    return b;
  };
  std::size_t from_near = 0, from_far = 0;
  for (std::size_t i = 0; i < whole.size(); ++i) {
    // Both may be +0, as for a pixel that receives no light, but they may not both contribute, or
    // the light would be added twice.
    ASSERT_TRUE(bits(near[i]) == 0 || bits(far[i]) == 0) << i;
    // Adding +0 to a nonzero number leaves its bits as they were, so the sum can be held to exact
    // equality with the single draw.
    EXPECT_EQ(bits(near[i] + far[i]), bits(whole[i])) << i;
    from_near += bits(near[i]) != 0;
    from_far += bits(far[i]) != 0;
  }
  // The sums would also match if one draw supplied everything; these two checks make sure that
  // each draw has pixels of its own.
  EXPECT_GT(from_near, 0u);
  EXPECT_GT(from_far, 0u);
}

// The occlusion pass's short products under a plain perspective against its full ones, over
// depths, normals and noise that vary from texel to texel: the same bits for every pixel.
TEST_F(LightSwitchTest, OcclusionUnderAPlainPerspectiveIsTheSameAsThroughTheFullProducts) {
  const auto rect = GpuTextureKind::rectangle(SIZE, SIZE);
  const std::size_t n = SIZE * SIZE;
  const std::vector<float> spread = pattern(3 * 32, -1.0f, 1.0f, 7);
  std::vector<Vector3> kernel(32);
  for (std::size_t i = 0; i < kernel.size(); ++i)
    kernel[i] = Vector3(spread[3 * i], spread[3 * i + 1], 0.1f + 0.9f * std::abs(spread[3 * i + 2]));
  const Matrix4 projection = glm::perspective(1.2f, 1.6f, 0.1f, 50.0f);
  const Matrix4 inverse = glm::inverse(projection);
  // The short products apply to this kind of projection alone, so the test first makes sure that
  // its matrix qualifies.
  ASSERT_TRUE(is_plain_perspective(projection, inverse));
  const Matrix3 view(glm::rotate(Matrix4(1.0f), 0.7f, Vector3(0.3f, 1.0f, 0.2f)));
  // The depths look close together but span a long range. With near 0.1 and far 50, depth 0.97
  // lies at 5 / (50 - 0.97 * 49.9), about 3.1 units from the eye, and 0.9995 at about 40.
  const std::vector<NamedBinding> textures = {
      bind("depthSampler", floats(rect, PixelKind::R32F, pattern(n, 0.97f, 0.9995f, 5))),
      bind("normalSampler", floats(rect, PixelKind::RGBA32F, pattern(4 * n, 0.0f, 1.0f, 6))),
      bind("noiseSampler", floats(GpuTextureKind::rectangle(4, 4), PixelKind::RGBA32F, pattern(64, 0.0f, 1.0f, 8)))};
  // Both draws share every input except the plainPerspective flag, which selects the short or the
  // full products.
  const auto occlusion = [&](bool plain) {
    return draw_floats(resources->shaders.ssao,
                       {{ImmutableString("inverseProjectionMatrix"), inverse},
                        {ImmutableString("projectionMatrix"), projection},
                        {ImmutableString("kernel"), std::span<const Vector3>(kernel)},
                        {ImmutableString("noiseScale"), Vector2(2.0f, 2.0f)},
                        {ImmutableString("viewMatrix"), view},
                        {ImmutableString("radius"), 0.5f},
                        {ImmutableString("plainPerspective"), plain}},
                       textures);
  };
  const std::vector<float> full = occlusion(false);
  const std::vector<float> plain = occlusion(true);
  ASSERT_EQ(plain.size(), full.size());
  EXPECT_EQ(std::memcmp(plain.data(), full.data(), full.size() * sizeof(float)), 0);
  // Pixels in part hidden, to different degrees: the comparison covers the samples' tests.
  std::set<float> degrees;
  // Takes the red component of each pixel. A uniform result would give a single degree, and equal
  // bits would then prove little.
  for (std::size_t i = 0; i < full.size(); i += 4) degrees.insert(full[i]);
  EXPECT_GT(degrees.size(), 4u);
}

// Each projection is paired with its true inverse first, so a refusal stems from the projection's
// form and not from a mismatched pair.
TEST(PlainPerspective, HoldsOnlyForAPerspectiveWithoutShift) {
  struct Case {
    const char* name;
    Matrix4 projection;
    bool plain;
  };
  // The frustum is off centre, from -0.1 to 0.2, which puts (0.2 - 0.1) / (0.2 + 0.1) = 1/3 into
  // its x shift. The orthographic box is centred but has no division by depth.
  const Case cases[] = {
      {"perspective", glm::perspective(1.3f, 16.0f / 9.0f, 0.025f, 2048.0f), true},
      {"shifted frustum", glm::frustum(-0.1f, 0.2f, -0.1f, 0.1f, 0.1f, 50.0f), false},
      {"orthographic", glm::ortho(-4.0f, 4.0f, -3.0f, 3.0f, 0.1f, 50.0f), false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(is_plain_perspective(c.projection, glm::inverse(c.projection)), c.plain) << c.name;
    // A matrix that is not the projection's inverse is no plain pair either.
    if (c.plain) {
      EXPECT_FALSE(is_plain_perspective(c.projection, c.projection)) << c.name;
    }
  }
}

}  // namespace

}  // namespace tesmo::gl
