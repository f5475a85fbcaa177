// Street life: the signal cycle and the ranking of lamps around a moving rider.
#include <gtest/gtest.h>

#include "game/game/street.hpp"

namespace ravonta::game {
namespace {

TEST(Street, SignalCycle) {
  struct Case {
    float t;
    bool along_z, along_x;
  } cases[] = {{0.0f, true, false},   {10.4f, true, false}, {10.5f, false, false}, {11.9f, false, false},
               {12.0f, false, true},  {22.4f, false, true}, {22.5f, false, false}, {23.9f, false, false}};
  for (const Case& c : cases) {
    EXPECT_EQ(signal_green(c.t, true), c.along_z) << c.t;
    EXPECT_EQ(signal_green(c.t, false), c.along_x) << c.t;
  }
}

TEST(Street, LampRanking) {
  const tesmo::Vector3 rider{0.0f, 0.0f, 0.0f};
  const tesmo::Vector2 north{0.0f, 1.0f};
  EXPECT_NEAR(lamp_score({0, 0, -100}, rider, north, false), 212.5f, 1e-3f);
  EXPECT_NEAR(lamp_score({0, 0, 150}, rider, north, false), 127.5f, 1e-3f);
  EXPECT_NEAR(lamp_score({0, 0, -100}, rider, north, true), 250.0f, 1e-3f);
  // Height counts half: a lamp 2 m up and 0.5 m away is still close.
  EXPECT_NEAR(lamp_score({0, 2, 0.5f}, rider, north, true), std::sqrt(0.25f + 2.0f), 1e-5f);
}

}  // namespace
}  // namespace ravonta::game
