// The plugin's table: no fields, since its state is rebuilt by init and never saved; kept apart
// from the hooks so that the reflection templates build in a unit of their own.
#include "game/game/plugin.hpp"
#include "core/reflect/reflect_visit.hpp"

TESMO_DESCRIBE(ravonta::game::Game, "ravonta::game::Game", "ravonta", "")
TESMO_REFLECT(ravonta::game::Game)
