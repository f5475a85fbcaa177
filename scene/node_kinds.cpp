#include "scene/node_kinds.hpp"

#include "scene/graph/node_registry.hpp"
#include "scene/mesh/mesh.hpp"
#include "scene/pivot.hpp"

namespace tesmo {

void register_scene_node_kinds(NodeTypeRegistry& registry) {
  registry.add_engine_kind(Mesh::KIND_UUID, new_default_mesh, mesh_variants());
  registry.add_engine_kind(Pivot::KIND_UUID, new_default_pivot, pivot_variants());
}

}  // namespace tesmo
