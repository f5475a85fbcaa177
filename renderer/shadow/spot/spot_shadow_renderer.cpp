/*
 * Keeps one depth-only frame buffer per cascade and redraws a cascade from a spot light's view
 * unless it already holds that view. The entry in drawn_for is compared first, emptied before the
 * clear and set again only once the draw has succeeded. A cascade holds one light's map at a time,
 * so its texture must be used before the same cascade is rendered for another light.
 */
#include "renderer/shadow/spot/spot_shadow_renderer.hpp"

#include "graphics/server.hpp"
#include "renderer/pass_helpers.hpp"
#include "renderer/shadow/shadow_render_context.hpp"
#include "scene/render_data.hpp"

namespace tesmo {

Result<SpotShadowMapRenderer, FrameworkError> SpotShadowMapRenderer::create(GraphicsServer& server, std::uint64_t size,
                                                                            ShadowMapPrecision precision) {
  SpotShadowMapRenderer renderer;
  for (std::size_t i = 0; i < SHADOW_CASCADE_COUNT; ++i) {
    // A size of 1024 gives edges 1024, 512 and 256; a size of 2 gives 2, 1 and 1.
    const std::uint64_t edge = shadow_cascade_size(size, i);
    auto depth = TESMO_TRY(
        server.create_2d_render_target("SpotShadowMapCascade", shadow_depth_pixel_kind(precision), edge, edge));
    renderer.cascades[i] = TESMO_TRY(server.create_frame_buffer(Attachment::depth(std::move(depth)), {}));
  }
  // cascade_size works from this value, so it must stay the size the targets were made with, or
  // the viewport no longer matches them.
  renderer.size = size;
  renderer.precision = precision;
  return renderer;
}

std::shared_ptr<GpuTexture> SpotShadowMapRenderer::cascade_texture(std::size_t index) const {
  return pass_helpers::depth_texture_of(*cascades.at(index));
}

Result<RenderPassStatistics, FrameworkError> SpotShadowMapRenderer::render(const ShadowRenderContext& context,
                                                                           const Vector3& light_position,
                                                                           const Matrix4& light_view_matrix,
                                                                           float z_far,
                                                                           const Matrix4& light_projection_matrix,
                                                                           std::size_t cascade) {
  auto scope = context.server.begin_scope("SpotShadowMap");
  // at() throws for an index past the last cascade, before the unchecked drawn_for[cascade] below
  // is reached.
  GpuFrameBuffer& frame_buffer = *cascades.at(cascade);
  const ShadowMapKey key = shadow_map_key(context, light_position, light_view_matrix, light_projection_matrix);
  // A kept cascade reports zero statistics, since nothing is drawn for it.
  if (drawn_for[cascade] && drawn_for[cascade]->same_map_as(key)) return RenderPassStatistics{};
  // If the draw below fails, TESMO_TRY returns early and the cascade stays without a key, so the
  // next request draws it again instead of reusing a cleared or partly drawn map.
  drawn_for[cascade].reset();
  const auto edge = static_cast<std::int32_t>(cascade_size(cascade));
  const IRect viewport{0, 0, edge, edge};
  frame_buffer.clear(viewport, std::nullopt, 1.0f, std::nullopt);

  ObserverInfo observer;
  observer.observer_position = light_position;
  observer.z_near = 0.01f;
  observer.z_far = z_far;
  observer.view_matrix = light_view_matrix;
  observer.projection_matrix = light_projection_matrix;
  observer.view_projection_matrix = light_projection_matrix * light_view_matrix;
  // The spot pass carries no light position: the casters only write depth.
  auto drawn = TESMO_TRY(
      draw_shadow_casters(context, observer, render_pass_names().spot_shadow, frame_buffer, viewport, Vector3(0.0f)));
  drawn_for[cascade] = key;
  return drawn;
}

}  // namespace tesmo
