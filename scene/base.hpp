// Base: the part every node kind holds: name, local transform, visibility and enabled flags,
// render settings, lifetime, level-of-detail group, custom properties, place in the hierarchy,
// the global state the graph update computes, the prefab link and the scripts.
//
// A Base is built detached (BaseBuilder). When the graph adds its node it gets its handle and
// the graph's two channel senders; from then on every mutable access to the transform, the
// visibility or the enabled flag queues a change message by itself, which the next graph
// update applies. The hierarchy, the cached globals and the own handle are changed only by the
// graph.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/bit_mask.hpp"
#include "core/channel.hpp"
#include "core/math/types.hpp"
#include "core/pool/handle.hpp"
#include "core/reflect/reflect.hpp"
#include "core/sstorage.hpp"
#include "core/uuid.hpp"
#include "core/variable.hpp"
#include "core/visitor/error.hpp"
#include "resource/resource.hpp"
#include "scene/fwd.hpp"
#include "scene/model.hpp"
#include "scene/script.hpp"
#include "scene/transform.hpp"

namespace tesmo {

class Visitor;
class DebugFormatter;

// ---- Messages of the graph's two channels.

enum class NodeChangeKind : uint8_t {
  TransformChanged = 0,
  VisibilityChanged = 1,
  EnabledFlagChanged = 2,
};

struct NodeChangeMessage {
  Handle<Node> node;
  NodeChangeKind kind = NodeChangeKind::TransformChanged;
};

// A request to the script processor: initialise the script at an index of a node, or destroy a
// script taken out of one.
struct ScriptLifecycleMessage {
  struct Initialize {
    Handle<Node> node;
    size_t script_index = 0;
  };
  struct Destroy {
    Script script;
    Handle<Node> node;
    size_t script_index = 0;
  };
  std::variant<Initialize, Destroy> request;
};

// ---- Value types of the Base.

// A node's stable identifier, the key of the graph's instance-id map.
struct SceneNodeId {
  Uuid id;

  static SceneNodeId new_random() { return SceneNodeId{Uuid::new_v4()}; }
  friend bool operator==(const SceneNodeId&, const SceneNodeId&) = default;
};

// The nodes drawn only while the normalised distance (0 at the camera, 1 at the far plane) lies
// in [begin, end].
struct LevelOfDetail {
  float begin = 0.0f;
  float end = 0.0f;
  std::vector<Handle<Node>> objects;
};

// Cascades of levels; they are meant not to overlap, and nothing checks it.
struct LodGroup {
  std::vector<LevelOfDetail> levels;
};

// One value of a custom property; the alternative's position is its stored "Id".
using PropertyValue = std::variant<Handle<Node>, ErasedHandle, std::string, int64_t, uint64_t,
                                   int32_t, uint32_t, int16_t, uint16_t, int8_t, uint8_t, float,
                                   double>;

struct Property {
  std::string name;
  PropertyValue value;
};

// A value the graph keeps up to date through a shared reference to the node.
template <class T>
struct Cell {
  mutable T value{};
};

// Sends a change message for a tracked field; a closed channel is logged, never fatal.
void send_node_change(const std::optional<Sender<NodeChangeMessage>>& sender, Handle<Node> node,
                      NodeChangeKind kind);

// A field that reports every mutable access on the graph's node-change channel.
template <class T>
class TrackedProperty {
 public:
  TrackedProperty() = default;
  TrackedProperty(T value, NodeChangeKind kind) : kind_(kind), property_(std::move(value)) {}

  const T& get() const { return property_; }
  const T& operator*() const { return property_; }
  const T* operator->() const { return &property_; }
  // Sends the change message first.
  T& get_mut() {
    send_change();
    return property_;
  }
  // Access that is not a change to report (copies, loading, reflection after a listing that
  // already reported).
  T& get_mut_silent() { return property_; }

  NodeChangeKind kind() const { return kind_; }
  Handle<Node> node_handle() const { return node_handle_; }
  const std::optional<Sender<NodeChangeMessage>>& sender() const { return sender_; }
  void connect(Handle<Node> node, Sender<NodeChangeMessage> sender) {
    node_handle_ = node;
    sender_ = std::move(sender);
  }
  void send_change() const { send_node_change(sender_, node_handle_, kind_); }

