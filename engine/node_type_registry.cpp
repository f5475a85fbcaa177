/*
 * Wraps the object made for a known kind in an owning Node, and turns a null one into nullopt.
 */
#include "engine/node_type_registry.hpp"

#include "core/fatal.hpp"

namespace tesmo {

void NodeTypeRegistry::add_kind(Uuid kind_uuid, Entry entry) {
  // A truthy result means the UUID was taken.
  if (add(kind_uuid, std::move(entry))) fatal("assertion failed: previous.is_none()");
}

std::optional<Node> NodeTypeRegistry::try_create_node(const Uuid& kind_uuid) const {
  std::unique_ptr<NodeInterface> made = try_create(kind_uuid);
  if (!made) return std::nullopt;
  return Node(std::move(made));
}

}  // namespace tesmo
