// What every shadow renderer needs to collect and draw a scene's casters: the scene, the
// observer's mask and time, and the renderer's caches, borrowed for one render.
#pragma once

#include <cstdint>

#include "core/math/types.hpp"
#include "core/result.hpp"
#include "core/sstorage.hpp"
#include "graphics/error.hpp"
#include "graphics/fwd.hpp"
#include "graphics/types.hpp"
#include "renderer/shadow/shadow_map.hpp"
#include "renderer/statistics.hpp"

namespace tesmo {

class ConvexVolume;
class Graph;
class GeometryCache;
class ShaderCache;
class TextureCache;
class UniformMemoryAllocator;
class DynamicSurfaceCache;
class ResourceManager;
struct RendererResources;
struct ObserverInfo;

struct ShadowRenderContext {
  GraphicsServer& server;
  Graph& graph;
  std::uint32_t render_mask = UINT32_MAX;
  float elapsed_time = 0.0f;
  GeometryCache& geometry_cache;
  ShaderCache& shader_cache;
  TextureCache& texture_cache;
  const ResourceManager& resource_manager;  // the texture cache's lookups
  const RendererResources& renderer_resources;
  UniformMemoryAllocator& uniform_memory_allocator;
  DynamicSurfaceCache& dynamic_surface_cache;
  // The renderer's scene render (its count of render_scene calls) this render belongs to; 0 when
  // not known.
  std::uint64_t scene_render = 0;
};

// The key of a cascade drawn in this render for a light at `position` seen through `view` and
// `projection`.
inline ShadowMapKey shadow_map_key(const ShadowRenderContext& context, const Vector3& position, const Matrix4& view,
                                   const Matrix4& projection) {
  return {context.scene_render, &context.graph, context.render_mask, context.elapsed_time, position, view, projection};
}

// The casters the graph shows `observer` for a shadow pass, every one whatever its render path,
// drawn into the frame buffer; `light_position` goes into every bundle's light data. With a
// `caster_volume`, only the casters that reach into it are drawn.
Result<RenderPassStatistics, FrameworkError> draw_shadow_casters(const ShadowRenderContext& context,
                                                                 const ObserverInfo& observer,
                                                                 const ImmutableString& pass,
                                                                 GpuFrameBuffer& frame_buffer, IRect viewport,
                                                                 const Vector3& light_position,
                                                                 const ConvexVolume* caster_volume = nullptr);

}  // namespace tesmo
