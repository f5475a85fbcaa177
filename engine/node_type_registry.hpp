// Node kinds by kind UUID: what makes a stored node of a kind known only by its UUID (hot reload
// reads plugin nodes back through it). An entry's name is the kind's group; it names the package
// the kind comes from. Held by the engine beside the serialization context.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "core/uuid_constructors.hpp"
#include "scene/graph/node_interface.hpp"

namespace tesmo {

class NodeTypeRegistry : public UuidConstructors<NodeInterface> {
 public:
  // A kind registered twice stops the program with "assertion failed: previous.is_none()".
  void add_kind(Uuid kind_uuid, Entry entry);
  template <class Kind>
  void add_kind(std::string group, std::string assembly_name) {
    add_kind(Kind::KIND_UUID, Entry{std::move(group), [] { return std::unique_ptr<NodeInterface>(std::make_unique<Kind>()); },
                                    std::move(assembly_name)});
  }
  // A new node of the kind at its defaults; none for an unknown UUID.
  std::optional<Node> try_create_node(const Uuid& kind_uuid) const;
};

}  // namespace tesmo
