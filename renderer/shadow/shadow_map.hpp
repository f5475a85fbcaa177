// What the three kinds of shadow map share: the depth format the quality settings pick, the
// edge of a cascade, and the frame buffer of one point-light cascade (a depth target and a
// one-channel float cube the light's distances are drawn into).
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>

#include "core/math/types.hpp"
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

class Graph;

// What a spot or point cascade was last drawn for. A scene stands still while the renderer
// draws its observers, so a cascade asked for again in the same scene render for the same mask,
// time and light view already holds what drawing it again would give: the observers after the
// first (a reflection probe's six faces, then the cameras) shade with it as it is.
struct ShadowMapKey {
  std::uint64_t scene_render = 0;  // 0: not known
  const Graph* graph = nullptr;
  std::uint32_t render_mask = 0;
  float elapsed_time = 0.0f;
  Vector3 position{0.0f};
  Matrix4 view{0.0f};
  Matrix4 projection{0.0f};

  // Never in a render of no known scene render, nor for a value that is not a number.
  bool same_map_as(const ShadowMapKey& other) const { return scene_render != 0 && *this == other; }
  bool operator==(const ShadowMapKey&) const = default;
};
// What each cascade holds: none until drawn, and while a draw into it is under way.
using ShadowCascadeKeys = std::array<std::optional<ShadowMapKey>, SHADOW_CASCADE_COUNT>;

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
