/*
 * Keeps a grid of height-mapped chunks and draws them with a level of detail that follows the
 * observer. Each chunk owns its height map, masks and a quad tree rebuilt when the height
 * texture's modification counter moves on. For every layer and chunk, gather_render_data selects
 * tree nodes and pushes the one shared block mesh, stretched over each node, with a material copy
 * that tells the shader which part of the height map to read. TerrainBuilder sets the terrain's
 * sizes first, because new_chunk reads them from there, and makes the block last.
 */
#include "scene/terrain/terrain.hpp"

#include <array>
#include <cmath>
#include <cstring>
#include <limits>

#include <fmt/format.h>
#include <glm/gtc/matrix_transform.hpp>

#include "core/log.hpp"
#include "core/math/frustum.hpp"
#include "material/builtin/builtin_shaders.hpp"
#include "scene/drawing_context.hpp"
#include "scene/graph/graph.hpp"
#include "scene/render_data.hpp"
#include "texture/height.hpp"
#include "texture/texture_meta.hpp"

namespace tesmo {

// Makes a separate material on each call, so editing one layer's default material leaves the other
// layers alone.
MaterialResource new_default_terrain_material() {
  Material material = Material::from_shader(ShaderResource(builtin_terrain_shader().resource));
  return MaterialResource(UntypedResource::new_embedded(std::make_unique<Material>(std::move(material))));
}

Layer::Layer() : material(new_default_terrain_material()) {}

// ---- Textures.

namespace {

TextureResource embedded(Texture texture) {
  return TextureResource(UntypedResource::new_embedded(std::make_unique<Texture>(std::move(texture))));
}

// A loaded texture is copied into a new resource; one that is not can only be shared.
TextureResource copy_texture(const TextureResource& source) {
  return source.is_ok() ? texture_resource::deep_clone(source) : source;
}

}  // namespace

std::optional<TextureResource> make_height_map_texture(UVector2 size, std::vector<float> heights) {
  // The count must match exactly, which is why set_height_map trims its values before calling
  // this.
  if (heights.size() != size_t{size.x} * size.y) return std::nullopt;
  std::vector<uint8_t> bytes(heights.size() * 4);
  std::memcpy(bytes.data(), heights.data(), bytes.size());
  auto texture = Texture::from_bytes(TextureKind::Rectangle{size.x, size.y}, TexturePixelKind::R32F, std::move(bytes));
  if (!texture) return std::nullopt;
  // Clamping keeps filtering at the border from mixing in texels of the opposite edge.
  texture->s_wrap_mode = TextureWrapMode::ClampToEdge;
  texture->t_wrap_mode = TextureWrapMode::ClampToEdge;
  return embedded(std::move(*texture));
}

TextureResource make_mask_texture(UVector2 size, uint8_t fill) {
  auto texture = Texture::from_bytes(TextureKind::Rectangle{size.x, size.y}, TexturePixelKind::R8,
                                     std::vector<uint8_t>(size_t{size.x} * size.y, fill));
  texture->s_wrap_mode = TextureWrapMode::ClampToEdge;
  texture->t_wrap_mode = TextureWrapMode::ClampToEdge;
  return embedded(std::move(*texture));
}

std::optional<TextureResource> make_hole_mask_texture(UVector2 size, std::vector<uint8_t> bytes) {
  auto texture = Texture::from_bytes(TextureKind::Rectangle{size.x, size.y}, TexturePixelKind::R8, std::move(bytes));
  if (!texture) return std::nullopt;
  // Nearest filtering keeps the values as they were written; linear filtering would blend 0 and
  // 255 into in-between values at the edge of a hole.
  texture->minification_filter = TextureMinificationFilter::Nearest;
  texture->magnification_filter = TextureMagnificationFilter::Nearest;
  texture->s_wrap_mode = TextureWrapMode::ClampToEdge;
  texture->t_wrap_mode = TextureWrapMode::ClampToEdge;
  return embedded(std::move(*texture));
}

// ---- Chunks.

TerrainChunk::TerrainChunk(const TerrainChunk& other)
    : position_(other.position_),
      physical_size_(other.physical_size_),
      height_map_size_(other.height_map_size_),
      block_size_(other.block_size_),
      grid_position_(other.grid_position_),
      height_map_modifications_count_(other.height_map_modifications_count_) {
  // Loaded textures are cloned so that editing the copy does not change the original chunk.
  if (other.heightmap_) heightmap_ = copy_texture(*other.heightmap_);
  if (other.hole_mask_) hole_mask_ = copy_texture(*other.hole_mask_);
  layer_masks_.reserve(other.layer_masks_.size());
  for (const TextureResource& mask : other.layer_masks_) layer_masks_.push_back(copy_texture(mask));
  // The tree is built anew from the copied height map, so it must come after the map and the sizes
  // are in place. Without a map this does nothing and the default tree stays.
  rebuild_quad_tree();
}

TerrainChunk& TerrainChunk::operator=(const TerrainChunk& other) {
  // Makes a full copy first and then moves it in, so a failure while copying leaves this chunk as
  // it was. It relies on a move assignment; without one this line would call itself without end.
  if (this != &other) *this = TerrainChunk(other);
  return *this;
}

std::optional<std::vector<float>> TerrainChunk::height_values() const {
  if (!heightmap_) return std::nullopt;
  auto texture = heightmap_->data_ref();
  if (!texture.header().state.is_ok()) return std::nullopt;
  return read_height_values(texture.get(), size_t{height_map_size_.x} * height_map_size_.y);
}

// An unreadable map yields a tree without an area, made from an empty span of heights, so a tree
// of older heights does not linger.
void TerrainChunk::rebuild_quad_tree() {
  if (!heightmap_) return;
  // The texture is read before the tree's lock is taken, which keeps the lock short.
  std::optional<QuadTree> tree = QuadTree::from_texture(*heightmap_, height_map_size_, block_size_);
  *quad_tree_.lock() = tree ? std::move(*tree) : QuadTree::from_heights({}, height_map_size_, block_size_, 0);
}

// Cheap enough to run for every chunk at each gathering: while the counter matches the one stored
// in the tree, no height is read. A map that is not loaded leaves the tree untouched.
void TerrainChunk::update_quad_tree() {
  if (!heightmap_) return;
  uint64_t counter = 0;
  {
    // The inner block ends this reference before rebuild_quad_tree takes its own. The lock in the
    // comparison below is likewise a temporary, gone before the rebuild locks the tree again.
    auto texture = heightmap_->data_ref();
    if (!texture.header().state.is_ok()) return;
    counter = texture->modifications_counter;
  }
  if (quad_tree_.lock()->height_mod_count == counter) return;
  rebuild_quad_tree();
}

// On success returns the map that was replaced; when the input is missing or refused, the current
// map stays and is returned. The values are copied into a new texture, so later edits to the input
// do not reach the chunk.
std::optional<TextureResource> TerrainChunk::set_height_map(std::optional<TextureResource> texture) {
  if (!texture) return heightmap_;
  std::vector<float> heights;
  {
    auto data = texture->data_ref();
    if (!data.header().state.is_ok()) {
      Log::warn("The input texture is in invalid state (unloaded)!");
      return heightmap_;
    }
    const Texture& source = data.get();
    const auto* rectangle = source.kind.get_if<TextureKind::Rectangle>();
    if (!rectangle) {
      Log::warn("Height map can be set only from 2D textures! The input texture is " +
                debug_text(reflect_ref(source.kind)));
      return heightmap_;
    }
    // The tree and the shader coordinates are worked out from height_map_size_, so a map of
    // another size is refused, not resampled.
    if (rectangle->width != height_map_size_.x || rectangle->height != height_map_size_.y) {
      Log::warn(fmt::format("The size of the texture must match the height map size! Input texture size: {}x{}, "
                            "but the height map size is {}x{}",
                            rectangle->width, rectangle->height, height_map_size_.x, height_map_size_.y));
      return heightmap_;
    }
    // Qualified because the member function height_values would otherwise hide the free one.
    std::optional<std::vector<float>> values = tesmo::height_values(source);
    if (!values || values->size() < size_t{height_map_size_.x} * height_map_size_.y) {
      Log::warn("Unable to convert input texture into single-channel height map!Input texture format is " +
                debug_text(reflect_ref(source.pixel_kind)) + ".");
      return heightmap_;
    }
    // Drops values beyond the first width * height, as make_height_map_texture accepts no surplus.
    values->resize(size_t{height_map_size_.x} * height_map_size_.y);
    heights = std::move(*values);
  }
  std::optional<TextureResource> previous = std::move(heightmap_);
  // The rebuild has to follow this assignment, since it reads heightmap_.
  heightmap_ = make_height_map_texture(height_map_size_, std::move(heights));
  rebuild_quad_tree();
  return previous;
}

void TerrainChunk::debug_draw(const Matrix4& transform, UVector2 height_map_size, Vector2 chunk_size,
                              SceneDrawingContext& context) const {
  // The lock is held for the whole walk because the stack holds pointers into the tree.
  auto tree = quad_tree_.lock();
  const Color red(255, 0, 0, 255);
  std::vector<const QuadTreeNode*> stack{&tree->root};
  while (!stack.empty()) {
    const QuadTreeNode* node = stack.back();
    stack.pop_back();
    context.draw_aabb(node->aabb(transform, height_map_size, chunk_size), red);
    // Pushed in reverse so that the children come off the stack in their own order, 0 to 3, each
    // with its descendants before the next.
    for (auto it = node->leafs.rbegin(); it != node->leafs.rend(); ++it) stack.push_back(&*it);
  }
}

// ---- The terrain.

Terrain::Terrain()
    : layers_(InheritableVariable<std::vector<Layer>>::new_modified({})),
      chunk_size_(InheritableVariable<Vector2>::new_modified(Vector2(16.0f, 16.0f))),
      width_chunks_(InheritableVariable<Range<int32_t>>::new_modified({0, 0})),
      length_chunks_(InheritableVariable<Range<int32_t>>::new_modified({0, 0})),
      height_map_size_(InheritableVariable<UVector2>::new_modified(UVector2(259, 259))),
      block_size_(InheritableVariable<UVector2>::new_modified(UVector2(33, 33))),
      mask_size_(InheritableVariable<UVector2>::new_modified(UVector2(256, 256))),
      chunks_(InheritableVariable<std::vector<TerrainChunk>>::new_modified({})) {
  geometry_.data = new_surface_resource(SurfaceData());
}

// Searches the chunks one by one and gives null if none sits at that position. The pointer leads
// into the chunk vector, so adding or removing chunks can invalidate it.
const TerrainChunk* Terrain::find_chunk(IVector2 grid_position) const {
  for (const TerrainChunk& chunk : *chunks_)
    if (chunk.grid_position_ == grid_position) return &chunk;
  return nullptr;
}

TerrainChunk* Terrain::chunk_at(IVector2 grid_position) {
  for (TerrainChunk& chunk : chunks_.get_value_mut_silent())
    if (chunk.grid_position_ == grid_position) return &chunk;
  return nullptr;
}

// Places the chunk by its grid position and physical size, not by position_: grid (2, -1) with
// chunks of 16 x 16 is moved by (32, 0, -16) in the terrain's own space.
Matrix4 Terrain::chunk_transform(const TerrainChunk& chunk) const {
  const Vector3 offset(static_cast<float>(chunk.grid_position_.x) * chunk.physical_size_.x, 0.0f,
                       static_cast<float>(chunk.grid_position_.y) * chunk.physical_size_.y);
  return glm::translate(base.global_transform(), offset);
}

TerrainChunk Terrain::new_chunk(IVector2 grid) const {
  const UVector2 size = *height_map_size_;
  TerrainChunk chunk;
  chunk.heightmap_ = make_height_map_texture(size, std::vector<float>(size_t{size.x} * size.y, 0.0f));
  if (holes_enabled_) {
    // One mask texel per height cell inside the margin: a map of 259 has 256 cells a side. Filled
    // with 255, the same value the builder's masks start with.
    const UVector2 cells = size - UVector2(3);
    chunk.hole_mask_ = make_hole_mask_texture(cells, std::vector<uint8_t>(size_t{cells.x} * cells.y, 255));
  }
  // The first layer starts at full weight and the others at none, so a new chunk shows its base
  // layer everywhere.
  for (size_t i = 0; i < layers_->size(); ++i) chunk.layer_masks_.push_back(make_mask_texture(*mask_size_, i == 0 ? 255 : 0));
  chunk.position_ = Vector3(static_cast<float>(grid.x) * chunk_size_->x, 0.0f, static_cast<float>(grid.y) * chunk_size_->y);
  chunk.physical_size_ = *chunk_size_;
  chunk.height_map_size_ = size;
  chunk.block_size_ = *block_size_;
  chunk.grid_position_ = grid;
  // Comes last, as it reads the height map and both sizes set above.
  chunk.rebuild_quad_tree();
  return chunk;
}

// Only adds: a chunk with one mask in a terrain of three layers gains masks 1 and 2, both filled
// with 0. When there are fewer layers than masks the surplus stays, and drawing does not reach it.
void Terrain::add_missing_layer_masks() {
  const size_t layers = layers_->size();
  for (TerrainChunk& chunk : chunks_.get_value_mut_silent())
    for (size_t i = chunk.layer_masks_.size(); i < layers; ++i)
      chunk.layer_masks_.push_back(make_mask_texture(*mask_size_, i == 0 ? 255 : 0));
}

std::vector<Layer> Terrain::set_layers(std::vector<Layer> layers) {
  // The new layers must be in place before the masks are added, because add_missing_layer_masks
  // counts them.
  std::vector<Layer> previous = layers_.set_value_and_mark_modified(std::move(layers));
  add_missing_layer_masks();
  return previous;
}

AxisAlignedBoundingBox Terrain::local_bounding_box() const {
  // The scan below touches every height of every chunk, so its result is kept until
  // bounding_box_dirty_ is set again. Code that changes heights or the chunk layout has to set it.
  if (!bounding_box_dirty_.value) return bounding_box_.value;
  // If no chunk has a loaded map, low stays above high and the box is inverted along y.
  float low = std::numeric_limits<float>::max(), high = -std::numeric_limits<float>::max();
  for (const TerrainChunk& chunk : *chunks_) {
    if (!chunk.heightmap_) continue;
    auto texture = chunk.heightmap_->data_ref();
    if (!texture.header().state.is_ok()) continue;
    const auto& bytes = texture->bytes.bytes;
    // Reads the whole buffer, margin texels included; a remainder shorter than 4 bytes is left
    // out.
    for (size_t at = 0; at + 4 <= bytes.size(); at += 4) {
      float h = 0.0f;
      std::memcpy(&h, bytes.data() + at, 4);
      low = std::min(low, h);
      high = std::max(high, h);
    }
  }
  AxisAlignedBoundingBox box;
  // The horizontal extent comes from the chunk ranges, not from the chunks present: a width range
  // of 0 to 2 with chunks of 16 reaches from 0 to 32.
  box.min = Vector3(static_cast<float>(width_chunks_->start) * chunk_size_->x, low,
                    static_cast<float>(length_chunks_->start) * chunk_size_->y);
  box.max = Vector3(static_cast<float>(width_chunks_->end) * chunk_size_->x, high,
                    static_cast<float>(length_chunks_->end) * chunk_size_->y);
  bounding_box_.value = box;
  bounding_box_dirty_.value = false;
  return box;
}

AxisAlignedBoundingBox Terrain::world_bounding_box() const {
  return local_bounding_box().transform(base.global_transform());
}

namespace {

// v & (v - 1) clears the lowest set bit, so nothing is left of a power of two: 64 & 63 is 0, while
// 96 & 95 is 64. Zero has no set bit and is ruled out first.
bool is_power_of_two(uint32_t v) { return v != 0 && (v & (v - 1)) == 0; }

// The smallest 2^k + offset, k >= 1, that is at least v.
uint64_t suggestion(uint32_t v, uint32_t offset) {
  // For v = 200 and offset 3, p doubles until 131 is too small and 259 fits. The 64-bit type lets
  // p pass the largest 32-bit v without wrapping.
  uint64_t p = 2;
  while (p + offset < v) p *= 2;
  return p + offset;
}

}  // namespace

Result<void, std::string> Terrain::check_setup(const Graph& graph) const {
  (void)graph;
  // These sizes let every split fall on a vertex: a map of 259 has a root of 257 vertices, 256
  // cells, which halve evenly down to the 32 cells of a block of 33. The first value that breaks a
  // rule is the one reported.
  const UVector2 map = *height_map_size_, block = *block_size_;
  // v < 3 is tested first because v - 3 is unsigned and would wrap. Exactly 3 is refused too, as
  // it leaves no cell.
  for (uint32_t v : {map.x, map.y})
    if (v < 3 || !is_power_of_two(v - 3))
      return Err{fmt::format("Height map size ({}, {}): {} is not 3 plus a power of 2. Consider: {}", map.x, map.y, v,
                             suggestion(v, 3))};
  for (uint32_t v : {block.x, block.y})
    if (v < 1 || !is_power_of_two(v - 1))
      return Err{fmt::format("Block size ({}, {}): {} is not 1 plus a power of 2. Consider: {}", block.x, block.y, v,
                             suggestion(v, 1))};
  // The block may at most cover the whole root, which has map - 2 vertices a side. The loops above
  // have already ruled out sizes for which these subtractions would wrap.
  if (block.x - 1 > map.x - 3)
    return Err{fmt::format("Block size ({}, {}): {} is too large for height map. Consider: {}", block.x, block.y,
                           block.x, map.x - 2)};
  if (block.y - 1 > map.y - 3)
    return Err{fmt::format("Block size ({}, {}): {} is too large for height map. Consider: {}", block.x, block.y,
                           block.y, map.y - 2)};
  return {};
}

// ---- Drawing.

bool Terrain::gather_render_data(RenderContext& context) {
  if (!render_filter(context.frustum, context.render_mask)) return false;
  if (is_shadow_render_pass(context.render_pass_name.view()) && !*base.cast_shadows()) return false;
  // Done before the drawing loop, which holds each tree's lock while selecting; the update takes
  // that lock itself.
  for (TerrainChunk& chunk : chunks_.get_value_mut_silent()) chunk.update_quad_tree();

  const UVector2 map = *height_map_size_;
  const Vector2 size = *chunk_size_;
  const float cells_x = static_cast<float>(map.x) - 3.0f, cells_z = static_cast<float>(map.y) - 3.0f;
  const std::vector<Layer>& layers = *layers_;
  for (size_t l = 0; l < layers.size(); ++l) {
    const Layer& layer = layers[l];
    for (const TerrainChunk& chunk : *chunks_) {
      // A chunk without this layer's mask (none once masks are added on load) or a layer whose
      // material is not loaded has nothing to draw with.
      if (l >= chunk.layer_masks_.size()) continue;
      // A copy, so that the chunk's textures and the node's offsets are not written into the
      // layer's material, which all chunks share.
      std::optional<Material> material;
      {
        auto data = layer.material.data_ref();
        if (!data.header().state.is_ok()) continue;
        material = data.get();
      }
      auto tree = chunk.quad_tree_.lock();
      // Worked out per chunk, since the number of ranges must match the depth of that chunk's own
      // tree.
      const std::vector<float> ranges = lod_ranges(tree->max_level, context.observer_info->z_far);
      const Matrix4 transform = chunk_transform(chunk);
      std::vector<SelectedNode> selected;
      // The selection refers to transform and ranges without copying them, so both must outlive
      // the call. A null frustum, passed when culling is off for this node, lets every box
      // through.
      select_nodes(tree->root, {transform, map, size, *base.frustum_culling() ? context.frustum : nullptr,
                                context.observer_info->observer_position, ranges},
                   selected);

      material->bind(layer.mask_property_name, std::optional<TextureResource>(chunk.layer_masks_[l]));
      material->bind(layer.height_map_property_name, chunk.heightmap_);
      material->bind(layer.hole_mask_property_name, chunk.hole_mask_);
      for (const SelectedNode& node : selected) {
        // Offset and extent of the node as fractions of the map inside its margin. In a map of
        // 259, a node at (129, 1) of size 129 gives (0.5, 0, 0.5, 0.5): 128 of 256 cells along x,
        // and so on.
        const Vector4 uv(static_cast<float>(node.position.x - 1) / cells_x, static_cast<float>(node.position.y - 1) / cells_z,
                         static_cast<float>(node.size.x - 1) / cells_x, static_cast<float>(node.size.y - 1) / cells_z);
        (void)material->set_property(layer.node_uv_offsets_property_name, uv);
        // Each node needs its own material resource because its offsets differ; one shared
        // resource would leave all nodes with the last offsets written.
        const MaterialResource per_node(UntypedResource::new_embedded(std::make_unique<Material>(*material)));
        // Stretches the unit block over the node: with chunks of 16 the example above is moved by
        // (8, 0, 0) and scaled by (8, 1, 8). Height keeps scale 1, as the tree's boxes take the
        // stored heights unscaled.
        Matrix4 node_transform = glm::translate(transform, Vector3(uv.x * size.x, 0.0f, uv.y * size.y));
        node_transform = glm::scale(node_transform, Vector3(uv.z * size.x, 1.0f, uv.w * size.y));
        auto push = [&](ElementRange range) {
          SurfaceInstanceData instance;
          instance.element_range = range;
          instance.world_transform = node_transform;
          instance.node_handle = base.self_handle();
          context.storage->push(geometry_.data, per_node, RenderPath::Deferred, l, std::move(instance));
        };
        const auto& active = node.active_quadrants;
        // A node that keeps all its quadrants is drawn as one instance, not four. One that has
        // given them all to its children pushes nothing.
        if (active[0] && active[1] && active[2] && active[3]) {
          push(ElementRange::all());
        } else {
          for (size_t k = 0; k < 4; ++k)
            if (active[k]) push(geometry_.quadrants[k]);
        }
      }
    }
  }
  return false;
}

void Terrain::draw_debug_shapes(SceneDrawingContext& context) const {
  for (const TerrainChunk& chunk : *chunks_)
    chunk.debug_draw(chunk_transform(chunk), *height_map_size_, *chunk_size_, context);
}

// ---- Building.

Terrain TerrainBuilder::build_terrain() {
  // Moves the base builder and the layers out, so the builder is good for one terrain. Layers,
  // sizes and the hole setting must be in the terrain before the first new_chunk call, which reads
  // them from there.
  Terrain terrain;
  terrain.base = std::move(base_builder_).build_base();
  terrain.holes_enabled_ = holes_enabled_;
  terrain.layers_ = InheritableVariable<std::vector<Layer>>::new_modified(std::move(layers_));
  terrain.chunk_size_ = InheritableVariable<Vector2>::new_modified(chunk_size_);
  terrain.width_chunks_ = InheritableVariable<Range<int32_t>>::new_modified(width_chunks_);
  terrain.length_chunks_ = InheritableVariable<Range<int32_t>>::new_modified(length_chunks_);
  terrain.height_map_size_ = InheritableVariable<UVector2>::new_modified(height_map_size_);
  terrain.block_size_ = InheritableVariable<UVector2>::new_modified(block_size_);
  terrain.mask_size_ = InheritableVariable<UVector2>::new_modified(mask_size_);
  std::vector<TerrainChunk> chunks;
  // Both ranges leave out their end, and x runs fastest: 0 to 2 on both axes gives (0,0), (1,0),
  // (0,1), (1,1). An empty range makes no chunks.
  for (int32_t y = length_chunks_.start; y < length_chunks_.end; ++y) {
    for (int32_t x = width_chunks_.start; x < width_chunks_.end; ++x) {
      TerrainChunk chunk = terrain.new_chunk({x, y});
      // The builder's hole masks are plain masks: linear filtering.
      if (holes_enabled_) chunk.hole_mask_ = make_mask_texture(height_map_size_ - UVector2(3), 255);
      chunks.push_back(std::move(chunk));
    }
  }
  terrain.chunks_ = InheritableVariable<std::vector<TerrainChunk>>::new_modified(std::move(chunks));
  // Must use the same block size as the chunks' trees, which stop splitting once a node fits this
  // block.
  terrain.geometry_ = TerrainGeometry::create(block_size_);
  return terrain;
}

Handle<Node> TerrainBuilder::build(Graph& graph) { return graph.add_node(build_node()); }

namespace {

Node preset_terrain() {
  Layer layer;
  // The property is set while the material is still a plain object, before it is wrapped in a
  // resource.
  Material material = Material::from_shader(ShaderResource(builtin_terrain_shader().resource));
  (void)material.set_property("texCoordScale", Vector2(10.0f, 10.0f));
  layer.material = MaterialResource(UntypedResource::new_embedded(std::make_unique<Material>(std::move(material))));
  std::vector<Layer> layers;
  layers.push_back(std::move(layer));
  return TerrainBuilder(BaseBuilder().with_name("Terrain")).with_layers(std::move(layers)).build_node();
}

constexpr std::array<NodeKindVariant, 1> TERRAIN_VARIANTS = {{{"Terrain", &preset_terrain}}};

}  // namespace

std::span<const NodeKindVariant> terrain_variants() { return TERRAIN_VARIANTS; }

// Has no layers and empty chunk ranges, so it draws nothing until both are filled; the "Terrain"
// variant starts with one layer.
Node new_default_terrain() { return Node::make(Terrain()); }

}  // namespace tesmo
