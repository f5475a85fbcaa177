// Descriptions of the tile-set, brush and tile-map types, and the visits the generic rules do not
// give, for the tile-map .cpp files that reflect, visit or print them. Private to scene/tilemap/.
#pragma once

#include "core/color_meta.hpp"
#include "core/math/values_meta.hpp"
#include "core/reflect/describe.hpp"
#include "core/reflect/math_reflect.hpp"
#include "core/reflect/reflect_impl.hpp"
#include "core/reflect/std_paths.hpp"
#include "core/visitor/visit.hpp"
#include "resource/manager.hpp"
#include "resource/resource_reflect.hpp"
#include "scene/tilemap/brush.hpp"
#include "scene/tilemap/data.hpp"
#include "scene/tilemap/tileset.hpp"

namespace tesmo {

// TileDefinitionHandle(page x,page y;tile x,tile y)
void debug_form(DebugFormatter& f, const TileDefinitionHandle& handle);
// NineI8[0 1 2/3 4 5/6 7 8]
void debug_form(DebugFormatter& f, const NineI8& nine);

// A grid is stored as its map: "Count", then "Item<i>" with "Key" and "Value".
template <class T>
VisitResult visit(TileGridMap<T>& grid, std::string_view name, Visitor& visitor) {
  // The map is visited under the grid's own name, with no region opened in between, so a grid and
  // a bare map leave the same layout in a document. Opening a region here would add a level, and
  // documents stored without it could no longer be read.
  return visit(grid.map, name, visitor);
}

// This is a named constant at namespace scope because Join takes it as a template argument, which
// a string literal cannot be. Being inline, it is one object across all units that include the
// header, so the Join built from it is the same type in each of them. The text ends in an open
// bracket on purpose: the path of the cell type follows it, and k_path_close ends the path.
inline constexpr std::string_view k_tile_grid_map_prefix = "tesmo_impl::scene::tilemap::tile_source::TileGridMap<";

// One partial specialisation serves grids of any cell type that has a path of its own. For a T
// without one the constraint fails and this description does not apply, so a new cell type needs
// its own description before a grid of it can be reflected.
template <HasTypePath T>
struct TypeMeta<TileGridMap<T>> {
  using Self = TileGridMap<T>;
  // The path is put together at compile time from three pieces: the prefix, the path of T and the
  // closing piece. Because T's path is part of it, a grid of handles and a grid of tile data have
  // different paths and are not taken for one type.
  static constexpr std::string_view type_path = Join<k_tile_grid_map_prefix, TypePath<T>::value, k_path_close>::value;
  static constexpr std::string_view package = "tesmo-impl";
  static constexpr std::string_view description = " A 2D grid that contains tile data.";
  // Reflection sees a grid as a wrapper around one field called "0". That name belongs to the
  // reflected view and does not turn up in documents, since the visit above goes straight to the
  // map. Changing it would affect code that looks fields up by name, not stored tile sets.
  static constexpr auto fields() { return std::make_tuple(TESMO_FIELD(map, .name = "0")); }
};

}  // namespace tesmo

// The descriptions stand outside the namespace and so name their types in full. The path is given
// by hand and may differ from the C++ name: TileMapChunk is described as data::Chunk and
// TileAnimation as tileset::Animation, so renaming a C++ type does not by itself change its path.
// Variant names follow the order of the alternatives, as with TileCollider, where
// tile_collider_text reads index 1 as Rectangle and index 2 as Custom. In TileSet the two caches
// and the change flag are marked skip_visit, which agrees with TileSet::visit leaving them out;
// keep the two in step when adding a field.
TESMO_DESCRIBE(tesmo::TileDefinitionHandle, "tesmo_impl::scene::tilemap::tile_source::TileDefinitionHandle",
               "tesmo-impl", " Position of a tile definition within some tile set",
               TESMO_FIELD(page, .description = " Position of the tile's page"),
               TESMO_FIELD(tile, .description = " Position of the tile definition within the page"))

TESMO_DESCRIBE(tesmo::Tiles, "tesmo_impl::scene::tilemap::tileset::Tiles", "tesmo-impl",
               " Tile handles by position.", TESMO_FIELD(grid, .name = "0"))

