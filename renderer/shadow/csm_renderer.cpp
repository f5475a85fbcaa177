#include "renderer/shadow/csm_renderer.hpp"

#include <algorithm>
#include <cmath>
#include <fmt/format.h>
#include <glm/common.hpp>
#include <glm/geometric.hpp>
#include <limits>
#include <vector>

#include "core/math/convex_volume.hpp"
#include "core/math/frustum.hpp"
#include "graphics/server.hpp"
#include "renderer/bundle/render_data_bundle.hpp"
#include "renderer/pass_helpers.hpp"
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
  return pass_helpers::depth_texture_of(*cascades.at(index).frame_buffer);
}

namespace {

constexpr float CSM_EPSILON = 1.1920929e-7f;

bool approximately_equal(float f, float n) {
  if (f == n) return true;
  const float diff = std::abs(f - n);
  if (std::isfinite(f) && std::isfinite(n) && diff <= CSM_EPSILON) return true;
  return diff <= std::max(std::abs(f), std::abs(n)) * CSM_EPSILON;
}

Vector3 normalized_or_fallback(const Vector3& v, const Vector3& fallback) {
  const float length = glm::length(v);
  return length > CSM_EPSILON ? v / length : fallback;
}

// The slice's projection; none when its planes cannot be told apart.
std::optional<Matrix4> slice_projection(const Projection& projection, float n, float f, Vector2 frame_size,
                                        float aspect) {
  // A plane that is not a number bounds no slice (min and max would quietly drop it).
  if (std::isnan(n) || std::isnan(f)) return std::nullopt;
  if (const auto* ortho = as_orthographic(projection)) {
    OrthographicProjection slice = *ortho;
    slice.z_near = n;
    slice.z_far = f;
    return slice.matrix(frame_size);
  }
  const float fov = as_perspective(projection)->fov;
  const float near_plane = std::min(n, f);
  float far_plane = std::max(n, f);
  if (far_plane - near_plane < 10.0f * CSM_EPSILON) far_plane += 10.0f * CSM_EPSILON;
  if (!(far_plane - near_plane > 0.0f)) return std::nullopt;
  const float c = 1.0f / std::tan(fov * 0.5f);
  Matrix4 m(0.0f);
  m[0][0] = c / aspect;
  m[1][1] = c;
  m[2][2] = (near_plane + far_plane) / (near_plane - far_plane);
  m[3][2] = 2.0f * near_plane * far_plane / (near_plane - far_plane);
  m[2][3] = -1.0f;
  return m;
}

// The left-handed look-at of the light: its space has +z along the light's direction.
Matrix4 light_view(const Vector3& eye, const Vector3& target, const Vector3& up_hint) {
  const Vector3 w = glm::normalize(target - eye);
  const Vector3 x = glm::normalize(glm::cross(up_hint, w));
  const Vector3 y = glm::cross(w, x);
  return pass_helpers::view_from_axes(x, y, w, eye);
}

// What the observer sees between view depths n and f, the points whose light a cascade's map is
// read for: the sides of its frustum `view` and two planes across its view axis. None when the
// view matrix has no view axis.
std::optional<std::array<Plane, 6>> receivers_between(const Frustum& view, const ObserverInfo& observer, float n,
                                                      float f) {
  // The view depth the light pass compares is -(view * p).z.
  const Matrix4& m = observer.view_matrix;
  const Vector3 axis(m[0][2], m[1][2], m[2][2]);
  const float length = glm::length(axis);
  if (!(length > 0.0f) || !std::isfinite(length)) return std::nullopt;
  std::array<Plane, 6> planes;
  for (std::size_t i = 0; i < 4; ++i) planes[i] = view.planes()[i];
  planes[Frustum::Far] = Plane{axis / length, (m[3][2] + f) / length};
  planes[Frustum::Near] = Plane{-axis / length, (-m[3][2] - n) / length};
  return planes;
}

}  // namespace

