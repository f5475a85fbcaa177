/*
 * Gathers node names in a set while walking the graph's pool and logs those already present,
 * leaving the graph unchanged.
 */
#include "import/model/duplicate_names.hpp"

#include <string>
#include <unordered_set>

#include "core/log.hpp"
#include "scene/graph/graph.hpp"

namespace tesmo {

void report_duplicate_node_names(std::string_view resource_path, const Graph& graph) {
  std::unordered_set<std::string> seen;
  for (auto [handle, node] : graph.pool().iter()) {
    std::string name(node->base().name_view());
    // Insertion fails only for a name already seen, so three nodes named "a" give two error lines.
    if (seen.insert(name).second) continue;
    Log::err("A node with existing name " + name + " was found during the load of " + std::string(resource_path) +
             " resource! Do **NOT IGNORE** this message, please fix names in your model, otherwise engine won't be "
             "able to correctly restore data from your resource!");
  }
}

}  // namespace tesmo
