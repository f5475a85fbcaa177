// ParticleSystem: the node kind of effects made of many small camera-facing billboards (smoke,
// fire, sparks). It owns its emitters, every particle slot (alive or dead), a stack of dead
// slots to reuse, its seeded generator and the settings that act on every particle. While
// playing, each update spawns, moves, ages and kills particles; the renderer draws the live ones
// as one batch of quads in the forward path, far to near, faded out with distance.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "core/color_gradient.hpp"
#include "core/variable.hpp"
#include "material/material_data.hpp"
#include "scene/base.hpp"
#include "scene/graph/node_kind.hpp"
#include "scene/kind_variant.hpp"
#include "scene/particle_system/emitter.hpp"
#include "scene/particle_system/rng.hpp"

namespace tesmo {

struct VertexAttributeDescriptor;

enum class CoordinateSystem : uint32_t {
  Local = 0,  // positions relative to the system: particles move with the node
  World = 1,  // positions turned into world space once, at emission
};

// A region holding the "Id"; another id than 0 or 1 fails with "Unknown ID for type
// `CoordinateSystem`: `<id>`" and leaves the value.
VisitResult visit(CoordinateSystem& system, std::string_view name, Visitor& visitor);

// A new embedded material of the built-in particle shader, overriding nothing: every system's
// default, a fresh resource each time.
MaterialResource new_default_particle_material();

// The 32-byte vertex of a particle quad: the centre in world space (all four corners alike), the
// corner (0,0) (1,0) (1,1) (0,1), the size, the rotation and the colour with the faded alpha.
std::span<const VertexAttributeDescriptor> particle_vertex_layout();

class ParticleSystem final : public NodeKind<ParticleSystem> {
 public:
  static constexpr Uuid KIND_UUID = Uuid::from_u128(0x8b210eff97a4494full, 0xba7aa581d3f4a442ull);
  static constexpr std::string_view KIND_GROUP = "";

  // The default constructor's system: a default Base and every default of the builder, each
  // inheritable field marked modified.
  ParticleSystem();

  Base base;

  // ---- Settings. The setters mark their field modified and change nothing else.
  const std::vector<Emitter>& emitters() const { return *emitters_; }
  std::vector<Emitter>& emitters_mut() { return emitters_.get_value_mut_and_mark_modified(); }
  void set_emitters(std::vector<Emitter> emitters) { emitters_.set_value_and_mark_modified(std::move(emitters)); }
  const MaterialResource& material() const { return *material_; }
  void set_material(MaterialResource material) { material_.set_value_and_mark_modified(std::move(material)); }
  const Vector3& acceleration() const { return *acceleration_; }
  void set_acceleration(Vector3 value) { acceleration_.set_value_and_mark_modified(value); }
  const ColorGradient& color_over_lifetime() const { return *color_over_lifetime_; }
  void set_color_over_lifetime(ColorGradient gradient) {
    color_over_lifetime_.set_value_and_mark_modified(std::move(gradient));
  }
  bool is_playing() const { return *is_playing_; }
  void set_playing(bool playing) { is_playing_.set_value_and_mark_modified(playing); }
  float visible_distance() const { return *visible_distance_; }
  void set_visible_distance(float distance) { visible_distance_.set_value_and_mark_modified(distance); }
  CoordinateSystem coordinate_system() const { return *coordinate_system_; }
  void set_coordinate_system(CoordinateSystem system) { coordinate_system_.set_value_and_mark_modified(system); }
  float fadeout_margin() const { return *fadeout_margin_; }
  void set_fadeout_margin(float margin) { fadeout_margin_.set_value_and_mark_modified(margin); }

  const InheritableVariable<std::vector<Emitter>>& emitters_variable() const { return emitters_; }
  const InheritableVariable<bool>& playing_variable() const { return is_playing_; }

  // ---- State.
  const std::vector<Particle>& particles() const { return particles_; }
  void set_particles(std::vector<Particle> particles) { particles_ = std::move(particles); }
  const std::vector<uint32_t>& free_particles() const { return free_particles_; }
  const ParticleSystemRng& rng() const { return rng_; }
  ParticleSystemRng& rng_mut() { return rng_; }