TESMO_DESCRIBE(tesmo::tile_collider::None, "tesmo_impl::scene::tilemap::tile_collider::TileCollider::None",
               "tesmo-impl", "")
TESMO_DESCRIBE(tesmo::tile_collider::Rectangle,
               "tesmo_impl::scene::tilemap::tile_collider::TileCollider::Rectangle", "tesmo-impl", "")
TESMO_DESCRIBE(tesmo::tile_collider::Mesh, "tesmo_impl::scene::tilemap::tile_collider::TileCollider::Mesh",
               "tesmo-impl", "")
TESMO_DESCRIBE_VARIANT(tesmo::TileCollider, "tesmo_impl::scene::tilemap::tile_collider::TileCollider", "tesmo-impl",
                       " Tile colliders are a part of tile data, a collider for each collider layer of the tile set.",
                       "None", "Rectangle", "Custom", "Mesh")

TESMO_DESCRIBE(tesmo::CustomTileCollider, "tesmo_impl::scene::tilemap::tile_collider::CustomTileCollider",
               "tesmo-impl", " A collider of any shape, given as triangles in tile space.", TESMO_FIELD(vertices),
               TESMO_FIELD(triangles))

TESMO_DESCRIBE_ENUM(tesmo::TileSetPropertyType, "tesmo_impl::scene::tilemap::property::TileSetPropertyType",
                    "tesmo-impl", {tesmo::TileSetPropertyType::I32, "I32"}, {tesmo::TileSetPropertyType::F32, "F32"},
                    {tesmo::TileSetPropertyType::String, "String"},
                    {tesmo::TileSetPropertyType::NineSlice, "NineSlice"})
TESMO_DESCRIBE_ENUM_DOC(tesmo::TileSetPropertyType,
                        " Each tile property needs to store a value to indicate what type of data will be stored in "
                        "that property, as the data type will affect how the editor allows users to edit the "
                        "property on each tile.")

TESMO_DESCRIBE(tesmo::NineI8, "tesmo_impl::scene::tilemap::property::NineI8", "tesmo-impl",
               " Storing a slice of 9 values in a tile is critical to some automatic tiling algorithms that need to "
               "be able identify the content of the edges, corners, or center of each tile.",
               TESMO_FIELD(values, .name = "0"))
TESMO_DESCRIBE(tesmo::property_value::NineSlice,
               "tesmo_impl::scene::tilemap::property::TileSetPropertyValue::NineSlice", "tesmo-impl", "",
               TESMO_FIELD(value, .name = "0"))
TESMO_DESCRIBE_VARIANT(tesmo::TileSetPropertyValue, "tesmo_impl::scene::tilemap::property::TileSetPropertyValue",
                       "tesmo-impl", " The data stored in a tile property.", "I32", "F32", "String", "NineSlice")
TESMO_DESCRIBE_VARIANT(tesmo::NamableValue, "tesmo_impl::scene::tilemap::property::NamableValue", "tesmo-impl",
                       " Named values can be either an integer or a float. It would make little sense to name a "
                       "string or a nine slice.",
                       "I8", "I32", "F32")

TESMO_DESCRIBE(tesmo::NamedValue, "tesmo_impl::scene::tilemap::property::NamedValue", "tesmo-impl",
               " A value with an associated name. Often certain values of a property have special meanings, and "
               "naming them makes them easier to recognise and to choose. The editor offers the names in a list "
               "and shows each tile's value in its color.",
               TESMO_FIELD(name, .description = " The label associated with the value."),
               TESMO_FIELD(value, .description = " The special value that is being named."),
               TESMO_FIELD(color, .description = " The color to represent this value in the editor"))

TESMO_DESCRIBE(tesmo::TileSetColliderLayer, "tesmo_impl::scene::tilemap::property::TileSetColliderLayer",
               "tesmo-impl",
               " Since a tile map may require multiple colliders to represent the diverse ways that physics objects "
               "may interact with the tiles, tile set data must allow each tile to include multiple values for its "
               "collider information.",
               TESMO_FIELD(uuid, .description = " The id number that identifies the collider"),
               TESMO_FIELD(name, .description = " The name of the collider"),
               TESMO_FIELD(color, .description = " The color that will be used to represent the collider in the "
                                                 "editor."))

