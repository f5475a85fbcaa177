// Descriptions of the particle, the emitters and the generator, for the particle system's .cpp
// files that reflect, visit or print them. Private to scene/particle_system/.
#pragma once

#include "core/color_meta.hpp"
#include "core/range_meta.hpp"
#include "core/reflect/describe.hpp"
#include "core/reflect/math_reflect.hpp"
#include "core/reflect/reflect_impl.hpp"
#include "core/reflect/std_paths.hpp"
#include "scene/base_meta.hpp"
#include "scene/particle_system/emitter.hpp"
#include "scene/particle_system/rng.hpp"

namespace tesmo {
// The spawn count and the stream state print as their plain values.
void debug_form(DebugFormatter& f, const PendingSpawns& pending);
// ParticleSystemRng is described below with a field of this type, while ChaChaStream gets no
// description of its own here, so its text comes from this overload. DebugFormatter and both
// printed types live in tesmo, so overloads declared in that namespace can be found by
// argument-dependent lookup from generic printing code. Both take their value by reference. For
// PendingSpawns that is essential: its copy constructor leaves the count at 0, so printing a copy
// of a count of 7 would show 0.
void debug_form(DebugFormatter& f, const ChaChaStream& stream);
}  // namespace tesmo

// The sort distance is hidden because it is scratch for one observer; operator== skips it too. In
// BaseEmitter below, time and particles_to_spawn carry skip_visit and stay out of stored data,
// while alive_particles and spawned_particles are merely hidden, since the spawn limit is counted
// against them. The variant names follow the order of Emitter's alternatives, and the kind id is
// that position plus one: Sphere, at index 1, is stored as 2, so reordering the alternatives would
// change what stored ids mean. The generator's members are private and reached through its
// TypeMeta friendship.
TESMO_DESCRIBE(tesmo::Particle, "tesmo_impl::scene::particle_system::particle::Particle", "tesmo-impl",
               " Particle is a billboard of a particle system, drawn facing the camera.",
               TESMO_FIELD(position), TESMO_FIELD(velocity), TESMO_FIELD(size), TESMO_FIELD(size_modifier),
               TESMO_FIELD(initial_lifetime), TESMO_FIELD(rotation_speed), TESMO_FIELD(rotation), TESMO_FIELD(color),
               TESMO_FIELD(alive), TESMO_FIELD(emitter_index), TESMO_FIELD(lifetime),
               TESMO_FIELD(sqr_distance_to_camera, .hidden = true))

TESMO_DESCRIBE(
    tesmo::BaseEmitter, "tesmo_impl::scene::particle_system::emitter::base::BaseEmitter", "tesmo-impl",
    " See module docs.", TESMO_FIELD(position, .description = " Offset from center of particle system."),
    TESMO_FIELD(particle_spawn_rate, .description = " Particle spawn rate in unit-per-second. If < 0, spawns "
                                                    "`max_particles`, spawns nothing if `max_particles` < 0",
                .key = "SpawnRate"),
    TESMO_FIELD(max_particles, .description = " Maximum amount of particles emitter can emit. Unlimited if < 0"),
    TESMO_FIELD(lifetime, .description = " Range of initial lifetime of a particle", .key = "LifeTime"),
    TESMO_FIELD(size, .description = " Range of initial size of a particle"),
    TESMO_FIELD(size_modifier, .description = " Range of initial size modifier of a particle"),
    TESMO_FIELD(x_velocity, .description = " Range of initial X-component of velocity for a particle"),
    TESMO_FIELD(y_velocity, .description = " Range of initial Y-component of velocity for a particle"),
    TESMO_FIELD(z_velocity, .description = " Range of initial Z-component of velocity for a particle"),
    TESMO_FIELD(rotation_speed, .description = " Range of initial rotation speed for a particle"),
    TESMO_FIELD(rotation, .description = " Range of initial rotation for a particle"),
    TESMO_FIELD(alive_particles, .hidden = true), TESMO_FIELD(time, .hidden = true, .skip_visit = true),
    TESMO_FIELD(particles_to_spawn, .hidden = true, .skip_visit = true), TESMO_FIELD(resurrect_particles),
    TESMO_FIELD(spawned_particles, .hidden = true))

TESMO_DESCRIBE(tesmo::CuboidEmitter, "tesmo_impl::scene::particle_system::emitter::cuboid::CuboidEmitter",
               "tesmo-impl", " See module docs.", TESMO_FIELD(emitter),
               TESMO_FIELD(half_width, .min = 0.0, .step = 0.1), TESMO_FIELD(half_height, .min = 0.0, .step = 0.1),
               TESMO_FIELD(half_depth, .min = 0.0, .step = 0.1))

TESMO_DESCRIBE(tesmo::SphereEmitter, "tesmo_impl::scene::particle_system::emitter::sphere::SphereEmitter",
               "tesmo-impl", " See module docs.", TESMO_FIELD(emitter), TESMO_FIELD(radius, .min = 0.0, .step = 0.1))

TESMO_DESCRIBE(tesmo::CylinderEmitter,
               "tesmo_impl::scene::particle_system::emitter::cylinder::CylinderEmitter", "tesmo-impl",
               " See module docs.", TESMO_FIELD(emitter), TESMO_FIELD(height, .min = 0.0, .step = 0.1),
               TESMO_FIELD(radius, .min = 0.0, .step = 0.1))

TESMO_DESCRIBE(tesmo::emitter_variant::Cuboid, "tesmo_impl::scene::particle_system::emitter::Emitter::Cuboid",
               "tesmo-impl", "", TESMO_FIELD(shape, .name = "0"))
TESMO_DESCRIBE(tesmo::emitter_variant::Sphere, "tesmo_impl::scene::particle_system::emitter::Emitter::Sphere",
               "tesmo-impl", "", TESMO_FIELD(shape, .name = "0"))
TESMO_DESCRIBE(tesmo::emitter_variant::Cylinder,
               "tesmo_impl::scene::particle_system::emitter::Emitter::Cylinder", "tesmo-impl", "",
               TESMO_FIELD(shape, .name = "0"))

TESMO_DESCRIBE_VARIANT(tesmo::Emitter, "tesmo_impl::scene::particle_system::emitter::Emitter", "tesmo-impl",
                       " Emitter is an enum over all possible emitter types, they all must use BaseEmitter which "
                       "contains base functionality.",
                       "Cuboid", "Sphere", "Cylinder")

TESMO_DESCRIBE(tesmo::ParticleSystemRng, "tesmo_impl::scene::particle_system::ParticleSystemRng", "tesmo-impl",
               " Pseudo-random numbers generator for particle systems.", ::tesmo::make_field("rng_seed", &Self::rng_seed_, {}),
               ::tesmo::make_field("rng", &Self::rng_, {.hidden = true}))
