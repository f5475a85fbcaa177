/*
 * Builds small scene graphs for bundle rendering tests, plus the observer, surface and materials
 * that go with them. Drawers, lights and probes all get their local transform from one helper
 * before entering the graph as nodes. Adding a node does not call update() here, so a test calls
 * it once its nodes are in place.
 */
#include "renderer/bundle/tests/bundle_scene.hpp"

#include <glm/gtc/matrix_transform.hpp>

#include "scene/pivot.hpp"
#include "scene/transform.hpp"

namespace tesmo::test {

namespace {

BaseBuilder placed(BaseBuilder base, Vector3 position, Vector3 scale = Vector3(1.0f)) {
  base.with_local_transform(TransformBuilder().with_local_position(position).with_local_scale(scale).build());
  return base;
}

}  // namespace

BundleScene::BundleScene() { PivotBuilder(BaseBuilder().with_name("Root")).build(graph); }

Handle<Node> BundleScene::drawer(const SurfaceResource& data, const MaterialResource& material, Vector3 position,
                                 std::optional<Handle<Node>> parent, BaseBuilder base) {
  const Handle<Node> handle =
      graph.add_node(Node::make(TestDrawer(placed(std::move(base), position).build_base(), data, material)));
  // Linking needs the handle from add_node, so it comes second; without a parent, the node stays
  // where add_node put it.
  if (parent) graph.link_nodes(handle, *parent);
  return handle;
}

Handle<Node> BundleScene::light(LightProperties properties, Vector3 position, BaseBuilder base) {
  return graph.add_node(Node::make(TestLight(placed(std::move(base), position).build_base(), std::move(properties))));
}

Handle<Node> BundleScene::probe(ReflectionProbeProperties properties, Vector3 position, Vector3 scale) {
  return graph.add_node(
      Node::make(TestReflectionProbe(placed(BaseBuilder(), position, scale).build_base(), std::move(properties))));
}

void BundleScene::update() { graph.update(Vector2(1.0f), 0.0f, GraphUpdateOptions{}); }

ObserverInfo observer_at(Vector3 position) {
  ObserverInfo info;
  // Looks down -Z: from (0, 0, 5) the target is (0, 0, 4).
  info.view_matrix = glm::lookAt(position, position + Vector3(0, 0, -1), Vector3(0, 1, 0));
  // With 90 degrees and aspect 1, the view reaches 5 units to each side at distance 5.
  info.projection_matrix = glm::perspective(glm::radians(90.0f), 1.0f, 0.1f, 100.0f);
  info.view_projection_matrix = info.projection_matrix * info.view_matrix;
  info.observer_position = position;
  // Must match the planes passed to glm::perspective above.
  info.z_near = 0.1f;
  info.z_far = 100.0f;
  return info;
}

SurfaceResource quad_surface() { return new_surface_resource(SurfaceData::make_quad(Matrix4(1.0f))); }

// Each call allocates a separate Material.
MaterialResource standard_material() {
  return MaterialResource(UntypedResource::new_embedded(std::make_unique<Material>(Material::standard())));
}

MaterialResource material_of(const ShaderResource& shader) {
  return MaterialResource(UntypedResource::new_embedded(std::make_unique<Material>(Material::from_shader(shader))));
}

}  // namespace tesmo::test
