/*
 * Draws ambient occlusion into a float target of half the frame's size, then averages it into a
 * second target of the same size. SsaoRenderer::create makes the targets, the kernel and the noise
 * texture once; render runs the occlusion draw and then the blur, which samples the first draw's
 * result. The kernel and the noise share one seeded generator, so the order in which numbers are
 * taken from it is part of the result.
 */
#include "renderer/ssao/ssao_renderer.hpp"

#include <glm/geometric.hpp>
#include <limits>
#include <random>

#include "graphics/server.hpp"
#include "renderer/cache/material_binding.hpp"
#include "renderer/frame_matrix.hpp"
#include "renderer/pass_helpers.hpp"
#include "renderer/renderer_resources.hpp"

namespace tesmo {

namespace {

// One generator for the kernel and the noise, seeded alike on every run.
class SsaoRandom {
 public:
  // Uniform in [0, 1): 24 bits of the generator, so the upper bound is never reached.
  float unit() { return static_cast<float>(engine_() >> 8) * (1.0f / 16777216.0f); }
  // For the range -1 to 1, a unit value of 0.25 gives -1 + 2 * 0.25 = -0.5.
  float range(float low, float high) { return low + (high - low) * unit(); }
  // Uniform integer in [0, bound).
  std::uint32_t below(std::uint32_t bound) {
    // Takes the high 32 bits of a 64-bit product: an engine value of 2^31 with a bound of 255
    // gives 127. The cast has to come before the multiplication, or the product could wrap at 32
    // bits.
    return static_cast<std::uint32_t>((static_cast<std::uint64_t>(engine_()) * bound) >> 32);
  }

