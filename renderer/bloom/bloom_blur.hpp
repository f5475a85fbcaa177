// The bloom of the HDR chain: a bright pass keeps what lies above the threshold, and a separable
// nine-tap Gaussian blur spreads it, rows first, then columns. The bright picture and the blur
// targets have the frame's size. Little of a frame is that bright, so the bright picture is
// marked by blocks (BLOOM_BLOCK_SIZE pixels a side, a texel each in the marks' targets) and the
// blur draws only the blocks near a mark, over targets of zeros: a blur of zeros. Once the blurred
// picture has been read, `clean` zeroes the blocks the render wrote, so the next render starts
// from zeros without clearing the three targets whole.
#pragma once

#include <cstddef>
#include <memory>
#include <string_view>

#include "core/result.hpp"
#include "graphics/error.hpp"
#include "graphics/fwd.hpp"
#include "renderer/shader_numbers.hpp"
#include "renderer/statistics.hpp"

namespace tesmo {

class UniformBufferCache;
struct RendererResources;

// The bloom's blocks along a side of `pixels`, the last one cut at the edge.
std::size_t bloom_block_count(std::size_t pixels);

// A named RGBA16F render target of the size as colour attachment 0 of a new frame buffer.
Result<std::shared_ptr<GpuFrameBuffer>, FrameworkError> create_hdr_frame_buffer(GraphicsServer& server, std::string_view name, std::size_t width,
                                                  std::size_t height);

struct GaussianBlur {
  std::shared_ptr<GpuFrameBuffer> h_framebuffer;  // "HBlur"
  std::shared_ptr<GpuFrameBuffer> v_framebuffer;  // "VBlur"
  std::size_t width = 0, height = 0;
  // One texel per block: whether the bright picture holds any pixel other than zero there
  // ("BloomBlocks"), and the same spread to the neighbours ("BloomBlocksNear").
  std::shared_ptr<GpuFrameBuffer> block_framebuffer, near_block_framebuffer;
  // A quad per block, which the blur's vertex stage drops where no mark is near.
  std::shared_ptr<GeometryBuffer> block_quads;
};

class BloomBlur {
 public:
  static Result<BloomBlur, FrameworkError> create(GraphicsServer& server, std::size_t width, std::size_t height);

  // The bright pass, the two block marks and both blur passes: five draws. The bright picture and
  // the blur targets are cleared first unless `clean` left them all zeros.
  Result<RenderPassStatistics, FrameworkError> render(GraphicsServer& server,
                                                      const std::shared_ptr<GpuTexture>& hdr_frame, float threshold,
                                                      UniformBufferCache& uniform_buffer_cache,
                                                      const RendererResources& resources);
  // Zeroes the blocks near the last render's marks in the bright picture and the blur targets,
  // the only blocks it wrote, in one draw: the three then hold zeros alone, and the result with
  // them. Nothing to do where they do already.
  Result<RenderPassStatistics, FrameworkError> clean(GraphicsServer& server, UniformBufferCache& uniform_buffer_cache,
                                                     const RendererResources& resources);
  // Whether the bright picture and both blur targets hold zeros alone.
  bool is_clean() const { return clean_; }
  // The blurred image the tone map adds: the vertical pass's target.
  const std::shared_ptr<GpuTexture>& result() const;
  // The near marks of the last render ("BloomBlocksNear"): the result is zero outside them.
  const std::shared_ptr<GpuTexture>& near_blocks() const;

  std::shared_ptr<GpuFrameBuffer> framebuffer;  // "Bloom"
  GaussianBlur blur;
  // One texel per block of a tone map of the frame's size: whether its bloom reads may meet a
  // block the near marks hold ("BloomReach"; drawn by the tone map).
  std::shared_ptr<GpuFrameBuffer> reach_framebuffer;
  // The bright picture, "HBlur" and "VBlur" as colour attachments 0 to 2 ("BloomZero").
  std::shared_ptr<GpuFrameBuffer> zero_framebuffer;
  std::size_t width = 0, height = 0;

 private:
  bool clean_ = false;
};

}  // namespace tesmo
