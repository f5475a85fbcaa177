// SpotLight: lights the cone that opens from the node's position along its local -Y axis up to
// `distance`. The cone's full angle is the hotspot (full intensity) plus the falloff around it.
// It may carry a cookie texture for the renderer and casts its shadows through a shadow map.
#pragma once

#include <optional>
#include <span>

#include "scene/graph/node_kind.hpp"
#include "scene/light/base_light.hpp"
#include "texture/texture_resource.hpp"

namespace tesmo {

class SpotLight final : public LightKind<SpotLight> {
 public:
  static constexpr Uuid KIND_UUID = Uuid::from_u128(0x9856a3c1ced747ecull, 0xb6824dc4dea89d8full);
  static constexpr std::string_view KIND_GROUP = "Light";

  // The default constructor's light (not the builder's): BaseLight defaults, a hotspot of a
  // quarter turn, a falloff of 5 degrees, shadow bias 0.00005, distance 10, no cookie.
  SpotLight();
  SpotLight(const SpotLight&) = default;
  SpotLight& operator=(const SpotLight&) = default;

  BaseLight base_light;

  // Full angle of the cone of full intensity, in radians.
  const InheritableVariable<float>& hotspot_cone_angle() const { return hotspot_cone_angle_; }
  void set_hotspot_cone_angle(float angle) { hotspot_cone_angle_.set_value_and_mark_modified(angle); }
  // The angle added around the hotspot in which the light fades out.
  const InheritableVariable<float>& falloff_angle_delta() const { return falloff_angle_delta_; }
  void set_falloff_angle_delta(float angle) { falloff_angle_delta_.set_value_and_mark_modified(angle); }
  const InheritableVariable<float>& shadow_bias() const { return shadow_bias_; }
  void set_shadow_bias(float bias) { shadow_bias_.set_value_and_mark_modified(bias); }
  const InheritableVariable<float>& distance() const { return distance_; }
  void set_distance(float distance) { distance_.set_value_and_mark_modified(distance); }
  const InheritableVariable<std::optional<TextureResource>>& cookie_texture() const { return cookie_texture_; }
  void set_cookie_texture(std::optional<TextureResource> texture) {
    cookie_texture_.set_value_and_mark_modified(std::move(texture));
  }
  // hotspot_cone_angle + falloff_angle_delta; its half is the angle between axis and side.
  float full_cone_angle() const { return *hotspot_cone_angle_ + *falloff_angle_delta_; }

  // ---- Node interface.
  VisitResult visit(std::string_view name, Visitor& visitor) override;
  // The spot light's part of what the renderer reads.
  LightKindProperties kind_properties() const {
    return SpotLightProperties{*hotspot_cone_angle(), *falloff_angle_delta(), *shadow_bias(), *distance(),
                               *cookie_texture()};
  }
  // The cube of half edge `distance` around the origin: every direction the cone could face.
  AxisAlignedBoundingBox local_bounds() const override;
  // The local box placed by the global position and rotation; scale does not enter.
  AxisAlignedBoundingBox world_bounds() const override;
  // A green cone of 16 segments without its base cap, apex at the light, base circle at
  // `distance` along the local -Y axis.
  void draw_debug_shapes(SceneDrawingContext& context) const override;

 private:
  template <class>
  friend struct TypeMeta;
  friend class SpotLightInfo;
  friend class SpotLightBuilder;

  InheritableVariable<float> hotspot_cone_angle_;
  InheritableVariable<float> falloff_angle_delta_;
  InheritableVariable<float> shadow_bias_;
  InheritableVariable<float> distance_;
  InheritableVariable<std::optional<TextureResource>> cookie_texture_;
};

class SpotLightBuilder {
 public:
  explicit SpotLightBuilder(BaseLightBuilder base_light_builder)
      : base_light_builder_(std::move(base_light_builder)) {}

  SpotLightBuilder& with_hotspot_cone_angle(float angle) {
    hotspot_cone_angle_ = angle;
    return *this;
  }
  SpotLightBuilder& with_falloff_angle_delta(float angle) {
    falloff_angle_delta_ = angle;
    return *this;
  }
  SpotLightBuilder& with_shadow_bias(float bias) {
    shadow_bias_ = bias;
    return *this;
  }
  SpotLightBuilder& with_distance(float distance) {
    distance_ = distance;
    return *this;
  }
  SpotLightBuilder& with_cookie_texture(std::optional<TextureResource> texture) {
    cookie_texture_ = std::move(texture);
    return *this;
  }

  SpotLight build_spot_light();
  Node build_node() { return Node::make(build_spot_light()); }
  // Adds the light to the graph at its next free handle.
  Handle<Node> build(Graph& graph);

 private:
  BaseLightBuilder base_light_builder_;
  // A builder's cone is narrower than a default-made light's: pi/4 and 2 degrees.
  float hotspot_cone_angle_ = 0.7853982f;
  float falloff_angle_delta_ = 0.034906585f;
  float shadow_bias_ = 0.00005f;
  float distance_ = 10.0f;
  std::optional<TextureResource> cookie_texture_;
};

// The registry's default constructor and ready-made lights: "Spot Light" (a node named
// "SpotLight" with the builder's defaults).
Node new_default_spot_light();
std::span<const NodeKindVariant> spot_light_variants();

template <>
struct TypePath<SpotLight> {
  static constexpr std::string_view value = "tesmo_impl::scene::light::spot::SpotLight";
};

}  // namespace tesmo

extern template const tesmo::TypeInfo& tesmo::reflect_info<tesmo::SpotLight>();
