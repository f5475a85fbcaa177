// What a lighting call needs besides the renderer's resources, for the lighting tests: a
// G-buffer and an HDR target of one size, the observer's SSAO, convolutions and visibility
// cache, the caches, an observer, and lights placed by hand.
#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "graphics/server.hpp"
#include "renderer/bundle/render_data_bundle.hpp"
#include "renderer/cache/geometry_cache.hpp"
#include "renderer/cache/shader_cache.hpp"
#include "renderer/cache/texture_cache.hpp"
#include "renderer/cache/uniform_memory.hpp"
#include "renderer/lighting/deferred_light.hpp"
#include "renderer/renderer_resources.hpp"
#include "renderer/ssao/ssao_renderer.hpp"
#include "renderer/visibility_cache.hpp"
#include "resource/manager.hpp"
#include "scene/graph/graph.hpp"

namespace tesmo::test {

struct LightingRig {
  LightingRig(const SharedGraphicsServer& server, std::uint32_t width, std::uint32_t height);

  // The observer at `eye` looking at `target` (up +Y), 90 degrees, near 0.1 and far 100.
  void look(Vector3 eye, Vector3 target);
  // A new frame: the G-buffer filled with the bundles `scene` shows the observer, its depth and
  // stencil copied into the HDR target, whose colour and stencil are cleared.
  Result<RenderPassStatistics, FrameworkError> fill(Graph& scene, const ResourceManager& manager,
                                                    const RendererResources& resources, TextureCache& textures,
                                                    GeometryCache& geometry, ShaderCache& shaders,
                                                    UniformMemoryAllocator& memory, UniformBufferCache& buffers);
  DeferredLightingContext context(const ResourceManager& manager, const RendererResources& resources,
                                  TextureCache& textures, GeometryCache& geometry, ShaderCache& shaders,
                                  UniformMemoryAllocator& memory, UniformBufferCache& buffers, Graph& graph);

  SharedGraphicsServer server;
  std::uint32_t width, height;
  std::shared_ptr<GpuFrameBuffer> gbuffer;  // diffuse, normal, ambient, material, decal mask; depth-stencil
  std::shared_ptr<GpuFrameBuffer> hdr;      // RGBA16F and its own depth-stencil
  LightingObserver observer;
  LightingSettings settings;
  RenderDataBundleStorage storage;  // the lights lit
  DynamicSurfaceCache dynamic_surfaces;
  std::optional<SsaoRenderer> ssao;
  std::optional<EnvironmentMapSpecularConvolution> specular;
  std::optional<EnvironmentMapIrradianceConvolution> irradiance;
  std::optional<VisibilityCache> visibility;
  bool recalculate_convolution = true;
  std::optional<TextureResource> sky_box;
  Color ambient_color{0, 0, 0, 255};
  EnvironmentLightingSource environment_source = EnvironmentLightingSource::SkyBox;
};

// Lights whose local axes are the world's turned so that +Y (what they shine against) is
// `up`; no shadows unless asked, no scattering.
LightSource point_light(Vector3 position, float radius, Color color = Color{255, 255, 255, 255});
LightSource spot_light(Vector3 position, Vector3 shine_direction, float cone_angle, float distance);
LightSource directional_light(Vector3 shine_direction);

}  // namespace tesmo::test
