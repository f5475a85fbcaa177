// What the three kinds of shadow map share: the depth format the quality settings pick, the
// edge of a cascade, and the frame buffer of one point-light cascade (a depth target and a
// one-channel float cube the light's distances are drawn into).
#pragma once

#include <cstdint>
#include <memory>

#include "core/result.hpp"
#include "graphics/error.hpp"
#include "graphics/fwd.hpp"
#include "graphics/gpu_texture.hpp"

namespace tesmo {

enum class ShadowMapPrecision : std::uint8_t {
  Half = 0,  // 16-bit normalised depth
  Full = 1,  // 32-bit float depth
};

PixelKind shadow_depth_pixel_kind(ShadowMapPrecision precision);

// Spot and point maps come in three cascades, each half the edge of the one before (at least 1).
inline constexpr std::size_t SHADOW_CASCADE_COUNT = 3;
inline std::uint64_t shadow_cascade_size(std::uint64_t size, std::size_t cascade) {
  const std::uint64_t edge = size >> cascade;
  return edge == 0 ? 1 : edge;
}

// The largest half float: what a point-light cube holds where nothing was drawn, so a receiver
// at any distance counts as lit.
inline constexpr float POINT_SHADOW_CLEAR_DISTANCE = 65504.0f;

// One point-light cascade of edge `size`: "PointShadowMapDepthTexture" as depth, the one-level
// R16F cube "PointLightShadowCubeMap" as colour attachment 0. The frame buffer holds the only
// references to both.
Result<std::shared_ptr<GpuFrameBuffer>, FrameworkError> make_point_shadow_cube_map(GraphicsServer& server,
                                                                                 std::uint64_t size,
                                                                                 ShadowMapPrecision precision);

}  // namespace tesmo