TESMO_DESCRIBE(tesmo::TileSetPropertyLayer, "tesmo_impl::scene::tilemap::property::TileSetPropertyLayer",
               "tesmo-impl",
               " In order to allow tile properties to be easily edited, properties need to have consistent names and "
               "data types across all tiles in a tile set. A tile property layer represents the association between "
               "a property name and its data type, along with other information.",
               TESMO_FIELD(uuid, .description = " The id number that identifies this property"),
               TESMO_FIELD(name, .description = " The name of the property that will be shown in the editor and can "
                                                "be used access the value."),
               TESMO_FIELD(prop_type, .description = " The data type"),
               TESMO_FIELD(named_values, .description = " Pre-defined named values."))

TESMO_DESCRIBE(tesmo::TileData, "tesmo_impl::scene::tilemap::tileset::TileData", "tesmo-impl",
               " Miscellaneous data that is stored with the tile definition.",
               TESMO_FIELD(colliders, .description = " Colliders of the tile.", .optional = true),
               TESMO_FIELD(color, .description = " Color of the tile.", .optional = true),
               TESMO_FIELD(properties,
                           .description = " A custom set of properties. Properties could be used to assign additional "
                                          "information for tiles, such surface type (for example, lava, ice, dirt, "
                                          "etc.), physics properties and so on.",
                           .optional = true))

TESMO_DESCRIBE(tesmo::TileBounds, "tesmo_impl::scene::tilemap::tileset::TileBounds", "tesmo-impl",
               " Specify the pixel coordinates of each corner of a tile within some material. The corners are kept "
               "one by one, so that a tile may be turned or flipped against its material.",
               TESMO_FIELD(left_top_corner, .description = " The position of the tile's left-top corner within its "
                                                           "source material."),
               TESMO_FIELD(right_top_corner, .description = " The position of the tile's right-top corner within its "
                                                            "source material."),
               TESMO_FIELD(right_bottom_corner, .description = " The position of the tile's left-bottom corner within "
                                                               "its source material."),
               TESMO_FIELD(left_bottom_corner, .description = " The position of the tile's right-bottom corner within "
                                                              "its source material."))

TESMO_DESCRIBE(tesmo::TileMaterialBounds, "tesmo_impl::scene::tilemap::tileset::TileMaterialBounds", "tesmo-impl",
               " A tile's material resource and the rect within that material that should be rendered as the tile.",
               TESMO_FIELD(material, .description = " Material of the tile."),
               TESMO_FIELD(bounds, .description = " A rectangle that defines pixel coordinates range for the tile "
                                                  "within the material"))

TESMO_DESCRIBE(tesmo::TileDefinition, "tesmo_impl::scene::tilemap::tileset::TileDefinition", "tesmo-impl",
               " A definition of a tile of a freeform page: its material, its corners and its data.",
               TESMO_FIELD(material_bounds, .description = " The tile's material and its rectangle.", .optional = true),
               TESMO_FIELD(data, .description = " The tile's data.", .optional = true))

TESMO_DESCRIBE(tesmo::TileMaterial, "tesmo_impl::scene::tilemap::tileset::TileMaterial", "tesmo-impl",
               " A material resource plus the size of each tile, so that the tile set can carve up the material into "
               "tiles.",
               TESMO_FIELD(material, .description = " The source material."),
               TESMO_FIELD(tile_size, .description = " The size of each tile in pixels."),
               TESMO_FIELD(tiles, .description = " The tile data that goes along with each tile of the material."))

TESMO_DESCRIBE(tesmo::TransformSetTiles, "tesmo_impl::scene::tilemap::tileset::TransformSetTiles", "tesmo-impl",
               " The tile data for transform set pages of a [`TileSet`]. Transform set pages contain no material "
               "or tile data of their own; they hold handles of tiles on other pages, in groups of eight: the four "
               "quarter turns of a tile and the same four flipped horizontally.\n"
               "\n The tile set keeps, for every tile a transform set page refers to, the page and the cell where "
               "the reference stands, so the other turns of a tile are found from the tile itself. This map is not "
               "stored with the tile set: it is built again whenever a tile set is loaded, so it agrees with the "
               "pages read.",
               TESMO_FIELD(tiles, .hidden = true, .optional = true, .name = "0"))

