// Placeholders for the lighting stage until it lands: the types the frame constructs and calls,
// with the names and signatures the frame is written against. They make no GPU objects and draw
// nothing, so the HDR frame holds the clear colour and the forward pass only. This file goes
// when the lighting stage's own headers arrive.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>

#include "core/color.hpp"
#include "core/result.hpp"
#include "graphics/error.hpp"
#include "graphics/fwd.hpp"
#include "renderer/quality_settings.hpp"
#include "renderer/statistics.hpp"
#include "scene/rendering_options.hpp"

namespace tesmo {

// Declarations are enough here because the context below holds these types only by reference.
class Scene;
class GBuffer;
class TextureCache;
class GeometryCache;
class ShaderCache;
class UniformMemoryAllocator;
class UniformBufferCache;
class DynamicSurfaceCache;
class VisibilityCache;
class RenderDataBundleStorage;
class ResourceManager;
struct RendererResources;
struct Observer;

struct LightingStatistics {
  std::uint64_t point_lights_rendered = 0;
  std::uint64_t point_shadow_maps_rendered = 0;
  std::uint64_t csm_rendered = 0;
  std::uint64_t spot_lights_rendered = 0;
  std::uint64_t spot_shadow_maps_rendered = 0;
  std::uint64_t directional_lights_rendered = 0;

  // Sums field by field, so a new counter has to be added here too or its totals are lost; the
  // defaulted comparison below picks it up by itself.
  LightingStatistics& operator+=(const LightingStatistics& o) {
    point_lights_rendered += o.point_lights_rendered;
    point_shadow_maps_rendered += o.point_shadow_maps_rendered;
    csm_rendered += o.csm_rendered;
    spot_lights_rendered += o.spot_lights_rendered;
    spot_shadow_maps_rendered += o.spot_shadow_maps_rendered;
    directional_lights_rendered += o.directional_lights_rendered;
    return *this;
  }
  bool operator==(const LightingStatistics&) const = default;
};

// The radius is the only state. The server and both sizes passed to create are ignored, so
// creation here cannot fail.
class SsaoRenderer {
 public:
  static Result<SsaoRenderer, FrameworkError> create(GraphicsServer&, std::size_t, std::size_t) {
    return SsaoRenderer();
  }
  void set_radius(float radius) { radius_ = radius; }
  float radius() const { return radius_; }

 private:
  float radius_ = 0.5f;
};

class EnvironmentMapIrradianceConvolution {
 public:
  static Result<EnvironmentMapIrradianceConvolution, FrameworkError> create(GraphicsServer&, std::size_t) {
    return EnvironmentMapIrradianceConvolution();
  }
};
// Has no create function, unlike the irradiance type: it is default-constructed, and the context
// refers to it through an optional.
class EnvironmentMapSpecularConvolution {};

// A shadow-map renderer as the quality settings see it: its edge and depth format.
class ShadowRendererStandIn {
 public:
  // Stores both values unchecked. There is no setter, so a different size or precision means
  // assigning a whole new object.
  ShadowRendererStandIn(std::size_t size, ShadowMapPrecision precision) : size_(size), precision_(precision) {}
  std::size_t size() const { return size_; }
  ShadowMapPrecision precision() const { return precision_; }

 private:
  std::size_t size_;
  ShadowMapPrecision precision_;
};
// The three shadow renderers behave alike but are separate types, so one cannot be assigned to
// another by mistake.
class SpotShadowMapRenderer : public ShadowRendererStandIn {
 public:
  using ShadowRendererStandIn::ShadowRendererStandIn;
  // The server is unused and the result is always a value; the Result return type still makes
  // callers handle an error path.
  static Result<SpotShadowMapRenderer, FrameworkError> create(GraphicsServer&, std::size_t size,
                                                              ShadowMapPrecision precision) {
    return SpotShadowMapRenderer(size, precision);
  }
};
class PointShadowMapRenderer : public ShadowRendererStandIn {
 public:
  using ShadowRendererStandIn::ShadowRendererStandIn;
  static Result<PointShadowMapRenderer, FrameworkError> create(GraphicsServer&, std::size_t size,
                                                               ShadowMapPrecision precision) {
    return PointShadowMapRenderer(size, precision);
  }
};
class CsmRenderer : public ShadowRendererStandIn {
 public:
  using ShadowRendererStandIn::ShadowRendererStandIn;
  static Result<CsmRenderer, FrameworkError> create(GraphicsServer&, std::size_t size, ShadowMapPrecision precision) {
    return CsmRenderer(size, precision);
  }
};

// The inputs and outputs of one render call. The reference members must all be bound when the
// struct is built and cannot be rebound, and it owns none of what they refer to, so it must not
// outlive those objects.
struct DeferredLightingContext {
  GraphicsServer& server;
  const Scene& scene;
  const Observer& observer;
  GBuffer& gbuffer;
  const RenderDataBundleStorage& bundle_storage;
  const QualitySettings& settings;
  TextureCache& texture_cache;
  GeometryCache& geometry_cache;
  GpuFrameBuffer& frame_buffer;
  ShaderCache& shader_cache;
  const RendererResources& renderer_resources;
  UniformBufferCache& uniform_buffer_cache;
  VisibilityCache& visibility_cache;
  UniformMemoryAllocator& uniform_memory_allocator;
  DynamicSurfaceCache& dynamic_surface_cache;
  SsaoRenderer& ssao_renderer;
  const ResourceManager& resource_manager;
  // Refers to the caller's optional itself, so it may be empty, and filling or resetting it here
  // changes the caller's.
  std::optional<EnvironmentMapSpecularConvolution>& environment_specular_convolution;
  EnvironmentMapIrradianceConvolution& environment_irradiance_convolution;
  // A reference, not a copy: render sets it to false, and the caller sees the request as handled.
  bool& need_recalculate_convolution;
  // From here on the members are plain values with defaults, held by the context itself, so
  // writing to them does not reach the caller.
  float elapsed_time = 0.0f;
  Color ambient_color;
  EnvironmentLightingSource environment_lighting_source = EnvironmentLightingSource::SkyBox;
};

// Instances come from create, because the constructor is private. It gives the spot and point
// renderers a size of 1024 and the cascade renderer 2048, all at full precision.
class DeferredLightRenderer {
 public:
  static Result<DeferredLightRenderer, FrameworkError> create(GraphicsServer& server) {
    return DeferredLightRenderer(server);
  }

  Result<std::pair<RenderPassStatistics, LightingStatistics>, FrameworkError> render(
      DeferredLightingContext& context);

  // These are public and not const, so code holding the renderer can replace one with another of a
  // different size or precision without rebuilding the rest.
  SpotShadowMapRenderer spot_shadow_renderer;
  PointShadowMapRenderer point_shadow_renderer;
  CsmRenderer csm_renderer;

 private:
  explicit DeferredLightRenderer(GraphicsServer&)
      : spot_shadow_renderer(1024, ShadowMapPrecision::Full),
        point_shadow_renderer(1024, ShadowMapPrecision::Full),
        csm_renderer(2048, ShadowMapPrecision::Full) {}
};

}  // namespace tesmo