 private:
  // The C++ standard fixes this engine's sequence for a given seed, but not the output of the
  // library's distribution classes; using one of those in place of the conversions above could
  // change the kernel from one library to another.
  std::mt19937 engine_{0x55A0u};
};

}  // namespace

SsaoSamples make_ssao_samples() {
  SsaoRandom random;
  SsaoSamples samples;
  for (std::size_t i = 0; i < SSAO_KERNEL_SIZE; ++i) {
    // z stays in [0, 1) while x and y take both signs, so the samples lie in the half space of
    // positive z.
    Vector3 v;
    // Each try takes three numbers from the generator, so a rejected sample shifts everything
    // drawn after it, the noise included.
    do {
      // Drawn one at a time, z first, as g++ drew the arguments of one call: a compiler may
      // evaluate them in either order, and the kernel must not change with it.
      const float z = random.unit();
      const float y = random.range(-1.0f, 1.0f);
      v = Vector3(random.range(-1.0f, 1.0f), y, z);
    } while (glm::length(v) <= std::numeric_limits<float>::epsilon());
    // t runs from 0 to 31/32, and its square pulls the samples towards the centre: the length is
    // 0.1 for i = 0, 0.325 for i = 16 (t = 0.5) and about 0.945 for i = 31. No sample has length
    // zero.
    const float t = static_cast<float>(i) / static_cast<float>(SSAO_KERNEL_SIZE);
    samples.kernel[i] = glm::normalize(v) * (0.1f + 0.9f * t * t);
  }
  // Has to stay after the kernel loop, since swapping the two would change both results. Texel i
  // starts at byte 3 * i, so texel 5 fills bytes 15 to 17.
  for (std::size_t i = 0; i < SSAO_NOISE_SIZE * SSAO_NOISE_SIZE; ++i) {
    // Red and green range from 0 to 254, as the bound itself is excluded; blue stays 0, so the
    // random part lies in two channels.
    samples.noise[i * 3 + 0] = static_cast<std::uint8_t>(random.below(255));
    samples.noise[i * 3 + 1] = static_cast<std::uint8_t>(random.below(255));
    samples.noise[i * 3 + 2] = 0;
  }
  return samples;
}

namespace {

using namespace pass_helpers;

}  // namespace

// Needs frame_buffer set, and width and height equal to its target's size, because both the
// viewport and the quad's matrix are built from them. The input must not be the blur's own target:
// OpenGL leaves reading a texture while drawing into it undefined.
Result<RenderPassStatistics, FrameworkError> BoxBlur::render(GraphicsServer& server,
                                                             const std::shared_ptr<GpuTexture>& input,
                                                             const RendererResources& resources,
                                                             UniformBufferCache& uniform_buffer_cache) {
  auto scope = server.begin_scope("BoxBlur");
  const IRect viewport{0, 0, static_cast<std::int32_t>(width), static_cast<std::int32_t>(height)};
  const DrawParameters params = full_screen_parameters();
  return draw_primary(resources.shaders.blur, *frame_buffer, *resources.quad, viewport,
                      {texture("inputTexture", input, resources.nearest_clamp_sampler)},
                      {property("worldViewProjection", make_orthographic(viewport))}, uniform_buffer_cache,
                      ElementRange::all(), &params);
}

Result<SsaoRenderer, FrameworkError> SsaoRenderer::create(GraphicsServer& server, std::uint32_t frame_width,
                                                          std::uint32_t frame_height) {
  // The division drops the remainder, so 1921 x 1081 gives 960 x 540. A frame edge of 0 or 1 would
  // give 0, which the maximum raises to 1.
  const std::uint32_t width = std::max(frame_width / 2, 1u);
  const std::uint32_t height = std::max(frame_height / 2, 1u);
  SsaoRenderer renderer;
  auto occlusion = TESMO_TRY(server.create_2d_render_target("SsaoTexture", PixelKind::R32F, width, height));
  auto blurred = TESMO_TRY(server.create_2d_render_target("BlurTexture", PixelKind::R32F, width, height));
  renderer.frame_buffer =
      TESMO_TRY(server.create_frame_buffer(std::nullopt, {Attachment::color(std::move(occlusion))}));
  renderer.blur.frame_buffer =
      TESMO_TRY(server.create_frame_buffer(std::nullopt, {Attachment::color(std::move(blurred))}));
  renderer.blur.width = width;
  renderer.blur.height = height;
  const SsaoSamples samples = make_ssao_samples();
  renderer.kernel = samples.kernel;
  GpuTextureDescriptor noise;
  noise.name = "SsaoNoise";
  noise.kind = GpuTextureKind::rectangle(SSAO_NOISE_SIZE, SSAO_NOISE_SIZE);
  // A row is 4 texels of 3 bytes, 12 bytes in all, which meets OpenGL's default row alignment of
  // four without padding. A noise size that is not a multiple of four would not.
  noise.pixel_kind = PixelKind::RGB8;
  noise.mip_count = 1;
  // The span only borrows the bytes, so samples has to live until create_texture has been called.
  noise.data = std::span<const std::uint8_t>(samples.noise);
  renderer.noise = TESMO_TRY(server.create_texture(noise));
  renderer.width = width;
  renderer.height = height;
  return renderer;
}

bool is_plain_perspective(const Matrix4& projection, const Matrix4& inverse) {
  // Columns first: m[column][row]. Clip x reads view x alone, clip y view y alone, clip w view z
  // alone; view z is a constant and view w reads clip z and a constant.
  const float must_be_zero[] = {projection[1][0], projection[2][0], projection[3][0], projection[0][1],
                                projection[2][1], projection[3][1], projection[0][3], projection[1][3],
                                projection[3][3], inverse[0][2],    inverse[1][2],    inverse[2][2],
                                inverse[0][3],    inverse[1][3]};
  // The test is exact: a tiny leftover term fails it, and so does a NaN, which compares unequal to
  // zero. An orthographic projection is turned away here because its [3][3] is 1.
  for (float value : must_be_zero)
    if (value != 0.0f) return false;
  // These two carry view z into clip w and the constant into view z; both are -1 for the usual
  // right-handed OpenGL perspective. An all-zero inverse gets through the loop but fails here.
  return projection[2][3] != 0.0f && inverse[3][2] != 0.0f;
}

// Needs a renderer made by create, since the blur's frame buffer is dereferenced. The texture
// holds an observer's occlusion only after render has succeeded.
std::shared_ptr<GpuTexture> SsaoRenderer::blurred_occlusion() const {
  return pass_helpers::color_texture_of(*blur.frame_buffer, 0);
}

Result<RenderPassStatistics, FrameworkError> SsaoRenderer::render(GraphicsServer& server,
                                                                  const std::shared_ptr<GpuTexture>& gbuffer_depth,
                                                                  const std::shared_ptr<GpuTexture>& gbuffer_normal,
                                                                  const Matrix4& projection_matrix,
                                                                  const Matrix4& view_matrix,
                                                                  const RendererResources& resources,
                                                                  UniformBufferCache& uniform_buffer_cache) {
  auto scope = server.begin_scope("SSAO");
  const IRect viewport{0, 0, static_cast<std::int32_t>(width), static_cast<std::int32_t>(height)};
  // No clear first: the pass covers the whole target and blends nothing, so it writes every
  // pixel a clear would.
  const DrawParameters params = full_screen_parameters();
  // One noise tile spans four target pixels, so a 960 x 540 target repeats it 240 x 135 times
  // through the wrapping sampler. The factor 0.25 is 1 / SSAO_NOISE_SIZE and must change with it.
  const Vector2 noise_scale(static_cast<float>(width) * 0.25f, static_cast<float>(height) * 0.25f);
  // Computed once for both the uniform and the plainPerspective test, so the flag describes the
  // very matrix the shader is given.
  const Matrix4 inverse_projection = inverse_or_zero(projection_matrix);
  // viewMatrix is passed as its upper-left 3 x 3, which drops the translation, as suits directions
  // such as normals. The quad is placed by the viewport's orthographic matrix, not by the scene's
  // projection.
  RenderPassStatistics stats = TESMO_TRY(draw_primary(
      resources.shaders.ssao, *frame_buffer, *resources.quad, viewport,
      {texture("depthSampler", gbuffer_depth, resources.nearest_clamp_sampler),
       texture("normalSampler", gbuffer_normal, resources.nearest_clamp_sampler),
       texture("noiseSampler", noise, resources.nearest_wrap_sampler)},
      {property("worldViewProjection", make_orthographic(viewport)),
       property("inverseProjectionMatrix", inverse_projection),
       property("projectionMatrix", projection_matrix), property("kernel", std::span<const Vector3>(kernel)),
       property("noiseScale", noise_scale), property("viewMatrix", Matrix3(view_matrix)), property("radius", radius),
       property("plainPerspective", is_plain_perspective(projection_matrix, inverse_projection))},
      uniform_buffer_cache, ElementRange::all(), &params));
  // If the blur fails, its error is returned and the statistics of the occlusion draw are lost
  // with it.
  stats += TESMO_TRY(blur.render(server, color_texture_of(*frame_buffer, 0), resources,
                                 uniform_buffer_cache));
  return stats;
}

}  // namespace tesmo
