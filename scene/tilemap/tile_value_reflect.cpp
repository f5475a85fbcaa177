// The reflection tables of the tile handles, grid maps, colliders and property values; the tile-map
// tables are split over three units so that each builds quickly. Value types that hold no resource
// also register their visits, so the registry's round trips cover them.
#include "core/reflect/reflect_visit.hpp"
#include "scene/tilemap/brush.hpp"
#include "scene/tilemap/data.hpp"
#include "scene/tilemap/tilemap_meta.hpp"

TESMO_REFLECT_VISIT(tesmo::TileDefinitionHandle)
TESMO_REFLECT(tesmo::Tiles)
TESMO_REFLECT(tesmo::TileGridMap<tesmo::TileDefinitionHandle>)
TESMO_REFLECT(tesmo::TileGridMap<tesmo::TileData>)
TESMO_REFLECT(tesmo::TileGridMap<tesmo::TileDefinition>)
TESMO_REFLECT(tesmo::tile_collider::None)
TESMO_REFLECT(tesmo::tile_collider::Rectangle)
TESMO_REFLECT(tesmo::tile_collider::Mesh)
TESMO_REFLECT(tesmo::TileCollider)
TESMO_REFLECT(tesmo::CustomTileCollider)
TESMO_REFLECT(tesmo::CustomTileColliderResource)
TESMO_REFLECT_VISIT(tesmo::TileSetPropertyType)
TESMO_REFLECT_VISIT(tesmo::NineI8)
TESMO_REFLECT(tesmo::property_value::NineSlice)
TESMO_REFLECT_VISIT(tesmo::TileSetPropertyValue)
TESMO_REFLECT_VISIT(tesmo::NamableValue)
TESMO_REFLECT_VISIT(tesmo::NamedValue)
TESMO_REFLECT_VISIT(tesmo::TileSetColliderLayer)
TESMO_REFLECT_VISIT(tesmo::TileSetPropertyLayer)
