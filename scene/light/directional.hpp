// DirectionalLight: lights the whole scene from one direction, like the sun or the moon, along
// the node's local -Y axis; its position plays no part. Its shadows are cascaded shadow maps:
// the renderer splits the observing camera's frustum along its depth into three cascades, whose
// far planes the CsmOptions give.
#pragma once

#include <array>
#include <span>
#include <variant>

#include "scene/graph/node_kind.hpp"
#include "scene/light/base_light.hpp"
#include "scene/render_sources.hpp"

namespace tesmo {

class DirectionalLight final : public LightKind<DirectionalLight> {
 public:
  static constexpr Uuid KIND_UUID = Uuid::from_u128(0x8b8248e11cdf42a3ull, 0x9abe0691de82c519ull);
  static constexpr std::string_view KIND_GROUP = "Light";

  // BaseLight defaults and the default CsmOptions, MODIFIED.
  DirectionalLight();
  DirectionalLight(const DirectionalLight&) = default;
  DirectionalLight& operator=(const DirectionalLight&) = default;

  BaseLight base_light;

  const InheritableVariable<CsmOptions>& csm_options() const { return csm_options_; }
  void set_csm_options(CsmOptions options) { csm_options_.set_value_and_mark_modified(std::move(options)); }

  // ---- Node interface.
  VisitResult visit(std::string_view name, Visitor& visitor) override;
  // The directional light's part of what the renderer reads.
  LightKindProperties kind_properties() const { return DirectionalLightProperties{*csm_options()}; }
  // The empty box: the light has no extent.
  AxisAlignedBoundingBox local_bounds() const override;
  // The empty box through the global transform, which covers the whole scene (every row of the
  // basis with a non-zero entry sends both bounds to the float limits or beyond), so no bounds
  // test ever leaves the sun out.
  AxisAlignedBoundingBox world_bounds() const override;
  // A green arrow along the light's direction: a shaft of radius 0.2 and length 1 centred on the
  // node, a head of radius 0.4 and length 0.8 from 0.5 to 1.3 along the arrow.
  void draw_debug_shapes(SceneDrawingContext& context) const override;

 private:
  template <class>
  friend struct TypeMeta;
  friend class DirectionalLightBuilder;

  InheritableVariable<CsmOptions> csm_options_;
};

class DirectionalLightBuilder {
 public:
  explicit DirectionalLightBuilder(BaseLightBuilder base_light_builder)
      : base_light_builder_(std::move(base_light_builder)) {}

  DirectionalLightBuilder& with_csm_options(CsmOptions options) {
    csm_options_ = std::move(options);
    return *this;
  }

  DirectionalLight build_directional_light();
  Node build_node() { return Node::make(build_directional_light()); }
  // Adds the light to the graph at its next free handle.
  Handle<Node> build(Graph& graph);

 private:
  BaseLightBuilder base_light_builder_;
  CsmOptions csm_options_;
};

// The registry's default constructor and ready-made lights: "Directional Light" (a node named
// "DirectionalLight" with the builder's defaults).
Node new_default_directional_light();
std::span<const NodeKindVariant> directional_light_variants();

template <>
struct TypePath<DirectionalLight> {
  static constexpr std::string_view value = "tesmo_impl::scene::light::directional::DirectionalLight";
};
template <>
struct TypePath<CsmOptions> {
  static constexpr std::string_view value = "tesmo_impl::scene::light::directional::CsmOptions";
};
template <>
struct TypePath<FrustumSplitOptions> {
  static constexpr std::string_view value = "tesmo_impl::scene::light::directional::FrustumSplitOptions";
};

}  // namespace tesmo

extern template const tesmo::TypeInfo& tesmo::reflect_info<tesmo::DirectionalLight>();
extern template const tesmo::TypeInfo& tesmo::reflect_info<tesmo::CsmOptions>();
extern template const tesmo::TypeInfo& tesmo::reflect_info<tesmo::FrustumSplitOptions>();
