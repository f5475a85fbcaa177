/*
 * Draws shadow casters around a point light into the six faces of one cube map and hands that cube
 * out as a texture. The cubes are made once and reused, so a cube holds whatever light was drawn
 * into it last. A key stored per cascade tells whether that content still fits the next request,
 * in which case the drawing is skipped.
 */
#include "renderer/shadow/point/point_shadow_renderer.hpp"

#include <cmath>
#include <limits>
#include <string>

#include "graphics/server.hpp"
#include "renderer/lighting/light_pass_helpers.hpp"
#include "renderer/pass_helpers.hpp"
#include "renderer/shadow/shadow_render_context.hpp"
#include "scene/render_data.hpp"

namespace tesmo {

namespace {
constexpr float POINT_SHADOW_NEAR = 0.01f;
}

const std::array<PointShadowFace, 6>& point_shadow_faces() {
  // Each up vector is perpendicular to its look vector, which the view matrix needs; the Y faces
  // therefore take theirs from the Z axis.
  static const std::array<PointShadowFace, 6> faces{{
      {{1, 0, 0}, {0, -1, 0}, CubeMapFace::PositiveX, "PositiveX"},
      {{-1, 0, 0}, {0, -1, 0}, CubeMapFace::NegativeX, "NegativeX"},
      {{0, 1, 0}, {0, 0, 1}, CubeMapFace::PositiveY, "PositiveY"},
      {{0, -1, 0}, {0, 0, -1}, CubeMapFace::NegativeY, "NegativeY"},
      {{0, 0, 1}, {0, -1, 0}, CubeMapFace::PositiveZ, "PositiveZ"},
      {{0, 0, -1}, {0, -1, 0}, CubeMapFace::NegativeZ, "NegativeZ"},
  }};
  return faces;
}

Matrix4 point_shadow_projection(float z_far) { return pass_helpers::cube_face_projection(POINT_SHADOW_NEAR, z_far); }

bool point_shadow_far_plane_usable(float z_far) {
  if (!std::isfinite(z_far)) return false;
  const float n = POINT_SHADOW_NEAR;
  // The gap must exceed the float rounding step at the larger of the two values: a far plane of
  // 0.01 fails, while 0.02 passes.
  return std::abs(z_far - n) > std::max(std::abs(z_far), n) * std::numeric_limits<float>::epsilon();
}

Result<PointShadowMapRenderer, FrameworkError> PointShadowMapRenderer::create(GraphicsServer& server, std::uint64_t size,
                                                                              ShadowMapPrecision precision) {
  PointShadowMapRenderer renderer;
  for (std::size_t i = 0; i < SHADOW_CASCADE_COUNT; ++i)
    renderer.cascades[i] = TESMO_TRY(make_point_shadow_cube_map(server, shadow_cascade_size(size, i), precision));
  renderer.size = size;
  renderer.precision = precision;
  return renderer;
}

std::shared_ptr<GpuTexture> PointShadowMapRenderer::cascade_texture(std::size_t index) const {
  // Distances are stored in color attachment 0, so that is the texture to read, not a depth
  // attachment.
  return pass_helpers::color_texture_of(*cascades.at(index), 0);
}

Result<RenderPassStatistics, FrameworkError> PointShadowMapRenderer::render(const ShadowRenderContext& context,
                                                                            const Vector3& light_position, float z_far,
                                                                            std::size_t cascade) {
  auto scope = context.server.begin_scope("PointShadowMap");
  RenderPassStatistics totals;
  // Returns before the cascade or its key is touched, so an earlier map stays valid.
  if (!point_shadow_far_plane_usable(z_far)) return totals;
  GpuFrameBuffer& frame_buffer = *cascades.at(cascade);
  const Matrix4 projection = point_shadow_projection(z_far);
  // The six views follow from the light position alone, so an identity matrix fills the key's
  // view.
  const ShadowMapKey key = shadow_map_key(context, light_position, Matrix4(1.0f), projection);
  if (drawn_for[cascade] && drawn_for[cascade]->same_map_as(key)) return totals;
  // Forgotten before the first clear and set again only after the sixth face: if a face fails and
  // the function returns early, the half-drawn cube cannot pass for a finished one.
  drawn_for[cascade].reset();
  // Must be the same size calculation as in create, so that the viewport covers the whole face.
  const auto edge = static_cast<std::int32_t>(shadow_cascade_size(size, cascade));
  const IRect viewport{0, 0, edge, edge};
  const ImmutableString& pass = render_pass_names().point_shadow;
  // The cube holds distances from the light: where nothing is drawn, the farthest a half float
  // holds, so receivers beyond one unit are not taken for shadowed.
  const float far_distance = POINT_SHADOW_CLEAR_DISTANCE;
  for (const PointShadowFace& face : point_shadow_faces()) {
    auto face_scope = context.server.begin_scope(std::string("Face ") + std::string(face.name));
    // Selects the face first, because the clears and the draw below all go to this one frame
    // buffer.
    frame_buffer.set_cubemap_face(0, face.face, 0);
    frame_buffer.clear_color_float(viewport, {far_distance, far_distance, far_distance, far_distance});
    frame_buffer.clear(viewport, std::nullopt, 1.0f, std::nullopt);
    ObserverInfo observer;
    observer.observer_position = light_position;
    observer.z_near = POINT_SHADOW_NEAR;
    observer.z_far = z_far;
    observer.view_matrix = look_at_view_matrix(light_position, light_position + face.look, face.up);
    observer.projection_matrix = projection;
    observer.view_projection_matrix = projection * observer.view_matrix;
    totals += TESMO_TRY(draw_shadow_casters(context, observer, pass, frame_buffer, viewport, light_position));
  }
  drawn_for[cascade] = key;
  return totals;
}

}  // namespace tesmo
