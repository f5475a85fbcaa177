// The last two passes of an observer's picture: FXAA from the first LDR temporary target into
// the second, and the blit that copies the final picture into its place (the observer's LDR
// frame, or a scene's picture onto the window). Neither clears its target. Where the picture
// covers the whole LDR frame, the observer frame draws FXAA there with the copy as its first pass
// (render_over_copy), which ends with the same pixels as FXAA and the blit.
#pragma once

#include <memory>

#include "core/result.hpp"
#include "graphics/error.hpp"
#include "graphics/frame_buffer.hpp"
#include "graphics/fwd.hpp"
#include "graphics/types.hpp"
#include "renderer/statistics.hpp"

namespace tesmo {

class UniformBufferCache;
struct ProgramSet;
struct RendererResources;

struct FxaaRenderer {
  static Result<RenderPassStatistics, FrameworkError> render(GraphicsServer& server, IRect viewport,
                                                             const std::shared_ptr<GpuTexture>& input,
                                                             GpuFrameBuffer& target,
                                                             UniformBufferCache& uniform_buffer_cache,
                                                             const RendererResources& resources);
  // The same picture drawn straight into the target where `input` covers its viewport (the
  // input's size, its texels at the pixels' centres): a first pass copies every pixel and marks
  // the pixels on edges in the target's depth, which it overwrites (the target must have a
  // depth-stencil), and the whole pass then rewrites the marked pixels alone, so a rasteriser
  // skips the flat blocks. The target ends with the picture `render` draws, and no blit is
  // needed. `over_copy` is the marking program make_fxaa_over_copy_program makes.
  static Result<RenderPassStatistics, FrameworkError> render_over_copy(GraphicsServer& server, IRect viewport,
                                                                       const std::shared_ptr<GpuTexture>& input,
                                                                       GpuFrameBuffer& target,
                                                                       UniformBufferCache& uniform_buffer_cache,
                                                                       const RendererResources& resources,
                                                                       const ProgramSet& over_copy);
};

// The "FXAA" shader's copy with its test for edges alone (MARK_EDGES defined): every pixel gets
// its own colour, and the depth 0 on an edge, 1 elsewhere.
Result<ProgramSet, FrameworkError> make_fxaa_over_copy_program(GraphicsServer& server);

// The "Blit" shader's copy of `input` over the viewport; the caller counts the draw.
Result<DrawCallStatistics, FrameworkError> blit_to_ldr_frame(UniformBufferCache& uniform_buffer_cache,
                                                             GpuFrameBuffer& target,
                                                             const std::shared_ptr<GpuTexture>& input,
                                                             const ProgramSet& blit_shader, IRect viewport,
                                                             const RendererResources& resources);

// A zero-sized viewport has no full-screen matrix: the passes above draw nothing then, and say
// so once.
bool skip_empty_viewport(IRect viewport, std::string_view pass);

}  // namespace tesmo
