// A native world of either dimension with the few calls its tests make: bodies and colliders
// from plain values, steps of 60 Hz under the Earth's gravity (down Y); and the checks that both
// dimensions must pass alike.
#pragma once

#include <cmath>
#include <type_traits>

#include <gtest/gtest.h>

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

template <class D>
typename D::Shape box_shape(typename D::Vector half_extents) {
  if constexpr (std::is_same_v<D, PhysicsDim3>) {
    return shape3d::Cuboid{half_extents};
  } else {
    return shape2d::Cuboid{half_extents};
  }
}

template <class D>
typename D::Vector xy(float x, float y) {
  typename D::Vector v(0.0f);
  v.x = x;
  v.y = y;
  return v;
}

// Two boxes asleep on the two pads (colliders) of one support body, and a third box asleep on a
// ground of its own, far away. Each box rests with its centre at y = 1.
template <class D>
struct SleepersOnPads {
  TestWorld<D> w;
  RigidBodyHandle support;
  ColliderHandle left_pad;
  RigidBodyHandle on_left, on_right, elsewhere;

  explicit SleepersOnPads(RigidBodyType support_type) {
    support = w.body(support_type, xy<D>(0, 0));
    typename D::Vector pad_half(1.0f);
    pad_half.y = 0.5f;
    const typename D::Shape pad = box_shape<D>(pad_half);
    typename D::Isometry left, right;
    left.translation = xy<D>(-3, 0);
    right.translation = xy<D>(3, 0);
    left_pad = w.collider(support, pad, left);
    w.collider(support, pad, right);
    const RigidBodyHandle ground = w.body(RigidBodyType::Static, xy<D>(20, 0));
    w.collider(ground, pad);
    on_left = box_at(-3);
    on_right = box_at(3);
    elsewhere = box_at(20);
    w.run(5.0f);
  }
  RigidBodyHandle box_at(float x) {
    const RigidBodyHandle box = w.body(RigidBodyType::Dynamic, xy<D>(x, 1));
    w.collider(box, box_shape<D>(typename D::Vector(0.5f)));
    return box;
  }
  bool asleep(RigidBodyHandle h) { return w.native.body(h)->is_sleeping(); }
  float fallen(RigidBodyHandle h) { return 1.0f - w.at(h).y; }
};

// Whatever takes a sleeper's support away wakes it: the support body removed, the one collider
// under it removed (the sleeper on the other collider sleeps on), or the support moved away by
// a set position. Sleepers that touched none of it sleep on.
template <class D>
void check_sleepers_wake_when_their_support_goes() {
  enum class Loss { Body, LeftPad, MovedStatic, MovedKinematic };
  for (Loss loss : {Loss::Body, Loss::LeftPad, Loss::MovedStatic, Loss::MovedKinematic}) {
    SCOPED_TRACE(static_cast<int>(loss));
    const bool kinematic = loss == Loss::MovedKinematic;
    SleepersOnPads<D> s(kinematic ? RigidBodyType::KinematicPositionBased : RigidBodyType::Static);
    // Bullet keeps what touches an active kinematic body awake; Box2D lets the island sleep.
    if (!kinematic) {
      ASSERT_TRUE(s.asleep(s.on_left));
      ASSERT_TRUE(s.asleep(s.on_right));
    }
    ASSERT_TRUE(s.asleep(s.elsewhere));
    ASSERT_NEAR(s.fallen(s.on_left), 0.0f, 0.05f);
    switch (loss) {
      case Loss::Body: s.w.native.remove_body(s.support); break;
      case Loss::LeftPad: s.w.native.remove_collider(s.left_pad, false); break;
      case Loss::MovedStatic:
      case Loss::MovedKinematic: {
        auto* support = s.w.native.body(s.support);
        typename D::Isometry down = support->position();
        down.translation.y -= 10.0f;
        support->set_position(down, false);
        break;
      }
    }
    s.w.run(1.0f);
    EXPECT_GT(s.fallen(s.on_left), 2.0f);
    if (loss == Loss::LeftPad) {
      EXPECT_TRUE(s.asleep(s.on_right));
      EXPECT_NEAR(s.fallen(s.on_right), 0.0f, 0.05f);
    } else {
      EXPECT_GT(s.fallen(s.on_right), 2.0f);
    }
    EXPECT_TRUE(s.asleep(s.elsewhere));
    EXPECT_NEAR(s.fallen(s.elsewhere), 0.0f, 0.05f);
  }
}

