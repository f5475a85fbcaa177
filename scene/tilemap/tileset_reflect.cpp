// The reflection tables of the tile sets and their pages; the tile-map tables are split over three
// units so that each builds quickly. Value types that hold no resource also register their visits,
// so the registry's round trips cover them.
#include "core/reflect/reflect_visit.hpp"
#include "scene/tilemap/brush.hpp"
#include "scene/tilemap/data.hpp"
#include "scene/tilemap/tilemap_meta.hpp"

TESMO_REFLECT_VISIT(tesmo::TileData)
TESMO_REFLECT_VISIT(tesmo::TileBounds)
TESMO_REFLECT(tesmo::TileMaterialBounds)
TESMO_REFLECT(tesmo::TileDefinition)
TESMO_REFLECT(tesmo::TileMaterial)
TESMO_REFLECT(tesmo::TransformSetTiles)
TESMO_REFLECT(tesmo::AnimationTiles)
TESMO_REFLECT(tesmo::page_source::Atlas)
TESMO_REFLECT(tesmo::page_source::Freeform)
TESMO_REFLECT(tesmo::page_source::Transform)
TESMO_REFLECT(tesmo::page_source::Animation)
TESMO_REFLECT(tesmo::TileSetPageSource)
TESMO_REFLECT(tesmo::TileSetPage)
TESMO_REFLECT(tesmo::TileAnimation)
TESMO_REFLECT(tesmo::AnimationRef)
TESMO_REFLECT(tesmo::AnimationCache)
TESMO_REFLECT(tesmo::ChangeFlag)
TESMO_REFLECT(tesmo::TileSet)
// Registered at start-up: a tile map holds its tile set only while one is set.
TESMO_REFLECT(tesmo::TileSetResource)
