// The graph's region of a scene file: the root, the pool of node slots and the graph's services,
// and the check that a hierarchy read from a file holds together before anything walks it.
#include "core/fatal.hpp"
#include "core/log.hpp"
#include "core/visitor/visit.hpp"
#include "scene/graph/graph.hpp"
#include "scene/serialization_context.hpp"

namespace tesmo {

namespace {

std::string visit_handle_text(Handle<Node> h) {
  return std::to_string(h.index) + ":" + std::to_string(h.generation);
}

VisitError structure_error(std::string text) { return VisitError::user(std::move(text)); }

// Every later structural operation trusts the hierarchy: the root is live and has no parent, a
// node's parent is live and lists it exactly once, every listed child is live and names the
// node as its parent, and no chain of parents comes back to where it started. Nodes without a
// parent that are not the root stay legal (detached nodes are saved too). A live record of
// generation 0 would be named by the none handle, which no handle of a live node may be.
VisitResult check_loaded_structure(const NodePool& pool, Handle<Node> root) {
  const auto& records = pool.records();
  auto live = [&](Handle<Node> h) -> const NodeInterface* {
    auto found = pool.try_borrow(h);
    return found.is_ok() ? found.value()->get() : nullptr;
  };
  for (uint32_t i = 0; i < records.size(); ++i)
    if (records[i].payload.is_some() && records[i].generation == 0)
      return Err{structure_error("Node " + std::to_string(i) + " is stored under generation 0, which names no node!")};
  if (root.is_some()) {
    const NodeInterface* r = live(root);
    if (!r) return Err{structure_error("The graph's root " + visit_handle_text(root) + " is not a live node!")};
    if (r->base().parent().is_some())
      return Err{structure_error("The graph's root " + visit_handle_text(root) + " has the parent " +
                                 visit_handle_text(r->base().parent()) + "!")};
  }
  for (uint32_t i = 0; i < records.size(); ++i) {
    const Node* node = records[i].payload.get();
    if (!node) continue;
    const Handle<Node> self(i, records[i].generation);
    const Base& base = (*node)->base();
    if (Handle<Node> parent = base.parent(); parent.is_some()) {
      const NodeInterface* p = live(parent);
      if (!p)
        return Err{structure_error("Node " + visit_handle_text(self) + " names the parent " + visit_handle_text(parent) +
                                   ", which is not a live node!")};
      size_t listed = 0;
      for (Handle<Node> sibling : p->base().children()) listed += sibling == self;
      if (listed != 1)
        return Err{structure_error("Node " + visit_handle_text(self) + " is listed " + std::to_string(listed) +
                                   " times among the children of its parent " + visit_handle_text(parent) + "!")};
    }
    for (Handle<Node> child : base.children()) {
      const NodeInterface* c = live(child);
      if (!c)
        return Err{structure_error("Node " + visit_handle_text(self) + " lists the child " + visit_handle_text(child) +
                                   ", which is not a live node!")};
      if (c->base().parent() != self)
        return Err{structure_error("Node " + visit_handle_text(self) + " lists the child " + visit_handle_text(child) +
                                   ", whose parent is " + visit_handle_text(c->base().parent()) + "!")};
    }
  }
  // Parents and children agree, so a cycle is a chain of parents without an end.
  enum : uint8_t { Unseen, OnPath, Done };
  std::vector<uint8_t> state(records.size(), Unseen);
  std::vector<uint32_t> path;
  for (uint32_t i = 0; i < records.size(); ++i) {
    if (!records[i].payload.is_some() || state[i] != Unseen) continue;
    path.clear();
    for (Handle<Node> at(i, records[i].generation); at.is_some();) {
      if (state[at.index] == Done) break;
      if (state[at.index] == OnPath)
        return Err{structure_error("Node " + visit_handle_text(at) + " is its own ancestor!")};
      state[at.index] = OnPath;
      path.push_back(at.index);
      at = (*records[at.index].payload.get())->base().parent();
    }
    for (uint32_t index : path) state[index] = Done;
  }
  return {};
}

}  // namespace

VisitResult visit(Node& node, std::string_view name, Visitor& visitor) {
  auto region = TESMO_TRY(visitor.enter_region(name));
  if (!visitor.is_reading()) {
    Uuid type_uuid = node->kind_uuid();
    TESMO_TRY_VOID(visit(type_uuid, "TypeUuid", visitor));
    return node->visit("NodeData", visitor);
  }
  Uuid type_uuid;
  TESMO_TRY_VOID(visit(type_uuid, "TypeUuid", visitor));
  const SerializationContext* context = visitor.blackboard_find<SerializationContext>();
  if (!context) fatal("Visitor environment must contain serialization context!");
  NodeReadScope scope;
  std::optional<Node> fresh = context->node_constructors.try_create(type_uuid);
  scope.constructed();
  if (!fresh) return Err{VisitError::user("Unknown node type uuid " + type_uuid.to_string() + "!")};
  TESMO_TRY_VOID((*fresh)->visit("NodeData", visitor));
  scope.finish((*fresh)->base_mut());
  node = std::move(*fresh);
  return {};
}

VisitResult Graph::visit(std::string_view name, Visitor& visitor) {
  if (visitor.is_reading() && pool_.record_count() != 0) fatal("Graph pool must be empty on load!");
  auto region = TESMO_TRY(visitor.enter_region(name));
  TESMO_TRY_VOID(tesmo::visit(root_, "Root", visitor));
  TESMO_TRY_VOID(tesmo::visit(pool_, "Pool", visitor));
  if (visitor.is_reading()) {
    links_changed();
    TESMO_TRY_VOID(check_loaded_structure(pool_, root_));
  }
  {
    auto sound = TESMO_TRY(visitor.enter_region("SoundContext"));
    (void)sound_context_.visit("Native", visitor);
  }
  TESMO_TRY_VOID(physics_.visit("PhysicsWorld", visitor));
  TESMO_TRY_VOID(physics2d_.visit("PhysicsWorld2D", visitor));
  TESMO_TRY_VOID(tesmo::visit(lightmap_, "Lightmap", visitor));
  if (auto r = user_data_.visit("UserData", visitor); r.is_err())
    Log::err("Unable to visit the graph's user data: " + r.error().to_string());
  return {};
}

}  // namespace tesmo
