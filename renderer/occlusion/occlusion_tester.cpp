/*
 * Decides which nodes are hidden behind depth already drawn, by drawing their boxes on the GPU and
 * reading back one word per screen tile later. A frame merges first and tests after: run_test
 * picks and sorts the objects, lists them per tile, uploads lists and matrices, draws the boxes
 * and starts the read-back. merge_results decodes the words with the object list, tile lists and
 * observer position that run_test left in the members. These must therefore stay untouched while a
 * read-back is pending. The merged cells then decide what the next run_test picks.
 */
#include "renderer/occlusion/occlusion_tester.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <unordered_set>

#include <glm/gtc/matrix_transform.hpp>

#include "core/fatal.hpp"
#include "graphics/server.hpp"
#include "renderer/bundle/render_data_bundle.hpp"
#include "renderer/cache/material_binding.hpp"
#include "renderer/frame_matrix.hpp"
#include "renderer/renderer_resources.hpp"
#include "scene/graph/graph.hpp"

namespace tesmo {

namespace {

// Moves a box's faces slightly outside the surface whose depth they are tested against. A flat
// node, with min equal to max on one axis, still gets a box 0.01 thick.
constexpr float BOX_MARGIN = 0.005f;

AxisAlignedBoundingBox grown(AxisAlignedBoundingBox box) {
  box.min -= Vector3(BOX_MARGIN);
  box.max += Vector3(BOX_MARGIN);
  return box;
}

bool contains(const AxisAlignedBoundingBox& box, const Vector3& point) {
  // Points on the border count as inside. The comparison is negated so that a NaN coordinate, for
  // which both tests are false, gives false.
  for (int i = 0; i < 3; ++i)
    if (!(box.min[i] <= point[i] && point[i] <= box.max[i])) return false;
  return true;
}

// Squared distance times 1000 as a saturating unsigned key; negative or not a number gives 0.
std::uint64_t distance_key(const Graph& graph, const Vector3& point, Handle<Node> handle) {
  // A node that is gone gets key 0 and sorts among the nearest instead of failing. A node 2 units
  // away gives 4 * 1000 = 4000; the factor keeps differences below one squared unit through the
  // cast to an integer.
  const NodeInterface* node = graph.try_node(handle);
  if (!node) return 0;
  const Vector3 d = node->base().global_position() - point;
  const float key = glm::dot(d, d) * 1000.0f;
  if (!(key > 0.0f)) return 0;
  // The constant is 2^64, the first float past the range. Casting it or anything larger would be
  // undefined, so the check must come before the cast.
  if (key >= 18446744073709551616.0f) return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(key);
}

// A screen coordinate's tile: truncated towards zero, saturated to the unsigned range.
std::size_t tile_of(float pixel) {
  // With 16-pixel tiles, pixel 24 gives 1.5 and so tile 1. There is no upper limit here; the
  // caller clamps to the grid.
  const float tile = pixel / static_cast<float>(OCCLUSION_TILE_SIZE);
  if (!(tile > 0.0f)) return 0;
  return static_cast<std::size_t>(tile);
}

// NaN is handled first because std::clamp would let it through. It arises in assign_tiles from 0 /
// 0 when w is zero; an infinity clamps to 0 or 1 as wanted.
float clamped_unit(float v) { return std::isnan(v) ? 0.0f : std::clamp(v, 0.0f, 1.0f); }

// A view, not a copy: the items must outlive the use of the returned span and have the exact
// memory layout the texture expects.
template <class T>
std::span<const std::uint8_t> bytes_of(std::span<const T> items) {
  return {reinterpret_cast<const std::uint8_t*>(items.data()), items.size_bytes()};
}

}  // namespace

// Null says that no answer was ever merged for this cell, while an empty map says that one was but
// held no objects. run_test depends on the difference, so a lookup must not create the cell.
const NodeSeen* quantized_grid_lookup(const CellVisibilityMap& map, const Vector3& position) {
  auto it = map.cells.find(cell_of(position, map.cells_per_unit));
  return it == map.cells.end() ? nullptr : &it->second;
}

// The set filters repeats while the vector keeps the order. run_test needs distinct handles, since
// a repeated one would take two of a tile's 32 slots.
std::vector<Handle<Node>> instance_node_handles(const RenderDataBundleStorage& storage) {
  std::vector<Handle<Node>> out;
  std::unordered_set<Handle<Node>, NodeHandleHash> seen;
  for (const RenderDataBundle& bundle : storage.bundles)
    for (const SurfaceInstanceData& instance : bundle.instances)
      if (seen.insert(instance.node_handle).second) out.push_back(instance.node_handle);
  return out;
}

// Starts with a real 4-texel texture so that there is something to bind even when the first tests
// have no objects and upload() leaves the texture alone.
Result<MatrixStorage, FrameworkError> MatrixStorage::create(GraphicsServer& server) {
  const Matrix4 identity(1.0f);
  GpuTextureDescriptor desc;
  desc.name = "MatrixStorage";
  desc.kind = GpuTextureKind::rectangle(4, 1);
  desc.pixel_kind = PixelKind::RGBA32F;
  desc.mip_count = 1;
  desc.data = bytes_of(std::span<const Matrix4>(&identity, 1));
  desc.base_level = 0;
  desc.max_level = 1000;
  MatrixStorage storage;
  storage.texture = TESMO_TRY(server.create_texture(desc));
  return storage;
}

Result<void, FrameworkError> MatrixStorage::upload() {
  if (matrices.empty()) return {};
  const std::size_t texels = 4 * matrices.size();
  // Three matrices make a 12 x 1 texture; 257 make 1028 texels, so 1024 x 2. The width is a
  // multiple of 4 either way, so a matrix never straddles two rows.
  const std::size_t width = std::min<std::size_t>(texels, 1024);
  const std::size_t height = std::max<std::size_t>((texels + width - 1) / width, 1);
  // The texture is sent as a full rectangle, so the vector must cover the last row too. Its size
  // may afterwards exceed the number of objects and must not serve as an instance count.
  matrices.resize(width * height / 4, Matrix4(0.0f));
  return texture->set_data(GpuTextureKind::rectangle(width, height), PixelKind::RGBA32F, 1,
                           bytes_of(std::span<const Matrix4>(matrices)));
}

// Width and height count tiles, not pixels. The read buffer holds 4 bytes per tile, one R32UI
// word, which is the size merge_results checks for.
Result<VisibilityBufferOptimizer, FrameworkError> VisibilityBufferOptimizer::create(GraphicsServer& server,
                                                                                    std::uint64_t width,
                                                                                    std::uint64_t height) {
  VisibilityBufferOptimizer optimizer;
  optimizer.width_ = width;
  optimizer.height_ = height;
  optimizer.texture_ = TESMO_TRY(server.create_2d_render_target("OptimizedVisibilityTexture", PixelKind::R32UI, width, height));
  optimizer.frame_buffer_ = TESMO_TRY(server.create_frame_buffer(std::nullopt, {Attachment::color(optimizer.texture_)}));
  optimizer.read_buffer_ = TESMO_TRY(server.create_async_read_buffer("OcclusionReadBuffer", 4, width * height));
  return optimizer;
}

Result<void, FrameworkError> VisibilityBufferOptimizer::run(GraphicsServer& server,
                                                            const std::shared_ptr<GpuTexture>& visibility_mask,
                                                            const RendererResources& resources,
                                                            UniformBufferCache& uniform_buffer_cache) {
  auto scope = server.begin_scope("VisibilityOptimizer");
  // The viewport has one pixel per tile, so drawing the quad once produces the whole word grid.
  const IRect viewport{0, 0, static_cast<std::int32_t>(width_), static_cast<std::int32_t>(height_)};
  frame_buffer_->clear(viewport, Rgba8{0, 0, 0, 0}, std::nullopt, std::nullopt);
  const auto properties = sorted_by_name_hash<NamedProperty>(
      {{ImmutableString("viewProjection"), make_orthographic(viewport)},
       {ImmutableString("tileSize"), static_cast<std::int32_t>(OCCLUSION_TILE_SIZE)}});
  const auto bindings = sorted_by_name_hash<NamedBinding>(
      {NamedBinding::texture(ImmutableString("visibilityBuffer"), visibility_mask, resources.nearest_clamp_sampler),
       NamedBinding::group(ImmutableString("properties"), properties)});
  TESMO_TRY_VOID(resources.shaders.visibility_optimizer
                     .draw_pass(1, ImmutableString("Primary"), *frame_buffer_, *resources.quad, viewport, bindings,
                                uniform_buffer_cache, ElementRange::all()));
  // This just starts the transfer, after the draw that fills the target. The words come out of
  // try_read() in a later merge.
  return read_buffer_->schedule_pixels_transfer(*frame_buffer_, 0, std::nullopt);
}

bool VisibilityBufferOptimizer::is_reading() const { return read_buffer_->is_request_running(); }

std::optional<std::vector<std::uint8_t>> VisibilityBufferOptimizer::try_read() { return read_buffer_->try_read(); }

Result<OcclusionTester, FrameworkError> OcclusionTester::create(GraphicsServer& server, std::size_t width,
                                                                std::size_t height) {
  OcclusionTester tester;
  tester.width_ = width;
  tester.height_ = height;
  // The extra column takes the remainder of a width that is no multiple of 16, and also the right
  // edge itself: at width 32 a coordinate clamped to 32 falls into tile 2, which needs a third
  // column.
  tester.grid_width_ = width / OCCLUSION_TILE_SIZE + 1;
  tester.grid_height_ = height / OCCLUSION_TILE_SIZE + 1;
  tester.depth_stencil_ =
      TESMO_TRY(server.create_2d_render_target("OcclusionTesterDepthStencilTexture", PixelKind::D24S8, width, height));
  tester.visibility_mask_ =
      TESMO_TRY(server.create_2d_render_target("OcclusionTesterVisibilityMask", PixelKind::RGBA8, width, height));
  // A tile takes 33 texels in a row, its count and then its 32 slots. That is the layout of
  // OcclusionTile, so tiles_ can be uploaded as it lies in memory.
  tester.tile_buffer_ = TESMO_TRY(server.create_2d_render_target(
      "OcclusionTesterTileBuffer", PixelKind::R32UI, tester.grid_width_ * (OCCLUSION_TILE_SLOTS + 1), tester.grid_height_));
  tester.frame_buffer_ = TESMO_TRY(server.create_frame_buffer(Attachment::depth_stencil(tester.depth_stencil_),
                                                               {Attachment::color(tester.visibility_mask_)}));
  tester.optimizer_ = TESMO_TRY(VisibilityBufferOptimizer::create(server, tester.grid_width_, tester.grid_height_));
  tester.matrix_storage_ = TESMO_TRY(MatrixStorage::create(server));
  tester.tiles_.resize(tester.grid_width_ * tester.grid_height_);
  return tester;
}

void OcclusionTester::merge_results(const Graph& graph) {
  const std::optional<std::vector<std::uint8_t>> data = optimizer_.try_read();
  if (!data) return;
  if (data->size() < grid_width_ * grid_height_ * 4) fatal("The occlusion read-back is smaller than its tile grid");
  // An object may be listed in several tiles; one set bit in one of them is enough to make it
  // seen.
  std::vector<bool> seen(objects_.size(), false);
  for (std::size_t y = 0; y < grid_height_; ++y) {
    for (std::size_t x = 0; x < grid_width_; ++x) {
      const OcclusionTile& tile = tiles_[y * grid_width_ + x];
      std::uint32_t word = 0;
      // Tile rows run from the top and the words from the bottom, so in a grid of 3 rows tile row
      // 0 reads word row 2. The copy avoids reading a 32-bit value through a byte pointer.
      std::memcpy(&word, data->data() + 4 * ((grid_height_ - 1 - y) * grid_width_ + x), 4);
      // Stops at the count because later slots may still hold indices from an earlier test.
      for (std::uint32_t k = 0; k < tile.count; ++k)
        if (word & (1u << k)) seen.at(tile.objects[k]) = true;
    }
  }
  // Uses the position saved by the test, since the observer may have moved to another cell
  // meanwhile. The cell is created even when no objects were tested, and that is what lets the
  // next test from here pick any.
  NodeSeen& cell = cells_.cells[cell_of(observer_position_, cells_.cells_per_unit)];
  // Writes just the nodes of this test; entries merged earlier keep their value. An object that
  // found no free slot in its tiles has no bit and is stored as not seen, so it is tested again.
  for (std::size_t i = 0; i < objects_.size(); ++i) cell[objects_[i]] = seen[i];
  // An observer inside an object's box may see only its back faces, which the test culls.
  for (auto& [handle, visible] : cell)
    if (const NodeInterface* node = graph.try_node(handle); node && contains(grown(node->world_bounds()), observer_position_))
      visible = true;
}

// Lists an object in the tiles its projected corners span. It relies on objects_ being sorted
// nearest first, so that a full tile turns away the farther ones.
void OcclusionTester::assign_tiles(const Graph& graph) {
  for (OcclusionTile& tile : tiles_) tile.count = 0;
  const float width = static_cast<float>(width_), height = static_cast<float>(height_);
  for (std::size_t i = 0; i < objects_.size(); ++i) {
    const NodeInterface* node = graph.try_node(objects_[i]);
    if (!node) continue;
    const AxisAlignedBoundingBox box = node->world_bounds();
    Vector2 lo(std::numeric_limits<float>::max()), hi(-std::numeric_limits<float>::max());
    // The three bits of the number choose min or max on x, y and z, which gives the eight corners.
    for (int corner = 0; corner < 8; ++corner) {
      const Vector3 p((corner & 1) ? box.max.x : box.min.x, (corner & 2) ? box.max.y : box.min.y,
                      (corner & 4) ? box.max.z : box.min.z);
      const Vector4 clip = view_projection_ * Vector4(p, 1.0f);
      // Behind the camera w is negative, and dividing by it would mirror the corner to the
      // opposite side. The absolute value keeps it on its own side, where clamping takes it to the
      // screen border.
      const float w = std::abs(clip.w);
      // Maps -1..1 to pixels, with y flipped so that row 0 is the top. At width 32, x / w = 0.5
      // gives 0.75 * 32 = 24.
      const Vector2 screen(clamped_unit((clip.x / w + 1.0f) * 0.5f) * width,
                           clamped_unit((1.0f - clip.y / w) * 0.5f) * height);
      lo = glm::min(lo, screen);
      hi = glm::max(hi, screen);
    }
    // Both ends are inclusive and the coordinates are already clamped to the screen, so a box
    // wholly off screen still lands in a border tile.
    const std::size_t x0 = tile_of(lo.x), x1 = std::min(tile_of(hi.x), grid_width_ - 1);
    const std::size_t y0 = tile_of(lo.y), y1 = std::min(tile_of(hi.y), grid_height_ - 1);
    for (std::size_t y = y0; y <= y1; ++y) {
      for (std::size_t x = x0; x <= x1; ++x) {
        OcclusionTile& tile = tiles_[y * grid_width_ + x];
        if (tile.count < OCCLUSION_TILE_SLOTS) tile.objects[tile.count++] = static_cast<std::uint32_t>(i);
      }
    }
  }
}

Result<void, FrameworkError> OcclusionTester::run_test(GraphicsServer& server, std::span<const Handle<Node>> handles,
                                                       const Vector3& observer_position, const Matrix4& view_projection,
                                                       const Graph& graph, GpuFrameBuffer& gbuffer_frame_buffer,
                                                       const RendererResources& resources,
                                                       UniformBufferCache& uniform_buffer_cache) {
  auto scope = server.begin_scope("VisibilityTest");
  // Must come before any member changes: the pending answer is decoded with the current objects,
  // tiles and position.
  if (optimizer_.is_reading()) return {};
  view_projection_ = view_projection;
  observer_position_ = observer_position;
  const auto w = static_cast<std::int32_t>(width_), h = static_cast<std::int32_t>(height_);
  gbuffer_frame_buffer.blit_to(*frame_buffer_, 0, 0, w, h, 0, 0, w, h, false, true, false);

  objects_.clear();
  // Without a cell the list stays empty, yet the steps below still run, because merging that empty
  // answer creates the cell. A handle the cell does not know counts as not seen.
  if (const NodeSeen* cell = quantized_grid_lookup(cells_, observer_position); cell && !handles.empty())
    for (Handle<Node> handle : handles)
      if (auto it = cell->find(handle); it == cell->end() || !it->second) objects_.push_back(handle);
  // Sorting decides who gets the 32 slots of a crowded tile. Being stable, it keeps equally
  // distant nodes in the order they came in.
  std::stable_sort(objects_.begin(), objects_.end(), [&](Handle<Node> a, Handle<Node> b) {
    return distance_key(graph, observer_position, a) < distance_key(graph, observer_position, b);
  });

  // Clears the mask but passes no depth value, so the depth just copied from the G-buffer survives
  // for the boxes to be tested against.
  frame_buffer_->clear({0, 0, w, h}, Rgba8{0, 0, 0, 0}, std::nullopt, std::nullopt);
  assign_tiles(graph);
  TESMO_TRY_VOID(tile_buffer_->set_data(
      GpuTextureKind::rectangle(grid_width_ * (OCCLUSION_TILE_SLOTS + 1), grid_height_), PixelKind::R32UI, 1,
      bytes_of(std::span<const OcclusionTile>(tiles_))));

  matrix_storage_.matrices.clear();
  // One matrix per object, in object order: the instance index of the draw is the object index.
  // A node gone meanwhile gets a zero matrix and draws nothing.
  for (Handle<Node> handle : objects_) {
    const NodeInterface* node = graph.try_node(handle);
    if (!node) {
      matrix_storage_.matrices.emplace_back(0.0f);
      continue;
    }
    const AxisAlignedBoundingBox box = grown(node->world_bounds());
    // Scales first and then moves, taking a cube from -0.5 to 0.5 onto the box. A box from 1 to 3
    // on each axis gets scale 2 and centre 2.
    matrix_storage_.matrices.push_back(glm::scale(glm::translate(Matrix4(1.0f), (box.min + box.max) * 0.5f),
                                                  box.max - box.min));
  }
  TESMO_TRY_VOID(matrix_storage_.upload());

  const auto properties = sorted_by_name_hash<NamedProperty>(
      {{ImmutableString("viewProjection"), view_projection_},
       {ImmutableString("tileSize"), static_cast<std::int32_t>(OCCLUSION_TILE_SIZE)},
       {ImmutableString("frameBufferHeight"), static_cast<float>(height_)}});
  const auto bindings = sorted_by_name_hash<NamedBinding>(
      {NamedBinding::texture(ImmutableString("matrices"), matrix_storage_.texture, resources.nearest_clamp_sampler),
       NamedBinding::texture(ImmutableString("tileBuffer"), tile_buffer_, resources.nearest_clamp_sampler),
       NamedBinding::group(ImmutableString("properties"), properties)});
  // The instance count comes from objects_, not from the matrices, which upload() may have padded.
  TESMO_TRY_VOID(resources.shaders.visibility
                     .draw_pass(objects_.size(), ImmutableString("Primary"), *frame_buffer_, *resources.cube, {0, 0, w, h},
                                bindings, uniform_buffer_cache, ElementRange::all()));
  return optimizer_.run(server, visibility_mask_, resources, uniform_buffer_cache);
}

}  // namespace tesmo
