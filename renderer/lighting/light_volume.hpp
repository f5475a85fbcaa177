// Volumetric light of spot and point lights: the light's volume is marked in the stencil, then
// one full-screen pass, scissored to the volume's screen bounds, adds the light scattered in the
// air over the marked pixels.
#pragma once

#include <memory>

#include "core/result.hpp"
#include "graphics/error.hpp"
#include "graphics/fwd.hpp"
#include "renderer/statistics.hpp"

namespace tesmo {

struct DeferredLightingContext;
struct LightSource;

class LightVolumeRenderer {
 public:
  // A cone (16 sides, radius 1, height 1, apex at the origin) and a sphere (8 x 8, radius 1).
  static Result<LightVolumeRenderer, FrameworkError> create(GraphicsServer& server);

  // The scattering of one accepted light; directional lights draw nothing. The stencil is
  // cleared before the volume is marked; without `stencil_marked` the caller knows it holds no
  // mark anywhere, and the clear, which would change nothing, is left out.
  Result<RenderPassStatistics, FrameworkError> render_volume(const DeferredLightingContext& context,
                                                             const LightSource& light, bool stencil_marked = true);

  std::shared_ptr<GeometryBuffer> cone;
  std::shared_ptr<GeometryBuffer> sphere;
};

}  // namespace tesmo
