// The depth maps spot lights are shadowed with: three cascades of falling resolution, one
// redrawn from the light before the light is shaded (right before it, or for the first light of
// a cascade ahead of the lighting's passes: renderer/lighting/light_passes.hpp).
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "core/math/types.hpp"
#include "core/result.hpp"
#include "graphics/error.hpp"
#include "graphics/fwd.hpp"
#include "renderer/shadow/shadow_map.hpp"
#include "renderer/statistics.hpp"

namespace tesmo {

struct ShadowRenderContext;

class SpotShadowMapRenderer {
 public:
  // Three cascades of "SpotShadowMapCascade" depth targets, of edges size, size / 2 and size / 4.
  static Result<SpotShadowMapRenderer, FrameworkError> create(GraphicsServer& server, std::uint64_t size,
                                                              ShadowMapPrecision precision);

  // Clears cascade `cascade` to depth 1 and draws the scene's casters seen through the light's
  // view and projection into it. The cascade must be 0, 1 or 2. A cascade drawn for the same light
  // view earlier in the same scene render is kept as it is (see ShadowMapKey).
  Result<RenderPassStatistics, FrameworkError> render(const ShadowRenderContext& context, const Vector3& light_position,
                                                      const Matrix4& light_view_matrix, float z_far,
                                                      const Matrix4& light_projection_matrix,
                                                      std::size_t cascade);

  // The depth texture of cascade `index` (below 3).
  std::shared_ptr<GpuTexture> cascade_texture(std::size_t index) const;
  std::uint64_t cascade_size(std::size_t index) const { return shadow_cascade_size(size, index); }

  std::array<std::shared_ptr<GpuFrameBuffer>, SHADOW_CASCADE_COUNT> cascades;
  ShadowCascadeKeys drawn_for;
  std::uint64_t size = 0;
  ShadowMapPrecision precision = ShadowMapPrecision::Full;
};

}  // namespace tesmo
