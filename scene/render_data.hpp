// What a node sees of the renderer while the renderer collects what to draw: the context handed
// to gather_render_data, the storage a node pushes its draws into, and the renderer's cache of
// per-frame geometry. The renderer implements the storage for drawing; a static-batching mesh
// implements it to bake its descendants. The renderer lies above the scene, so its node-facing
// half lives here.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/function_ref.hpp"
#include "core/math/aabb.hpp"
#include "core/math/types.hpp"
#include "core/pool/handle.hpp"
#include "core/sstorage.hpp"
#include "graphics/frame_buffer.hpp"
#include "material/material_data.hpp"
#include "scene/mesh/buffer.hpp"
#include "scene/mesh/render_path.hpp"
#include "scene/mesh/surface_data.hpp"

namespace tesmo {

class Node;
class Graph;
class Frustum;
class ConvexVolume;

// The observer a collection is made for.
struct ObserverInfo {
  Matrix4 view_matrix{1.0f};
  Matrix4 projection_matrix{1.0f};
  Matrix4 view_projection_matrix{1.0f};
  Vector3 observer_position{0.0f};
  float z_near = 0.0f;
  float z_far = 0.0f;
};

// One drawn instance of a surface.
struct SurfaceInstanceData {
  ElementRange element_range;  // which triangles of the surface it draws
  std::vector<Matrix4> bone_matrices;      // empty: not skinned
  std::vector<float> blend_shapes_weights;  // 0 to 1
  Matrix4 world_transform{1.0f};
  Handle<Node> node_handle;
  // Where the instance's geometry stays, as its node's culling takes it; none: unknown.
  std::optional<AxisAlignedBoundingBox> world_bounds;

  friend bool operator==(const SurfaceInstanceData&, const SurfaceInstanceData&) = default;
};

// The renderer's surfaces for geometry that nodes write every frame, by a 64-bit key. The
// surfaces live as long as the cache; their content lives one redraw.
class DynamicSurfaceCache {
 public:
  // The key's surface; a missing one is made with an empty vertex buffer of the layout (room
  // for 4096 bytes) and an empty triangle list (room for 12288 triangles). A layout that fails
  // the vertex-buffer checks is a broken invariant.
  SurfaceResource get_or_create(uint64_t key, std::span<const VertexAttributeDescriptor> layout);
  // Once per redraw: every surface loses its vertices and triangles (one modification of each
  // buffer); the surfaces and their allocations stay.
  void clear_all();

  size_t size() const { return surfaces_.size(); }
  const std::unordered_map<uint64_t, SurfaceResource>& surfaces() const { return surfaces_; }

 private:
  std::unordered_map<uint64_t, SurfaceResource> surfaces_;
};

// Appends vertices and triangles to the geometry it is handed; it runs while that geometry's
// surface data is locked.
using TriangleWriter = FunctionRef<void(VertexBuffer& vertices, TriangleBuffer& triangles)>;

// Where nodes hand their draws.
class RenderDataStorage {
 public:
  virtual ~RenderDataStorage() = default;

  // Generated geometry: the storage picks the geometry for its own key and calls the writer
  // with it under its surface data's lock. `world_bounds` holds what the writer writes, where
  // the node knows it.
  virtual void push_triangles(DynamicSurfaceCache& cache, std::span<const VertexAttributeDescriptor> layout,
                              const MaterialResource& material, RenderPath render_path, uint64_t sort_index,
                              Handle<Node> node_handle, TriangleWriter writer,
                              std::optional<AxisAlignedBoundingBox> world_bounds) = 0;
  // One drawn instance of geometry that lives in a surface data.
  virtual void push(const SurfaceResource& data, const MaterialResource& material, RenderPath render_path,
                    uint64_t sort_index, SurfaceInstanceData instance) = 0;
};

// The argument of every node's gather_render_data, valid for one collection. Copies share
// everything; a static-batching mesh hands its descendants a copy with its own storage.
struct RenderContext {
  const ObserverInfo* observer_info = nullptr;
  RenderDataStorage* storage = nullptr;
  Graph* graph = nullptr;
  // "GBuffer" for an observer's collection; "SpotShadow", "PointShadow", "DirectionalShadow".
  ImmutableString render_pass_name;
  DynamicSurfaceCache* dynamic_surface_cache = nullptr;
  const Frustum* frustum = nullptr;  // none: nothing is culled
  // A shadow pass's second bound: casters outside it can shade nothing the pass's map is read
  // for. None: only the frustum culls.
  const ConvexVolume* caster_volume = nullptr;
  uint32_t render_mask = UINT32_MAX;
  float elapsed_time = 0.0f;

  // The sort index of a world-space point for this context's observer.
  uint64_t calculate_sorting_index(const Vector3& point) const;
};

// The sort index of a point seen through a view matrix: view-space depth d = z / w (z when w is
// exactly 0) times 1000, truncated to a signed 64-bit integer i with saturation (NaN gives 0),
// then (2^63 - 1) + i, and 0 for i = -2^63. It never decreases as the view-space z grows: z = 0
// gives 2^63 - 1, z = -2.5 gives 2^63 - 2501.
uint64_t calculate_sorting_index(const Matrix4& view_matrix, const Vector3& point);

inline constexpr std::string_view GBUFFER_PASS = "GBuffer";
inline constexpr std::string_view SPOT_SHADOW_PASS = "SpotShadow";
inline constexpr std::string_view POINT_SHADOW_PASS = "PointShadow";
inline constexpr std::string_view DIRECTIONAL_SHADOW_PASS = "DirectionalShadow";

// The same four names interned, once per process on first use: the G-buffer and the shadow
// renderers collect and draw with these.
struct RenderPassNames {
  ImmutableString gbuffer;
  ImmutableString spot_shadow;
  ImmutableString point_shadow;
  ImmutableString directional_shadow;
};
const RenderPassNames& render_pass_names();

// True for "SpotShadow", "PointShadow" and "DirectionalShadow".
bool is_shadow_render_pass(std::string_view pass_name);

// The word a shared resource enters a batch or bundle key with: the FxHash of its shared
// block's address, so two handles of one resource agree and two equal resources do not.
uint64_t resource_identity_word(const UntypedResource& resource);

// The keys draws are grouped by. A push: FxHash of the material's and the data's identity
// words and the render path. Generated triangles: FxHash of the material's identity word, the
// layout (its length, then each descriptor's six fields in declaration order), the sort index
// and the render path; the sort index keeps nearer and farther generated geometry apart.
uint64_t surface_bundle_key(const MaterialResource& material, const SurfaceResource& data, RenderPath render_path);
uint64_t triangles_bundle_key(const MaterialResource& material, std::span<const VertexAttributeDescriptor> layout,
                              uint64_t sort_index, RenderPath render_path);

}  // namespace tesmo
