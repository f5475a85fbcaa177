/*
 * Builds the GPU objects a DeferredLightRenderer owns (light volume shapes, sky box cube, shadow
 * map renderers and the BRDF table texture) and adds up lighting counters. create gathers the
 * parts in locals and assembles the renderer last, so an error at any step returns early and the
 * parts already made are released with their locals.
 */
#include "renderer/deferred_light.hpp"

#include <glm/gtc/matrix_transform.hpp>

#include "graphics/server.hpp"
#include "renderer/brdf_lut.hpp"
#include "renderer/cache/geometry_cache.hpp"
#include "scene/mesh/surface_data.hpp"

namespace tesmo {

// Adds field by field, so a new counter must get its line here or it will be missing from the
// scene and frame totals.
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

// Six faces of four corners each, wound as the sky box is drawn from inside (culling is off).
Result<std::shared_ptr<GeometryBuffer>, FrameworkError> make_sky_box_cube(GraphicsServer& server) {
  static constexpr float H = 0.5f;
  // Corners are repeated per face instead of shared, so face f owns the vertices 4f to 4f + 3.
  // Within a face they run round its edge, which the split into triangles below relies on.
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
    // Both triangles share the diagonal from the first corner to the third: face 2 gives {8, 9,
    // 10} and {8, 10, 11}.
    triangles[2 * f] = {4 * f, 4 * f + 1, 4 * f + 2};
    triangles[2 * f + 1] = {4 * f, 4 * f + 2, 4 * f + 3};
  }
  VertexBufferDescriptor buffer;
  buffer.usage = BufferUsage::StaticDraw;
  buffer.attributes.push_back(AttributeDefinition{0, AttributeKind::Float, 3, false, 0});
  // Tightly packed, 12 bytes a vertex and 288 in all. The span only views POSITIONS, which is
  // static and so outlives the descriptor.
  buffer.data = {sizeof(float) * 3,
                 std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(POSITIONS), sizeof(POSITIONS))};
  GeometryBufferDescriptor desc;
  desc.name = "SkyBox";
  desc.buffers.push_back(std::move(buffer));
  desc.elements = ElementsDescriptor::of_triangles(triangles);
  desc.usage = BufferUsage::StaticDraw;
  return server.create_geometry_buffer(desc);
}

}  // namespace

Result<DeferredLightRenderer, FrameworkError> DeferredLightRenderer::create(GraphicsServer& server) {
  auto sky_box = TESMO_TRY(make_sky_box_cube(server));
  auto sphere = TESMO_TRY(geometry_buffer_from_surface_data(
      "Sphere", SurfaceData::make_sphere(10, 10, 1.0f, Matrix4(1.0f)), BufferUsage::StaticDraw, server));
  auto cone = TESMO_TRY(geometry_buffer_from_surface_data(
      "Cone", SurfaceData::make_cone(16, 0.5f, 1.0f, glm::translate(Matrix4(1.0f), Vector3(0.0f, -1.0f, 0.0f))),
      BufferUsage::StaticDraw, server));
  // Starting sizes and precisions only: Renderer::set_quality_settings replaces a shadow renderer
  // whose size or precision differs from the settings.
  auto spot = TESMO_TRY(SpotShadowMapRenderer::create(server, 1024, ShadowMapPrecision::Full));
  auto point = TESMO_TRY(PointShadowMapRenderer::create(server, 1024, ShadowMapPrecision::Full));
  auto volume = TESMO_TRY(LightVolumeRenderer::create(server));
  auto csm = TESMO_TRY(CsmRenderer::create(server, 2048, ShadowMapPrecision::Full));
  GpuTextureDescriptor lut;
  lut.name = "BrdfLut";
  // Size, format and table have to agree: RG16F takes 4 bytes a texel, so the table must supply
  // BRDF_LUT_SIZE * BRDF_LUT_SIZE * 4 bytes.
  lut.kind = GpuTextureKind::rectangle(BRDF_LUT_SIZE, BRDF_LUT_SIZE);
  lut.pixel_kind = PixelKind::RG16F;
  lut.mip_count = 1;
  lut.data = brdf_lut_table();
  auto brdf = TESMO_TRY(server.create_texture(lut));
  // Values are matched by position. Sphere, cone and sky box are all geometry buffers, so swapping
  // two of them may well compile unnoticed.
  return DeferredLightRenderer{std::move(volume), std::move(sphere), std::move(cone), std::move(sky_box),
                               std::move(brdf),   std::move(spot),   std::move(point), std::move(csm)};
}

Result<DeferredLightingResult, FrameworkError> DeferredLightRenderer::render(DeferredLightingContext& context) {
  auto scope = context.server.begin_scope("DeferredLighting");
  return DeferredLightingResult{};
}

}  // namespace tesmo