  // One step of dt seconds: the emitters' ticks, then emission, then every live particle ages
  // and moves. Nothing at all while paused.
  void advance(float dt);

  // ---- Node interface.
  VisitResult visit(std::string_view name, Visitor& visitor) override;
  void update(NodeUpdateContext& context) override;
  bool gather_render_data(RenderContext& context) override;

 private:
  template <class>
  friend struct TypeMeta;
  friend class ParticleSystemBuilder;

  struct Bare {};
  explicit ParticleSystem(Bare) {}

  InheritableVariable<std::vector<Emitter>> emitters_;
  InheritableVariable<MaterialResource> material_;
  InheritableVariable<Vector3> acceleration_;
  InheritableVariable<ColorGradient> color_over_lifetime_;
  InheritableVariable<bool> is_playing_;
  std::vector<Particle> particles_;
  std::vector<uint32_t> free_particles_;  // used as a stack
  InheritableVariable<float> visible_distance_;
  InheritableVariable<CoordinateSystem> coordinate_system_;
  InheritableVariable<float> fadeout_margin_;
  ParticleSystemRng rng_;
};

class ParticleSystemBuilder {
 public:
  explicit ParticleSystemBuilder(BaseBuilder base_builder);

  ParticleSystemBuilder& with_emitters(std::vector<Emitter> emitters) {
    emitters_ = std::move(emitters);
    return *this;
  }
  ParticleSystemBuilder& with_particles(std::vector<Particle> particles) {
    particles_ = std::move(particles);
    return *this;
  }
  ParticleSystemBuilder& with_color_over_lifetime_gradient(ColorGradient gradient) {
    color_over_lifetime_ = std::move(gradient);
    return *this;
  }
  ParticleSystemBuilder& with_material(MaterialResource material) {
    material_ = std::move(material);
    return *this;
  }
  ParticleSystemBuilder& with_acceleration(Vector3 acceleration) {
    acceleration_ = acceleration;
    return *this;
  }
  ParticleSystemBuilder& with_rng(ParticleSystemRng rng) {
    rng_ = std::move(rng);
    return *this;
  }
  ParticleSystemBuilder& with_playing(bool playing) {
    is_playing_ = playing;
    return *this;
  }
  ParticleSystemBuilder& with_visible_distance(float distance) {
    visible_distance_ = distance;
    return *this;
  }
  ParticleSystemBuilder& with_coordinate_system(CoordinateSystem system) {
    coordinate_system_ = system;
    return *this;
  }
  ParticleSystemBuilder& with_fadeout_margin(float margin) {
    fadeout_margin_ = margin;
    return *this;
  }

  // The free list always starts empty.
  ParticleSystem build_particle_system();
  Node build_node() { return Node::make(build_particle_system()); }
  Handle<Node> build(Graph& graph);

 private:
  BaseBuilder base_builder_;
  std::vector<Emitter> emitters_;
  std::vector<Particle> particles_;
  ColorGradient color_over_lifetime_;
  MaterialResource material_;
  Vector3 acceleration_{0.0f, -9.81f, 0.0f};
  ParticleSystemRng rng_;
  bool is_playing_ = true;
  float visible_distance_ = 30.0f;
  CoordinateSystem coordinate_system_ = CoordinateSystem::Local;
  float fadeout_margin_ = 1.5f;
};

// "Particle System": a system named "ParticleSystem" with one sphere emitter of radius 1, at most
// 100 particles, 25 a second.
std::span<const NodeKindVariant> particle_system_variants();
Node new_default_particle_system();

template <>
struct TypePath<ParticleSystem> {
  static constexpr std::string_view value = "tesmo_impl::scene::particle_system::ParticleSystem";
};

}  // namespace tesmo

extern template const tesmo::TypeInfo& tesmo::reflect_info<tesmo::ParticleSystem>();
