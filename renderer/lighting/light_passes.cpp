#include "renderer/lighting/light_passes.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <fmt/format.h>
#include <glm/geometric.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/quaternion.hpp>
#include <limits>
#include <span>

#include "core/hash.hpp"
#include "core/log.hpp"
#include "graphics/server.hpp"
#include "renderer/bundle/render_data_bundle.hpp"
#include "renderer/cache/texture_cache.hpp"
#include "renderer/frame_matrix.hpp"
#include "renderer/lighting/deferred_light.hpp"
#include "renderer/lighting/light_pass_helpers.hpp"
#include "renderer/lighting/screen_bounds.hpp"
#include "renderer/pass_helpers.hpp"
#include "renderer/renderer_resources.hpp"
#include "renderer/shadow/shadow_render_context.hpp"
#include "renderer/visibility_cache.hpp"

namespace tesmo::lighting {

using namespace pass_helpers;

Matrix3 nearest_rotation(const Matrix3& m, float tolerance) {
  // Turn a rotation, from the identity, towards the columns of `m` until the turn that is left
  // is below the tolerance; a singular basis (a node scaled to zero) still gives a rotation.
  glm::quat q(1.0f, 0.0f, 0.0f, 0.0f);
  for (int iteration = 0; iteration < 100; ++iteration) {
    const Matrix3 r = glm::mat3_cast(q);
    const Vector3 torque = glm::cross(r[0], m[0]) + glm::cross(r[1], m[1]) + glm::cross(r[2], m[2]);
    const float alignment = std::abs(glm::dot(r[0], m[0]) + glm::dot(r[1], m[1]) + glm::dot(r[2], m[2])) + 1.0e-9f;
    const Vector3 omega = torque / alignment;
    const float angle = glm::length(omega);
    if (!(angle >= tolerance)) break;  // also stops on NaN
    q = glm::normalize(glm::angleAxis(angle, omega / angle) * q);
  }
  return glm::mat3_cast(q);
}

void StencilMarks::add(IRect bounds) {
  if (bounds.w <= 0 || bounds.h <= 0) return;
  if (!region_) {
    region_ = bounds;
    return;
  }
  const std::int32_t left = std::min(region_->x, bounds.x), bottom = std::min(region_->y, bounds.y);
  const std::int32_t right = std::max(region_->x + region_->w, bounds.x + bounds.w);
  const std::int32_t top = std::max(region_->y + region_->h, bounds.y + bounds.h);
  region_ = IRect{left, bottom, right - left, top - bottom};
}

ScissorBox StencilMarks::scissor() const {
  if (!region_) return ScissorBox{0, 0, 0, 0};
  return ScissorBox{region_->x, region_->y, region_->w, region_->h};
}

std::vector<CascadeDraw> cascade_draws(bool split, const Matrix4& projection, float first_split) {
  if (!split) return {CascadeDraw{}};
  CascadeDraw near{true, std::nullopt, 0.0f};
  CascadeDraw far{false, std::nullopt, 0.0f};
  const Matrix4& p = projection;
  const bool depth_by_view_depth = p[0][2] == 0.0f && p[1][2] == 0.0f && p[0][3] == 0.0f && p[1][3] == 0.0f;
  // The normalised device depth of the view distance d along the view axis; NaN behind the eye.
  auto device_depth = [&](float d) {
    const float z = p[2][2] * -d + p[3][2];
    const float w = p[2][3] * -d + p[3][3];
    return w > 0.0f ? z / w : std::numeric_limits<float>::quiet_NaN();
  };
  // The shader places a fragment by its view depth computed from the stored depth, which rounding
  // moves by far less than this share of the distance.
  constexpr float MARGIN = 1.0f / 64.0f;
  const float beyond = device_depth(first_split * (1.0f + MARGIN));
  const float before = device_depth(first_split * (1.0f - MARGIN));
  if (depth_by_view_depth && std::isfinite(first_split) && first_split > 0.0f && before < beyond) {
    if (beyond > -1.0f && beyond < 1.0f) near = {true, CompareFunc::Greater, beyond};
    if (before > -1.0f && before < 1.0f) far = {false, CompareFunc::Less, before};
  }
  return {near, far};
}

namespace {

constexpr float EPSILON = std::numeric_limits<float>::epsilon();

float largest_component(const Vector3& v) { return std::max({v.x, v.y, v.z}); }

Vector3 normalized_or(const Vector3& v, const Vector3& fallback) {
  const float length = glm::length(v);
  return length > EPSILON ? v / length : fallback;
}

struct KindValues {
  float range = 0.0f;
  Vector3 volume_scale{1.0f};
};

KindValues kind_values(const LightSource& light) {
  if (const auto* spot = std::get_if<SpotLightProperties>(&light.kind)) {
    const float k = std::tan(spot->full_cone_angle() * 0.5f + 0.034906585f) / 0.49988979f * spot->distance;
    return {spot->distance, Vector3(k, 1.05f * spot->distance, k)};
  }
  if (const auto* point = std::get_if<PointLightProperties>(&light.kind))
    return {point->radius, Vector3(1.05f * point->radius)};
  return {std::numeric_limits<float>::max(), Vector3(1.0f)};
}

LightValues light_values(const DeferredLightingContext& context, const LightSource& light) {
  const LightingSettings& settings = context.settings;
  const KindValues kind = kind_values(light);
  LightValues v;
  v.distance_to_camera = glm::length(light.position - context.observer.info.observer_position);
  v.range = kind.range;
  v.radius = largest_component(light.local_scale) * kind.range;
  v.emission = normalized_or(light.up_vector, Vector3(0.0f, 0.0f, 1.0f));
  const float d = v.distance_to_camera;
  if (std::holds_alternative<SpotLightProperties>(light.kind)) {
    v.shadows = d <= settings.spot_shadows_distance && light.cast_shadows && settings.spot_shadows_enabled;
    v.shadow_distance = settings.spot_shadows_distance;
    v.fade_out_range = settings.spot_shadows_fade_out_range;
  } else if (std::holds_alternative<PointLightProperties>(light.kind)) {
    // A far plane that cannot be told from the near plane gives the cube no projection.
    v.shadows = d <= settings.point_shadows_distance && light.cast_shadows && settings.point_shadows_enabled &&
                point_shadow_far_plane_usable(v.radius);
    v.shadow_distance = settings.point_shadows_distance;
    v.fade_out_range = settings.point_shadows_fade_out_range;
  } else {
    v.shadows = light.cast_shadows && settings.csm_enabled;
  }
  const Matrix3 rotation = nearest_rotation(Matrix3(light.global_transform), 1.1920929e-06f);
  v.shape_matrix = glm::translate(Matrix4(1.0f), light.position) * Matrix4(rotation) *
                   glm::scale(Matrix4(1.0f), kind.volume_scale);
  v.color = linear_color(light.color);
  return v;
}

// The sphere against the frustum's planes: out behind one plane, in as soon as one cuts it.
bool sphere_in_frustum(const Frustum& frustum, const Vector3& center, float radius) {
  for (const Plane& plane : frustum.planes()) {
    const float dist = plane.signed_distance(center);
    if (dist < -radius) return false;
    if (std::abs(dist) < radius) return true;
  }
  return true;
}

// A finite light's values and shadow cascade, or nothing when its volume misses the frustum:
// the tests of a light's turn before it draws anything, which a map drawn ahead repeats.
std::optional<LightValues> framed_light_values(const DeferredLightingContext& context, const FrameValues& frame,
                                               const LightSource& light) {
  LightValues v = light_values(context, light);
  if (!sphere_in_frustum(frame.frustum, light.position, v.radius)) return std::nullopt;
  v.cascade = shadow_cascade_index(v.distance_to_camera, v.radius, v.shadow_distance);
  return v;
}

DrawParameters marking_parameters(std::optional<CullFace> cull, StencilAction zfail, std::uint32_t write_mask) {
  DrawParameters p = full_screen_parameters();
  p.cull_face = cull;
  p.color_write = ColorMask{false, false, false, false};
  p.depth_test = CompareFunc::Less;
  p.stencil_test = StencilFunc{CompareFunc::Always, 0, 0xFFFF'FFFF};
  p.stencil_op = StencilOp{StencilAction::Keep, zfail, StencilAction::Keep, write_mask};
  return p;
}

// The draws that mark the pixels whose scene depth lies inside the volume, one draw or two.
// Counting the faces behind the scene, back faces up and then front faces down (clamped at zero),
// marks a pixel whose back face alone lies behind it. Over a clean stencil and a closed convex
// shape that nothing clips behind, every covered pixel has one back face and at most one front
// face, which lies behind the scene only where its back face does too; flipping the lowest bit for
// every face behind the scene then leaves the same marks, in one draw of both faces. A far plane
// that cuts the back faces away, or marks left by an earlier light, need the counting.
std::span<const DrawParameters> marking_draws(bool one_draw) {
  static const std::array<DrawParameters, 1> ONE{marking_parameters(std::nullopt, StencilAction::Invert, 1)};
  static const std::array<DrawParameters, 2> COUNTING{
      marking_parameters(CullFace::Front, StencilAction::Incr, 0xFFFF'FFFF),
      marking_parameters(CullFace::Back, StencilAction::Decr, 0xFFFF'FFFF)};
  if (one_draw) return ONE;
  return COUNTING;
}

// Where a point light's marks can be: a pixel is marked where the scene's depth lies inside the
// marker, so on geometry inside the marker's ball. That is the ball's own bounds cut down to the
// parts of the deferred draws' boxes that meet it (the street around a lamp rather than the whole
// screen when the camera stands in its light), with the ball grown by what the rounding of the
// stored depth (24 bits) can move a scene point along its ray, and of the vertices. Where that
// leaves much of the bounds out (the sky over a street), the pieces that hold it, each drawn
// with its own scissor; else the bounds alone.
ScreenPieces scene_in_ball(const DeferredLightingContext& context, const LightSource& light, const LightValues& v,
                           const Matrix4& marker_matrix, IRect viewport) {
  const IRect ball = ball_screen_bounds(marker_matrix, viewport);
  const std::vector<AxisAlignedBoundingBox>* boxes = context.bundle_storage.deferred_boxes();
  const ObserverInfo& observer = context.observer.info;
  if (!context.settings.shortcuts.light_bounds || !boxes || !(observer.z_near > 0.0f) || ball.w <= 0 || ball.h <= 0)
    return {ball, {ball}};
  const Matrix3 shape(v.shape_matrix);
  const float marker_radius =
      1.0001f * std::max({glm::length(shape[0]), glm::length(shape[1]), glm::length(shape[2])});
  const float far = glm::length(light.position - observer.observer_position) + marker_radius;
  const float reach = marker_radius * 1.01f + 5.0e-7f * far * far / observer.z_near +
                      1.0e-5f * (glm::length(light.position) + far);
  if (!std::isfinite(reach)) return {ball, {ball}};
  const ScreenPieces scene =
      boxes_in_ball_screen_pieces(*boxes, light.position, reach, observer.view_projection_matrix, viewport);
  ScreenPieces cut{intersect(ball, scene.bounds), {}};
  std::int64_t area = 0;
  for (const IRect& piece : scene.pieces) {
    const IRect p = intersect(piece, cut.bounds);
    if (p.w <= 0 || p.h <= 0) continue;
    cut.pieces.push_back(p);
    area += std::int64_t{p.w} * p.h;
  }
  // A piece is a draw more of the marker and of the light, on the thread that draws; worth it
  // where each leaves out a few tiles' worth of pixels.
  constexpr std::size_t MOST_PIECES = 8;
  constexpr std::int64_t LEFT_OUT_PER_PIECE = 4 * 64 * 64;
  const std::int64_t bounds_area = std::int64_t{cut.bounds.w} * cut.bounds.h;
  const auto more = static_cast<std::int64_t>(cut.pieces.size()) - 1;
  if (cut.pieces.size() > MOST_PIECES || bounds_area - area < std::max<std::int64_t>(more, 1) * LEFT_OUT_PER_PIECE)
    cut.pieces = {cut.bounds};
  if (cut.bounds.w <= 0 || cut.bounds.h <= 0) cut.pieces.clear();
  return cut;
}

ShadowRenderContext shadow_context(const DeferredLightingContext& context) {
  return ShadowRenderContext{context.server,         context.graph,
                             context.observer.render_mask, context.elapsed_time,
                             context.geometry_cache, context.shader_cache,
                             context.texture_cache,  context.resource_manager,
                             context.renderer_resources, context.uniform_memory_allocator,
                             context.dynamic_surface_cache,  context.scene_render};
}

// The view and projection a spot light's shadow map is drawn with.
struct SpotShadowView {
  Matrix4 projection, view;
  Matrix4 view_projection() const { return projection * view; }
};

SpotShadowView spot_shadow_view(const LightSource& light, const LightValues& v) {
  const auto& spot = std::get<SpotLightProperties>(light.kind);
  const Vector3 up = normalized_or(light.look_vector, Vector3(0.0f, 1.0f, 0.0f));
  return {glm::perspective(spot.full_cone_angle(), 1.0f, 0.01f, v.radius),
          look_at_view_matrix(light.position, light.position - v.emission, up)};
}

Result<RenderPassStatistics, FrameworkError> render_spot_shadow_map(DeferredLightRenderer& renderer,
                                                                    DeferredLightingContext& context,
                                                                    const LightSource& light, const LightValues& v,
                                                                    const SpotShadowView& view) {
  return renderer.spot_shadow_renderer.render(shadow_context(context), light.position, view.view, v.radius,
                                              view.projection, v.cascade);
}

struct GBufferTextures {
  std::shared_ptr<GpuTexture> depth, color, normal, material;
};

GBufferTextures gbuffer_textures(const DeferredLightingContext& context) {
  const GpuFrameBuffer& gbuffer = context.gbuffer.frame_buffer;
  return {depth_texture_of(gbuffer), color_texture_of(gbuffer, 0), color_texture_of(gbuffer, 1),
          color_texture_of(gbuffer, 3)};
}

std::vector<NamedBinding> gbuffer_bindings(const DeferredLightingContext& context) {
  const GBufferTextures g = gbuffer_textures(context);
  const auto& sampler = context.renderer_resources.nearest_clamp_sampler;
  return {texture("depthTexture", g.depth, sampler), texture("colorTexture", g.color, sampler),
          texture("normalTexture", g.normal, sampler), texture("materialTexture", g.material, sampler)};
}

// A point or spot light lights the marked pixels only, and zeroes them: scissored to where marks
// may be, it draws what a full-screen pass would, over fewer pixels.
DrawParameters over_the_marks(const ProgramSet& shader, StencilMarks& marks) {
  DrawParameters params = primary_parameters(shader);
  params.scissor_box = marks.scissor();
  return params;
}

Result<RenderPassStatistics, FrameworkError> light_pass(DeferredLightRenderer& renderer,
                                                        DeferredLightingContext& context, const FrameValues& frame,
                                                        const LightSource& light, const LightValues& v,
                                                        const Matrix4& spot_view_projection,
                                                        LightingStatistics& counters, StencilMarks& marks,
                                                        std::span<const IRect> pieces) {
  const RendererResources& resources = context.renderer_resources;
  const RendererShaders& shaders = resources.shaders;
  const LightingSettings& settings = context.settings;
  const Vector3& camera = context.observer.info.observer_position;
  std::vector<NamedBinding> textures = gbuffer_bindings(context);
  const auto& nearest = resources.nearest_clamp_sampler;

  if (const auto* spot = std::get_if<SpotLightProperties>(&light.kind)) {
    const TextureCacheEntry* cookie =
        spot->cookie_texture ? context.texture_cache.get(context.server, context.resource_manager, *spot->cookie_texture)
                             : nullptr;
    textures.push_back(texture("spotShadowTexture", renderer.spot_shadow_renderer.cascade_texture(v.cascade), nearest));
    textures.push_back(cookie ? texture("cookieTexture", cookie->gpu_texture, cookie->gpu_sampler)
                              : texture("cookieTexture", resources.white_dummy, resources.linear_wrap_sampler));
    const float inv_size = 1.0f / static_cast<float>(renderer.spot_shadow_renderer.cascade_size(v.cascade));
    const DrawParameters params = over_the_marks(shaders.deferred_spot_light, marks);
    marks.clean();
    const RenderPassStatistics stats = TESMO_TRY(draw_primary(
        shaders.deferred_spot_light, context.frame_buffer, *resources.quad, frame.viewport, std::move(textures),
        {property("worldViewProjection", frame.frame_matrix), property("lightViewProjMatrix", spot_view_projection),
         property("invViewProj", frame.inverse_view_projection), property("lightPos", light.position),
         property("lightColor", v.color), property("cameraPosition", camera), property("lightDirection", v.emission),
         property("lightRadius", v.radius),
         property("halfHotspotConeAngleCos", std::cos(spot->hotspot_cone_angle * 0.5f)),
         property("halfConeAngleCos", std::cos(spot->full_cone_angle() * 0.5f)),
         property("shadowMapInvSize", inv_size), property("shadowBias", spot->shadow_bias),
         property("lightIntensity", light.intensity), property("shadowAlpha", v.shadow_alpha),
         property("cookieEnabled", cookie != nullptr), property("shadowsEnabled", v.shadows),
         property("softShadows", settings.spot_soft_shadows)},
        context.uniform_buffer_cache, ElementRange::all(), &params));
    ++counters.spot_lights_rendered;
    return stats;
  }
  if (const auto* point = std::get_if<PointLightProperties>(&light.kind)) {
    textures.push_back(
        texture("pointShadowTexture", renderer.point_shadow_renderer.cascade_texture(v.cascade), nearest));
    DrawParameters params = over_the_marks(shaders.deferred_point_light, marks);
    marks.clean();
    const std::vector<NamedProperty> properties{
        property("worldViewProjection", frame.frame_matrix), property("invViewProj", frame.inverse_view_projection),
        property("lightPos", light.position), property("lightColor", v.color), property("cameraPosition", camera),
        property("lightRadius", v.radius), property("shadowBias", point->shadow_bias),
        property("lightIntensity", light.intensity), property("shadowAlpha", v.shadow_alpha),
        property("shadowsEnabled", v.shadows), property("softShadows", settings.point_soft_shadows)};
    // The same quad over each piece that holds marks: the pixels it lights are lit as by one draw.
    RenderPassStatistics stats;
    const bool in_pieces = pieces.size() > 1;
    for (std::size_t i = 0; i < (in_pieces ? pieces.size() : 1); ++i) {
      if (in_pieces) params.scissor_box = ScissorBox{pieces[i].x, pieces[i].y, pieces[i].w, pieces[i].h};
      stats += TESMO_TRY(draw_primary(shaders.deferred_point_light, context.frame_buffer, *resources.quad,
                                      frame.viewport, textures, properties, context.uniform_buffer_cache,
                                      ElementRange::all(), &params));
    }
    ++counters.point_lights_rendered;
    return stats;
  }
  const auto& directional = std::get<DirectionalLightProperties>(light.kind);
  const CsmRenderer& csm = renderer.csm_renderer;
  std::array<Matrix4, 3> matrices{};
  std::array<float, 3> distances{};
  for (std::size_t i = 0; i < 3; ++i) {
    matrices[i] = csm.cascades[i].view_proj_matrix;
    distances[i] = csm.cascades[i].z_far;
    textures.push_back(texture(i == 0 ? "shadowCascade0" : i == 1 ? "shadowCascade1" : "shadowCascade2",
                               csm.cascade_texture(i), nearest));
  }
  // The soft kernel of a cascade costs every fragment at least one pass of its loop, used or not.
  // So it is drawn twice: the near draw reads the first cascade alone, the far draw the other
  // two, and each adds +0 to the fragments of the other. Each draw's depth test leaves out most
  // of the other's fragments, with a margin that holds every fragment its shader may place on
  // its side of the first split.
  const bool split = v.shadows && settings.csm_pcf;
  RenderPassStatistics stats;
  for (const CascadeDraw& draw : cascade_draws(split, context.observer.info.projection_matrix, distances[0])) {
    DrawParameters params = primary_parameters(shaders.deferred_directional_light);
    params.depth_test = draw.depth_test;
    const Matrix4 quad =
        draw.depth_test ? make_orthographic_at_depth(frame.viewport, draw.quad_depth) : frame.frame_matrix;
    stats += TESMO_TRY(draw_primary(
        shaders.deferred_directional_light, context.frame_buffer, *resources.quad, frame.viewport, textures,
        {property("worldViewProjection", quad), property("viewMatrix", context.observer.info.view_matrix),
         property("invViewProj", frame.inverse_view_projection),
         property("lightViewProjMatrices", std::span<const Matrix4>(matrices)), property("lightColor", v.color),
         property("lightDirection", v.emission), property("cameraPosition", camera),
         property("lightIntensity", light.intensity), property("shadowsEnabled", v.shadows),
         property("shadowBias", directional.csm_options.shadow_bias), property("softShadows", settings.csm_pcf),
         property("nearCascadeDraw", draw.near), property("cascadeDistances", std::span<const float>(distances))},
        context.uniform_buffer_cache, ElementRange::all(), &params));
  }
  ++counters.directional_lights_rendered;
  return stats;
}

}  // namespace

std::size_t shadow_cascade_index(float d, float light_radius, float shadow_distance) {
  if (d < 0.2f * shadow_distance) return 0;
  if (light_radius >= d) return 0;
  if (0.2f * shadow_distance < d && d < 0.4f * shadow_distance) return 1;
  return 2;
}

float shadow_alpha(float d, float shadow_distance, float fade_out_range) {
  // Without a fade range the shadow ends at the shadow distance; a division by it would give
  // an infinite alpha, which the light passes' blend spreads as NaN.
  if (!(fade_out_range > 0.0f)) return d <= shadow_distance ? 1.0f : 0.0f;
  const float start = std::max(shadow_distance - fade_out_range, 0.0f);
  if (d <= start) return 1.0f;
  return std::clamp(1.0f - (d - start) / fade_out_range, 0.0f, 1.0f);
}

namespace {

Result<RenderPassStatistics, FrameworkError> render_cascades(DeferredLightRenderer& renderer,
                                                             DeferredLightingContext& context, const LightSource& light,
                                                             LightingStatistics& counters) {
  const ShadowRenderContext shadow = shadow_context(context);
  const Vector2 frame_size(static_cast<float>(context.gbuffer.width), static_cast<float>(context.gbuffer.height));
  auto stats = TESMO_TRY(
      renderer.csm_renderer.render({shadow, light, context.observer.projection, context.observer.info, frame_size,
                                    context.bundle_storage.deferred_bounds(), context.settings.shortcuts.caster_bounds}));
  ++counters.csm_rendered;
  return stats;
}

}  // namespace

bool LeadingShadowMaps::drawn_for(std::size_t index) const {
  if (cascades == index) return true;
  return std::find(spot_maps.begin(), spot_maps.end(), std::optional<std::size_t>(index)) != spot_maps.end();
}

Result<LeadingShadowMaps, FrameworkError> render_leading_shadow_maps(DeferredLightRenderer& renderer,
                                                                     DeferredLightingContext& context,
                                                                     const FrameValues& frame,
                                                                     LightingStatistics& counters,
                                                                     RenderPassStatistics& stats) {
  LeadingShadowMaps leading;
  const std::vector<LightSource>& lights = context.bundle_storage.light_sources;
  // The tests render_light makes before a light's shadow map. No occlusion query applies to a
  // directional light; a spot light's map leads only where none is asked (see the declaration).
  auto shadowing = [&](const LightSource& light) -> std::optional<LightValues> {
    if (!light_is_finite(light)) return std::nullopt;
    std::optional<LightValues> v = framed_light_values(context, frame, light);
    if (!v || !v->shadows) return std::nullopt;
    return v;
  };
  for (std::size_t i = 0; i < lights.size() && !leading.cascades; ++i) {
    const LightSource& light = lights[i];
    if (!std::holds_alternative<DirectionalLightProperties>(light.kind) || !shadowing(light)) continue;
    auto scope = context.server.begin_scope("DirectionalLight");
    stats += TESMO_TRY(render_cascades(renderer, context, light, counters));
    leading.cascades = i;
  }
  if (context.settings.use_light_occlusion_culling) return leading;
  for (std::size_t i = 0; i < lights.size(); ++i) {
    const LightSource& light = lights[i];
    if (!std::holds_alternative<SpotLightProperties>(light.kind)) continue;
    const std::optional<LightValues> v = shadowing(light);
    if (!v) continue;
    std::optional<std::size_t>& map = leading.spot_maps[v->cascade];
    if (map) continue;
    auto scope = context.server.begin_scope("SpotLight");
    stats += TESMO_TRY(render_spot_shadow_map(renderer, context, light, *v, spot_shadow_view(light, *v)));
    ++counters.spot_shadow_maps_rendered;
    map = i;
  }
  return leading;
}

Result<RenderPassStatistics, FrameworkError> render_light(DeferredLightRenderer& renderer,
                                                          DeferredLightingContext& context, const FrameValues& frame,
                                                          const LightSource& light, LightingStatistics& counters,
                                                          StencilMarks& marks, bool shadow_map_drawn) {
  if (!light_is_finite(light)) {
    // Its volume, matrices and shadow views would all carry the numbers into draws.
    Log::err_once(fx_mix(0x6c69676874000000ull, fx_mix(light.handle.index, light.handle.generation)),
                  fmt::format("Light {}:{} is not lit: its transform or settings are not finite numbers.",
                              light.handle.index, light.handle.generation));
    return RenderPassStatistics{};
  }
  const std::optional<LightValues> framed = framed_light_values(context, frame, light);
  if (!framed) return RenderPassStatistics{};
  LightValues v = *framed;
  v.shadow_alpha = shadow_alpha(v.distance_to_camera, v.shadow_distance, v.fade_out_range);

  const RendererResources& resources = context.renderer_resources;
  const ObserverInfo& observer = context.observer.info;
  const bool is_spot = std::holds_alternative<SpotLightProperties>(light.kind);
  const bool is_point = std::holds_alternative<PointLightProperties>(light.kind);
  auto scope = context.server.begin_scope(is_spot ? "SpotLight" : is_point ? "PointLight" : "DirectionalLight");
  RenderPassStatistics stats;

  // Only the pixels whose scene depth lies inside the volume keep a mark.
  const GeometryBuffer& marker = is_spot ? *renderer.marker_cone : *renderer.marker_sphere;
  const Matrix4 marker_matrix = observer.view_projection_matrix * v.shape_matrix;
  const bool one_draw =
      context.settings.shortcuts.light_bounds && !is_spot && !marks.any() && ball_before_far_plane(marker_matrix);
  // The marker cone has its apex at the origin and its base of radius 0.5 at y = -1.
  ScreenPieces where = is_spot ? ScreenPieces{cone_screen_bounds(marker_matrix, 0.5f, frame.viewport), {}}
                               : scene_in_ball(context, light, v, marker_matrix, frame.viewport);
  marks.add(where.bounds);
  // Marking in one draw over a clean stencil leaves no mark outside the pieces, scissored or not;
  // they do not overlap, so no pixel's mark is flipped twice. Else the marking is one whole draw,
  // and so is the light.
  if (!one_draw) where.pieces = {where.bounds};
  for (const IRect& piece : where.pieces) {
    for (DrawParameters params : marking_draws(one_draw)) {
      if (one_draw) params.scissor_box = ScissorBox{piece.x, piece.y, piece.w, piece.h};
      stats += TESMO_TRY(draw_primary(resources.shaders.volume_marker_lighting, context.frame_buffer, marker,
                                      frame.viewport, {}, {property("worldViewProjection", marker_matrix)},
                                      context.uniform_buffer_cache, ElementRange::all(), &params));
    }
  }

  bool visible = true;
  if ((is_spot || is_point) && context.settings.use_light_occlusion_culling) {
    VisibilityCache& cache = context.visibility_cache;
    const Vector3& position = observer.observer_position;
    const auto state = cache.visibility_state(position, light.handle);
    if (!state || *state == VisibilityState::Invisible) {
      TESMO_TRY_VOID(cache.begin_query(context.server, position, light.handle));
      const DrawParameters counting = over_the_marks(resources.shaders.pixel_counter, marks);
      auto drawn = draw_primary(resources.shaders.pixel_counter, context.frame_buffer, *resources.quad,
                                frame.viewport, {}, {property("worldViewProjection", frame.frame_matrix)},
                                context.uniform_buffer_cache, ElementRange::all(), &counting);
      cache.end_query();
      stats += TESMO_TRY(std::move(drawn));
    }
    const auto after = cache.visibility_state(position, light.handle);
    visible = after && *after != VisibilityState::Invisible;
  }

  Matrix4 spot_view_projection(1.0f);
  if (visible && v.shadows) {
    if (is_spot) {
      const SpotShadowView view = spot_shadow_view(light, v);
      spot_view_projection = view.view_projection();
      if (!shadow_map_drawn) {
        stats += TESMO_TRY(render_spot_shadow_map(renderer, context, light, v, view));
        ++counters.spot_shadow_maps_rendered;
      }
    } else if (is_point) {
      stats += TESMO_TRY(
          renderer.point_shadow_renderer.render(shadow_context(context), light.position, v.radius, v.cascade));
      ++counters.point_shadow_maps_rendered;
    } else if (!shadow_map_drawn) {
      stats += TESMO_TRY(render_cascades(renderer, context, light, counters));
    }
  }

  if (visible)
    stats += TESMO_TRY(
        light_pass(renderer, context, frame, light, v, spot_view_projection, counters, marks, where.pieces));
  if (context.settings.light_scatter_enabled && light.scatter_enabled) {
    stats += TESMO_TRY(renderer.light_volume.render_volume(context, light, marks.any()));
    // It clears the stencil first where marks may be left, and zeroes its own.
    if (is_spot || is_point) marks.clean();
  }
  return stats;
}

}  // namespace tesmo::lighting
