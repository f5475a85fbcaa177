/*
 * Adds the glow of spot and point lights in the air to the frame, in two draws per light. A unit
 * cone or sphere, shared by all lights and placed by a matrix built for each call, first writes
 * stencil marks; a full-screen quad then adds scattering where the marks are and sets them back to
 * zero. Marking has to come first, and both draws must use the same frame buffer, because the
 * stencil is all that ties them together.
 */
#include "renderer/lighting/light_volume.hpp"

#include <glm/gtc/matrix_transform.hpp>

#include <cmath>
#include <glm/geometric.hpp>

#include "graphics/server.hpp"
#include "renderer/bundle/render_data_bundle.hpp"
#include "renderer/cache/geometry_cache.hpp"
#include "renderer/frame_matrix.hpp"
#include "renderer/lighting/deferred_light.hpp"
#include "renderer/lighting/light_passes.hpp"
#include "renderer/lighting/screen_bounds.hpp"
#include "renderer/pass_helpers.hpp"
#include "renderer/renderer_resources.hpp"
#include "scene/graph/graph.hpp"
#include "scene/mesh/surface_data.hpp"

namespace tesmo {

Result<LightVolumeRenderer, FrameworkError> LightVolumeRenderer::create(GraphicsServer& server) {
  LightVolumeRenderer renderer;
  // Moves the cone down by 1, so that scaling it by a light's reach stretches it away from the
  // apex, which stays on the light.
  const Matrix4 apex_at_origin = glm::translate(Matrix4(1.0f), Vector3(0.0f, -1.0f, 0.0f));
  renderer.cone = TESMO_TRY(geometry_buffer_from_surface_data(
      "Cone", SurfaceData::make_cone(16, 1.0f, 1.0f, apex_at_origin), BufferUsage::StaticDraw, server));
  renderer.sphere = TESMO_TRY(geometry_buffer_from_surface_data(
      "Sphere", SurfaceData::make_sphere(8, 8, 1.0f, Matrix4(1.0f)), BufferUsage::StaticDraw, server));
  return renderer;
}

namespace {

using namespace lighting;
using namespace pass_helpers;

// On a pixel still at 0 the test against 0xFF fails, and that failure itself writes 0xFF without
// consulting depth. The whole outline of the volume is therefore marked, even where scene geometry
// stands in front. Colour writes are off, so only the stencil changes.
DrawParameters volume_marking_parameters() {
  DrawParameters p = full_screen_parameters();
  p.color_write = ColorMask{false, false, false, false};
  p.depth_test = CompareFunc::Less;
  p.stencil_test = StencilFunc{CompareFunc::Equal, 0xFF, 0xFFFF'FFFF};
  p.stencil_op = StencilOp{StencilAction::Replace, StencilAction::Keep, StencilAction::Replace, 0xFFFF'FFFF};
  return p;
}

// Zeroing on pass uses up each mark as it is shaded, so a pixel gets the light once and later
// stencil passes find no leftovers. One-to-one additive blending keeps what the frame already
// holds.
DrawParameters scattering_parameters() {
  DrawParameters p = full_screen_parameters();
  p.stencil_test = StencilFunc{CompareFunc::Equal, 0xFF, 0xFFFF'FFFF};
  p.stencil_op = StencilOp{StencilAction::Keep, StencilAction::Keep, StencilAction::Zero, 0xFFFF'FFFF};
  p.blend = BlendParameters{{BlendFactor::One, BlendFactor::One, BlendFactor::One, BlendFactor::One},
                            {BlendMode::Add, BlendMode::Add}};
  return p;
}

// Divides by w for projective matrices; a w of 0 has no finite point, so the undivided xyz comes
// back.
Vector3 transform_point(const Matrix4& m, const Vector3& p) {
  const Vector4 r = m * Vector4(p, 1.0f);
  return r.w != 0.0f ? Vector3(r) / r.w : Vector3(r);
}

// Leaves out the translation column. For an affine matrix the bottom row makes w 0, and the result
// is the plain 3x3 product.
Vector3 transform_direction(const Matrix4& m, const Vector3& d) {
  const Vector3 r = Matrix3(m) * d;
  const float w = m[0][3] * d.x + m[1][3] * d.y + m[2][3] * d.z;
  return w != 0.0f ? r / w : r;
}

}  // namespace

Result<RenderPassStatistics, FrameworkError> LightVolumeRenderer::render_volume(const DeferredLightingContext& context,
                                                                               const LightSource& light,
                                                                               bool stencil_marked) {
  auto scope = context.server.begin_scope("LightVolume");
  const bool is_spot = std::holds_alternative<SpotLightProperties>(light.kind);
  const bool is_point = std::holds_alternative<PointLightProperties>(light.kind);
  if (!is_spot && !is_point) return RenderPassStatistics{};

  const RendererResources& resources = context.renderer_resources;
  const ObserverInfo& observer = context.observer.info;
  const IRect viewport{0, 0, static_cast<std::int32_t>(context.gbuffer.width),
                       static_cast<std::int32_t>(context.gbuffer.height)};
  const Matrix4 frame_matrix = make_orthographic(viewport);
  const Matrix4 inverse_projection = inverse_or_zero(observer.projection_matrix);
  // In view space, like the spot direction below; the two must stay in the same space for the
  // shader.
  const Vector3 position = transform_point(observer.view_matrix, light.position);
  const Vector3 color(linear_color(light.color));
  const auto depth = depth_texture_of(context.gbuffer.frame_buffer);

  Matrix4 volume_matrix(1.0f);
  const GeometryBuffer* shape = sphere.get();
  if (const auto* spot = std::get_if<SpotLightProperties>(&light.kind)) {
    // The half angle is widened by 0.017453292 radians, one degree, because the flat sides of the
    // 16-sided cone cut inside the round one. A 60 degree cone reaching 10 gets tan(31°) * 10,
    // about 6.01, instead of 5.77. The widened half angle must stay below 90 degrees, or the
    // tangent turns negative.
    const float k = std::tan(spot->full_cone_angle() * 0.5f + 0.017453292f) * spot->distance;
    // The node's transform as it stands now, not as it was gathered.
    const Matrix4 global = context.graph.is_valid_handle(light.handle)
                               ? context.graph.unscaled_global_transform(light.handle)
                               : light.global_transform;
    // Strips any scale or shear left in the transform, so the cone's size comes from k and the
    // distance alone.
    const Matrix3 rotation = nearest_rotation(Matrix3(global), 1.1920929e-07f);
    // Applied right to left: the base centre (0, -1, 0) goes to (0, -distance, 0), is turned, then
    // moved to the light.
    volume_matrix = glm::translate(Matrix4(1.0f), light.position) * Matrix4(rotation) *
                    glm::scale(Matrix4(1.0f), Vector3(k, spot->distance, k));
    shape = cone.get();
  } else {
    const float radius = std::get<PointLightProperties>(light.kind).radius;
    // Facets lie inside the true sphere, so the mesh is enlarged: radius 10 is drawn at 10.5.
    volume_matrix = glm::translate(Matrix4(1.0f), light.position) * glm::scale(Matrix4(1.0f), Vector3(1.05f * radius));
  }

  RenderPassStatistics stats;
  // A stencil-only clear rewrites the whole depth-stencil buffer on a software rasteriser.
  if (stencil_marked) context.frame_buffer.clear(viewport, std::nullopt, std::nullopt, 0);
  const DrawParameters marking = volume_marking_parameters();
  stats += TESMO_TRY(draw_primary(resources.shaders.volume_marker_volume, context.frame_buffer, *shape, viewport, {},
                                  {property("worldViewProjection", observer.view_projection_matrix * volume_matrix)},
                                  context.uniform_buffer_cache, ElementRange::all(), &marking));

  // Only the volume's marks survive the clear: the scattering is scissored to its bounds. The
  // cone has its apex at the origin and its base of radius 1 at y = -1.
  DrawParameters scattering = scattering_parameters();
  const Matrix4 volume_view_projection = observer.view_projection_matrix * volume_matrix;
  // Must use the matrix the marks were drawn with, since marks outside this box would never be
  // zeroed. A cone reaching the near plane yields the whole viewport; a ball wholly behind it
  // yields an empty box.
  const IRect bounds = is_spot ? cone_screen_bounds(volume_view_projection, 1.0f, viewport)
                               : ball_screen_bounds(volume_view_projection, viewport);
  scattering.scissor_box = ScissorBox{bounds.x, bounds.y, bounds.w, bounds.h};
  std::vector<NamedProperty> properties{
      property("worldViewProjection", frame_matrix), property("invProj", inverse_projection),
      property("lightPosition", position),           property("lightColor", color),
      property("scatterFactor", light.scatter),      property("intensity", light.intensity)};
  const ProgramSet* shader = &resources.shaders.point_volumetric;
  if (const auto* spot = std::get_if<SpotLightProperties>(&light.kind)) {
    // Normalising a zero vector would give NaN, hence the fixed fallback.
    const Vector3 emission = glm::length(light.up_vector) > 1.1920929e-07f ? glm::normalize(light.up_vector)
                                                                            : Vector3(0.0f, 0.0f, 1.0f);
    properties.push_back(property("lightDirection", transform_direction(observer.view_matrix, -emission)));
    // The true half angle, without the mesh's extra degree.
    properties.push_back(property("coneAngleCos", std::cos(spot->full_cone_angle() * 0.5f)));
    shader = &resources.shaders.spot_volumetric;
  } else {
    properties.push_back(property("lightRadius", std::get<PointLightProperties>(light.kind).radius));
  }
  stats += TESMO_TRY(draw_primary(*shader, context.frame_buffer, *resources.quad, viewport,
                                  {texture("depthSampler", depth, resources.nearest_clamp_sampler)},
                                  std::move(properties), context.uniform_buffer_cache, ElementRange::all(),
                                  &scattering));
  return stats;
}

}  // namespace tesmo
