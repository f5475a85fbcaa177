// NodeInterface: the one dynamic interface every node kind implements, and Node, the owning box
// the graph's pool holds. Generic code (the graph, its update, the renderer's walk, the
// back-end bridges, the scene file, reflection tools) works on nodes only through these.
//
// Included by every node kind, so it stays light: the types the operations take are only
// declared here. A kind derives from NodeKind<Kind> (scene/graph/node_kind.hpp), which supplies
// the identity, copy and reflection operations, and overrides the defaults it needs.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "core/function_ref.hpp"
#include "core/math/aabb.hpp"
#include "core/math/types.hpp"
#include "core/pool/handle.hpp"
#include "core/reflect/reflect.hpp"
#include "core/result.hpp"
#include "core/uuid.hpp"
#include "core/visitor/error.hpp"
#include "scene/fwd.hpp"

namespace tesmo {

class Frustum;
class DebugFormatter;
class Visitor;
struct LightProperties;
struct ReflectionProbeProperties;

// The unit box every kind without bounds of its own answers: -0.5 to 0.5 on each axis.
AxisAlignedBoundingBox unit_local_bounds();
// The smallest axis-aligned box around the unit box placed by a global transform.
AxisAlignedBoundingBox unit_bounds_transformed(const Matrix4& global_transform);

class NodeInterface {
 public:
  NodeInterface() = default;
  NodeInterface(const NodeInterface&) = default;
  NodeInterface& operator=(const NodeInterface&) = default;
  virtual ~NodeInterface() = default;

  // Kinds live in the graph's node memory (scene/graph/node_memory.hpp): every kind holds a
  // Base and so is over-aligned, and many nodes are made and freed together.
  static void* operator new(std::size_t size);
  static void* operator new(std::size_t size, std::align_val_t align);
  static void operator delete(void* pointer) noexcept;
  static void operator delete(void* pointer, std::size_t size, std::align_val_t align) noexcept;

  // ---- Type identity.
  virtual TypeId type_id() const = 0;
  virtual AnyRef view_as_any() const = 0;
  virtual AnyMut view_as_any_mut() = 0;

  // ---- Debug text: the kind's name and its fields in declaration order.
  virtual void format_debug(DebugFormatter& f) const = 0;
  std::string debug_text(bool alternate = false) const;

  // ---- The node's Base, wherever the kind keeps it.
  virtual const Base& base() const = 0;
  virtual Base& base_mut() = 0;

  // An independent copy that belongs to no graph until added.
  virtual Node clone_node() const = 0;

  // ---- Reflection: the kind's own table over the kind's object. The named operations below
  // are those of the table, unchanged.
  virtual ReflectCRef as_reflect() const = 0;
  virtual ReflectRef as_reflect_mut() = 0;
  std::string_view type_name() const;
  std::string_view doc() const;
  std::string_view package_name() const;
  std::span<const TypeId> derived_type_ids() const;
  std::optional<ReflectBox> clone_reflect() const;
  void for_each_field(FunctionRef<void(std::span<const FieldEntry>)> f) const;
  void for_each_field_mut(FunctionRef<void(std::span<const FieldEntryMut>)> f);
  void get_field(std::string_view name, FunctionRef<void(std::optional<ReflectCRef>)> f) const;
  void get_field_mut(std::string_view name, FunctionRef<void(std::optional<ReflectRef>)> f);
  void assign_field(std::string_view name, ReflectBox value, FunctionRef<void(SetFieldResult)> f);
  // Replaces the whole object by a value of the same kind and hands the old one back; any other
  // value comes back untouched.
  SetResult replace_whole(ReflectBox value);

  // ---- Serialisation of the kind's own data under the region `name`.
  virtual VisitResult visit(std::string_view name, Visitor& visitor) = 0;

  // ---- Components: the part of the node of a given type (the node itself for its own type).
  virtual const void* find_component(TypeId id) const = 0;
  virtual void* find_component_mut(TypeId id) = 0;
  template <class T>
  const T* component() const {
    return static_cast<const T*>(find_component(type_id_of<T>()));
  }
  template <class T>
  T* component_mut() {
    return static_cast<T*>(find_component_mut(type_id_of<T>()));
  }

  // "3:1 Camera<camera::Camera> 2 children 1 scripts root from:5:2 <resource>", no line feed.
  std::string summary_text() const;

  virtual AxisAlignedBoundingBox local_bounds() const { return unit_local_bounds(); }
  // The unit box (not local_bounds) through the global transform.
  virtual AxisAlignedBoundingBox world_bounds() const;

  // The kind's fixed UUID: the key of the node-type registry and the "TypeUuid" of scene files.
  virtual Uuid kind_uuid() const = 0;

