// The engine runtime's public API: the executor and its event loop over SDL2, the engine record,
// plugins (static and dynamic), scripts and their processor, the input state, the graphics
// context and hot reload.
//
// Public: every header included here. The platform headers (engine/platform/) are public too:
// they are the window library the runtime is written against.
#pragma once

#include "engine/engine_record.hpp"
#include "engine/executor.hpp"
#include "engine/frame_renderer.hpp"
#include "engine/game_error.hpp"
#include "engine/graphics_context.hpp"
#include "engine/hotreload.hpp"
#include "engine/input.hpp"
#include "scene/graph/node_registry.hpp"
#include "engine/platform/command_line.hpp"
#include "engine/platform/dynamic_plugin.hpp"
#include "engine/platform/event.hpp"
#include "engine/platform/event_loop.hpp"
#include "engine/platform/file_watcher.hpp"
#include "engine/platform/window.hpp"
#include "engine/plugin.hpp"
#include "engine/registration.hpp"
#include "engine/scene_pool.hpp"
#include "engine/script.hpp"
#include "engine/script_processor.hpp"
#include "engine/task_handlers.hpp"
