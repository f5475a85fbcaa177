// The cube maps point lights are shadowed with: three cascades of falling resolution, each a
// one-channel float cube of distances from the light, one redrawn (six faces) just before the
// light is shaded.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string_view>

#include "core/math/types.hpp"
#include "core/result.hpp"
#include "graphics/error.hpp"
#include "graphics/frame_buffer.hpp"
#include "graphics/fwd.hpp"
#include "renderer/shadow/shadow_map.hpp"
#include "renderer/statistics.hpp"

namespace tesmo {

struct ShadowRenderContext;

struct PointShadowFace {
  Vector3 look{0.0f};
  Vector3 up{0.0f};
  CubeMapFace face = CubeMapFace::PositiveX;
  std::string_view name;
};

// The six faces in the order they are drawn, with the usual cube-map orientation.
const std::array<PointShadowFace, 6>& point_shadow_faces();

// The projection every face is drawn with: 90 degrees, aspect 1, near 0.01 and far `z_far`.
Matrix4 point_shadow_projection(float z_far);

class PointShadowMapRenderer {
 public:
  static Result<PointShadowMapRenderer, FrameworkError> create(GraphicsServer& server, std::uint64_t size,
                                                               ShadowMapPrecision precision);

  // Draws the six faces of cascade `cascade` around the light. A far plane that cannot be told
  // from the near plane 0.01 draws nothing (the light is shaded without shadows); the cascade
  // must be 0, 1 or 2. A cascade drawn for the same light earlier in the same scene render is
  // kept as it is (see ShadowMapKey).
  Result<RenderPassStatistics, FrameworkError> render(const ShadowRenderContext& context, const Vector3& light_position,
                                                      float z_far, std::size_t cascade);

  // The cube texture of cascade `index` (below 3).
  std::shared_ptr<GpuTexture> cascade_texture(std::size_t index) const;

  std::array<std::shared_ptr<GpuFrameBuffer>, SHADOW_CASCADE_COUNT> cascades;
  ShadowCascadeKeys drawn_for;
  std::uint64_t size = 0;
  ShadowMapPrecision precision = ShadowMapPrecision::Full;
};

// Whether a point light's far plane can form the faces' projection.
bool point_shadow_far_plane_usable(float z_far);

}  // namespace tesmo