  // Called with the graph after the node has left the pool.
  virtual void on_removed(Graph& graph) { (void)graph; }
  // Called with the graph while the node is unlinked from its parent (taken out of its record).
  virtual void on_detached(Graph& graph) { (void)graph; }
  // Every frame, for every node, to create or update native physics and sound objects.
  virtual void sync_with_backend(Handle<Node> self, BackendSyncContext& context) {
    (void)self;
    (void)context;
  }
  // The freshly computed global transform; base().global_transform() still holds the old one.
  virtual void notify_world_transform(const Matrix4& new_global_transform,
                                      BackendSyncContext& context) {
    (void)new_global_transform;
    (void)context;
  }
  // A transform-changed message for this node was taken from the graph's queue.
  virtual void notify_local_transform(BackendSyncContext& context) { (void)context; }
  // False lets the graph remove the node.
  virtual bool still_alive() const { return true; }
  // Per-frame update; only for globally enabled nodes.
  virtual void update(NodeUpdateContext& context) { (void)context; }
  // Whether the kind keeps the default sync_with_backend, still_alive and update, so that the
  // graph's per-frame step has nothing to do for its nodes but age their lifetime. NodeKind
  // answers from the operations the kind overrides.
  virtual bool frame_quiet() const { return false; }
  // Whether the kind keeps the default still_alive and update: the per-node update has nothing
  // to do for its nodes but age their lifetime, whatever their synchronisation does.
  virtual bool update_quiet() const { return false; }
  // Whether the kind keeps the default notify_world_transform.
  virtual bool ignores_world_transform() const { return false; }
  // Whether the kind keeps the default notify_local_transform.
  virtual bool ignores_local_transform() const { return false; }
  // Whether the reflection walks over the node (marking its variables modified, collecting the
  // resources it uses) can meet nothing outside its Base, as the kind's description shows: those
  // walks then stop at the Base. False unless a kind works it out (scene/node_walks_meta.hpp).
  virtual bool holds_nothing_past_base() const { return false; }
  // Adds the node's draw data; true stops the renderer's walk at this node.
  virtual bool gather_render_data(RenderContext& context) {
    (void)context;
    return false;
  }
  // The should-render test, the same for every kind: render masks share a bit, the node is
  // globally visible and enabled, and it passes the frustum test of its world bounds unless no
  // frustum is given or its frustum culling is off.
  bool render_filter(const Frustum* frustum, uint32_t render_mask) const;
  virtual void draw_debug_shapes(SceneDrawingContext& context) const { (void)context; }
  // Whether the node is set up so that it can work (a rigid body has a collider, a joint two
  // bodies, ...): success or the text of what is wrong. Changes nothing.
  virtual Result<void, std::string> check_setup(const Graph& graph) const {
    (void)graph;
    return {};
  }

  // ---- What the renderer reads of lights and reflection probes (scene/render_sources.hpp):
  // the light kinds answer their light part and kind, probes their capture settings; every
  // other kind answers none.
  virtual std::optional<LightProperties> light_properties() const;
  virtual std::optional<ReflectionProbeProperties> reflection_probe_properties() const;
};

// The owning box of one node kind. Copying a box copies the node through clone_node; an empty
// box exists only as a moved-from value or a slot about to be filled.
class Node {
 public:
  Node() = default;
  explicit Node(std::unique_ptr<NodeInterface> kind) : kind_(std::move(kind)) {}
  template <class Kind>
  static Node make(Kind kind) {
    return Node(std::make_unique<Kind>(std::move(kind)));
  }

  Node(const Node& other);
  Node& operator=(const Node& other);
  Node(Node&&) noexcept = default;
  Node& operator=(Node&&) noexcept = default;
  ~Node();

  bool is_empty() const { return kind_ == nullptr; }
  NodeInterface* get() { return kind_.get(); }
  const NodeInterface* get() const { return kind_.get(); }
  NodeInterface* operator->() { return kind_.get(); }
  const NodeInterface* operator->() const { return kind_.get(); }
  NodeInterface& operator*() { return *kind_; }
  const NodeInterface& operator*() const { return *kind_; }

  // The kind as T when the box holds exactly a T.
  template <class Kind>
  Kind* cast() {
    return kind_ && kind_->type_id() == type_id_of<Kind>() ? static_cast<Kind*>(kind_.get())
                                                           : nullptr;
  }
  template <class Kind>
  const Kind* cast() const {
    return kind_ && kind_->type_id() == type_id_of<Kind>() ? static_cast<const Kind*>(kind_.get())
                                                           : nullptr;
  }

  std::unique_ptr<NodeInterface> into_inner() && { return std::move(kind_); }

 private:
  std::unique_ptr<NodeInterface> kind_;
};

// "Node(" the kind's own debug text ")".
void debug_form(DebugFormatter& f, const Node& node);

template <>
struct TypePath<Node> {
  static constexpr std::string_view value = "tesmo_impl::scene::node::Node";
};
// The graph's pool of nodes names the container its records hold a node in.
template <class T>
struct PoolContainerPath;
template <>
struct PoolContainerPath<Node> {
  static constexpr std::string_view value = "tesmo_impl::scene::node::container::NodeContainer";
};

}  // namespace tesmo
