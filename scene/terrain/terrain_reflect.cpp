// The terrain's descriptions, its stored form, the checks a read terrain must pass and the
// reflection tables, whose assignments by name go through the editing operations.
#include <fmt/format.h>

#include "core/math/values_meta.hpp"
#include "core/range_meta.hpp"
#include "core/reflect/reflect_visit.hpp"
#include "core/safelock_debug.hpp"
#include "core/variable_visit.hpp"
#include "graphics/frame_buffer_meta.hpp"
#include "scene/base_meta.hpp"
#include "scene/terrain/terrain.hpp"
#include "texture/texture_meta.hpp"

namespace tesmo {
// Declared ahead of the descriptions below, which take in fields of these types, so that these
// overloads are already visible there. The definitions are further down, and the one for a tree
// calls the one for its root node.
void debug_form(DebugFormatter& f, const QuadTreeNode& node);
void debug_form(DebugFormatter& f, const QuadTree& tree);
void debug_form(DebugFormatter& f, const LockedQuadTree& tree);
void debug_form(DebugFormatter& f, const TerrainGeometry& geometry);
}  // namespace tesmo

// This table serves reflection only. The stored form is written by Layer::visit under keys of its
// own, such as "MaskPropertyName", so a field added here is not saved until that method visits it
// too.
TESMO_DESCRIBE(tesmo::Layer, "tesmo_impl::scene::terrain::Layer", "tesmo-impl",
               " Layers is a material Terrain can have as many layers as you want, but each layer slightly decreases "
               "performance, so keep amount of layers on reasonable level (1 - 5 should be enough for most cases).",
               TESMO_FIELD(material, .description = "Material of the layer."),
               TESMO_FIELD(mask_property_name, .description = "Name of the mask sampler property in the material."),
               TESMO_FIELD(height_map_property_name,
                           .description = "Name of the height map sampler property in the material."),
               TESMO_FIELD(hole_mask_property_name,
                           .description = "Name of the hole mask sampler property in the material."),
               TESMO_FIELD(node_uv_offsets_property_name,
                           .description = "Name of the node uv offsets property in the material."))

TESMO_DESCRIBE(
    tesmo::TerrainChunk, "tesmo_impl::scene::terrain::Chunk", "tesmo-impl",
    " Chunk is smaller block of a terrain. Terrain can have as many chunks as you need, which always arranged in "
    "a grid. You can add chunks from any side of a terrain. Chunks could be considered as a \"sub-terrain\", which "
    "could use its own set of materials for layers.",
    ::tesmo::make_field("quad_tree", &Self::quad_tree_, {.hidden = true, .skip_visit = true}),
    ::tesmo::make_field("heightmap", &Self::heightmap_,
                        {.description = " Height map of the chunk. You can assign a custom height map image here. "
                                        "Keep in mind, that only Red channel will be used! The assigned texture "
                                        "will be automatically converted to internal format suitable for "
                                        "terrain needs."}),
    ::tesmo::make_field("hole_mask", &Self::hole_mask_, {.hidden = true}),
    ::tesmo::make_field("position", &Self::position_, {.hidden = true}),
    ::tesmo::make_field("physical_size", &Self::physical_size_, {.hidden = true}),
    ::tesmo::make_field("height_map_size", &Self::height_map_size_, {.hidden = true}),
    ::tesmo::make_field("block_size", &Self::block_size_, {.hidden = true}),
    ::tesmo::make_field("grid_position", &Self::grid_position_, {.hidden = true}),
    ::tesmo::make_field("layer_masks", &Self::layer_masks_, {.hidden = true}),
    ::tesmo::make_field("height_map_modifications_count", &Self::height_map_modifications_count_, {.hidden = true}))

