#include "renderer/shadow/csm_renderer.hpp"

#include "graphics/server.hpp"
#include "renderer/bundle/render_data_bundle.hpp"
#include "renderer/shadow/shadow_render_context.hpp"

namespace tesmo {

std::array<float, 4> csm_split_distances(const LightSource& light, float observer_z_near, float observer_z_far) {
  std::array<float, 4> splits{observer_z_near, 0.0f, 0.0f, 0.0f};
  const auto* directional = std::get_if<DirectionalLightProperties>(&light.kind);
  if (!directional) return splits;
  const FrustumSplitOptions& options = directional->csm_options.split_options;
  if (const auto* absolute = std::get_if<frustum_split::Absolute>(&options)) {
    for (std::size_t i = 0; i < 3; ++i) splits[i + 1] = absolute->far_planes[i];
  } else {
    const auto& relative = std::get<frustum_split::Relative>(options);
    for (std::size_t i = 0; i < 3; ++i) splits[i + 1] = relative.fractions[i] * observer_z_far;
  }
  return splits;
}

Result<CsmRenderer, FrameworkError> CsmRenderer::create(GraphicsServer& server, std::uint64_t size,
                                                        ShadowMapPrecision precision) {
  CsmRenderer renderer;
  for (ShadowCascade& cascade : renderer.cascades) {
    auto depth =
        TESMO_TRY(server.create_2d_render_target("CsmCascadeTexture", shadow_depth_pixel_kind(precision), size, size));
    cascade.frame_buffer = TESMO_TRY(server.create_frame_buffer(Attachment::depth(std::move(depth)), {}));
  }
  renderer.size = size;
  renderer.precision = precision;
  return renderer;
}

std::shared_ptr<GpuTexture> CsmRenderer::cascade_texture(std::size_t index) const {
  return cascades.at(index).frame_buffer->depth_attachment()->texture;
}

Result<RenderPassStatistics, FrameworkError> CsmRenderer::render(const CsmRenderContext& context) {
  auto scope = context.shadow.server.begin_scope("CascadedShadowMap");
  return RenderPassStatistics{};
}

}  // namespace tesmo
