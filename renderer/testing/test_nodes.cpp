/*
 * Scene nodes for the renderer's tests: a light, a reflection probe and a drawer that notes how it
 * was asked for render data. Each one forwards visit to its base. The drawer submits its surface
 * either as an instance with a transform or as triangles already transformed.
 */
#include "renderer/testing/test_nodes.hpp"

#include "core/reflect/reflect_visit.hpp"
#include "scene/base_meta.hpp"
#include "scene/mesh/batch.hpp"

TESMO_DESCRIBE(tesmo::test::TestLight, "tesmo_impl::renderer::test::TestLight", "tesmo-impl", "", TESMO_FIELD(base))
TESMO_DESCRIBE(tesmo::test::TestReflectionProbe, "tesmo_impl::renderer::test::TestReflectionProbe", "tesmo-impl", "",
               TESMO_FIELD(base))
TESMO_DESCRIBE(tesmo::test::TestDrawer, "tesmo_impl::renderer::test::TestDrawer", "tesmo-impl", "", TESMO_FIELD(base))

TESMO_NODE_KIND_DERIVED_TYPES(tesmo::test::TestLight)
TESMO_NODE_KIND_DERIVED_TYPES(tesmo::test::TestReflectionProbe)
TESMO_NODE_KIND_DERIVED_TYPES(tesmo::test::TestDrawer)

namespace tesmo::test {

VisitResult TestLight::visit(std::string_view name, Visitor& visitor) { return base.visit(name, visitor); }

// A cube reaching the same distance to every side of the global position: at (1, 2, 3) with a
// reach of 2 it runs from (-1, 0, 1) to (3, 4, 5). The node's rotation and scale do not change its
// extent.
AxisAlignedBoundingBox TestLight::world_bounds() const {
  AxisAlignedBoundingBox box;
  box.min = base.global_position() - Vector3(reach);
  box.max = base.global_position() + Vector3(reach);
  return box;
}

VisitResult TestReflectionProbe::visit(std::string_view name, Visitor& visitor) { return base.visit(name, visitor); }

VisitResult TestDrawer::visit(std::string_view name, Visitor& visitor) { return base.visit(name, visitor); }

bool TestDrawer::gather_render_data(RenderContext& context) {
  ++visits;
  // Overwritten at each call, so it reflects the latest gathering while visits counts them all.
  seen = context;
  // The test is whether sort_index is set, not its value, so an index of 0 also replaces the one
  // worked out from the position.
  const uint64_t index = sort_index ? *sort_index : context.calculate_sorting_index(base.global_position());
  if (triangles) {
    // source has to stay in scope while surface, a reference obtained through it, is in use,
    // including inside the lambda below.
    auto source = data.data_ref();
    const SurfaceData& surface = source.get();
    const auto layout = surface.vertex_buffer.layout_descriptors();
    // The global transform is applied to the vertices as they are appended, so no transform is
    // passed along. The lambda captures locals by reference and must not be run after this block
    // ends.
    context.storage->push_triangles(*context.dynamic_surface_cache, layout, material, render_path, index,
                                    base.self_handle(), [&](VertexBuffer& vertices, TriangleBuffer& out) {
                                      append_transformed_surface(surface, base.global_transform(), vertices, out,
                                                                 "vertex size mismatch");
                                    },
                                    std::nullopt);
  } else {
    // Here the vertices stay as they are, and the transform travels with the instance instead.
    SurfaceInstanceData instance;
    instance.world_transform = base.global_transform();
    instance.node_handle = base.self_handle();
    context.storage->push(data, material, render_path, index, std::move(instance));
  }
  return hide_children;
}

}  // namespace tesmo::test

TESMO_REFLECT(tesmo::test::TestLight)
TESMO_REFLECT(tesmo::test::TestReflectionProbe)
TESMO_REFLECT(tesmo::test::TestDrawer)
