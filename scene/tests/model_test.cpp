/*
 * Checks that a model owns its scene outright and that reflection and the visitor reach that scene
 * through the model. The tests start from one helper, which moves a scene with a named pivot into
 * a model, and then clone it, set its fields through the type information or write it out. Fixed
 * handles such as 1:1 carry the checks, since a clone keeps the handles of its source.
 */
#include "scene/model.hpp"

#include <gtest/gtest.h>

#include "core/node_mapping_meta.hpp"
#include "core/reflect/reflect_impl.hpp"
#include "core/visitor/visit.hpp"
#include "scene/pivot.hpp"
#include "scene/scene_record.hpp"

namespace tesmo {
namespace {

Model two_node_model() {
  Scene scene;
  // A new scene already holds its root in record 0, so the pivot lands at 1:1 and the graph counts
  // two nodes.
  PivotBuilder(BaseBuilder().with_name("part")).build(scene.graph);
  return Model(NodeMapping::UseHandles, std::move(scene));
}

// Both boxed copies hold their own scene under the same handles and keep the mapping.
TEST(Model, BoxedCopiesOwnTheirScene) {
  Model source = two_node_model();
  std::unique_ptr<ResourceData> data = source.try_clone_box();
  auto* copy = dynamic_cast<Model*>(data.get());
  ASSERT_NE(copy, nullptr);
  std::optional<ReflectBox> boxed = reflect_ref(std::as_const(source)).info->clone_boxed(&source);
  ASSERT_TRUE(boxed);
  ASSERT_EQ(boxed->type_id(), type_id_of<Model>());
  const auto* reflected = static_cast<const Model*>(boxed->ptr());
  ASSERT_NE(reflected, nullptr);
  for (const Model* m : {static_cast<const Model*>(copy), reflected}) {
    EXPECT_EQ(m->mapping, NodeMapping::UseHandles);
    EXPECT_EQ(m->scene().graph.node_count(), 2u);
    EXPECT_EQ(m->scene().graph.node(Handle<Node>(1, 1)).base().name_view(), "part");
  }
  // Renaming the node in the clone must leave the source's node named "part"; a shared scene would
  // show the new name in both.
  copy->scene().graph.node(Handle<Node>(1, 1)).base_mut().set_name("changed");
  EXPECT_EQ(source.scene().graph.node(Handle<Node>(1, 1)).base().name_view(), "part");
  EXPECT_EQ(Model().mapping, NodeMapping::UseNames);
  EXPECT_EQ(Model().scene().graph.node_count(), 0u);
}

// The fields are reached through the model's own storage: the scene by way of its pointer.
TEST(Model, ReflectsItsMappingAndItsScene) {
  Model model = two_node_model();
  const TypeInfo& info = reflect_info<Model>();
  info.field(&model, "scene", [&](std::optional<ReflectCRef> scene) {
    ASSERT_TRUE(scene);
    EXPECT_EQ(scene->ptr, &model.scene());
    EXPECT_EQ(scene->type_name(), "tesmo_impl::scene::Scene");
  });
  info.set_field(&model, "mapping", ReflectBox::make(NodeMapping::UseNames), [](SetFieldResult previous) {
    ASSERT_TRUE(previous.is_ok());
    EXPECT_EQ(*previous.value().get().cast<NodeMapping>(), NodeMapping::UseHandles);
  });
  EXPECT_EQ(model.mapping, NodeMapping::UseNames);
  // The value has the wrong type for the field, so it is refused with a mismatch and the two nodes
  // stay in place.
  info.set_field(&model, "scene", ReflectBox::make(NodeMapping::UseNames), [](SetFieldResult refused) {
    ASSERT_TRUE(refused.is_err());
    EXPECT_TRUE(std::holds_alternative<FieldTypeMismatch>(refused.error()));
  });
  EXPECT_EQ(model.scene().graph.node_count(), 2u);
}

TEST(Model, ItsContentIsNeverStoredInAnotherFile) {
  Model model = two_node_model();
  Visitor writer;
  ASSERT_TRUE(model.visit("Model", writer).is_ok());
  EXPECT_EQ(save_ascii_to_string(writer), "TTAX:0;\n__ROOT__[]\n{\n\tModel[]{}\n}\n");
  EXPECT_NE(model.debug_text().find("Model { mapping: UseHandles, scene: Scene {"), std::string::npos);
}

}  // namespace
}  // namespace tesmo
