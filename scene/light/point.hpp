// PointLight: lights the sphere of `radius` around the node's position; casts its shadows
// through a cube shadow map.
#pragma once

#include <span>

#include "scene/graph/node_kind.hpp"
#include "scene/light/base_light.hpp"

namespace tesmo {

class PointLight final : public LightKind<PointLight> {
 public:
  static constexpr Uuid KIND_UUID = Uuid::from_u128(0xc81dcc317cb9465full, 0xabd9b385ac6f4d37ull);
  static constexpr std::string_view KIND_GROUP = "Light";

  // The default constructor's light: BaseLight defaults, shadow bias 0.025, radius 10.
  PointLight();
  PointLight(const PointLight&) = default;
  PointLight& operator=(const PointLight&) = default;

  BaseLight base_light;

  const InheritableVariable<float>& shadow_bias() const { return shadow_bias_; }
  void set_shadow_bias(float bias) { shadow_bias_.set_value_and_mark_modified(bias); }
  const InheritableVariable<float>& radius() const { return radius_; }
  void set_radius(float radius) { radius_.set_value_and_mark_modified(radius); }

  // ---- Node interface.
  VisitResult visit(std::string_view name, Visitor& visitor) override;
  // The point light's part of what the renderer reads.
  LightKindProperties kind_properties() const { return PointLightProperties{*shadow_bias(), *radius()}; }
  // The cube of half edge `radius` around the origin.
  AxisAlignedBoundingBox local_bounds() const override;
  // The local box placed by the global position and rotation; scale does not enter.
  AxisAlignedBoundingBox world_bounds() const override;
  // A green wire sphere of `radius`, 30 segments a circle.
  void draw_debug_shapes(SceneDrawingContext& context) const override;

 private:
  template <class>
  friend struct TypeMeta;
  friend class PointLightInfo;
  friend class PointLightBuilder;

  InheritableVariable<float> shadow_bias_;
  InheritableVariable<float> radius_;
};

class PointLightBuilder {
 public:
  explicit PointLightBuilder(BaseLightBuilder base_light_builder)
      : base_light_builder_(std::move(base_light_builder)) {}

  PointLightBuilder& with_shadow_bias(float bias) {
    shadow_bias_ = bias;
    return *this;
  }
  PointLightBuilder& with_radius(float radius) {
    radius_ = radius;
    return *this;
  }

  PointLight build_point_light();
  Node build_node() { return Node::make(build_point_light()); }
  // Adds the light to the graph at its next free handle.
  Handle<Node> build(Graph& graph);

 private:
  BaseLightBuilder base_light_builder_;
  float shadow_bias_ = 0.025f;
  float radius_ = 10.0f;
};

// The registry's default constructor and ready-made lights: "Point Light" (a node named
// "PointLight" with the builder's defaults).
Node new_default_point_light();
std::span<const NodeKindVariant> point_light_variants();

template <>
struct TypePath<PointLight> {
  static constexpr std::string_view value = "tesmo_impl::scene::light::point::PointLight";
};

}  // namespace tesmo

extern template const tesmo::TypeInfo& tesmo::reflect_info<tesmo::PointLight>();
