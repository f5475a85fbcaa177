// A tile set made in code, for the tests and the fuzz driver.
#pragma once

#include "resource/manager.hpp"
#include "scene/tilemap/brush.hpp"
#include "scene/tilemap/data.hpp"
#include "scene/tilemap/tileset.hpp"

namespace tesmo::test {

inline TileDefinitionHandle handle(int16_t px, int16_t py, int16_t tx, int16_t ty) {
  return {I16Vector2(px, py), I16Vector2(tx, ty)};
}

inline constexpr Uuid COLLIDER_LAYER = Uuid::from_u128(0x1000000000004000ull, 0x8000000000000001ull);
inline constexpr Uuid PROPERTY_LAYER = Uuid::from_u128(0x2000000000004000ull, 0x8000000000000002ull);

// Page (0, 0): an atlas of 16 x 16 tiles holding (2, -1), (3, -1), (4, -1) and, outside the
// material's rows and columns, (2, 0) and (-1, -1). Page (1, 0): a freeform tile at (5, 5).
// Page (2, 0): transform cells, (0, 0) naming atlas tile (2, -1) and (1, 0) the empty handle.
// Page (3, 0): the animation row A, B, C (atlas tiles 2, 3 and 4 of row -1) at 12 frames a second.
TileSet sample_tile_set();

}  // namespace tesmo::test
