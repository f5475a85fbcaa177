/*
 * Runs the scripts of each enabled scene, then de-initializes those of removed scenes. Within a
 * scene, run_scene sorts scripts by their initialized and started flags, takes them through
 * on_init, on_start and on_update, delivers the messages sent and ends with on_deinit for
 * destroyed scripts. A hook on a script that sits in the graph follows one path: take_script
 * empties the slot, call_hook runs the hook, record notes a failure and put_back_script returns
 * the script. Hooks can add or delete nodes, so the queues hold handles and indices that are
 * looked up again just before use.
 */
#include "engine/script_processor.hpp"

#include <algorithm>
#include <deque>

#include "core/fatal.hpp"
#include "core/log.hpp"
#include "engine/scene_pool.hpp"
#include "resource/state.hpp"
#include "scene/graph/graph.hpp"

namespace tesmo {

namespace {

struct NodeSlot {
  Handle<Node> node;
  size_t index;
};

// Owns a script that has already left the graph; its node may no longer exist.
struct Destruction {
  Script script;
  Handle<Node> node;
  size_t index;
};

ScriptDeinitContext deinit_context(ScriptRunArgs& args, const ScriptMessageSender& sender, Scene& scene,
                                   Handle<Scene> scene_handle) {
  // Node handle and script index are placeholders that callers overwrite before each hook. The
  // struct holds references, so args, sender and scene must outlive it. Values go by position and
  // must keep the field order of ScriptDeinitContext.
  return ScriptDeinitContext{args.elapsed_time,     args.plugins,          Handle<Node>::none(), scene,
                             scene_handle,          args.resource_manager, sender,               args.task_pool,
                             args.graphics_context, args.user_interfaces,  args.input_state,     0};
}

ScriptContext script_context(ScriptRunArgs& args, ScriptedScene& entry, Scene& scene, Handle<Scene> scene_handle) {
  // The inner braces fill the ScriptMessageContext base, whose own base is the deinit context; the
  // dispatcher is the one field on top.
  return ScriptContext{{deinit_context(args, entry.message_sender, scene, scene_handle), args.dt},
                       entry.message_dispatcher};
}

void record(ScriptRunArgs& args, HookResult result, std::string_view method, Handle<Scene> scene,
            const Graph& graph, Handle<Node> node) {
  if (result.is_ok()) return;
  // The node is looked up after the hook, so an error from a script that deleted its own node
  // carries a none handle.
  args.game_errors.push(GameErrorRecord{std::move(result).error(),
                                        ScriptErrorSource{method, scene, node_handle_after_call(graph, node)}});
}

template <class Call>
HookResult call_hook(Script& script, Call&& call) {
  ScriptHooks* hooks = hooks_of(script);
  // A plain ScriptTrait counts as a success, so its initialized and started flags still advance.
  if (!hooks) return {};
  return call(*hooks);
}

// Every live record of the pool, in index order.
std::vector<Handle<Node>> live_nodes(const Graph& graph) {
  // A copy of the handles, because deinit_scene runs hooks while going through them, and those may
  // change the pool.
  std::vector<Handle<Node>> out;
  for (auto [handle, node] : graph.pool().iter()) out.push_back(handle);
  return out;
}

// One scene's run: gather, passes, messages, destruction.
void run_scene(ScriptRunArgs& args, ScriptedScene& entry, Scene& scene, Handle<Scene> scene_handle) {
  Graph& graph = scene.graph;
  Sender<ScriptLifecycleMessage> lifecycle = graph.script_message_sender();
  std::deque<NodeSlot> start_queue, update_queue;
  std::deque<Destruction> destroy_queue;

  // Gather.
  for (Handle<Node> handle : live_nodes(graph)) {
    NodeInterface& node = graph.node(handle);
    // Comes first, so that the indices queued below count the cleaned list and the unchecked
    // dereference of each slot finds a script.
    node.base_mut().remove_unused_script_slots();
    if (!node.base().global_enabled()) continue;
    auto slots = node.base().scripts();
    for (size_t i = 0; i < slots.size(); ++i) {
      const Script& script = *slots[i].script;
      // An uninitialized script goes through the lifecycle channel, so it is handled just like one
      // added during the run; the others go straight into their queues.
      if (!script.initialized()) {
        (void)lifecycle.send(ScriptLifecycleMessage{ScriptLifecycleMessage::Initialize{handle, i}});
      } else if (!script.started()) {
        start_queue.push_back({handle, i});
      } else {
        update_queue.push_back({handle, i});
      }
    }
  }

  // One context serves all hooks of the passes, so prepare() must run before each call, or a hook
  // would see the previous script's node and index.
  ScriptContext context = script_context(args, entry, scene, scene_handle);
  auto prepare = [&](NodeSlot slot) {
    context.handle = slot.node;
    context.script_index = slot.index;
  };

  bool init_loop_reported = false;  // once per run, however many passes hit the bound
  // A further pass picks up what on_update added. If a script spawns a scripted node there, pass 1
  // updates the spawner, pass 2 initializes, starts and updates the new script, and pass 3 finds
  // nothing queued and ends. Scripts already updated are not queued again.
  for (size_t pass = 1; pass <= MAX_SCRIPT_PASSES; ++pass) {
    for (size_t cycle = 1; cycle <= MAX_SCRIPT_PASSES; ++cycle) {
      // The messages queued when the cycle starts: a script that adds a scripted node in its
      // on_init sends another, which waits for the next cycle, so the cycles can end.
      std::vector<ScriptLifecycleMessage> batch;
      for (;;) {
        auto message = graph.script_message_receiver().try_recv();
        if (message.is_err()) break;
        batch.push_back(std::move(message).value());
      }
      for (ScriptLifecycleMessage& message_value : batch) {
        auto* message = &message_value;
        // Only set aside here; on_deinit waits until the messages have been delivered.
        if (auto* destroy = std::get_if<ScriptLifecycleMessage::Destroy>(&message->request)) {
          destroy_queue.push_back({std::move(destroy->script), destroy->node, destroy->script_index});
          continue;
        }
        const auto& init = std::get<ScriptLifecycleMessage::Initialize>(message->request);
        NodeSlot slot{init.node, init.script_index};
        std::optional<Script> script = take_script(graph, slot.node, slot.index);
        if (!script) continue;
        bool ok = true;
        // A repeated request for the same slot does not run on_init twice.
        if (!script->initialized()) {
          prepare(slot);
          HookResult result = call_hook(*script, [&](ScriptHooks& h) { return h.on_init(context); });
          ok = result.is_ok();
          record(args, std::move(result), "on_init", scene_handle, graph, slot.node);
        }
        // After a failed on_init the script goes back uninitialized, and the gathering of the next
        // run requests it again. A slot queued twice is still started once, because the flags are
        // tested again below.
        if (ok) {
          start_queue.push_back(slot);
          script->set_initialized(true);
        }
        put_back_script(graph, slot.node, slot.index, std::move(*script));
      }
      if (start_queue.empty()) break;
      while (!start_queue.empty()) {
        NodeSlot slot = start_queue.front();
        start_queue.pop_front();
        std::optional<Script> script = take_script(graph, slot.node, slot.index);
        if (!script) continue;
        if (script->initialized() && !script->started()) {
          prepare(slot);
          HookResult result = call_hook(*script, [&](ScriptHooks& h) { return h.on_start(context); });
          // Unlike on_init, a failed on_start is not repeated: the script is marked as started and
          // updated like the rest.
          update_queue.push_back(slot);
          record(args, std::move(result), "on_start", scene_handle, graph, slot.node);
          script->set_started(true);
        }
        put_back_script(graph, slot.node, slot.index, std::move(*script));
      }
      // Ends the cycles only: scripts started so far still get their on_update, and leftover
      // requests stay in the channel.
      if (cycle == MAX_SCRIPT_PASSES) {
        if (!init_loop_reported)
          Log::warn("Infinite init loop detected! Most likely some of your scripts causing infinite prefab "
                    "instantiation!");
        init_loop_reported = true;
        break;
      }
    }
    if (update_queue.empty()) break;
    while (!update_queue.empty()) {
      NodeSlot slot = update_queue.front();
      update_queue.pop_front();
      std::optional<Script> script = take_script(graph, slot.node, slot.index);
      if (!script) continue;
      prepare(slot);
      HookResult result = call_hook(*script, [&](ScriptHooks& h) { return h.on_update(context); });
      record(args, std::move(result), "on_update", scene_handle, graph, slot.node);
      put_back_script(graph, slot.node, slot.index, std::move(*script));
    }
    if (pass == MAX_SCRIPT_PASSES) {
      Log::warn("Infinite update loop detected! Most likely some of your scripts causing infinite prefab "
                "instantiation!");
      break;
    }
  }

  // Comes after the passes, so messages sent by on_init, on_start and on_update arrive in the same
  // run. What on_deinit sends below stays queued.
  ScriptProcessor::dispatch_messages(entry, scene, scene_handle, args);

  ScriptDeinitContext deinit = deinit_context(args, entry.message_sender, scene, scene_handle);
  while (!destroy_queue.empty()) {
    Destruction gone = std::move(destroy_queue.front());
    destroy_queue.pop_front();
    entry.message_dispatcher.unsubscribe_node(gone.node);
    deinit.handle = gone.node;
    deinit.script_index = gone.index;
    HookResult result = call_hook(gone.script, [&](ScriptHooks& h) { return h.on_deinit(deinit); });
    // Not through record(): that would give a none handle once the node is gone, while the stored
    // handle still tells which node it was.
    if (result.is_err())
      args.game_errors.push(
          GameErrorRecord{std::move(result).error(), ScriptErrorSource{"on_deinit", scene_handle, gone.node}});
  }
}

// The scripts of a removed scene, before it is dropped.
void deinit_scene(ScriptRunArgs& args, const ScriptMessageSender& sender, Scene& scene, Handle<Scene> scene_handle) {
  Graph& graph = scene.graph;
  ScriptDeinitContext context = deinit_context(args, sender, scene, scene_handle);
  for (Handle<Node> handle : live_nodes(graph)) {
    for (size_t j = 0;; ++j) {
      std::optional<Script> script = take_script(graph, handle, j);
      if (!script) break;
      // A script that never got through on_init goes back without a call.
      if (script->initialized()) {
        context.handle = handle;
        context.script_index = j;
        HookResult result = call_hook(*script, [&](ScriptHooks& h) { return h.on_deinit(context); });
        record(args, std::move(result), "on_deinit", scene_handle, graph, handle);
      }
      put_back_script(graph, handle, j, std::move(*script));
    }
  }
}

}  // namespace

bool ScriptProcessor::has_scripted_scene(Handle<Scene> scene) const {
  return std::any_of(scripted_scenes.begin(), scripted_scenes.end(),
                     [&](const ScriptedScene& entry) { return entry.scene == scene; });
}

ScriptedScene* ScriptProcessor::scripted_scene(Handle<Scene> scene) {
  for (ScriptedScene& entry : scripted_scenes)
    if (entry.scene == scene) return &entry;
  return nullptr;
}

void ScriptProcessor::add_scripted_scene(Handle<Scene> scene, std::vector<UntypedResource> wait_for) {
  auto [sender, receiver] = make_channel<ScriptMessage>();
  scripted_scenes.push_back(
      ScriptedScene{ScriptMessageSender(std::move(sender)), ScriptMessageDispatcher(std::move(receiver)), scene});
  // Not tied to the scene: while one list has a pending resource, handle_scripts returns early for
  // all scenes. An empty list holds nothing up, as the next call erases it.
  wait_list.push_back(std::move(wait_for));
}

void ScriptProcessor::handle_scripts(ScriptRunArgs args) {
  std::erase_if(wait_list, [](const std::vector<UntypedResource>& resources) {
    return std::none_of(resources.begin(), resources.end(),
                        [](const UntypedResource& r) { return r.lock()->state.is_pending(); });
  });
  // The destruction list is left alone too, so removed scenes wait for a later call.
  if (!wait_list.empty()) return;

  // Entries of removed scenes leave the list but live on here until the call ends, because
  // on_deinit still needs their message sender.
  std::vector<ScriptedScene> set_aside;
  std::vector<ScriptedScene> kept;
  for (ScriptedScene& entry : scripted_scenes)
    (args.scenes.is_valid(entry.scene) ? kept : set_aside).push_back(std::move(entry));
  scripted_scenes = std::move(kept);

  // By index: a script may register nothing here, but the list must not be held by reference
  // across the hooks' calls into the engine.
  for (size_t i = 0; i < scripted_scenes.size(); ++i) {
    Handle<Scene> handle = scripted_scenes[i].scene;
    Scene& scene = args.scenes[handle];
    if (!*scene.enabled) continue;
    run_scene(args, scripted_scenes[i], scene, handle);
  }

  // Moved out, so the scenes stay alive through on_deinit and are dropped when this function
  // returns, including those without an entry.
  auto removed = std::move(args.scenes.destruction_list);
  args.scenes.destruction_list.clear();
  for (auto& [handle, scene] : removed) {
    const ScriptedScene* entry = scripted_scene(handle);
    if (!entry)
      for (const ScriptedScene& aside : set_aside)
        if (aside.scene == handle) entry = &aside;
    if (entry) deinit_scene(args, entry->message_sender, scene, handle);
  }
}

void ScriptProcessor::dispatch_messages(ScriptedScene& entry, Scene& scene, Handle<Scene> scene_handle,
                                        ScriptRunArgs& args) {
  Graph& graph = scene.graph;
  ScriptMessageDispatcher& dispatcher = entry.message_dispatcher;
  ScriptMessageContext context{deinit_context(args, entry.message_sender, scene, scene_handle), args.dt};

  for (;;) {
    auto received = dispatcher.receiver().try_recv();
    // The loop ends only on an empty channel, so a message sent from on_message is delivered in
    // the same call.
    if (received.is_err()) return;
    ScriptMessage message = std::move(received).value();
    if (!message.payload) continue;
    SubscriptionKey key = SubscriptionKey::of(*message.payload);
    auto found = dispatcher.subscriptions.find(key);
    if (found == dispatcher.subscriptions.end() || found->second.empty())
      Log::warn("Script message " + debug_text(message) +
                " was sent, but there's no receivers. Did you forgot to subscribe your script to the message?");
    if (found == dispatcher.subscriptions.end()) continue;

    auto deliver = [&](Handle<Node> node) {
      for (size_t j = 0;; ++j) {
        std::optional<Script> script = take_script(graph, node, j);
        if (!script) return;
        context.handle = node;
        context.script_index = j;
        HookResult result =
            call_hook(*script, [&](ScriptHooks& h) { return h.on_message(*message.payload, context); });
        record(args, std::move(result), "on_message", scene_handle, graph, node);
        put_back_script(graph, node, j, std::move(*script));
      }
    };
    // Looked up again for every delivery: a hook may subscribe or unsubscribe meanwhile.
    auto subscribed = [&](Handle<Node> node) {
      auto it = dispatcher.subscriptions.find(key);
      return it != dispatcher.subscriptions.end() && it->second.contains(node);
    };

    if (const auto* targeted = std::get_if<script_message_kind::Targeted>(&message.kind)) {
      if (subscribed(targeted->node)) deliver(targeted->node);
    } else if (const auto* hierarchical = std::get_if<script_message_kind::Hierarchical>(&message.kind)) {
      if (hierarchical->routing == RoutingStrategy::Up) {
        for (Handle<Node> node = hierarchical->root; graph.is_valid_handle(node);) {
          // Read before the delivery, as the hook may delete the node and its parent link with it.
          Handle<Node> parent = graph.node(node).base().parent();
          if (subscribed(node)) deliver(node);
          node = parent;
        }
      } else if (graph.is_valid_handle(hierarchical->root)) {
        // The subtree is listed before a hook can change it, parents ahead of their children and
        // the last child first: for A with children B and C, and D below B, the order is A, C, B,
        // D.
        std::vector<Handle<Node>> receivers{hierarchical->root};
        std::vector<Handle<Node>> stack;
        auto children = graph.node(hierarchical->root).base().children();
        stack.assign(children.begin(), children.end());
        while (!stack.empty()) {
          Handle<Node> node = stack.back();
          stack.pop_back();
          if (const NodeInterface* n = graph.try_node(node)) {
            auto below = n->base().children();
            stack.insert(stack.end(), below.begin(), below.end());
          }
          receivers.push_back(node);
        }
        for (Handle<Node> node : receivers)
          if (subscribed(node)) deliver(node);
      }
    } else {
      // Copied, since a hook that subscribes or unsubscribes would change the set under the loop.
      std::vector<Handle<Node>> all(found->second.begin(), found->second.end());
      for (Handle<Node> node : all)
        if (subscribed(node)) deliver(node);
    }
  }
}

}  // namespace tesmo