TESMO_DESCRIBE(
    tesmo::Terrain, "tesmo_impl::scene::terrain::Terrain", "tesmo-impl",
    " Terrain is a height field where each point has fixed coordinates in XZ plane, but variable Y coordinate. "
    "It can be used to create landscapes. It supports multiple layers, where each layer has its own material and "
    "mask.\n\n # Chunking\n\n Terrain itself does not define any geometry or rendering data, instead it uses one "
    "or more chunks for that purpose. Each chunk could be considered as a \"sub-terrain\". You can \"stack\" any "
    "amount of chunks from any side of the terrain. To do that, you define a range of chunks along each axis: "
    "`width_chunks` and `length_chunks`.\n\n # Layers\n\n Layer is a material with a blending mask. Layers are "
    "drawn one over another, the mask of each decides how much of it shows.\n\n # Level of detail\n\n Terrain "
    "has automatic LOD system, which means that the closest portions of it will be rendered with highest "
    "possible quality (defined by the resolution of height map and masks), while the furthest portions will be "
    "rendered with lowest quality. The size of the mesh block drawn at each level is `block_size`: a CDLOD-like "
    "quad tree without morphing.\n\n # Coordinate spaces\n\n Local space is the node's, in metres. A chunk's grid "
    "position counts chunks; its height map counts texels, with a one-texel margin that holds the neighbours' "
    "heights.",
    ::tesmo::make_field("base", &Self::base, {}), ::tesmo::make_field("holes_enabled", &Self::holes_enabled_, {}),
    ::tesmo::make_field("layers", &Self::layers_, {}),
    ::tesmo::make_field("chunk_size", &Self::chunk_size_,
                        {.description = " Size of the chunk, in meters. This value becomes the physical size of "
                                        "newly created chunks.",
                         .min = 0.001}),
    ::tesmo::make_field("width_chunks", &Self::width_chunks_,
                        {.description = " Min and max 'coordinate' of chunks along X axis. Modifying this will "
                                        "create new chunks or destroy existing chunks.",
                         .step = 1.0}),
    ::tesmo::make_field("length_chunks", &Self::length_chunks_,
                        {.description = " Min and max 'coordinate' of chunks along Y axis. Modifying this will "
                                        "create new chunks or destroy existing chunks.",
                         .step = 1.0}),
    ::tesmo::make_field(
        "height_map_size", &Self::height_map_size_,
        {.description = " Size of the height map per chunk, in pixels. Warning: any change to this value will "
                        "result in resampling! Each dimension should be three greater than some power of 2, such "
                        "as 7 = 4 + 3, 11 = 8 + 3, 19 = 16 + 3, and so on. This is important because when chunks "
                        "are being split into quadrants for LOD, the splits must always happen along its "
                        "vertices, and there should be an equal number of vertices on each side of each split.",
         .min = 2.0,
         .step = 1.0}),
    ::tesmo::make_field(
        "block_size", &Self::block_size_,
        {.description = " Size of the mesh block that will be scaled to various sizes to render the terrain at "
                        "various levels of detail, as measured by counting vertices along each dimension. Each "
                        "dimension should be one greater than some power of 2, such as 5 = 4 + 1, 9 = 8 + 1, "
                        "17 = 16 + 1, and so on. This helps the vertices of the block to align with the pixels of "
                        "the height data texture.",
         .min = 8.0,
         .step = 1.0}),
    ::tesmo::make_field("mask_size", &Self::mask_size_,
                        {.description = " Size of the blending mask per chunk, in pixels. Warning: any change to "
                                        "this value will result in resampling!",
                         .min = 1.0,
                         .step = 1.0}),
    ::tesmo::make_field("chunks", &Self::chunks_, {.fixed_size = true}),
    ::tesmo::make_field("bounding_box_dirty", &Self::bounding_box_dirty_, {.hidden = true, .skip_visit = true}),
    ::tesmo::make_field("bounding_box", &Self::bounding_box_, {.hidden = true, .skip_visit = true}),
    ::tesmo::make_field("geometry", &Self::geometry_, {.hidden = true, .skip_visit = true}))

TESMO_NODE_KIND_DERIVED_TYPES(tesmo::Terrain)

