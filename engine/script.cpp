/*
 * Carries out the slot rule for scripts, renders script messages as debug text and picks the key a
 * message is routed by. A caller takes a script out, runs a hook on it and puts it back; in
 * between the slot is empty, so the hook can change its own node without touching the running
 * script. What happened to the node meanwhile is settled in put_back_script, which refills the
 * slot or passes the script on for destruction.
 */
#include "engine/script.hpp"

#include "core/fatal.hpp"
#include "core/log.hpp"
#include "core/reflect/debug.hpp"
#include "scene/graph/graph.hpp"

namespace tesmo {

namespace {

void debug_handle(DebugFormatter& f, Handle<Node> handle) { f.write(debug_text(handle)); }

}  // namespace

void debug_form(DebugFormatter& f, const ScriptMessage& message) {
  DebugRecord(f, "ScriptMessage")
      .field("payload", [&](DebugFormatter& g) { g.write(message.payload ? message.payload->debug_text() : "None"); })
      .field("kind",
             [&](DebugFormatter& g) {
               // One overload per kind: a kind added to the variant without one stops the build at
               // std::visit.
               struct Kind {
                 DebugFormatter& g;
                 void operator()(const script_message_kind::Targeted& t) const {
                   DebugTuple(g, "Targeted").value([&](DebugFormatter& h) { debug_handle(h, t.node); }).finish();
                 }
                 void operator()(const script_message_kind::Hierarchical& h) const {
                   DebugRecord(g, "Hierarchical")
                       .field("root", [&](DebugFormatter& x) { debug_handle(x, h.root); })
                       .field("routing",
                              [&](DebugFormatter& x) { x.write(h.routing == RoutingStrategy::Up ? "Up" : "Down"); })
                       .finish();
                 }
                 void operator()(const script_message_kind::Global&) const { g.write("Global"); }
               };
               std::visit(Kind{g}, message.kind);
             })
      .finish();
}

std::string debug_text(const ScriptMessage& message) {
  return render_debug([&](DebugFormatter& f) { debug_form(f, message); });
}

SubscriptionKey SubscriptionKey::of(const ScriptMessagePayload& payload) {
  // An id of 7 gives a key holding the number 7, which equals no type key, because variants
  // holding different alternatives compare unequal.
  if (std::optional<uint64_t> id = payload.message_id()) return of_id(*id);
  return of_type(payload.payload_type_id());
}

void ScriptMessageSender::send(ScriptMessage message) const {
  // The dispatcher lives as long as its scene is registered; after that nobody would read it.
  (void)sender_.send(std::move(message));
}

void ScriptMessageDispatcher::unsubscribe(const SubscriptionKey& key, Handle<Node> node) {
  // May leave an empty set under the key; dispatch_messages warns in that case too.
  if (auto it = subscriptions.find(key); it != subscriptions.end()) it->second.erase(node);
}

void ScriptMessageDispatcher::unsubscribe_node(Handle<Node> node) {
  for (auto& [key, nodes] : subscriptions) nodes.erase(node);
}

std::optional<Script> take_script(Graph& graph, Handle<Node> node, size_t index) {
  NodeInterface* n = graph.try_node(node);
  if (!n || !n->base().global_enabled()) return std::nullopt;
  auto slots = n->base_mut().scripts_mut();
  if (index >= slots.size() || !slots[index].script) return std::nullopt;
  std::optional<Script> script = std::move(slots[index].script);
  // Needed because moving from an optional leaves it engaged; only the reset makes the slot count
  // as empty.
  slots[index].script.reset();
  return script;
}

namespace {

void hand_to_processor(Graph& graph, Handle<Node> node, size_t index, Script script) {
  // Only queues the script: run_scene drains this channel and calls on_deinit later, not inside
  // this call.
  log_error(graph.script_message_sender().send(
      ScriptLifecycleMessage{ScriptLifecycleMessage::Destroy{std::move(script), node, index}}));
}

}  // namespace

void put_back_script(Graph& graph, Handle<Node> node, size_t index, Script script) {
  NodeInterface* n = graph.try_node(node);
  if (!n) {
    hand_to_processor(graph, node, index, std::move(script));
    return;
  }
  auto slots = n->base_mut().scripts_mut();
  if (index >= slots.size()) fatal("Scripts array cannot be modified!");
  if (slots[index].should_be_deleted) {
    hand_to_processor(graph, node, index, std::move(script));
    return;
  }
  slots[index].script = std::move(script);
}

Handle<Node> node_handle_after_call(const Graph& graph, Handle<Node> node) {
  const NodeInterface* n = graph.try_node(node);
  return n ? n->base().self_handle() : Handle<Node>::none();
}

}  // namespace tesmo
