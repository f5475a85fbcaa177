// Small scenes for the bundle tests: a graph under a root pivot, drawers, lights and probes
// placed by position, and an observer looking down -Z.
#pragma once

#include <optional>

#include "renderer/testing/test_nodes.hpp"
#include "scene/graph/graph.hpp"

namespace tesmo::test {

class BundleScene {
 public:
  BundleScene();

  // Each added under `parent` (the root when none) at the position, with its own Base settings.
  Handle<Node> drawer(const SurfaceResource& data, const MaterialResource& material, Vector3 position,
                      std::optional<Handle<Node>> parent = std::nullopt, BaseBuilder base = BaseBuilder());
  Handle<Node> light(LightProperties properties, Vector3 position, BaseBuilder base = BaseBuilder());
  Handle<Node> probe(ReflectionProbeProperties properties, Vector3 position, Vector3 scale = Vector3(1.0f));
  TestDrawer& drawer_at(Handle<Node> handle) { return dynamic_cast<TestDrawer&>(graph.node(handle)); }

  // Global transforms, visibility and enabled flags brought up to date.
  void update();

  Graph graph;
};

// A perspective observer at the position looking down -Z, 90 degrees, near 0.1 and far 100.
ObserverInfo observer_at(Vector3 position);

// A loaded quad surface (StaticVertex, two triangles) and a material of the built-in standard
// shader; each call makes new resources.
SurfaceResource quad_surface();
MaterialResource standard_material();
MaterialResource material_of(const ShaderResource& shader);

}  // namespace tesmo::test
