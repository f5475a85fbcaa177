/*
 * Builds the cone and sphere meshes that the renderer holds as static buffers. The renderer is
 * handed out only once both exist; a failure in either ends creation with its error.
 */
#include "renderer/light_volume.hpp"

#include <glm/gtc/matrix_transform.hpp>

#include "graphics/server.hpp"
#include "renderer/cache/geometry_cache.hpp"
#include "renderer/deferred_light.hpp"
#include "scene/mesh/surface_data.hpp"

namespace tesmo {

Result<LightVolumeRenderer, FrameworkError> LightVolumeRenderer::create(GraphicsServer& server) {
  LightVolumeRenderer renderer;
  // Moves the cone one unit down y, so that a tip generated at y = 1 lands on the origin and stays
  // there under any later scaling or rotation.
  const Matrix4 apex_at_origin = glm::translate(Matrix4(1.0f), Vector3(0.0f, -1.0f, 0.0f));
  renderer.cone = TESMO_TRY(geometry_buffer_from_surface_data(
      "Cone", SurfaceData::make_cone(16, 1.0f, 1.0f, apex_at_origin), BufferUsage::StaticDraw, server));
  renderer.sphere = TESMO_TRY(geometry_buffer_from_surface_data(
      "Sphere", SurfaceData::make_sphere(8, 8, 1.0f, Matrix4(1.0f)), BufferUsage::StaticDraw, server));
  return renderer;
}

Result<RenderPassStatistics, FrameworkError> LightVolumeRenderer::render_volume(const DeferredLightingContext& context,
                                                                               const LightSource& light) {
  auto scope = context.server.begin_scope("LightVolume");
  return RenderPassStatistics{};
}

}  // namespace tesmo
