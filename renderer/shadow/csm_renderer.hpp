// Cascaded shadow maps of directional lights: the observer's view from its near plane to the
// last split is cut into three slices; each gets a light-space orthographic projection fitted
// around it and a depth map of the casters inside it. The three maps are reused for every
// directional light and observer, so they hold the light drawn last.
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
#include "scene/camera.hpp"
#include "scene/render_data.hpp"

namespace tesmo {

struct ShadowRenderContext;
struct LightSource;

struct ShadowCascade {
  std::shared_ptr<GpuFrameBuffer> frame_buffer;  // depth only: "CsmCascadeTexture"
  Matrix4 view_proj_matrix{0.0f};                 // zero until drawn, and for an undrawable slice
  float z_far = 0.0f;
};

struct CsmRenderContext {
  const ShadowRenderContext& shadow;
  const LightSource& light;
  const Projection& observer_projection;
  const ObserverInfo& observer_info;
  Vector2 frame_size{0.0f};
  // Where the surfaces the light shades lie, when known: casters that shadow nothing there are
  // left out.
  std::optional<AxisAlignedBoundingBox> receiver_bounds;
  // Off: every caster is drawn into every cascade.
  bool bound_casters = true;
};

// The slice bounds of a light's split options for an observer: its near plane, then the three
// far planes (absolute, or fractions of the observer's far plane), neither sorted nor clamped.
std::array<float, 4> csm_split_distances(const LightSource& light, float observer_z_near, float observer_z_far);

class CsmRenderer {
 public:
  static Result<CsmRenderer, FrameworkError> create(GraphicsServer& server, std::uint64_t size,
                                                    ShadowMapPrecision precision);

  // Fits and draws the three cascades for a directional light; any other light draws nothing
  // and leaves the cascades as they are.
  Result<RenderPassStatistics, FrameworkError> render(const CsmRenderContext& context);

  std::shared_ptr<GpuTexture> cascade_texture(std::size_t index) const;

  std::array<ShadowCascade, SHADOW_CASCADE_COUNT> cascades;
  std::uint64_t size = 0;
  ShadowMapPrecision precision = ShadowMapPrecision::Full;
};

}  // namespace tesmo
