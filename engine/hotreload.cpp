/*
 * Swaps a dynamic plugin's library while the engine keeps its scenes. The plugin's nodes, scripts
 * and state are written to bytes, its constructors are removed, the library is replaced, and the
 * bytes are read back through the newly registered constructors. A pool ticket reserves the slot
 * of each node taken out, so the node returns under its old handle. A failure before the swap
 * gives the content back to the old library; a later one leaves it in pending_reloads_ for the
 * next reload, until settle_pending_reloads gives it up.
 */
#include "engine/hotreload.hpp"

#include <algorithm>

#include "core/dyntype_constructors.hpp"
#include "core/log.hpp"
#include "core/reflect/debug.hpp"
#include "core/visitor/visit.hpp"
#include "engine/engine_record.hpp"
#include "scene/graph/graph.hpp"

namespace tesmo {

namespace {

Visitor writing_visitor() {
  Visitor visitor;
  // Every value, also those a prefab would give: the bytes are read back into fresh objects.
  visitor.set_flags(VisitorFlags::WRITE_INHERITED);
  return visitor;
}

// Runs the given visit on a fresh writing visitor and saves the outcome as binary. An error from
// either step is reduced to its text, which is how the functions below report failures.
template <class Visit>
Result<std::vector<uint8_t>, std::string> write_bytes(Visit&& visit) {
  Visitor visitor = writing_visitor();
  if (auto written = visit(visitor); written.is_err()) return Err{written.error().to_string()};
  auto bytes = save_binary_to_vec(visitor);
  if (bytes.is_err()) return Err{bytes.error().to_string()};
  return std::move(bytes).value();
}

// Holds a script's slot while the script itself waits as bytes for a library that reads it.
class ScriptAwaitingReload final : public ScriptTrait {
 public:
  explicit ScriptAwaitingReload(Uuid type) : type_(type) {}
  // The uuid of the absent script, not one of its own, so the slot still reports the type it is
  // held for.
  Uuid type_uuid() const override { return type_; }
  std::unique_ptr<ScriptTrait> clone_box() const override { return std::make_unique<ScriptAwaitingReload>(*this); }
  VisitResult visit(std::string_view name, Visitor& visitor) override {
    auto region = TESMO_TRY(visitor.enter_region(name));
    return {};
  }
  std::string text() const override { return "ScriptAwaitingReload(" + type_.to_string() + ")"; }

