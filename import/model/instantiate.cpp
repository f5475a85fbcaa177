/*
 * Copies a model's node tree into a scene depth first, with an explicit stack in place of
 * recursion. `place` clones a node on the way down and records its old and new handles in a shared
 * map; `finish` marks the copy on the way up, and it is then linked to its parent's copy.
 * Remapping handles and updating globals wait until the tree is whole.
 */
#include "import/model/instantiate.hpp"

#include <vector>

#include "core/fatal.hpp"
#include "core/log.hpp"
#include "core/reflect/inheritance.hpp"
#include "resource/resource_reflect.hpp"
#include "scene/scene_record.hpp"

namespace tesmo {

namespace {

// A node already copied whose subtree is still in progress; `next_child` indexes the next entry of
// `children` to place.
struct Frame {
  Handle<Node> source;
  Handle<Node> copy;
  std::vector<Handle<Node>> children;
  size_t next_child = 0;
};

Frame place(const Graph& model_graph, Handle<Node> source, Graph& target, OldToNewHandleMap& map) {
  const NodeInterface* original = model_graph.try_node(source);
  if (!original) fatal("The handle must be valid!");
  auto listed = original->base().children();
  Frame frame{source, {}, std::vector<Handle<Node>>(listed.begin(), listed.end())};
  Node clone = original->clone_node();
  // The copy's hierarchy is rebuilt in the target.
  Graph::detach_links(clone);
  // The handle is peeked so that it can be stored in the frame and the map; nothing else may take
  // a slot from the pool before the insertion.
  frame.copy = target.pool().peek_next_handle();
  target.add_node_at_handle(std::move(clone), frame.copy);
  map.insert(source, frame.copy);
  return frame;
}

void finish(const Frame& frame, Graph& target, const Resource<Model>& model) {
  Base& base = target.node(frame.copy).base_mut();
  // Replaces any link the clone brought along, so nodes from an instance nested in the model point
  // to this model as well.
  base.set_resource(model);
  // A cloned nested instance root may carry this flag; `instantiate` sets it again on the
  // outermost copy alone.
  base.set_is_resource_instance_root(false);
  const TypeId ignored[] = {type_id_of<UntypedResource>()};
  clear_all_modified(target.node(frame.copy).as_reflect_mut(), ignored);
  target.node(frame.copy).base_mut().set_original_handle_in_resource(frame.source);
}

}  // namespace

Handle<Node> instantiate(const Resource<Model>& model, Scene& scene) {
  if (!model.is_ok()) {
    Log::err("Instantiating a model from a resource that is not loaded: Resource<" + std::string(Model::TYPE_NAME) +
             ">(" + model.untyped().lock()->debug_text() + ")");
    return Handle<Node>::none();
  }
  const Resource<Model> link = model;
  // The guard is held to the end, since `data` and `source` point into the locked state. The data
  // is tested again because the check above ran before this lock.
  HeaderGuard guard = link.untyped().lock();
  const auto* data = dynamic_cast<const Model*>(guard->state.data());
  if (!data) {
    Log::err("Instantiating a model from a resource that is not loaded: Resource<" + std::string(Model::TYPE_NAME) +
             ">(" + guard->debug_text() + ")");
    return Handle<Node>::none();
  }
  const Graph& source = data->scene().graph;
  Graph& target = scene.graph;
  OldToNewHandleMap map;
  std::vector<Frame> stack;
  stack.push_back(place(source, source.root(), target, map));
  Handle<Node> root_copy = stack.back().copy;
  while (!stack.empty()) {
    Frame& top = stack.back();
    if (top.next_child < top.children.size()) {
      // The handle is copied out first: the push may reallocate the stack and leave `top`
      // dangling, so the loop starts over and fetches it anew.
      const Handle<Node> child = top.children[top.next_child++];
      stack.push_back(place(source, child, target, map));
      continue;
    }
    Frame done = std::move(stack.back());
    stack.pop_back();
    finish(done, target, link);
    // After the pop the back of the stack is the parent. The root copy finds the stack empty and
    // gets no link here.
    if (!stack.empty()) target.link_nodes(done.copy, stack.back().copy);
  }
  // A node can refer to one copied after it, so the map is applied only when it holds every pair.
  map.remap_handles(target);
  target.update_subtree_globals(root_copy);
  target.node(root_copy).base_mut().set_is_resource_instance_root(true);
  return root_copy;
}

}  // namespace tesmo
