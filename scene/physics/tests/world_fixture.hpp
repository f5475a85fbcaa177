// A native world of either dimension with the few calls its tests make: bodies and colliders
// from plain values, steps of 60 Hz under the Earth's gravity (down Y).
#pragma once

#include <cmath>

#include "scene/graph/physics.hpp"
#include "scene/physics/native_parts.hpp"

namespace tesmo {

inline constexpr float DT = 1.0f / 60.0f;

template <class D>
struct TestWorld {
  using Vector = typename D::Vector;

  typename D::World native;
  IntegrationParameters parameters;

  static Vector gravity() {
    Vector g(0.0f);
    g.y = -9.81f;
    return g;
  }
  RigidBodyHandle body(RigidBodyType type, Vector at, float additional_mass = 0.0f) {
    typename D::BodyDescription d;
    d.body_type = type;
    d.position.translation = at;
    d.additional_mass = additional_mass;
    return native.insert_body(d);
  }
  ColliderHandle collider(RigidBodyHandle body, typename D::Shape shape, typename D::Isometry at = {}) {
    typename D::ColliderDescription d;
    d.shape = std::move(shape);
    d.position = at;
    return native.insert_collider(d, body);
  }
  void run(float seconds) {
    for (int i = 0; i < static_cast<int>(std::lround(seconds / DT)); ++i) native.step(DT, parameters, gravity());
  }
  Vector at(RigidBodyHandle h) { return native.body(h)->position().translation; }
};

}  // namespace tesmo
