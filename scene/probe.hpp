// ReflectionProbe: captures the scene around one point into its own cube texture, which the
// renderer then uses for reflections and as a source of ambient light. The capture point is the
// node's global position plus `rendering_position` (the probe's rotation and scale are
// ignored); its box, the unit box through the global transform, decides which cameras use it.
//
// The capture state is the pair (need_update, updated): a request (creation, loading, a new
// resolution) sets (true, false); the next update consumes it to (false, false); the renderer's
// capture sets updated. A probe that updates EachFrame clears `updated` at every update.
#pragma once

#include <cstdint>
#include <span>

#include "core/color.hpp"
#include "core/variable.hpp"
#include "scene/base.hpp"
#include "scene/graph/node_kind.hpp"
#include "scene/graph/node_kind.hpp"
#include "scene/render_sources.hpp"
#include "scene/rendering_options.hpp"
#include "texture/texture_resource.hpp"

namespace tesmo {

enum class UpdateMode : uint8_t { Once = 0, EachFrame = 1 };

// The face sizes a probe takes from a file; its reflected limits say the same to editors.
inline constexpr uint64_t MIN_PROBE_RESOLUTION = 16;
inline constexpr uint64_t MAX_PROBE_RESOLUTION = 2048;

class ReflectionProbe final : public NodeKind<ReflectionProbe> {
 public:
  static constexpr Uuid KIND_UUID = Uuid::from_u128(0x7e0c138fe3714045ull, 0xbd2cff5b165c7ee6ull);
  static constexpr std::string_view KIND_GROUP = "Light";

  // The default constructor's probe (not the builder's): a 512-pixel cube target, planes 0.001
  // and 128, Once, lit by the sky box, ambient colour (120, 120, 120, 255), a capture requested.
  ReflectionProbe();
  ReflectionProbe(const ReflectionProbe&) = default;
  ReflectionProbe& operator=(const ReflectionProbe&) = default;

  Base base;

  const InheritableVariable<Vector3>& rendering_position() const { return rendering_position_; }
  void set_rendering_position(Vector3 offset) { rendering_position_.set_value_and_mark_modified(offset); }
  // Width and height in pixels of each cube face.
  const InheritableVariable<uint64_t>& resolution() const { return resolution_; }
  // Makes a new cube target of that size (the old one is released) and requests a capture;
  // gives the previous resolution.
  uint64_t set_resolution(uint64_t resolution);
  const InheritableVariable<float>& z_near() const { return z_near_; }
  void set_z_near(float z_near) { z_near_.set_value_and_mark_modified(z_near); }
  const InheritableVariable<float>& z_far() const { return z_far_; }
  void set_z_far(float z_far) { z_far_.set_value_and_mark_modified(z_far); }
  const InheritableVariable<UpdateMode>& update_mode() const { return update_mode_; }
  void set_update_mode(UpdateMode mode) { update_mode_.set_value_and_mark_modified(mode); }
  // The ambient light of the captures while the lighting source is AmbientColor.
  const InheritableVariable<Color>& ambient_lighting_color() const { return ambient_lighting_color_; }
  void set_ambient_lighting_color(Color color) { ambient_lighting_color_.set_value_and_mark_modified(color); }
  const InheritableVariable<EnvironmentLightingSource>& environment_lighting_source() const {
    return environment_lighting_source_;
  }
  void set_environment_lighting_source(EnvironmentLightingSource source) {
    environment_lighting_source_.set_value_and_mark_modified(source);
  }

  // A capture has been requested and not yet scheduled.
  bool need_update() const { return need_update_; }
  // The renderer has captured the probe since the capture was last scheduled; the renderer sets
  // it when it captures.
  bool updated() const { return updated_; }
  void set_updated(bool updated) { updated_ = updated; }
  // The cube the six faces are drawn into; always `resolution` pixels a face. Clones share it
  // until one of them makes a new one.
  const TextureResource& render_target() const { return render_target_; }
  // Where the captures are made from: the global position plus the offset, unrotated.
  Vector3 capture_position() const { return base.global_position() + *rendering_position_; }

