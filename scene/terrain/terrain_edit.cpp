// The terrain's size changes and the margin and edge passes that keep chunk seams closed.
#include <algorithm>
#include <cstring>
#include <unordered_map>

#include "core/hash.hpp"
#include "scene/terrain/terrain.hpp"
#include "texture/resize.hpp"

namespace tesmo {

namespace {

// The floats of a locked height map by grid position (x in -1..W-2, y in -1..H-2). Positions
// outside the texture's own storage read 0 and are not written.
class HeightTexels {
 public:
  HeightTexels(Texture& texture, UVector2 size) : texture_(texture), size_(size) {}

  float get(int64_t x, int64_t y) const {
    const size_t at = offset(x, y);
    float v = 0.0f;
    // The texture keeps raw bytes, so the float is copied in and out with memcpy rather than read
    // through a cast pointer, which the language's aliasing rules forbid.
    if (at + 4 <= texture_.bytes.bytes.size()) std::memcpy(&v, texture_.bytes.bytes.data() + at, 4);
    return v;
  }
  void set(int64_t x, int64_t y, float v) {
    const size_t at = offset(x, y);
    if (at + 4 <= texture_.bytes.bytes.size()) std::memcpy(texture_.bytes.bytes.data() + at, &v, 4);
  }
  // Moves the counter that update_quad_tree compares, so the tree of a chunk whose heights were
  // written here is found stale and built again.
  void touched() { ++texture_.modifications_counter; }

