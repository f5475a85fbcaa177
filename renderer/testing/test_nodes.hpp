// Node kinds for the renderer's tests: a light and a reflection probe that answer the renderer's
// queries with the properties they are given (the real kinds answer with their own fields), and
// a drawer that pushes one draw of its own, counting the walks that reach it.
#pragma once

#include <optional>

#include "scene/base.hpp"
#include "scene/graph/node_kind.hpp"
#include "scene/render_data.hpp"
#include "scene/render_sources.hpp"

namespace tesmo::test {

class TestLight final : public NodeKind<TestLight> {
 public:
  static constexpr Uuid KIND_UUID = Uuid::from_u128(0x3c5f8e21a9d04b7eull, 0x8f1a2b3c4d5e6f70ull);

  TestLight() = default;
  TestLight(Base b, LightProperties p) : base(std::move(b)), properties(std::move(p)) {}

  VisitResult visit(std::string_view name, Visitor& visitor) override;
  std::optional<LightProperties> light_properties() const override { return properties; }
  // The global position plus or minus `reach` on every axis.
  AxisAlignedBoundingBox world_bounds() const override;

  Base base;
  LightProperties properties;
  float reach = 0.5f;
};

class TestReflectionProbe final : public NodeKind<TestReflectionProbe> {
 public:
  static constexpr Uuid KIND_UUID = Uuid::from_u128(0x7d2e4a61b3c84f09ull, 0x9e8d7c6b5a493827ull);

  TestReflectionProbe() = default;
  TestReflectionProbe(Base b, ReflectionProbeProperties p) : base(std::move(b)), properties(std::move(p)) {}

  VisitResult visit(std::string_view name, Visitor& visitor) override;
  std::optional<ReflectionProbeProperties> reflection_probe_properties() const override { return properties; }

  Base base;
  ReflectionProbeProperties properties;
};

// Pushes its surface once per collection: as one instance at its global transform, or, with
// `triangles` set, through push_triangles as the surface's vertices and triangles.
class TestDrawer final : public NodeKind<TestDrawer> {
 public:
  static constexpr Uuid KIND_UUID = Uuid::from_u128(0x1b9a7c5e3d2f4e61ull, 0xa0b1c2d3e4f50617ull);

  TestDrawer() = default;
  TestDrawer(Base b, SurfaceResource d, MaterialResource m) : base(std::move(b)), data(std::move(d)), material(std::move(m)) {}

  VisitResult visit(std::string_view name, Visitor& visitor) override;
  bool gather_render_data(RenderContext& context) override;

  Base base;
  SurfaceResource data;
  MaterialResource material;
  RenderPath render_path = RenderPath::Deferred;
  std::optional<uint64_t> sort_index;  // none: the context's index of the global position
  bool triangles = false;
  bool hide_children = false;  // what gather_render_data answers
  int visits = 0;
  RenderContext seen;  // the context of the last visit; its pointers live only during that walk
};

}  // namespace tesmo::test

template <>
struct tesmo::TypePath<tesmo::test::TestLight> {
  static constexpr std::string_view value = "tesmo_impl::renderer::test::TestLight";
};
template <>
struct tesmo::TypePath<tesmo::test::TestReflectionProbe> {
  static constexpr std::string_view value = "tesmo_impl::renderer::test::TestReflectionProbe";
};
template <>
struct tesmo::TypePath<tesmo::test::TestDrawer> {
  static constexpr std::string_view value = "tesmo_impl::renderer::test::TestDrawer";
};
extern template const tesmo::TypeInfo& tesmo::reflect_info<tesmo::test::TestLight>();
extern template const tesmo::TypeInfo& tesmo::reflect_info<tesmo::test::TestReflectionProbe>();
extern template const tesmo::TypeInfo& tesmo::reflect_info<tesmo::test::TestDrawer>();
