// What every shadow renderer needs to collect and draw a scene's casters: the scene, the
// observer's mask and time, and the renderer's caches, borrowed for one render.
#pragma once

#include <cstdint>

#include "graphics/fwd.hpp"

namespace tesmo {

class Graph;
class GeometryCache;
class ShaderCache;
class TextureCache;
class UniformMemoryAllocator;
class DynamicSurfaceCache;
class ResourceManager;
struct RendererResources;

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
};

}  // namespace tesmo
