#include "engine/node_type_registry.hpp"

#include <algorithm>

#include "core/fatal.hpp"

namespace tesmo {

void NodeTypeRegistry::add(Uuid kind_uuid, NodeConstructor constructor) {
  bool inserted;
  {
    auto entries = lock_with_timeout(entries_);
    inserted = entries->try_emplace(kind_uuid, std::move(constructor)).second;
  }
  if (!inserted) fatal("assertion failed: previous.is_none()");
}

std::optional<Node> NodeTypeRegistry::try_create(const Uuid& kind_uuid) const {
  std::function<Node()> constructor;
  {
    auto entries = lock_with_timeout(entries_);
    auto it = entries->find(kind_uuid);
    if (it == entries->end()) return std::nullopt;
    constructor = it->second.default_constructor;
  }
  return constructor();
}

std::optional<std::string> NodeTypeRegistry::assembly_of(const Uuid& kind_uuid) const {
  auto entries = lock_with_timeout(entries_);
  auto it = entries->find(kind_uuid);
  if (it == entries->end()) return std::nullopt;
  return it->second.assembly_name;
}

std::optional<NodeConstructor> NodeTypeRegistry::remove(const Uuid& kind_uuid) {
  auto entries = lock_with_timeout(entries_);
  auto it = entries->find(kind_uuid);
  if (it == entries->end()) return std::nullopt;
  NodeConstructor out = std::move(it->second);
  entries->erase(it);
  return out;
}

std::vector<Uuid> NodeTypeRegistry::uuids_of_assembly(std::string_view assembly_name) const {
  auto entries = lock_with_timeout(entries_);
  std::vector<Uuid> out;
  for (const auto& [uuid, entry] : *entries)
    if (entry.assembly_name == assembly_name) out.push_back(uuid);
  std::sort(out.begin(), out.end());
  return out;
}

size_t NodeTypeRegistry::len() const { return lock_with_timeout(entries_)->size(); }

}  // namespace tesmo
