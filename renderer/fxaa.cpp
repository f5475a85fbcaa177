/*
 * Draws the full-screen quads that bring an observer's picture to its last target: FXAA in one
 * pass, the same picture in two passes over a copy, and a plain blit. Both FXAA entries go through
 * one helper and differ in the program, the quad's depth and the depth state they hand it. The
 * two-pass way uses the target's depth as its mask, so its passes cannot trade places. Each entry
 * draws nothing for an empty viewport, whose size could not be divided by.
 */
#include "renderer/fxaa.hpp"

#include <fmt/format.h>

#include "core/fatal.hpp"
#include "core/hash.hpp"
#include "core/log.hpp"
#include "graphics/server.hpp"
#include "material/shader/shader.hpp"
#include "renderer/cache/material_binding.hpp"
#include "renderer/cache/shader_cache.hpp"
#include "renderer/frame_matrix.hpp"
#include "renderer/pass_helpers.hpp"
#include "renderer/renderer_resources.hpp"

namespace tesmo {

// True tells the caller to return without drawing; a negative side counts as empty too. The pass
// name is part of the hashed text, so a skipped FXAA and a skipped blit are reported separately.
bool skip_empty_viewport(IRect viewport, std::string_view pass) {
  if (viewport.w > 0 && viewport.h > 0) return false;
  const std::string text = fmt::format("{} skipped for a viewport of zero size.", pass);
  Log::err_once(fx_hash_text(text), text);
  return true;
}

namespace {

// Expects a viewport already known not to be empty. The matrix in `frame` sets the quad's depth as
// well as its place, which is how the second pass over a copy gets between the marks.
Result<RenderPassStatistics, FrameworkError> draw_fxaa(IRect viewport, const Matrix4& frame,
                                                       const std::shared_ptr<GpuTexture>& input,
                                                       GpuFrameBuffer& target,
                                                       UniformBufferCache& uniform_buffer_cache,
                                                       const RendererResources& resources, const ProgramSet& program,
                                                       const DrawParameters* draw_parameters = nullptr) {
  // The step from one pixel to the next in texture coordinates: 1/1280 and 1/720 for a viewport of
  // 1280 by 720. A zero side would make it infinite.
  const Vector2 inverse_size(1.0f / static_cast<float>(viewport.w), 1.0f / static_cast<float>(viewport.h));
  const auto properties = sorted_by_name_hash<NamedProperty>(
      {{ImmutableString("worldViewProjection"), frame}, {ImmutableString("inverseScreenSize"), inverse_size}});
  const auto bindings = sorted_by_name_hash<NamedBinding>(
      {NamedBinding::texture(ImmutableString("screenTexture"), input, resources.nearest_clamp_sampler),
       NamedBinding::group(ImmutableString("properties"), properties)});
  auto drawn = TESMO_TRY(program.draw_pass(1, ImmutableString("Primary"), target, *resources.quad, viewport, bindings,
                                           uniform_buffer_cache, ElementRange::all(), draw_parameters));
  return RenderPassStatistics{1, drawn.triangles};
}

// Keeps the shared full-screen state and replaces just its depth test and depth write, so the two
// passes over a copy differ from each other in nothing else.
DrawParameters full_screen_parameters_with_depth(CompareFunc test, bool write) {
  DrawParameters p = pass_helpers::full_screen_parameters();
  p.depth_write = write;
  p.depth_test = test;
  return p;
}

}  // namespace

Result<RenderPassStatistics, FrameworkError> FxaaRenderer::render(GraphicsServer& server, IRect viewport,
                                                                  const std::shared_ptr<GpuTexture>& input,
                                                                  GpuFrameBuffer& target,
                                                                  UniformBufferCache& uniform_buffer_cache,
                                                                  const RendererResources& resources) {
  if (skip_empty_viewport(viewport, "FXAA")) return RenderPassStatistics{};
  auto scope = server.begin_scope("FXAA");
  return draw_fxaa(viewport, make_orthographic(viewport), input, target, uniform_buffer_cache, resources,
                   resources.shaders.fxaa);
}

Result<RenderPassStatistics, FrameworkError> FxaaRenderer::render_over_copy(
    GraphicsServer& server, IRect viewport, const std::shared_ptr<GpuTexture>& input, GpuFrameBuffer& target,
    UniformBufferCache& uniform_buffer_cache, const RendererResources& resources, const ProgramSet& over_copy) {
  // Tested before the viewport, so a target without depth is fatal even in a frame that would have
  // drawn nothing.
  if (!target.depth_attachment())
    fatal("FXAA over a copy marks the edges in its target's depth, and the target has no depth-stencil.");
  if (skip_empty_viewport(viewport, "FXAA")) return RenderPassStatistics{};
  auto scope = server.begin_scope("FXAA");
  // With Always each pixel of the quad passes whatever depth the target held before, so the target
  // needs no clear, and the write leaves a fresh mark at each of them.
  DrawParameters marking = full_screen_parameters_with_depth(CompareFunc::Always, true);
  RenderPassStatistics statistics =
      TESMO_TRY(draw_fxaa(viewport, make_orthographic(viewport), input, target, uniform_buffer_cache, resources,
                          over_copy, &marking));
  // The whole pass on the marked pixels alone, its quad at depth 0.5 between the marks (0 on an
  // edge, 1 elsewhere): there it takes the same path as on its own target, and the pixels it
  // passes over hold their copy, which is what it would write there.
  constexpr float BETWEEN_THE_MARKS = 0.0f;  // normalised device depth, 0.5 in the depth buffer
  // Greater lets the quad through where 0.5 > 0, on an edge, and stops it where 0.5 > 1 fails. It
  // writes no depth, so the marks stay as the first pass left them.
  const DrawParameters on_marks = full_screen_parameters_with_depth(CompareFunc::Greater, false);
  statistics += TESMO_TRY(draw_fxaa(viewport, make_orthographic_at_depth(viewport, BETWEEN_THE_MARKS), input,
                                    target, uniform_buffer_cache, resources, resources.shaders.fxaa, &on_marks));
  return statistics;
}

// Builds the marking program from the same text as the plain FXAA shader, so the two cannot drift
// apart. A missing built-in text is fatal, while a failure to parse or build it is returned.
Result<ProgramSet, FrameworkError> make_fxaa_over_copy_program(GraphicsServer& server) {
  const std::optional<std::string_view> text = renderer_shader_text("fxaa.shader");
  if (!text) fatal("The built-in FXAA shader has no text");
  Shader shader = TESMO_TRY(renderer_shader(*text));
  // The define goes in at position 0, ahead of all the fragment code, so any condition in it sees
  // the name. The change is made to this local shader and does not reach the program used for the
  // whole pass.
  for (RenderPassDefinition& pass : shader.definition.passes)
    pass.fragment_shader.code.insert(0, "#define MARK_EDGES\n");
  return ShaderCache::create_program_set(server, shader);
}

// An input of another size than the viewport is scaled to it by the linear filter. No draw
// parameters are passed, so the state is left to the blit shader's own pass.
Result<DrawCallStatistics, FrameworkError> blit_to_ldr_frame(UniformBufferCache& uniform_buffer_cache,
                                                             GpuFrameBuffer& target,
                                                             const std::shared_ptr<GpuTexture>& input,
                                                             const ProgramSet& blit_shader, IRect viewport,
                                                             const RendererResources& resources) {
  if (skip_empty_viewport(viewport, "Blit")) return DrawCallStatistics{};
  const auto properties =
      sorted_by_name_hash<NamedProperty>({{ImmutableString("worldViewProjection"), make_orthographic(viewport)}});
  // A copy texel for texel reads each texel at its centre, where the linear filter reads it alone.
  const auto& sampler =
      reads_texel_centres(viewport, *input) ? resources.nearest_clamp_sampler : resources.linear_clamp_sampler;
  const auto bindings = sorted_by_name_hash<NamedBinding>(
      {NamedBinding::texture(ImmutableString("diffuseTexture"), input, sampler),
       NamedBinding::group(ImmutableString("properties"), properties)});
  return blit_shader.draw_pass(1, ImmutableString("Primary"), target, *resources.quad, viewport, bindings,
                               uniform_buffer_cache, ElementRange::all());
}

}  // namespace tesmo
