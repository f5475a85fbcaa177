/*
 * Holds what the 3D and 2D physics worlds share: three settings (enabled, integration parameters,
 * gravity) and a native simulation that is made on demand. Each update picks a step length, hands
 * it to the native world with the settings and records the time spent. Saving, loading and copying
 * carry the settings alone, so a loaded or copied world starts without native contents of its
 * source. The second half describes the types to reflection and gives both worlds their own way of
 * being copied.
 */
#include "scene/graph/physics.hpp"

#include <limits>

#include "core/fatal.hpp"
#include "core/reflect/math_reflect.hpp"
#include "core/reflect/reflect_visit.hpp"
#include "core/variable_visit.hpp"
#include "scene/dim2/world2d.hpp"
#include "scene/physics/world3d.hpp"

namespace tesmo {

// Signed overflow is undefined in C++, so the sum goes through the checked builtin and a total
// outside the range of the nanosecond count stops the program instead of wrapping.
std::chrono::nanoseconds add_durations(std::chrono::nanoseconds a, std::chrono::nanoseconds b) {
  using Rep = std::chrono::nanoseconds::rep;
  Rep sum = 0;
  if (__builtin_add_overflow(a.count(), b.count(), &sum)) fatal("overflow when adding durations");
  return std::chrono::nanoseconds(sum);
}

// The order of the tests matters: without use_dt the step is 0 even when the parameters fix a
// length. Otherwise a fixed length other than zero wins over the caller's. With dt 0.016, a fixed
// 0.02 gives 0.02, while a fixed 0 or none gives 0.016.
float physics_detail::step_length(const IntegrationParameters& parameters, float dt, bool use_dt) {
  if (!use_dt) return 0.0f;
  if (parameters.dt && *parameters.dt != 0.0f) return *parameters.dt;
  return dt;
}

namespace {
// The pointer argument only selects the overload for the vector type and is not read, so the
// constructor can pass null.
Vector3 default_gravity(Vector3*) { return Vector3(0.0f, -9.81f, 0.0f); }
Vector2 default_gravity(Vector2*) { return Vector2(0.0f, -9.81f); }
}  // namespace

template <class World, class Vector, class Native>
PhysicsWorldOf<World, Vector, Native>::PhysicsWorldOf()
    : enabled(InheritableVariable<bool>::new_modified(true)),
      integration_parameters(InheritableVariable<IntegrationParameters>::new_modified({})),
      gravity(InheritableVariable<Vector>::new_modified(default_gravity(static_cast<Vector*>(nullptr)))) {}

// The moves and the destructor are defaulted here, where the headers of the native worlds are
// included, because deleting the owned native world needs its complete type.
template <class World, class Vector, class Native>
PhysicsWorldOf<World, Vector, Native>::PhysicsWorldOf(PhysicsWorldOf&&) noexcept = default;
template <class World, class Vector, class Native>
PhysicsWorldOf<World, Vector, Native>& PhysicsWorldOf<World, Vector, Native>::operator=(PhysicsWorldOf&&) noexcept =
    default;
template <class World, class Vector, class Native>
PhysicsWorldOf<World, Vector, Native>::~PhysicsWorldOf() = default;

// Makes the native world on the first call and returns the same one afterwards. There is no lock,
// so two threads must not race to make the first call.
template <class World, class Vector, class Native>
Native& PhysicsWorldOf<World, Vector, Native>::native() {
  if (!native_) native_ = std::make_unique<Native>();
  return *native_;
}

// Leaves out the native world and the performance statistics. The copy gets a native world of its
// own when its native() is first called, so the two never share simulation state.
template <class World, class Vector, class Native>
World PhysicsWorldOf<World, Vector, Native>::clone_settings() const {
  World copy;
  copy.enabled = enabled;
  copy.integration_parameters = integration_parameters;
  copy.gravity = gravity;
  return copy;
}

// Returns the chosen step even when nothing was simulated, because the world is disabled or has no
// native world yet. The statistics are replaced first, so they describe this update alone and ray
// cast time gathered since the last one is dropped. With use_dt false an enabled native world is
// still stepped, by a length of 0.
template <class World, class Vector, class Native>
float PhysicsWorldOf<World, Vector, Native>::update(float dt, bool use_dt) {
  performance_statistics = PhysicsPerformanceStatistics{};
  const auto start = std::chrono::steady_clock::now();
  const float step = physics_detail::step_length(*integration_parameters, dt, use_dt);
  // The pointer is tested instead of calling native(), which would create a simulation for a world
  // that has nothing in it.
  if (*enabled && native_) native_->step(step, *integration_parameters, *gravity);
  auto elapsed = std::chrono::steady_clock::now() - start;
  performance_statistics.step_time = add_durations(
      performance_statistics.step_time, std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed));
  return step;
}

