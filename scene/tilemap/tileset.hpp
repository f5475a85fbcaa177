// Tile sets: the resource ("tileset" files) that describes every tile a tile map can show. Tiles
// are grouped into pages on an integer grid: an atlas page cuts one material into equal tiles, a
// freeform page holds tiles with their own material and corners, a transform page arranges
// references to other tiles so their rotated and flipped variants can be found, and an animation
// page arranges references in rows that play as sequences. Tiles carry a tint, colliders on named
// collider layers and values on named, typed property layers.
//
// Grid convention: positions grow to the right in x and upward in y; on an atlas page the tile
// in material column c and row r (from the top) has position (c, -1 - r).
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

#include "core/color.hpp"
#include "core/machine_word.hpp"
#include "core/math/values.hpp"
#include "core/sstorage.hpp"
#include "core/uuid.hpp"
#include "material/material_data.hpp"
#include "resource/loader.hpp"
#include "resource/resource.hpp"
#include "scene/tilemap/tile_handle.hpp"

namespace tesmo {

class ResourceManager;
class ResourceManagerState;

// ---- Colliders of tiles.

struct CustomTileCollider final : ResourceData {
  static constexpr Uuid TYPE_UUID = Uuid::from_u128(0x118da556a4444bd9ull, 0xbd8812d78d26107full);
  static constexpr std::string_view TYPE_NAME = "tesmo_impl::scene::tilemap::tile_collider::CustomTileCollider";

  std::vector<Vector2> vertices;  // tile space: the tile spans (0, 0) to (1, 1)
  std::vector<TriangleDefinition> triangles;

  // "(0, 0) (1, 1) (1, 0) [0, 1, 2]": the vertices, then the triangles.
  std::string text() const;

