// The model resource's data type: a loaded scene used for instantiation, with the rule that
// matches instance nodes with its nodes. Nodes instantiated from a model refer to it, so the
// type is declared here, below the model loaders; they fill it.
//
// The scene is held through a pointer: a scene's nodes refer to models, so this header cannot
// hold a whole scene by value.
#pragma once

#include <memory>
#include <string>

#include "core/node_mapping.hpp"
#include "core/reflect/reflect.hpp"
#include "core/uuid.hpp"
#include "resource/data.hpp"

namespace tesmo {

class Scene;

class Model final : public ResourceData {
 public:
  static constexpr Uuid TYPE_UUID = Uuid::from_u128(0x44cd768fb4ca4804ull, 0xa98c0adf85577adaull);
  static constexpr std::string_view TYPE_NAME = "tesmo_impl::resource::model::Model";

  // A scene without nodes, matched by names.
  Model();
  Model(NodeMapping mapping, Scene scene);
  // A full copy of the scene (Scene::clone) and the same mapping.
  Model(const Model& other);
  Model& operator=(const Model& other);
  Model(Model&&) noexcept;
  Model& operator=(Model&&) noexcept;
  ~Model() override;

  NodeMapping mapping = NodeMapping::UseNames;
  Scene& scene() { return *scene_; }
  const Scene& scene() const { return *scene_; }

  std::string debug_text() const override;
  // A model's content is never written into another file: an empty region.
  VisitResult visit(std::string_view name, Visitor& visitor) override;
  Uuid type_uuid() const override { return TYPE_UUID; }
  // The scene as a text-form visitor file whose top region is "Scene".
  Result<void, std::string> save(std::string_view path) override;
  bool can_be_saved() const override { return true; }
  std::unique_ptr<ResourceData> try_clone_box() const override;
  std::optional<ReflectRef> as_reflect() override;

 private:
  std::unique_ptr<Scene> scene_;
};

class DebugFormatter;
// "Model { mapping: UseHandles, scene: Scene { .. } }"
void debug_form(DebugFormatter& f, const Model& model);

template <>
struct TypePath<Model> {
  static constexpr std::string_view value = Model::TYPE_NAME;
};

}  // namespace tesmo

extern template const tesmo::TypeInfo& tesmo::reflect_info<tesmo::Model>();