// The three settings are visited inside the region, under names that saved data depends on. The
// first failure returns at once, so a failed read can leave earlier settings changed and later
// ones as they were.
template <class World, class Vector, class Native>
VisitResult PhysicsWorldOf<World, Vector, Native>::visit(std::string_view name, Visitor& visitor) {
  auto region = TESMO_TRY(visitor.enter_region(name));
  TESMO_TRY_VOID(tesmo::visit(enabled, "Enabled", visitor));
  TESMO_TRY_VOID(tesmo::visit(integration_parameters, "IntegrationParameters", visitor));
  return tesmo::visit(gravity, "Gravity", visitor);
}

// The member definitions live in this .cpp, so other sources can link only against the
// instantiations made here. A further world type needs its own line, and a default_gravity
// overload if its vector type is new.
template class PhysicsWorldOf<PhysicsWorld, Vector3, NativeWorld3D>;
template class PhysicsWorldOf<PhysicsWorld2D, Vector2, NativeWorld2D>;

}  // namespace tesmo

// The minimum of 0.0 on dt admits zero, which step_length treats like an unset value.
TESMO_DESCRIBE(
    tesmo::IntegrationParameters, "tesmo_impl::scene::graph::physics::IntegrationParameters",
    "tesmo-impl",
    " Parameters for a time-step of the physics engine. For details, see the documentation of "
    "the physics engine's own integration parameters.",
    TESMO_FIELD(dt, .description = " The time step length, default is None - this means that "
                                   "physics simulation will use engine's time step.",
                .min = 0.0),
    TESMO_FIELD(min_ccd_dt,
                .description = " Minimum timestep size when using CCD with multiple substeps "
                               "(default `1.0 / 60.0 / 100.0`)\n\n When CCD with multiple substeps "
                               "is enabled, the timestep is subdivided into smaller pieces. This "
                               "timestep subdivision won't generate timestep lengths smaller than "
                               "`min_ccd_dt`.\n\n Setting this to a large value will reduce the "
                               "opportunity to performing CCD substepping, resulting in potentially "
                               "more time dropped by the motion-clamping mechanism. Setting this to "
                               "an very small value may lead to numerical instabilities.",
                .min = 0.0),
    TESMO_FIELD(allowed_linear_error,
                .description = " Amount of penetration the engine wont attempt to correct "
                               "(default: `0.002m`).",
                .min = 0.0),
    TESMO_FIELD(normalized_max_corrective_velocity,
                .description = " Maximum amount of penetration the solver will attempt to resolve "
                               "in one timestep (default: `10.0`).",
                .min = 0.0),
    TESMO_FIELD(prediction_distance,
                .description = " The maximal distance separating two objects that will generate "
                               "predictive contacts (default: `0.002`).",
                .min = 0.0),
    TESMO_FIELD(num_solver_iterations,
                .description = " The number of solver iterations run by the constraints solver for "
                               "calculating forces (default: `4`).",
                .min = 0.0),
    TESMO_FIELD(num_internal_pgs_iterations,
                .description = " Number of internal Project Gauss Seidel (PGS) iterations run at "
                               "each solver iteration (default: `1`).",
                .min = 0.0),
    TESMO_FIELD(min_island_size,
                .description = " Minimum number of dynamic bodies in each active island (default: "
                               "`128`).",
                .min = 0.0),
    TESMO_FIELD(max_ccd_substeps,
                .description = " Maximum number of substeps performed by the  solver (default: `4`).",
                .min = 0.0),
    TESMO_FIELD(warmstart_coefficient,
                .description = " The coefficient in `[0, 1]` applied to warmstart impulses, i.e., "
                               "impulses that are used as the initial solution (instead of 0) at "
                               "the next simulation step. Default `1.0`."),
    TESMO_FIELD(length_unit,
                .description = " The approximate size of most dynamic objects in the scene.\n\n This "
                               "value can be understood as the number of units-per-meter in your "
                               "physical world compared to a human-sized world in meter. For "
                               "example, in a 2d game, if your typical object size is 100 pixels, "
                               "set the `[`Self::length_unit`]` parameter to 100.0. The physics "
                               "engine will interpret it as if 100 pixels is equivalent to 1 meter "
                               "in its various internal threshold. (default `1.0`)."),
    TESMO_FIELD(num_internal_stabilization_iterations,
                .description = " The number of stabilization iterations run at each solver "
                               "iterations (default: `2`)."))