TESMO_DESCRIBE(tesmo::AnimationTiles, "tesmo_impl::scene::tilemap::tileset::AnimationTiles", "tesmo-impl",
               " A page that contains no tile data, but contains handles referencing tiles on other pages and "
               "specifies how tiles animate over time. Each run of cells side by side in a row of the page is a "
               "sequence of frames: a tile standing in a sequence is drawn as each frame of the run in turn, at "
               "the page's frame rate, then the run starts afresh.",
               TESMO_FIELD(frame_rate, .description = " The speed of the animation in frames per second."),
               TESMO_FIELD(tiles, .hidden = true, .optional = true))

TESMO_DESCRIBE(tesmo::page_source::Atlas, "tesmo_impl::scene::tilemap::tileset::TileSetPageSource::Atlas",
               "tesmo-impl", "", TESMO_FIELD(value, .name = "0"))
TESMO_DESCRIBE(tesmo::page_source::Freeform, "tesmo_impl::scene::tilemap::tileset::TileSetPageSource::Freeform",
               "tesmo-impl", "", TESMO_FIELD(value, .name = "0"))
TESMO_DESCRIBE(tesmo::page_source::Transform, "tesmo_impl::scene::tilemap::tileset::TileSetPageSource::Transform",
               "tesmo-impl", "", TESMO_FIELD(value, .name = "0"))
TESMO_DESCRIBE(tesmo::page_source::Animation, "tesmo_impl::scene::tilemap::tileset::TileSetPageSource::Animation",
               "tesmo-impl", "", TESMO_FIELD(value, .name = "0"))
TESMO_DESCRIBE_VARIANT(tesmo::TileSetPageSource, "tesmo_impl::scene::tilemap::tileset::TileSetPageSource",
                       "tesmo-impl", " This is where tile set pages store their tile data.", "Atlas", "Freeform",
                       "Transform", "Animation")

TESMO_DESCRIBE(tesmo::TileSetPage, "tesmo_impl::scene::tilemap::tileset::TileSetPage", "tesmo-impl",
               " A tile set can contain multiple pages of tiles, and each page may have its own independent source "
               "of tile data.",
               TESMO_FIELD(icon, .description = " The tile that represents this page in the editor"),
               TESMO_FIELD(source, .description = " The source of the page's data."))

TESMO_DESCRIBE(tesmo::TileAnimation, "tesmo_impl::scene::tilemap::tileset::Animation", "tesmo-impl", "",
               TESMO_FIELD(start), TESMO_FIELD(length))
TESMO_DESCRIBE(tesmo::AnimationRef, "tesmo_impl::scene::tilemap::tileset::AnimationRef", "tesmo-impl", "",
               TESMO_FIELD(index), TESMO_FIELD(offset))
TESMO_DESCRIBE(tesmo::AnimationCache, "tesmo_impl::scene::tilemap::tileset::AnimationCache", "tesmo-impl", "",
               TESMO_FIELD(handle_to_animation), TESMO_FIELD(animations))
TESMO_DESCRIBE(tesmo::ChangeFlag, "tesmo_impl::scene::tilemap::tileset::ChangeFlag", "tesmo-impl", "",
               TESMO_FIELD(value, .name = "0"))

TESMO_DESCRIBE(tesmo::TileSet, "tesmo_impl::scene::tilemap::tileset::TileSet", "tesmo-impl",
               " Tile set is a special storage for tile descriptions. It is a set of pages, and each page holds the "
               "tiles of one source: an atlas material, freeform tiles, transformations of other tiles or "
               "animations. Tiles carry colliders on the tile set's collider layers and values on its property "
               "layers.",
               TESMO_FIELD(animation_map, .hidden = true, .skip_visit = true),
               TESMO_FIELD(transform_map, .hidden = true, .skip_visit = true),
               TESMO_FIELD(pages, .description = " The set of pages, organized by position."),
               TESMO_FIELD(colliders, .description = " Collider layers, in the order in which the layers should be "
                                                     "presented in the editor."),
               TESMO_FIELD(properties, .description = " Property types in the order in which the layers should be "
                                                      "presented in the editor."),
               TESMO_FIELD(change_flag, .hidden = true, .skip_visit = true))