 private:
  size_t offset(int64_t x, int64_t y) const {
    // The sentinel is SIZE_MAX - 4 because get and set add 4 before comparing: the sum is then
    // SIZE_MAX, larger than any buffer. SIZE_MAX itself would wrap round to 3 and pass the check.
    // For a 259-wide map, (-1, -1) gives byte 0 and (0, 0) gives (1 * 259 + 1) * 4 = 1040.
    if (x < -1 || y < -1 || x > int64_t{size_.x} - 2 || y > int64_t{size_.y} - 2) return SIZE_MAX - 4;
    return (size_t(y + 1) * size_.x + size_t(x + 1)) * 4;
  }
  Texture& texture_;
  UVector2 size_;
};

// Both passes write the texels of the n fields and read those of the s fields. In
// copy_edges_to_neighbours the n side is the neighbour and the s side this chunk; in
// fill_margins_from_neighbours the n side is this chunk's own margin and the s side the neighbour.
struct Step {
  IVector2 offset;  // of the neighbour
  // A run of texels along the shared edge: from (x0, y0) by (dx, dy), `length` times; for the
  // neighbour's texels and this chunk's in turn.
  int64_t nx0, ny0, sx0, sy0, dx, dy;
  bool edge;  // a whole edge rather than one corner
};

}  // namespace

// Pushes this chunk's border vertices into the up to eight chunks around it, so its heights win
// wherever the two differ. With W = 259 the vertices run 0..256, so column 0 here is the same line
// in space as column w - 3 = 256 of the left neighbour. Margins are not written.
void Terrain::copy_edges_to_neighbours(IVector2 g) {
  TerrainChunk* self = chunk_at(g);
  if (!self || !self->heightmap_) return;
  const int64_t w = height_map_size_->x, h = height_map_size_->y;
  // Written texels of the neighbour from this chunk's texels.
  const Step steps[] = {
      {{-1, 0}, w - 3, 0, 0, 0, 0, 1, true},  {{1, 0}, 0, 0, w - 3, 0, 0, 1, true},
      {{0, -1}, 0, h - 3, 0, 0, 1, 0, true},  {{0, 1}, 0, 0, 0, h - 3, 1, 0, true},
      {{-1, -1}, w - 3, h - 3, 0, 0, 0, 0, false}, {{1, -1}, 0, h - 3, w - 3, 0, 0, 0, false},
      {{-1, 1}, w - 3, 0, 0, h - 3, 0, 0, false},  {{1, 1}, 0, 0, w - 3, h - 3, 0, 0, false},
  };
  auto source = self->heightmap_->data_ref();
  if (!source.header().state.is_ok()) return;
  HeightTexels from(source.get_mut(), *height_map_size_);
  for (const Step& s : steps) {
    TerrainChunk* other = chunk_at(g + s.offset);
    // The source is still held through data_ref at this point, so a neighbour sharing the same
    // height map resource must be skipped before its data is requested.
    if (!other || !other->heightmap_ || other->heightmap_->untyped() == self->heightmap_->untyped()) continue;
    auto target = other->heightmap_->data_ref();
    if (!target.header().state.is_ok()) continue;
    HeightTexels to(target.get_mut(), *height_map_size_);
    // A run covers the vertices only, w - 2 of them along X or h - 2 along Z. The corner steps
    // have dx and dy of 0 and copy a single texel.
    const int64_t count = s.edge ? (s.dx ? w - 2 : h - 2) : 1;
    for (int64_t k = 0; k < count; ++k)
      to.set(s.nx0 + k * s.dx, s.ny0 + k * s.dy, from.get(s.sx0 + k * s.dx, s.sy0 + k * s.dy));
    to.touched();
  }
  mark_bounding_box_dirty();
}

// Pulls the heights just beyond this chunk's edges into its margin. The neighbour's border vertex
// repeats one this chunk already has, so the texel one step further in is taken: with W = 259,
// margin column -1 reads the left neighbour's column w - 4 = 255, and margin column 257 reads the
// right neighbour's column 1. Where there is no neighbour, the margin keeps its values.
void Terrain::fill_margins_from_neighbours(IVector2 g) {
  TerrainChunk* self = chunk_at(g);
  if (!self || !self->heightmap_) return;
  const int64_t w = height_map_size_->x, h = height_map_size_->y;
  // Written margin texels of this chunk from the neighbour's texels.
  const Step steps[] = {
      {{-1, 0}, -1, 0, w - 4, 0, 0, 1, true},  {{1, 0}, w - 2, 0, 1, 0, 0, 1, true},
      {{0, -1}, 0, -1, 0, h - 4, 1, 0, true},  {{0, 1}, 0, h - 2, 0, 1, 1, 0, true},
      {{-1, -1}, -1, -1, w - 4, h - 4, 0, 0, false}, {{1, -1}, w - 2, -1, 1, h - 4, 0, 0, false},
      {{-1, 1}, -1, h - 2, w - 4, 1, 0, 0, false},   {{1, 1}, w - 2, h - 2, 1, 1, 0, 0, false},
  };
  auto target = self->heightmap_->data_ref();
  if (!target.header().state.is_ok()) return;
  HeightTexels to(target.get_mut(), *height_map_size_);
  for (const Step& s : steps) {
    TerrainChunk* other = chunk_at(g + s.offset);
    if (!other || !other->heightmap_ || other->heightmap_->untyped() == self->heightmap_->untyped()) continue;
    auto source = other->heightmap_->data_ref();
    if (!source.header().state.is_ok()) continue;
    HeightTexels from(source.get_mut(), *height_map_size_);
    const int64_t count = s.edge ? (s.dx ? w - 2 : h - 2) : 1;
    for (int64_t k = 0; k < count; ++k)
      to.set(s.nx0 + k * s.dx, s.ny0 + k * s.dy, from.get(s.sx0 + k * s.dx, s.sy0 + k * s.dy));
  }
  to.touched();
  mark_bounding_box_dirty();
}

// Chunks whose grid position survives are moved over with their textures, and the others are made
// new. Going from width 0..2 to 1..3 with length 0..1 keeps (1, 0), creates (2, 0) and drops (0,
// 0), which is destroyed with the map on return. An empty range leaves no chunks.
void Terrain::resize(Range<int32_t> width, Range<int32_t> length) {
  std::unordered_map<IVector2, TerrainChunk, FxHasher> old;
  for (TerrainChunk& chunk : chunks_.get_value_mut_and_mark_modified()) {
    const IVector2 at = chunk.grid_position_;
    old.insert_or_assign(at, std::move(chunk));
  }
  chunks_.get_value_mut_silent().clear();
  width_chunks_.set_value_and_mark_modified(width);
  length_chunks_.set_value_and_mark_modified(length);
  std::vector<IVector2> kept, created;
  // Z is the outer loop and X the inner one, which gives the list its grid order.
  for (int32_t y = length.start; y < length.end; ++y) {
    for (int32_t x = width.start; x < width.end; ++x) {
      auto found = old.find({x, y});
      if (found != old.end()) {
        chunks_.get_value_mut_silent().push_back(std::move(found->second));
        old.erase(found);
        kept.push_back({x, y});
      } else {
        chunks_.get_value_mut_silent().push_back(new_chunk({x, y}));
        created.push_back({x, y});
      }
    }
  }
  for (IVector2 at : created) fill_margins_from_neighbours(at);
  // Kept chunks push their edges outwards, so a new chunk takes over the existing heights along
  // the seam instead of overwriting them.
  for (IVector2 at : kept) copy_edges_to_neighbours(at);
  mark_bounding_box_dirty();
}

UVector2 Terrain::set_height_map_size(UVector2 requested) {
  // Five texels are three vertices and two cells a side once the margin is taken off.
  const UVector2 next(std::max(requested.x, 5u), std::max(requested.y, 5u));
  const UVector2 current = *height_map_size_;
  for (TerrainChunk& chunk : chunks_.get_value_mut_and_mark_modified()) {
    const UVector2 size = chunk.height_map_size_;
    const size_t count = size_t{size.x} * size.y;
    std::vector<float> values = chunk.height_values().value_or(std::vector<float>(count, 0.0f));
    std::vector<float> resampled(size_t{next.x} * next.y);
    const auto [low, high] = std::minmax_element(values.begin(), values.end());
    const float min = values.empty() ? 0.0f : *low, max = values.empty() ? 0.0f : *high;
    const float range = max - min;
    // Heights are scaled to 0..1 for the filter and back afterwards. Lanczos can overshoot near
    // steep steps, and the clamp keeps the result within the chunk's old extremes: for heights of
    // -10..30, a filtered 1.05 becomes 1 and so 30. A flat chunk has a range of 0, which would
    // divide by zero, and is simply filled with its one height.
    if (range != 0.0f && !values.empty()) {
      for (float& v : values) v = (v - min) / range;
      std::vector<uint8_t> bytes(values.size() * 4);
      std::memcpy(bytes.data(), values.data(), bytes.size());
      auto out = resize_image(bytes, size.x, size.y, {1, SampleType::F32}, next.x, next.y, ResizeFilter::Lanczos3);
      if (out) std::memcpy(resampled.data(), out->data(), resampled.size() * 4);
      for (float& v : resampled) v = std::clamp(v, 0.0f, 1.0f) * range + min;
    } else {
      std::fill(resampled.begin(), resampled.end(), min);
    }
    chunk.heightmap_ = make_height_map_texture(next, std::move(resampled));
    if (holes_enabled_) {
      // W texels make W - 2 vertices and W - 3 cells, so 259 texels give 256 cells.
      const UVector2 old_cells = size - UVector2(3), new_cells = next - UVector2(3);
      std::optional<std::vector<uint8_t>> mask;
      if (chunk.hole_mask_) {
        auto data = chunk.hole_mask_->data_ref();
        if (data.header().state.is_ok() &&
            (data->pixel_kind == TexturePixelKind::R8 || data->pixel_kind == TexturePixelKind::Luminance8))
          mask = resample_mask(data->bytes.bytes, old_cells, new_cells);
      }
      // Without a readable single-channel mask the chunk gets the same 255 fill that
      // set_holes_enabled uses.
      if (!mask) mask = std::vector<uint8_t>(size_t{new_cells.x} * new_cells.y, 255);
      chunk.hole_mask_ = make_hole_mask_texture(new_cells, std::move(*mask));
    }
    chunk.height_map_size_ = next;
  }
  // This must come before the seam passes, which take their texel offsets from height_map_size_
  // while the maps already have the new size.
  height_map_size_.set_value_and_mark_modified(next);
  // Each chunk was scaled by its own extremes, so shared edges may no longer agree. The chunk
  // earlier in the list decides: the later one has received its heights by the time it copies
  // back.
  for (size_t i = 0; i < chunks_->size(); ++i) {
    const IVector2 at = (*chunks_)[i].grid_position_;
    fill_margins_from_neighbours(at);
    copy_edges_to_neighbours(at);
  }
  // Trees are built from the height maps, so they wait until the edges and margins are final.
  for (TerrainChunk& chunk : chunks_.get_value_mut_silent()) chunk.rebuild_quad_tree();
  mark_bounding_box_dirty();
  return current;
}

UVector2 Terrain::set_block_size(UVector2 size) {
  const UVector2 previous = block_size_.set_value_and_mark_modified(size);
  geometry_ = TerrainGeometry::create(size);
  for (TerrainChunk& chunk : chunks_.get_value_mut_silent()) {
    // rebuild_quad_tree takes no arguments and works from the chunk's own fields, so the new size
    // is stored first.
    chunk.block_size_ = size;
    chunk.rebuild_quad_tree();
  }
  return previous;
}

UVector2 Terrain::set_mask_size(UVector2 requested) {
  const UVector2 next(std::max(requested.x, 1u), std::max(requested.y, 1u));
  const UVector2 current = *mask_size_;
  for (TerrainChunk& chunk : chunks_.get_value_mut_and_mark_modified()) {
    for (TextureResource& mask : chunk.layer_masks_) {
      std::vector<uint8_t> bytes;
      TexturePixelKind kind = TexturePixelKind::R8;
      {
        // The inner scope lets go of the old mask's data before the resource handle is replaced
        // below.
        auto data = mask.data_ref();
        if (data.header().state.is_ok()) {
          bytes = resample_mask(data->bytes.bytes, current, next);
          kind = data->pixel_kind;
        } else {
          bytes.assign(size_t{next.x} * next.y, 0);
        }
      }
      // A mask of wider pixels cannot hold one byte a texel in its own kind: it becomes R8.
      auto texture = Texture::from_bytes(TextureKind::Rectangle{next.x, next.y}, kind, bytes);
      if (!texture) texture = Texture::from_bytes(TextureKind::Rectangle{next.x, next.y}, TexturePixelKind::R8, bytes);
      // The mask becomes a new embedded resource, so other holders of the old one keep it
      // unchanged.
      mask = TextureResource(UntypedResource::new_embedded(std::make_unique<Texture>(std::move(*texture))));
    }
  }
  mask_size_.set_value_and_mark_modified(next);
  return current;
}

// Gives the previous setting on both paths. Switching off discards the masks, so switching on
// again starts from a uniform 255 and does not bring earlier holes back.
bool Terrain::set_holes_enabled(bool enabled) {
  if (enabled == holes_enabled_) return enabled;
  holes_enabled_ = enabled;
  const UVector2 cells = *height_map_size_ - UVector2(3);
  for (TerrainChunk& chunk : chunks_.get_value_mut_and_mark_modified()) {
    if (enabled) {
      chunk.hole_mask_ = make_hole_mask_texture(cells, std::vector<uint8_t>(size_t{cells.x} * cells.y, 255));
    } else {
      chunk.hole_mask_.reset();
    }
  }
  return !enabled;
}

Vector2 Terrain::set_chunk_size(Vector2 size) {
  const Vector2 previous = chunk_size_.set_value_and_mark_modified(size);
  for (TerrainChunk& chunk : chunks_.get_value_mut_silent()) {
    chunk.physical_size_ = size;
    // Grid position (2, -1) with a size of 16 x 16 lands at (32, 0, -16).
    chunk.position_ = Vector3(static_cast<float>(chunk.grid_position_.x) * size.x, 0.0f,
                              static_cast<float>(chunk.grid_position_.y) * size.y);
  }
  mark_bounding_box_dirty();
  return previous;
}

std::vector<uint8_t> resample_mask(std::span<const uint8_t> bytes, UVector2 old_size, UVector2 new_size) {
  const size_t out = size_t{new_size.x} * new_size.y;
  if (old_size.x == 0 || old_size.y == 0) return std::vector<uint8_t>(out, 0);
  // Bytes beyond old_size are dropped, so the filter gets exactly one byte a texel.
  std::vector<uint8_t> source(bytes.begin(), bytes.begin() + std::min(bytes.size(), size_t{old_size.x} * old_size.y));
  source.resize(size_t{old_size.x} * old_size.y, 0);
  if (old_size == new_size) return source;
  auto resized = resize_image(source, old_size.x, old_size.y, {1, SampleType::U8}, new_size.x, new_size.y,
                              ResizeFilter::Lanczos3);
  // A failed resize gives zeros of the new size, so callers can rely on the length.
  return resized ? std::move(*resized) : std::vector<uint8_t>(out, 0);
}

}  // namespace tesmo
