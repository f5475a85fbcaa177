// A table of constructors by type UUID: what makes a stored object of a type known only by its
// UUID (dynamic types, scripts). Every access takes the table's lock with a time limit; the
// constructors run under it. Each entry names the assembly (package) its type comes from, so
// the entries of a plugin that is reloaded can be found and dropped.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/safelock.hpp"
#include "core/uuid.hpp"

namespace tesmo {

template <class Product>
class UuidConstructors {
 public:
  using Constructor = std::function<std::unique_ptr<Product>()>;
  struct Entry {
    std::string name;
    Constructor constructor;
    std::string assembly_name{};
  };

  // Replaces any entry of the same UUID and gives the old one back.
  std::optional<Entry> add(Uuid type_uuid, Entry entry) {
    auto entries = lock_with_timeout(entries_);
    auto [it, inserted] = entries->try_emplace(type_uuid, std::move(entry));
    if (inserted) return std::nullopt;
    return std::exchange(it->second, std::move(entry));
  }
  template <class T>
  std::optional<Entry> add(std::string name, std::string assembly_name = {}) {
    T probe;
    return add(probe.type_uuid(),
               Entry{std::move(name), [] { return std::make_unique<T>(); }, std::move(assembly_name)});
  }
  // A new object of that type, or null when no constructor has the UUID.
  std::unique_ptr<Product> try_create(const Uuid& type_uuid) const {
    auto entries = lock_with_timeout(entries_);
    auto it = entries->find(type_uuid);
    if (it == entries->end()) return nullptr;
    return it->second.constructor();
  }
  std::optional<Entry> remove(const Uuid& type_uuid) {
    auto entries = lock_with_timeout(entries_);
    auto it = entries->find(type_uuid);
    if (it == entries->end()) return std::nullopt;
    Entry entry = std::move(it->second);
    entries->erase(it);
    return entry;
  }
  // The UUIDs of the entries whose types come from that assembly, in UUID order.
  std::vector<Uuid> uuids_of_assembly(std::string_view assembly_name) const {
    auto entries = lock_with_timeout(entries_);
    std::vector<Uuid> out;
    for (const auto& [uuid, entry] : *entries)
      if (entry.assembly_name == assembly_name) out.push_back(uuid);
    return out;
  }
  size_t len() const { return lock_with_timeout(entries_)->size(); }

 private:
  mutable Mutex<std::map<Uuid, Entry>> entries_;
};

}  // namespace tesmo
