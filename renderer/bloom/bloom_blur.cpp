/*
 * Makes the bloom picture of an HDR frame while shading only the screen blocks that need it.
 * Creation allocates the full-size targets, small targets with one texel per block, and a mesh
 * with one quad per block. Rendering marks the bright blocks, spreads the marks to their
 * neighbours, draws the bright pixels and blurs them horizontally, then vertically; the last
 * target is the result. The targets must be zero outside the drawn blocks, and clean_ records
 * whether they already are. Calling clean after a render, while its marks still exist, spares the
 * next render its full clears.
 */
#include "renderer/bloom/bloom_blur.hpp"

#include "graphics/server.hpp"
#include "renderer/cache/geometry_cache.hpp"
#include "renderer/cache/material_binding.hpp"
#include "renderer/frame_matrix.hpp"
#include "renderer/renderer_resources.hpp"

#include <array>
#include <vector>

namespace tesmo {

namespace {

// The target has a colour attachment and no depth. If the texture cannot be created, TESMO_TRY
// returns the error from here and no frame buffer is made.
Result<std::shared_ptr<GpuFrameBuffer>, FrameworkError> create_color_frame_buffer(GraphicsServer& server,
                                                                                  std::string_view name,
                                                                                  PixelKind pixel, std::size_t width,
                                                                                  std::size_t height) {
  auto texture = TESMO_TRY(server.create_2d_render_target(name, pixel, width, height));
  return server.create_frame_buffer(std::nullopt, {Attachment::color(std::move(texture))});
}

}  // namespace

// Half-float channels can hold values above 1, which an 8-bit format would cut off before the blur
// could spread them.
Result<std::shared_ptr<GpuFrameBuffer>, FrameworkError> create_hdr_frame_buffer(GraphicsServer& server, std::string_view name, std::size_t width,
                                                  std::size_t height) {
  return create_color_frame_buffer(server, name, PixelKind::RGBA16F, width, height);
}

// Rounds up, so a partly filled block at the right or bottom edge still counts. With a block size
// of 16, for instance, 32 pixels give 2 blocks and 33 give (33 + 15) / 16 = 3; zero pixels give 0.
std::size_t bloom_block_count(std::size_t pixels) { return (pixels + BLOOM_BLOCK_SIZE - 1) / BLOOM_BLOCK_SIZE; }

namespace {

// Four corners a block, each as (block x, block y, corner x, corner y).
Result<std::shared_ptr<GeometryBuffer>, FrameworkError> make_block_quads(GraphicsServer& server, std::size_t columns,
                                                                         std::size_t rows) {
  std::vector<std::array<float, 4>> corners;
  std::vector<TriangleIndices> triangles;
  corners.reserve(4 * columns * rows);
  triangles.reserve(2 * columns * rows);
  for (std::size_t y = 0; y < rows; ++y)
    for (std::size_t x = 0; x < columns; ++x) {
      // Has to be read before the four corners are added, as it is the index of the first of them.
      // The second block starts at 4 and gets the triangles 4, 5, 6 and 4, 6, 7.
      const auto first = static_cast<std::uint32_t>(corners.size());
      const float bx = static_cast<float>(x), by = static_cast<float>(y);
      corners.push_back({bx, by, 0.0f, 0.0f});
      corners.push_back({bx, by, 1.0f, 0.0f});
      corners.push_back({bx, by, 1.0f, 1.0f});
      corners.push_back({bx, by, 0.0f, 1.0f});
      triangles.push_back({first, first + 1, first + 2});
      triangles.push_back({first, first + 2, first + 3});
    }
  // The corners lie one after another in the vector, so they are passed as one flat run of floats,
  // four to a vertex.
  return geometry_buffer_of_positions("BloomBlockQuads", std::span<const float>(corners.data()->data(), 4 * corners.size()), 4,
                                      triangles, server);
}

}  // namespace

Result<BloomBlur, FrameworkError> BloomBlur::create(GraphicsServer& server, std::size_t width, std::size_t height) {
  BloomBlur out;
  auto h = TESMO_TRY(create_hdr_frame_buffer(server, "HBlur", width, height));
  auto v = TESMO_TRY(create_hdr_frame_buffer(server, "VBlur", width, height));
  auto bloom = TESMO_TRY(create_hdr_frame_buffer(server, "Bloom", width, height));
  // The mesh and the block targets are sized from the same two counts, so each quad has exactly
  // one texel holding its mark.
  const std::size_t columns = bloom_block_count(width), rows = bloom_block_count(height);
  auto blocks = TESMO_TRY(create_color_frame_buffer(server, "BloomBlocks", PixelKind::RGBA8, columns, rows));
  auto near_blocks = TESMO_TRY(create_color_frame_buffer(server, "BloomBlocksNear", PixelKind::RGBA8, columns, rows));
  auto reach = TESMO_TRY(create_color_frame_buffer(server, "BloomReach", PixelKind::RGBA8, columns, rows));
  auto quads = TESMO_TRY(make_block_quads(server, columns, rows));
  // The bright picture and both blur targets at once, for the draw that zeroes their written blocks.
  auto zero = TESMO_TRY(server.create_frame_buffer(
      std::nullopt, {Attachment::color(bloom->color_attachments()[0].texture),
                     Attachment::color(h->color_attachments()[0].texture),
                     Attachment::color(v->color_attachments()[0].texture)}));
  // Comes after the combined frame buffer is built, because these moves leave h, v and the other
  // locals empty.
  out.blur = GaussianBlur{std::move(h),      std::move(v),           width, height,
                          std::move(blocks), std::move(near_blocks), std::move(quads)};
  out.framebuffer = std::move(bloom);
  out.reach_framebuffer = std::move(reach);
  out.zero_framebuffer = std::move(zero);
  out.width = width;
  out.height = height;
  return out;
}

// The vertical pass runs last, so its target holds the finished blur. The reference points into
// this object's frame buffer and holds a new picture only after render has succeeded.
const std::shared_ptr<GpuTexture>& BloomBlur::result() const {
  return blur.v_framebuffer->color_attachments()[0].texture;
}

// The marks after spreading, as the last render left them. They cover the blocks the blur may have
// written, which is why both the blur and clean draw by them.
const std::shared_ptr<GpuTexture>& BloomBlur::near_blocks() const {
  return blur.near_block_framebuffer->color_attachments()[0].texture;
}

Result<RenderPassStatistics, FrameworkError> BloomBlur::render(GraphicsServer& server,
                                                               const std::shared_ptr<GpuTexture>& hdr_frame,
                                                               float threshold,
                                                               UniformBufferCache& uniform_buffer_cache,
                                                               const RendererResources& resources) {
  static const ImmutableString PRIMARY("Primary");
  RenderPassStatistics statistics;
  auto scope = server.begin_scope("Bloom");
  {
    // The marks, from the HDR frame: a fragment per block, then the same spread to the neighbours.
    const IRect block_viewport{0, 0, static_cast<std::int32_t>(bloom_block_count(width)),
                               static_cast<std::int32_t>(bloom_block_count(height))};
    // The helper sorts the entries by the hash of their names, so the order in which they are
    // written here does not matter.
    const auto properties = sorted_by_name_hash<NamedProperty>(
        {{ImmutableString("worldViewProjection"), make_orthographic(block_viewport)},
         {ImmutableString("threshold"), threshold}});
    struct Step {
      const char* pass;
      const std::shared_ptr<GpuTexture>& source;
      GpuFrameBuffer& target;
    };
    // The order is fixed: the second step reads the texture that the first one has just drawn.
    // Each step writes to a target other than its source.
    for (const Step& step : {Step{"Blocks", hdr_frame, *blur.block_framebuffer},
                             Step{"Dilate", blur.block_framebuffer->color_attachments()[0].texture,
                                  *blur.near_block_framebuffer}}) {
      // Both steps feed their input through the hdrSampler slot, the second one with block marks
      // instead of the frame. The blocks slot gets the white dummy, since the block target is
      // itself being drawn to in the first step.
      const auto bindings = sorted_by_name_hash<NamedBinding>(
          {NamedBinding::texture(ImmutableString("hdrSampler"), step.source, resources.nearest_clamp_sampler),
           NamedBinding::texture(ImmutableString("blocks"), resources.white_dummy, resources.nearest_clamp_sampler),
           NamedBinding::group(ImmutableString("properties"), properties)});
      auto drawn = TESMO_TRY(resources.shaders.bloom.draw_pass(1, ImmutableString(step.pass), step.target,
                                                               *resources.quad, block_viewport, bindings,
                                                               uniform_buffer_cache, ElementRange::all()));
      statistics += {1, drawn.triangles};
    }
  }
  const IRect viewport{0, 0, static_cast<std::int32_t>(width), static_cast<std::int32_t>(height)};
  const Vector2 frame_size(static_cast<float>(width), static_cast<float>(height));
  {
    // The bright pass on the marked blocks; the others are left at zero, which it would give them.
    if (!clean_) framebuffer->clear(viewport, Rgba8{0, 0, 0, 0}, std::nullopt, std::nullopt);
    const auto properties = sorted_by_name_hash<NamedProperty>(
        {{ImmutableString("targetSize"), frame_size}, {ImmutableString("threshold"), threshold}});
    // Uses the marks before spreading: only blocks with bright pixels of their own matter here,
    // and the neighbours come into play with the blur.
    const auto bindings = sorted_by_name_hash<NamedBinding>(
        {NamedBinding::texture(ImmutableString("hdrSampler"), hdr_frame, resources.nearest_clamp_sampler),
         NamedBinding::texture(ImmutableString("blocks"), blur.block_framebuffer->color_attachments()[0].texture,
                               resources.nearest_clamp_sampler),
         NamedBinding::group(ImmutableString("properties"), properties)});
    auto drawn =
        TESMO_TRY(resources.shaders.bloom.draw_pass(1, ImmutableString("Marked"), *framebuffer, *blur.block_quads,
                                                    viewport, bindings, uniform_buffer_cache, ElementRange::all()));
    statistics += {1, drawn.triangles};
  }
  auto blur_scope = server.begin_scope("GaussianBlur");
  const IRect blur_viewport{0, 0, static_cast<std::int32_t>(blur.width), static_cast<std::int32_t>(blur.height)};
  const Vector2 target_size(static_cast<float>(blur.width), static_cast<float>(blur.height));
  // The size of one texel in texture coordinates; a width of 800 gives 0.00125.
  const Vector2 pixel_size(1.0f / static_cast<float>(blur.width), 1.0f / static_cast<float>(blur.height));
  // The blur carries light across block borders, so it needs the spread marks. With the first set,
  // the glow would be cut off at the edge of a bright block.
  const auto& near_blocks = blur.near_block_framebuffer->color_attachments()[0].texture;
  struct Step {
    const std::shared_ptr<GpuFrameBuffer>& source;
    GpuFrameBuffer& target;
    bool horizontal;
  };
  // The horizontal pass must come first, because the vertical one reads its output. The bright
  // picture is only read here.
  for (const Step& step : {Step{framebuffer, *blur.h_framebuffer, true}, Step{blur.h_framebuffer, *blur.v_framebuffer, false}}) {
    // The draw touches marked blocks only, so whatever an earlier frame left in other blocks would
    // stay visible without this clear.
    if (!clean_) step.target.clear(blur_viewport, Rgba8{0, 0, 0, 0}, std::nullopt, std::nullopt);
    const auto properties = sorted_by_name_hash<NamedProperty>({{ImmutableString("targetSize"), target_size},
                                                                {ImmutableString("pixelSize"), pixel_size},
                                                                {ImmutableString("horizontal"), step.horizontal}});
    const auto bindings = sorted_by_name_hash<NamedBinding>(
        {NamedBinding::texture(ImmutableString("image"), step.source->color_attachments()[0].texture,
                               resources.nearest_clamp_sampler),
         NamedBinding::texture(ImmutableString("blocks"), near_blocks, resources.nearest_clamp_sampler),
         NamedBinding::group(ImmutableString("properties"), properties)});
    auto drawn =
        TESMO_TRY(resources.shaders.gaussian_blur.draw_pass(1, PRIMARY, step.target, *blur.block_quads, blur_viewport,
                                                            bindings, uniform_buffer_cache, ElementRange::all()));
    statistics += {1, drawn.triangles};
  }
  // From here on the targets hold this frame's light. The next render clears them in full unless
  // clean runs in between.
  clean_ = false;
  return statistics;
}

// Zeroes the bright picture and both blur targets in a single draw over the spread marks. It must
// run before another render replaces those marks, or blocks written earlier would be missed.
Result<RenderPassStatistics, FrameworkError> BloomBlur::clean(GraphicsServer& server,
                                                              UniformBufferCache& uniform_buffer_cache,
                                                              const RendererResources& resources) {
  // Nothing has been written since the last cleaning, so there is no draw and the statistics are
  // zero.
  if (clean_) return RenderPassStatistics{};
  auto scope = server.begin_scope("BloomClean");
  const IRect viewport{0, 0, static_cast<std::int32_t>(width), static_cast<std::int32_t>(height)};
  const auto properties = sorted_by_name_hash<NamedProperty>(
      {{ImmutableString("targetSize"), Vector2(static_cast<float>(width), static_cast<float>(height))}});
  const auto bindings = sorted_by_name_hash<NamedBinding>(
      {NamedBinding::texture(ImmutableString("hdrSampler"), resources.white_dummy, resources.nearest_clamp_sampler),
       NamedBinding::texture(ImmutableString("blocks"), near_blocks(), resources.nearest_clamp_sampler),
       NamedBinding::group(ImmutableString("properties"), properties)});
  auto drawn =
      TESMO_TRY(resources.shaders.bloom.draw_pass(1, ImmutableString("Zero"), *zero_framebuffer, *blur.block_quads,
                                                  viewport, bindings, uniform_buffer_cache, ElementRange::all()));
  // Reached only if the draw succeeded. After an error the flag stays false, and the next render
  // falls back to clearing the whole targets.
  clean_ = true;
  return RenderPassStatistics{1, drawn.triangles};
}

}  // namespace tesmo
