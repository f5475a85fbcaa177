#include "scene/model.hpp"

#include "core/visitor/visitor.hpp"

namespace tesmo {

std::string Model::debug_text() const { return "Model"; }

VisitResult Model::visit(std::string_view name, Visitor& visitor) {
  auto region = visitor.enter_region(name);
  if (region.is_err()) return Err{std::move(region).error()};
  return {};
}

std::unique_ptr<ResourceData> Model::try_clone_box() const { return std::make_unique<Model>(*this); }

}  // namespace tesmo
