// A render-data storage for tests: records every push in order and merges them into bundles the
// way the renderer's storage does (push by material, surface data and render path; push_triangles
// by material, layout, sort index and render path, writing into the dynamic cache's geometry and
// drawing it as one instance with the identity transform and the first pusher's handle).
#pragma once

#include <optional>
#include <unordered_map>
#include <vector>

#include "scene/render_data.hpp"

namespace tesmo::test {

struct RecordedPush {
  bool triangles = false;  // push_triangles rather than push
  SurfaceResource data;    // the pushed data, or the geometry the writer was given
  MaterialResource material;
  RenderPath render_path = RenderPath::Deferred;
  uint64_t sort_index = 0;
  std::vector<VertexAttributeDescriptor> layout;  // push_triangles only
  SurfaceInstanceData instance;                   // push: as given; push_triangles: the node handle only
};

struct RecordedBundle {
  SurfaceResource data;
  MaterialResource material;
  RenderPath render_path = RenderPath::Deferred;
  uint64_t sort_index = 0;
  std::vector<SurfaceInstanceData> instances;
};

class RecordingStorage final : public RenderDataStorage {
 public:
  void push_triangles(DynamicSurfaceCache& cache, std::span<const VertexAttributeDescriptor> layout,
                      const MaterialResource& material, RenderPath render_path, uint64_t sort_index,
                      Handle<Node> node_handle, TriangleWriter writer,
                      std::optional<AxisAlignedBoundingBox> world_bounds) override;
  void push(const SurfaceResource& data, const MaterialResource& material, RenderPath render_path,
            uint64_t sort_index, SurfaceInstanceData instance) override;

  std::vector<RecordedPush> pushes;
  std::vector<RecordedBundle> bundles;

 private:
  std::unordered_map<uint64_t, size_t> index_;
};

}  // namespace tesmo::test
