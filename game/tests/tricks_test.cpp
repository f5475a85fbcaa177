// Trick points, combo growth and banking, and the street tricks that need no traffic.
#include <gtest/gtest.h>

#include "game/game/tricks.hpp"
#include "scene/scene_record.hpp"
#include "ui/user_interface.hpp"

namespace ravonta::game {
namespace {

// Gives each test its own interface and state, so no combo or banked score carries over. The
// interface has to exist before build_hud fills it, and the state keeps what build_hud returns for
// the trick functions to use.
class Tricks : public ::testing::Test {
 protected:
  Tricks() : ui(tesmo::Vector2{1280.0f, 720.0f}), state(1987, true) {
    state.hud = build_hud(ui);
    state.phase = RidePhase::Riding;
  }
  tesmo::Scene scene;
  tesmo::ui::UserInterface ui;
  GameState state;
};

// Spin points grow with the square of the half turns: 150 * k * k, so k = 3 gives 1350. Names stop
// at "900" from k = 5 on, while the points keep growing to 5400 at k = 6.
TEST(TrickTable, SpinsAndHops) {
  struct Case {
    uint32_t k;
    const char* name;
    uint32_t points;
  } cases[] = {{1, "180", 150}, {2, "360", 600}, {3, "540", 1350}, {4, "720", 2400}, {5, "900", 3750}, {6, "900", 5400}};
  for (const Case& c : cases) {
    EXPECT_EQ(spin_trick_name(c.k), c.name);
    EXPECT_EQ(spin_trick_points(c.k), c.points);
  }
  EXPECT_EQ(hop_trick(ObstacleKind::Cone), (std::pair<std::string_view, uint32_t>{"CONE HOP", 50}));
  EXPECT_EQ(hop_trick(ObstacleKind::Bus).second, 300u);
  EXPECT_EQ(hop_trick(ObstacleKind::Tree), (std::pair<std::string_view, uint32_t>{"HOP", 40}));
  EXPECT_EQ(hop_trick(ObstacleKind::Wall).second, 0u);
  // One second adds 220 to the base of 100. For 1e30 the product stops at 4294967295, and adding
  // 100 wraps round to 99.
  EXPECT_EQ(grind_points(1.0f), 320u);
  EXPECT_EQ(grind_points(0.0f), 100u);
  EXPECT_EQ(grind_points(1e30f), 99u);  // the product saturates, then wraps with the bonus
}

// Banking pays the sum of the points times the number of tricks: (320 + 150) * 2 = 940. It also
// empties the combo, so its text is empty afterwards.
TEST_F(Tricks, ComboBanksPointsTimesCount) {
  award_trick(state, scene, ui, "RAIL GRIND", 320);
  award_trick(state, scene, ui, "180", 150);
  EXPECT_EQ(combo_text(state), "RAIL GRIND + 180\n470 x2");
  bank_combo(state, ui);
  EXPECT_EQ(state.trick_points, 940u);
  EXPECT_FLOAT_EQ(state.bank_timer, 1.6f);
  EXPECT_EQ(state.combo_points, 0u);
  EXPECT_EQ(state.combo_mult, 0u);
  EXPECT_EQ(combo_text(state), "");
}

// Thirteen awards of 10 all count towards the 130 points, but the multiplier stops at 12 and the
// text lists only the last four names.
TEST_F(Tricks, ComboKeepsTwelveAndFourNames) {
  for (int i = 0; i < 13; ++i) award_trick(state, scene, ui, "T" + std::to_string(i), 10);
  EXPECT_EQ(state.combo_mult, 12u);
  EXPECT_EQ(state.combo_points, 130u);
  EXPECT_EQ(combo_text(state), "T9 + T10 + T11 + T12\n130 x12");
}

// A half turn takes precedence over the drop: the same -7.5 that earns "BIG DROP" without a spin
// earns only "180" with one. The direction of the spin does not matter, and -6 is too little for a
// drop.
TEST_F(Tricks, LandingTricks) {
  landing_tricks(state, scene, ui, 0, -7.5f);
  EXPECT_EQ(state.combo_names, (std::vector<std::string>{"BIG DROP"}));
  clear_combo(state, ui);
  landing_tricks(state, scene, ui, -1, -7.5f);
  EXPECT_EQ(state.combo_names, (std::vector<std::string>{"180"}));
  clear_combo(state, ui);
  landing_tricks(state, scene, ui, 0, -6.0f);
  EXPECT_TRUE(state.combo_names.empty());
}

// Exactly two seconds leave the combo open; the further 0.3 s takes it past the limit and banks
// 150 * 1.
TEST_F(Tricks, IdleRollingBanksAfterTwoSeconds) {
  award_trick(state, scene, ui, "180", 150);
  state.rider.pos = {30.0f, 0.0f, 30.0f};
  for (int i = 0; i < 2; ++i) street_tricks(state, scene, ui, 1.0f);
  EXPECT_EQ(state.trick_points, 0u);
  street_tricks(state, scene, ui, 0.3f);
  EXPECT_EQ(state.trick_points, 150u);
}

TEST_F(Tricks, AlleyRunNeedsThirtyMetres) {
  struct Case {
    float length;
    uint32_t want;
  } cases[] = {{29.0f, 0}, {31.0f, 250}};
  for (const Case& c : cases) {
    clear_combo(state, ui);
    state.alley.reset();
    state.rider.heading = 0.5f;  // off the axes: no red light
    state.rider.pos = {55.0f, 0.0f, 70.0f};
    street_tricks(state, scene, ui, 0.0f);
    ASSERT_TRUE(state.alley);
    // This leaves the alley 25 m to the side. For the 29 m case the straight line is over 38 m,
    // yet it earns nothing, so only the distance along z counts.
    state.rider.pos = {30.0f, 0.0f, 70.0f + c.length};
    street_tricks(state, scene, ui, 0.0f);
    EXPECT_FALSE(state.alley);
    EXPECT_EQ(state.combo_points, c.want) << c.length;
  }
}

}  // namespace
}  // namespace ravonta::game
