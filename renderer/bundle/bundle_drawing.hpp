// Drawing a pass's render bundles: the one step every geometry pass (G-buffer, forward, shadow
// maps) shares. The pass blocks (camera, lights, graphics settings) are written once per pass,
// the material groups and light data once per bundle, the instance and bone blocks per
// instance, all into the frame's uniform memory, uploaded once, then bound by name for each
// draw (renderer/cache/material_binding.hpp).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "core/color.hpp"
#include "core/math/types.hpp"
#include "core/sstorage.hpp"
#include "graphics/fwd.hpp"
#include "graphics/types.hpp"
#include "renderer/bundle/render_data_bundle.hpp"
#include "renderer/cache/material_binding.hpp"

namespace tesmo {

class ResourceManager;
class TextureCache;
struct RendererResources;

// The std140 capacities of the per-instance blocks: more bones or weights than these are cut.
inline constexpr std::size_t MAX_BONE_MATRICES = 255;
inline constexpr std::size_t MAX_BLEND_SHAPE_WEIGHTS = 128;

// What a pass gives the bundle step.
struct BundleRenderContext {
  TextureCache& texture_cache;
  ImmutableString render_pass_name;  // the shader pass drawn, and the name bundles were collected for
  GpuFrameBuffer& frame_buffer;
  UniformMemoryAllocator& uniform_memory_allocator;
  const ResourceManager& texture_cache_argument;  // handed on to the texture cache
  const Vector3& light_position;                  // into every bundle's tesmo_lightData
  const RendererResources& fallback_resources;
  IRect viewport;
  std::shared_ptr<GpuTexture> scene_depth;  // null: tesmo_sceneDepth is the black dummy
  Color ambient_light;                      // into every bundle's tesmo_lightData
  bool use_pom = false;                     // tesmo_graphicsSettings.usePOM
};

// The blocks one bundle's draws bind.
struct BundleUniformData {
  std::vector<MaterialBlock> property_group_blocks;  // in the order of the shader's resources
  std::vector<InstanceBlocks> instance_blocks;       // one per instance, in order
  UniformBlockLocation light_data_block;
  bool finite = true;  // false: a material value or the light data is not a finite number
};

// The camera, lights and graphics-settings blocks of a pass, from the storage's observer, its
// first 16 lights and the context's parallax switch.
PassBlocks write_light_blocks(const RenderDataBundleStorage& storage, const BundleRenderContext& context);

}  // namespace tesmo