// A sleeper that loses one of its colliders wakes only when that collider touched something.
template <class D>
void check_a_sleeper_wakes_when_it_loses_the_collider_it_rests_on() {
  TestWorld<D> w;
  typename D::Vector pad_half(1.0f);
  pad_half.y = 0.5f;
  w.collider(w.body(RigidBodyType::Static, xy<D>(0, 0)), box_shape<D>(pad_half));
  // A column of three cubes, 2 m apart, on the bottom one.
  const RigidBodyHandle column = w.body(RigidBodyType::Dynamic, xy<D>(0, 1));
  ColliderHandle cubes[3];
  for (int i = 0; i < 3; ++i) {
    typename D::Isometry at;
    at.translation = xy<D>(0, 2.0f * static_cast<float>(i));
    cubes[i] = w.collider(column, box_shape<D>(typename D::Vector(0.5f)), at);
  }
  w.run(5.0f);
  ASSERT_TRUE(w.native.body(column)->is_sleeping());
  w.native.remove_collider(cubes[1], false);
  w.run(0.5f);
  EXPECT_TRUE(w.native.body(column)->is_sleeping());
  EXPECT_NEAR(w.at(column).y, 1.0f, 0.05f);
  // The top cube lands on the ground.
  w.native.remove_collider(cubes[0], false);
  w.run(1.5f);
  EXPECT_NEAR(w.at(column).y, -3.0f, 0.05f);
}

// A change of the collider under a sleeper that takes its hold away wakes it: the sleeper falls
// through, or onto what is left.
template <class D>
void check_a_sleeper_wakes_when_the_collider_under_it_changes() {
  enum class Change { Sensor, CollisionGroups, SolverGroups, Position, Shape };
  for (Change change : {Change::Sensor, Change::CollisionGroups, Change::SolverGroups, Change::Position,
                        Change::Shape}) {
    SCOPED_TRACE(static_cast<int>(change));
    TestWorld<D> w;
    typename D::Vector pad_half(1.0f);
    pad_half.y = 0.5f;
    const ColliderHandle pad = w.collider(w.body(RigidBodyType::Static, xy<D>(0, 0)), box_shape<D>(pad_half));
    const RigidBodyHandle box = w.body(RigidBodyType::Dynamic, xy<D>(0, 1));
    w.collider(box, box_shape<D>(typename D::Vector(0.5f)));
    w.run(5.0f);
    ASSERT_TRUE(w.native.body(box)->is_sleeping());
    auto* c = w.native.collider(pad);
    const InteractionGroups none{BitMask{1}, BitMask{0}};
    typename D::Isometry below;
    below.translation = xy<D>(0, -10);
    switch (change) {
      case Change::Sensor: c->set_sensor(true); break;
      case Change::CollisionGroups: c->set_collision_groups(none); break;
      case Change::SolverGroups: c->set_solver_groups(none); break;
      case Change::Position: c->set_position_wrt_parent(below); break;
      case Change::Shape: c->set_shape(box_shape<D>(typename D::Vector(0.1f))); break;
    }
    w.run(1.0f);
    if (change == Change::Shape) {
      EXPECT_NEAR(w.at(box).y, 0.6f, 0.03f);
    } else {
      EXPECT_LT(w.at(box).y, -1.0f);
    }
  }
}

}  // namespace tesmo