 private:
  friend struct TypeMeta<TrackedProperty<T>>;
  NodeChangeKind kind_ = NodeChangeKind::TransformChanged;
  Handle<Node> node_handle_;
  std::optional<Sender<NodeChangeMessage>> sender_;
  // Last, so what ends the value lies next to whatever follows the property (see Base).
  T property_{};
};

class BaseInfo;

// A node made to be read from a file takes its instance id from the file, so drawing a random one
// first is wasted work (a system call per node). While one of these lives on a thread, a Base
// made there starts with the nil id; `read_into` then tells whether the Base of a node read in
// its scope took an id from the file, and gives the node a random one when it did not (a kind
// whose stored form leaves its Base out). Scopes nest: a node read inside the reading of another
// answers for itself only.
class NodeReadScope {
 public:
  NodeReadScope();
  ~NodeReadScope();
  NodeReadScope(const NodeReadScope&) = delete;
  NodeReadScope& operator=(const NodeReadScope&) = delete;

  // Ends the construction: Bases made after this take random ids again.
  void constructed();
  // After a successful read of `base`: a random id unless the read stored one.
  void finish(Base& base);

 private:
  bool constructing_ = true;
  bool outer_id_read_;
};

class Base {
 public:
  // Base::new_default: the Base of a default BaseBuilder (a fresh instance id).
  Base();
  static Base new_default() { return Base(); }

  // A complete copy: it claims the same handle, parent, instance id and globals as its source
  // until a graph gives it new ones, reports on the same channels, and holds fresh copies of
  // the scripts (neither initialised nor started). Copying sends nothing.
  Base(const Base& other);
  Base& operator=(const Base& other);
  Base(Base&&) noexcept = default;
  Base& operator=(Base&&) noexcept;
  // Empties every script slot through remove_script, so each script still present gets its
  // destroy request while the script channel is connected.
  ~Base();

  // ---- Identity.
  const ImmutableString& name() const { return name_; }
  std::string_view name_view() const { return name_.view(); }
  void set_name(std::string_view name);
  void set_name(ImmutableString name) { name_ = std::move(name); }
  const InheritableVariable<std::string>& tag() const { return tag_; }
  void set_tag(std::string tag) { tag_.set_value_and_mark_modified(std::move(tag)); }
  SceneNodeId instance_id() const { return instance_id_; }
  void set_instance_id(SceneNodeId id) { instance_id_ = id; }

  // ---- The three tracked fields.
  const Transform& local_transform() const { return *local_transform_; }
  // Queues TransformChanged, then gives access.
  Transform& local_transform_mut() { return local_transform_.get_mut(); }
  const TrackedProperty<Transform>& tracked_local_transform() const { return local_transform_; }
  void set_local_transform(Transform transform) { local_transform_.get_mut() = std::move(transform); }
  bool visibility() const { return **visibility_; }
  const InheritableVariable<bool>& visibility_variable() const { return *visibility_; }
  // Queues VisibilityChanged; gives the previous value.
  bool set_visibility(bool visible) {
    return visibility_.get_mut().set_value_and_mark_modified(visible);
  }
  bool enabled() const { return **enabled_; }
  const InheritableVariable<bool>& enabled_variable() const { return *enabled_; }
  bool set_enabled(bool enabled) { return enabled_.get_mut().set_value_and_mark_modified(enabled); }

  // ---- Render settings.
  const InheritableVariable<BitMask>& render_mask() const { return render_mask_; }
  void set_render_mask(BitMask mask) { render_mask_.set_value_and_mark_modified(mask); }
  const InheritableVariable<bool>& cast_shadows() const { return cast_shadows_; }
  void set_cast_shadows(bool value) { cast_shadows_.set_value_and_mark_modified(value); }
  const InheritableVariable<bool>& frustum_culling() const { return frustum_culling_; }
  void set_frustum_culling(bool value) { frustum_culling_.set_value_and_mark_modified(value); }
  const InheritableVariable<std::optional<LodGroup>>& lod_group() const { return lod_group_; }
  void set_lod_group(std::optional<LodGroup> group) {
    lod_group_.set_value_and_mark_modified(std::move(group));
  }

