// Graph: every node of one scene in a generational pool, kept in one tree under a root, with
// the per-scene services nodes talk to while they live in it (physics worlds, sound context,
// the node-change and script channels, the event broadcaster, the lightmap, the map from stable
// node ids to handles and the timings of the last update).
//
// Every walk over the tree uses an explicit stack, so deep trees never recurse. A handle that
// names no live node, given to a structural operation, stops the program with "The handle must
// be valid!"; queries answer nothing instead.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "core/channel.hpp"
#include "core/dyntype.hpp"
#include "core/function_ref.hpp"
#include "core/hash.hpp"
#include "core/pool/pool.hpp"
#include "scene/base.hpp"
#include "scene/graph/lightmap.hpp"
#include "scene/graph/node_interface.hpp"
#include "scene/graph/physics.hpp"
#include "scene/graph/sound_context.hpp"

namespace tesmo {

using NodePool = Pool<Node>;

struct GraphEvent {
  enum class Kind : uint32_t { Added = 0, Removed = 1 };
  Kind kind = Kind::Added;
  Handle<Node> node;
  friend bool operator==(const GraphEvent&, const GraphEvent&) = default;
};

// Subscribers of node-added and node-removed events.
class GraphEventBroadcaster {
 public:
  // A new subscriber; it hears every later event until its receiver is dropped.
  Receiver<GraphEvent> subscribe();
  // Sends to every subscriber in order; one whose receiver is gone is dropped from the list.
  void broadcast(GraphEvent event);
  size_t sender_count() const { return senders_.size(); }

 private:
  std::vector<Sender<GraphEvent>> senders_;
};

struct GraphPerformanceStatistics {
  std::chrono::nanoseconds hierarchical_properties_time{0};
  std::chrono::nanoseconds sync_time{0};
  PhysicsPerformanceStatistics physics;
  PhysicsPerformanceStatistics physics2d;
  std::chrono::nanoseconds sound_update_time{0};
};

struct GraphUpdateOptions {
  // When present, only these nodes get their per-frame update.
  std::optional<std::unordered_set<Handle<Node>>> nodes_to_update;
  bool physics_use_dt = true;
  bool physics_2d_enabled = true;
  bool physics_3d_enabled = true;
  bool remove_dead_nodes = true;
  // Freezes the graph; only the sound context is paused.
  bool paused = false;
};

// What the back-end operations of a node receive.
struct BackendSyncContext {
  NodePool& nodes;
  PhysicsWorld& physics;
  PhysicsWorld2D& physics2d;
  SceneSoundContext& sound_context;
  const GraphUpdateOptions* options;  // null when the call comes from a transform recomputation
};

// What NodeInterface::update receives.
struct NodeUpdateContext {
  Vector2 frame_size;
  float dt;
  NodePool& nodes;
  PhysicsWorld& physics;
  PhysicsWorld2D& physics2d;
  SceneSoundContext& sound_context;
};

// Source handle to copy handle, filled by the subtree copies, read by the handle remapping.
class OldToNewHandleMap {
 public:
  void insert(Handle<Node> old_handle, Handle<Node> new_handle) { map_[old_handle] = new_handle; }
  std::optional<Handle<Node>> get(Handle<Node> old_handle) const;
  size_t size() const { return map_.size(); }
  const std::unordered_map<Handle<Node>, Handle<Node>>& entries() const { return map_; }

  // For every copy: every node handle in its reflected fields that names a copied node is
  // replaced by that node's copy; one that names another node keeps its value and logs "Failed
  // to remap handle ... of node ...!". Resources are never entered.
  void remap_handles(Graph& graph) const;
  void remap_value_handles(ReflectRef value, std::string_view node_name,
                           std::span<const TypeId> ignored) const;
  // Only handles the node took over from its prefab and never changed: a variable marked
  // MODIFIED is left alone, handles are remapped only inside variables that are not.
  void remap_inheritable_handles(ReflectRef value, std::string_view node_name,
                                 std::span<const TypeId> ignored, bool inside_inherited = false) const;

 private:
  std::unordered_map<Handle<Node>, Handle<Node>> map_;
};

// The settings of Graph::copy_node_with_callback.
struct InstanceCopyContext {
  Handle<Node> root;
  std::optional<Transform> root_local_transform;
  const std::unordered_map<Handle<Node>, SceneNodeId>* ids = nullptr;
};

// The node of each instance id.
using InstanceIdMap = std::unordered_map<SceneNodeId, Handle<Node>, FxHasher>;

class Graph {
 public:
  // A graph without nodes; the first node added becomes its root.
  Graph();
  static Graph new_empty() { return Graph(); }
  Graph(Graph&&) noexcept;
  Graph& operator=(Graph&&) noexcept;
  ~Graph();

