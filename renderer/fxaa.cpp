#include "renderer/fxaa.hpp"

#include <fmt/format.h>

#include "core/hash.hpp"
#include "core/log.hpp"
#include "graphics/server.hpp"
#include "renderer/cache/material_binding.hpp"
#include "renderer/frame_matrix.hpp"
#include "renderer/renderer_resources.hpp"

namespace tesmo {

bool skip_empty_viewport(IRect viewport, std::string_view pass) {
  if (viewport.w > 0 && viewport.h > 0) return false;
  const std::string text = fmt::format("{} skipped for a viewport of zero size.", pass);
  Log::err_once(fx_hash_text(text), text);
  return true;
}

Result<RenderPassStatistics, FrameworkError> FxaaRenderer::render(GraphicsServer& server, IRect viewport,
                                                                  const std::shared_ptr<GpuTexture>& input,
                                                                  GpuFrameBuffer& target,
                                                                  UniformBufferCache& uniform_buffer_cache,
                                                                  const RendererResources& resources) {
  if (skip_empty_viewport(viewport, "FXAA")) return RenderPassStatistics{};
  auto scope = server.begin_scope("FXAA");
  const Vector2 inverse_size(1.0f / static_cast<float>(viewport.w), 1.0f / static_cast<float>(viewport.h));
  const auto properties =
      sorted_by_name_hash<NamedProperty>({{ImmutableString("worldViewProjection"), make_orthographic(viewport)},
                                          {ImmutableString("inverseScreenSize"), inverse_size}});
  const auto bindings = sorted_by_name_hash<NamedBinding>(
      {NamedBinding::texture(ImmutableString("screenTexture"), input, resources.nearest_clamp_sampler),
       NamedBinding::group(ImmutableString("properties"), properties)});
  auto drawn = resources.shaders.fxaa.draw_pass(1, ImmutableString("Primary"), target, *resources.quad, viewport,
                                                bindings, uniform_buffer_cache, ElementRange::all());
  if (drawn.is_err()) return Err{drawn.error()};
  return RenderPassStatistics{1, drawn.value().triangles};
}

Result<DrawCallStatistics, FrameworkError> blit_to_ldr_frame(UniformBufferCache& uniform_buffer_cache,
                                                             GpuFrameBuffer& target,
                                                             const std::shared_ptr<GpuTexture>& input,
                                                             const ProgramSet& blit_shader, IRect viewport,
                                                             const RendererResources& resources) {
  if (skip_empty_viewport(viewport, "Blit")) return DrawCallStatistics{};
  const auto properties =
      sorted_by_name_hash<NamedProperty>({{ImmutableString("worldViewProjection"), make_orthographic(viewport)}});
  const auto bindings = sorted_by_name_hash<NamedBinding>(
      {NamedBinding::texture(ImmutableString("diffuseTexture"), input, resources.linear_clamp_sampler),
       NamedBinding::group(ImmutableString("properties"), properties)});
  return blit_shader.draw_pass(1, ImmutableString("Primary"), target, *resources.quad, viewport, bindings,
                               uniform_buffer_cache, ElementRange::all());
}

}  // namespace tesmo
