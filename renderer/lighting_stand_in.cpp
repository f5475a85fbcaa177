/*
 * Clears the caller's recalculation flag through the context's reference and reports zero
 * statistics inside a named server scope, without drawing.
 */
#include "renderer/lighting_stand_in.hpp"

#include "graphics/server.hpp"

namespace tesmo {

Result<std::pair<RenderPassStatistics, LightingStatistics>, FrameworkError> DeferredLightRenderer::render(
    DeferredLightingContext& context) {
  auto scope = context.server.begin_scope("DeferredLighting");
  context.need_recalculate_convolution = false;
  return std::pair{RenderPassStatistics{}, LightingStatistics{}};
}

}  // namespace tesmo
