/*
 * Lights a frame from its G-buffer. Shadow maps drawn ahead and the ambient occlusion come first,
 * then the frame buffer is prepared, and the sky box, the ambient light and the light sources are
 * drawn into it in that order. The steps share the per-frame matrices and viewport, and add up
 * their statistics in one result. The environment's convolutions are kept in the context and
 * redrawn only when its flag asks for it, before the ambient light reads them.
 */
#include "renderer/lighting/deferred_light.hpp"

#include <glm/gtc/matrix_transform.hpp>

#include "core/log.hpp"
#include "graphics/server.hpp"
#include "renderer/brdf_lut.hpp"
#include "renderer/bundle/render_data_bundle.hpp"
#include "renderer/cache/geometry_cache.hpp"
#include "renderer/cache/texture_cache.hpp"
#include "renderer/frame_matrix.hpp"
#include "renderer/lighting/light_passes.hpp"
#include "renderer/pass_helpers.hpp"
#include "renderer/renderer_resources.hpp"
#include "renderer/ssao/ssao_renderer.hpp"
#include "scene/mesh/surface_data.hpp"

namespace tesmo {

// A counter added to the struct needs its own line here, or its counts are lost when statistics
// are summed.
LightingStatistics& LightingStatistics::operator+=(const LightingStatistics& other) {
  point_lights_rendered += other.point_lights_rendered;
  point_shadow_maps_rendered += other.point_shadow_maps_rendered;
  csm_rendered += other.csm_rendered;
  spot_lights_rendered += other.spot_lights_rendered;
  spot_shadow_maps_rendered += other.spot_shadow_maps_rendered;
  directional_lights_rendered += other.directional_lights_rendered;
  return *this;
}

namespace {

using namespace lighting;
using namespace pass_helpers;

// Six faces of four corners each, wound as the sky box is drawn from inside (culling is off).
Result<std::shared_ptr<GeometryBuffer>, FrameworkError> make_sky_box_cube(GraphicsServer& server) {
  static constexpr float H = 0.5f;
  static constexpr float POSITIONS[24][3] = {
      {-H, H, -H}, {H, H, -H},  {H, -H, -H}, {-H, -H, -H},  // z = -0.5
      {H, H, H},   {-H, H, H},  {-H, -H, H}, {H, -H, H},    // z = +0.5
      {H, H, -H},  {H, H, H},   {H, -H, H},  {H, -H, -H},   // x = +0.5, (y, z)
      {-H, H, H},  {-H, H, -H}, {-H, -H, -H}, {-H, -H, H},  // x = -0.5
      {-H, H, H},  {H, H, H},   {H, H, -H},  {-H, H, -H},   // y = +0.5, (x, z)
      {-H, -H, H}, {H, -H, H},  {H, -H, -H}, {-H, -H, -H},  // y = -0.5
  };
  std::array<TriangleIndices, 12> triangles{};
  for (std::uint32_t f = 0; f < 6; ++f) {
    // Each face owns four corners in a row and is cut along the diagonal from its first to its
    // third: face 1 uses corners 4 to 7 and gives the triangles 4, 5, 6 and 4, 6, 7.
    triangles[2 * f] = {4 * f, 4 * f + 1, 4 * f + 2};
    triangles[2 * f + 1] = {4 * f, 4 * f + 2, 4 * f + 3};
  }
  // The rows lie next to each other in memory, so the 24 corners are passed on as 72 floats, three
  // to a position.
  return geometry_buffer_of_positions("SkyBox", std::span<const float>(&POSITIONS[0][0], 24 * 3), 3, triangles, server);
}

}  // namespace

Result<DeferredLightRenderer, FrameworkError> DeferredLightRenderer::create(GraphicsServer& server) {
  auto sky_box = TESMO_TRY(make_sky_box_cube(server));
  auto sphere = TESMO_TRY(geometry_buffer_from_surface_data(
      "Sphere", SurfaceData::make_sphere(10, 10, 1.0f, Matrix4(1.0f)), BufferUsage::StaticDraw, server));
  // The same shift down y as for the light volume's cone, but with 0.5 instead of 1.0 as the first
  // size, so the two meshes are not interchangeable.
  auto cone = TESMO_TRY(geometry_buffer_from_surface_data(
      "Cone", SurfaceData::make_cone(16, 0.5f, 1.0f, glm::translate(Matrix4(1.0f), Vector3(0.0f, -1.0f, 0.0f))),
      BufferUsage::StaticDraw, server));
  auto spot = TESMO_TRY(SpotShadowMapRenderer::create(server, 1024, ShadowMapPrecision::Full));
  auto point = TESMO_TRY(PointShadowMapRenderer::create(server, 1024, ShadowMapPrecision::Full));
  auto volume = TESMO_TRY(LightVolumeRenderer::create(server));
  auto csm = TESMO_TRY(CsmRenderer::create(server, 2048, ShadowMapPrecision::Full));
  // The lookup table is supplied ready-made as one level of two half-float channels, so no pass
  // has to draw it and no further mips are asked for.
  GpuTextureDescriptor lut;
  lut.name = "BrdfLut";
  lut.kind = GpuTextureKind::rectangle(BRDF_LUT_SIZE, BRDF_LUT_SIZE);
  lut.pixel_kind = PixelKind::RG16F;
  lut.mip_count = 1;
  lut.data = brdf_lut_table();
  auto brdf = TESMO_TRY(server.create_texture(lut));
  // The values are matched by position, not by name. The sphere and the cone have the same type,
  // so swapping them would still compile and give lights the wrong mesh.
  return DeferredLightRenderer{std::move(volume), std::move(sphere), std::move(cone), std::move(sky_box),
                               std::move(brdf),   std::move(spot),   std::move(point), std::move(csm)};
}

namespace {

// Null means either that no texture is set or that the cache has no entry for it; callers do not
// learn which.
std::shared_ptr<GpuTexture> gpu_texture_of(const DeferredLightingContext& context,
                                           const std::optional<TextureResource>& texture) {
  if (!texture) return nullptr;
  const TextureCacheEntry* entry = context.texture_cache.get(context.server, context.resource_manager, *texture);
  return entry ? entry->gpu_texture : nullptr;
}

Result<RenderPassStatistics, FrameworkError> draw_sky_box(const DeferredLightRenderer& renderer,
                                                          DeferredLightingContext& context,
                                                          const FrameValues& frame) {
  // Without a cube map, or without a cache entry for it, nothing is drawn, and the background
  // stays as the frame buffer's preparation left it.
  if (!context.sky_box_cube_map) return RenderPassStatistics{};
  const TextureCacheEntry* entry =
      context.texture_cache.get(context.server, context.resource_manager, *context.sky_box_cube_map);
  if (!entry) return RenderPassStatistics{};
  const ObserverInfo& observer = context.observer.info;
  // The cube is scaled first and then moved to the observer, so it stays centred on the eye
  // wherever the observer goes. With z_far = 1000 the scale is about 707, which puts the faces
  // about 354 away and the corners about 612, all nearer than the far plane.
  const Matrix4 world_view_projection =
      observer.view_projection_matrix * glm::translate(Matrix4(1.0f), observer.observer_position) *
      glm::scale(Matrix4(1.0f), Vector3(observer.z_far / 1.4142135f));
  // The cube lies inside the far plane, so it passes the depth test everywhere the G-buffer drew
  // nothing. Where a surface is nearer, the ambient pass replaces the pixel whole (it blends with
  // the G-buffer's ambient alpha, which every surface writes as 1), so the sky is not shaded there.
  DrawParameters params = full_screen_parameters();
  params.depth_test = CompareFunc::LessOrEqual;
  return draw_primary(context.renderer_resources.shaders.skybox, context.frame_buffer, *renderer.sky_box_cube,
                      frame.viewport, {texture("cubemapTexture", entry->gpu_texture, entry->gpu_sampler)},
                      {property("worldViewProjection", world_view_projection)}, context.uniform_buffer_cache,
                      ElementRange::specific(0, 12), &params);
}

// The observer's own environment, else the probe's it stands in, else the sky's; one the cache
// cannot give counts as none.
std::shared_ptr<GpuTexture> choose_environment(DeferredLightingContext& context) {
  // The first map that is set decides, even if the cache has nothing for it: the result is then
  // null and the later choices are not tried. The caller replaces null with the dummy environment.
  if (context.observer.environment_map) return gpu_texture_of(context, context.observer.environment_map);
  if (context.bundle_storage.environment_map) return gpu_texture_of(context, context.bundle_storage.environment_map);
  if (context.sky_box_cube_map) return gpu_texture_of(context, context.sky_box_cube_map);
  return nullptr;
}

Result<RenderPassStatistics, FrameworkError> draw_convolutions(DeferredLightingContext& context,
                                                               const std::shared_ptr<GpuTexture>& environment) {
  RenderPassStatistics stats;
  // With the flag down, the cube maps of an earlier call stay in use. Past this point the
  // environment is dereferenced, so the caller must have replaced a null one.
  if (!context.need_recalculate_convolution) return stats;
  const GpuTextureKind kind = environment->kind();
  // The specular convolution takes the edge length of the source cube, so a cube 256 wide gives
  // 256; a texture of any other kind gives 1.
  const auto size = static_cast<std::uint32_t>(kind.type == GpuTextureKind::Type::Cube ? kind.width : 1);
  auto& specular = context.environment_specular_convolution;
  if (!specular || specular->size != size) {
    // Emptying the slot first lets go of the old convolution before the new one is made. If
    // creation fails, the slot stays empty instead of holding one of the wrong size.
    specular.reset();
    specular = TESMO_TRY(EnvironmentMapSpecularConvolution::create(context.server, size));
  }
  stats += TESMO_TRY(
      specular->render(context.server, environment, context.uniform_buffer_cache, context.renderer_resources));
  stats += TESMO_TRY(context.environment_irradiance_convolution.render(
      context.server, environment, context.uniform_buffer_cache, context.renderer_resources));
  // Cleared only after both convolutions have succeeded: an error returns earlier and leaves the
  // flag up, so the next call tries again.
  context.need_recalculate_convolution = false;
  return stats;
}

Result<RenderPassStatistics, FrameworkError> draw_ambient(const DeferredLightRenderer& renderer,
                                                          DeferredLightingContext& context, const FrameValues& frame) {
  const RendererResources& resources = context.renderer_resources;
  GpuFrameBuffer& gbuffer = context.gbuffer.frame_buffer;
  const auto depth = depth_texture_of(gbuffer);
  // Read at its texels' centres: a linear filter of its eight-bit texels reads each one alone.
  const auto material = color_texture_of(gbuffer, 3);
  // The occlusion is read only under the same setting that makes render draw it; otherwise a white
  // texture fills the slot, so that the shader's inputs stay the same.
  const auto ao = context.settings.use_ssao ? context.ssao_renderer.blurred_occlusion() : resources.white_dummy;
  const auto& specular = context.environment_specular_convolution;
  // Before any convolution has been made there is no specular cube, and the dummy takes its place.
  const auto prefiltered = specular ? specular->cube_map() : resources.environment_dummy;
  const Vector4 ambient = linear_color(context.ambient_color);
  const bool sky_box_lighting = context.environment_lighting_source == EnvironmentLightingSource::SkyBox;
  const float brightness = context.environment_lighting_brightness;
  DrawParameters params = full_screen_parameters();
  params.blend = BlendParameters{
      {BlendFactor::SrcAlpha, BlendFactor::OneMinusSrcAlpha, BlendFactor::SrcAlpha, BlendFactor::OneMinusSrcAlpha},
      {BlendMode::Add, BlendMode::Add}};
  // Where the G-buffer drew nothing (depth 1) its ambient alpha is 0 and the blend keeps the sky:
  // the quad on the far plane fails the depth test there, and a rasteriser skips such blocks.
  params.depth_test = CompareFunc::Greater;
  // The quad is drawn at depth 1 and tested with Greater: over a surface at 0.8 it passes, since 1
  // > 0.8, and over an untouched pixel it fails, since 1 > 1 is false. Moving the quad nearer
  // would lose the distant surfaces.
  constexpr float FAR_PLANE = 1.0f;
  return draw_primary(
      resources.shaders.ambient_light, context.frame_buffer, *resources.quad, frame.viewport,
      {texture("diffuseTexture", color_texture_of(gbuffer, 0), resources.nearest_clamp_sampler),
       texture("aoSampler", ao, resources.linear_clamp_sampler),
       texture("bakedLightingTexture", color_texture_of(gbuffer, 2), resources.nearest_clamp_sampler),
       texture("depthTexture", depth, resources.nearest_clamp_sampler),
       texture("normalTexture", color_texture_of(gbuffer, 1), resources.linear_clamp_sampler),
       texture("materialTexture", material,
               reads_texel_centres(frame.viewport, *material) ? resources.nearest_clamp_sampler
                                                              : resources.linear_clamp_sampler),
       texture("prefilteredSpecularMap", prefiltered, resources.linear_mipmap_linear_clamp_sampler),
       texture("irradianceMap", context.environment_irradiance_convolution.cube_map(), resources.linear_clamp_sampler),
       texture("brdfLUT", renderer.brdf_lut, resources.linear_clamp_sampler)},
      {property("worldViewProjection", make_orthographic_at_depth(frame.viewport, FAR_PLANE)),
       property("ambientColor", ambient),
       property("cameraPosition", context.observer.info.observer_position),
       property("invViewProj", frame.inverse_view_projection), property("skyboxLighting", sky_box_lighting),
       property("environmentLightingBrightness", brightness)},
      context.uniform_buffer_cache, ElementRange::all(), &params);
}

}  // namespace

Result<DeferredLightingResult, FrameworkError> DeferredLightRenderer::render(DeferredLightingContext& context) {
  auto scope = context.server.begin_scope("DeferredLighting");
  DeferredLightingResult result;
  // The G-buffer is made with a depth-stencil and four colour targets; anything else is a bug.
  for (std::size_t i = 0; i < 4; ++i) color_texture_of(context.gbuffer.frame_buffer, i);
  depth_texture_of(context.gbuffer.frame_buffer);
  // Both the zero-size exit and the normal path call the preparation; the flag holds the context's
  // callback to one run per render, and a context without a callback is accepted.
  bool frame_buffer_prepared = false;
  auto prepare_frame_buffer = [&] {
    if (frame_buffer_prepared) return;
    frame_buffer_prepared = true;
    if (context.prepare_frame_buffer) (*context.prepare_frame_buffer)();
  };
  const std::uint32_t width = context.gbuffer.width;
  const std::uint32_t height = context.gbuffer.height;
  // Even with nothing to light, the frame buffer is prepared before returning, so the caller finds
  // it in the same state as at the start of a lit frame.
  if (width == 0 || height == 0) {
    Log::err_once(0x6c69676874696e67ull, "A G-buffer of zero size has nothing to light; the lighting is skipped.");
    prepare_frame_buffer();
    return result;
  }
  const ObserverInfo& observer = context.observer.info;
  FrameValues frame;
  frame.viewport = IRect{0, 0, static_cast<std::int32_t>(width), static_cast<std::int32_t>(height)};
  frame.frame_matrix = make_orthographic(frame.viewport);
  // A matrix that yields no frustum falls back to the default one, so the frame goes on instead of
  // failing.
  frame.frustum = Frustum::from_view_projection(observer.view_projection_matrix).value_or(Frustum::default_frustum());
  frame.inverse_projection = inverse_or_zero(observer.projection_matrix);
  frame.inverse_view_projection = inverse_or_zero(observer.view_projection_matrix);

  // These maps are drawn before the frame buffer is prepared. What was drawn is kept by light
  // index, so that the loop at the end can tell render_light about it.
  const LeadingShadowMaps leading =
      TESMO_TRY(render_leading_shadow_maps(*this, context, frame, result.lighting, result.statistics));
  // Has to come before the ambient light, which samples the blurred occlusion under this same
  // setting and would otherwise read what an earlier frame left.
  if (context.settings.use_ssao) {
    GpuFrameBuffer& gbuffer = context.gbuffer.frame_buffer;
    result.statistics += TESMO_TRY(context.ssao_renderer.render(
        context.server, depth_texture_of(gbuffer), color_texture_of(gbuffer, 1),
        observer.projection_matrix, observer.view_matrix, context.renderer_resources, context.uniform_buffer_cache));
  }
  // Everything from here on draws into the frame buffer or reads what is drawn there.
  prepare_frame_buffer();
  {
    auto sky_scope = context.server.begin_scope("SkyBox");
    result.statistics += TESMO_TRY(draw_sky_box(*this, context, frame));
  }
  std::shared_ptr<GpuTexture> environment = choose_environment(context);
  // Guarantees a texture for the convolutions, which read its kind without a null check.
  if (!environment) environment = context.renderer_resources.environment_dummy;
  result.statistics += TESMO_TRY(draw_convolutions(context, environment));
  {
    auto ambient_scope = context.server.begin_scope("AmbientLight");
    result.statistics += TESMO_TRY(draw_ambient(*this, context, frame));
  }
  // One set of marks serves the whole loop, so it is made outside it and handed to each light in
  // turn.
  StencilMarks marks;
  const std::vector<LightSource>& lights = context.bundle_storage.light_sources;
  // The lights follow the ambient pass because that pass replaces a surface's pixel whole, and
  // would wipe out light drawn before it. The index must be the position in light_sources, since
  // drawn_for looks up the maps drawn ahead by it.
  for (std::size_t i = 0; i < lights.size(); ++i)
    result.statistics +=
        TESMO_TRY(render_light(*this, context, frame, lights[i], result.lighting, marks, leading.drawn_for(i)));
  return result;
}

}  // namespace tesmo