  // ---- Lifetime and custom properties.
  const InheritableVariable<std::optional<float>>& lifetime() const { return lifetime_; }
  // Reported as a change of the enabled flag, which the ageing goes with: the graph then looks
  // again at whether its per-frame step has work for the node.
  void set_lifetime(std::optional<float> seconds) {
    lifetime_.set_value_and_mark_modified(seconds);
    enabled_.send_change();
  }
  const InheritableVariable<std::vector<Property>>& properties() const { return properties_; }
  void set_properties(std::vector<Property> properties) {
    properties_.set_value_and_mark_modified(std::move(properties));
  }

  // ---- Hierarchy and cached globals (written by the graph).
  Handle<Node> self_handle() const { return self_handle_; }
  Handle<Node> parent() const { return parent_; }
  std::span<const Handle<Node>> children() const { return children_; }
  const Matrix4& global_transform() const { return global_transform_.value; }
  Vector3 global_position() const { return Vector3(global_transform_.value[3]); }
  bool global_visibility() const { return global_visibility_.value; }
  bool global_enabled() const { return global_enabled_.value; }
  const Matrix4& inv_bind_pose_transform() const { return inv_bind_pose_transform_; }
  void set_inv_bind_pose_transform(const Matrix4& m) { inv_bind_pose_transform_ = m; }

  // ---- Prefab link.
  const std::optional<Resource<Model>>& resource() const { return resource_; }
  void set_resource(std::optional<Resource<Model>> resource) { resource_ = std::move(resource); }
  bool is_resource_instance_root() const { return is_resource_instance_root_; }
  void set_is_resource_instance_root(bool value) { is_resource_instance_root_ = value; }
  Handle<Node> original_handle_in_resource() const { return original_handle_in_resource_; }
  void set_original_handle_in_resource(Handle<Node> h) { original_handle_in_resource_ = h; }

  // ---- Scripts.
  std::span<const ScriptRecord> scripts() const { return scripts_; }
  std::span<ScriptRecord> scripts_mut() { return scripts_; }
  size_t script_count() const { return scripts_.size(); }
  // Takes the script out of the slot (marking it for deletion) and hands it to the script
  // processor for destruction. An index past the slots does nothing.
  void remove_script(size_t index);
  // Takes out every slot that holds no script or is marked for deletion, keeping the order of
  // the others (the script processor does this before it looks at a node's scripts). A script
  // still in such a slot is dropped as it is, without a destroy request.
  void remove_unused_script_slots();

  // ---- Senders.
  const std::optional<Sender<NodeChangeMessage>>& message_sender() const { return message_sender_; }
  const std::optional<Sender<ScriptLifecycleMessage>>& script_message_sender() const {
    return script_message_sender_;
  }

  // Called by the graph when it places the node: the own handle, both senders (also in the
  // tracked fields), then TransformChanged, VisibilityChanged and EnabledFlagChanged.
  void on_connected_to_graph(Handle<Node> self, Sender<NodeChangeMessage> node_sender,
                             Sender<ScriptLifecycleMessage> script_sender);

  // The base region of a scene file: "Name", "Transform", "Visibility", ..., "Scripts".
  VisitResult visit(std::string_view name, Visitor& visitor);

 private:
  friend class Graph;
  friend class BaseBuilder;
  friend class BaseInfo;
  friend struct TypeMeta<Base>;

  void copy_from(const Base& other);
  // TransformChanged, VisibilityChanged and EnabledFlagChanged, each on its field's channel.
  void send_tracked_changes() const;

