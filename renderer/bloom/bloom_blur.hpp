// The bloom of the HDR chain: a bright pass keeps what lies above the threshold, and a separable
// nine-tap Gaussian blur spreads it, rows first, then columns. All targets have the frame's size.
#pragma once

#include <cstddef>
#include <memory>
#include <string_view>

#include "core/result.hpp"
#include "graphics/error.hpp"
#include "graphics/fwd.hpp"
#include "renderer/statistics.hpp"

namespace tesmo {

class UniformBufferCache;
struct RendererResources;

// A named RGBA16F render target of the size as colour attachment 0 of a new frame buffer.
Result<std::shared_ptr<GpuFrameBuffer>, FrameworkError> create_hdr_frame_buffer(GraphicsServer& server, std::string_view name, std::size_t width,
                                                  std::size_t height);

struct GaussianBlur {
  std::shared_ptr<GpuFrameBuffer> h_framebuffer;  // "HBlur"
  std::shared_ptr<GpuFrameBuffer> v_framebuffer;  // "VBlur"
  std::size_t width = 0, height = 0;
};

class BloomBlur {
 public:
  static Result<BloomBlur, FrameworkError> create(GraphicsServer& server, std::size_t width, std::size_t height);

  // The bright pass and both blur passes: three draws.
  Result<RenderPassStatistics, FrameworkError> render(GraphicsServer& server,
                                                      const std::shared_ptr<GpuTexture>& hdr_frame, float threshold,
                                                      UniformBufferCache& uniform_buffer_cache,
                                                      const RendererResources& resources);
  // The blurred image the tone map adds: the vertical pass's target.
  const std::shared_ptr<GpuTexture>& result() const;

  std::shared_ptr<GpuFrameBuffer> framebuffer;  // "Bloom"
  GaussianBlur blur;
  std::size_t width = 0, height = 0;
};

}  // namespace tesmo
