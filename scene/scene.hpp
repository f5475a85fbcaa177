// The scene module's public API: scenes, graphs, the node base, the node interface and the node
// kinds with their builders.
//
// Public headers: scene/fwd.hpp, scene/base.hpp, scene/transform.hpp, scene/script.hpp,
// scene/model.hpp, scene/pivot.hpp, scene/graph/node_interface.hpp, scene/graph/node_kind.hpp,
// scene/graph/graph.hpp and the headers they include. Everything else is private to scene/.
#pragma once

#include "scene/base.hpp"
#include "scene/graph/graph.hpp"
#include "scene/graph/node_interface.hpp"
#include "scene/graph/node_kind.hpp"
#include "scene/pivot.hpp"
#include "scene/script.hpp"
#include "scene/transform.hpp"
