// The game's city: its models and their metadata, the generated street grid streamed around the
// rider, its traffic, and the ride's queries over it.
//
// Public headers: the ones included here. game/city/json.hpp is the metadata's value tree.
#pragma once

#include "game/city/catalog.hpp"
#include "game/city/cell.hpp"
#include "game/city/collision.hpp"
#include "game/city/dressing.hpp"
#include "game/city/grid.hpp"
#include "game/city/materials.hpp"
#include "game/city/meta.hpp"
#include "game/city/plot.hpp"
#include "game/city/queries.hpp"
#include "game/city/streamer.hpp"
