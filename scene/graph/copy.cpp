// Copies of subtrees from one graph into another, and the remapping of the node handles the
// copies hold in their fields.
#include "core/fatal.hpp"
#include "core/log.hpp"
#include "core/reflect/inheritance.hpp"
#include "resource/resource_reflect.hpp"
#include "scene/graph/graph.hpp"

namespace tesmo {

namespace {
constexpr std::string_view k_copy_invalid_handle = "The handle must be valid!";

std::string copy_handle_text(Handle<Node> h) {
  return std::to_string(h.index) + ":" + std::to_string(h.generation);
}

const TypeId k_copy_untyped_resource_id = type_id_of<UntypedResource>();
}  // namespace

// Each node is cloned, unhooked from its source's parent and children, placed in the
// destination and linked under the copy of its parent; a node is placed before its children,
// the children in list order.
template <class BeforePlace, class AfterCopy, class PlaceAt>
Handle<Node> Graph::copy_subtree(Handle<Node> source, Graph& destination, OldToNewHandleMap& map,
                                 BeforePlace&& before_place, AfterCopy&& after_copy,
                                 PlaceAt&& place_at) const {
  // A source node still to copy, with the already placed copy of its parent; none marks the top of
  // the subtree.
  struct Pending {
    Handle<Node> source;
    Handle<Node> parent_copy;
  };
  Handle<Node> root_copy;
  std::vector<Pending> stack{{source, Handle<Node>::none()}};
  while (!stack.empty()) {
    Pending next = stack.back();
    stack.pop_back();
    const NodeInterface* original = try_node(next.source);
    if (!original) fatal(k_copy_invalid_handle);
    // Taken before anything is placed, so a copy into the graph it comes from sees the source
    // as it was.
    auto listed = original->base().children();
    std::vector<Handle<Node>> children(listed.begin(), listed.end());

    Node clone = original->clone_node();
    Base& base = clone->base_mut();
    // The cloned links would name nodes of the source. They are emptied here, and link_nodes joins
    // the copies again as each one is placed.
    base.children_.clear();
    base.parent_ = Handle<Node>::none();
    // The last chance to change the clone while it is still outside the destination.
    before_place(next.source, clone);

    // For fresh handles this only peeks at the next free one without reserving it, so the node has
    // to be added straight away, before anything else takes a place in the destination.
    Handle<Node> at = place_at(next.source, destination);
    destination.add_node_at_handle(std::move(clone), at);
    map.insert(next.source, at);
    if (next.parent_copy.is_some()) {
      destination.link_nodes(at, next.parent_copy);
    } else {
      root_copy = at;
    }
    // Runs on the placed and linked node, after before_place, so mark_as_instance also clears
    // marks left by a transform set there.
    after_copy(next.source, destination.node(at));

    // The stack is last in, first out, so children A, B, C are pushed as C, B, A. A is then popped
    // first and its whole subtree is placed before B, which keeps siblings linked in list order.
    for (auto it = children.rbegin(); it != children.rend(); ++it) {
      if (!pool_.is_valid(*it)) fatal(k_copy_invalid_handle);
      stack.push_back({*it, at});
    }
  }
  return root_copy;
}

namespace {

// The copy follows its prefab: every inheritable value unmarked, the prefab named.
void mark_as_instance(Handle<Node> source, NodeInterface& copy, const Resource<Model>& model) {
  // Applies to each copied node, the top one included, so no copy leaves here flagged as an
  // instance root. The source handle is stored so that the copy can be matched with its node in
  // the prefab.
  Base& base = copy.base_mut();
  base.set_resource(model);
  base.set_is_resource_instance_root(false);
  const TypeId ignored[] = {k_copy_untyped_resource_id};
  clear_all_modified(copy.as_reflect_mut(), ignored);
  copy.base_mut().set_original_handle_in_resource(source);
}

Handle<Node> next_free(const Graph& destination) { return destination.pool().peek_next_handle(); }

}  // namespace

// The copies get new handles, but their fields still hold the source's when this returns. The
// pairs added to the map are what a later remap needs to correct them.
Handle<Node> Graph::copy_node_recursive(Handle<Node> source, Graph& destination,
                                        OldToNewHandleMap& map, const Resource<Model>& model) const {
  return copy_subtree(
      source, destination, map, [](Handle<Node>, Node&) {},
      [&](Handle<Node> from, NodeInterface& copy) { mark_as_instance(from, copy, model); },
      [](Handle<Node>, const Graph& dest) { return next_free(dest); });
}

Handle<Node> Graph::copy_node_with_callback(Handle<Node> source, Graph& destination,
                                            OldToNewHandleMap& map, const Resource<Model>& model,
                                            const InstanceCopyContext& context) const {
  return copy_subtree(
      source, destination, map,
      [&](Handle<Node> from, Node& clone) {
        Base& base = clone->base_mut();
        // Compared by source handle, so the transform replaces that of one node and the rest keep
        // their own.
        if (from == context.root && context.root_local_transform)
          base.set_local_transform(*context.root_local_transform);
        // Without an id table nothing is set and nothing is logged; the warning is for a table
        // that lacks this node.
        if (context.ids) {
          if (auto it = context.ids->find(from); it != context.ids->end()) {
            base.set_instance_id(it->second);
          } else {
            Log::warn("No id specified for node " + copy_handle_text(from) + "! Random id will be used.");
          }
        }
      },
      [&](Handle<Node> from, NodeInterface& copy) { mark_as_instance(from, copy, model); },
      [](Handle<Node>, const Graph& dest) { return next_free(dest); });
}

// Each copy asks for the handle its source has, so those places must be free in the destination,
// as in the new graph that clone_with_handle_map fills. Nothing is marked as a prefab instance.
Handle<Node> Graph::copy_node_into(Handle<Node> source, Graph& destination,
                                   OldToNewHandleMap& map) const {
  return copy_subtree(
      source, destination, map, [](Handle<Node>, Node&) {}, [](Handle<Node>, NodeInterface&) {},
      [](Handle<Node> from, const Graph&) { return from; });
}

// ---- Handle remapping.

void OldToNewHandleMap::remap_handles(Graph& graph) const {
  const TypeId ignored[] = {k_copy_untyped_resource_id};
  // Visits only the copies named in the map; other nodes of the graph are left alone. Each of
  // those copies must still exist, or the program stops.
  for (const auto& [old_handle, new_handle] : map_) {
    NodeInterface* copy = graph.try_node(new_handle);
    if (!copy) fatal(k_copy_invalid_handle);
    // The name is copied out because the walk may rewrite the node it comes from.
    std::string name(copy->base().name_view());
    remap_value_handles(copy->as_reflect_mut(), name, ignored);
  }
}

namespace {

// Matches the exact type id only; related types are not considered.
bool is_ignored(TypeId id, std::span<const TypeId> ignored) {
  for (TypeId i : ignored)
    if (i == id) return true;
  return false;
}

// Remaps a typed node handle, or a handle of a kind derived from the node box; true when the
// value was a handle of either sort (the walk stops there).
bool remap_if_handle(const OldToNewHandleMap& map, ReflectRef value, std::string_view node_name,
                     bool enabled) {
  // Says whether the value is a handle, not whether it changed. With enabled false a handle is
  // still reported, which stops the walk, but stays as it is.
  bool is_handle = false;
  downcast_mut<Handle<Node>>(value, [&](Handle<Node>* h) {
    if (!h) return;
    is_handle = true;
    // An unset handle stays unset without a warning. A set one missing from the map keeps its old
    // value and logs one.
    if (!enabled || h->is_none()) return;
    if (auto found = map.get(*h)) {
      *h = *found;
    } else {
      Log::warn("Failed to remap handle " + copy_handle_text(*h) + " of node " + std::string(node_name) + "!");
    }
  });
  if (is_handle) return true;
  // The second way in is for handles whose static type is not Handle<Node>, reached through
  // type-erased access.
  value.info->as_handle_mut(value.ptr, [&](HandleAccess* access) {
    if (!access) return;
    is_handle = true;
    if (!enabled || !access->is_set()) return;
    const TypeInfo* target = find_type(access->target_type_id());
    bool of_node = false;
    if (target)
      for (TypeId id : target->derived_types()) of_node = of_node || id == type_id_of<Node>();
    // Handles to things other than nodes end here unchanged and without a warning, though the
    // value still counts as a handle. A target type that find_type does not know is treated the
    // same way.
    if (!of_node) return;
    // The map is keyed by node handles, so index and generation are put into one for the lookup.
    // Both are written back: if 5:1 maps to 12:3, changing the index alone would give 12:1, a
    // different handle.
    Handle<Node> key(access->handle_index(), access->handle_generation());
    if (auto found = map.get(key)) {
      access->set_handle_index(found->index);
      access->set_handle_generation(found->generation);
    } else {
      Log::warn("Failed to remap handle " + std::to_string(key.index) + ":" +
                std::to_string(key.generation) + " of node " + std::string(node_name) + "!");
    }
  });
  return is_handle;
}

// Arrays, maps and fields of a value, each walked by `walk`.
template <class Walk>
void walk_inside(ReflectRef value, Walk&& walk) {
  // A value is walked in one way only: as an array, else as a map, else by its fields. The flag is
  // set even for an empty container, so its fields are not walked instead.
  bool done = false;
  value.info->as_array_mut(value.ptr, [&](ArrayAccess* array) {
    if (!array) return;
    done = true;
    for (size_t i = 0; i < array->len(); ++i)
      if (auto item = array->item_mut(i)) walk(*item);
  });
  if (done) return;
  value.info->as_hash_map_mut(value.ptr, [&](HashMapAccess* map) {
    if (!map) return;
    done = true;
    // Only the values of a map are visited; its keys stay as they are.
    for (size_t i = 0; i < map->len(); ++i)
      if (auto v = map->value_at_mut(i)) walk(*v);
  });
  if (done) return;
  value.info->fields_mut(value.ptr, [&](std::span<const FieldEntryMut> fields) {
    for (const FieldEntryMut& field : fields) walk(field.reflect());
  });
}

}  // namespace

// Rewrites handles at any depth, whether or not the variable around them is modified. Ignored
// types are tested first, so nothing inside them is touched.
void OldToNewHandleMap::remap_value_handles(ReflectRef value, std::string_view node_name,
                                            std::span<const TypeId> ignored) const {
  if (is_ignored(value.type_id(), ignored)) return;
  if (remap_if_handle(*this, value, node_name, true)) return;
  bool variable = false;
  value.info->as_inheritable_variable_mut(value.ptr, [&](VariableAccess* v) {
    if (!v) return;
    variable = true;
    // The walk goes on with the wrapped value, and the wrapper's own fields are skipped by the
    // return below.
    remap_value_handles(v->inner_mut(), node_name, ignored);
  });
  if (variable) return;
  walk_inside(value, [&](ReflectRef inner) { remap_value_handles(inner, node_name, ignored); });
}

// Rewrites only handles that sit inside an unmodified inheritable variable. With 4:1 mapped to
// 9:1, an unmodified variable holding 4:1 becomes 9:1, while a modified one, or a plain field
// outside such a variable, keeps 4:1.
void OldToNewHandleMap::remap_inheritable_handles(ReflectRef value, std::string_view node_name,
                                                  std::span<const TypeId> ignored,
                                                  bool inside_inherited) const {
  if (is_ignored(value.type_id(), ignored)) return;
  bool variable = false;
  value.info->as_inheritable_variable_mut(value.ptr, [&](VariableAccess* v) {
    if (!v) return;
    variable = true;
    // A modified variable is skipped with everything nested in it. The flag is already set, so the
    // walk does not enter it by its fields either.
    if (v->is_modified()) return;
    remap_inheritable_handles(v->inner_mut(), node_name, ignored, true);
  });
  if (variable) return;
  if (remap_if_handle(*this, value, node_name, inside_inherited)) return;
  // The flag is passed down, so a handle deep in a struct or array inside an inherited variable is
  // still remapped.
  walk_inside(value, [&](ReflectRef inner) {
    remap_inheritable_handles(inner, node_name, ignored, inside_inherited);
  });
}

}  // namespace tesmo