  // The same nodes under the same handles, its own channels, fresh physics worlds with the same
  // settings, a deep copy of the sound context and the lightmap mapped onto the copies.
  Graph clone() const;
  std::pair<Graph, OldToNewHandleMap> clone_with_handle_map() const;

  // ---- Nodes.
  Handle<Node> root() const { return root_; }
  const NodePool& pool() const { return pool_; }
  bool is_valid_handle(Handle<Node> handle) const { return pool_.is_valid(handle); }
  NodeInterface& node(Handle<Node> handle);
  const NodeInterface& node(Handle<Node> handle) const;
  NodeInterface* try_node(Handle<Node> handle);
  const NodeInterface* try_node(Handle<Node> handle) const;
  template <class T>
  T* typed_component(Handle<Node> handle) {
    NodeInterface* n = try_node(handle);
    return n ? n->component_mut<T>() : nullptr;
  }
  template <class T>
  const T* typed_component(Handle<Node> handle) const {
    const NodeInterface* n = try_node(handle);
    return n ? n->component<T>() : nullptr;
  }
  size_t node_count() const { return pool_.alive_count(); }

  // ---- Structure.
  // Places the node at the next free handle (see add_node_at_handle) and returns it.
  Handle<Node> add_node(Node node);
  // Places the node at the handle (generation 0: the record's next), links it under the root or
  // makes it the root, links the children its Base lists under it, broadcasts Added, queues one
  // initialise message per script, connects its Base and maps its instance id.
  void add_node_at_handle(Node node, Handle<Node> handle);
  // Clears a node's parent and children links, as a node copied out of another graph needs
  // before it is added.
  static void detach_links(Node& node);
  // Detaches the child and appends it to the parent's children. Linking a node under itself or
  // one of its descendants stops the program. The child's globals follow its new ancestors from
  // the next update on.
  void link_nodes(Handle<Node> child, Handle<Node> parent);
  // As link_nodes, with the child placed at `position` among the parent's children (at the end
  // when there are fewer).
  void link_nodes_at(Handle<Node> child, Handle<Node> parent, size_t position);
  // Unlinks the node from its parent; it stays in the pool with no parent, and from the next
  // update on its globals are its own.
  void isolate_node(Handle<Node> handle);
  // Removes the node with its whole subtree: the node, then its last child's subtree first.
  // Removing the root frees its tree and leaves the graph without a root.
  void remove_node(Handle<Node> handle);
  // Lends the node out under a ticket, the slot reserved; the node leaves the instance-id map.
  // Links are untouched: callers isolate the node first. Return it with put_back.
  std::pair<Ticket<Node>, Node> take_reserve_node(Handle<Node> handle);
  // The node back in its slot. Of its children it keeps those that are still in the graph under
  // it: one removed or linked elsewhere while the node was out leaves its list.
  void put_back(Ticket<Node> ticket, Node node);
  // Settles a ticket without its node: the reserved slot becomes free.
  void forget_ticket(Ticket<Node> ticket);

  // ---- Queries.
  struct Found {
    Handle<Node> handle;
    const NodeInterface* node;
  };
  // Depth-first pre-order from the start; children in list order.
  std::optional<Found> find(Handle<Node> start, FunctionRef<bool(const NodeInterface&)> predicate) const;
  std::optional<Found> find_by_name(Handle<Node> start, std::string_view name) const;
  std::optional<Found> find_by_name_from_root(std::string_view name) const {
    return find_by_name(root_, name);
  }
  // Appends two blanks per level, the node's summary, a line per script and the children.
  void write_hierarchy_summary(size_t depth, Handle<Node> handle, std::string& out) const;
  // The record form of the graph's services, a line feed and the hierarchy from the root.
  std::string debug_text() const;

  // The node's local transform with scale one, and its product up the parent chain (the
  // stored globals are not read).
  Matrix4 unscaled_local_transform(Handle<Node> handle) const;
  Matrix4 unscaled_global_transform(Handle<Node> handle) const;
  // The global transform without scale, computed afresh from the local transforms up the parent
  // chain (rigid_global_transform); an invalid handle stops with "The handle must be valid!".
  Matrix4 global_transform_no_scale(Handle<Node> handle) const;

