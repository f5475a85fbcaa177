/*
 * Picks the depth format for a shadow precision and builds the render target of one point-light
 * cascade.
 */
#include "renderer/shadow/shadow_map.hpp"

#include "graphics/server.hpp"

namespace tesmo {

PixelKind shadow_depth_pixel_kind(ShadowMapPrecision precision) {
  // Any value other than Half, not just Full, gets the 32-bit float format.
  return precision == ShadowMapPrecision::Half ? PixelKind::D16 : PixelKind::D32F;
}

Result<std::shared_ptr<GpuFrameBuffer>, FrameworkError> make_point_shadow_cube_map(GraphicsServer& server,
                                                                                 std::uint64_t size,
                                                                                 ShadowMapPrecision precision) {
  auto depth = TESMO_TRY(
      server.create_2d_render_target("PointShadowMapDepthTexture", shadow_depth_pixel_kind(precision), size, size));
  GpuTextureDescriptor cube;
  cube.name = "PointLightShadowCubeMap";
  // The faces have the same edge as the 2D depth target, so that one target fits whichever face is
  // being drawn.
  cube.kind = GpuTextureKind::cube(size);
  cube.pixel_kind = PixelKind::R16F;
  cube.mip_count = 1;
  cube.base_level = 0;
  cube.max_level = 1000;
  auto cube_map = TESMO_TRY(server.create_texture(cube));
  return server.create_frame_buffer(Attachment::depth(std::move(depth)), {Attachment::color(std::move(cube_map))});
}

}  // namespace tesmo
