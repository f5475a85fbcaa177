/*
 * Keeps the node constructors in a vector in registration order, with a hash map from kind UUID to
 * position in that vector. Adding writes both, creation and the membership test go through the
 * map, and listing walks the vector. Removal closes the gap in the vector and so has to correct
 * the positions in the map. The position remembered from the last creation is a shortcut, checked
 * against the UUID before it is used.
 */
#include "scene/graph/node_registry.hpp"

#include <algorithm>

#include "core/fatal.hpp"
#include "scene/kind_variant.hpp"
#include "scene/node_kinds.hpp"

namespace tesmo {

// The mutex sits behind a pointer so that the registry can be moved. A moved-from registry holds
// null and may only be destroyed or assigned to.
NodeTypeRegistry::NodeTypeRegistry() : entries_(std::make_unique<Mutex<Entries>>()) {}
NodeTypeRegistry::NodeTypeRegistry(NodeTypeRegistry&&) noexcept = default;
NodeTypeRegistry& NodeTypeRegistry::operator=(NodeTypeRegistry&&) noexcept = default;
NodeTypeRegistry::~NodeTypeRegistry() = default;

NodeTypeRegistry NodeTypeRegistry::build() {
  NodeTypeRegistry registry;
  register_scene_node_kinds(registry);
  return registry;
}

void NodeTypeRegistry::add(const Uuid& kind_uuid, NodeConstructor constructor) {
  // The entry a second registration takes out is dropped, and the stop made, once the lock is
  // free again.
  std::optional<NodeConstructor> previous;
  {
    auto entries = lock_with_timeout(*entries_);
    // The size is read before the append, so a new kind maps to the position it is about to take:
    // with three entries present it gets 3. For a known UUID try_emplace leaves the map as it is
    // and the iterator gives the existing position.
    auto [it, inserted] = entries->index.try_emplace(kind_uuid, entries->list.size());
    if (inserted) {
      entries->list.emplace_back(kind_uuid, std::move(constructor));
    } else {
      previous = std::exchange(entries->list[it->second].second, std::move(constructor));
    }
  }
  if (previous) fatal("assertion failed: previous.is_none()");
}

void NodeTypeRegistry::add_engine_kind(const Uuid& kind_uuid, std::string_view group, NodeMaker make_default,
                                       std::span<const NodeKindVariant> variants) {
  NodeConstructor constructor;
  constructor.variants.reserve(variants.size());
  for (const NodeKindVariant& v : variants) constructor.variants.push_back({std::string(v.name), NodeMaker(v.constructor)});
  constructor.default_constructor = std::move(make_default);
  constructor.group = std::string(group);
  constructor.assembly_name = std::string(ENGINE_NODE_KINDS_PACKAGE);
  add(kind_uuid, std::move(constructor));
}

std::optional<Node> NodeTypeRegistry::try_create(const Uuid& kind_uuid) const {
  auto entries = lock_with_timeout(*entries_);
  size_t at = entries->last_created;
  // SIZE_MAX fails the bounds test whatever the list holds, so the first call goes to the map.
  if (at >= entries->list.size() || entries->list[at].first != kind_uuid) {
    auto it = entries->index.find(kind_uuid);
    if (it == entries->index.end()) return std::nullopt;
    at = it->second;
    entries->last_created = at;
  }
  return entries->list[at].second.default_constructor();
}

std::optional<NodeConstructor> NodeTypeRegistry::remove(const Uuid& kind_uuid) {
  auto entries = lock_with_timeout(*entries_);
  auto it = entries->index.find(kind_uuid);
  if (it == entries->index.end()) return std::nullopt;
  const size_t at = it->second;
  NodeConstructor removed = std::move(entries->list[at].second);
  entries->list.erase(entries->list.begin() + static_cast<std::ptrdiff_t>(at));
  entries->index.erase(it);
  entries->last_created = SIZE_MAX;
  // Entries behind the erased one moved down by one: taking out position 1 of four turns 2 and 3
  // into 1 and 2 and leaves 0.
  for (auto& [uuid, index] : entries->index)
    if (index > at) --index;
  return removed;
}

std::vector<Uuid> NodeTypeRegistry::uuids_of_assembly(std::string_view assembly_name) const {
  std::vector<Uuid> out;
  {
    auto entries = lock_with_timeout(*entries_);
    for (const auto& [uuid, constructor] : entries->list)
      if (constructor.assembly_name == assembly_name) out.push_back(uuid);
  }
  std::sort(out.begin(), out.end());
  return out;
}

bool NodeTypeRegistry::contains(const Uuid& kind_uuid) const {
  auto entries = lock_with_timeout(*entries_);
  return entries->index.contains(kind_uuid);
}

size_t NodeTypeRegistry::len() const { return lock_with_timeout(*entries_)->list.size(); }

void NodeTypeRegistry::for_each(FunctionRef<void(const Uuid&, const NodeConstructor&)> f) const {
  auto entries = lock_with_timeout(*entries_);
  for (const auto& [uuid, constructor] : entries->list) f(uuid, constructor);
}

}  // namespace tesmo