namespace tesmo {

// ---- Debug texts.

void debug_form(DebugFormatter& f, const QuadTreeNode& node) {
  // Printing a node prints its whole subtree, because the children are formatted through the same
  // path. The recursion ends at the leaves, which have no nested record.
  DebugRecord(f, "QuadTreeNode")
      .field("size", [&](DebugFormatter& g) { debug_value(g, node.size); })
      .field("position", [&](DebugFormatter& g) { debug_value(g, node.position); })
      .field("kind",
             [&](DebugFormatter& g) {
               // The kind is worked out from is_leaf() rather than held in a field. A root split
               // once prints as a Branch whose four children each print as Leaf.
               if (node.is_leaf()) {
                 g.write("Leaf");
               } else {
                 DebugRecord(g, "Branch").field("leafs", [&](DebugFormatter& h) { debug_value(h, node.leafs); }).finish();
               }
             })
      .field("level", [&](DebugFormatter& g) { debug_unsigned(g, node.level); })
      .field("min_height", [&](DebugFormatter& g) { debug_float(g, node.min_height); })
      .field("max_height", [&](DebugFormatter& g) { debug_float(g, node.max_height); })
      .finish();
}

void debug_form(DebugFormatter& f, const QuadTree& tree) {
  // The output grows with the tree: a root with three levels below it prints 1 + 4 + 16 + 64 = 85
  // node records.
  DebugRecord(f, "QuadTree")
      .field("root", [&](DebugFormatter& g) { debug_form(g, tree.root); })
      .field("max_level", [&](DebugFormatter& g) { debug_unsigned(g, tree.max_level); })
      .field("height_mod_count", [&](DebugFormatter& g) { debug_unsigned(g, tree.height_mod_count); })
      .finish();
}

// The tree is shown through its mutex and not by locking it here, so the treatment of a lock that
// is already held is left to the mutex's own debug form.
void debug_form(DebugFormatter& f, const LockedQuadTree& tree) { debug_value(f, tree.mutex()); }

void debug_form(DebugFormatter& f, const TerrainGeometry& geometry) {
  DebugRecord(f, "TerrainGeometry")
      .field("data", [&](DebugFormatter& g) { debug_value(g, geometry.data); })
      .field("quadrants",
             [&](DebugFormatter& g) {
               // The ranges are listed in index order, the order that the quadrant flags of a
               // selected node use as well.
               DebugList list(g);
               for (const ElementRange& range : geometry.quadrants)
                 list.item([&](DebugFormatter& h) { debug_form(h, range); });
               list.finish();
             })
      .finish();
}

// ---- Stored forms.

VisitResult Layer::visit(std::string_view name, Visitor& visitor) {
  // The region object is held until the function returns, so that every visit below happens inside
  // the region. If it can't be entered, the error goes back before a field has been touched.
  auto region = TESMO_TRY(visitor.enter_region(name));
  TESMO_TRY_VOID(material.visit("Material", visitor));
  // The material and this name are required: a failure in either ends the visit. The results of
  // the three names that follow are dropped, so a file without them leaves the members at their
  // defaults, for instance "holeMaskTexture" for the hole mask.
  TESMO_TRY_VOID(tesmo::visit(mask_property_name, "MaskPropertyName", visitor));
  (void)tesmo::visit(height_map_property_name, "HeightMapPropertyName", visitor);
  (void)tesmo::visit(hole_mask_property_name, "HoleMaskPropertyName", visitor);
  (void)tesmo::visit(node_uv_offsets_property_name, "NodeUvOffsetsPropertyName", visitor);
  return {};
}

// Stores the data a chunk can't work out for itself. The world position and the quad tree are not
// written: reading derives them from the grid position, the sizes and the height map. The calls
// for the fields stand in one fixed order, used for both reading and writing.
VisitResult TerrainChunk::visit(std::string_view name, Visitor& visitor) {
  auto region = TESMO_TRY(visitor.enter_region(name));
  // Writing stores this 0; reading replaces it with the stored number. Any other number skips the
  // fields below and still returns success, leaving them as they were.
  uint8_t version = 0;
  VisitResult result = tesmo::visit(version, "Version", visitor);
  if (result.is_ok() && version == 0) {
    // The lambda gives the TRY macros a scope to return from. A failed field then ends only this
    // block, and the steps after it still run when reading.
    result = [&]() -> VisitResult {
      TESMO_TRY_VOID(tesmo::visit(heightmap_, "Heightmap", visitor));
      TESMO_TRY_VOID(tesmo::visit(hole_mask_, "HoleMask", visitor));
      TESMO_TRY_VOID(tesmo::visit(physical_size_, "PhysicalSize", visitor));
      TESMO_TRY_VOID(tesmo::visit(height_map_size_, "HeightMapSize", visitor));
      TESMO_TRY_VOID(tesmo::visit(layer_masks_, "LayerMasks", visitor));
      TESMO_TRY_VOID(tesmo::visit(grid_position_, "GridPosition", visitor));
      // Must follow both PhysicalSize and GridPosition, whose values it multiplies. Grid position
      // (1, 0) with a size of (16, 16) gives (16, 0, 0). Grid y maps to world z, and the height is
      // left at 0.
      if (visitor.is_reading())
        position_ = Vector3(static_cast<float>(grid_position_.x) * physical_size_.x, 0.0f,
                            static_cast<float>(grid_position_.y) * physical_size_.y);
      return tesmo::visit(block_size_, "BlockSize", visitor);
    }();
  }
  // Runs last because the tree is built from the height map, its size and the block size, all of
  // which have been read by now. It also runs after a failed read or another version, so the tree
  // matches whatever the fields hold at that point.
  if (visitor.is_reading()) rebuild_quad_tree();
  return result;
}

namespace {

// What a read terrain must hold before it may be drawn, edited or copied: a height map of the
// terrain's size at least 3 a side, every chunk's loaded, a rectangle of that size in 4-byte
// pixels, and a block of at least 2 a side (the block divides by its size less one).
constexpr uint32_t MAX_READ_BLOCK_SIDE = 1025;
// Both limits are inclusive: a side of 4096 passes and 4097 does not. At one byte a texel the
// largest mask takes 4096 * 4096 = 16,777,216 bytes, and the largest block has 1025 * 1025 =
// 1,050,625 vertices of 48 bytes.
constexpr uint32_t MAX_READ_MASK_SIDE = 4096;

// Returns the text of the first problem found, or nothing if the terrain passes. The terrain's own
// sizes are tested before the chunks, because the chunk checks measure against them. The powers of
// two that check_setup asks for are not tested here, so a 260-texel map can be read and is
// reported later by check_setup.
std::optional<std::string> check_read_terrain(const Terrain& terrain) {
  const UVector2 map = terrain.height_map_size(), block = terrain.block_size();
  // One texel on each side is margin, so a side of 3 leaves a single vertex and a side of 2 would
  // leave none.
  if (map.x < 3 || map.y < 3)
    return fmt::format("The height map size of a terrain must be at least 3 on each axis, not ({}, {})!", map.x, map.y);
  if (block.x < 2 || block.y < 2)
    return fmt::format("The block size of a terrain must be at least 2 on each axis, not ({}, {})!", block.x, block.y);
  // Neither the block mesh nor the masks made for layers without one are backed by bytes of the
  // file, so their sizes are held to what a terrain can use before anything is allocated.
  if (block.x > MAX_READ_BLOCK_SIDE || block.y > MAX_READ_BLOCK_SIDE)
    return fmt::format("The block size of a terrain must be at most {} on each axis, not ({}, {})!",
                       MAX_READ_BLOCK_SIDE, block.x, block.y);
  // The limit applies to each axis and not to the area: (4097, 1) is refused although it is only
  // 4097 bytes.
  const UVector2 mask = terrain.mask_size();
  if (mask.x > MAX_READ_MASK_SIDE || mask.y > MAX_READ_MASK_SIDE)
    return fmt::format("The mask size of a terrain must be at most {} on each axis, not ({}, {})!",
                       MAX_READ_MASK_SIDE, mask.x, mask.y);
  // A terrain without chunks passes on its sizes alone. That is how a file of another version,
  // which fills in no chunks, gets through with the default sizes.
  for (const TerrainChunk& chunk : terrain.chunks()) {
    const IVector2 at = chunk.grid_position();
    // Each chunk stores its own copy of the size. Once the two are known to agree, the texture
    // below has to be compared with the terrain's size only.
    if (chunk.height_map_size() != map)
      return fmt::format("Terrain chunk ({}, {}) has a height map size of ({}, {}), the terrain one of ({}, {})!", at.x,
                         at.y, chunk.height_map_size().x, chunk.height_map_size().y, map.x, map.y);
    if (!chunk.heightmap()) return fmt::format("Terrain chunk ({}, {}) has no height map!", at.x, at.y);
    auto texture = chunk.heightmap()->data_ref();
    // The state is taken from the header first, since the lines below go on to the texture's data
    // through the same reference.
    if (!texture.header().state.is_ok()) return fmt::format("The height map of terrain chunk ({}, {}) is not loaded!", at.x, at.y);
    // Gives null for a texture of any other kind, which is why the condition below tests the
    // pointer before it reads the width. The pixels are read last, once the dimensions are right.
    // Widening to size_t keeps the count from wrapping where size_t has 64 bits: 65536 * 65536
    // would be 0 in 32 bits. A 7x7 map needs 49 values of 4 bytes, 196 in all, so an 8-bit texture
    // with 49 bytes is refused.
    const auto* rectangle = texture->kind.get_if<TextureKind::Rectangle>();
    if (!rectangle || rectangle->width != map.x || rectangle->height != map.y ||
        !read_height_values(texture.get(), size_t{map.x} * map.y))
      return fmt::format("The height map of terrain chunk ({}, {}) is not a {}x{} rectangle of 4-byte pixels!", at.x,
                         at.y, map.x, map.y);
  }
  return std::nullopt;
}

}  // namespace

// Reads or writes the fields, and on reading goes on to check them and then build what is not
// stored: missing layer masks and the block mesh. A failed read returns its error but leaves the
// fields it had already filled, so the terrain should not be used after one.
VisitResult Terrain::visit(std::string_view name, Visitor& visitor) {
  auto region = TESMO_TRY(visitor.enter_region(name));
  uint8_t version = 0;
  VisitResult result = tesmo::visit(version, "Version", visitor);
  if (result.is_ok() && version == 0) {
    // As in a chunk, the lambda keeps a failed field from leaving the whole function, so the
    // bounding box is still marked dirty below.
    result = [&]() -> VisitResult {
      TESMO_TRY_VOID(base.visit("Base", visitor));
      TESMO_TRY_VOID(tesmo::visit(holes_enabled_, "HolesEnabled", visitor));
      TESMO_TRY_VOID(tesmo::visit(layers_, "Layers", visitor));
      TESMO_TRY_VOID(tesmo::visit(chunk_size_, "ChunkSize", visitor));
      TESMO_TRY_VOID(tesmo::visit(width_chunks_, "WidthChunks", visitor));
      TESMO_TRY_VOID(tesmo::visit(length_chunks_, "LengthChunks", visitor));
      TESMO_TRY_VOID(tesmo::visit(height_map_size_, "HeightMapSize", visitor));
      TESMO_TRY_VOID(tesmo::visit(block_size_, "BlockSize", visitor));
      TESMO_TRY_VOID(tesmo::visit(mask_size_, "MaskSize", visitor));
      // Each chunk's own visit restores its position and rebuilds its quad tree, so the chunks are
      // complete before the terrain checks them.
      return tesmo::visit(chunks_, "Chunks", visitor);
    }();
  }
  // Writing ends here. The terrain is not checked on the way out, so one that breaks the rules is
  // written without complaint and refused when it is read.
  if (!visitor.is_reading()) return result;
  // Only a read that has succeeded so far is checked, so an earlier error is passed on and not
  // replaced by a complaint about half-filled fields.
  if (result.is_ok()) {
    if (auto problem = check_read_terrain(*this)) result = Err{VisitError::user(std::move(*problem))};
  }
  // Comes after the check, because the masks made here take the terrain's mask size, which the
  // check has just limited.
  if (result.is_ok()) add_missing_layer_masks();
  // Done on failure too: chunks or ranges may have been replaced before the error, and a box
  // computed earlier would no longer fit them.
  mark_bounding_box_dirty();
  // The mesh is made only from a block size that passed, as a side of 1 would divide by zero. With
  // the default block of 33 it has 33 * 33 = 1089 vertices, also when a file of another version
  // left the sizes untouched.
  if (result.is_ok()) geometry_ = TerrainGeometry::create(*block_size_);
  return result;
}

// ---- Reflection. Assignments by name of the sizes, ranges, layers and the hole switch go through
// the editing operations; a value of another type comes back with the field's type name.

class TerrainInfo final : public RecordInfo<Terrain> {
 public:
  // Compares the name with each field that has an editing operation, and hands the result to the
  // callback. On success that is the previous value, boxed, which lets a caller undo the
  // assignment by assigning it back.
  void set_field(void* self, std::string_view name, ReflectBox value,
                 FunctionRef<void(SetFieldResult)> f) const override {
    // The cast is unchecked: self must point to a Terrain.
    Terrain& t = *static_cast<Terrain*>(self);
    if (name == "layers")
      return route<std::vector<Layer>>(std::move(value), f, [&](std::vector<Layer> v) { return t.set_layers(std::move(v)); });
    if (name == "chunk_size") return route<Vector2>(std::move(value), f, [&](Vector2 v) { return t.set_chunk_size(v); });
    if (name == "block_size") return route<UVector2>(std::move(value), f, [&](UVector2 v) { return t.set_block_size(v); });
    if (name == "mask_size") return route<UVector2>(std::move(value), f, [&](UVector2 v) { return t.set_mask_size(v); });
    if (name == "height_map_size")
      return route<UVector2>(std::move(value), f, [&](UVector2 v) { return t.set_height_map_size(v); });
    if (name == "holes_enabled") return route<bool>(std::move(value), f, [&](bool v) { return t.set_holes_enabled(v); });
    // resize takes both ranges at once, so the unchanged axis is passed along with the new one.
    if (name == "width_chunks")
      return route<Range<int32_t>>(std::move(value), f, [&](Range<int32_t> v) {
        // Copied before the resize, which overwrites the range that has to be returned.
        const Range<int32_t> old = t.width_chunks();
        t.resize(v, t.length_chunks());
        return old;
      });
    if (name == "length_chunks")
      return route<Range<int32_t>>(std::move(value), f, [&](Range<int32_t> v) {
        // The same order as for the width: the old range is saved first.
        const Range<int32_t> old = t.length_chunks();
        t.resize(t.width_chunks(), v);
        return old;
      });
    // Names without an editing operation of their own, such as "base" and "chunks", get the plain
    // assignment, and so do names that aren't fields.
    RecordInfo<Terrain>::set_field(self, name, std::move(value), f);
  }

