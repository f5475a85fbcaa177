// The scene module's public API: scenes, graphs, the node base, the node interface and the node
// kinds with their builders.
//
// Public headers: the ones included here and the headers they include. scene/base_meta.hpp
// (the descriptions behind the tables) is private to scene/; scene/testing/ is test support.
#pragma once

#include "scene/base.hpp"
#include "scene/camera.hpp"
#include "scene/decal.hpp"
#include "scene/drawing_context.hpp"
#include "scene/graph/graph.hpp"
#include "scene/graph/lightmap.hpp"
#include "scene/graph/node_interface.hpp"
#include "scene/graph/node_kind.hpp"
#include "scene/light/base_light.hpp"
#include "scene/light/directional.hpp"
#include "scene/light/point.hpp"
#include "scene/light/spot.hpp"
#include "scene/graph/node_registry.hpp"
#include "scene/model.hpp"
#include "scene/node_kinds.hpp"
#include "scene/pivot.hpp"
#include "scene/probe.hpp"
#include "scene/dim2/rectangle.hpp"
#include "scene/render_data.hpp"
#include "scene/render_sources.hpp"
#include "scene/rendering_options.hpp"
#include "scene/scene_record.hpp"
#include "scene/script.hpp"
#include "scene/serialization_context.hpp"
#include "scene/skybox.hpp"
#include "scene/sprite.hpp"
#include "scene/transform.hpp"
