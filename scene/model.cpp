#include "scene/model.hpp"

#include "core/reflect/debug.hpp"
#include "core/visitor/visitor.hpp"
#include "scene/scene_record.hpp"

namespace tesmo {

Model::Model() : scene_(std::make_unique<Scene>()) {}
Model::Model(NodeMapping m, Scene scene) : mapping(m), scene_(std::make_unique<Scene>(std::move(scene))) {}
Model::Model(const Model& other) : mapping(other.mapping), scene_(std::make_unique<Scene>(other.scene_->clone())) {}
Model& Model::operator=(const Model& other) {
  if (this != &other) {
    mapping = other.mapping;
    scene_ = std::make_unique<Scene>(other.scene_->clone());
  }
  return *this;
}
Model::Model(Model&&) noexcept = default;
Model& Model::operator=(Model&&) noexcept = default;
Model::~Model() = default;

std::string Model::debug_text() const {
  return render_debug([&](DebugFormatter& f) {
    DebugRecord r(f, "Model");
    r.field("mapping", [&](DebugFormatter& g) {
      g.write(mapping == NodeMapping::UseNames ? "UseNames" : "UseHandles");
    });
    r.field("scene", [&](DebugFormatter& g) { debug_form(g, *scene_); });
    r.finish();
  });
}

VisitResult Model::visit(std::string_view name, Visitor& visitor) {
  auto region = visitor.enter_region(name);
  if (region.is_err()) return Err{std::move(region).error()};
  return {};
}

Result<void, std::string> Model::save(std::string_view path) {
  (void)path;
  return Err{std::string("Saving is not supported!")};
}

std::unique_ptr<ResourceData> Model::try_clone_box() const { return std::make_unique<Model>(*this); }

}  // namespace tesmo
