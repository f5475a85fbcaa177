/*
 * Turns the HDR scene frame into the LDR picture. The scene's luminance is drawn small and
 * averaged into one texel, the last link of the downscale chain, whichever averaging method is
 * set; adaptation then mixes that texel with the previous adapted value. Two one-texel buffers
 * take turns as the old and the new value, and they are what is carried from frame to frame. Bloom
 * is made from the same scene frame, and the tone map puts everything together, in one draw or
 * split by stencil into pixels with and without bloom reads. The bloom may be cleaned only after
 * that.
 */
#include "renderer/hdr/hdr_renderer.hpp"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

#include "core/float_text.hpp"
#include "core/hash.hpp"
#include "core/log.hpp"
#include "graphics/server.hpp"
#include "renderer/cache/material_binding.hpp"
#include "renderer/cache/texture_cache.hpp"
#include "renderer/frame_matrix.hpp"
#include "renderer/hdr/luminance/histogram.hpp"
#include "renderer/quality_settings.hpp"
#include "renderer/renderer_resources.hpp"
#include "renderer/shader_numbers.hpp"

namespace tesmo {

namespace {

// A power of two, so that halving it reaches exactly one texel; the first entry below must be half
// of it.
constexpr std::size_t FRAME_LUMINANCE_SIZE = 64;
// Six halvings, 64 to 32 and on to 1. The last must stay 1: adaptation reads that buffer as the
// frame's average, and the histogram path uploads a single texel into it.
constexpr std::array<std::size_t, 6> DOWNSCALE_SIZES{32, 16, 8, 4, 2, 1};

IRect square(std::size_t size) {
  return {0, 0, static_cast<std::int32_t>(size), static_cast<std::int32_t>(size)};
}

}  // namespace

const std::shared_ptr<GpuTexture>& LumBuffer::texture() const { return framebuffer->color_attachments()[0].texture; }

// One 32-bit float a texel and no depth. The histogram path copies the pixels it reads back
// straight into floats, so a change of format here must be matched there.
Result<std::shared_ptr<GpuFrameBuffer>, FrameworkError> create_luminance_frame_buffer(GraphicsServer& server, std::size_t size) {
  auto texture = TESMO_TRY(server.create_2d_render_target("LuminanceTexture", PixelKind::R32F, size, size));
  return server.create_frame_buffer(std::nullopt, {Attachment::color(std::move(texture))});
}

Result<LumBuffer, FrameworkError> create_luminance_texture(GraphicsServer& server, std::size_t size) {
  auto frame_buffer = TESMO_TRY(create_luminance_frame_buffer(server, size));
  return LumBuffer{std::move(frame_buffer), size};
}

// With `swap` false the first adapting frame writes the first buffer and reads the second.
Result<AdaptationChain, FrameworkError> create_adaptation_textures(GraphicsServer& server) {
  auto a = TESMO_TRY(create_luminance_texture(server, 1));
  auto b = TESMO_TRY(create_luminance_texture(server, 1));
  return AdaptationChain{std::move(a), std::move(b), false};
}

// The width and height size the bloom alone; the luminance buffers have fixed sizes whatever the
// frame's.
Result<HdrRenderer, FrameworkError> HdrRenderer::create(GraphicsServer& server, std::size_t width,
                                                        std::size_t height) {
  HdrRenderer out;
  auto frame = TESMO_TRY(create_luminance_texture(server, FRAME_LUMINANCE_SIZE));
  out.frame_luminance_ = std::move(frame);
  for (std::size_t i = 0; i < DOWNSCALE_SIZES.size(); ++i) {
    auto buffer = TESMO_TRY(create_luminance_texture(server, DOWNSCALE_SIZES[i]));
    out.downscale_chain_[i] = std::move(buffer);
  }
  auto adaptation = TESMO_TRY(create_adaptation_textures(server));
  out.adaptation_chain_ = std::move(adaptation);
  // A volume of one black texel, bound when there is no colour grading table to bind, so the tone
  // map's sampler still has a texture of the right kind. It goes with useColorGrading set to
  // false.
  static constexpr std::uint8_t BLACK[3] = {0, 0, 0};
  GpuTextureDescriptor lut{.name = "StubHdrLut",
                           .kind = GpuTextureKind::volume(1, 1, 1),
                           .pixel_kind = PixelKind::RGB8,
                           .mip_count = 1,
                           .data = std::span<const std::uint8_t>(BLACK),
                           .base_level = 0,
                           .max_level = 1000};
  auto stub = TESMO_TRY(server.create_texture(lut));
  out.stub_lut_ = std::move(stub);
  auto bloom = TESMO_TRY(BloomBlur::create(server, width, height));
  out.bloom_ = std::move(bloom);
  return out;
}

// The stages run in the order of what they read: luminance, average, bloom, adaptation, tone map.
// The first failure is returned at once and ends the frame's HDR work.
Result<RenderPassStatistics, FrameworkError> HdrRenderer::render(const HdrRenderContext& context) {
  static const ImmutableString PRIMARY("Primary");
  const RendererResources& resources = context.renderer_resources;
  const QualitySettings& settings = context.quality_settings;
  RenderPassStatistics statistics;
  // The bloom's size is tested as well as the viewport's. The result is an empty success and not
  // an error, and the adaptation buffers do not change places.
  if (context.viewport.w <= 0 || context.viewport.h <= 0 || bloom_.width == 0 || bloom_.height == 0) {
    static constexpr std::string_view TEXT = "HDR frame of zero size skipped: it has no full-screen matrix.";
    Log::err_once(fx_hash_text(TEXT), TEXT);
    return statistics;
  }
  auto scope = context.server.begin_scope("HDR");
  // Adds each draw to the statistics. A failure inside leaves the lambda and not render(), so each
  // call has to be wrapped in a try of its own.
  auto draw = [&](const ProgramSet& shader, GpuFrameBuffer& target, IRect viewport,
                  std::span<const NamedBinding> bindings) -> Result<void, FrameworkError> {
    auto drawn = TESMO_TRY(shader.draw_pass(1, PRIMARY, target, *resources.quad, viewport, bindings,
                                            context.uniform_buffer_cache, ElementRange::all()));
    statistics += {1, drawn.triangles};
    return {};
  };

  // With manual exposure the average is not needed for this picture, so measuring, averaging and
  // adapting are skipped, unless the caller says that the adapted value will be read later.
  const bool adapts = context.adaptation_read_later || as_auto(context.exposure) != nullptr;
  if (adapts) {
    auto group = context.server.begin_scope("CalculateFrameLuminance");
    const IRect viewport = square(FRAME_LUMINANCE_SIZE);
    frame_luminance_.framebuffer->clear(viewport, Rgba8{0, 0, 0, 255}, std::nullopt, std::nullopt);
    // The step of the target's 64 texels, 0.015625, and not of the scene frame, which may have any
    // size.
    const float inv = 1.0f / static_cast<float>(FRAME_LUMINANCE_SIZE);
    const auto properties = sorted_by_name_hash<NamedProperty>(
        {{ImmutableString("worldViewProjection"), make_orthographic(viewport)},
         {ImmutableString("invSize"), Vector2(inv, inv)}});
    const auto bindings = sorted_by_name_hash<NamedBinding>(
        {NamedBinding::texture(ImmutableString("frameSampler"), context.hdr_scene_frame, resources.nearest_clamp_sampler),
         NamedBinding::group(ImmutableString("properties"), properties)});
    TESMO_TRY_VOID(draw(resources.shaders.hdr_luminance, *frame_luminance_.framebuffer, viewport, bindings));
  }

  if (adapts) {
    auto group = context.server.begin_scope("CalculateAvgFrameLuminance");
    if (settings.hdr_luminance_calculation == LuminanceCalculationMethod::DownSampling) {
      // Each pass reads the buffer the one before it wrote, so the loop must run from large to
      // small.
      const LumBuffer* previous = &frame_luminance_;
      for (LumBuffer& buffer : downscale_chain_) {
        const IRect viewport = square(buffer.size);
        // The step is the source's and not the target's: 1/64 while drawing the 32-texel buffer,
        // and 1/2 while drawing the last one.
        const float inv = 1.0f / static_cast<float>(previous->size);
        const auto properties = sorted_by_name_hash<NamedProperty>(
            {{ImmutableString("worldViewProjection"), make_orthographic(viewport)},
             {ImmutableString("invSize"), Vector2(inv, inv)}});
        const auto bindings = sorted_by_name_hash<NamedBinding>(
            {NamedBinding::texture(ImmutableString("lumSampler"), previous->texture(), resources.linear_clamp_sampler),
             NamedBinding::group(ImmutableString("properties"), properties)});
        TESMO_TRY_VOID(draw(resources.shaders.hdr_downscale, *buffer.framebuffer, viewport, bindings));
        previous = &buffer;
      }
    } else {
      // This path reads the luminance back to the CPU, which has to wait until the draw above is
      // done. An empty answer is an error, as there would be nothing to average.
      auto pixels = frame_luminance_.framebuffer->read_pixels(ReadTarget::color(0));
      if (!pixels || pixels->empty()) return Err{FrameworkError::custom("Unable to read luminance buffer!")};
      // 64 by 64 texels of 4 bytes are 16384 bytes, or 4096 floats. They are copied rather than
      // read through a cast pointer, which the language's aliasing rules would not allow.
      std::vector<float> values(pixels->size() / sizeof(float));
      std::memcpy(values.data(), pixels->data(), values.size() * sizeof(float));
      const float average = HistogramLuminanceEvaluator{}.average_luminance(values);
      // The average goes as raw bytes into the texel where downsampling would have left its own,
      // so adaptation need not know which method ran.
      std::uint8_t bytes[sizeof(float)];
      std::memcpy(bytes, &average, sizeof bytes);
      TESMO_TRY_VOID(downscale_chain_.back().texture()->set_data(GpuTextureKind::rectangle(1, 1), PixelKind::R32F, 1,
                                                                 std::span<const std::uint8_t>(bytes)));
    }
  }

  // The tone map binds a bloom texture in any case; without bloom this black one stands in.
  std::shared_ptr<GpuTexture> bloom_image = resources.black_dummy;
  if (settings.use_bloom) {
    auto bloomed = TESMO_TRY(bloom_.render(context.server, context.hdr_scene_frame, settings.bloom_threshold,
                                           context.uniform_buffer_cache, resources));
    statistics += bloomed;
    bloom_image = bloom_.result();
  }

  AdaptationChain& chain = adaptation_chain_;
  // With `swap` false, a is written and b is old; in the next adapting frame the roles are
  // exchanged. A pass cannot read the texture it draws into, hence two buffers. When nothing
  // adapts, no draw fills `written`, and the tone map binds it with its old content.
  LumBuffer& written = chain.swap ? chain.lum_buffer_b : chain.lum_buffer_a;
  LumBuffer& old = chain.swap ? chain.lum_buffer_a : chain.lum_buffer_b;
  if (adapts) {
    // Both references are already chosen, so the flip takes effect in the next frame. It happens
    // just in frames that adapt, as otherwise the old value would be taken from the wrong buffer.
    chain.swap = !chain.swap;
    auto group = context.server.begin_scope("Adaptation");
    const IRect viewport = square(1);
    const auto properties = sorted_by_name_hash<NamedProperty>(
        {{ImmutableString("worldViewProjection"), make_orthographic(viewport)},
         {ImmutableString("speed"), context.adaptation_speed}});
    const auto bindings = sorted_by_name_hash<NamedBinding>(
        {NamedBinding::texture(ImmutableString("oldLumSampler"), old.texture(), resources.nearest_clamp_sampler),
         NamedBinding::texture(ImmutableString("newLumSampler"), downscale_chain_.back().texture(),
                               resources.nearest_clamp_sampler),
         NamedBinding::group(ImmutableString("properties"), properties)});
    TESMO_TRY_VOID(draw(resources.shaders.hdr_adaptation, *written.framebuffer, viewport, bindings));
  }

  {
    auto group = context.server.begin_scope("ToneMap");
    TESMO_TRY_VOID(tone_map(context, written, bloom_image, statistics));
  }
  // Once the tone map has read the bloom, the blocks it wrote are zeroed for the next frame.
  if (settings.use_bloom) statistics += TESMO_TRY(bloom_.clean(context.server, context.uniform_buffer_cache, resources));
  return statistics;
}

// Either one draw with bloom reads over the whole viewport, or four draws: the reach of the bloom
// by blocks, its marks in the target's stencil, then the picture without and with bloom reads. The
// split spares the bloom reads where no bloom can arrive.
Result<void, FrameworkError> HdrRenderer::tone_map(const HdrRenderContext& context, const LumBuffer& written,
                                                   const std::shared_ptr<GpuTexture>& bloom_image,
                                                   RenderPassStatistics& statistics) {
  static const ImmutableString PRIMARY("Primary");
  const RendererResources& resources = context.renderer_resources;
  const QualitySettings& settings = context.quality_settings;
  BindingTexture color_map{stub_lut_, resources.nearest_clamp_sampler};
  // Stays false until a table's texture is really there, so a table that the cache cannot give yet
  // means an ungraded picture and not one looked up in the black stub.
  bool use_color_grading = false;
  if (context.color_grading_lut && context.color_grading_lut->lut) {
    if (const TextureCacheEntry* entry = context.texture_cache.get(context.server, context.resource_manager,
                                                                   *context.color_grading_lut->lut)) {
      // Read with bilinear filtering at its one level, without the anisotropy a texture made
      // from bytes has by default: the lookup's coordinates are a colour, and a filter that
      // follows their change across the screen would blend other colours' entries into
      // every pixel at an edge of the picture.
      color_map = {entry->gpu_texture, resources.linear_clamp_sampler};
      use_color_grading = context.color_grading_enabled;
    }
  }
  // A null pointer means that the exposure is of the other kind; its values are then sent as zero,
  // and autoExposure tells the shader which to use.
  const AutoExposure* automatic = as_auto(context.exposure);
  const float* manual = as_manual(context.exposure);
  // A square viewport gets no distortion: 512 by 512 uses 0 whatever the environment says.
  const float barrel = context.viewport.w != context.viewport.h ? fisheye_strength_from_env() : 0.0f;
  const Vector2 target_size(static_cast<float>(context.viewport.w), static_cast<float>(context.viewport.h));
  // Only the matrix and the bloom flag differ from draw to draw. Exposure, grading and distortion
  // are fixed above, so the two halves of a split picture agree and show no seam.
  const auto tone_map_properties = [&](Matrix4 world_view_projection, bool read_bloom) {
    return sorted_by_name_hash<NamedProperty>({
        {ImmutableString("worldViewProjection"), world_view_projection},
        {ImmutableString("useColorGrading"), use_color_grading},
        {ImmutableString("minLuminance"), automatic ? automatic->min_luminance : 0.0f},
        {ImmutableString("maxLuminance"), automatic ? automatic->max_luminance : 0.0f},
        {ImmutableString("autoExposure"), automatic != nullptr},
        {ImmutableString("fixedExposure"), manual ? *manual : 0.0f},
        {ImmutableString("barrel"), barrel},
        {ImmutableString("readBloom"), read_bloom},
        {ImmutableString("zero"), 0.0f},
        {ImmutableString("targetSize"), target_size},
    });
  };
  // The properties come in as a span, so each caller keeps them in a local that lives through its
  // draw. `blocks` is the near marks for the reach pass, the reach for the marks pass, and a white
  // dummy for the draws of the picture.
  const auto tone_map_bindings = [&](std::span<const NamedProperty> properties,
                                     const std::shared_ptr<GpuTexture>& blocks) {
    return sorted_by_name_hash<NamedBinding>({
        NamedBinding::texture(ImmutableString("hdrSampler"), context.hdr_scene_frame,
                              resources.linear_clamp_sampler),
        NamedBinding::texture(ImmutableString("lumSampler"), written.texture(), resources.nearest_clamp_sampler),
        NamedBinding::texture(ImmutableString("bloomSampler"), bloom_image, resources.linear_clamp_sampler),
        NamedBinding::texture(ImmutableString("colorMapSampler"), color_map.texture, color_map.sampler),
        NamedBinding::texture(ImmutableString("blocks"), blocks, resources.nearest_clamp_sampler),
        NamedBinding::group(ImmutableString("properties"), properties),
    });
  };
  const ProgramSet& shader = resources.shaders.hdr_map;
  const auto frame = make_orthographic(context.viewport);
  if (!splits_tone_map_by_bloom(settings.use_bloom, context.viewport, bloom_.width, bloom_.height, barrel,
                                context.ldr_dest_framebuf)) {
    const auto properties = tone_map_properties(frame, true);
    auto drawn = TESMO_TRY(shader.draw_pass(1, PRIMARY, context.ldr_dest_framebuf, *resources.quad, context.viewport,
                                            tone_map_bindings(properties, resources.white_dummy),
                                            context.uniform_buffer_cache, ElementRange::all()));
    statistics += {1, drawn.triangles};
    return {};
  }
  // The blocks whose reads may meet the bloom's near marks get the stencil bit; the tone map
  // is drawn without bloom reads where the bit is clear and with them where it is set, which
  // clears it again.
  const IRect blocks_viewport{0, 0, static_cast<std::int32_t>(bloom_block_count(bloom_.width)),
                              static_cast<std::int32_t>(bloom_block_count(bloom_.height))};
  // Drawn by the first pass below and read by the second, so those two cannot change places.
  const auto& reach = bloom_.reach_framebuffer->color_attachments()[0].texture;
  {
    const auto properties = tone_map_properties(make_orthographic(blocks_viewport), true);
    auto drawn = TESMO_TRY(shader.draw_pass(
        1, ImmutableString("BloomReach"), *bloom_.reach_framebuffer, *resources.quad, blocks_viewport,
        tone_map_bindings(properties, bloom_.near_blocks()), context.uniform_buffer_cache, ElementRange::all()));
    statistics += {1, drawn.triangles};
  }
  {
    const auto properties = tone_map_properties(frame, true);
    // Drawn with the bloom's block quads instead of the full-screen quad, over the picture's own
    // viewport, so that whole blocks are marked in the target the next two draws test.
    auto drawn = TESMO_TRY(shader.draw_pass(
        1, ImmutableString("BloomMarks"), context.ldr_dest_framebuf, *bloom_.blur.block_quads, context.viewport,
        tone_map_bindings(properties, reach), context.uniform_buffer_cache, ElementRange::all()));
    statistics += {1, drawn.triangles};
  }
  // The pass's own parameters are the base of both draws, so that they keep all its state but the
  // stencil's.
  const RenderPassData* primary = shader.find_pass(PRIMARY);
  if (!primary) return Err{FrameworkError::custom("No render pass with name Primary!")};
  // The draw without bloom must come first. The other one clears the bit as it goes, so in the
  // opposite order its pixels would then match a clear bit and be overwritten without their bloom.
  for (const bool read_bloom : {false, true}) {
    DrawParameters params = primary->draw_parameters;
    // The last value is the mask: just this one bit is compared with the reference, so other bits
    // in the target's stencil do not matter.
    params.stencil_test = StencilFunc{CompareFunc::Equal, read_bloom ? TONE_MAP_BLOOM_BIT : 0u, TONE_MAP_BLOOM_BIT};
    // The bit is zeroed where a pixel passes in the draw with bloom, and the write mask keeps the
    // other bits as they were. Afterwards the bit is clear over the viewport, ready for the next
    // frame's marks.
    params.stencil_op = StencilOp{StencilAction::Keep, StencilAction::Keep,
                                  read_bloom ? StencilAction::Zero : StencilAction::Keep, TONE_MAP_BLOOM_BIT};
    const auto properties = tone_map_properties(frame, read_bloom);
    auto drawn = TESMO_TRY(shader.draw_pass(1, PRIMARY, context.ldr_dest_framebuf, *resources.quad, context.viewport,
                                            tone_map_bindings(properties, resources.white_dummy),
                                            context.uniform_buffer_cache, ElementRange::all(), &params));
    statistics += {1, drawn.triangles};
  }
  return {};
}

// Says whether the split tone map gives the same picture as the single draw; where any condition
// fails, the caller uses the single draw, which has no such demands.
bool splits_tone_map_by_bloom(bool use_bloom, IRect viewport, std::size_t bloom_width, std::size_t bloom_height,
                              float barrel, const GpuFrameBuffer& target) {
  // The marks are drawn with the bloom's block quads, so the viewport has the bloom's size; the
  // bounds of the reach hold where the distortion grows along each axis, which a pincushion
  // stronger than -0.25 would not.
  const auto& depth = target.depth_attachment();
  // The sides are tested for being positive before the casts, because a negative one would become
  // a huge unsigned number. A viewport of 1280 by 720 needs a bloom of just that size. A barrel of
  // exactly -0.25 is refused, as is infinity. The marks live in the stencil, so a depth attachment
  // without one is not enough.
  return use_bloom && viewport.w > 0 && viewport.h > 0 && static_cast<std::size_t>(viewport.w) == bloom_width &&
         static_cast<std::size_t>(viewport.h) == bloom_height && std::isfinite(barrel) && barrel > -0.25f &&
         depth && depth->kind == AttachmentKind::DepthStencil;
}

// No text and text that is not a number both give 0, which is no distortion; "0.2" gives 0.2.
float parse_fisheye_strength(const char* text) {
  if (!text) return 0.0f;
  return parse_float_text(text).value_or(0.0f);
}

// The environment is read at the first call and the value kept for the life of the process, so a
// later change of the variable has no effect. With call_once, threads that arrive together wait
// until the value is set.
float fisheye_strength_from_env() {
  static std::once_flag once;
  static float strength = 0.0f;
  std::call_once(once, [] { strength = parse_fisheye_strength(std::getenv("RAVONTA_FISHEYE")); });
  return strength;
}

}  // namespace tesmo