  // ---- The per-frame step.
  void update(Vector2 frame_size, float dt, const GraphUpdateOptions& options);
  // Updates one node, counts its lifetime down and removes it when it is dead.
  void update_node(Handle<Node> handle, Vector2 frame_size, float dt, bool remove_dead_nodes);
  // Recompute a node's global state from its parent, and that of its whole subtree.
  static void update_global_transform(NodePool& nodes, SceneSoundContext& sound_context,
                                      PhysicsWorld& physics, PhysicsWorld2D& physics2d,
                                      Handle<Node> handle);
  static void update_global_visibility(NodePool& nodes, Handle<Node> handle);
  static void update_global_enabled(NodePool& nodes, Handle<Node> handle);
  // The three above for the node's subtree in this graph (transforms, enabled, visibility), so
  // a subtree placed between two updates reads right at once.
  void update_subtree_globals(Handle<Node> handle);

  // ---- Copies of subtrees (into this graph or another).
  // Each copy at the next free handle of the destination, marked as an instance of `model`.
  Handle<Node> copy_node_recursive(Handle<Node> source, Graph& destination, OldToNewHandleMap& map,
                                   const Resource<Model>& model) const;
  // As copy_node_recursive; the root copy may take a local transform, each copy an id.
  Handle<Node> copy_node_with_callback(Handle<Node> source, Graph& destination,
                                       OldToNewHandleMap& map, const Resource<Model>& model,
                                       const InstanceCopyContext& context) const;
  // Each copy at its source's own handle; nothing marked.
  Handle<Node> copy_node_into(Handle<Node> source, Graph& destination, OldToNewHandleMap& map) const;

  // ---- Scene files and loading.
  // "Root", "Pool" ("Records", "FreeStack"), "SoundContext", "PhysicsWorld", "PhysicsWorld2D",
  // "Lightmap", "UserData". Reading needs a graph without any pool record ("Graph pool must be
  // empty on load!" otherwise) and the SerializationContext on the visitor's blackboard. A
  // stored hierarchy that does not hold together (a dead root, parent or child, parents and
  // children that disagree, a cycle) fails the read.
  VisitResult visit(std::string_view name, Visitor& visitor);
  // Brings a graph just read from a file to life: connects every node, marks the ordinary nodes'
  // properties changed, fixes each prefab instance node's link, kind and inherited properties,
  // computes the globals, restores the instances' structure, moves inherited handles onto the
  // instances' own nodes and applies the lightmap. Failures are logged and the work goes on.
  void resolve();
  // Brings every prefab instance in line with its model: nodes the model lost (or whose model
  // did not load) are removed, nodes it gained are copied in. Returns the instance roots with
  // their models, in pool order.
  std::vector<std::pair<Handle<Node>, Resource<Model>>> check_integrity();

  // ---- Services.
  PhysicsWorld& physics() { return physics_; }
  const PhysicsWorld& physics() const { return physics_; }
  PhysicsWorld2D& physics2d() { return physics2d_; }
  const PhysicsWorld2D& physics2d() const { return physics2d_; }
  SceneSoundContext& sound_context() { return sound_context_; }
  const SceneSoundContext& sound_context() const { return sound_context_; }
  const GraphPerformanceStatistics& performance_statistics() const { return performance_statistics_; }
  GraphEventBroadcaster& event_broadcaster() { return event_broadcaster_; }
  const GraphEventBroadcaster& event_broadcaster() const { return event_broadcaster_; }
  std::optional<Lightmap>& lightmap() { return lightmap_; }
  const std::optional<Lightmap>& lightmap() const { return lightmap_; }
  DynTypeContainer& user_data() { return user_data_; }
  const DynTypeContainer& user_data() const { return user_data_; }
  const InstanceIdMap& instance_id_map() const {
    return instance_id_map_;
  }
  const Sender<NodeChangeMessage>& message_sender() const { return message_sender_; }
  const Sender<ScriptLifecycleMessage>& script_message_sender() const {
    return script_message_sender_;
  }
  Receiver<ScriptLifecycleMessage>& script_message_receiver() { return script_message_receiver_; }

 private:
  friend class Scene;
  friend class GraphInfo;
  friend struct TypeMeta<Graph>;
  struct Channels;
  explicit Graph(Channels channels);

