// BaseLight: the part every light kind begins with, the node Base and what all lights share:
// colour, intensity and the in-scattering of the volumetric pass. The renderer finds every
// light by asking each node for this component (NodeInterface::component<BaseLight>()).
//
// Lights shine along their local -Y axis: the renderer takes the normalised local +Y axis of a
// light's global transform as the direction from a lit point towards the light.
#pragma once

#include "scene/render_sources.hpp"

#include "core/color.hpp"
#include "core/math/types.hpp"
#include "core/variable.hpp"
#include "scene/base.hpp"
#include "scene/graph/node_kind.hpp"

namespace tesmo {

class BaseLight {
 public:
  // A default Base, white, scatter 0.03 on each channel with scattering on, intensity 1; every
  // inheritable field MODIFIED.
  BaseLight();
  explicit BaseLight(Base base);

  Base base;

  const InheritableVariable<Color>& color() const { return color_; }
  void set_color(Color color) { color_.set_value_and_mark_modified(color); }
  // Scattering factor per colour channel (red, green, blue).
  const InheritableVariable<Vector3>& scatter() const { return scatter_; }
  void set_scatter(Vector3 scatter) { scatter_.set_value_and_mark_modified(scatter); }
  const InheritableVariable<bool>& scatter_enabled() const { return scatter_enabled_; }
  void set_scatter_enabled(bool enabled) { scatter_enabled_.set_value_and_mark_modified(enabled); }
  const InheritableVariable<float>& intensity() const { return intensity_; }
  void set_intensity(float intensity) { intensity_.set_value_and_mark_modified(intensity); }

  // The "BaseLight" region: "Base", "Color", "ScatterFactor", "ScatterEnabled", "Intensity".
  VisitResult visit(std::string_view name, Visitor& visitor);

 private:
  template <class>
  friend struct TypeMeta;
  friend class BaseLightInfo;
  friend class BaseLightBuilder;

  InheritableVariable<Color> color_;
  InheritableVariable<Vector3> scatter_;
  InheritableVariable<bool> scatter_enabled_;
  InheritableVariable<float> intensity_;
};

// The light part of the three light builders: the BaseBuilder and the shared settings.
class BaseLightBuilder {
 public:
  explicit BaseLightBuilder(BaseBuilder base_builder) : base_builder_(std::move(base_builder)) {}

  BaseLightBuilder& with_color(Color color) {
    color_ = color;
    return *this;
  }
  BaseLightBuilder& with_scatter(Vector3 scatter) {
    scatter_ = scatter;
    return *this;
  }
  BaseLightBuilder& with_scatter_enabled(bool enabled) {
    scatter_enabled_ = enabled;
    return *this;
  }
  BaseLightBuilder& with_intensity(float intensity) {
    intensity_ = intensity;
    return *this;
  }

  BaseLight build();

 private:
  BaseBuilder base_builder_;
  Color color_{255, 255, 255, 255};
  Vector3 scatter_{0.03f, 0.03f, 0.03f};
  bool scatter_enabled_ = true;
  float intensity_ = 1.0f;
};

// "BaseLight { base: .., color: .., scatter: .., scatter_enabled: .., intensity: .. }".
void debug_form(DebugFormatter& f, const BaseLight& light);

template <>
struct TypePath<BaseLight> {
  static constexpr std::string_view value = "tesmo_impl::scene::light::BaseLight";
};

// What the three light kinds share as nodes: their Base sits inside their public member
// `base_light`, and they answer the BaseLight component besides their own kind.
template <class Kind>
class LightKind : public NodeKind<Kind> {
 public:
  const Base& base() const final { return self()->base_light.base; }
  Base& base_mut() final { return self()->base_light.base; }
  const void* find_component(TypeId id) const final {
    if (id == type_id_of<BaseLight>()) return &self()->base_light;
    return NodeKind<Kind>::find_component(id);
  }
  void* find_component_mut(TypeId id) final {
    if (id == type_id_of<BaseLight>()) return &self()->base_light;
    return NodeKind<Kind>::find_component_mut(id);
  }
  // The renderer's copy of the light: the shared part here, the kind's own from the kind.
  std::optional<LightProperties> light_properties() const final {
    const BaseLight& light = self()->base_light;
    return LightProperties{*light.color(), *light.scatter(), *light.scatter_enabled(), *light.intensity(),
                           self()->kind_properties()};
  }

 protected:
  LightKind() = default;
  LightKind(const LightKind&) = default;
  LightKind& operator=(const LightKind&) = default;

 private:
  const Kind* self() const { return static_cast<const Kind*>(this); }
  Kind* self() { return static_cast<Kind*>(this); }
};

}  // namespace tesmo

extern template const tesmo::TypeInfo& tesmo::reflect_info<tesmo::BaseLight>();
