// The autopilot's planner: time to contact per lane and the lane it picks around a parked car.
#include <gtest/gtest.h>

#include <cstdlib>

#include "game/game/autopilot.hpp"

namespace ravonta::game {
namespace {

// The first obstacle is a box with its centre 30 m ahead, half width 1 and half length 2. The gap
// is measured to its near face less 0.45 m, so 30 - 2 - 0.45 = 27.55 m at 10 m/s gives 2.755 s.
TEST(Autopilot, TimeToContact) {
  const std::vector<PlanObstacle> car = {{0.0f, 30.0f, 1.0f, 2.0f, 0.0f, false}};
  EXPECT_NEAR(time_to_contact(car, 0.0f, 0.0f, 10.0f), (30.0f - 2.0f - 0.45f) / 10.0f, 1e-4f);
  // The lane at x = 2 lies outside the box's half width of 1. 8.0 is the answer when nothing is
  // hit.
  EXPECT_EQ(time_to_contact(car, 2.0f, 0.0f, 10.0f), 8.0f);  // beside it
  const std::vector<PlanObstacle> cone = {{0.0f, 10.0f, 0.2f, 0.2f, 0.0f, true}};
  // The flag set on the cone adds one second: 9.35 / 10 + 1 = 1.935 s, so a lane with a cone ranks
  // better than one with a car as near.
  EXPECT_NEAR(time_to_contact(cone, 0.0f, 0.0f, 10.0f), (10.0f - 0.2f - 0.45f) / 10.0f + 1.0f, 1e-4f);
  const std::vector<PlanObstacle> far = {{0.0f, 60.0f, 1.0f, 2.0f, 0.0f, false}};
  // The plain sum would be 57.55 / 10 = 5.755 s, so 8.0 can only come from the range limit.
  EXPECT_EQ(time_to_contact(far, 0.0f, 0.0f, 10.0f), 8.0f);  // beyond 45 m
}

TEST(Autopilot, StepsAroundAParkedCar) {
  GameState s(1987, true);
  s.phase = RidePhase::Riding;
  s.autopilot = 60.0f;
  s.rider.pos = {0.0f, 0.0f, 100.0f};
  s.rider.speed = 10.0f;
  s.ap_lane_x = 0.0f;
  CityCell cell;
  cell.obstacles.push_back(box_around(0.0f, 130.0f, 1.0f, 2.2f, 1.5f, ObstacleKind::Sedan));
  s.city.cells.emplace(CellKey{0, 1}, std::move(cell));
  const Controls c = autopilot_controls(s);
  // Either side is a valid way round, hence the absolute value.
  EXPECT_GT(std::fabs(s.ap_lane_x), 1.5f);
  EXPECT_NE(c.steer, 0.0f);
  EXPECT_FALSE(c.ollie);
}

// Its own variables, read at every update: a value that is not finite counts as none.
TEST(Autopilot, VariablesThatAreNotFiniteCountAsUnset) {
  GameState s(1987, true);
  s.phase = RidePhase::Riding;
  s.autopilot = 60.0f;
  s.rider.pos = {3.0f, 0.0f, 100.0f};
  s.rider.speed = 6.0f;
  // The baseline must not pick up values from the environment the tests run in.
  unsetenv("RAVONTA_AP_X");
  unsetenv("RAVONTA_AP_OLLIE");
  s.ap_lane_x = 0.0f;
  const Controls plain = autopilot_controls(s);
  for (const char* variable : {"RAVONTA_AP_X", "RAVONTA_AP_OLLIE"}) {
    for (const char* text : {"nan", "inf"}) {
      SCOPED_TRACE(std::string(variable) + "=" + text);
      set_process_env(variable, text);
      // The planner writes its chosen lane here, so each call has to start from the lane the
      // baseline started from.
      s.ap_lane_x = 0.0f;
      const Controls c = autopilot_controls(s);
      unsetenv(variable);
      EXPECT_EQ(c.throttle, plain.throttle);
      EXPECT_EQ(c.steer, plain.steer);
      EXPECT_EQ(c.ollie, plain.ollie);
    }
  }
}

TEST(Autopilot, NoControlsOutsideRiding) {
  GameState s(1987, true);
  s.phase = RidePhase::Crashed;
  const Controls c = autopilot_controls(s);
  EXPECT_EQ(c.throttle, 0.0f);
  EXPECT_EQ(c.steer, 0.0f);
}

}  // namespace
}  // namespace ravonta::game
