// What a particle system is made of below the node: the particle record and the emitters that
// decide how many particles appear each update and where. An emitter is one of three shapes
// around a shared BaseEmitter (spawn rate, limit, counters and the ranges new particles are
// drawn from).
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <variant>
#include <vector>

#include "core/color.hpp"
#include "core/math/types.hpp"
#include "core/range.hpp"
#include "core/visitor/error.hpp"
#include "scene/base.hpp"

namespace tesmo {

class ParticleSystemRng;
class Visitor;

struct Particle {
  Vector3 position{0.0f};  // relative to the system (Local) or in world space (World)
  Vector3 velocity{0.0f};  // added to the position once per update
  float size = 1.0f;
  float size_modifier = 0.0f;  // per second
  float initial_lifetime = 2.0f;
  float rotation_speed = 0.0f;  // radians per second
  float rotation = 0.0f;
  Color color = Color::WHITE;
  bool alive = true;
  uint32_t emitter_index = 0;
  float lifetime = 0.0f;  // age in seconds
  // Scratch of the renderer's sort for the current observer; never stored.
  Cell<float> sqr_distance_to_camera{0.0f};

  // "Pos", "Vel", "Size", "SizeModifier", "InitialLifetime", "RotationSpeed", "Rotation",
  // "Color", "Alive", "EmitterIndex", "LifeTime".
  VisitResult visit(std::string_view name, Visitor& visitor);

  friend bool operator==(const Particle& a, const Particle& b) {
    return a.position == b.position && a.velocity == b.velocity && a.size == b.size &&
           a.size_modifier == b.size_modifier && a.initial_lifetime == b.initial_lifetime &&
           a.rotation_speed == b.rotation_speed && a.rotation == b.rotation && a.color == b.color &&
           a.alive == b.alive && a.emitter_index == b.emitter_index && a.lifetime == b.lifetime;
  }
};

// The spawn count of the last tick: the one value an emitter's copy does not take over.
struct PendingSpawns {
  uint32_t value = 0;
  PendingSpawns() = default;
  explicit PendingSpawns(uint32_t v) : value(v) {}
  PendingSpawns(const PendingSpawns&) {}
  PendingSpawns& operator=(const PendingSpawns&) {
    value = 0;
    return *this;
  }
  // Never stored; present for the field list only.
  VisitResult visit(std::string_view, Visitor&) { return {}; }
  friend bool operator==(const PendingSpawns&, const PendingSpawns&) = default;
};

struct BaseEmitter {
  Vector3 position{0.0f};  // offset of the shape from the system's origin
  uint32_t particle_spawn_rate = 100;  // per second
  // With a value: the most particles of this emitter alive at once and, unless
  // resurrect_particles is set, the most it ever spawns.
  std::optional<uint32_t> max_particles;
  Range<float> lifetime{5.0f, 10.0f};
  Range<float> size{0.125f, 0.25f};
  Range<float> size_modifier{0.0005f, 0.001f};
  Range<float> x_velocity{-0.001f, 0.001f};
  Range<float> y_velocity{-0.001f, 0.001f};
  Range<float> z_velocity{-0.001f, 0.001f};
  Range<float> rotation_speed{-0.02f, 0.02f};
  Range<float> rotation{-3.1415927f, 3.1415927f};
  uint32_t alive_particles = 0;
  float time = 0.0f;  // accumulated time not yet turned into particles
  PendingSpawns particles_to_spawn;
  bool resurrect_particles = true;
  uint64_t spawned_particles = 0;

  // The checked way to set a range: one with an end that is not finite is refused (false) and the
  // range is left as it was.
  static bool set_range(Range<float>& field, Range<float> value);

  // Sets particles_to_spawn from the accumulated time, the rate, the limit and the counters.
  void tick(float dt);
  // emit_particle_from_ranges on this emitter.
  void emit(Particle& particle, ParticleSystemRng& rng) const;

  // The stored fields in order; a range read with an end that is not finite fails the read.
  VisitResult visit(std::string_view name, Visitor& visitor);

