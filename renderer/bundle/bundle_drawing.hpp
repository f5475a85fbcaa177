// Drawing a pass's render bundles: the one step every geometry pass (G-buffer, forward, shadow
// maps) shares. The pass blocks (camera, lights, graphics settings) are written once per pass,
// the material groups and light data once per bundle, the instance and bone blocks per
// instance drawn alone and the matrices per run of rigid instances drawn together
// (InstanceRun), all into the frame's uniform memory, uploaded once, then bound by name for
// each draw (renderer/cache/material_binding.hpp).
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

// The order in which the bundle step walks a storage.
enum class BundleWalk : std::uint8_t {
  Stored,  // the storage's own: ascending sort index, the farthest first
  // Each run of bundles that follow one another in the storage, whose pass keeps only the nearest
  // fragment (see keeps_nearest_fragment), all with the same depth test, walked backwards: the
  // nearest comes first, and the rasteriser shades fewer fragments that a later draw would hide.
  // Their depth test is turned round (less for less or equal, and the other way), so that of two
  // bundles' fragments at exactly equal depth the one kept is still the one the stored order
  // keeps; the picture after the run is the same, except where two fragments of one bundle, or
  // a fragment and what the run found there (the cleared far depth among it), are of exactly
  // equal depth. Bundles whose pass blends, keeps stencil values or tests depth otherwise keep
  // their places, and so do runs of fewer than two bundles.
  NearestFirst,
};

// Whether a pass's draws keep, at every pixel, only the fragment nearer than what is there: the
// depth is tested (less, or less or equal) and written, nothing blended and no stencil tested.
bool keeps_nearest_fragment(const DrawParameters& parameters);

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
  BundleWalk walk = BundleWalk::Stored;
};

// How the draws of a pass take one instance of a bundle.
enum class InstanceDrawing : std::uint8_t {
  Alone,     // a draw of its own, with its own blocks
  InRun,     // with the other instances of its run, in one instanced draw
  Filtered,  // none: the instance filter leaves it out
};

// Instances without bones and blend-shape weights that follow one another (instances that are
// filtered out or not finite numbers between them draw nothing) and draw the same elements are
// drawn as one instanced draw of up to MAX_DRAW_INSTANCES, where the pass has instanced_program:
// GL draws the instances in their order, so the pixels are those of one draw after another.
// A run holds `first` and the instances after it marked InRun, `count` in all.
struct InstanceRun {
  std::size_t first = 0;
  std::size_t count = 0;
  UniformBlockLocation matrices;  // their INSTANCES_BLOCK
};

// The blocks one bundle's draws bind.
struct BundleUniformData {
  std::vector<MaterialBlock> property_group_blocks;  // in the order of the shader's resources
  // One per instance, in order; written for the instances drawn alone. One drawn alone that is
  // not finite (see InstanceBlocks) has no draw, and may have no block.
  std::vector<InstanceBlocks> instance_blocks;
  std::vector<InstanceDrawing> drawing;  // one per instance, in order
  std::vector<InstanceRun> runs;         // in the order of their first instances
  UniformBlockLocation light_data_block;
  bool finite = true;  // false: a material value or the light data is not a finite number
};

// The camera, lights and graphics-settings blocks of a pass, from the storage's observer, its
// first 16 lights and the context's parallax switch.
PassBlocks write_light_blocks(const RenderDataBundleStorage& storage, const BundleRenderContext& context);

}  // namespace tesmo
