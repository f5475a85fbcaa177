// The 3D and 2D physics worlds every graph owns: the settings that scenes save and copy, the
// timings of the last step, and the native side (scene/physics/world3d.hpp on Bullet,
// world2d.hpp on Box2D) into which the physics nodes put their bodies, colliders and joints. The
// native side is made on first use, so a graph without physics nodes keeps no engine; a world is
// stepped in every unpaused graph update either way.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

#include "core/math/types.hpp"
#include "core/reflect/debug_chrono.hpp"
#include "core/reflect/reflect.hpp"
#include "core/variable.hpp"
#include "core/visitor/error.hpp"

namespace tesmo {

class Visitor;
class NativeWorld3D;
class NativeWorld2D;

struct IntegrationParameters {
  std::optional<float> dt;  // none: the graph update's time step
  float min_ccd_dt = 1.0f / 60.0f / 100.0f;
  float allowed_linear_error = 0.002f;
  float normalized_max_corrective_velocity = 10.0f;
  float prediction_distance = 0.002f;
  size_t num_solver_iterations = 4;
  size_t num_internal_pgs_iterations = 1;
  uint32_t min_island_size = 128;
  uint32_t max_ccd_substeps = 4;
  float warmstart_coefficient = 1.0f;
  float length_unit = 1.0f;
  size_t num_internal_stabilization_iterations = 4;
};

struct PhysicsPerformanceStatistics {
  std::chrono::nanoseconds step_time{0};
  std::chrono::nanoseconds total_ray_cast_time{0};

  friend bool operator==(const PhysicsPerformanceStatistics&,
                         const PhysicsPerformanceStatistics&) = default;
};

// Adds two durations; a sum past the largest duration stops with "overflow when adding
// durations".
std::chrono::nanoseconds add_durations(std::chrono::nanoseconds a, std::chrono::nanoseconds b);

class DebugFormatter;

namespace physics_detail {
// The step of both worlds: reset the statistics, choose the step length (0 with the time-step
// switch off, else a set non-zero dt, else the update's dt), step when enabled, time it.
float step_length(const IntegrationParameters& parameters, float dt, bool use_dt);
}  // namespace physics_detail

// What the 3D and the 2D world share; World is the world type itself, Native its engine side.
template <class World, class Vector, class Native>
class PhysicsWorldOf {
 public:
  PhysicsWorldOf();
  PhysicsWorldOf(PhysicsWorldOf&&) noexcept;
  PhysicsWorldOf& operator=(PhysicsWorldOf&&) noexcept;
  ~PhysicsWorldOf();

  InheritableVariable<bool> enabled;
  InheritableVariable<IntegrationParameters> integration_parameters;
  InheritableVariable<Vector> gravity;
  PhysicsPerformanceStatistics performance_statistics;

  static World new_empty() { return World(); }
  // A fresh world with a copy of the three settings, flags included; no native objects.
  World clone_settings() const;
  // Resets the statistics, chooses the step length, steps the native objects when enabled and
  // times it all; returns the step length it chose.
  float update(float dt, bool use_dt);
  // "Enabled", "IntegrationParameters", "Gravity" in the region `name`.
  VisitResult visit(std::string_view name, Visitor& visitor);

  // The native bodies, colliders and joints; made on the first call.
  Native& native();
  // Null until native() was first called.
  const Native* native_if_created() const { return native_.get(); }
  Native* native_if_created() { return native_.get(); }

 private:
  std::unique_ptr<Native> native_;
};

class PhysicsWorld : public PhysicsWorldOf<PhysicsWorld, Vector3, NativeWorld3D> {};
class PhysicsWorld2D : public PhysicsWorldOf<PhysicsWorld2D, Vector2, NativeWorld2D> {};

template <>
struct TypePath<IntegrationParameters> {
  static constexpr std::string_view value = "tesmo_impl::scene::graph::physics::IntegrationParameters";
};
template <>
struct TypePath<PhysicsPerformanceStatistics> {
  static constexpr std::string_view value =
      "tesmo_impl::scene::graph::physics::PhysicsPerformanceStatistics";
};
template <>
struct TypePath<PhysicsWorld> {
  static constexpr std::string_view value = "tesmo_impl::scene::graph::physics::PhysicsWorld";
};
template <>
struct TypePath<PhysicsWorld2D> {
  static constexpr std::string_view value = "tesmo_impl::scene::dim2::physics::PhysicsWorld";
};

void debug_form(DebugFormatter& f, const PhysicsPerformanceStatistics& statistics);
void debug_form(DebugFormatter& f, const PhysicsWorld& world);
void debug_form(DebugFormatter& f, const PhysicsWorld2D& world);

}  // namespace tesmo

extern template const tesmo::TypeInfo& tesmo::reflect_info<tesmo::IntegrationParameters>();
extern template const tesmo::TypeInfo& tesmo::reflect_info<tesmo::PhysicsPerformanceStatistics>();
extern template const tesmo::TypeInfo& tesmo::reflect_info<tesmo::PhysicsWorld>();
extern template const tesmo::TypeInfo& tesmo::reflect_info<tesmo::PhysicsWorld2D>();
