// Renaming the namesakes of a freshly imported model by their place in the hierarchy, so nodes
// can be found by name; a name still shared afterwards is reported.
#pragma once

#include <string_view>

#include "scene/fwd.hpp"

namespace tesmo {

// Every node takes part, the root included. Groups of a shared name are handled in the order of
// their first node in the pool. Namesakes nested in each other get "+" and their nesting depth;
// those still alike get "+" and the name of the nearest ancestor level whose names tell them all
// apart. A name borne k times afterwards logs k - 1 error lines naming `resource_path`.
void make_node_names_unique(std::string_view resource_path, Graph& graph);

}  // namespace tesmo
