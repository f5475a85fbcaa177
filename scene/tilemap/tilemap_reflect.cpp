// The reflection tables of the brushes and tile-map data; the tile-map tables are split over three
// units so that each builds quickly. Value types that hold no resource also register their visits,
// so the registry's round trips cover them.
#include "core/reflect/reflect_visit.hpp"
#include "scene/tilemap/brush.hpp"
#include "scene/tilemap/data.hpp"
#include "scene/tilemap/tilemap_meta.hpp"

TESMO_REFLECT(tesmo::TileMapBrushPage)
TESMO_REFLECT(tesmo::BrushMacroData)
TESMO_REFLECT(tesmo::BrushMacroInstanceList)
TESMO_REFLECT(tesmo::TileMapBrush)
// Registered at start-up: a tile map holds its brush only while one is set.
TESMO_REFLECT(tesmo::TileMapBrushResource)
TESMO_REFLECT(tesmo::TileMapChunk)
TESMO_REFLECT_VISIT(tesmo::TileMapData)