  std::string debug_text() const override;
  // "Vertices" and "Triangles"; a triangle naming a vertex past the list fails the read.
  VisitResult visit(std::string_view name, Visitor& visitor) override;
  Uuid type_uuid() const override { return TYPE_UUID; }
  // A custom collider lives embedded in its tile set: it cannot be saved on its own.
  bool can_be_saved() const override { return false; }
  std::unique_ptr<ResourceData> try_clone_box() const override;
};
using CustomTileColliderResource = Resource<CustomTileCollider>;

namespace tile_collider {
struct None {
  bool operator==(const None&) const = default;
};
struct Rectangle {  // the whole tile square
  bool operator==(const Rectangle&) const = default;
};
struct Mesh {  // nothing in the engine gives it geometry yet
  bool operator==(const Mesh&) const = default;
};
}  // namespace tile_collider

// Stored ids 0 None, 1 Rectangle, 2 Custom, 3 Mesh.
using TileCollider =
    std::variant<tile_collider::None, tile_collider::Rectangle, CustomTileColliderResource, tile_collider::Mesh>;
// "None", "Rectangle", "Custom(" the collider's text ")" or "Custom(unloaded)", "Mesh".
std::string tile_collider_text(const TileCollider& collider);

// ---- Property layers and values.

enum class TileSetPropertyType : uint32_t { I32 = 0, F32 = 1, String = 2, NineSlice = 3 };

// Nine values for the centre, the edges and the corners of a tile (a 3 x 3 grid, row by row).
struct NineI8 {
  std::array<int8_t, 9> values{};
  // A fixed array: "Length" (at most 9; fewer reads only so many) and the fields "Item<i>".
  VisitResult visit(std::string_view name, Visitor& visitor);
  bool operator==(const NineI8&) const = default;
};

namespace property_value {
struct NineSlice {
  NineI8 value;
  bool operator==(const NineSlice&) const = default;
};
}  // namespace property_value

// Stored ids 0 I32, 1 F32, 2 String, 3 NineSlice, matching TileSetPropertyType.
using TileSetPropertyValue = std::variant<int32_t, float, ImmutableString, property_value::NineSlice>;

// Stored ids 0 I8, 1 I32, 2 F32.
using NamableValue = std::variant<int8_t, int32_t, float>;

struct NamedValue {
  std::string name;
  NamableValue value;
  Color color = Color::WHITE;
  bool operator==(const NamedValue&) const = default;
};

struct TileSetColliderLayer {
  Uuid uuid;
  ImmutableString name;
  Color color = Color::WHITE;
  bool operator==(const TileSetColliderLayer&) const = default;
};

struct TileSetPropertyLayer {
  Uuid uuid;
  ImmutableString name;
  TileSetPropertyType prop_type = TileSetPropertyType::I32;
  std::vector<NamedValue> named_values;
  bool operator==(const TileSetPropertyLayer&) const = default;
};

// ---- Tiles and pages.

struct TileData {
  std::unordered_map<Uuid, TileCollider, FxHasher> colliders;  // by collider layer
  Color color = Color::WHITE;
  std::unordered_map<Uuid, TileSetPropertyValue, FxHasher> properties;  // by property layer
  bool operator==(const TileData&) const = default;
};

// The pixel corners of a tile inside its material's texture, one by one, so a tile may be flipped
// or turned against its material.
struct TileBounds {
  UVector2 left_top_corner{0};
  UVector2 right_top_corner{0};
  UVector2 right_bottom_corner{0};
  UVector2 left_bottom_corner{0};
  bool operator==(const TileBounds&) const = default;
};

struct TileMaterialBounds {
  // A fresh embedded material of the built-in tile shader.
  TileMaterialBounds();
  MaterialResource material;
  TileBounds bounds;
};

struct TileDefinition {
  TileMaterialBounds material_bounds;
  TileData data;
};

struct TileMaterial {
  // A copy of the built-in tile material, 16 x 16 pixel tiles, no tiles.
  TileMaterial();
  MaterialResource material;
  UVector2 tile_size{16, 16};
  TileGridMap<TileData> tiles;
};

struct TransformSetTiles {
  Tiles tiles;
};

struct AnimationTiles {
  float frame_rate = 12.0f;
  Tiles tiles;
};

// The variants hold their content as one positional value: "Atlas@0", Atlas(TileMaterial { .. }).
namespace page_source {
struct Atlas {
  TileMaterial value;
};
struct Freeform {
  TileGridMap<TileDefinition> value;
};
struct Transform {
  TransformSetTiles value;
};
struct Animation {
  AnimationTiles value;
};
}  // namespace page_source

// Stored ids 0 Atlas, 1 Freeform, 2 Transform, 3 Animation.
struct TileSetPageSource : std::variant<page_source::Atlas, page_source::Freeform, page_source::Transform,
                                        page_source::Animation> {
  using Variant =
      std::variant<page_source::Atlas, page_source::Freeform, page_source::Transform, page_source::Animation>;
  using Variant::Variant;
  TileSetPageSource() : Variant(page_source::Atlas{}) {}

  // Whether the page's own map (its material's tiles, its definitions or its cells) has the key.
  bool contains_tile(IVector2 position) const;
};

struct TileSetPage {
  TileDefinitionHandle icon;
  TileSetPageSource source;
};

struct TileAnimation {
  TileDefinitionHandle start;  // the animation page and the sequence's first cell
  int32_t length = 1;
  bool operator==(const TileAnimation&) const = default;
};

struct AnimationRef {
  Usize index;     // into the animations
  int32_t offset;  // frame within the sequence
  bool operator==(const AnimationRef&) const = default;
};

struct AnimationCache {
  std::unordered_map<TileDefinitionHandle, AnimationRef, FxHasher> handle_to_animation;
  std::vector<TileAnimation> animations;
};

struct ChangeFlag {
  bool value = false;
};

// ---- Lookups.

enum class TileSetStage : uint32_t { WholePage = 0, PageCell = 1 };

struct TileSetPosition {
  TileSetStage stage = TileSetStage::PageCell;
  IVector2 page{0};
  IVector2 tile{0};  // ignored for WholePage

  static TileSetPosition cell(TileDefinitionHandle handle) {
    return {TileSetStage::PageCell, IVector2(handle.page), IVector2(handle.tile)};
  }
};

struct TileRenderData {
  std::optional<TileMaterialBounds> material_bounds;
  Color color = Color::WHITE;
  bool is_empty = false;  // the cell shows the empty handle: nothing to draw
};

// The colour of a tile that cannot be resolved: drawn untextured.
inline constexpr Color MISSING_TILE_COLOR = Color(255, 105, 180, 255);

struct TileSet final : ResourceData {
  static constexpr Uuid TYPE_UUID = Uuid::from_u128(0x7b7e057ba41e4150ull, 0xab3b0ae99f4024f0ull);
  static constexpr std::string_view TYPE_NAME = "tesmo_impl::scene::tilemap::tileset::TileSet";

  AnimationCache animation_map;
  std::unordered_map<TileDefinitionHandle, TileDefinitionHandle, FxHasher> transform_map;
  std::unordered_map<IVector2, TileSetPage, FxHasher> pages;
  std::vector<TileSetColliderLayer> colliders;
  std::vector<TileSetPropertyLayer> properties;
  ChangeFlag change_flag;

