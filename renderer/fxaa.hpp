// The last two passes of an observer's picture: FXAA from the first LDR temporary target into
// the second, and the blit that copies the final picture into its place (the observer's LDR
// frame, or a scene's picture onto the window). Neither clears its target.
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
};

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
