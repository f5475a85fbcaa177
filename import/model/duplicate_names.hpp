// The report of node names a loaded model shares: models are matched with their instances by
// node names, so a repeated name is worth an error line, though the load goes on.
#pragma once

#include <string_view>

#include "scene/fwd.hpp"

namespace tesmo {

// Walks the pool in index order, the root included; every node whose name an earlier node bore
// gives one error line naming `resource_path`.
void report_duplicate_node_names(std::string_view resource_path, const Graph& graph);

}  // namespace tesmo
