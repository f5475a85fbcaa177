// The models that instantiate a reloaded model, and those that instantiate them, built before a
// reload is carried into the scenes and waited for in dependency order.
#pragma once

#include <vector>

#include "resource/fwd.hpp"
#include "resource/resource.hpp"
#include "scene/model.hpp"

namespace tesmo {

struct ResourceGraphNode {
  std::vector<ResourceGraphNode> children;
  Resource<Model> resource;
};

class ResourceDependencyGraph {
 public:
  // The node of `resource` with every loaded model whose scene holds an instance of it (one
  // child per model, however many instances), recursively. A model already on the path from
  // the root is not entered again: a cycle gives a warning and ends there.
  static ResourceGraphNode build_node(const Resource<Model>& resource, const ResourceManager& manager);
  // Logs "Resolving <uuid> resource from dependency graph..." and blocks until the model has
  // finished loading; a failed one cuts off its children. Must not run inside a task.
  static void resolve_node(const ResourceGraphNode& node);

  ResourceDependencyGraph(const Resource<Model>& resource, const ResourceManager& manager)
      : root(build_node(resource, manager)) {}
  void resolve() const { resolve_node(root); }

  ResourceGraphNode root;
};

}  // namespace tesmo
