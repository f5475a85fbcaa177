// Node kinds by kind UUID: what makes a stored node of a kind known only by its UUID (hot reload
// reads plugin nodes back through it). Each entry names the kind's group and the package it
// comes from. Held by the engine beside the serialization context.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/safelock.hpp"
#include "core/uuid.hpp"
#include "scene/graph/node_interface.hpp"

namespace tesmo {

struct NodeConstructor {
  std::function<Node()> default_constructor;
  std::string group;
  std::string assembly_name;
};

class NodeTypeRegistry {
 public:
  // A kind registered twice stops the program with "assertion failed: previous.is_none()".
  void add(Uuid kind_uuid, NodeConstructor constructor);
  template <class Kind>
  void add(std::string group, std::string assembly_name) {
    add(Kind::KIND_UUID, NodeConstructor{[] { return Node::make(Kind()); }, std::move(group), std::move(assembly_name)});
  }
  // A new node of the kind at its defaults; none for an unknown UUID.
  std::optional<Node> try_create(const Uuid& kind_uuid) const;
  std::optional<std::string> assembly_of(const Uuid& kind_uuid) const;
  std::optional<NodeConstructor> remove(const Uuid& kind_uuid);
  std::vector<Uuid> uuids_of_assembly(std::string_view assembly_name) const;
  size_t len() const;

 private:
  mutable Mutex<std::unordered_map<Uuid, NodeConstructor>> entries_;
};

}  // namespace tesmo
