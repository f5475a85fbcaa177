/*
 * Finds the models that depend on a given one by searching the scenes of the manager's resources
 * for linked nodes, and waits for them as a tree. `build` asks `dependants` for one level and
 * calls itself for the next, with one shared `path` of ancestors. `resolve_node` goes from parent
 * to child, so a model is waited for after the one it instantiates.
 */
#include "import/model/dependency_graph.hpp"

#include "core/log.hpp"
#include "core/task/task.hpp"
#include "scene/scene_record.hpp"
#include "resource/manager.hpp"

namespace tesmo {

namespace {

// The loaded models whose graphs hold a node linked to `resource`, each once, in list order.
std::vector<Resource<Model>> dependants(const Resource<Model>& resource, const ResourceManager& manager) {
  std::vector<Resource<Model>> found;
  auto state = manager.state();
  for (const ListedResource& listed : state->resources) {
    if (listed.resource.type_uuid() != Model::TYPE_UUID) continue;
    HeaderGuard header = listed.resource.lock();
    const auto* model = dynamic_cast<const Model*>(header->state.data());
    // Null when the entry holds no model data, as for one that is not loaded; it is then left out.
    if (!model) continue;
    for (auto [handle, node] : model->scene().graph.pool().iter()) {
      const auto& link = node->base().resource();
      if (!link || !(link->untyped() == resource.untyped())) continue;
      // The `break` below ends the node walk at the first link, so several instances count once;
      // this check covers a resource listed twice.
      bool known = false;
      for (const auto& f : found) known = known || f.untyped() == listed.resource;
      if (!known) found.push_back(Resource<Model>::adopt(listed.resource));
      break;
    }
  }
  return found;
}

ResourceGraphNode build(const Resource<Model>& resource, const ResourceManager& manager,
                        std::vector<UntypedResource>& path) {
  ResourceGraphNode node{{}, resource};
  std::vector<Resource<Model>> children = dependants(resource, manager);
  // Pushed before the children are checked, so a model holding itself is caught too. If A is in B
  // and B is in A, the path is [A, B] when A turns up again, and A is skipped there.
  path.push_back(resource.untyped());
  for (const Resource<Model>& child : children) {
    bool on_path = false;
    for (const UntypedResource& p : path) on_path = on_path || p == child.untyped();
    if (on_path) {
      Log::warn("Model resource " + child.resource_uuid().to_string() +
                " instantiates itself through the models it depends on; the cycle is not followed.");
      continue;
    }
    node.children.push_back(build(child, manager, path));
  }
  // Restores the caller's path: a model reached through two separate branches is no cycle and
  // appears under both.
  path.pop_back();
  return node;
}

}  // namespace

ResourceGraphNode ResourceDependencyGraph::build_node(const Resource<Model>& resource, const ResourceManager& manager) {
  std::vector<UntypedResource> path;
  return build(resource, manager, path);
}

void ResourceDependencyGraph::resolve_node(const ResourceGraphNode& node) {
  Log::info("Resolving " + node.resource.resource_uuid().to_string() + " resource from dependency graph...");
  auto result = block_on(node.resource.untyped());
  if (result.is_err()) return;
  for (const ResourceGraphNode& child : node.children) resolve_node(child);
}

}  // namespace tesmo
