// Widget kinds by type uuid: what reads interfaces from files makes each stored node through
// this table. Plugins add their own kinds; every entry names the assembly it comes from, so a
// reloaded plugin's entries can be found and dropped.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/safelock.hpp"
#include "core/uuid.hpp"
#include "ui/widget.hpp"

namespace tesmo::ui {

struct WidgetConstructor {
  std::string name;
  std::string assembly_name;
  std::function<UiNode()> constructor;
};

inline constexpr std::string_view UI_ASSEMBLY_NAME = "tesmo-ui";

// Every access takes the table's lock with the engine's time limit.
class WidgetConstructorContainer {
 public:
  // Empty.
  WidgetConstructorContainer() = default;
  // With the toolkit's own kinds: canvas, border, text.
  static std::shared_ptr<WidgetConstructorContainer> with_built_ins();

  // Replaces an entry of the same uuid and gives the old one back.
  std::optional<WidgetConstructor> add(Uuid type_uuid, WidgetConstructor entry);
  template <class T>
  std::optional<WidgetConstructor> add(std::string assembly_name = std::string(UI_ASSEMBLY_NAME)) {
    return add(T::TYPE_UUID, WidgetConstructor{std::string(T::TYPE_NAME), std::move(assembly_name),
                                               [] { return UiNode(std::make_unique<T>()); }});
  }
  std::optional<WidgetConstructor> remove(const Uuid& type_uuid);
  // A new default node of the kind; none for an unknown uuid. Called under the lock.
  std::optional<UiNode> try_create(const Uuid& type_uuid) const;
  std::vector<Uuid> uuids_of_assembly(std::string_view assembly_name) const;
  size_t len() const;

 private:
  mutable Mutex<std::map<Uuid, WidgetConstructor>> entries_;
};

}  // namespace tesmo::ui
