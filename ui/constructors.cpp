/*
 * Keeps a locked table from type uuid to the function that makes that kind of widget. Entries and
 * uuids are handed back by value, so callers hold nothing that points into the table once the lock
 * is released.
 */
#include "ui/constructors.hpp"

#include "ui/border.hpp"
#include "ui/canvas.hpp"
#include "ui/text_widget.hpp"

namespace tesmo::ui {

std::shared_ptr<WidgetConstructorContainer> WidgetConstructorContainer::with_built_ins() {
  auto container = std::make_shared<WidgetConstructorContainer>();
  container->add<Canvas>();
  container->add<Border>();
  container->add<Text>();
  return container;
}

std::optional<WidgetConstructor> WidgetConstructorContainer::add(Uuid type_uuid, WidgetConstructor entry) {
  auto entries = lock_with_timeout(entries_);
  std::optional<WidgetConstructor> old;
  // Saved before the assignment below, which would overwrite it.
  if (auto it = entries->find(type_uuid); it != entries->end()) old = std::move(it->second);
  (*entries)[type_uuid] = std::move(entry);
  return old;
}

std::optional<WidgetConstructor> WidgetConstructorContainer::remove(const Uuid& type_uuid) {
  auto entries = lock_with_timeout(entries_);
  auto it = entries->find(type_uuid);
  if (it == entries->end()) return std::nullopt;
  // Moved out first, as erasing destroys the entry.
  WidgetConstructor out = std::move(it->second);
  entries->erase(it);
  return out;
}

std::optional<UiNode> WidgetConstructorContainer::try_create(const Uuid& type_uuid) const {
  auto entries = lock_with_timeout(entries_);
  auto it = entries->find(type_uuid);
  if (it == entries->end()) return std::nullopt;
  // Makes a fresh node on each call; the entry stays for the next one.
  return it->second.constructor();
}

// Returns a list of its own, so a caller can remove each uuid without disturbing the walk over the
// map.
std::vector<Uuid> WidgetConstructorContainer::uuids_of_assembly(std::string_view assembly_name) const {
  auto entries = lock_with_timeout(entries_);
  std::vector<Uuid> out;
  for (const auto& [uuid, entry] : *entries)
    if (entry.assembly_name == assembly_name) out.push_back(uuid);
  return out;
}

size_t WidgetConstructorContainer::len() const { return lock_with_timeout(entries_)->size(); }

}  // namespace tesmo::ui
