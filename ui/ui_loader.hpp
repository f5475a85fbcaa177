// Interface files as resources: ".ui" holds a whole widget tree in the visitor format (either
// form); every node is made through the widget constructors by its stored type uuid.
#pragma once

#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/dyntype.hpp"
#include "core/visitor/error.hpp"
#include "resource/loader.hpp"
#include "resource/manager.hpp"
#include "ui/constructors.hpp"
#include "ui/user_interface.hpp"

namespace tesmo::ui {

Result<UserInterface, VisitError> load_user_interface_from_bytes(
    std::span<const uint8_t> bytes, const ResourceManager& manager,
    std::shared_ptr<WidgetConstructorContainer> constructors,
    std::shared_ptr<DynTypeConstructorContainer> dyn_type_constructors);

class UiSceneLoader final : public ResourceLoader {
 public:
  // Holds the manager weakly (the manager owns its loaders) and the two registries strongly.
  UiSceneLoader(const ResourceManager& manager, std::shared_ptr<WidgetConstructorContainer> constructors,
                std::shared_ptr<DynTypeConstructorContainer> dyn_type_constructors)
      : manager_(manager.shared_state()),
        constructors_(std::move(constructors)),
        dyn_type_constructors_(std::move(dyn_type_constructors)) {}

  std::vector<std::string_view> extensions() const override { return {"ui"}; }
  bool is_native_extension(std::string_view extension) const override;
  Uuid data_type_uuid() const override { return UserInterface::TYPE_UUID; }
  LoaderFuture load(std::string path, std::shared_ptr<ResourceIo> io) override;

 private:
  std::weak_ptr<Mutex<ResourceManagerState>> manager_;
  std::shared_ptr<WidgetConstructorContainer> constructors_;
  std::shared_ptr<DynTypeConstructorContainer> dyn_type_constructors_;
};

}  // namespace tesmo::ui
