/*
 * Implements the point light as a scene node whose radius drives both its bounds and its debug
 * sphere. Lights come from the constructor or from the builder, which replaces each setting of a
 * default light with its own. Writes by field name take a separate path through PointLightInfo,
 * which checks the value before it reaches the light.
 */
#include "scene/light/point.hpp"

#include <array>
#include <cmath>

#include "core/reflect/reflect_visit.hpp"
#include "core/variable_visit.hpp"
#include "scene/drawing_context.hpp"
#include "scene/graph/graph.hpp"
#include "scene/kind_reflect.hpp"
#include "scene/light/light_bounds.hpp"

TESMO_DESCRIBE(tesmo::PointLight, "tesmo_impl::scene::light::point::PointLight", "tesmo-impl", " See module docs.",
               TESMO_FIELD(base_light), TESMO_MEMBER(shadow_bias, .min = 0.0, .step = 0.001),
               TESMO_MEMBER(radius, .min = 0.0, .step = 0.1))

TESMO_NODE_KIND_DERIVED_TYPES(tesmo::PointLight)

namespace tesmo {

PointLight::PointLight()
    : shadow_bias_(InheritableVariable<float>::new_modified(0.025f)),
      radius_(InheritableVariable<float>::new_modified(10.0f)) {}

VisitResult PointLight::visit(std::string_view name, Visitor& visitor) {
  auto region = TESMO_TRY(visitor.enter_region(name));
  return visit_fields(*this, visitor);
}

AxisAlignedBoundingBox PointLight::local_bounds() const { return reach_bounds(*radius_); }

// The box encloses the turned cube, so it can exceed the sphere: radius 10 turned 45 degrees about
// Y reaches about 14.14 along X and Z.
AxisAlignedBoundingBox PointLight::world_bounds() const { return light_world_bounds(local_bounds(), base().global_transform()); }

void PointLight::draw_debug_shapes(SceneDrawingContext& context) const {
  context.draw_wire_sphere(base().global_position(), *radius_, 30, Color(0, 255, 0, 255));
}

PointLight PointLightBuilder::build_point_light() {
  PointLight light;
  light.base_light = base_light_builder_.build();
  light.shadow_bias_ = InheritableVariable<float>::new_modified(shadow_bias_);
  light.radius_ = InheritableVariable<float>::new_modified(radius_);
  return light;
}

Handle<Node> PointLightBuilder::build(Graph& graph) { return graph.add_node(build_node()); }

namespace {

constexpr std::array<NodeKindVariant, 1> POINT_VARIANTS = {{
    {"Point Light",
     [] { return PointLightBuilder(BaseLightBuilder(BaseBuilder().with_name("PointLight"))).build_node(); }},
}};

// Turns a radius of -3 into 3. Only writes by field name pass through it; set_radius and the
// builder store what they are given.
float absolute(float value) { return std::abs(value); }

}  // namespace

std::span<const NodeKindVariant> point_light_variants() { return POINT_VARIANTS; }

Node new_default_point_light() { return Node::make(PointLight()); }

// Both settings refuse a value of another type untouched; the radius is kept non-negative.
class PointLightInfo final : public RecordInfo<PointLight> {
 public:
  // self must be the address of the PointLight itself, since the cast from void* adjusts nothing.
  // Each branch returns, so value is moved only once; other names, such as base_light, go to
  // RecordInfo.
  void set_field(void* self, std::string_view name, ReflectBox value,
                 FunctionRef<void(SetFieldResult)> f) const override {
    PointLight& light = *static_cast<PointLight*>(self);
    if (name == "shadow_bias") return set_checked(light.shadow_bias_, std::move(value), f);
    if (name == "radius") return set_checked(light.radius_, std::move(value), f, absolute);
    RecordInfo<PointLight>::set_field(self, name, std::move(value), f);
  }
};

// Must be declared before anything instantiates InfoOf<PointLight>, or the program is ill-formed.
template <>
struct InfoOf<PointLight> {
  using type = PointLightInfo;
};

}  // namespace tesmo

TESMO_REFLECT_VISIT(tesmo::PointLight)
