// Render data: the GPU objects one frame size needs (G-buffer, HDR and LDR frames, the two LDR
// temporary targets, SSAO and HDR state, the environment convolutions), kept per scene for the
// observers that draw to the screen and per observer that draws into a texture of its own. Made
// when first needed and made again, whole, when the size changes.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <unordered_map>

#include "core/pool/handle.hpp"
#include "core/result.hpp"
#include "graphics/error.hpp"
#include "graphics/fwd.hpp"
#include "graphics/server.hpp"
#include "renderer/environment_convolution.hpp"
#include "renderer/gbuffer.hpp"
#include "renderer/hdr/hdr_renderer.hpp"
#include "renderer/lighting/deferred_light.hpp"
#include "renderer/ssao/ssao_renderer.hpp"
#include "renderer/statistics.hpp"
#include "renderer/visibility_cache.hpp"
#include "scene/fwd.hpp"

namespace tesmo {

struct SceneStatistics {
  PipelineStatistics pipeline;
  LightingStatistics lighting;
  RenderPassStatistics geometry;
};

// A size component as an unsigned pixel count: negative values and NaN give 0, values past the
// type's range its maximum.
std::size_t size_component(float value);

class RenderDataContainer {
 public:
  // `ssao_radius` is the quality settings' (as a distance), which the SSAO state takes from its
  // start.
  static Result<RenderDataContainer, FrameworkError> create(GraphicsServer& server, float width, float height,
                                                            bool is_cube, float ssao_radius);
  // Replaces the container with a new one of the wanted size, with the old one's SSAO radius,
  // unless its G-buffer already has that size; an error leaves the old one in place.
  static Result<void, FrameworkError> recreate_if_resized(Handle<Scene> scene, GraphicsServer& server,
                                                          RenderDataContainer& container, float width, float height,
                                                          bool is_cube);

  GBuffer& gbuffer() { return gbuffer_; }
  const GBuffer& gbuffer() const { return gbuffer_; }
  HdrRenderer& hdr_renderer() { return hdr_renderer_; }
  SsaoRenderer& ssao_renderer() { return ssao_renderer_; }
  const SsaoRenderer& ssao_renderer() const { return ssao_renderer_; }
  EnvironmentMapIrradianceConvolution& environment_irradiance_convolution() { return irradiance_; }
  std::optional<EnvironmentMapSpecularConvolution>& environment_specular_convolution() { return specular_; }

  const std::shared_ptr<GpuFrameBuffer>& hdr_frame_buffer() const { return hdr_frame_buffer_; }
  const std::shared_ptr<GpuFrameBuffer>& ldr_frame_buffer() const { return ldr_frame_buffer_; }
  const std::shared_ptr<GpuFrameBuffer>& ldr_temp_frame_buffer(std::size_t i) const { return ldr_temp_[i]; }
  // The LDR frame's colour with a depth-stencil of its own, where FXAA over the copied picture
  // marks its edges without touching the observer's stencil.
  const std::shared_ptr<GpuFrameBuffer>& fxaa_frame_buffer() const { return fxaa_frame_buffer_; }
  const std::shared_ptr<GpuTexture>& hdr_frame_texture() const;
  const std::shared_ptr<GpuTexture>& ldr_frame_texture() const;
  const std::shared_ptr<GpuTexture>& ldr_temp_texture(std::size_t i) const;
  const std::shared_ptr<GpuTexture>& depth_stencil() const { return depth_stencil_; }

  SceneStatistics statistics;
  bool need_recalculate_convolution = true;

 private:
  RenderDataContainer(GBuffer gbuffer, HdrRenderer hdr, SsaoRenderer ssao,
                      EnvironmentMapIrradianceConvolution irradiance)
      : gbuffer_(std::move(gbuffer)),
        hdr_renderer_(std::move(hdr)),
        ssao_renderer_(std::move(ssao)),
        irradiance_(std::move(irradiance)) {}

  GBuffer gbuffer_;
  HdrRenderer hdr_renderer_;
  SsaoRenderer ssao_renderer_;
  EnvironmentMapIrradianceConvolution irradiance_;
  std::optional<EnvironmentMapSpecularConvolution> specular_;
  std::shared_ptr<GpuTexture> depth_stencil_;
  std::shared_ptr<GpuFrameBuffer> hdr_frame_buffer_;
  std::shared_ptr<GpuFrameBuffer> ldr_frame_buffer_;
  std::shared_ptr<GpuFrameBuffer> ldr_temp_[2];
  std::shared_ptr<GpuFrameBuffer> fxaa_frame_buffer_;
};

struct SceneRenderData {
  RenderDataContainer scene_data;
  std::unordered_map<Handle<Node>, RenderDataContainer, NodeHandleHash> observer_data;
};

}  // namespace tesmo