Result<RenderPassStatistics, FrameworkError> CsmRenderer::render(const CsmRenderContext& context) {
  const ShadowRenderContext& shadow = context.shadow;
  auto scope = shadow.server.begin_scope("CascadedShadowMap");
  RenderPassStatistics totals;
  if (!std::holds_alternative<DirectionalLightProperties>(context.light.kind)) return totals;

  const Vector3 direction = normalized_or_fallback(context.light.up_vector, Vector3(0.0f, 1.0f, 0.0f));
  const Vector3 up_hint = normalized_or_fallback(context.light.look_vector, Vector3(0.0f, 0.0f, 1.0f));
  const ObserverInfo& observer = context.observer_info;
  const std::array<float, 4> splits = csm_split_distances(context.light, observer.z_near, observer.z_far);
  const float aspect = std::max(context.frame_size.x / context.frame_size.y, 10.0f * CSM_EPSILON);
  const auto edge = static_cast<std::int32_t>(static_cast<std::uint32_t>(size));
  const IRect viewport{0, 0, edge, edge};
  const ImmutableString& pass = render_pass_names().directional_shadow;
  // The sides of every cascade's receivers; without a frustum the cascades draw all casters.
  const std::optional<Frustum> seen = Frustum::from_view_projection(observer.view_projection_matrix);

  for (std::size_t i = 0; i < SHADOW_CASCADE_COUNT; ++i) {
    auto cascade_scope = shadow.server.begin_scope(fmt::format("Cascade {}", i));
    ShadowCascade& cascade = cascades[i];
    const float n = splits[i];
    float f = splits[i + 1];
    if (approximately_equal(f, n)) f = f + n * 2.3841858e-7f;
    cascade.z_far = f;
    cascade.frame_buffer->clear(viewport, std::nullopt, 1.0f, std::nullopt);

    // A slice that gives no projection, or bounds of no extent, stays undrawn with a zero
    // matrix, which the light pass reads as outside every cascade.
    cascade.view_proj_matrix = Matrix4(0.0f);
    const std::optional<Matrix4> projection = slice_projection(context.observer_projection, n, f, context.frame_size,
                                                               aspect);
    if (!projection) continue;
    const Frustum slice = Frustum::from_view_projection(*projection * observer.view_matrix)
                              .value_or(Frustum::default_frustum());
    Vector3 center(0.0f);
    for (const Vector3& corner : slice.corners()) center += corner;
    center *= 0.125f;
    const Vector3 eye = center - direction;
    const Matrix4 view = light_view(eye, center, up_hint);
    Vector3 low(std::numeric_limits<float>::max());
    Vector3 high(std::numeric_limits<float>::lowest());
    for (const Vector3& corner : slice.corners()) {
      const Vector4 p = view * Vector4(corner, 1.0f);
      const Vector3 q = Vector3(p) / p.w;
      low = glm::min(low, q);
      high = glm::max(high, q);
    }
    const float z_min = low.z < 0.0f ? low.z * 10.0f : low.z / 10.0f;
    const float z_max = high.z < 0.0f ? high.z / 10.0f : high.z * 10.0f;
    if (!(high.x - low.x > 0.0f) || !(high.y - low.y > 0.0f) || !(z_max - z_min > 0.0f)) continue;
    Matrix4 ortho(0.0f);
    ortho[0][0] = 2.0f / (high.x - low.x);
    ortho[1][1] = 2.0f / (high.y - low.y);
    ortho[2][2] = -2.0f / (z_max - z_min);
    ortho[3][0] = -(high.x + low.x) / (high.x - low.x);
    ortho[3][1] = -(high.y + low.y) / (high.y - low.y);
    ortho[3][2] = -(z_max + z_min) / (z_max - z_min);
    ortho[3][3] = 1.0f;
    const Matrix4 view_projection = ortho * view;
    if (!matrix_is_finite(view_projection)) continue;
    cascade.view_proj_matrix = view_projection;

    ObserverInfo light_observer;
    light_observer.view_matrix = view;
    light_observer.projection_matrix = ortho;
    light_observer.view_projection_matrix = view_projection;
    light_observer.observer_position = eye;
    light_observer.z_near = n;
    light_observer.z_far = f;

    // Only casters whose shadow can reach what this cascade is read for are drawn: the view
    // slice, within the box of what the deferred pass drew where that is known, swept towards
    // the light, which lies towards `direction` (where the map's depth is smallest). The bound
    // grows by the soft kernel's reach in texels and by a bias that moves the read depth away
    // from the light, so every depth the light pass compares is the same as with all casters.
    const float texel = std::max(high.x - low.x, high.y - low.y) / static_cast<float>(size);
    const float bias = std::get<DirectionalLightProperties>(context.light.kind).csm_options.shadow_bias;
    const float margin = 4.0f * texel + std::max(-bias, 0.0f) * (z_max - z_min);
    std::optional<ConvexVolume> casters;
    if (const auto slice = seen && context.bound_casters ? receivers_between(*seen, observer, n, f) : std::nullopt) {
      std::vector<Plane> receivers(slice->begin(), slice->end());
      if (context.receiver_bounds)
        for (const Plane& plane : planes_of(*context.receiver_bounds)) receivers.push_back(plane);
      casters = shadow_caster_volume(receivers, -direction, margin);
    }
    totals += TESMO_TRY(draw_shadow_casters(shadow, light_observer, pass, *cascade.frame_buffer, viewport,
                                            Vector3(0.0f), casters ? &*casters : nullptr));
  }
  return totals;
}

}  // namespace tesmo
