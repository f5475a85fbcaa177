// The engine's task pool with the handlers waiting for its tasks' results: a result goes to the
// plugin or the script that spawned its task, in the first step (with plugins enabled) after it
// arrived. Each handler runs at most once.
#pragma once

#include <functional>
#include <memory>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/pool/handle.hpp"
#include "core/task/task_pool.hpp"
#include "engine/fwd.hpp"
#include "engine/game_error.hpp"
#include "scene/fwd.hpp"

namespace tesmo {

using PluginTaskHandler = std::function<HookResult(TaskPayload& payload, std::vector<PluginEntry>& plugins,
                                                   PluginContext& context)>;

struct NodeTaskHandler {
  // Gets the node's script object, lent for the call.
  std::function<HookResult(TaskPayload& payload, ScriptTrait& script, ScriptContext& context)> handler;
  Handle<Scene> scene;
  Handle<Node> node;
  size_t script_index = 0;
};

class TaskPoolHandler {
 public:
  explicit TaskPoolHandler(std::shared_ptr<TaskPool> pool) : pool(std::move(pool)) {}

  // Runs the future on the pool; its value goes to `handler(value, plugins, context)`.
  template <class F, class H>
  void spawn_plugin_task(F&& future, H handler) {
    using T = std::remove_cvref_t<PollOutput<std::remove_reference_t<F>>>;
    Uuid id = pool->spawn_with_result(std::forward<F>(future));
    plugin_task_handlers.emplace(
        id, [h = std::move(handler)](TaskPayload& payload, std::vector<PluginEntry>& plugins,
                                     PluginContext& context) mutable -> HookResult {
          std::unique_ptr<T> value = payload.take<T>();
          return h(std::move(*value), plugins, context);
        });
  }

  // Runs the future on the pool; its value goes to `handler(value, script, context)` of the
  // script in that slot, when the scene, the node and the script are still there.
  template <class F, class H>
  void spawn_script_task(Handle<Scene> scene, Handle<Node> node, size_t script_index, F&& future, H handler) {
    using T = std::remove_cvref_t<PollOutput<std::remove_reference_t<F>>>;
    Uuid id = pool->spawn_with_result(std::forward<F>(future));
    node_task_handlers.emplace(
        id, NodeTaskHandler{[h = std::move(handler)](TaskPayload& payload, ScriptTrait& script,
                                                     ScriptContext& context) mutable -> HookResult {
                              std::unique_ptr<T> value = payload.take<T>();
                              return h(std::move(*value), script, context);
                            },
                            scene, node, script_index});
  }

  std::shared_ptr<TaskPool> pool;
  std::unordered_map<Uuid, PluginTaskHandler> plugin_task_handlers;
  std::unordered_map<Uuid, NodeTaskHandler> node_task_handlers;
};

}  // namespace tesmo