TESMO_DESCRIBE(tesmo::TileMapBrushPage, "tesmo_impl::scene::tilemap::brush::TileMapBrushPage", "tesmo-impl",
               " A page of tiles of a brush.", TESMO_FIELD(icon), TESMO_FIELD(tiles))
TESMO_DESCRIBE(tesmo::BrushMacroData, "tesmo_impl::scene::tilemap::brush::BrushMacroData", "tesmo-impl",
               " A brush can have zero or more instances of a macro, and each instance has its own configuration "
               "data.",
               TESMO_FIELD(macro_id, .description = " The id of the macro that owns this instance, shared by every "
                                                    "instance of that macro."),
               TESMO_FIELD(name, .description = " A human-readable name of the instance."),
               TESMO_FIELD(settings, .description = " The macro's configuration, if any."))
TESMO_DESCRIBE(tesmo::BrushMacroInstanceList, "tesmo_impl::scene::tilemap::brush::BrushMacroInstanceList",
               "tesmo-impl", " The data of the macros of a brush, one entry per instance.",
               TESMO_FIELD(entries, .name = "0"))
TESMO_DESCRIBE(tesmo::TileMapBrush, "tesmo_impl::scene::tilemap::brush::TileMapBrush", "tesmo-impl",
               " A brush is a set of tiles arranged in arbitrary shape, that can be used to draw on a tile map.",
               TESMO_FIELD(tile_set, .description = " The tile set used by this brush. This must match the tile set "
                                                    "of any tile map that this brush is used to edit."),
               TESMO_FIELD(pages, .hidden = true),
               TESMO_FIELD(macros, .description = " The data of the tile-map macros this brush holds."),
               TESMO_FIELD(change_flag, .hidden = true, .skip_visit = true))

TESMO_DESCRIBE(tesmo::TileMapChunk, "tesmo_impl::scene::tilemap::data::Chunk", "tesmo-impl",
               " A square of 16 x 16 tile handles of a tile map.", TESMO_FIELD(tiles, .name = "0"))
TESMO_DESCRIBE(tesmo::TileMapData, "tesmo_impl::scene::tilemap::data::TileMapData", "tesmo-impl",
               " Asset containing the tile handles of a tile map.", TESMO_FIELD(content))

