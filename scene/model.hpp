// The model resource's data: a whole scene read from a model file, instantiated any number of
// times into other scenes. Nodes instantiated from a model refer to it, so the type lives here,
// below the model loaders (resource/model, resource/gltf) that fill it. The scene is held
// through a pointer because the scene's own nodes name this type.
#pragma once

#include <memory>
#include <string>

#include "core/node_mapping.hpp"
#include "core/uuid.hpp"
#include "resource/data.hpp"
#include "scene/fwd.hpp"

namespace tesmo {

class Model final : public ResourceData {
 public:
  static constexpr Uuid TYPE_UUID = Uuid::from_u128(0x44cd768fb4ca4804ull, 0xa98c0adf85577adaull);
  static constexpr std::string_view TYPE_NAME = "tesmo_impl::resource::model::Model";

  // UseNames and a new scene (its root the pivot "SceneRoot").
  Model();
  Model(NodeMapping mapping, Scene scene);
  // The copy holds a copy of the scene made by its clone.
  Model(const Model& other);
  Model& operator=(const Model& other);
  Model(Model&&) noexcept;
  Model& operator=(Model&&) noexcept;
  ~Model() override;

  NodeMapping mapping = NodeMapping::UseNames;
  Scene& scene() { return *scene_; }
  const Scene& scene() const { return *scene_; }

  // Model { mapping: UseNames, scene: Scene { ... } }
  std::string debug_text() const override;
  // A model's content is never written into another file: an empty region.
  VisitResult visit(std::string_view name, Visitor& visitor) override;
  Uuid type_uuid() const override { return TYPE_UUID; }
  // The scene as a text-form visitor file whose top region is "Scene".
  Result<void, std::string> save(std::string_view path) override;
  bool can_be_saved() const override { return true; }
  std::unique_ptr<ResourceData> try_clone_box() const override;

 private:
  std::unique_ptr<Scene> scene_;
};

}  // namespace tesmo
