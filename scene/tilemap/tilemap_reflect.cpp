// The reflection tables of the tile-set, brush and tile-map data types. The value types that hold
// no resource also register their visits, so the registry's round trips cover them.
#include "core/reflect/reflect_visit.hpp"
#include "scene/tilemap/brush.hpp"
#include "scene/tilemap/data.hpp"
#include "scene/tilemap/tilemap_meta.hpp"

TESMO_REFLECT_VISIT(tesmo::TileDefinitionHandle)
TESMO_REFLECT(tesmo::Tiles)
TESMO_REFLECT(tesmo::TileGridMap<tesmo::TileDefinitionHandle>)
TESMO_REFLECT(tesmo::TileGridMap<tesmo::TileData>)
TESMO_REFLECT(tesmo::TileGridMap<tesmo::TileDefinition>)
TESMO_REFLECT(tesmo::TileCollider)
TESMO_REFLECT(tesmo::CustomTileCollider)
TESMO_REFLECT_VISIT(tesmo::TileSetPropertyType)
TESMO_REFLECT_VISIT(tesmo::NineI8)
TESMO_REFLECT_VISIT(tesmo::TileSetPropertyValue)
TESMO_REFLECT_VISIT(tesmo::NamableValue)
TESMO_REFLECT_VISIT(tesmo::NamedValue)
TESMO_REFLECT_VISIT(tesmo::TileSetColliderLayer)
TESMO_REFLECT_VISIT(tesmo::TileSetPropertyLayer)
TESMO_REFLECT_VISIT(tesmo::TileData)
TESMO_REFLECT_VISIT(tesmo::TileBounds)
TESMO_REFLECT(tesmo::TileMaterialBounds)
TESMO_REFLECT(tesmo::TileDefinition)
TESMO_REFLECT(tesmo::TileMaterial)
TESMO_REFLECT(tesmo::TransformSetTiles)
TESMO_REFLECT(tesmo::AnimationTiles)
TESMO_REFLECT(tesmo::TileSetPageSource)
TESMO_REFLECT(tesmo::TileSetPage)
TESMO_REFLECT(tesmo::AnimationCache)
TESMO_REFLECT(tesmo::ChangeFlag)
TESMO_REFLECT(tesmo::TileSet)
TESMO_REFLECT(tesmo::TileMapBrush)
TESMO_REFLECT(tesmo::TileMapChunk)
TESMO_REFLECT_VISIT(tesmo::TileMapData)