  // Whether `node` is `top` or lies below it.
  bool is_in_subtree(Handle<Node> node, Handle<Node> top) const;
  // The links of link_nodes_at and isolate_node, without the change reports. detach answers
  // whether the node had a parent.
  void attach(Handle<Node> child, Handle<Node> parent, size_t position);
  bool detach(Handle<Node> handle);
  void remove_from_instance_map(const Base& base, Handle<Node> handle);
  void resolve_instance_node(Handle<Node> handle, std::span<const TypeId> ignored);
  void restore_instance(Handle<Node> instance_root, const Resource<Model>& model, size_t& restored);
  void remap_inherited_handles(Handle<Node> instance_root, const Resource<Model>& model);
  void apply_lightmap();
  Base& node_base_mut(Handle<Node> handle);
  template <class BeforePlace, class AfterCopy, class PlaceAt>
  Handle<Node> copy_subtree(Handle<Node> source, Graph& destination, OldToNewHandleMap& map,
                            BeforePlace&& before_place, AfterCopy&& after_copy,
                            PlaceAt&& place_at) const;

  // Declaration order is destruction order reversed: the receivers outlive the pool, so nodes
  // dropped with the graph still reach the script channel.
  Receiver<NodeChangeMessage> message_receiver_;
  Receiver<ScriptLifecycleMessage> script_message_receiver_;
  Sender<NodeChangeMessage> message_sender_;
  Sender<ScriptLifecycleMessage> script_message_sender_;
  Handle<Node> root_;
  NodePool pool_;
  std::vector<Handle<Node>> stack_;
  // What the per-frame step keeps about the records between updates (scene/graph/frame_state.hpp).
  struct FrameState;
  std::unique_ptr<FrameState> frame_;
  // The record's node left its record or was replaced: nothing kept about it holds any more.
  void forget_frame_state(uint32_t index);
  // A parent or child link changed: walks kept from before no longer hold.
  void links_changed();
  // The steps of update, in the order it takes them.
  void drain_node_changes(BackendSyncContext& sync, uint32_t record_count);
  void update_changed_subtrees(uint32_t record_count);
  void sync_nodes_with_backends(BackendSyncContext& sync);
  void step_physics(float dt, const GraphUpdateOptions& options);
  void update_nodes(Vector2 frame_size, float dt, const GraphUpdateOptions& options);
  // update_global_transform from a node of this graph, with what the frame state knows.
  void update_transforms_below(Handle<Node> top);
  // The walk of a kept top again, under the given parent global.
  struct TransformStep;
  void replay_transform_walk(TransformStep* steps, Matrix4* locals, size_t count, const Matrix4* parent_global);
  DynTypeContainer user_data_;
  PhysicsWorld physics_;
  PhysicsWorld2D physics2d_;
  SceneSoundContext sound_context_;
  GraphPerformanceStatistics performance_statistics_;
  GraphEventBroadcaster event_broadcaster_;
  std::optional<Lightmap> lightmap_;
  InstanceIdMap instance_id_map_;
};

// The node slot of one pool record in a scene file: "TypeUuid", then the kind's own data under
// "NodeData". Reading makes the node through the node-type registry of the SerializationContext
// on the visitor's blackboard; an unknown kind fails with "Unknown node type uuid {}!".
VisitResult visit(Node& node, std::string_view name, Visitor& visitor);

// The node's position, rotations and post-rotation only (no scale, offsets or pivots), and their
// product up the parent chain; the physics colliders are placed with these.
Matrix4 rigid_local_transform(const NodePool& nodes, Handle<Node> handle);
Matrix4 rigid_global_transform(const NodePool& nodes, Handle<Node> handle);

// True when a is nearer the point than b, by the squared distance times 1000 as a saturating
// unsigned 64-bit key (so nearly equal distances compare equal).
bool compare_nodes_by_distance(const Graph& graph, const Vector3& point, Handle<Node> a,
                               Handle<Node> b);

class DebugFormatter;
void debug_form(DebugFormatter& f, const GraphEventBroadcaster& broadcaster);
void debug_form(DebugFormatter& f, const GraphPerformanceStatistics& statistics);
void debug_form(DebugFormatter& f, const Graph& graph);

template <>
struct TypePath<Graph> {
  static constexpr std::string_view value = "tesmo_impl::scene::graph::Graph";
};

}  // namespace tesmo

extern template const tesmo::TypeInfo& tesmo::reflect_info<tesmo::Graph>();
