// Particle emitters and systems: ticks and emission, the update, clones, the stored form,
// reflection and the registry's constructors.
#include "scene/particle_system/particle_system.hpp"

#include <gmock/gmock.h>

#include <cmath>
#include <limits>
#include <set>
#include <string>
#include <unordered_set>

#include "core/visitor/visit.hpp"
#include "core/visitor/visitor.hpp"
#include "material/builtin/builtin_shaders.hpp"
#include "scene/graph/graph.hpp"
#include "scene/testing/scene_loading.hpp"
#include "scene/testing/stored_forms.hpp"

// The emitter's table is built in the library, from the description in its .cpp; a unit of this
// program that also sees the generic table code must not try to build it here.
extern template const tesmo::TypeInfo& tesmo::reflect_info<tesmo::Emitter>();

namespace tesmo {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

using test::both_forms;

// An emitter whose particles are fully determined: no range to draw from.
CuboidEmitter fixed_emitter(uint32_t rate, float lifetime, Vector3 velocity = Vector3(0.0f)) {
  // The half extents are zero so that placement needs no draw either; an emitted particle then
  // sits exactly on the emitter's position.
  CuboidEmitter c;
  c.half_width = c.half_height = c.half_depth = 0.0f;
  // A reference into `c`, not a copy: the assignments below have to land in the emitter that is
  // returned. Fields not named here, such as `max_particles` and the seed position, keep their
  // defaults.
  BaseEmitter& b = c.emitter;
  b.particle_spawn_rate = rate;
  b.lifetime = {lifetime, lifetime};
  b.size = {1.0f, 1.0f};
  b.size_modifier = {0.0f, 0.0f};
  b.x_velocity = {velocity.x, velocity.x};
  b.y_velocity = {velocity.y, velocity.y};
  b.z_velocity = {velocity.z, velocity.z};
  b.rotation_speed = {0.0f, 0.0f};
  b.rotation = {0.0f, 0.0f};
  return c;
}

// Acceleration defaults to zero here, unlike in a default-made system, which has -9.81 on y. A
// case that wants gravity has to ask for it, and otherwise velocity alone moves the particles.
ParticleSystem system_of(std::vector<Emitter> emitters, Vector3 acceleration = Vector3(0.0f)) {
  return ParticleSystemBuilder(BaseBuilder())
      .with_emitters(std::move(emitters))
      .with_acceleration(acceleration)
      .build_particle_system();
}

// Each row sets up a fresh emitter's counters, runs a single tick and reads back the count it asks
// for. No particle is emitted, because `tick` works on the counters alone.
TEST(EmitterTick, SpawnCountsFromRateLimitAndCounters) {
  struct Case {
    const char* what;
    uint32_t rate;
    std::optional<uint32_t> max;
    uint32_t alive;
    uint64_t spawned;
    bool resurrect;
    float dt;
    uint32_t expected;
  };
  // The wanted count is rate times dt, cut to the room under the limit. For "limited", 100 * 0.05
  // gives 5 and 10 - 7 leaves room for 3. "Over full" must give 0, where an unsigned 10 - 12 would
  // wrap. Without resurrection the limit applies to all particles ever spawned, so 10 of 10 gives
  // 0; with it only live ones count, so 5 come. "Saturated" wants 1e18 and has room for 0xFFFFFFFF
  // - 0xFFFFFFFA = 5.
  const Case cases[] = {
      {"one a tick", 60, std::nullopt, 0, 0, true, 1.0f / 60.0f, 1},
      {"limited to the room left", 100, 10, 7, 7, true, 0.05f, 3},
      {"full", 100, 10, 10, 10, true, 0.05f, 0},
      {"over full", 100, 10, 12, 12, true, 0.05f, 0},
      {"spent without resurrection", 100, 10, 0, 10, false, 0.05f, 0},
      {"spent with resurrection", 100, 10, 0, 10, true, 0.05f, 5},
      {"no rate", 0, std::nullopt, 0, 0, true, 10.0f, 0},
      // A saturated count beside many live particles: the sum needs 64 bits.
      {"saturated", 1000000000, 0xFFFFFFFFu, 0xFFFFFFFAu, 0, true, 1e9f, 5},
  };
  for (const Case& c : cases) {
    BaseEmitter e;
    e.particle_spawn_rate = c.rate;
    e.max_particles = c.max;
    e.alive_particles = c.alive;
    e.spawned_particles = c.spawned;
    e.resurrect_particles = c.resurrect;
    e.tick(c.dt);
    EXPECT_EQ(e.particles_to_spawn.value, c.expected) << c.what;
    // The running total grows by what was granted after the limit, not by what the rate asked for.
    EXPECT_EQ(e.spawned_particles, c.spawned + c.expected) << c.what;
  }
}

TEST(EmitterTick, FractionsCarryOverAndAZeroRateKeepsNoTime) {
  BaseEmitter e;  // 100 a second
  uint32_t total = 0;
  std::set<uint32_t> counts;
  // 100 / 60 is about 1.67 particles a tick, so a tick gives 1 or 2 depending on the fraction
  // carried in. Dropping the fraction each time would give 60 over this second instead of 100; the
  // tolerance of one covers rounding in the summed time.
  for (int i = 0; i < 60; ++i) {
    e.tick(1.0f / 60.0f);
    total += e.particles_to_spawn.value;
    counts.insert(e.particles_to_spawn.value);
  }
  EXPECT_NEAR(total, 100u, 1u);
  EXPECT_EQ(counts, (std::set<uint32_t>{1, 2}));

  // The long tick at rate zero would leave 5 seconds on the clock if time still gathered, and the
  // next rate of 10 would then release 50 extra particles at once.
  e.particle_spawn_rate = 0;
  e.tick(5.0f);
  EXPECT_EQ(e.time, 0.0f);
  EXPECT_EQ(e.particles_to_spawn.value, 0u);
  // Spawning resumes as soon as there is a rate again.
  e.particle_spawn_rate = 10;
  // 10 * 0.5 is exactly 5, so any time left over from the earlier ticks would show as a larger
  // count.
  e.tick(0.5f);
  EXPECT_EQ(e.particles_to_spawn.value, 5u);
}

TEST(EmitterEmission, DrawOrderAndShapes) {
  // Equal bounds draw nothing: a cuboid without extents puts every particle on its position and
  // leaves the generator where the eight base draws left it.
  Emitter point(fixed_emitter(1, 2.0f));
  point.base().position = Vector3(1, 2, 3);
  // The one range with different ends, and so the only one that takes an output from the
  // generator.
  point.base().lifetime = {1.0f, 3.0f};
  // Two generators on one seed: `reference` repeats by hand the draws that `emit` is expected to
  // make with `rng`.
  ParticleSystemRng rng(3), reference(3);
  Particle p;
  point.emit(p, rng);
  EXPECT_EQ(p.position, Vector3(1, 2, 3));
  const float lifetime = reference.draw(1.0f, 3.0f);
  EXPECT_EQ(p.initial_lifetime, lifetime);
  // Matching next outputs show that `emit` took one output and no more. An extra draw for an equal
  // range would shift every later particle of a seeded sequence.
  EXPECT_EQ(rng.next_u32(), reference.next_u32());

  for (const Emitter& shape : {Emitter(CuboidEmitter{}), Emitter(SphereEmitter{}), Emitter(CylinderEmitter{})}) {
    ParticleSystemRng r(9);
    for (int i = 0; i < 200; ++i) {
      Particle q;
      // Color and age are given stale values first, since `emit` also writes into reused slots and
      // must reset both.
      q.color = Color(1, 2, 3, 4);
      q.lifetime = 9.0f;
      shape.emit(q, r);
      EXPECT_EQ(q.lifetime, 0.0f);
      EXPECT_EQ(q.color, Color::WHITE);
      // The bounds are the default lifetime range, 5 to 10, with the upper end excluded.
      EXPECT_GE(q.initial_lifetime, 5.0f);
      EXPECT_LT(q.initial_lifetime, 10.0f);
      const Vector3 at = q.position;
      // The index follows the order of the variant: cuboid 0, sphere 1, cylinder 2. The cylinder
      // is round in x and y and runs along z from 0 up to 1, so it starts at the position instead
      // of being centred on it. The small tolerances absorb rounding in the sines and cosines.
      switch (shape.index()) {
        case 0:
          EXPECT_LE(std::fabs(at.x), 0.5f);
          EXPECT_LE(std::fabs(at.z), 0.5f);
          break;
        case 1: EXPECT_LE(glm::length(at), 0.5f + 1e-6f); break;
        default:
          EXPECT_LE(std::hypot(at.x, at.y), 0.5f + 1e-6f);
          EXPECT_GE(at.z, 0.0f);
          EXPECT_LT(at.z, 1.0f);
      }
    }
  }

  // The sphere's three placement draws: angle a in [0, pi), b in [0, 2 pi), then the radius.
  SphereEmitter sphere = {fixed_emitter(1, 2.0f).emitter, 2.0f};
  // The fixed base ranges take no output, so the first three outputs of the seed are the placement
  // draws and `expected` can start with them directly.
  ParticleSystemRng s(4), expected(4);
  Particle q;
  Emitter(sphere).emit(q, s);
  const float a = expected.draw(0.0f, 3.1415927f);
  const float b = expected.draw(0.0f, 6.2831855f);
  const float r = expected.draw(0.0f, 2.0f);
  // The comparison is exact, so the order of the draws and of the multiplications both matter;
  // regrouping the products may change the last bit.
  EXPECT_EQ(q.position, Vector3(r * std::cos(a) * std::sin(b), r * std::sin(a) * std::sin(b), r * std::cos(b)));
}

TEST(ParticleSystem, UpdateSpawnsAgesMovesAndFrees) {
  // A rate of 60 with dt = 1/60 makes one particle in the first update, and its lifetime of 1
  // second keeps it alive through the steps that follow.
  ParticleSystem s = system_of({Emitter(fixed_emitter(60, 1.0f, {0.5f, 0, 0}))}, {0.0f, -9.81f, 0.0f});
  const float dt = 1.0f / 60.0f;
  s.advance(dt);
  ASSERT_EQ(s.particles().size(), 1u);
  const Particle& p = s.particles()[0];
  // Emitted and moved in the same update: gravity scaled by dt squared, then one velocity step.
  EXPECT_FLOAT_EQ(p.velocity.y, -9.81f * dt * dt);
  // Velocity is a distance per update, not per second: x goes from 0 to the full 0.5 although dt
  // is only 1/60.
  EXPECT_FLOAT_EQ(p.position.x, 0.5f);
  // `lifetime` counts upwards as the particle's age; the age at which it dies is
  // `initial_lifetime`.
  EXPECT_FLOAT_EQ(p.lifetime, dt);
  EXPECT_EQ(s.emitters()[0].base().alive_particles, 1u);

  // dt = 0: nothing ages, but every live particle still moves by its velocity.
  const Vector3 before = s.particles()[0].position;
  s.advance(0.0f);
  EXPECT_FLOAT_EQ(s.particles()[0].lifetime, dt);
  EXPECT_FLOAT_EQ(s.particles()[0].position.x, before.x + 0.5f);

  // Paused: nothing changes however many updates pass.
  s.set_playing(false);
  const std::vector<Particle> frozen = s.particles();
  // Ten updates of half a second add up to 5 seconds, well past the 1 second lifetime, so a clock
  // that still ran would kill the particle and spawn others.
  for (int i = 0; i < 10; ++i) s.advance(0.5f);
  EXPECT_EQ(s.particles(), frozen);
}

TEST(ParticleSystem, AParticleThatDiesAtOnceFreesItsSlotForTheNext) {
  ParticleSystem s = system_of({Emitter(fixed_emitter(10, 0.05f))});
  s.advance(0.1f);  // one particle, lifetime 0.05 <= 0.1: freed in the same update
  ASSERT_EQ(s.particles().size(), 1u);
  EXPECT_FALSE(s.particles()[0].alive);
  // The age stops at the particle's full lifetime, 0.05, and does not run on to the 0.1 of the
  // update.
  EXPECT_EQ(s.particles()[0].lifetime, 0.05f);
  EXPECT_THAT(s.free_particles(), ElementsAre(0u));
  // The death is credited back to the emitter that made the particle; a limited emitter depends on
  // this count to find room again.
  EXPECT_EQ(s.emitters()[0].base().alive_particles, 0u);
  EXPECT_TRUE(s.emitters_variable().need_sync());
  // The second emission takes slot 0 from the free list before the vector would have to grow.
  s.advance(0.1f);
  EXPECT_EQ(s.particles().size(), 1u);  // the slot was reused
}

TEST(ParticleSystem, SlotsAreReusedLastFreedFirst) {
  // Three particles of lifetimes 1, 2 and 3 seconds, in slots 0, 1 and 2.
  std::vector<Particle> particles(3);
  // A default particle is already alive at age 0, so a lifetime is all that these need in order to
  // age and die.
  for (int i = 0; i < 3; ++i) particles[i].initial_lifetime = 1.0f + i;
  ParticleSystem s =
      ParticleSystemBuilder(BaseBuilder()).with_particles(particles).with_acceleration(Vector3(0.0f)).build_particle_system();
  // An age of 2.5 passes the lifetimes 1 and 2 but not 3.
  s.advance(2.5f);  // slots 0 and 1 die, in index order
  EXPECT_THAT(s.free_particles(), ElementsAre(0u, 1u));
  // Replacing the emitters leaves the particles and the free list as they are, so the new emitter
  // fills the slots freed before it came.
  s.set_emitters({Emitter(fixed_emitter(1, 9.0f))});
  // The free list works as a stack, and emission comes before ageing. From {0, 1} the emission
  // pops 1, then slot 2 reaches 3.5 of its 3 seconds and is pushed, giving {0, 2}. Ageing first
  // would have pushed 2 and handed that slot out instead.
  s.advance(1.0f);  // one emission, into slot 1; slot 2 dies
  EXPECT_TRUE(s.particles()[1].alive);
  EXPECT_FALSE(s.particles()[0].alive);
  EXPECT_THAT(s.free_particles(), ElementsAre(0u, 2u));
}

TEST(ParticleSystem, SizeNeverGoesBelowZeroAndColoursFollowTheGradient) {
  CuboidEmitter e = fixed_emitter(1, 10.0f);
  // Starting from size 1, two updates at -1 would take the size below zero if it were not clamped.
  e.emitter.size_modifier = {-1.0f, -1.0f};
  ParticleSystem s = system_of({Emitter(e)});
  // The gradient is read at age over lifetime: 5 / 10 = 0.5 lies halfway between black and (200,
  // 100, 50), which gives (100, 50, 25).
  s.set_color_over_lifetime(ColorGradient{{{0.0f, Color(0, 0, 0, 255)}, {1.0f, Color(200, 100, 50, 255)}}});
  s.advance(1.0f);
  s.advance(4.0f);  // age 5 of 10
  const Particle& p = s.particles()[0];
  EXPECT_EQ(p.size, 0.0f);
  EXPECT_EQ(p.color, Color(100, 50, 25, 255));
}

TEST(ParticleSystem, WorldParticlesStayWhereTheyWereEmittedLocalOnesFollow) {
  Graph graph;
  Transform at;
  at.set_position({10, 0, 0});
  auto add = [&](CoordinateSystem system) {
    return ParticleSystemBuilder(BaseBuilder().with_local_transform(at))
        .with_emitters({Emitter(fixed_emitter(1, 100.0f))})
        .with_acceleration(Vector3(0.0f))
        .with_coordinate_system(system)
        .build(graph);
  };
  const Handle<Node> world = add(CoordinateSystem::World), local = add(CoordinateSystem::Local);
  GraphUpdateOptions transforms_only;
  // The set is present but empty, so no node is picked for its own update. The pass is here for
  // the global transforms, which the world-space system needs before it emits; the particles are
  // advanced by hand afterwards.
  transforms_only.nodes_to_update.emplace();
  graph.update(Vector2(1.0f), 0.0f, transforms_only);
  for (Handle<Node> h : {world, local}) graph.typed_component<ParticleSystem>(h)->advance(1.0f);
  // Velocity and acceleration are zero, so the stored position is still the point of emission:
  // with the node's offset of 10 for the world system, relative to the node for the local one.
  EXPECT_EQ(graph.typed_component<ParticleSystem>(world)->particles()[0].position, Vector3(10, 0, 0));
  EXPECT_EQ(graph.typed_component<ParticleSystem>(local)->particles()[0].position, Vector3(0, 0, 0));
}

TEST(ParticleSystem, ClonesDrawTheSameSequence) {
  ParticleSystem s = system_of({Emitter(SphereEmitter{}), Emitter(CylinderEmitter{})});
  // Advanced before cloning, so that the copy has to take over live particles and a generator
  // already part of the way through its sequence. A generator restarted from the seed would soon
  // differ.
  s.advance(0.1f);
  Node copy = s.clone_node();
  ParticleSystem& clone = *copy.cast<ParticleSystem>();
  // The spawn count of the last tick is a passing result and is not carried into the clone; the
  // next tick works it out again.
  EXPECT_EQ(clone.emitters()[0].base().particles_to_spawn.value, 0u);
  for (int i = 0; i < 5; ++i) {
    s.advance(0.1f);
    clone.advance(0.1f);
  }
  EXPECT_EQ(clone.particles(), s.particles());
  EXPECT_EQ(clone.material(), s.material());  // shared
  // Two systems from one seed and the same emitters agree as well.
  ParticleSystem a = system_of({Emitter(SphereEmitter{})}), b = system_of({Emitter(SphereEmitter{})});
  a.advance(0.5f);
  b.advance(0.5f);
  EXPECT_EQ(a.particles(), b.particles());
}

TEST(ParticleSystemStoredForm, SlotsFreeListAndEmittersRoundTrip) {
  // The third emitter is there to fill the free list: its particles live 0.1 seconds and die
  // within an update of 0.3, while those of the other two last at least 5 seconds.
  ParticleSystem s = system_of({Emitter(SphereEmitter{}), Emitter(CylinderEmitter{}), Emitter(fixed_emitter(20, 0.1f))});
  // A seed other than the default, so that a load which ignored the stored seed would be noticed.
  s.rng_mut() = ParticleSystemRng(77);
  s.advance(0.3f);
  s.advance(0.3f);
  ASSERT_FALSE(s.free_particles().empty());
  for (const auto& bytes : both_forms([&](Visitor& v) { ASSERT_TRUE(s.visit("System", v).is_ok()); })) {
    Visitor reader = load_from_bytes(bytes).value();
    reader.blackboard_insert(testing::scene_reading_manager());
    ParticleSystem loaded;
    ASSERT_TRUE(loaded.visit("System", reader).is_ok());
    EXPECT_EQ(loaded.particles(), s.particles());
    EXPECT_EQ(loaded.free_particles(), s.free_particles());
    ASSERT_EQ(loaded.emitters().size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
      EXPECT_EQ(loaded.emitters()[i].index(), s.emitters()[i].index());
      EXPECT_EQ(loaded.emitters()[i].base().alive_particles, s.emitters()[i].base().alive_particles);
      EXPECT_EQ(loaded.emitters()[i].base().spawned_particles, s.emitters()[i].base().spawned_particles);
      // The fraction of time waiting for the next particle is not restored; a loaded emitter
      // starts its clock at zero.
      EXPECT_EQ(loaded.emitters()[i].base().time, 0.0f);
    }
    // The generator starts over from its seed.
    EXPECT_EQ(loaded.rng(), ParticleSystemRng(77));
  }
  // Each "KindId" lies inside its own item.
  const auto bytes = both_forms([&](Visitor& v) { ASSERT_TRUE(s.visit("System", v).is_ok()); });
  Visitor reader = load_from_bytes(bytes[1]).value();
  // The results are kept in named variables to hold the reader inside the nested regions while the
  // fields are looked up. The emitters are an inheritable variable, so the list lies one level
  // deeper, under "Value".
  auto system = reader.enter_region("System").value();
  auto emitters = reader.enter_region("Emitters").value();
  auto value = reader.enter_region("Value").value();
  EXPECT_EQ(reader.current_node().find_field("KindId"), nullptr);
  auto item = reader.enter_region("Item1").value();
  ASSERT_NE(reader.current_node().find_field("KindId"), nullptr);
}

// An emitter list written by hand: "Length", an optional list-level "KindId", then the items.
std::vector<std::vector<uint8_t>> emitter_list(std::optional<uint32_t> list_kind, std::optional<uint32_t> item_kind) {
  // Writes the fields of a sphere directly instead of going through `Emitter`, which leaves the
  // caller free to put the id in either place or to choose one that names no shape.
  return both_forms([&](Visitor& v) {
    auto region = v.enter_region("Emitters").value();
    uint32_t length = 1;
    ASSERT_TRUE(visit(length, "Length", v).is_ok());
    if (list_kind) {
      ASSERT_TRUE(visit(*list_kind, "KindId", v).is_ok());
    }
    auto item = v.enter_region("Item0").value();
    if (item_kind) {
      ASSERT_TRUE(visit(*item_kind, "KindId", v).is_ok());
    }
    SphereEmitter sphere;
    sphere.radius = 4.0f;
    ASSERT_TRUE(visit(sphere.emitter, "Emitter", v).is_ok());
    ASSERT_TRUE(visit(sphere.radius, "Radius", v).is_ok());
  });
}

TEST(ParticleSystemStoredForm, EmitterListsOldAndNewAndBadIds) {
  // The same sphere in both layouts: the id once for the whole list, then once inside the item.
  // Reading has to give the same emitter from either.
  for (auto [list_kind, item_kind] : {std::pair<std::optional<uint32_t>, std::optional<uint32_t>>{2, std::nullopt},
                                      {std::nullopt, 2u}}) {
    for (const auto& bytes : emitter_list(list_kind, item_kind)) {
      Visitor reader = load_from_bytes(bytes).value();
      std::vector<Emitter> read;
      ASSERT_TRUE(visit(read, "Emitters", reader).is_ok());
      ASSERT_EQ(read.size(), 1u);
      // Stored ids are not variant indices: the sphere is stored as 2 but has index 1. Casting one
      // to the other would load the wrong shape.
      ASSERT_EQ(read[0].kind_id(), 2u);
      // 4.0 differs from the default radius, so it can only have come from the stored item.
      EXPECT_EQ(std::get<emitter_variant::Sphere>(read[0]).shape.radius, 4.0f);
    }
  }
  for (const auto& bytes : emitter_list(std::nullopt, 4u)) {
    Visitor reader = load_from_bytes(bytes).value();
    std::vector<Emitter> read;
    auto result = visit(read, "Emitters", reader);
    ASSERT_TRUE(result.is_err());
    EXPECT_EQ(result.error().text(), "Invalid emitter id 4!");
  }
}

TEST(ParticleSystemStoredForm, DamagedValuesAreRefused) {
  // A free index naming no slot.
  ParticleSystem s = system_of({});
  // Two slots make 0 and 1 the valid free indices; the 5 below lies outside them.
  s.set_particles(std::vector<Particle>(2));
  std::vector<uint32_t> free = {5};
  // Follows the region and field names of the system's own stored form by hand, so that a free
  // list which disagrees with the particles can be written.
  auto write = [&](Visitor& v, const char* bad) {
    auto region = v.enter_region("System").value();
    ASSERT_TRUE(s.base.visit("Base", v).is_ok());
    std::vector<Emitter> none;
    ASSERT_TRUE(visit(none, "Emitters", v).is_ok());
    std::vector<Particle> particles = s.particles();
    ASSERT_TRUE(visit(particles, "Particles", v).is_ok());
    ASSERT_TRUE(visit(free, "FreeParticles", v).is_ok());
    (void)bad;
  };
  for (const auto& bytes : both_forms([&](Visitor& v) { write(v, "free"); })) {
    Visitor reader = load_from_bytes(bytes).value();
    ParticleSystem loaded;
    auto result = loaded.visit("System", reader);
    ASSERT_TRUE(result.is_err());
    EXPECT_THAT(result.error().text(), HasSubstr("Free particle index 5"));
    // The refused list must not stay behind in the object, since an emission takes its slot number
    // from there.
    EXPECT_TRUE(loaded.free_particles().empty());
  }
  // An unknown coordinate system.
  for (const auto& bytes : both_forms([&](Visitor& v) {
         auto region = v.enter_region("CoordinateSystem").value();
         uint32_t id = 2;
         ASSERT_TRUE(visit(id, "Id", v).is_ok());
       })) {
    Visitor reader = load_from_bytes(bytes).value();
    // Set beforehand to a known value, to show that a refused id leaves the target untouched.
    CoordinateSystem system = CoordinateSystem::World;
    auto result = visit(system, "CoordinateSystem", reader);
    ASSERT_TRUE(result.is_err());
    EXPECT_EQ(result.error().text(), "Unknown ID for type `CoordinateSystem`: `2`");
    EXPECT_EQ(system, CoordinateSystem::World);
  }
  // A range whose end is not a number, written into an emitter.
  BaseEmitter nan_range;
  // Assigned straight to the field to get past the check in `set_range`, which turns down ends
  // that are not finite and keeps the old range, as the next lines show with infinity.
  nan_range.size.end = std::numeric_limits<float>::quiet_NaN();
  EXPECT_FALSE(BaseEmitter::set_range(nan_range.lifetime, {0.0f, std::numeric_limits<float>::infinity()}));
  EXPECT_EQ(nan_range.lifetime, (Range<float>{5.0f, 10.0f}));
  // Writing does not check the range; it is the reading side that has to refuse it.
  for (const auto& bytes : both_forms([&](Visitor& v) { ASSERT_TRUE(nan_range.visit("Emitter", v).is_ok()); })) {
    auto reader = load_from_bytes(bytes);
    if (reader.is_err()) continue;  // a form that cannot hold the value refuses it sooner
    BaseEmitter read;
    EXPECT_TRUE(read.visit("Emitter", reader.value()).is_err());
  }
}

TEST(ParticleSystem, DefaultsBuilderPresetAndReflection) {
  // Two systems are needed for the material check: each one made from scratch gets a material of
  // its own, whereas a clone shares that of its source.
  ParticleSystem made, other;
  EXPECT_TRUE(made.emitters().empty());
  EXPECT_EQ(made.acceleration(), Vector3(0.0f, -9.81f, 0.0f));
  EXPECT_TRUE(made.is_playing());
  EXPECT_EQ(made.visible_distance(), 30.0f);
  EXPECT_EQ(made.fadeout_margin(), 1.5f);
  EXPECT_EQ(made.coordinate_system(), CoordinateSystem::Local);
  EXPECT_EQ(made.rng().seed(), 0xDEADBEEFu);
  EXPECT_EQ(made.playing_variable().flags(), VariableFlags::MODIFIED);
  EXPECT_NE(made.material(), other.material());
  {
    auto material = made.material().data_ref();
    EXPECT_EQ(material->shader, ShaderResource(builtin_particle_system_shader().resource));
  }

  Node preset = particle_system_variants()[0].constructor();
  EXPECT_EQ(particle_system_variants()[0].name, "Particle System");
  const auto& system = *preset.cast<ParticleSystem>();
  EXPECT_EQ(system.base.name_view(), "ParticleSystem");
  ASSERT_EQ(system.emitters().size(), 1u);
  const auto& sphere = std::get<emitter_variant::Sphere>(system.emitters()[0]).shape;
  // The preset sets its own values here: a bare sphere emitter has radius 0.5 and a bare base
  // emitter spawns 100 a second.
  EXPECT_EQ(sphere.radius, 1.0f);
  EXPECT_EQ(sphere.emitter.max_particles, 100u);
  EXPECT_EQ(sphere.emitter.particle_spawn_rate, 25u);

  std::vector<std::string> names;
  made.for_each_field([&](std::span<const FieldEntry> fields) {
    for (const FieldEntry& f : fields) {
      names.emplace_back(f.descriptor->name);
      // Checks both directions at once: `fadeout_margin` must have a minimum and no other field
      // may have one.
      EXPECT_EQ(f.descriptor->min_value.has_value(), f.descriptor->name == "fadeout_margin");
    }
  });
  // The order is checked along with the names, so a field that is added or moved has to be changed
  // here too.
  EXPECT_THAT(names, ElementsAre("base", "emitters", "material", "acceleration", "color_over_lifetime", "is_playing",
                                 "visible_distance", "coordinate_system", "fadeout_margin", "rng"));
  EXPECT_EQ(made.kind_uuid().to_string(), "8b210eff-97a4-494f-ba7a-a581d3f4a442");

  // An emitter lists its shape as "Sphere@0" and prints it as a tuple of the shape's record.
  Emitter emitter(SphereEmitter{});
  const TypeInfo& info = reflect_info<Emitter>();
  // Reflection goes down one level at a time: each entry carries a pointer to its value and the
  // casts that list the fields inside it. The path here is variant, shape, then base emitter.
  info.fields(&emitter, [](std::span<const FieldEntry> fields) {
    ASSERT_EQ(fields.size(), 1u);
    EXPECT_EQ(fields[0].descriptor->name, "Sphere@0");
    // Starts at 0 and is compared after the innermost callback, so the check also fails if that
    // callback never runs.
    size_t base_fields = 0;
    fields[0].casts->fields(fields[0].value, [&](std::span<const FieldEntry> shape) {
      EXPECT_EQ(shape[1].descriptor->name, "radius");
      EXPECT_EQ(shape[1].descriptor->step, 0.1);
      shape[0].casts->fields(shape[0].value, [&](std::span<const FieldEntry> base) { base_fields = base.size(); });
    });
    EXPECT_EQ(base_fields, 12u);
  });
  EXPECT_THAT(debug_text(ReflectCRef{&emitter, &info}), ::testing::StartsWith("Sphere(SphereEmitter { emitter: BaseEmitter {"));
}

}  // namespace
}  // namespace tesmo
