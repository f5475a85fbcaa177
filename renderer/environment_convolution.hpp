// Image-based light from an environment cube: a prefiltered specular cube whose levels hold the
// environment blurred for rising roughness, and a small irradiance cube of the diffuse light
// from every direction. Both are drawn face by face, only when asked.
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

// The view-projection of each cube face, +X first: a 90-degree camera at the origin.
const std::array<Matrix4, 6>& cube_face_view_projections();

class EnvironmentMapSpecularConvolution {
 public:
  // A cube of edge `size` with floor(log2(size)) + 1 levels.
  static Result<EnvironmentMapSpecularConvolution, FrameworkError> create(GraphicsServer& server, std::uint32_t size);

  // Every level and face from `environment`: 6 draws per level.
  Result<RenderPassStatistics, FrameworkError> render(GraphicsServer& server,
                                                      const std::shared_ptr<GpuTexture>& environment,
                                                      UniformBufferCache& uniform_buffer_cache,
                                                      const RendererResources& resources);

  std::shared_ptr<GpuTexture> cube_map() const;

  std::shared_ptr<GpuFrameBuffer> framebuffer;
  std::uint32_t mip_count = 1;
  std::uint32_t size = 1;
};

class EnvironmentMapIrradianceConvolution {
 public:
  static Result<EnvironmentMapIrradianceConvolution, FrameworkError> create(GraphicsServer& server, std::uint32_t size);

  // The six faces from `environment`.
  Result<RenderPassStatistics, FrameworkError> render(GraphicsServer& server,
                                                      const std::shared_ptr<GpuTexture>& environment,
                                                      UniformBufferCache& uniform_buffer_cache,
                                                      const RendererResources& resources);

  std::shared_ptr<GpuTexture> cube_map() const;

  std::shared_ptr<GpuFrameBuffer> framebuffer;
  std::uint32_t size = 32;
};

// floor(log2(size)) + 1, at least 1.
std::uint32_t specular_convolution_mip_count(std::uint32_t size);

}  // namespace tesmo
