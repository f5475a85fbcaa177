// The lighting stage of one observer frame: the G-buffer becomes lit HDR colour. In order: the
// shadow maps drawn ahead (the first shadowed directional light's cascades and, without light
// occlusion queries, the first spot light's map of each size), ambient occlusion, the sky box, the
// environment's convolutions when they are due, one full-screen ambient and image-based light
// pass, then every light the observer sees (culled, marked in the stencil, optionally queried,
// shadowed, shaded, and scattered in the air).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "core/color.hpp"
#include "core/function_ref.hpp"
#include "core/math/types.hpp"
#include "core/pool/handle.hpp"
#include "core/result.hpp"
#include "graphics/error.hpp"
#include "graphics/fwd.hpp"
#include "renderer/environment_convolution.hpp"
#include "renderer/frame_shortcuts.hpp"
#include "renderer/lighting/light_volume.hpp"
#include "renderer/shadow/csm_renderer.hpp"
#include "renderer/shadow/point/point_shadow_renderer.hpp"
#include "renderer/shadow/spot/spot_shadow_renderer.hpp"
#include "renderer/statistics.hpp"
#include "scene/camera.hpp"
#include "scene/render_data.hpp"
#include "scene/rendering_options.hpp"
#include "texture/texture_resource.hpp"

namespace tesmo {

class Graph;
class GeometryCache;
class ShaderCache;
class TextureCache;
class UniformMemoryAllocator;
class UniformBufferCache;
class DynamicSurfaceCache;
class ResourceManager;
class VisibilityCache;
class RenderDataBundleStorage;
class SsaoRenderer;
struct RendererResources;

// What the lighting stage counts, per call.
struct LightingStatistics {
  std::uint64_t point_lights_rendered = 0;
  std::uint64_t point_shadow_maps_rendered = 0;
  std::uint64_t csm_rendered = 0;
  std::uint64_t spot_lights_rendered = 0;
  std::uint64_t spot_shadow_maps_rendered = 0;
  std::uint64_t directional_lights_rendered = 0;

  LightingStatistics& operator+=(const LightingStatistics& other);
  bool operator==(const LightingStatistics&) const = default;
};

// The quality settings the lighting stage reads, copied from the renderer's record each frame.
struct LightingSettings {
  bool use_ssao = true;
  bool light_scatter_enabled = true;
  bool use_light_occlusion_culling = false;
  float spot_shadows_distance = 15.0f;
  float spot_shadows_fade_out_range = 1.0f;
  bool spot_shadows_enabled = true;
  bool spot_soft_shadows = true;
  float point_shadows_distance = 15.0f;
  float point_shadows_fade_out_range = 1.0f;
  bool point_shadows_enabled = true;
  bool point_soft_shadows = true;
  bool csm_enabled = true;
  bool csm_pcf = true;
  FrameShortcuts shortcuts;
};

// The G-buffer the stage reads: colour 0 diffuse, 1 normal, 2 ambient (baked and emitted light),
// 3 material; a depth-stencil attachment.
struct LightingGBuffer {
  GpuFrameBuffer& frame_buffer;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// The observer lit: its matrices and position (the collection's ObserverInfo), its projection,
// its render mask and its own environment cube, if any.
struct LightingObserver {
  ObserverInfo info;
  Projection projection = perspective_projection();
  std::uint32_t render_mask = UINT32_MAX;
  std::optional<TextureResource> environment_map;
};

// One call's arguments; everything is borrowed for the call.
struct DeferredLightingContext {
  GraphicsServer& server;
  // The scene: its graph, its environment-lighting brightness and its sky box's cube, if any.
  Graph& graph;
  float environment_lighting_brightness = 1.0f;
  std::optional<TextureResource> sky_box_cube_map;
  LightingObserver observer;
  LightingGBuffer gbuffer;
  const RenderDataBundleStorage& bundle_storage;  // its light sources and probe environment
  LightingSettings settings;
  TextureCache& texture_cache;
  GeometryCache& geometry_cache;
  ShaderCache& shader_cache;
  UniformMemoryAllocator& uniform_memory_allocator;
  DynamicSurfaceCache& dynamic_surface_cache;
  UniformBufferCache& uniform_buffer_cache;
  const ResourceManager& resource_manager;  // the texture cache's lookups
  const RendererResources& renderer_resources;
  // The observer's HDR frame buffer, holding the G-buffer's depth and a stencil cleared to 0 from
  // the first draw into it on.
  GpuFrameBuffer& frame_buffer;
  VisibilityCache& visibility_cache;
  SsaoRenderer& ssao_renderer;
  std::optional<EnvironmentMapSpecularConvolution>& environment_specular_convolution;
  EnvironmentMapIrradianceConvolution& environment_irradiance_convolution;
  bool& need_recalculate_convolution;  // cleared once the convolutions are redrawn
  float elapsed_time = 0.0f;
  Color ambient_color;
  EnvironmentLightingSource environment_lighting_source = EnvironmentLightingSource::SkyBox;
  // The renderer's scene render (counted from 1); 0 when not known, as in a lighting call of its own.
  std::uint64_t scene_render = 0;
  // When set, called once, right before the first draw into frame_buffer (or before the lighting
  // returns, when nothing is drawn): the observer frame copies the G-buffer's depth in there. A
  // driver that makes such a copy itself waits for the G-buffer to be shaded; the shadow casters
  // and the ambient occlusion, which need neither, are handed over first and shaded meanwhile.
  std::optional<FunctionRef<void()>> prepare_frame_buffer = std::nullopt;
};

struct DeferredLightingResult {
  RenderPassStatistics statistics;
  LightingStatistics lighting;
};

class DeferredLightRenderer {
 public:
  // The marker and volume shapes, the sky box, the BRDF table and the shadow renderers (spot and
  // point 1024, cascades 2048, all full precision).
  static Result<DeferredLightRenderer, FrameworkError> create(GraphicsServer& server);

  // A G-buffer of zero width or height lights nothing and reports nothing drawn.
  Result<DeferredLightingResult, FrameworkError> render(DeferredLightingContext& context);

  LightVolumeRenderer light_volume;
  std::shared_ptr<GeometryBuffer> marker_sphere;  // "Sphere": 10 x 10, radius 1
  std::shared_ptr<GeometryBuffer> marker_cone;    // "Cone": 16 sides, radius 0.5, height 1, apex at the origin
  std::shared_ptr<GeometryBuffer> sky_box_cube;   // "SkyBox": edge 1, 24 vertices, 12 triangles
  std::shared_ptr<GpuTexture> brdf_lut;           // "BrdfLut": 256 x 256 RG16F
  // The renderer replaces these when the shadow sizes or precisions of its settings change.
  SpotShadowMapRenderer spot_shadow_renderer;
  PointShadowMapRenderer point_shadow_renderer;
  CsmRenderer csm_renderer;
};

}  // namespace tesmo