  // ---- Node interface.
  // Every key after the region is optional: a missing or bad one keeps the field's value. A read
  // makes a new cube target of the read resolution, brought into 16..2048, and requests a capture.
  VisitResult visit(std::string_view name, Visitor& visitor) override;
  std::optional<ReflectionProbeProperties> reflection_probe_properties() const override {
    return ReflectionProbeProperties{*rendering_position(), *resolution(), *z_near(), *z_far(),
                                     *ambient_lighting_color(), *environment_lighting_source(), render_target(),
                                     updated()};
  }
  void update(NodeUpdateContext& context) override;
  // One more capture at the next update, for a probe that captures once; a game that moves its
  // probe asks for fresh captures as it goes.
  void request_capture();

 private:
  template <class>
  friend struct TypeMeta;
  friend class ReflectionProbeInfo;
  friend class ReflectionProbeBuilder;

  InheritableVariable<Vector3> rendering_position_;
  InheritableVariable<uint64_t> resolution_;
  InheritableVariable<float> z_near_;
  InheritableVariable<float> z_far_;
  InheritableVariable<UpdateMode> update_mode_;
  InheritableVariable<Color> ambient_lighting_color_;
  InheritableVariable<EnvironmentLightingSource> environment_lighting_source_;
  bool need_update_ = true;
  bool updated_ = false;
  TextureResource render_target_;
};

class ReflectionProbeBuilder {
 public:
  explicit ReflectionProbeBuilder(BaseBuilder base_builder) : base_builder_(std::move(base_builder)) {}

  ReflectionProbeBuilder& with_rendering_position(Vector3 offset) {
    rendering_position_ = offset;
    return *this;
  }
  ReflectionProbeBuilder& with_resolution(uint64_t resolution) {
    resolution_ = resolution;
    return *this;
  }
  ReflectionProbeBuilder& with_z_near(float z_near) {
    z_near_ = z_near;
    return *this;
  }
  ReflectionProbeBuilder& with_z_far(float z_far) {
    z_far_ = z_far;
    return *this;
  }
  ReflectionProbeBuilder& with_update_mode(UpdateMode mode) {
    update_mode_ = mode;
    return *this;
  }
  ReflectionProbeBuilder& with_ambient_lighting_color(Color color) {
    ambient_lighting_color_ = color;
    return *this;
  }
  ReflectionProbeBuilder& with_environment_lighting_source(EnvironmentLightingSource source) {
    environment_lighting_source_ = source;
    return *this;
  }

  // A new cube target of `resolution`, a capture requested.
  ReflectionProbe build_probe();
  Node build_node() { return Node::make(build_probe()); }
  // Adds the probe to the graph at its next free handle.
  Handle<Node> build(Graph& graph);

 private:
  BaseBuilder base_builder_;
  Vector3 rendering_position_{0.0f};
  uint64_t resolution_ = 512;
  // Tighter planes than a default-made probe's.
  float z_near_ = 0.1f;
  float z_far_ = 32.0f;
  UpdateMode update_mode_ = UpdateMode::Once;
  Color ambient_lighting_color_{120, 120, 120, 255};
  EnvironmentLightingSource environment_lighting_source_ = EnvironmentLightingSource::SkyBox;
};

// The registry's default constructor and ready-made probes: "Reflection Probe" (a node named so,
// with the builder's defaults).
Node new_default_reflection_probe();
std::span<const NodeKindVariant> reflection_probe_variants();

template <>
struct TypePath<ReflectionProbe> {
  static constexpr std::string_view value = "tesmo_impl::scene::probe::ReflectionProbe";
};
template <>
struct TypePath<UpdateMode> {
  static constexpr std::string_view value = "tesmo_impl::scene::probe::UpdateMode";
};

}  // namespace tesmo

extern template const tesmo::TypeInfo& tesmo::reflect_info<tesmo::ReflectionProbe>();
extern template const tesmo::TypeInfo& tesmo::reflect_info<tesmo::UpdateMode>();
