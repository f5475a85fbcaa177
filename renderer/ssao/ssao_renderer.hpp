// Screen-space ambient occlusion at half resolution: 32 samples in a hemisphere around each
// pixel's normal, rotated by a 4 x 4 noise tile, then box-blurred to remove the tile's pattern.
// One per observer, made with its render data.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "core/math/types.hpp"
#include "core/result.hpp"
#include "graphics/error.hpp"
#include "graphics/fwd.hpp"
#include "renderer/statistics.hpp"

namespace tesmo {

class UniformBufferCache;
struct RendererResources;

inline constexpr std::size_t SSAO_KERNEL_SIZE = 32;
inline constexpr std::uint32_t SSAO_NOISE_SIZE = 4;

// The kernel, then the noise texels (RGB8, row by row), drawn from one generator with a fixed
// seed so that every run shades alike. A sample too short to normalise is drawn again.
struct SsaoSamples {
  std::array<Vector3, SSAO_KERNEL_SIZE> kernel{};
  std::array<std::uint8_t, SSAO_NOISE_SIZE * SSAO_NOISE_SIZE * 3> noise{};
};
SsaoSamples make_ssao_samples();

struct BoxBlur {
  std::shared_ptr<GpuFrameBuffer> frame_buffer;  // colour 0: "BlurTexture", R32F
  std::uint32_t width = 0;
  std::uint32_t height = 0;

  // The 4 x 4 mean of `input` into the blur target.
  Result<RenderPassStatistics, FrameworkError> render(GraphicsServer& server, const std::shared_ptr<GpuTexture>& input,
                                                      const RendererResources& resources,
                                                      UniformBufferCache& uniform_buffer_cache);
};

// Whether `projection` is a perspective with no skew and no shift and `inverse` its inverse, each
// with its zeros exact: the occlusion pass then leaves the zero terms out of its products.
bool is_plain_perspective(const Matrix4& projection, const Matrix4& inverse);

class SsaoRenderer {
 public:
  // Targets of half the frame size (at least 1 x 1).
  static Result<SsaoRenderer, FrameworkError> create(GraphicsServer& server, std::uint32_t frame_width,
                                                     std::uint32_t frame_height);

  // The occlusion of the G-buffer's depth (`gbuffer_depth`) and normals (`gbuffer_normal`),
  // blurred into blurred_occlusion(). Two draws.
  Result<RenderPassStatistics, FrameworkError> render(GraphicsServer& server,
                                                      const std::shared_ptr<GpuTexture>& gbuffer_depth,
                                                      const std::shared_ptr<GpuTexture>& gbuffer_normal,
                                                      const Matrix4& projection_matrix, const Matrix4& view_matrix,
                                                      const RendererResources& resources,
                                                      UniformBufferCache& uniform_buffer_cache);

  // "BlurTexture": what the ambient pass multiplies its indirect light by.
  std::shared_ptr<GpuTexture> blurred_occlusion() const;
  void set_radius(float radius) { this->radius = radius; }

  BoxBlur blur;
  std::shared_ptr<GpuFrameBuffer> frame_buffer;  // colour 0: "SsaoTexture", R32F
  std::shared_ptr<GpuTexture> noise;             // "SsaoNoise"
  std::array<Vector3, SSAO_KERNEL_SIZE> kernel{};
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  float radius = 0.5f;
};

}  // namespace tesmo