  // What the per-frame passes read of every node besides what its kind keeps lies on the first
  // line: whether the node is updated and synchronised, its lifetime and its parent.
  Handle<Node> self_handle_;
  Cell<bool> global_enabled_{true};
  Cell<bool> global_visibility_{true};
  Handle<Node> parent_;
  InheritableVariable<std::optional<float>> lifetime_ =
      InheritableVariable<std::optional<float>>::new_modified(std::nullopt);
  ImmutableString name_;
  std::optional<Sender<NodeChangeMessage>> message_sender_;
  TrackedProperty<Transform> local_transform_{Transform(), NodeChangeKind::TransformChanged};
  // What the graph's transform update touches per node, right after the local matrix it reads;
  // on a line of its own, so a replayed walk writes exactly one line per node.
  alignas(64) Cell<Matrix4> global_transform_{Matrix4(1.0f)};
  std::vector<Handle<Node>> children_;
  std::optional<Sender<ScriptLifecycleMessage>> script_message_sender_;
  TrackedProperty<InheritableVariable<bool>> visibility_{
      InheritableVariable<bool>::new_modified(true), NodeChangeKind::VisibilityChanged};
  TrackedProperty<InheritableVariable<bool>> enabled_{InheritableVariable<bool>::new_modified(true),
                                                      NodeChangeKind::EnabledFlagChanged};
  InheritableVariable<BitMask> render_mask_ = InheritableVariable<BitMask>::new_modified(BitMask::all());
  InheritableVariable<std::optional<LodGroup>> lod_group_ =
      InheritableVariable<std::optional<LodGroup>>::new_modified(std::nullopt);
  InheritableVariable<std::string> tag_ = InheritableVariable<std::string>::new_modified({});
  InheritableVariable<bool> cast_shadows_ = InheritableVariable<bool>::new_modified(true);
  InheritableVariable<std::vector<Property>> properties_ =
      InheritableVariable<std::vector<Property>>::new_modified({});
  InheritableVariable<bool> frustum_culling_ = InheritableVariable<bool>::new_modified(true);
  bool is_resource_instance_root_ = false;
  Matrix4 inv_bind_pose_transform_{1.0f};
  std::optional<Resource<Model>> resource_;
  Handle<Node> original_handle_in_resource_;
  SceneNodeId instance_id_;
  std::vector<ScriptRecord> scripts_;
};

// The settings a user chooses for a new node; every node builder starts from one.
class BaseBuilder {
 public:
  BaseBuilder() = default;

  BaseBuilder& with_name(std::string_view name);
  BaseBuilder& with_children(std::vector<Handle<Node>> children);
  BaseBuilder& with_tag(std::string tag);
  BaseBuilder& with_scripts(std::vector<ScriptRecord> scripts);
  BaseBuilder& with_script(std::unique_ptr<ScriptTrait> script);
  BaseBuilder& with_lod_group(std::optional<LodGroup> group);
  BaseBuilder& with_lifetime(std::optional<float> seconds);
  BaseBuilder& with_inv_bind_pose_transform(const Matrix4& m);
  BaseBuilder& with_local_transform(Transform transform);
  BaseBuilder& with_visibility(bool visible);
  BaseBuilder& with_frustum_culling(bool value);
  BaseBuilder& with_cast_shadows(bool value);
  BaseBuilder& with_enabled(bool enabled);

  // A fresh Base: none handles, no senders, all mask bits, identity globals, a new random
  // instance id, every inheritable field MODIFIED.
  Base build_base() &&;
  Base build_base() const& { return BaseBuilder(*this).build_base(); }

 private:
  std::string name_;
  std::vector<Handle<Node>> children_;
  std::string tag_;
  std::vector<ScriptRecord> scripts_;
  std::optional<LodGroup> lod_group_;
  std::optional<float> lifetime_;
  Matrix4 inv_bind_pose_transform_{1.0f};
  Transform local_transform_;
  bool visibility_ = true;
  bool frustum_culling_ = true;
  bool cast_shadows_ = true;
  bool enabled_ = true;
};

// "Base { self_handle: .., ..., global_enabled: .. }": all 25 fields in declaration order.
void debug_form(DebugFormatter& f, const Base& base);

template <>
struct TypePath<Base> {
  static constexpr std::string_view value = "tesmo_impl::scene::base::Base";
};

}  // namespace tesmo

template <>
struct std::hash<tesmo::SceneNodeId> {
  size_t operator()(const tesmo::SceneNodeId& id) const noexcept {
    return std::hash<tesmo::Uuid>()(id.id);
  }
};

extern template const tesmo::TypeInfo& tesmo::reflect_info<tesmo::Base>();
