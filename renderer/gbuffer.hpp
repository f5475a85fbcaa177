// The G-buffer: where every observer frame draws its deferred geometry before it is lit. Five
// colour targets (diffuse, normal, ambient, material, decal layer) and one depth-stencil target
// at the frame's size; the fill draws the deferred bundles, runs the tile occlusion test against
// the depth it wrote, and projects the scene's decals onto the diffuse and normal targets. Made
// with its render data and never resized: a new size makes a new G-buffer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "core/color.hpp"
#include "core/math/types.hpp"
#include "core/result.hpp"
#include "core/sstorage.hpp"
#include "graphics/error.hpp"
#include "graphics/fwd.hpp"
#include "renderer/occlusion/occlusion_tester.hpp"
#include "renderer/statistics.hpp"
#include "scene/fwd.hpp"

namespace tesmo {

class GeometryCache;
class ShaderCache;
class TextureCache;
class UniformBufferCache;
class UniformMemoryAllocator;
class RenderDataBundleStorage;
class ResourceManager;
struct RendererResources;
struct QualitySettings;
struct ObserverInfo;

struct GBufferRenderContext {
  GraphicsServer& server;
  const ObserverInfo& observer;  // its position and view-projection matrix
  GeometryCache& geometry_cache;
  const RenderDataBundleStorage& bundle_storage;
  TextureCache& texture_cache;
  ShaderCache& shader_cache;
  const RendererResources& renderer_resources;
  const QualitySettings& quality_settings;
  const Graph& graph;
  UniformBufferCache& uniform_buffer_cache;
  UniformMemoryAllocator& uniform_memory_allocator;
  const ResourceManager& resource_manager;  // handed on to the texture cache
};

class GBuffer {
 public:
  static Result<GBuffer, FrameworkError> create(GraphicsServer& server, std::size_t width, std::size_t height);

  // One observer's pass: clear, deferred bundles (occlusion-filtered when culling is on), the
  // occlusion test, then the decals.
  Result<RenderPassStatistics, FrameworkError> fill(const GBufferRenderContext& context);

  const std::shared_ptr<GpuTexture>& depth() const;
  const std::shared_ptr<GpuTexture>& diffuse_texture() const;
  const std::shared_ptr<GpuTexture>& normal_texture() const;
  const std::shared_ptr<GpuTexture>& ambient_texture() const;
  const std::shared_ptr<GpuTexture>& material_texture() const;
  const std::shared_ptr<GpuTexture>& decal_mask_texture() const;
  const std::shared_ptr<GpuFrameBuffer>& frame_buffer() const { return frame_buffer_; }
  const std::shared_ptr<GpuFrameBuffer>& decal_frame_buffer() const { return decal_frame_buffer_; }
  const OcclusionTester& occlusion_tester() const { return occlusion_tester_; }

  std::int32_t width() const { return width_; }
  std::int32_t height() const { return height_; }

 private:
  GBuffer(OcclusionTester tester) : occlusion_tester_(std::move(tester)) {}
  Result<RenderPassStatistics, FrameworkError> draw_decals(const GBufferRenderContext& context);

  OcclusionTester occlusion_tester_;
  std::shared_ptr<GpuFrameBuffer> frame_buffer_;
  std::shared_ptr<GpuFrameBuffer> decal_frame_buffer_;
  ImmutableString render_pass_name_;
  std::int32_t width_ = 0, height_ = 0;
};

}  // namespace tesmo