namespace tesmo {

// Resource data of T from a visitor document of either form, its resource references requested
// through the manager: the data visited under `region` into a fresh T.
template <class T>
Result<T, VisitError> read_visited(std::span<const uint8_t> bytes, const ResourceManager& manager,
                                   std::string_view region) {
  // Bytes that cannot be parsed end the function here with the parser's VisitError, before a T is
  // built. The caller therefore gets the same error type whether the document itself or something
  // inside it was at fault.
  auto visitor = TESMO_TRY(load_from_bytes(bytes));
  // The manager has to be on the blackboard before the visit starts, because resource references
  // inside T are met during that visit and look for it there. Inserting it afterwards would come
  // too late. The visitor gets a shared copy of its own, so it does not depend on how long the
  // caller's reference lives.
  visitor.blackboard_insert(std::make_shared<ResourceManager>(manager));
  // The document is read into a local, so a visit that fails halfway discards the partly filled T
  // and the caller sees just the error. Fields that T's visit skips keep their default values; for
  // a tile set these include both caches, which is why load_tile_set_from_bytes rebuilds them
  // after this function returns.
  T data;
  // The region must be the one the data was written under. For tile sets both TileSet::save and
  // load_tile_set_from_bytes pass "TileSet"; changing one without the other would make saved files
  // unreadable.
  TESMO_TRY_VOID(data.visit(region, visitor));
  return data;
}

// The load task of a loader of visited resource data: owns what it uses, since the manager may
// drop the loader while the task runs.
template <class T>
LoaderFuture load_visited(std::string path, std::shared_ptr<ResourceIo> io,
                          std::weak_ptr<Mutex<ResourceManagerState>> manager_state,
                          Result<T, VisitError> (*read)(std::span<const uint8_t>, const ResourceManager&)) {
  // The parameters are taken by value so that they live in the coroutine's own frame. A reference
  // or a string view to the caller's path could dangle once the task has been suspended and the
  // caller has gone on.
  auto read_file = io->load_file(path);
  // The task may be suspended here for as long as the file takes to read. Nothing it holds up to
  // this point keeps the manager's state alive, so a slow read does not delay the manager's end.
  auto bytes = co_await read_file;
  // A file error is first wrapped as a VisitError and then turned into a load error, the same
  // route the other failures below take. Whoever awaits the load thus has one kind of error to
  // handle.
  if (bytes.is_err()) co_return Err{load_error_from(VisitError::file_load_error(std::move(bytes).error()))};
  // The weak pointer is locked after the read has finished, not before, since the manager may have
  // gone away during the wait. From here the strong pointer keeps the state alive while the data
  // is being visited. Locking it at the top of the task would make every pending load hold on to
  // the manager.
  std::shared_ptr<Mutex<ResourceManagerState>> state = manager_state.lock();
  // An expired manager ends the load with an error. The visit cannot go ahead without one, because
  // references to other resources inside the data are requested through it.
  if (!state)
    co_return Err{load_error_from(VisitError::user("Resource manager must be available when deserializing resources!"))};
  // The strong pointer is moved into a temporary manager that lasts until the end of this
  // statement, which covers the whole read. The local is empty afterwards and must not be used
  // again. The read function is a plain pointer, so the task carries no captured state of the
  // loader that started it.
  auto data = read(*bytes, ResourceManager(std::move(state)));
  if (data.is_err()) co_return Err{load_error_from(std::move(data).error())};
  // The finished T is moved to the heap and handed over through a pointer to its base, so T must
  // derive from ResourceData and be movable. The conversion to the base pointer is spelled out
  // because the task's result holds that type, not a pointer to T.
  co_return std::unique_ptr<ResourceData>(std::make_unique<T>(std::move(data).value()));
}

// Resource data visited under `region` and written in the text form, through the save helper.
inline Result<void, std::string> save_as_text(ResourceData& data, std::string_view region, std::string_view path) {
  // A new visitor starts out empty and for writing, so the visit below copies the data's fields
  // into it. The data is still taken by non-const reference, since one visit method serves both
  // reading and writing.
  Visitor visitor;
  // The file is not touched until the whole visit has passed, so data that cannot be visited
  // leaves an earlier file at that path as it was. The error is flattened to its text because the
  // result of this function carries a string.
  if (auto r = data.visit(region, visitor); r.is_err()) return Err{r.error().to_string()};
  // A failure to write is reported in the same way as a failed visit, so the caller cannot tell
  // the two apart except by the message.
  if (auto r = save_text_to_file(visitor, std::filesystem::path(path)); r.is_err()) return Err{r.error().to_string()};
  return {};
}

// The grid of handles stored as its map.
inline VisitResult visit_tiles(Tiles& tiles, std::string_view name, Visitor& visitor) {
  // This skips two wrappers at once, Tiles and the grid inside it, so a page's tiles are stored
  // directly as a map under the given name. Both have a field reflected as "0", yet neither "0"
  // appears in the document. It is inline because the header is included by more than one unit.
  return visit(tiles.grid.map, name, visitor);
}
}  // namespace tesmo

// The extern declaration stops each unit that includes this header from building this table again
// when it asks for the type's info. One unit must then instantiate it explicitly, or a use of it
// will fail to link. The declaration has to follow the description of the type above and come
// before the first use.
extern template const tesmo::TypeInfo& tesmo::reflect_info<tesmo::TileDefinitionHandle>();
// The same bargain holds for the tile set, whose table leads on to pages, sources, materials and
// layers, so building it once saves the most work.
extern template const tesmo::TypeInfo& tesmo::reflect_info<tesmo::TileSet>();