 private:
  // Unpacks the box as a T, runs the operation and boxes what it returns. The callback is called
  // exactly once on either path, and the operation runs only if the type matched.
  template <class T, class Apply>
  static void route(ReflectBox value, FunctionRef<void(SetFieldResult)> f, Apply apply) {
    // On a mismatch take gives the box back as its error, so the caller's value is returned inside
    // the failure and not lost. A float assigned to "block_size" comes back with the type name
    // "glm::vec<2, u32>".
    Result<T, ReflectBox> incoming = take<T>(std::move(value));
    if (incoming.is_err())
      return f(Err{FieldSetError{FieldTypeMismatch{reflect_info<T>().type_name(), std::move(incoming).error()}}});
    f(ReflectBox::make(apply(std::move(incoming).value())));
  }
};

// A chunk's height map assigned by name is converted and installed by set_height_map.
class TerrainChunkInfo final : public RecordInfo<TerrainChunk> {
 public:
  void set_field(void* self, std::string_view name, ReflectBox value,
                 FunctionRef<void(SetFieldResult)> f) const override {
    // Only the height map needs converting; every other field of a chunk is assigned directly.
    if (name != "heightmap") return RecordInfo<TerrainChunk>::set_field(self, name, std::move(value), f);
    using Value = std::optional<TextureResource>;
    // The type asked for is the optional, as in the field itself, so a caller can also pass an
    // empty one. set_height_map then decides what to do with it.
    Result<Value, ReflectBox> incoming = take<Value>(std::move(value));
    if (incoming.is_err())
      return f(Err{FieldSetError{FieldTypeMismatch{reflect_info<Value>().type_name(), std::move(incoming).error()}}});
    TerrainChunk& chunk = *static_cast<TerrainChunk*>(self);
    // An image that set_height_map turns down is not an error here. The callback receives the map
    // that is still in place, just as it would receive the old one after a successful change.
    f(ReflectBox::make(chunk.set_height_map(std::move(incoming).value())));
  }
};

// Picks the class above in place of the general record table. A specialization has to be declared
// before anything instantiates the template for that type, so this stays ahead of the
// TESMO_REFLECT lines.
template <>
struct InfoOf<Terrain> {
  using type = TerrainInfo;
};
// The same choice for chunks. Without it an assigned height map would be stored as it came, with
// no conversion or size check.
template <>
struct InfoOf<TerrainChunk> {
  using type = TerrainChunkInfo;
};

}  // namespace tesmo

// These come last because they need both the descriptions and the InfoOf choices. Other programs,
// such as the terrain's tests, declare the layer's table as an extern template and link to the one
// built here.
TESMO_REFLECT(tesmo::Layer)
TESMO_REFLECT(tesmo::TerrainChunk)
TESMO_REFLECT(tesmo::Terrain)
// The table of the terrain's layer list, built here once: the terrain's tests reflect a list of
// layers without the layer's description.
template const tesmo::TypeInfo& tesmo::reflect_info<std::vector<tesmo::Layer>>();
