// Scripts as the runtime drives them: the hooks a script type implements, the contexts the hooks
// get, the rule for taking a script out of its slot for a call and putting it back, and the
// messages the scripts of one scene send each other.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <variant>
#include <vector>

#include "core/channel.hpp"
#include "core/pool/handle.hpp"
#include "core/type_id.hpp"
#include "engine/fwd.hpp"
#include "engine/game_error.hpp"
#include "engine/platform/event.hpp"
#include "scene/script.hpp"
#include "ui/fwd.hpp"

namespace tesmo {

class ResourceManager;
class Graph;
class DebugFormatter;

// ---- Messages between the scripts of a scene.

class ScriptMessagePayload {
 public:
  virtual ~ScriptMessagePayload() = default;
  virtual TypeId payload_type_id() const = 0;
  virtual std::string debug_text() const = 0;
  // A payload with an id is delivered to the subscribers of the id instead of its type's.
  virtual std::optional<uint64_t> message_id() const { return std::nullopt; }
};

// A payload of any value type T with a TypeIdOf<T>; its debug text is the given text.
template <class T>
class TypedMessagePayload final : public ScriptMessagePayload {
 public:
  explicit TypedMessagePayload(T value, std::string text = {}) : value(std::move(value)), text_(std::move(text)) {}
  TypeId payload_type_id() const override { return type_id_of<T>(); }
  std::string debug_text() const override { return text_; }
  T value;

 private:
  std::string text_;
};

enum class RoutingStrategy : uint8_t { Up = 0, Down = 1 };

namespace script_message_kind {
struct Targeted {
  Handle<Node> node;
};
struct Hierarchical {
  Handle<Node> root;
  RoutingStrategy routing = RoutingStrategy::Up;
};
struct Global {};
}  // namespace script_message_kind
using ScriptMessageKind =
    std::variant<script_message_kind::Targeted, script_message_kind::Hierarchical, script_message_kind::Global>;

struct ScriptMessage {
  std::unique_ptr<ScriptMessagePayload> payload;
  ScriptMessageKind kind;
};

// "ScriptMessage { payload: .., kind: Targeted([Idx: 1; Gen: 1]) }"
void debug_form(DebugFormatter& f, const ScriptMessage& message);
std::string debug_text(const ScriptMessage& message);

struct SubscriptionKey {
  std::variant<TypeId, uint64_t> key;
  static SubscriptionKey of_type(TypeId id) { return {id}; }
  static SubscriptionKey of_id(uint64_t id) { return {id}; }
  static SubscriptionKey of(const ScriptMessagePayload& payload);
  friend bool operator==(const SubscriptionKey&, const SubscriptionKey&) = default;
};

}  // namespace tesmo

template <>
struct std::hash<tesmo::SubscriptionKey> {
  size_t operator()(const tesmo::SubscriptionKey& k) const noexcept {
    if (const auto* id = std::get_if<tesmo::TypeId>(&k.key)) return std::hash<tesmo::TypeId>()(*id);
    return std::hash<uint64_t>()(std::get<uint64_t>(k.key)) ^ 0x5bd1e995u;
  }
};

namespace tesmo {

class ScriptMessageSender {
 public:
  explicit ScriptMessageSender(Sender<ScriptMessage> sender) : sender_(std::move(sender)) {}

  void send(ScriptMessage message) const;
  void send_to_target(Handle<Node> node, std::unique_ptr<ScriptMessagePayload> payload) const {
    send({std::move(payload), script_message_kind::Targeted{node}});
  }
  void send_hierarchical(Handle<Node> root, RoutingStrategy routing,
                         std::unique_ptr<ScriptMessagePayload> payload) const {
    send({std::move(payload), script_message_kind::Hierarchical{root, routing}});
  }
  void send_global(std::unique_ptr<ScriptMessagePayload> payload) const {
    send({std::move(payload), script_message_kind::Global{}});
  }

 private:
  Sender<ScriptMessage> sender_;
};

class ScriptMessageDispatcher {
 public:
  explicit ScriptMessageDispatcher(Receiver<ScriptMessage> receiver) : receiver_(std::move(receiver)) {}

  // All scripts of the node receive the messages of the key.
  void subscribe(SubscriptionKey key, Handle<Node> node) { subscriptions[key].insert(node); }
  template <class T>
  void subscribe_to(Handle<Node> node) {
    subscribe(SubscriptionKey::of_type(type_id_of<T>()), node);
  }
  void unsubscribe(const SubscriptionKey& key, Handle<Node> node);
  // Every subscription of the node ends.
  void unsubscribe_node(Handle<Node> node);

  Receiver<ScriptMessage>& receiver() { return receiver_; }

  std::unordered_map<SubscriptionKey, std::unordered_set<Handle<Node>>> subscriptions;

 private:
  Receiver<ScriptMessage> receiver_;
};

// ---- Contexts of the hooks.

// What on_deinit gets; the other hooks get more (below). The caller fills `handle` and
// `script_index` for each call, the rest is the same for all scripts of a scene.
struct ScriptDeinitContext {
  float elapsed_time = 0.0f;
  std::vector<PluginEntry>& plugins;
  Handle<Node> handle;
  Scene& scene;
  Handle<Scene> scene_handle;
  const ResourceManager& resource_manager;
  const ScriptMessageSender& message_sender;
  TaskPoolHandler& task_pool;
  GraphicsContext& graphics_context;
  ui::UiContainer& user_interfaces;
  const InputState& input_state;
  size_t script_index = 0;
};

// What on_message gets: the step's dt besides. The dispatcher is busy delivering.
struct ScriptMessageContext : ScriptDeinitContext {
  float dt = 0.0f;
};

// What on_init, on_start, on_update and on_os_event get: the scene's dispatcher besides, to
// subscribe with.
struct ScriptContext : ScriptMessageContext {
  ScriptMessageDispatcher& message_dispatcher;
};

// ---- The hooks.

// A script type the runtime drives derives from this (it is a ScriptTrait). A script that is
// only a ScriptTrait is carried along as if every hook did nothing and succeeded.
class ScriptHooks : public ScriptTrait {
 public:
  virtual HookResult on_init(ScriptContext& context) { return ignore(context); }
  virtual HookResult on_start(ScriptContext& context) { return ignore(context); }
  virtual HookResult on_deinit(ScriptDeinitContext& context) {
    (void)context;
    return {};
  }
  virtual HookResult on_os_event(const Event& event, ScriptContext& context) {
    (void)event;
    return ignore(context);
  }
  virtual HookResult on_update(ScriptContext& context) { return ignore(context); }
  virtual HookResult on_message(ScriptMessagePayload& payload, ScriptMessageContext& context) {
    (void)payload;
    (void)context;
    return {};
  }

 private:
  static HookResult ignore(ScriptContext&) { return {}; }
};

// The hooks of a script, when its type has them.
inline ScriptHooks* hooks_of(Script& script) { return dynamic_cast<ScriptHooks*>(&script.instance()); }

// ---- Taking a script out of its slot for a call, and putting it back.

// The script of a live, globally enabled node at that slot; none (and nothing taken) otherwise.
std::optional<Script> take_script(Graph& graph, Handle<Node> node, size_t index);
// Back into its slot; to the script processor as DestroyScript when the slot was marked for
// deletion meanwhile or the node is gone. A node whose script list got shorter meanwhile stops
// the program: "Scripts array cannot be modified!".
void put_back_script(Graph& graph, Handle<Node> node, size_t index, Script script);
// The node's own handle after a call, or none when the node is gone by then.
Handle<Node> node_handle_after_call(const Graph& graph, Handle<Node> node);

}  // namespace tesmo
