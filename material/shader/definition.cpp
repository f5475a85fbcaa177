/*
 * Builds the draw parameters that RenderPassDefinition's member initialiser gives a new pass.
 */
#include "material/shader/definition.hpp"

namespace tesmo {

DrawParameters default_pass_draw_parameters() {
  DrawParameters p;
  p.cull_face = CullFace::Back;
  p.color_write = ColorMask{true, true, true, true};
  p.depth_write = true;
  p.stencil_test = std::nullopt;
  p.depth_test = CompareFunc::Less;
  p.blend = std::nullopt;
  // Keep for all three outcomes leaves the stencil buffer unchanged, whatever the write mask.
  p.stencil_op = StencilOp{StencilAction::Keep, StencilAction::Keep, StencilAction::Keep, 0xFFFF'FFFF};
  p.scissor_box = std::nullopt;
  return p;
}

}  // namespace tesmo
