/*
 * Holds the settings that light kinds share beside their scene base, and makes them reachable by
 * field name for reflection and for visiting. A light comes from a constructor with defaults or
 * from the builder, which overwrites those defaults. Writes by name go through a table of its own,
 * which checks the value's type for the inheritable settings and leaves other names to the generic
 * one.
 */
#include "scene/light/base_light.hpp"

#include "core/color_meta.hpp"
#include "core/reflect/math_reflect.hpp"
#include "core/reflect/reflect_visit.hpp"
#include "core/variable_visit.hpp"
#include "scene/kind_reflect.hpp"

// The key given for scatter does not rename the field: set_field still matches "scatter".
TESMO_DESCRIBE(tesmo::BaseLight, "tesmo_impl::scene::light::BaseLight", "tesmo-impl",
               " Light scene node. It contains common properties of light such as color, scattering factor (per "
               "color channel) and other useful properties. Exact behavior defined by specific light kind.",
               TESMO_FIELD(base), TESMO_MEMBER(color), TESMO_MEMBER(scatter, .key = "ScatterFactor"),
               TESMO_MEMBER(scatter_enabled), TESMO_MEMBER(intensity, .min = 0.0, .step = 0.1))

namespace tesmo {

BaseLight::BaseLight() : BaseLight(Base()) {}

BaseLight::BaseLight(Base b)
    : base(std::move(b)),
      color_(InheritableVariable<Color>::new_modified(Color(255, 255, 255, 255))),
      scatter_(InheritableVariable<Vector3>::new_modified(Vector3(0.03f))),
      scatter_enabled_(InheritableVariable<bool>::new_modified(true)),
      intensity_(InheritableVariable<float>::new_modified(1.0f)) {}

VisitResult BaseLight::visit(std::string_view name, Visitor& visitor) {
  auto region = TESMO_TRY(visitor.enter_region(name));
  // The region stays open in its local until the fields are visited; a failed enter_region returns
  // before any field is touched.
  return visit_fields(*this, visitor);
}

void debug_form(DebugFormatter& f, const BaseLight& light) { debug_record(f, light); }

BaseLight BaseLightBuilder::build() {
  // The base builder is given up as an rvalue, so a second build() cannot count on its base
  // settings.
  BaseLight light(std::move(base_builder_).build_base());
  light.color_ = InheritableVariable<Color>::new_modified(color_);
  light.scatter_ = InheritableVariable<Vector3>::new_modified(scatter_);
  light.scatter_enabled_ = InheritableVariable<bool>::new_modified(scatter_enabled_);
  light.intensity_ = InheritableVariable<float>::new_modified(intensity_);
  return light;
}

// The four shared settings refuse a value of another type without touching their flags.
class BaseLightInfo final : public RecordInfo<BaseLight> {
 public:
  void set_field(void* self, std::string_view name, ReflectBox value,
                 FunctionRef<void(SetFieldResult)> f) const override {
    BaseLight& light = *static_cast<BaseLight*>(self);
    if (name == "color") return set_checked(light.color_, std::move(value), f);
    if (name == "scatter") return set_checked(light.scatter_, std::move(value), f);
    if (name == "scatter_enabled") return set_checked(light.scatter_enabled_, std::move(value), f);
    if (name == "intensity") return set_checked(light.intensity_, std::move(value), f);
    // Each match above returns, so value has not been moved from when "base" or an unknown name
    // arrives here.
    RecordInfo<BaseLight>::set_field(self, name, std::move(value), f);
  }
};

template <>
struct InfoOf<BaseLight> {
  using type = BaseLightInfo;
};

}  // namespace tesmo

TESMO_REFLECT_VISIT(tesmo::BaseLight)
