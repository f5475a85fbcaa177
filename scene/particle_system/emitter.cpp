/*
 * Decides how many particles an emitter releases in a tick, gives a new particle its starting
 * values, and reads and writes emitters. BaseEmitter::tick turns elapsed time into a count and
 * leaves it in particles_to_spawn. Emitter::emit then fills one particle, first from the ranges
 * shared by all shapes and then with a position inside its own shape. The random source is passed
 * in and advances with each draw, so the order of draws affects the result. A stored emitter is
 * its kind id followed by the fields of that shape.
 */
#include "scene/particle_system/emitter.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/visitor/visit.hpp"
#include "scene/particle_system/particle_meta.hpp"

namespace tesmo {

namespace {

constexpr float PI = 3.1415927f;
constexpr float TWO_PI = 6.2831855f;

// Truncation toward zero into u32, saturating; NaN and negative values give 0.
uint32_t saturate_u32(float value) {
  // Written as a negated comparison because comparisons with NaN are false, so NaN takes this exit
  // too.
  if (!(value > 0.0f)) return 0;
  // The bound is 2 to the power 32, which a float holds exactly, unlike the largest u32.
  // Converting a float at or above it would be undefined behaviour.
  if (value >= 4294967296.0f) return std::numeric_limits<uint32_t>::max();
  return static_cast<uint32_t>(value);
}

}  // namespace

// The same calls serve reading and writing, so the names are the stored form. The first failing
// field ends the visit with its error.
VisitResult Particle::visit(std::string_view name, Visitor& visitor) {
  auto region = TESMO_TRY(visitor.enter_region(name));
  TESMO_TRY_VOID(tesmo::visit(position, "Pos", visitor));
  TESMO_TRY_VOID(tesmo::visit(velocity, "Vel", visitor));
  TESMO_TRY_VOID(tesmo::visit(size, "Size", visitor));
  TESMO_TRY_VOID(tesmo::visit(size_modifier, "SizeModifier", visitor));
  TESMO_TRY_VOID(tesmo::visit(initial_lifetime, "InitialLifetime", visitor));
  TESMO_TRY_VOID(tesmo::visit(rotation_speed, "RotationSpeed", visitor));
  TESMO_TRY_VOID(tesmo::visit(rotation, "Rotation", visitor));
  TESMO_TRY_VOID(tesmo::visit(color, "Color", visitor));
  TESMO_TRY_VOID(tesmo::visit(alive, "Alive", visitor));
  TESMO_TRY_VOID(tesmo::visit(emitter_index, "EmitterIndex", visitor));
  return tesmo::visit(lifetime, "LifeTime", visitor);
}

// A refused range leaves the field as it was, and the false result is the only sign of it.
bool BaseEmitter::set_range(Range<float>& field, Range<float> value) {
  if (!is_drawable_range(value)) return false;
  field = value;
  return true;
}

void BaseEmitter::tick(float dt) {
  uint32_t n = 0;
  if (particle_spawn_rate == 0) {
    // No interval to count: the time stays at 0 rather than turning into 0 x infinity.
    time = 0.0f;
  } else {
    time += dt;
    const float interval = 1.0f / static_cast<float>(particle_spawn_rate);
    n = saturate_u32(time / interval);
    time -= static_cast<float>(n) * interval;
  }
  if (max_particles) {
    // In 64 bits: a saturated count plus the live ones must not wrap to a small number.
    const uint64_t limit = *max_particles;
    // With a limit of 100, 95 alive and 10 due, n becomes 5. The time for the other five is
    // already spent, so they are dropped and not made up later.
    if (uint64_t{alive_particles} + n > limit)
      n = alive_particles >= limit ? 0 : static_cast<uint32_t>(limit - alive_particles);
    // Without resurrection the limit also applies to the total ever spawned, not just to the live
    // particles.
    if (spawned_particles >= limit && !resurrect_particles) n = 0;
  }
  particles_to_spawn.value = n;
  spawned_particles += n;
}

// Sets everything the ranges describe and restarts the age at 0. The position is left to the
// shape, and alive and emitter_index are not touched.
void emit_particle_from_ranges(const BaseEmitter& emitter, Particle& particle, ParticleSystemRng& rng) {
  particle.initial_lifetime = rng.draw(emitter.lifetime);
  particle.size = rng.draw(emitter.size);
  particle.size_modifier = rng.draw(emitter.size_modifier);
  particle.velocity.x = rng.draw(emitter.x_velocity);
  particle.velocity.y = rng.draw(emitter.y_velocity);
  particle.velocity.z = rng.draw(emitter.z_velocity);
  particle.rotation = rng.draw(emitter.rotation);
  particle.rotation_speed = rng.draw(emitter.rotation_speed);
  particle.lifetime = 0.0f;
  particle.color = Color::WHITE;
}

void BaseEmitter::emit(Particle& particle, ParticleSystemRng& rng) const { emit_particle_from_ranges(*this, particle, rng); }

VisitResult BaseEmitter::visit(std::string_view name, Visitor& visitor) {
  auto region = TESMO_TRY(visitor.enter_region(name));
  TESMO_TRY_VOID(visit_fields(*this, visitor));
  // Values read from storage do not pass through set_range, so the same check is made here on all
  // eight ranges.
  if (visitor.is_reading()) {
    for (const Range<float>* range :
         {&lifetime, &size, &size_modifier, &x_velocity, &y_velocity, &z_velocity, &rotation_speed, &rotation})
      if (!is_drawable_range(*range))
        return Err{VisitError::user("A range of a particle emitter has an end that is not a finite number!")};
  }
  return {};
}

// Kind 0 is not valid, and an unknown id gives nullopt, which the list reader turns into an error.
std::optional<Emitter> Emitter::of_kind(uint32_t kind_id) {
  switch (kind_id) {
    case 1: return Emitter(CuboidEmitter{});
    case 2: return Emitter(SphereEmitter{});
    case 3: return Emitter(CylinderEmitter{});
    default: return std::nullopt;
  }
}

const BaseEmitter& Emitter::base() const {
  return std::visit([](const auto& v) -> const BaseEmitter& { return v.shape.emitter; },
                    static_cast<const Variant&>(*this));
}

BaseEmitter& Emitter::base() {
  return std::visit([](auto& v) -> BaseEmitter& { return v.shape.emitter; }, static_cast<Variant&>(*this));
}

void Emitter::emit(Particle& particle, ParticleSystemRng& rng) const {
  const BaseEmitter& b = base();
  b.emit(particle, rng);
  const Vector3& p = b.position;
  if (const auto* cuboid = std::get_if<emitter_variant::Cuboid>(this)) {
    const CuboidEmitter& c = cuboid->shape;
    // Drawn into named values because the evaluation order of function arguments is unspecified,
    // and the draws must come in a fixed order.
    const float x = rng.draw(-c.half_width, c.half_width);
    const float y = rng.draw(-c.half_height, c.half_height);
    const float z = rng.draw(-c.half_depth, c.half_depth);
    particle.position = Vector3(p.x + x, p.y + y, p.z + z);
  } else if (const auto* sphere = std::get_if<emitter_variant::Sphere>(this)) {
    const float a = rng.draw(0.0f, PI);
    // This angle makes a full turn, so its sine is negative for half of it. That reaches the side
    // with y below the centre, although the other angle stops at PI.
    const float b_angle = rng.draw(0.0f, TWO_PI);
    const float r = rng.draw(0.0f, sphere->shape.radius);
    const float sin_b = std::sin(b_angle);
    particle.position = Vector3(p.x + r * std::cos(a) * sin_b, p.y + r * std::sin(a) * sin_b,
                                p.z + r * std::cos(b_angle));
  } else {
    const CylinderEmitter& c = std::get<emitter_variant::Cylinder>(*this).shape;
    const float s = rng.draw(0.0f, 1.0f);
    const float a = rng.draw(0.0f, TWO_PI);
    const float h = rng.draw(0.0f, c.height);
    // The area of a disc grows with the square of its radius, so the root spreads points evenly: s
    // = 0.25 gives half the radius, and that inner disc holds a quarter of the area.
    const float rho = std::sqrt(s) * c.radius;
    particle.position = Vector3(p.x + rho * std::cos(a), p.y + rho * std::sin(a), p.z + h);
  }
}

// Neither enters a region nor visits the kind id. When reading, the emitter must already hold the
// right shape, made by of_kind.
VisitResult Emitter::visit_content(Visitor& visitor) {
  return std::visit([&](auto& v) { return visit_fields(v.shape, visitor); }, static_cast<Variant&>(*this));
}

VisitResult visit(std::vector<Emitter>& emitters, std::string_view name, Visitor& visitor) {
  auto region = TESMO_TRY(visitor.enter_region(name));
  uint32_t length = static_cast<uint32_t>(emitters.size());
  TESMO_TRY_VOID(visit(length, "Length", visitor));
  if (!visitor.is_reading()) {
    // Each kind id inside its own item: written beside the items, a second emitter's id would
    // collide with the first one's.
    for (size_t i = 0; i < emitters.size(); ++i) {
      auto item = TESMO_TRY(visitor.enter_region(item_name(i)));
      uint32_t kind = emitters[i].kind_id();
      TESMO_TRY_VOID(visit(kind, "KindId", visitor));
      TESMO_TRY_VOID(emitters[i].visit_content(visitor));
    }
    return {};
  }
  // Files written before kept the one id in the list's own region, beside "Item0".
  std::optional<uint32_t> list_kind;
  {
    uint32_t kind = 0;
    if (std::as_const(visitor).current_node().find_field("KindId") && visit(kind, "KindId", visitor).is_ok()) list_kind = kind;
  }
  std::vector<Emitter> read;
  // The length comes from the stored data, so the reservation is capped by what the visitor could
  // hold.
  read.reserve(std::min<size_t>(length, stored_item_bound(visitor)));
  for (uint32_t i = 0; i < length; ++i) {
    auto item = TESMO_TRY(visitor.enter_region(item_name(i)));
    uint32_t kind = 0;
    // An item's own id wins over the list's. In an older list with id 2 and items without ids,
    // every item becomes a sphere.
    if (std::as_const(visitor).current_node().find_field("KindId")) {
      TESMO_TRY_VOID(visit(kind, "KindId", visitor));
    } else if (list_kind) {
      kind = *list_kind;
    } else {
      TESMO_TRY_VOID(visit(kind, "KindId", visitor));  // the missing-field error
    }
    std::optional<Emitter> emitter = Emitter::of_kind(kind);
    if (!emitter) return Err{VisitError::user("Invalid emitter id " + std::to_string(kind) + "!")};
    TESMO_TRY_VOID(emitter->visit_content(visitor));
    read.push_back(std::move(*emitter));
  }
  // Replaced only after every item has been read, so an error on the way leaves the caller's list
  // unchanged.
  emitters = std::move(read);
  return {};
}

}  // namespace tesmo