TESMO_DESCRIBE(tesmo::PhysicsPerformanceStatistics,
               "tesmo_impl::scene::graph::physics::PhysicsPerformanceStatistics", "tesmo-impl", "",
               TESMO_FIELD(step_time, .skip_visit = true),
               TESMO_FIELD(total_ray_cast_time, .skip_visit = true))

#define TESMO_PHYSICS_WORLD_FIELDS(GRAVITY_TEXT)                                                 \
  TESMO_FIELD(enabled,                                                                          \
              .description = " A flag that defines whether physics simulation is enabled or not."), \
      TESMO_FIELD(integration_parameters,                                                       \
                  .description = " A set of parameters that define behavior of every rigid body."), \
      TESMO_FIELD(gravity, .description = GRAVITY_TEXT)

TESMO_DESCRIBE(tesmo::PhysicsWorld, "tesmo_impl::scene::graph::physics::PhysicsWorld", "tesmo-impl",
               " Physics world is responsible for physics simulation in the engine.",
               TESMO_PHYSICS_WORLD_FIELDS(" Current gravity vector. Default is (0.0, -9.81, 0.0)"))
TESMO_DESCRIBE(tesmo::PhysicsWorld2D, "tesmo_impl::scene::dim2::physics::PhysicsWorld",
               "tesmo-impl", " Physics world is responsible for physics simulation in the engine.",
               TESMO_PHYSICS_WORLD_FIELDS(" Current gravity vector. Default is (0.0, -9.81)"))
#undef TESMO_PHYSICS_WORLD_FIELDS

namespace tesmo {

// The step timings are not reflected: a tool sees them through the debug text only.
template <>
struct InfoOf<PhysicsPerformanceStatistics> {
  using type = OpaqueInfo<PhysicsPerformanceStatistics>;
};

void debug_form(DebugFormatter& f, const PhysicsPerformanceStatistics& s) { debug_record(f, s); }
// A world prints its name only: its settings are reflected, its native contents are the engine's.
void debug_form(DebugFormatter& f, const PhysicsWorld&) { f.write("PhysicsWorld"); }
// Both worlds print the same name, so debug text does not tell a 2D world from a 3D one.
void debug_form(DebugFormatter& f, const PhysicsWorld2D&) { f.write("PhysicsWorld"); }

// A copy is a fresh world carrying the source's three settings, flags included.
template <class W>
class PhysicsWorldInfo final : public RecordInfo<W> {
 public:
  // The pointer must be to a W, since the cast cannot check it. Passing this as the table keeps
  // the copy on the same clone_boxed when it is copied again.
  std::optional<ReflectBox> clone_boxed(const void* p) const override {
    return ReflectBox(new W(static_cast<const W*>(p)->clone_settings()), this);
  }
};
// A specialisation has to be declared before anything instantiates the template for that type, so
// these stay above the reflection macros at the end.
template <>
struct InfoOf<PhysicsWorld> {
  using type = PhysicsWorldInfo<PhysicsWorld>;
};
template <>
struct InfoOf<PhysicsWorld2D> {
  using type = PhysicsWorldInfo<PhysicsWorld2D>;
};

}  // namespace tesmo

TESMO_REFLECT_VISIT(tesmo::IntegrationParameters)
TESMO_REFLECT(tesmo::PhysicsPerformanceStatistics)
TESMO_REFLECT_VISIT(tesmo::PhysicsWorld)
TESMO_REFLECT_VISIT(tesmo::PhysicsWorld2D)