  // The caches that are never stored, rebuilt after a load.
  void rebuild_transform_map();
  void rebuild_animation_cache();

  // ---- Lookups, read-only, with the resource locked by the caller.
  bool is_missing_tile(const TileSetPosition& position) const;
  bool page_has_tile(IVector2 page, IVector2 tile) const;
  std::optional<TileDefinitionHandle> resolve_position(const TileSetPosition& position) const;
  bool is_material_tile(TileDefinitionHandle handle) const;
  std::optional<TileMaterialBounds> tile_bounds(const TileSetPosition& position) const;
  const TileData* tile_data(const TileSetPosition& position) const;
  std::optional<TileRenderData> tile_render_data(const TileSetPosition& position) const;
  std::optional<TileDefinitionHandle> animated_version(float time, TileDefinitionHandle handle) const;

  // ---- As resource data: "Pages", "Colliders", "Properties"; saved in the text form.
  std::string debug_text() const override;
  VisitResult visit(std::string_view name, Visitor& visitor) override;
  Uuid type_uuid() const override { return TYPE_UUID; }
  Result<void, std::string> save(std::string_view path) override;
  bool can_be_saved() const override { return true; }
  std::unique_ptr<ResourceData> try_clone_box() const override;
  std::optional<ReflectRef> as_reflect() override;
};
using TileSetResource = Resource<TileSet>;

// The data of a locked resource when it is loaded with data of type T.
template <class T>
const T* loaded_data(const ResourceHeader& header) {
  if (!header.state.is_ok()) return nullptr;
  const ResourceData* data = header.state.data();
  return data && data->type_uuid() == T::TYPE_UUID ? static_cast<const T*>(data) : nullptr;
}

// The built-in tile material: the tile shader with no bindings, Ok under the fixed uuid
// 36bf5b66-b4fa-4bca-80eb-33a271d8f825, made once on first use. Pages take copies of it.
const MaterialResource& builtin_tile_material();

// Reads a tile set from either form (fewer than four bytes or another beginning is the visitor's
// not-supported-format error), resource references through the manager, and rebuilds its caches.
Result<TileSet, VisitError> load_tile_set_from_bytes(std::span<const uint8_t> bytes, const ResourceManager& manager);

class TileSetLoader final : public ResourceLoader {
 public:
  explicit TileSetLoader(const ResourceManager& manager);
  std::vector<std::string_view> extensions() const override { return {"tileset"}; }
  bool is_native_extension(std::string_view extension) const override;
  bool supports_extension(std::string_view extension) const override { return is_native_extension(extension); }
  Uuid data_type_uuid() const override { return TileSet::TYPE_UUID; }
  LoaderFuture load(std::string path, std::shared_ptr<ResourceIo> io) override;

 private:
  std::weak_ptr<Mutex<ResourceManagerState>> manager_;
};

// ---- Visits of the value types, for the other tile-map files.
VisitResult visit(TileCollider& collider, std::string_view name, Visitor& visitor);
VisitResult visit(TileSetPropertyValue& value, std::string_view name, Visitor& visitor);
VisitResult visit(TileData& data, std::string_view name, Visitor& visitor);
VisitResult visit(Tiles& tiles, std::string_view name, Visitor& visitor);

}  // namespace tesmo

template <>
struct std::variant_size<tesmo::TileSetPageSource> : std::variant_size<tesmo::TileSetPageSource::Variant> {};
template <std::size_t I>
struct std::variant_alternative<I, tesmo::TileSetPageSource>
    : std::variant_alternative<I, tesmo::TileSetPageSource::Variant> {};

// Tables instantiated in scene/tilemap/tileset_reflect.cpp and tile_value_reflect.cpp.
extern template const tesmo::TypeInfo& tesmo::reflect_info<tesmo::TileDefinitionHandle>();
extern template const tesmo::TypeInfo& tesmo::reflect_info<tesmo::TileGridMap<tesmo::TileData>>();
extern template const tesmo::TypeInfo& tesmo::reflect_info<tesmo::NineI8>();
extern template const tesmo::TypeInfo& tesmo::reflect_info<tesmo::TileSetPropertyValue>();
extern template const tesmo::TypeInfo& tesmo::reflect_info<tesmo::TransformSetTiles>();
extern template const tesmo::TypeInfo& tesmo::reflect_info<tesmo::TileSetPageSource>();
