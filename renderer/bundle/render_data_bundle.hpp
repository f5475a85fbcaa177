// What one pass draws: the render bundles collected from a scene graph for one view and pass
// name (each one surface data, one material and one render path with every instance sharing
// them), the lights the view sees and the environment of the probe the observer stands in.
// Nodes fill a storage through RenderDataStorage (scene/render_data.hpp); the storage merges,
// orders and hands out. Drawing the bundles is renderer/bundle/bundle_drawing.hpp.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <unordered_map>
#include <variant>
#include <vector>

#include "core/color.hpp"
#include "core/function_ref.hpp"
#include "core/math/types.hpp"
#include "core/result.hpp"
#include "graphics/error.hpp"
#include "graphics/fwd.hpp"
#include "renderer/cache/uniform_memory.hpp"
#include "renderer/statistics.hpp"
#include "scene/fwd.hpp"
#include "scene/render_data.hpp"
#include "scene/render_sources.hpp"

namespace tesmo {

class GeometryCache;
class ShaderCache;
struct BundleRenderContext;
struct BundleUniformData;

// Every bundle's geometry is kept this long after its last draw.
inline constexpr float BUNDLE_TIME_TO_LIVE = 60.0f;

// One light gathered for a frame: its kind and what the passes read of its node.
struct LightSource {
  LightKindProperties kind;  // the light's kind with its own settings
  Handle<Node> handle;
  Matrix4 global_transform{1.0f};
  Vector3 position{0.0f};     // translation of the global transform
  Vector3 up_vector{0.0f};    // its columns 1, 0 and 2: the local axes in world space, as scaled
  Vector3 side_vector{0.0f};
  Vector3 look_vector{0.0f};
  Vector3 local_scale{1.0f};
  Color color;
  float intensity = 1.0f;
  Vector3 scatter{0.0f};
  bool cast_shadows = true;
  bool scatter_enabled = true;

  static LightSource from_node(Handle<Node> handle, const NodeInterface& node, const LightProperties& properties);
};

// Whether every number of the light (its transform, vectors, intensity, scatter and its kind's
// angles, ranges and biases) is finite. One that is not must reach no draw.
bool light_is_finite(const LightSource& light);
// Whether all sixteen numbers of the matrix are finite.
bool matrix_is_finite(const Matrix4& m);

using InstanceFilter = FunctionRef<bool(const SurfaceInstanceData&)>;

struct RenderDataBundle {
  std::vector<SurfaceInstanceData> instances;  // in push order
  SurfaceResource data;
  MaterialResource material;
  uint64_t sort_index = 0;  // of the push that made the bundle
  RenderPath render_path = RenderPath::Deferred;
  float time_to_live = BUNDLE_TIME_TO_LIVE;

  // The material's property groups, the light data block and each instance's blocks, written
  // into the context's uniform memory. None, and nothing written, while the material or its
  // shader cannot be used. Instances beyond 255 bones or 128 blend-shape weights are written
  // with the first 255 and 128 (logged once per surface).
  // With a shader cache, the names of the shader's program set, when it has one already, spare
  // interning the property names again, and where its pass of the context's name draws instanced
  // (draws_instanced), runs of rigid instances are written as the matrices of each run instead
  // of a block per instance (see InstanceRun). The instance filter, when given, is asked here
  // once per instance; the instances it leaves out get no block.
  std::optional<BundleUniformData> write_instance_data(
      const Matrix4& view_projection, const BundleRenderContext& context, ShaderCache* shader_cache = nullptr,
      std::optional<InstanceFilter> instance_filter = std::nullopt) const;
};

using BundleFilter = FunctionRef<bool(const RenderDataBundle&)>;

class RenderDataBundleStorage final : public RenderDataStorage {
 public:
  RenderDataBundleStorage() = default;

  // What the graph shows the observer for one pass: the probe environment and, when asked, the
  // lights it sees (one pass over the pool), then the bundles of a walk from the root, sorted by
  // sort index, smallest first; bundles of one index keep their push order. A shadow pass may
  // bound its casters further by `caster_volume`.
  static RenderDataBundleStorage collect(Graph& graph, uint32_t render_mask, float elapsed_time,
                                         const ObserverInfo& observer_info, const ImmutableString& render_pass_name,
                                         bool collect_lights, DynamicSurfaceCache& dynamic_surface_cache,
                                         const ConvexVolume* caster_volume = nullptr);

  void push_triangles(DynamicSurfaceCache& cache, std::span<const VertexAttributeDescriptor> layout,
                      const MaterialResource& material, RenderPath render_path, uint64_t sort_index,
                      Handle<Node> node_handle, TriangleWriter writer,
                      std::optional<AxisAlignedBoundingBox> world_bounds) override;
  void push(const SurfaceResource& data, const MaterialResource& material, RenderPath render_path,
            uint64_t sort_index, SurfaceInstanceData instance) override;

  // Writes every selected bundle's uniform data and the pass blocks, uploads them once, then
  // draws every instance the instance filter lets through with the material shader's pass of
  // the context's name, runs of rigid instances with one instanced draw each (InstanceRun).
  // Bundles that cannot be drawn are skipped (logged once per surface); a shader that stops
  // being usable, an upload and a draw error end the pass.
  Result<RenderPassStatistics, FrameworkError> draw_bundles(GraphicsServer& server, GeometryCache& geometry_cache,
                                                            ShaderCache& shader_cache,
                                                            const BundleRenderContext& context,
                                                            BundleFilter bundle_filter,
                                                            std::optional<InstanceFilter> instance_filter) const;

  // A box holding every deferred draw pushed, the only surfaces the deferred lights shade;
  // none when one came without bounds or nothing was pushed.
  std::optional<AxisAlignedBoundingBox> deferred_bounds() const;
  // The box of each deferred draw pushed, in push order; none as for deferred_bounds().
  const std::vector<AxisAlignedBoundingBox>* deferred_boxes() const {
    return deferred_bounds_known_ && !deferred_boxes_.empty() ? &deferred_boxes_ : nullptr;
  }

  std::vector<RenderDataBundle> bundles;
  std::vector<LightSource> light_sources;  // in pool order, unsorted, unlimited
  std::optional<TextureResource> environment_map;
  ObserverInfo observer_info;

 private:
  void note_deferred_bounds(RenderPath render_path, const std::optional<AxisAlignedBoundingBox>& world_bounds);

  bool deferred_bounds_known_ = true;
  std::vector<AxisAlignedBoundingBox> deferred_boxes_;  // each deferred push's world box

  // Bundle key to index in `bundles`; only meaningful while pushes go on (the sort moves them).
  std::unordered_map<uint64_t, size_t, FxWordHash> key_map_;
};

// The walk of a collection: depth-first, pre-order, children in their order. A node whose
// visibility byte is 0 is skipped with its subtree; one whose gather_render_data answers true
// hides its subtree. A handle that names no node stops the program.
void collect_render_data_recursive(Handle<Node> handle, Graph& graph, std::span<const uint8_t> visibility,
                                   RenderContext& context);

}  // namespace tesmo