 private:
  Uuid type_;
};


bool awaits_reload(const Script& script) {
  return dynamic_cast<const ScriptAwaitingReload*>(&script.instance()) != nullptr;
}

// A slot is dropped as it is: its script's code may be about to go with its library.
void drop_scripts_silently(NodeInterface& node) {
  // The slots are emptied but stay in the node. The caller does this after the node's bytes,
  // scripts included, have been written.
  for (ScriptRecord& slot : node.base_mut().scripts_mut()) slot.script.reset();
}

}  // namespace

// visit_node_container and visit_script_data find their constructors on the blackboard by type.
// Reading the same bytes through a visitor without these entries would end in their "must contain
// serialization context" errors.
Result<Visitor, VisitError> load_from_bytes_with_blackboard(std::span<const uint8_t> bytes,
                                                            const PluginRegistrationContext& context) {
  Visitor visitor = TESMO_TRY(load_from_bytes(bytes));
  visitor.blackboard_insert(context.serialization_context);
  visitor.blackboard_insert(context.node_constructors);
  // The other entries are handed over as the context holds them; the manager is wrapped in a
  // shared pointer made for this visitor.
  visitor.blackboard_insert(std::make_shared<ResourceManager>(context.resource_manager));
  visitor.blackboard_insert(context.widget_constructors);
  visitor.blackboard_insert(context.dyn_type_constructors);
  return visitor;
}

// Serves both directions with one layout: IsSome, then a Data region with TypeUuid and NodeData.
// When writing, the kind comes from the node; when reading, it starts as nil, is filled from the
// bytes and selects the constructor.
VisitResult visit_node_container(std::optional<Node>& node, std::string_view name, Visitor& visitor) {
  auto region = TESMO_TRY(visitor.enter_region(name));
  // A Node that is present but empty counts as absent, so it is written as 0 and kind_uuid is not
  // called on it.
  uint8_t is_some = node && !node->is_empty() ? 1 : 0;
  TESMO_TRY_VOID(visit(is_some, "IsSome", visitor));
  if (!visitor.is_reading() && !is_some) return {};
  if (visitor.is_reading() && !is_some) {
    node.reset();
    return {};
  }
  auto data = TESMO_TRY(visitor.enter_region("Data"));
  Uuid kind = visitor.is_reading() ? Uuid::nil() : (*node)->kind_uuid();
  TESMO_TRY_VOID(visit(kind, "TypeUuid", visitor));
  if (visitor.is_reading()) {
    auto registry = visitor.blackboard_get<NodeTypeRegistry>();
    if (!registry) return Err{VisitError::user("Visitor blackboard must contain serialization context!")};
    // Fails when the kind has no registered constructor, for instance because the new library no
    // longer registers that type.
    std::optional<Node> made = registry->try_create(kind);
    if (!made) return Err{VisitError::user("There is no corresponding node constructor for " + kind.to_string() + " type!")};
    TESMO_TRY_VOID((*made)->visit("NodeData", visitor));
    // Assigned only after NodeData was read, so a failed read leaves the caller's node as it was.
    node = std::move(made);
    return {};
  }
  return (*node)->visit("NodeData", visitor);
}

// There is no IsSome flag here: a nil TypeUuid stands for an empty slot. Writing an empty holder
// stores nil and no ScriptData, and reading nil resets the holder.
VisitResult visit_script_data(std::optional<Script>& script, std::string_view name, Visitor& visitor) {
  auto region = TESMO_TRY(visitor.enter_region(name));
  Uuid type = visitor.is_reading() || !script ? Uuid::nil() : script->instance().type_uuid();
  TESMO_TRY_VOID(visit(type, "TypeUuid", visitor));
  if (!visitor.is_reading()) return script ? script->instance().visit("ScriptData", visitor) : VisitResult{};
  if (type.is_nil()) {
    script.reset();
    return {};
  }
  auto context = visitor.blackboard_get<SerializationContext>();
  if (!context) return Err{VisitError::user("Visitor blackboard must contain serialization context!")};
  std::unique_ptr<ScriptTrait> made = context->script_constructors.try_create(type);
  if (!made)
    return Err{VisitError::user("There is no corresponding script constructor for " + type.to_string() + " type!")};
  TESMO_TRY_VOID(made->visit("ScriptData", visitor));
  script.emplace(std::move(made));
  return {};
}

// Appends to out at most one snapshot of what the plugin owns in this graph. Nodes of the plugin's
// kinds leave the pool whole, each with a ticket; other nodes give up only their scripts of the
// plugin's types. After a failure partway, what was already taken is still appended, so the caller
// can put it back.
Result<void, std::string> save_plugin_owned_content(Graph& graph, Handle<Scene> scene,
                                                    const std::unordered_set<Uuid>& plugin_node_kinds,
                                                    const std::unordered_set<Uuid>& plugin_script_types,
                                                    std::vector<PluginSceneSnapshot>& out) {
  // Written before anything is taken out, so a failure here needs no undoing.
  auto user_data = TESMO_TRY(write_bytes([&](Visitor& v) { return graph.user_data().visit("UserData", v); }));
  if (graph.pool().records().size() > UINT32_MAX) fatal("records.len() overflowed u32");

  // Scripts of the plugin already on their way to the processor go now, without their hook: the
  // processor would call into a library that is gone by then.
  {
    // Drains the channel and keeps each message except a Destroy that carries a script of the
    // plugin. Skipping one destroys its script at the end of the iteration, while the code for it
    // is still loaded.
    std::vector<ScriptLifecycleMessage> kept;
    for (;;) {
      auto message = graph.script_message_receiver().try_recv();
      if (message.is_err()) break;
      if (auto* destroy = std::get_if<ScriptLifecycleMessage::Destroy>(&message->request))
        if (plugin_script_types.contains(destroy->script.instance().type_uuid())) continue;
      kept.push_back(std::move(message).value());
    }
    // Sent after the drain has ended, in the order received. Sending inside the loop would feed it
    // its own messages without end.
    for (auto& message : kept) (void)graph.script_message_sender().send(std::move(message));
  }

  PluginSceneSnapshot snapshot;
  snapshot.scene = scene;
  // Also with no node taken yet: the nodes that left the tree go back to their places.
  auto finish = [&] {
    // A scene that gave up nothing gets no snapshot and its user data bytes are discarded. The
    // snapshot is moved out, so each path calls this once, as its last step before returning.
    if (!snapshot.nodes.empty() || !snapshot.places.empty()) {
      snapshot.user_data = std::move(user_data);
      out.push_back(std::move(snapshot));
    }
  };

  // Collected first, because the loops below change the tree and take nodes out of the pool being
  // walked.
  std::vector<Handle<Node>> handles;
  for (auto [handle, node] : graph.pool().iter()) handles.push_back(handle);
  // The plugin's nodes all leave the tree before the first leaves the pool: one under another of
  // them leaves that one's list while the list can still be edited, so no saved node lists a
  // node of the plugin, and every place left is on record for the way back.
  for (Handle<Node> handle : handles) {
    const NodeInterface* node = graph.try_node(handle);
    if (!node || !plugin_node_kinds.contains(node->kind_uuid())) continue;
    // Read before isolate_node cuts the link. A node with no live parent gets no place and is not
    // linked on the way back.
    const Handle<Node> parent = node->base().parent();
    if (const NodeInterface* above = graph.try_node(parent)) {
      auto siblings = above->base().children();
      // The position is the one in the list as it stands now, after earlier nodes have left. With
      // children A, P, Q, B and plugin nodes P and Q, P is recorded at 1; the list is then A, Q,
      // B, so Q is recorded at 1 too. link_at_places undoes this in reverse.
      const auto position = static_cast<size_t>(std::find(siblings.begin(), siblings.end(), handle) - siblings.begin());
      snapshot.places.push_back(NodePlace{handle, parent, position});
    }
    graph.isolate_node(handle);
  }
  for (Handle<Node> handle : handles) {
    NodeInterface* found = graph.try_node(handle);
    if (!found) continue;
    NodeInterface& node = *found;
    if (plugin_node_kinds.contains(node.kind_uuid())) {
      // Until the ticket is used the slot stays reserved, so the handle is not given to another
      // node.
      auto [ticket, taken] = graph.take_reserve_node(handle);
      std::optional<Node> holder(std::move(taken));
      auto bytes = write_bytes([&](Visitor& v) { return visit_node_container(holder, "Node", v); });
      if (bytes.is_err()) {
        // Nothing has been dropped from the node yet, so it goes back with its scripts. Its place
        // is already in the snapshot that finish hands over, which lets the caller link it into
        // the tree again.
        graph.put_back(std::move(ticket), std::move(*holder));
        finish();
        return Err{bytes.error()};
      }
      drop_scripts_silently(**holder);
      // Destroys the node here, while the library with its code is still loaded; from now on only
      // the bytes and the ticket represent it.
      holder.reset();
      NodeSnapshot whole;
      whole.node_data = std::move(bytes).value();
      whole.ticket.emplace(std::move(ticket));
      whole.handle = handle;
      snapshot.nodes.push_back(std::move(whole));
      continue;
    }
    // node_data stays empty in this entry, and that is how restore_nodes and hold_script_slots
    // recognise one that holds scripts only.
    NodeSnapshot scripts_only;
    scripts_only.handle = handle;
    auto slots = node.base_mut().scripts_mut();
    for (size_t i = 0; i < slots.size(); ++i) {
      // A stand-in's script is out already, waiting in an earlier snapshot.
      if (!slots[i].script || awaits_reload(*slots[i].script) ||
          !plugin_script_types.contains(slots[i].script->instance().type_uuid()))
        continue;
      std::optional<Script> holder = std::move(slots[i].script);
      // Moving out of an optional leaves it engaged with a moved-from value, so the slot has to be
      // reset to read as empty.
      slots[i].script.reset();
      auto bytes = write_bytes([&](Visitor& v) { return visit_script_data(holder, "Script", v); });
      if (bytes.is_err()) {
        slots[i].script = std::move(holder);
        // Scripts from earlier slots of this node are already out, so they must reach the snapshot
        // before the error is returned.
        if (!scripts_only.scripts.empty()) snapshot.nodes.push_back(std::move(scripts_only));
        finish();
        return Err{bytes.error()};
      }
      scripts_only.scripts.push_back(ScriptSnapshot{std::move(bytes).value(), i, holder->instance().type_uuid()});
    }
    if (!scripts_only.scripts.empty()) snapshot.nodes.push_back(std::move(scripts_only));
  }
  finish();
  return {};
}

Result<void, std::string> restore_graph_user_data(Graph& graph, std::span<const uint8_t> bytes,
                                                  const PluginRegistrationContext& context) {
  auto visitor = load_from_bytes_with_blackboard(bytes, context);
  if (visitor.is_err()) return Err{visitor.error().to_string()};
  if (auto read = graph.user_data().visit("UserData", *visitor); read.is_err()) return Err{read.error().to_string()};
  return {};
}

namespace {

// Works from the front and removes an entry only when it is done. On an error the failing entry
// and those behind it stay in the snapshot, so a later call can continue from there; scripts
// within an entry are handled the same way.
Result<void, std::string> restore_nodes(Graph& graph, PluginSceneSnapshot& snapshot,
                                        const PluginRegistrationContext& context) {
  while (!snapshot.nodes.empty()) {
    NodeSnapshot& entry = snapshot.nodes.front();
    if (!entry.node_data.empty()) {
      auto visitor = load_from_bytes_with_blackboard(entry.node_data, context);
      if (visitor.is_err()) return Err{visitor.error().to_string()};
      std::optional<Node> node;
      if (auto read = visit_node_container(node, "Node", *visitor); read.is_err()) return Err{read.error().to_string()};
      if (!node) return Err{std::string("The stored node is empty!")};
      (*node)->base_mut().on_connected_to_graph(entry.handle, graph.message_sender(), graph.script_message_sender());
      // The ticket reserved the slot of entry.handle, which is why the node was connected under
      // that handle just before entering the pool.
      graph.put_back(std::move(*entry.ticket), std::move(*node));
      entry.ticket.reset();
      Log::info("Node " + short_text(entry.handle) + " was successfully deserialized.");
    } else {
      while (!entry.scripts.empty()) {
        ScriptSnapshot& script = entry.scripts.front();
        auto visitor = load_from_bytes_with_blackboard(script.data, context);
        if (visitor.is_err()) return Err{visitor.error().to_string()};
        std::optional<Script> made;
        if (auto read = visit_script_data(made, "Script", *visitor); read.is_err()) return Err{read.error().to_string()};
        // A node or slot that went away while the script was out has no place for it.
        NodeInterface* node = graph.try_node(entry.handle);
        if (node && script.index < node->base().script_count()) {
          node->base_mut().scripts_mut()[script.index].script = std::move(made);
          Log::info("Script " + std::to_string(script.index) + " of node " + short_text(entry.handle) +
                    " was successfully deserialized.");
        }
        // Removed also when its node or slot is gone, so such a script is dropped and not tried
        // again.
        entry.scripts.pop_front();
      }
    }
    snapshot.nodes.pop_front();
  }
  return {};
}

// The last node to leave the tree goes back first. A place whose node or parent is not in the
// graph (still out, or gone) waits; a node that was linked elsewhere meanwhile stays there.
void link_at_places(Graph& graph, PluginSceneSnapshot& snapshot) {
  std::vector<NodePlace>& places = snapshot.places;
  // Going backwards matches the recorded positions and lets an entry be erased without shifting
  // those still to visit. For P and Q, both recorded at 1, Q goes into A, B first and gives A, Q,
  // B; then P gives A, P, Q, B.
  for (size_t i = places.size(); i-- > 0;) {
    const NodePlace& place = places[i];
    const NodeInterface* node = graph.try_node(place.node);
    if (!node || !graph.is_valid_handle(place.parent)) continue;
    if (node->base().parent().is_none()) graph.link_nodes_at(place.node, place.parent, place.position);
    places.erase(places.begin() + static_cast<std::ptrdiff_t>(i));
  }
}

}  // namespace

Result<void, std::string> restore_plugin_scene(Graph& graph, PluginSceneSnapshot& snapshot,
                                               const PluginRegistrationContext& context) {
  // A failure to read the user data returns before any node or script is restored, leaving the
  // snapshot whole.
  if (auto restored = restore_graph_user_data(graph, snapshot.user_data, context); restored.is_err())
    return restored;
  auto restored = restore_nodes(graph, snapshot, context);
  // Runs even when restore_nodes failed, so the nodes that did come back rejoin the tree; the
  // remaining places stay in the snapshot.
  link_at_places(graph, snapshot);
  return restored;
}


void hold_script_slots(Graph& graph, const PluginSceneSnapshot& snapshot) {
  for (const NodeSnapshot& node : snapshot.nodes) {
    NodeInterface* n = graph.try_node(node.handle);
    if (!n || !node.node_data.empty()) continue;
    auto slots = n->base_mut().scripts_mut();
    for (const ScriptSnapshot& script : node.scripts)
      if (script.index < slots.size() && !slots[script.index].script)
        slots[script.index].script.emplace(std::make_unique<ScriptAwaitingReload>(script.type));
  }
}

// Used when the scene is gone and there is no graph to return the tickets to. Each ticket is moved
// into an allocation that is never freed, so only moved-from tickets are destroyed here.
void abandon_snapshot(PluginSceneSnapshot& snapshot) {
  for (NodeSnapshot& node : snapshot.nodes)
    if (node.ticket) {
      // The pool the slot was reserved in went with its graph; the receipt is kept for good.
      (void)new Ticket<Node>(std::move(*node.ticket));
      node.ticket.reset();
    }
  snapshot.nodes.clear();
}

// ---- The reload

namespace {

// Keeps each removed entry beside its uuid, so that give_back can register it again unchanged.
struct RemovedConstructors {
  std::vector<std::pair<Uuid, ScriptConstructorContainer::Entry>> scripts;
  std::vector<std::pair<Uuid, NodeConstructor>> nodes;
  std::vector<std::pair<Uuid, ui::WidgetConstructor>> widgets;
  std::vector<std::pair<Uuid, DynTypeConstructorContainer::Entry>> dyn_types;
};

std::string optional_path_text(const std::optional<std::string>& path) {
  return path ? "Some(" + quoted_debug_text(*path) + ")" : "None";
}

}  // namespace

// Everything up to reload_library can be undone through give_back, which needs taken and removed
// intact. Once the swap has begun, content can only go forward into the new library or wait in
// pending.
Result<void, std::string> Engine::hot_reload_plugin(size_t index, float dt, LoopController loop_controller,
                                                    float& lag) {
  const std::string number = std::to_string(index);
  // A bad index, a static plugin and an unloaded one are refused before before_reload is called,
  // so there is nothing to undo.
  if (index >= plugins.size()) return Err{"There is no plugin " + number + "!"};
  DynamicPlugin* dynamic = plugins[index].dynamic();
  if (!dynamic) return Err{"Plugin " + number + " is static and cannot be reloaded!"};
  if (!dynamic->has_plugin()) return Err{"Cannot reload unloaded plugin " + number + "!"};
  dynamic->before_reload();
  const TypeId plugin_type_id = dynamic->plugin().type_id();
  const std::string plugin_assembly(dynamic->plugin().assembly_name());
  // Creates an empty entry on the first reload. An entry left by a failed one brings its kept
  // state and scenes into this run.
  PendingReload& pending = pending_reloads_->by_plugin[dynamic];
  const PluginRegistrationContext reading = registration_context();

  std::vector<PluginSceneSnapshot> taken;
  RemovedConstructors removed;
  // Until the old library is unloaded, a failure gives everything back to it.
  auto give_back = [&](std::string reason) -> Result<void, std::string> {
    // Constructors return before the scenes, because restore_plugin_scene builds nodes and scripts
    // through them.
    for (auto& [uuid, entry] : removed.scripts) (void)serialization_context->script_constructors.add(uuid, std::move(entry));
    for (auto& [uuid, entry] : removed.nodes) node_constructors->add(uuid, std::move(entry));
    for (auto& [uuid, entry] : removed.widgets) (void)widget_constructors->add(uuid, std::move(entry));
    for (auto& [uuid, entry] : removed.dyn_types) (void)dyn_type_constructors->add(uuid, std::move(entry));
    for (PluginSceneSnapshot& snapshot : taken) {
      Scene* scene = scenes.try_get(snapshot.scene);
      if (scene && restore_plugin_scene(scene->graph, snapshot, reading).is_ok()) continue;
      // A scene that exists but could not be read back keeps the rest of its content, tickets
      // included, for the next reload.
      if (scene) {
        hold_script_slots(scene->graph, snapshot);
        pending.scenes.push_back(std::move(snapshot));
      } else {
        abandon_snapshot(snapshot);
      }
    }
    return Err{std::move(reason)};
  };

  // Scenes.
  {
    // Asked for before the constructors are removed below: these same containers say which types
    // belong to the plugin's assembly.
    std::vector<Uuid> kinds = node_constructors->uuids_of_assembly(plugin_assembly);
    std::vector<Uuid> types = serialization_context->script_constructors.uuids_of_assembly(plugin_assembly);
    const std::unordered_set<Uuid> node_kinds(kinds.begin(), kinds.end());
    const std::unordered_set<Uuid> script_types(types.begin(), types.end());
    for (Handle<Scene> handle : scenes.handles()) {
      // Results go into taken directly, so what was removed from a scene that failed partway is
      // there for give_back.
      auto saved = save_plugin_owned_content(scenes[handle].graph, handle, node_kinds, script_types, taken);
      if (saved.is_err()) return give_back(saved.error());
    }
  }
  // Model resources hold no scene yet, so no prefab holds content of the plugin.

  // Constructors.
  for (const Uuid& uuid : serialization_context->script_constructors.uuids_of_assembly(plugin_assembly))
    if (auto entry = serialization_context->script_constructors.remove(uuid)) removed.scripts.emplace_back(uuid, std::move(*entry));
  for (const Uuid& uuid : node_constructors->uuids_of_assembly(plugin_assembly))
    if (auto entry = node_constructors->remove(uuid)) removed.nodes.emplace_back(uuid, std::move(*entry));
  for (const Uuid& uuid : widget_constructors->uuids_of_assembly(plugin_assembly))
    if (auto entry = widget_constructors->remove(uuid)) removed.widgets.emplace_back(uuid, std::move(*entry));
  for (const Uuid& uuid : dyn_type_constructors->uuids_of_assembly(plugin_assembly))
    if (auto entry = dyn_type_constructors->remove(uuid)) removed.dyn_types.emplace_back(uuid, std::move(*entry));

  // Resources of the plugin's types are loaded again.
  {
    std::vector<UntypedResource> of_plugin;
    {
      // The inner block lets go of the manager's state before block_on waits for the resources
      // below.
      auto state = resource_manager.state();
      for (const ListedResource& listed : state->resources) {
        HeaderGuard header = listed.resource.lock();
        ResourceData* data = header->state.data();
        if (!data) continue;
        std::optional<ReflectRef> reflected = data->as_reflect();
        if (!reflected || reflected->info->assembly_name() != plugin_assembly) continue;
        // A resource listed more than once is collected once, so it is also reloaded once.
        if (std::find(of_plugin.begin(), of_plugin.end(), listed.resource) == of_plugin.end())
          of_plugin.push_back(listed.resource);
      }
      // A second pass, so that no header lock from the walk above is held while reloading.
      for (const UntypedResource& resource : of_plugin) {
        Uuid uuid = resource.resource_uuid();
        Log::info("Reloading " + optional_path_text(state->uuid_to_path(uuid)) +
                  " resource, because it is used in plugin " + plugin_assembly);
        state->reload(resource);
      }
    }
    // Waits for each reload to end but ignores its result, so a resource that fails to load does
    // not stop the plugin's reload.
    for (const UntypedResource& resource : of_plugin) (void)block_on(resource);
  }

  // Render passes of the plugin.
  if (InitializedGraphicsContext* context = graphics_context.initialized()) {
    // A copy, because render_passes returns a reference to the list from which remove_pass erases.
    std::vector<std::shared_ptr<UserRenderPass>> passes = context->renderer->render_passes();
    for (const auto& pass : passes)
      if (pass->source_type_id() == plugin_type_id) context->renderer->remove_pass(pass);
  }

  // The plugin's state: the one a failed reload kept, or the loaded plugin's.
  std::vector<uint8_t> state_bytes;
  if (pending.plugin_state) {
    // Kept bytes take precedence: a plugin loaded since the failure may not have read its state,
    // and writing it now would replace the kept one. They are copied, so they survive if this
    // attempt fails too.
    state_bytes = *pending.plugin_state;
  } else {
    auto written = write_bytes([&](Visitor& v) { return dynamic->plugin_mut().visit("Plugin", v); });
    if (written.is_err()) return give_back(written.error());
    state_bytes = std::move(written).value();
  }
  Log::info("Plugin " + number + " was serialized successfully!");

  // Set by drop_old_code alone. After a failure it tells whether the old library can still take
  // its content back.
  bool swapped = false;
  auto drop_old_code = [&] {
    // The removed constructors are the old library's code: they go before it does.
    swapped = true;
    removed = RemovedConstructors();
  };
  auto reloaded = dynamic->reload_library(drop_old_code, [&](Plugin& fresh) -> Result<void, std::string> {
    // The new types are registered before the state is read, so values in it can be built through
    // the new constructors.
    register_types_of(fresh);
    resource_manager.load_registry();
    auto visitor = load_from_bytes_with_blackboard(state_bytes, reading);
    if (visitor.is_err()) return Err{visitor.error().to_string()};
    if (auto read = fresh.visit("Plugin", *visitor); read.is_err()) return Err{read.error().to_string()};
    return {};
  });
  if (reloaded.is_err()) {
    if (!swapped) return give_back(reloaded.error());
    // The old library is gone: the content waits, with its tickets, for a library that reads it.
    for (PluginSceneSnapshot& snapshot : taken) {
      // A snapshot whose scene is gone is kept as well; the next reload or settle_pending_reloads
      // abandons it.
      if (Scene* scene = scenes.try_get(snapshot.scene)) hold_script_slots(scene->graph, snapshot);
      pending.scenes.push_back(std::move(snapshot));
    }
    pending.plugin_state = std::move(state_bytes);
    return Err{reloaded.error()};
  }
  // The new plugin has read its state inside the callback, so a copy kept from an earlier failure
  // is out of date.
  pending.plugin_state.reset();

  // Content a failed reload kept goes back first, then this reload's.
  std::vector<PluginSceneSnapshot> to_restore = std::move(pending.scenes);
  // Emptied explicitly, because the loop below adds to this list what still cannot be restored.
  pending.scenes.clear();
  for (PluginSceneSnapshot& snapshot : taken) to_restore.push_back(std::move(snapshot));
  std::optional<std::string> failure;
  for (PluginSceneSnapshot& snapshot : to_restore) {
    Scene* scene = scenes.try_get(snapshot.scene);
    if (!scene) {
      abandon_snapshot(snapshot);
      continue;
    }
    if (!failure) {
      if (auto restored = restore_plugin_scene(scene->graph, snapshot, reading); restored.is_err())
        failure = restored.error();
    }
    if (!snapshot.nodes.empty()) {
      hold_script_slots(scene->graph, snapshot);
      pending.scenes.push_back(std::move(snapshot));
    }
  }
  // Returned only after each snapshot has been restored, kept or abandoned. on_loaded is not
  // called in this case.
  if (failure) return Err{*failure};

  EnginePerformanceStatistics fresh_statistics;
  PluginContext context = plugin_context(dt, lag, loop_controller, fresh_statistics);
  // An error from on_loaded is queued like that of another hook and does not turn the reload into
  // a failure.
  game_errors.push_hook_result(dynamic->plugin_mut().on_loaded(context), PluginErrorSource{"on_loaded"});
  Log::info("Plugin " + number + " was successfully reloaded!");
  return {};
}

// Gives up what failed reloads kept, saved plugin states included; the waiting nodes and scripts
// cannot be restored afterwards. Tickets of a live scene go back to its graph through
// forget_ticket, the others go through abandon_snapshot.
void Engine::settle_pending_reloads() {
  for (auto& [plugin, pending] : pending_reloads_->by_plugin)
    for (PluginSceneSnapshot& snapshot : pending.scenes) {
      if (Scene* scene = scenes.try_get(snapshot.scene)) {
        for (NodeSnapshot& node : snapshot.nodes)
          if (node.ticket) {
            scene->graph.forget_ticket(std::move(*node.ticket));
            node.ticket.reset();
          }
        snapshot.nodes.clear();
      } else {
        abandon_snapshot(snapshot);
      }
    }
  // Comes last, when each ticket has been handed over, so clearing the map destroys none that
  // still reserves a slot.
  pending_reloads_->by_plugin.clear();
}

}  // namespace tesmo
