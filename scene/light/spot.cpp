/*
 * Implements the spot light as a scene node: a cone for drawing, but a cube of its distance for
 * bounds, so turning the light cannot move its cone out of the box. The constructor and the
 * builder start from different cone angles, which matters when choosing between the two registry
 * functions. Writes by field name go through SpotLightInfo, which checks the value and, for two of
 * the settings, drops the sign.
 */
#include "scene/light/spot.hpp"

#include <array>
#include <cmath>

#include "core/reflect/reflect_visit.hpp"
#include "core/variable_visit.hpp"
#include "resource/resource_reflect.hpp"
#include "scene/drawing_context.hpp"
#include "scene/graph/graph.hpp"
#include "scene/kind_reflect.hpp"
#include "scene/light/light_bounds.hpp"
#include "texture/texture_meta.hpp"

// Keeps this translation unit from instantiating the info for the optional texture itself; the
// declaration has to come before the first use that would do so.
extern template const tesmo::TypeInfo& tesmo::reflect_info<std::optional<tesmo::TextureResource>>();

TESMO_DESCRIBE(tesmo::SpotLight, "tesmo_impl::scene::light::spot::SpotLight", "tesmo-impl", " See module docs.",
               TESMO_FIELD(base_light), TESMO_MEMBER(hotspot_cone_angle, .min = 0.0, .max = 3.14159, .step = 0.1),
               TESMO_MEMBER(falloff_angle_delta, .min = 0.0, .step = 0.1),
               TESMO_MEMBER(shadow_bias, .min = 0.0, .step = 0.001), TESMO_MEMBER(distance, .min = 0.0, .step = 0.1),
               TESMO_MEMBER(cookie_texture))

TESMO_NODE_KIND_DERIVED_TYPES(tesmo::SpotLight)

namespace tesmo {

// The full cone here is 90 + 5 = 95 degrees, against 45 + 2 = 47 for a light from an untouched
// builder.
SpotLight::SpotLight()
    : hotspot_cone_angle_(InheritableVariable<float>::new_modified(1.5707964f)),
      falloff_angle_delta_(InheritableVariable<float>::new_modified(0.08726646f)),
      shadow_bias_(InheritableVariable<float>::new_modified(0.00005f)),
      distance_(InheritableVariable<float>::new_modified(10.0f)),
      cookie_texture_(InheritableVariable<std::optional<TextureResource>>::new_modified(std::nullopt)) {}

VisitResult SpotLight::visit(std::string_view name, Visitor& visitor) {
  auto region = TESMO_TRY(visitor.enter_region(name));
  return visit_fields(*this, visitor);
}

AxisAlignedBoundingBox SpotLight::local_bounds() const { return reach_bounds(*distance_); }

// The isometry starts its search from the identity, which fails to turn a light that points
// straight up. That does no harm to the box: a half turn about an axis maps the cube onto itself.
AxisAlignedBoundingBox SpotLight::world_bounds() const { return light_world_bounds(local_bounds(), base().global_transform()); }

void SpotLight::draw_debug_shapes(SceneDrawingContext& context) const {
  const Matrix4& global = base().global_transform();
  const Matrix3 basis(global);
  // Refined from a guess near the answer rather than from the identity: a light turned by half a
  // turn (one pointing straight up) offers the identity no axis to turn about, and its cone
  // would be drawn pointing the wrong way.
  const UnitQuaternion rotation = nearest_rotation(basis, 1.1920929e-7f, rough_rotation(basis));
  const float distance = *distance_;
  // The cone is drawn centred on its placement with the apex towards +Y, so it is shifted by half
  // its height along the light's own -Y. With distance 10 the centre lies at -5, the apex at 0 and
  // the base at -10.
  const Matrix4 placement =
      glm::translate(rigid_placement(global, rotation), Vector3(0.0f, -distance / 2.0f, 0.0f));
  // The base radius is the distance times the tangent of half the full angle: 10 * tan(47.5
  // degrees), about 10.9, for a default light. The formula needs a full angle below pi, and the
  // radius grows without bound as the angle nears it.
  context.draw_cone(16, distance * std::tan(full_cone_angle() / 2.0f), distance, placement, Color(0, 255, 0, 255),
                    false);
}

SpotLight SpotLightBuilder::build_spot_light() {
  SpotLight light;
  light.base_light = base_light_builder_.build();
  light.hotspot_cone_angle_ = InheritableVariable<float>::new_modified(hotspot_cone_angle_);
  light.falloff_angle_delta_ = InheritableVariable<float>::new_modified(falloff_angle_delta_);
  light.shadow_bias_ = InheritableVariable<float>::new_modified(shadow_bias_);
  light.distance_ = InheritableVariable<float>::new_modified(distance_);
  // Moves the texture out of the builder, so set it again before building a second light from it.
  light.cookie_texture_ = InheritableVariable<std::optional<TextureResource>>::new_modified(std::move(cookie_texture_));
  return light;
}

Handle<Node> SpotLightBuilder::build(Graph& graph) { return graph.add_node(build_node()); }

namespace {

constexpr std::array<NodeKindVariant, 1> SPOT_VARIANTS = {{
    {"Spot Light", [] { return SpotLightBuilder(BaseLightBuilder(BaseBuilder().with_name("SpotLight"))).build_node(); }},
}};

// A plain function with a single signature, because std::abs is overloaded and its bare name would
// not tell set_checked which version is meant.
float magnitude(float value) { return std::abs(value); }

}  // namespace

std::span<const NodeKindVariant> spot_light_variants() { return SPOT_VARIANTS; }

// Gives the constructor's wide cone, while the ready-made variant above gives the builder's narrow
// one.
Node new_default_spot_light() { return Node::make(SpotLight()); }

// Every setting refuses a value of another type untouched; the distance and the hotspot angle
// are kept non-negative.
class SpotLightInfo final : public RecordInfo<SpotLight> {
 public:
  // self must point to the SpotLight itself. Negative input for the distance or the hotspot angle
  // is mirrored, so -10 is stored as 10; the C++ setters store the value as given.
  void set_field(void* self, std::string_view name, ReflectBox value,
                 FunctionRef<void(SetFieldResult)> f) const override {
    SpotLight& light = *static_cast<SpotLight*>(self);
    if (name == "hotspot_cone_angle") return set_checked(light.hotspot_cone_angle_, std::move(value), f, magnitude);
    if (name == "falloff_angle_delta") return set_checked(light.falloff_angle_delta_, std::move(value), f);
    if (name == "shadow_bias") return set_checked(light.shadow_bias_, std::move(value), f);
    if (name == "distance") return set_checked(light.distance_, std::move(value), f, magnitude);
    if (name == "cookie_texture") return set_checked(light.cookie_texture_, std::move(value), f);
    RecordInfo<SpotLight>::set_field(self, name, std::move(value), f);
  }
};

// Selects SpotLightInfo in place of the general record info, and has to be seen before
// InfoOf<SpotLight> is first used.
template <>
struct InfoOf<SpotLight> {
  using type = SpotLightInfo;
};

}  // namespace tesmo

TESMO_REFLECT_VISIT(tesmo::SpotLight)
