// The tile-based GPU occlusion test of the G-buffer pass. After the opaque geometry, every
// candidate node is drawn as its bounding box against the depth just written; each 16 x 16 tile
// lists up to 32 nodes, one bit each, and the pixels that pass set their node's bit. The
// optimizer folds each tile into one 32-bit word, the word grid is read back without waiting,
// and the answer is kept per one-unit cell of observer positions: a node seen once from a cell
// stays visible there. At most one read-back is in flight. Main thread only.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <unordered_map>
#include <vector>

#include "core/math/types.hpp"
#include "core/pool/handle.hpp"
#include "core/result.hpp"
#include "graphics/error.hpp"
#include "graphics/fwd.hpp"
#include "renderer/visibility_cache.hpp"

namespace tesmo {

class UniformBufferCache;
class RenderDataBundleStorage;
struct RendererResources;

inline constexpr std::uint32_t OCCLUSION_TILE_SIZE = 16;
inline constexpr std::size_t OCCLUSION_TILE_SLOTS = 32;

// A tile's list: how many objects it holds, then their indices into the test's objects.
struct OcclusionTile {
  std::uint32_t count = 0;
  std::array<std::uint32_t, OCCLUSION_TILE_SLOTS> objects{};
};
static_assert(sizeof(OcclusionTile) == 132);

// Per one-unit cell of observer positions: whether each tested node was seen from there.
using NodeSeen = std::unordered_map<Handle<Node>, bool, NodeHandleHash>;
struct CellVisibilityMap {
  CellsPerUnit cells_per_unit{1, 1, 1};
  std::unordered_map<CellKey, NodeSeen, CellKeyHash> cells;
};
// The map of the position's cell, or null when there is none.
const NodeSeen* quantized_grid_lookup(const CellVisibilityMap& map, const Vector3& position);

// The nodes of every instance of every bundle, both render paths, each once, in first-seen order.
std::vector<Handle<Node>> instance_node_handles(const RenderDataBundleStorage& storage);

// The matrices of the tested boxes, four RGBA32F texels (columns) each.
struct MatrixStorage {
  std::vector<Matrix4> matrices;
  std::shared_ptr<GpuTexture> texture;  // "MatrixStorage"

  // A 4 x 1 texture holding one identity matrix, and no matrices.
  static Result<MatrixStorage, FrameworkError> create(GraphicsServer& server);
  // At most 1024 texels a row, padded with zero matrices to whole rows; nothing without matrices.
  Result<void, FrameworkError> upload();
};

// Folds the visibility mask, tile by tile, into one word per tile and reads it back.
class VisibilityBufferOptimizer {
 public:
  static Result<VisibilityBufferOptimizer, FrameworkError> create(GraphicsServer& server, std::uint64_t width,
                                                                  std::uint64_t height);

  Result<void, FrameworkError> run(GraphicsServer& server, const std::shared_ptr<GpuTexture>& visibility_mask,
                                   const RendererResources& resources, UniformBufferCache& uniform_buffer_cache);
  bool is_reading() const;
  // The words of the last read-back once it has arrived, bottom row first.
  std::optional<std::vector<std::uint8_t>> try_read();

  std::uint64_t width() const { return width_; }
  std::uint64_t height() const { return height_; }

 private:
  std::shared_ptr<GpuTexture> texture_;  // "OptimizedVisibilityTexture", R32UI
  std::shared_ptr<GpuFrameBuffer> frame_buffer_;
  std::shared_ptr<GpuAsyncReadBuffer> read_buffer_;  // "OcclusionReadBuffer"
  std::uint64_t width_ = 0, height_ = 0;
};

class OcclusionTester {
 public:
  // The targets at the frame size, a tile grid of width / 16 + 1 by height / 16 + 1, no cells.
  static Result<OcclusionTester, FrameworkError> create(GraphicsServer& server, std::size_t width, std::size_t height);

  // Takes an arrived read-back into the cell the test ran from: every object of that test seen or
  // not, and every node whose box (grown by 0.005) holds that position seen.
  void merge_results(const Graph& graph);

  // Tests `handles` (distinct) from the observer against the G-buffer's depth: those not yet seen
  // from the observer's cell, nearest first. Nothing is tested before the cell exists (a merge
  // makes it); nothing happens while a read-back is in flight.
  Result<void, FrameworkError> run_test(GraphicsServer& server, std::span<const Handle<Node>> handles,
                                        const Vector3& observer_position, const Matrix4& view_projection,
                                        const Graph& graph, GpuFrameBuffer& gbuffer_frame_buffer,
                                        const RendererResources& resources, UniformBufferCache& uniform_buffer_cache);

  const CellVisibilityMap& cells() const { return cells_; }
  std::span<const Handle<Node>> objects() const { return objects_; }
  std::span<const OcclusionTile> tiles() const { return tiles_; }
  const MatrixStorage& matrix_storage() const { return matrix_storage_; }
  std::size_t grid_width() const { return grid_width_; }
  std::size_t grid_height() const { return grid_height_; }
  const std::shared_ptr<GpuTexture>& visibility_mask() const { return visibility_mask_; }
  const std::shared_ptr<GpuTexture>& tile_buffer() const { return tile_buffer_; }
  const VisibilityBufferOptimizer& optimizer() const { return optimizer_; }

 private:
  OcclusionTester() = default;
  void assign_tiles(const Graph& graph);

  std::size_t width_ = 0, height_ = 0;
  std::size_t grid_width_ = 0, grid_height_ = 0;
  std::shared_ptr<GpuTexture> depth_stencil_;    // "OcclusionTesterDepthStencilTexture"
  std::shared_ptr<GpuTexture> visibility_mask_;  // "OcclusionTesterVisibilityMask"
  std::shared_ptr<GpuTexture> tile_buffer_;      // "OcclusionTesterTileBuffer"
  std::shared_ptr<GpuFrameBuffer> frame_buffer_;
  VisibilityBufferOptimizer optimizer_;
  MatrixStorage matrix_storage_;
  std::vector<OcclusionTile> tiles_;
  std::vector<Handle<Node>> objects_;
  CellVisibilityMap cells_;
  Matrix4 view_projection_{0.0f};
  Vector3 observer_position_{0.0f};
};

}  // namespace tesmo