  friend bool operator==(const BaseEmitter&, const BaseEmitter&) = default;
};

// Fills a new particle from the emitter's ranges: initial lifetime, size, size modifier, the
// velocity's X, Y and Z, rotation, rotation speed, drawn in that order; age 0 and opaque white.
void emit_particle_from_ranges(const BaseEmitter& emitter, Particle& particle, ParticleSystemRng& rng);

struct CuboidEmitter {
  BaseEmitter emitter;
  float half_width = 0.5f;
  float half_height = 0.5f;
  float half_depth = 0.5f;
  friend bool operator==(const CuboidEmitter&, const CuboidEmitter&) = default;
};

struct SphereEmitter {
  BaseEmitter emitter;
  float radius = 0.5f;
  friend bool operator==(const SphereEmitter&, const SphereEmitter&) = default;
};

// Along Z, from the base's position up to `height` above it.
struct CylinderEmitter {
  BaseEmitter emitter;
  float height = 1.0f;
  float radius = 0.5f;
  friend bool operator==(const CylinderEmitter&, const CylinderEmitter&) = default;
};

// The variants hold their shape as one positional value, so the emitter reflects as "Cuboid@0"
// and prints as Cuboid(CuboidEmitter { .. }).
namespace emitter_variant {
struct Cuboid {
  CuboidEmitter shape;
  friend bool operator==(const Cuboid&, const Cuboid&) = default;
};
struct Sphere {
  SphereEmitter shape;
  friend bool operator==(const Sphere&, const Sphere&) = default;
};
struct Cylinder {
  CylinderEmitter shape;
  friend bool operator==(const Cylinder&, const Cylinder&) = default;
};
}  // namespace emitter_variant

// The stored kind ids: Cuboid 1, Sphere 2, Cylinder 3 (one more than the position).
struct Emitter : std::variant<emitter_variant::Cuboid, emitter_variant::Sphere, emitter_variant::Cylinder> {
  using Variant = std::variant<emitter_variant::Cuboid, emitter_variant::Sphere, emitter_variant::Cylinder>;
  using Variant::Variant;
  Emitter() : Variant(emitter_variant::Cuboid{}) {}
  Emitter(CuboidEmitter shape) : Variant(emitter_variant::Cuboid{std::move(shape)}) {}
  Emitter(SphereEmitter shape) : Variant(emitter_variant::Sphere{std::move(shape)}) {}
  Emitter(CylinderEmitter shape) : Variant(emitter_variant::Cylinder{std::move(shape)}) {}

  uint32_t kind_id() const { return static_cast<uint32_t>(index()) + 1; }
  // A new emitter of the kind with every default; none for an id other than 1, 2 or 3.
  static std::optional<Emitter> of_kind(uint32_t kind_id);

  const BaseEmitter& base() const;
  BaseEmitter& base();

  void tick(float dt) { base().tick(dt); }
  // The base's draws, then the position inside the shape with three more draws.
  void emit(Particle& particle, ParticleSystemRng& rng) const;

  // The shape's content: "Emitter" (the base) and the shape's own keys, in the current region.
  VisitResult visit_content(Visitor& visitor);

  bool operator==(const Emitter& other) const {
    return static_cast<const Variant&>(*this) == static_cast<const Variant&>(other);
  }
};

// A list of emitters: "Length", then per emitter the region "Item<i>" holding its "KindId" and its
// content. Reading also takes the older form, whose one "KindId" stands beside the items; an id
// other than 1, 2 or 3 fails with "Invalid emitter id <id>!".
VisitResult visit(std::vector<Emitter>& emitters, std::string_view name, Visitor& visitor);

}  // namespace tesmo

template <>
struct std::variant_size<tesmo::Emitter> : std::variant_size<tesmo::Emitter::Variant> {};
template <std::size_t I>
struct std::variant_alternative<I, tesmo::Emitter> : std::variant_alternative<I, tesmo::Emitter::Variant> {};
