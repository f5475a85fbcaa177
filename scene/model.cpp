#include "scene/model.hpp"

#include "core/node_mapping_meta.hpp"
#include "resource/resource_reflect.hpp"
#include "core/reflect/reflect_impl.hpp"
#include "core/visitor/visitor.hpp"
#include "scene/scene_record.hpp"

namespace tesmo {

Model::Model() : scene_(std::make_unique<Scene>(Scene::new_blank())) {}
Model::Model(NodeMapping mapping, Scene scene)
    : mapping(mapping), scene_(std::make_unique<Scene>(std::move(scene))) {}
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

std::string Model::debug_text() const { return debug_text_of(*this); }

void debug_form(DebugFormatter& f, const Model& model) {
  DebugRecord(f, "Model")
      .field("mapping", [&](DebugFormatter& g) { debug_value(g, model.mapping); })
      .field("scene", [&](DebugFormatter& g) { debug_value(g, model.scene()); })
      .finish();
}

std::optional<ReflectRef> Model::as_reflect() { return reflect_ref(*this); }

namespace {

// The scene is held through a pointer, so the fields are reached through functions rather than
// member pointers; the table is otherwise that of a described record.
void* model_mapping(void* p) { return &static_cast<Model*>(p)->mapping; }
void* model_scene(void* p) { return &static_cast<Model*>(p)->scene(); }
constexpr FieldOpts NO_OPTIONS{};
const RecordFieldSource MODEL_FIELDS[] = {
    {"mapping", &NO_OPTIONS, &reflect_info<NodeMapping>, &model_mapping},
    {"scene", &NO_OPTIONS, &reflect_info<Scene>, &model_scene},
};

}  // namespace

// Its boxed copy is the full copy of the scene with the same mapping.
class ModelInfo final : public ValueInfo<Model, RecordTableBase> {
 public:
  ModelInfo()
      : ValueInfo<Model, RecordTableBase>("tesmo-impl", " See module docs.", std::span<const RecordFieldSource>(MODEL_FIELDS),
                                          "Model", false) {}
};
template <>
struct InfoOf<Model> {
  using type = ModelInfo;
};

VisitResult Model::visit(std::string_view name, Visitor& visitor) {
  auto region = TESMO_TRY(visitor.enter_region(name));
  return {};
}

Result<void, std::string> Model::save(std::string_view path) {
  Visitor visitor;
  if (auto visited = scene_->visit("Scene", visitor); visited.is_err()) return Err{visited.error().to_string()};
  if (auto saved = save_text_to_file(visitor, std::filesystem::path(path)); saved.is_err())
    return Err{saved.error().to_string()};
  return {};
}

std::unique_ptr<ResourceData> Model::try_clone_box() const { return std::make_unique<Model>(*this); }

}  // namespace tesmo

TESMO_REFLECT(tesmo::Model)
// Registered at start-up: a node holds the model it was made from only when it was.
TESMO_REFLECT(tesmo::Resource<tesmo::Model>)
