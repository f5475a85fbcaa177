// Traffic motion: following distance, the rider in the lane, the tunnel ramp, lane capacity and
// recycling of far cars.
#include <gtest/gtest.h>

#include "game/game/traffic.hpp"
#include "scene/scene_record.hpp"

namespace ravonta::game {
namespace {

// Builds a car 2 m wide and 4 m long in the middle of its lane, driving towards larger z. Here
// `along` is the car's centre, so its front bumper sits 2 m further on.
TrafficCar car_at(float along, float cruise, float speed) {
  TrafficCar car;
  car.half_width = 1.0f;
  car.half_length = 2.0f;
  car.lane = 0.0f;
  car.dir = 1.0f;
  car.along = along;
  car.speed = speed;
  car.cruise = cruise;
  car.along_z = true;
  return car;
}

// The front car has no speed and no cruise speed, so it acts as a fixed obstacle. 600 steps of
// 1/60 s give the follower ten seconds to come to rest.
TEST(Traffic, FollowerStopsBehindAStoppedCar) {
  tesmo::Scene scene;
  GameState s(1987, true);
  s.rider.pos = {50.0f, 0.0f, 20.0f};  // beside the road, never in the lane
  s.city.traffic = {car_at(25.0f, 0.0f, 0.0f), car_at(12.0f, 8.0f, 6.0f)};
  for (int i = 0; i < 600; ++i) traffic_step(s, scene, 1.0f / 60.0f);
  const TrafficCar& follower = s.city.traffic[1];
  EXPECT_EQ(follower.speed, 0.0f);
  // Centre distance less two half lengths of 2 m is the gap between bumpers. A gap of 1.5 m puts
  // the follower's centre near 19.5.
  const float gap = (s.city.traffic[0].along - follower.along) - 4.0f;
  EXPECT_NEAR(gap, 1.5f, 0.2f);
  EXPECT_EQ(s.city.traffic[0].along, 25.0f);
}

TEST(Traffic, StopsShortOfARiderStandingInTheLane) {
  tesmo::Scene scene;
  GameState s(1987, true);
  s.phase = RidePhase::Riding;
  s.rider.pos = {0.0f, 0.0f, 30.0f};
  s.rider.speed = 0.0f;
  s.city.traffic = {car_at(15.0f, 8.0f, 6.0f)};
  for (int i = 0; i < 600; ++i) traffic_step(s, scene, 1.0f / 60.0f);
  const TrafficCar& car = s.city.traffic[0];
  EXPECT_EQ(car.speed, 0.0f);
  // A gap of 2 m from front bumper to rider leaves the car's centre near 26.
  EXPECT_NEAR(30.0f - (car.along + car.half_length), 2.0f, 0.2f);
}

// The ramp mirrors about 3016, the middle of 2851 and 3181. The first 40 m fall 8 m, so 2871,
// halfway down, is at -4.
TEST(Traffic, TunnelRampIsSymmetric) {
  struct Case {
    float along, want;
  } cases[] = {{2851.0f, 0.0f}, {2891.0f, -8.0f}, {2951.0f, -18.0f}, {3016.0f, -18.0f}, {3141.0f, -8.0f},
               {3181.0f, 0.0f}, {2871.0f, -4.0f}};
  for (const Case& c : cases) EXPECT_NEAR(tunnel_ramp(c.along), c.want, 1e-4f) << c.along;
  EXPECT_NEAR(tunnel_ramp(2900.0f), tunnel_ramp(6032.0f - 2900.0f), 1e-5f);
}

TEST(Traffic, LaneCapacity) {
  TrafficLane lane;
  lane.from = 0.0f;
  lane.to = 40.0f;
  lane.offsets = {-2.0f, 2.0f, 6.0f};
  lane.gap_min = 3.0f;
  lane.gap_max = 12.0f;
  EXPECT_EQ(lane_capacity(lane), 3);
}

// The step has zero length and the cars have no speed, so the list can change only through
// recycling, not motion.
TEST(Traffic, FarCarsAreRecycled) {
  tesmo::Scene scene;
  GameState s(1987, true);
  s.rider.pos = {0.0f, 0.0f, 0.0f};
  s.city.traffic = {car_at(300.0f, 0.0f, 0.0f), car_at(100.0f, 0.0f, 0.0f), car_at(-70.0f, 0.0f, 0.0f)};
  traffic_step(s, scene, 0.0f);
  // 300 m away goes; 100 m on the network stays; 70 m behind the southern end of the road goes.
  ASSERT_EQ(s.city.traffic.size(), 1u);
  EXPECT_EQ(s.city.traffic[0].along, 100.0f);
}

}  // namespace
}  // namespace ravonta::game
