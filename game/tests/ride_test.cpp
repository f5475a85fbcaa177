// The ride: board physics over hand-made ground, run phases and their keys, the timed clock and
// checkpoints, the best-score file, and the sounds and textures made in code.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>

#include "engine/input.hpp"
#include "game/game/ride.hpp"
#include "game/game/scenery.hpp"
#include "resource/testing/fakes.hpp"
#include "scene/scene_record.hpp"
#include "ui/text_widget.hpp"
#include "ui/user_interface.hpp"

namespace ravonta::game {
namespace {

// One frame at 60 updates a second. Loops that count steps read as time through it: 60 * 20 steps
// are 20 seconds and 40 steps are about 0.67 s.
constexpr float DT = 1.0f / 60.0f;
constexpr float PI = 3.14159265f;

// A rider on ground that each test shapes by replacing `height`; flat at 0 by default. The bail
// labels and the landing count stay across steps, so a test can run many steps and check the
// totals afterwards.
struct Board {
  RiderState rider;
  std::function<float(float, float)> height = [](float, float) { return 0.0f; };
  std::vector<std::string> bails;
  int landings = 0;

  // The world is built anew for each step and its callbacks capture this Board by reference, so a
  // `height` replaced between two steps takes effect at once. The ground's third argument and both
  // landing arguments are dropped here.
  void step(const Controls& c, float dt = DT) {
    BoardWorld world;
    world.ground = [&](float x, float z, bool) { return height(x, z); };
    world.bail = [&](std::string_view label) { bails.emplace_back(label); };
    world.landed = [&](int64_t, float) { ++landings; };
    board_step(rider, c, dt, world);
  }
};

// Full throttle gains 0.4 for each 1000 m ridden (15.4 at 1000) up to a cap of 2, reached at 5000
// m, so 20000 m still gives 17. Braking settles at 2.5, not at a standstill.
TEST(Board, TargetSpeeds) {
  struct Case {
    float throttle, odometer, want;
  } cases[] = {{0.0f, 0.0f, 8.0f}, {1.0f, 0.0f, 15.0f}, {-1.0f, 0.0f, 2.5f}, {1.0f, 5000.0f, 17.0f},
               {1.0f, 1000.0f, 15.4f}, {1.0f, 20000.0f, 17.0f}};
  for (const Case& c : cases) {
    Board b;
    b.rider.odometer = c.odometer;
    // The speed approaches its target gradually; twenty seconds are enough to come within the 0.01
    // tolerance.
    for (int i = 0; i < 60 * 20; ++i) {
      b.step({c.throttle, 0, 0, false});
      b.rider.pos = {0, 0, 0};  // keep the top speed where the case puts it
      // Each step adds its distance to the odometer, and the top speed depends on it, so it is put
      // back every time.
      b.rider.odometer = c.odometer;
    }
    EXPECT_NEAR(b.rider.speed, c.want, 0.01f) << c.throttle << " at " << c.odometer;
  }
}

// Heading 0 points along +z and a quarter turn along +x. With no throttle the speed sinks from 10
// towards 8 during the step, hence the loose 0.9 for x. The odometer is compared with the speed
// after the step, so the distance must be counted from the updated speed.
TEST(Board, MovesAlongHeadingAndCountsDistance) {
  Board b;
  b.rider.speed = 10.0f;
  b.rider.heading = PI / 2.0f;  // east
  b.step({0, 0, 0, false}, 0.1f);
  EXPECT_GT(b.rider.pos.x, 0.9f);
  EXPECT_NEAR(b.rider.pos.z, 0.0f, 1e-4f);
  EXPECT_NEAR(b.rider.odometer, b.rider.speed * 0.1f, 1e-4f);
  EXPECT_TRUE(b.rider.grounded);
}

// The cases sit on both sides of two limits: a rise of 0.32 is rolled up while 0.33 blocks, and a
// blocked rider falls at 4.1 but merely stops at 3.9. Asking for an ollie in the very step that
// meets the curb changes neither outcome.
TEST(Board, CurbRules) {
  struct Case {
    float step, speed;
    bool ollie;
    const char* bail;
    bool stopped;
  } cases[] = {
      {0.32f, 6.0f, false, nullptr, false}, {0.33f, 4.1f, false, "CURBED!", false},
      {0.33f, 3.9f, false, nullptr, true},  {0.33f, 4.1f, true, "CURBED!", false},
      {0.33f, 3.9f, true, nullptr, true},
  };
  for (const Case& c : cases) {
    Board b;
    // The edge lies 0.01 m ahead. Even the slowest case covers 3.9 / 60 = 0.065 m in one step, so
    // a single step is enough to meet it.
    b.height = [&](float, float z) { return z > 0.01f ? c.step : 0.0f; };
    b.rider.speed = c.speed;
    b.rider.throttle_s = 0.0f;
    b.step({0, 0, 0, c.ollie});
    EXPECT_EQ(b.bails.size(), c.bail ? 1u : 0u) << c.step << " at " << c.speed;
    if (c.bail && !b.bails.empty()) { EXPECT_EQ(b.bails[0], c.bail); }
    if (c.stopped) {
      // A stop takes back the move as well: the rider stays in front of the curb instead of ending
      // inside it.
      EXPECT_EQ(b.rider.speed, 0.0f);
      EXPECT_EQ(b.rider.pos.z, 0.0f);
    }
    if (!c.bail && !c.stopped) { EXPECT_NEAR(b.rider.pos.y, c.step, 1e-5f); }
  }
}

// The expected values follow from a launch at 6.8 m/s under a gravity of 18 m/s²: a peak of 6.8² /
// 36 = 1.28 m and 2 * 6.8 / 18 = 0.76 s in the air, about 45 steps. The tolerances absorb the
// error of stepping in whole frames.
TEST(Board, OllieAirTimeAndLanding) {
  Board b;
  b.rider.speed = 8.0f;
  b.step({0, 0, 0, true});
  EXPECT_FALSE(b.rider.grounded);
  // The launching step already applies one frame of gravity, so the speed after it is 6.5 and not
  // 6.8.
  EXPECT_NEAR(b.rider.vy, 6.8f - 18.0f * DT, 1e-4f);
  float top = 0.0f;
  int frames = 0;
  // The frame limit ends the loop if the rider never lands; the grounded check below then fails
  // instead of the test hanging.
  while (!b.rider.grounded && frames < 200) {
    b.step({0, 0, 0, false});
    top = std::max(top, b.rider.pos.y);
    ++frames;
  }
  EXPECT_TRUE(b.rider.grounded);
  EXPECT_EQ(b.landings, 1);
  EXPECT_NEAR(top, 6.8f * 6.8f / 36.0f, 0.15f);
  EXPECT_NEAR(frames * DT, 2.0f * 6.8f / 18.0f, 0.05f);
  EXPECT_LT(b.rider.impact, 0.0f);
}

// A landing holds when the spin is near a whole number of half turns: 150 degrees is 30 off and
// passes, 140 is 40 off and bails. A held landing snaps the offset to that half turn, so 170
// becomes exactly PI and 355 becomes 0, and clears the spin.
TEST(Board, SpinLandingTolerance) {
  struct Case {
    float degrees;
    bool bails;
    float yaw_offset;
  } cases[] = {{170, false, PI}, {150, false, PI}, {140, true, 0}, {0, false, 0}, {355, false, 2 * PI - 2 * PI}};
  for (const Case& c : cases) {
    Board b;
    b.rider.grounded = false;
    // One millimetre up and falling at 1 m/s: the next step drops about 17 mm, so the landing
    // happens in that single step.
    b.rider.pos.y = 0.001f;
    b.rider.vy = -1.0f;
    b.rider.spin = c.degrees * PI / 180.0f;
    b.step({0, 0, 0, false});
    EXPECT_EQ(!b.bails.empty(), c.bails) << c.degrees;
    if (!c.bails) {
      // A half turn may be stored as PI or -PI, both the same stance, so only the size is
      // compared.
      EXPECT_NEAR(std::fabs(b.rider.yaw_offset), c.yaw_offset, 1e-4f) << c.degrees;
      EXPECT_EQ(b.rider.spin, 0.0f);
    }
  }
}

// The smoothed throttle keeps following the input in the air while the speed is left alone, so
// braking takes hold only once the board is down.
TEST(Board, BrakingInTheAirKeepsSpeed) {
  Board b;
  b.rider.grounded = false;
  b.rider.pos.y = 5.0f;
  b.rider.speed = 12.0f;
  b.step({-1, 0, 0, false});
  EXPECT_EQ(b.rider.speed, 12.0f);
  EXPECT_LT(b.rider.throttle_s, 0.0f);
}

// The step moves the rider past the edge, where the ground is 1 m lower. He must be left in the
// air above it, not set down on the lower ground within the same step.
TEST(Board, DropStartsAirTime) {
  Board b;
  b.height = [](float, float z) { return z > 0.01f ? -1.0f : 0.0f; };
  b.rider.speed = 8.0f;
  b.step({0, 0, 0, false});
  EXPECT_FALSE(b.rider.grounded);
  EXPECT_GT(b.rider.pos.y, -1.0f);
}

// A whole game state over an empty catalogue: the city streams with its models left out.
class Ride : public ::testing::Test {
 protected:
  Ride() : ui(tesmo::Vector2{1280.0f, 720.0f}), state(1987, true) {
    state.hud = build_hud(ui);
    state.rider.pos = state.rider.start = {0.0f, 0.0f, 14.0f};
  }
  // Runs one update with input built from nothing, so no key carries over from an earlier call.
  // `pressed` fills only the set of keys that went down in this update and `held` only the key
  // states; a real key press held down would appear in both. The result is true when the game
  // should quit.
  bool step(std::initializer_list<tesmo::KeyCode> pressed = {}, std::initializer_list<tesmo::KeyCode> held = {},
            float dt = DT) {
    tesmo::InputState input;
    for (auto key : pressed) input.pressed_keys.insert(tesmo::PhysicalKey(key));
    for (auto key : held) input.key_states[tesmo::PhysicalKey(key)] = tesmo::ElementState::Pressed;
    return ride_update(state, dt, input, PadInput{}, scene, ui);
  }

  // Declared first, so it is made before the game state and removed after it.
  tesmo::test::ScratchFolder folder;
  tesmo::Scene scene;
  tesmo::ui::UserInterface ui;
  GameState state;
};

// The update that quits still advances the clock by its dt.
TEST_F(Ride, EscapeQuitsAtOnce) {
  EXPECT_TRUE(step({tesmo::KeyCode::Escape}));
  EXPECT_FLOAT_EQ(state.clock, DT);
  EXPECT_EQ(state.phase, RidePhase::Title);
}

// Every start raises the run's seed by one and hands it to the city. Enter comes after the free
// ride of the second case and must still start a timed run: on the title it does not repeat the
// last mode.
TEST_F(Ride, TitleKeysStartRuns) {
  struct Case {
    tesmo::KeyCode key;
    bool timed;
  } cases[] = {{tesmo::KeyCode::Digit1, true}, {tesmo::KeyCode::Numpad2, false}, {tesmo::KeyCode::Enter, true}};
  for (const Case& c : cases) {
    state.phase = RidePhase::Title;
    const uint64_t seed = state.run_seed;
    EXPECT_FALSE(step({c.key}));
    EXPECT_EQ(state.phase, RidePhase::Riding);
    EXPECT_EQ(state.timed, c.timed);
    EXPECT_EQ(state.run_seed, seed + 1);
    EXPECT_EQ(state.city.seed, seed + 1);
    // The update that starts a run also rides it, so a timed run has already lost one frame of its
    // 90 seconds, while a free ride leaves the clock untouched.
    EXPECT_FLOAT_EQ(state.time_left, 90.0f - (c.timed ? DT : 0.0f));
  }
}

TEST_F(Ride, EndScreenWaitsBeforeKeysAndEnterKeepsMode) {
  step({tesmo::KeyCode::Digit2});
  ASSERT_FALSE(state.timed);
  step({tesmo::KeyCode::Backspace});
  EXPECT_EQ(state.phase, RidePhase::Ended);
  step({tesmo::KeyCode::Digit1});
  EXPECT_EQ(state.phase, RidePhase::Ended);  // too early
  // About 0.67 s, longer than the time for which the end screen ignores keys.
  for (int i = 0; i < 40; ++i) step();
  step({tesmo::KeyCode::Enter});
  EXPECT_EQ(state.phase, RidePhase::Riding);
  EXPECT_FALSE(state.timed);
}

TEST_F(Ride, ControlsOnlyWhileRiding) {
  step({}, {tesmo::KeyCode::KeyW});
  EXPECT_EQ(state.rider.speed, 0.0f);
  step({tesmo::KeyCode::Digit1});
  for (int i = 0; i < 30; ++i) step({}, {tesmo::KeyCode::KeyW, tesmo::KeyCode::KeyS});
  EXPECT_LT(state.rider.throttle_s, 0.0f);  // S wins over W
}

TEST_F(Ride, ATapWithinOneUpdateSteersAndThrottlesForThatUpdate) {
  step({tesmo::KeyCode::Digit1});
  // Down and up again before the update ran: only the pressed set holds the key.
  step({tesmo::KeyCode::KeyW, tesmo::KeyCode::KeyA});
  const float throttle = state.rider.throttle_s, steer = state.rider.steer_s;
  EXPECT_GT(throttle, 0.0f);
  EXPECT_GT(steer, 0.0f);
  step();
  EXPECT_LT(state.rider.throttle_s, throttle) << "the tap counts once";
}

TEST_F(Ride, TimedRunEndsAndWritesBest) {
  step({tesmo::KeyCode::Digit1});
  state.rider.odometer = 50.0f;
  // Half a frame is left, so the next update runs the clock out. It adds far less than a metre to
  // the 50 already ridden, and the whole-number score stays 50.
  state.time_left = DT / 2.0f;
  step();
  EXPECT_EQ(state.phase, RidePhase::Ended);
  EXPECT_EQ(state.final_score, 50u);
  EXPECT_EQ(state.best, 50u);
  EXPECT_EQ(read_best_file(), 50u);
  std::filesystem::remove("ravonta_best.txt");
}

// Only a timed run under way that a player rides writes the file; a free ride, the title and an
// autopilot drive leave none behind.
TEST_F(Ride, ATerminationEndsTheRunUnderWayAndKeepsABetterTimedScore) {
  struct Case {
    tesmo::KeyCode start;  // Escape: stays on the title
    bool autopilot;        // the run is an autopilot drive, started in timed mode
    bool written;
  } cases[] = {{tesmo::KeyCode::Digit1, false, true},
               {tesmo::KeyCode::Digit2, false, false},
               {tesmo::KeyCode::Escape, false, false},
               {tesmo::KeyCode::Digit1, true, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << static_cast<int>(c.start) << (c.autopilot ? " autopilot" : ""));
    state.phase = RidePhase::Title;
    // Without this the 75 from the first case would remain the best, and the later cases would
    // write nothing merely because 75 does not beat 75.
    state.best = 0;
    state.autopilot.reset();
    if (c.autopilot) {
      state.autopilot = 60.0f;
      // Started directly rather than by a key, in timed mode, so that the autopilot alone can be
      // what keeps the score out of the file.
      new_run(state, true, scene, ui);
    } else if (c.start != tesmo::KeyCode::Escape) {
      step({c.start});
    }
    state.rider.odometer = 75.0f;
    end_run_before_exit(state, ui);
    EXPECT_EQ(std::filesystem::exists("ravonta_best.txt"), c.written);
    if (c.written) {
      EXPECT_EQ(read_best_file(), 75u);
      EXPECT_EQ(state.phase, RidePhase::Ended);
    }
    if (c.autopilot) { EXPECT_EQ(state.best, 0u) << "the drive's score counts as no best"; }
    std::filesystem::remove("ravonta_best.txt");
  }
  state.autopilot.reset();
}

TEST_F(Ride, CheckpointsAndDistricts) {
  step({tesmo::KeyCode::Digit1});
  state.rider.pos.z = 349.0f;
  state.rider.start.z = 349.0f;
  const float before = state.time_left;
  // Called directly with a dt of 0: the clock does not run, so every change in `time_left` is a
  // bonus.
  timed_run_step(state, ui, 0.0f);
  EXPECT_EQ(state.checkpoint, 1);
  EXPECT_FLOAT_EQ(state.time_left, before + 20.0f);
  timed_run_step(state, ui, 0.0f);
  EXPECT_FLOAT_EQ(state.time_left, before + 20.0f);  // once per crossing
  state.rider.pos.z = 3000.0f;  // the river band, straight from downtown
  timed_run_step(state, ui, 0.0f);
  EXPECT_EQ(state.district, District::River);
  // The move from 349 to 3000 in one call adds 30 seconds on top of the earlier 20.
  EXPECT_FLOAT_EQ(state.time_left, before + 50.0f);
}

TEST_F(Ride, SlicesAtTheRiderAddToTheCountAndTheClock) {
  step({tesmo::KeyCode::Digit1});
  ASSERT_TRUE(state.timed);
  // Picks a streamed cell whose anchor is within 90 m of the rider; if several are, the last one
  // visited is used. The slices are then planted there by hand.
  CityCell* near = nullptr;
  for (auto& [key, cell] : state.city.cells)
    if (std::hypot(cell.anchor.x - state.rider.pos.x, cell.anchor.y - state.rider.pos.z) <= 90.0f) near = &cell;
  ASSERT_TRUE(near);
  // Two within reach of the board's next position, one far off.
  const tesmo::Vector3 reach = state.rider.pos + tesmo::Vector3(0.0f, 0.9f, 0.0f);
  near->slices.push_back(SliceItem{{}, reach, false});
  near->slices.push_back(SliceItem{{}, reach + tesmo::Vector3(0.3f, 0.0f, 0.0f), false});
  near->slices.push_back(SliceItem{{}, reach + tesmo::Vector3(5.0f, 0.0f, 0.0f), false});
  const float before = state.time_left;
  step();
  EXPECT_EQ(state.slices, 2u);
  // Each slice is worth one second: two collected, less the frame that passed.
  EXPECT_FLOAT_EQ(state.time_left, before - DT + 2.0f);
  step();  // collected slices are never picked up again
  EXPECT_EQ(state.slices, 2u);
  EXPECT_FLOAT_EQ(state.time_left, before - 2.0f * DT + 2.0f);
}

// The 3 seconds are taken at the moment of the bail, and a second bail before the respawn neither
// counts nor costs anything.
TEST_F(Ride, BailInTimedRunCostsTimeThenRespawns) {
  step({tesmo::KeyCode::Digit1});
  const float left = state.time_left;
  bail(state, scene, ui, "CONED!");
  EXPECT_EQ(state.phase, RidePhase::Crashed);
  EXPECT_EQ(state.crashes, 1u);
  EXPECT_FLOAT_EQ(state.time_left, left - 3.0f);
  bail(state, scene, ui, "CONED!");  // ignored while crashed
  EXPECT_EQ(state.crashes, 1u);
  // Bounded at 100 steps, about 1.67 s, so a respawn that never comes fails the next check instead
  // of looping forever.
  for (int i = 0; i < 100 && state.phase == RidePhase::Crashed; ++i) step();
  EXPECT_EQ(state.phase, RidePhase::Riding);
  EXPECT_GT(state.rider.phase_time, -1.0f);
}

TEST_F(Ride, BodyPoseRunsInEveryPhaseWithARigAndRestsOnANewRun) {
  step();
  EXPECT_EQ(state.rider.pose.time, 0.0f);  // no rig, no pose
  // A rig whose bones are gone from the scene: the springs run, the writes are skipped.
  state.rider.rig = BodyRig{};
  step();
  EXPECT_FLOAT_EQ(state.rider.pose.time, DT);
  // A strong lean left over from the last run. If the new run merely let the springs settle, one
  // frame later the roll would still be far from 0.
  state.rider.pose.roll = {0.3f, 1.0f};
  state.rider.pose_reset = false;
  step({tesmo::KeyCode::Digit1});
  // The pose's clock runs on across the new run; only the springs are put to rest.
  EXPECT_FLOAT_EQ(state.rider.pose.time, 2.0f * DT);
  EXPECT_NEAR(state.rider.pose.roll.value, 0.0f, 1e-3f);
  EXPECT_TRUE(state.rider.pose_reset);
}

// Updates the interface with zero seconds before reading, so no interface time passes between the
// bail and the check. A popup that is no text widget gives "?", which equals none of the expected
// messages, so the test fails cleanly instead of following a null pointer.
std::string popup_of(tesmo::ui::UserInterface& ui, const GameState& state) {
  ui.update(ui.screen_size(), 0.0f);
  const auto* text = dynamic_cast<const tesmo::ui::Text*>(ui.node(state.hud.popup.widget).get());
  return text ? text->text() : "?";
}

// The lost combo is points times multiplier, 470 * 2 = 940, and is named only when there was one.
// The 3 seconds appear only in a timed run.
TEST_F(Ride, BailMessages) {
  struct Case {
    bool timed;
    uint32_t combo_points, combo_mult;
    const char* want;
  } cases[] = {{false, 0, 0, "CONED!\n"}, {true, 0, 0, "CONED!\n-3s"}, {true, 470, 2, "CONED!\ncombo lost: 940   -3s"},
               {false, 470, 2, "CONED!\ncombo lost: 940"}};
  for (const Case& c : cases) {
    // A bail is ignored while crashed, so each case has to put the rider back on the board first.
    state.phase = RidePhase::Riding;
    state.timed = c.timed;
    state.combo_points = c.combo_points;
    state.combo_mult = c.combo_mult;
    bail(state, scene, ui, "CONED!");
    EXPECT_EQ(popup_of(ui, state), c.want);
    EXPECT_FLOAT_EQ(state.popup_timer, 2.2f);
    EXPECT_EQ(state.combo_points, 0u);
  }
}

TEST_F(Ride, RespawnSquaresTheHeading) {
  struct Case {
    float heading, want;
  } cases[] = {{0.7f, 0.0f}, {0.8f, PI / 2.0f}, {-2.5f, -PI}};
  for (const Case& c : cases) {
    state.phase = RidePhase::Riding;
    state.timed = false;
    state.rider.heading = c.heading;
    bail(state, scene, ui, "WIPEOUT!");
    for (int i = 0; i < 200 && state.phase == RidePhase::Crashed; ++i) step();
    ASSERT_EQ(state.phase, RidePhase::Riding);
    EXPECT_NEAR(state.rider.heading, c.want, 0.05f) << c.heading;
    EXPECT_FLOAT_EQ(state.cam_yaw, c.want);
  }
}

// A lane closure on the avenue: jersey barriers on the lane line at x 4 from z 252 for 22 m, as
// the city puts them, the rider stopped against the first one, and buses with taxis behind them
// queued in the lanes either side, stopped for the rider.
class LaneClosure : public Ride {
 protected:
  static constexpr float LINE_X = 4.0f, BARRIERS_FROM = 252.0f;

  // The start is set before the key is pressed, because the new run places the rider there. A free
  // ride has no clock that could end the longer tests, and the streamed traffic is removed so that
  // the only cars are those a test queues.
  void SetUp() override {
    state.rider.start = {LINE_X, 0.0f, BARRIERS_FROM - 0.25f};
    step({tesmo::KeyCode::Digit2});
    ASSERT_EQ(state.phase, RidePhase::Riding);
    state.city.traffic.clear();
  }
  // The cell whose records the queries look at first for the point.
  CityCell& cell_at(float x, float z) {
    // Floor rather than a plain cast: x 4 gives -9.3 over the pitch, which belongs to the column
    // below zero, while a cast would cut it to 0. `at` throws if that cell is not streamed in.
    const CellKey key{static_cast<int64_t>(std::floor((x - 13.3f) / COLUMN_PITCH)),
                      static_cast<int64_t>(std::floor((z - 9.0f) / ROW_PITCH))};
    return state.city.cells.at(key);
  }
  void barriers(float from, int count) {
    for (int i = 0; i < count; ++i) {
      // Each barrier reaches 1.2 m either way from its centre, so a pitch of 2.45 leaves gaps of 5
      // cm. From 252 the first spans 252 to 254.4, and the ninth ends at 274.
      const float z = from + 1.2f + 2.45f * static_cast<float>(i);
      cell_at(LINE_X, z).obstacles.push_back(box_around(LINE_X, z, 0.25f, 1.2f, 0.96f, ObstacleKind::Barrier));
    }
  }
  // Cars nose to tail in both lanes, the first front at `front`, going back `length` metres.
  void queue(float front, float length) {
    for (const float lane : {LINE_X - 2.0f, LINE_X + 2.0f}) {
      float nose = front;
      bool first = true;
      // For a front at 251.5 the bus is centred at 245.2, and the next nose is at 251.5 - 12.6 -
      // 1.5 = 237.4. Taxis follow every 6.3 m. The test looks at the nose, so the last car's tail
      // may reach beyond `length`.
      while (nose > front - length) {
        TrafficCar car;
        car.half_width = first ? 1.3f : 0.95f;
        car.half_length = first ? 6.3f : 2.4f;
        car.kind = first ? ObstacleKind::Bus : ObstacleKind::Taxi;
        car.lane = lane;
        car.along = nose - car.half_length;
        car.cruise = 8.0f;
        car.along_z = true;
        state.city.traffic.push_back(car);
        nose -= 2.0f * car.half_length + 1.5f;
        first = false;
      }
    }
  }
  // Crashes into what stands at the rider and waits for the respawn.
  void crash_and_respawn() {
    bail(state, scene, ui, "JERSEY'D!");
    for (int i = 0; i < 200 && state.phase == RidePhase::Crashed; ++i) step();
    ASSERT_EQ(state.phase, RidePhase::Riding);
  }
};

TEST_F(LaneClosure, TheRiderGetsOutPastTheBarriersInsteadOfCrashingAgainAndAgain) {
  barriers(BARRIERS_FROM, 9);
  queue(BARRIERS_FROM - 0.5f, 120.0f);
  // A copy to compare with, index by index: while the rider is down no car may move, and the list
  // must keep its order.
  const std::vector<TrafficCar> queued = state.city.traffic;
  bail(state, scene, ui, "JERSEY'D!");
  // Ten seconds of full throttle straight ahead: the crash time, then a ride on.
  for (int i = 0; i < 600; ++i) {
    step({}, {tesmo::KeyCode::KeyW});
    if (state.phase == RidePhase::Crashed) {
      for (size_t c = 0; c < queued.size(); ++c)
        ASSERT_EQ(state.city.traffic[c].along, queued[c].along) << "the cars wait for the fallen rider";
    }
  }
  // Only the bail made by hand above; a respawn in front of the same barrier would ride into it
  // and count a second one.
  EXPECT_EQ(state.crashes, 1u);
  EXPECT_EQ(state.phase, RidePhase::Riding);
  EXPECT_GT(state.rider.pos.z, BARRIERS_FROM + 22.0f);
  EXPECT_FLOAT_EQ(state.rider.pos.x, LINE_X);
}

// Candidate spots lie 1.5 m apart along the heading, behind and ahead. With nine barriers ending
// at 274, the 15th spot ahead is 274.25, too close to the last one, so the 16th at 275.75 is
// taken. In the long closure the last taxi's tail is at 201.1 and the rider ends at 194.75, 57 m
// back, while the barriers ahead run on to about 399.
TEST_F(LaneClosure, RespawnSpots) {
  struct Case {
    const char* what;
    int barriers;       // from z 252 on
    float queue;        // metres of queued cars behind z 251.5, 0: none
    bool touching;      // the rider lies against the first barrier
    float want_z;
  } cases[] = {
      // The first spot behind with nothing within the body's reach.
      {"free behind", 9, 0.0f, true, BARRIERS_FROM - 0.25f - 1.5f},
      // Every spot behind taken by cars, and nothing solid at the rider: it stays.
      {"cars beside, nothing at the rider", 9, 120.0f, false, BARRIERS_FROM - 4.0f},
      // Cars behind and the barrier at the rider: past the barriers, the nearest free spot.
      {"cars behind, barrier ahead", 9, 120.0f, true, BARRIERS_FROM - 0.25f + 1.5f * 16.0f},
      // A closure longer than the queue: the nearest free spot is behind the cars.
      {"long closure", 60, 50.0f, true, BARRIERS_FROM - 0.25f - 1.5f * 38.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // All cases share one city, so the barriers of the case before are taken out of every cell
    // first.
    for (auto& [key, cell] : state.city.cells)
      std::erase_if(cell.obstacles, [](const Obstacle& o) { return o.kind == ObstacleKind::Barrier; });
    state.city.traffic.clear();
    barriers(BARRIERS_FROM, c.barriers);
    if (c.queue > 0.0f) queue(BARRIERS_FROM - 0.5f, c.queue);
    state.rider.pos = {LINE_X, 0.0f, c.touching ? BARRIERS_FROM - 0.25f : BARRIERS_FROM - 4.0f};
    // Facing +z, towards the barriers, so that "behind" means a smaller z.
    state.rider.heading = 0.0f;
    crash_and_respawn();
    EXPECT_FLOAT_EQ(state.rider.pos.x, LINE_X);
    EXPECT_NEAR(state.rider.pos.z, c.want_z, 0.01f);  // the respawn's update rode on a little
  }
}

// 0 stands for no best score and is also the answer to anything malformed. 4294967296 is one more
// than 32 bits hold and gives 0 rather than wrapping. A leading plus is accepted, and Unicode
// spaces are trimmed like plain ones.
TEST(BestFile, ParsesOnlyOneUnsignedNumber) {
  struct Case {
    const char* text;
    uint32_t want;
  } cases[] = {{"1234\n", 1234}, {"  812 \n", 812}, {"812a", 0}, {"-5", 0}, {"12.5", 0}, {"", 0},
               {"4294967296", 0}, {"4294967295", 4294967295u}, {"+7", 7}, {"\u00a0812\u3000\n", 812}};
  for (const Case& c : cases) EXPECT_EQ(parse_best(c.text), c.want) << c.text;
}

TEST(BestFile, RoundTrip) {
  tesmo::test::ScratchFolder folder;
  // The scratch folder starts without the file, and a missing file reads as 0.
  EXPECT_EQ(read_best_file(), 0u);
  write_best_file(4294967295u);
  std::ifstream file("ravonta_best.txt", std::ios::binary);
  std::string content((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  EXPECT_EQ(content, "4294967295");
  EXPECT_EQ(read_best_file(), 4294967295u);
  std::filesystem::remove("ravonta_best.txt");
  // A folder where the file should be reads as no best score, without throwing.
  std::filesystem::create_directory("ravonta_best.txt");
  EXPECT_EQ(read_best_file(), 0u);
  std::filesystem::remove("ravonta_best.txt");
}

// Sample 1764 is checked at 0.04 s, which makes 44100 samples a second: 13230 samples are 0.3 s,
// 17640 are 0.4 s and 8820 are 0.2 s. The exact values pin the formulas, so a change to a
// generator shows up here.
TEST(Synth, EffectSamples) {
  const auto slice = synth_sfx_slice();
  ASSERT_EQ(slice.size(), 13230u);
  EXPECT_EQ(slice[0], 0.0f);
  EXPECT_NEAR(slice[1764], 0.5f * std::sin(5529.203125f * 0.04f) * std::exp(-0.36f), 1e-5f);
  EXPECT_NEAR(slice.back(), -0.0063f, 0.0005f);
  EXPECT_EQ(synth_sfx_trick()[0], 0.25f);
  EXPECT_EQ(synth_sfx_trick().size(), 17640u);
  // The first noise value of land comes from one xorshift step from 7: 1892583.
  const float u = 2.0f * 1892583.0f / 4294967296.0f - 1.0f;
  // The 32-bit value is mapped to the range from -1 to 1: 1892583 gives about -0.9991, and the
  // first sample is then about -0.1998.
  EXPECT_NEAR(synth_sfx_land()[0], 0.2f * u, 1e-6f);
  EXPECT_EQ(synth_sfx_land().size(), 8820u);
  // Only 0.15 of the first noise value, about -0.988, reaches the first sample of the crash:
  // -0.148, then times 1.6 gives about -0.237.
  const float m = (2.0f * 25193669.0f / 4294967296.0f - 1.0f) * 0.15f;
  EXPECT_NEAR(synth_sfx_crash()[0], 1.6f * m, 1e-6f);
  const auto hum = synth_hum();
  EXPECT_NEAR(hum[0], 0.021f, 1e-6f);
  EXPECT_NEAR(hum[20], 0.1602f, 0.0005f);
  EXPECT_NEAR(hum[200], 0.0219f, 0.0005f);
  EXPECT_TRUE(make_mono_buffer(slice));
}

TEST(Sky, FacePixels) {
  const auto face = make_sky_face();
  ASSERT_EQ(face.size(), 65536u);
  // The first pixel of a row. A face is 128 by 128 pixels of 4 bytes, 65536 in all, so a row takes
  // 512 bytes. Rows 63 and 64 are the two middle ones and the brightest; the colours at the top
  // and bottom edges are equal.
  auto pixel = [&](int row) { return std::vector<uint8_t>(face.begin() + row * 512, face.begin() + row * 512 + 4); };
  EXPECT_EQ(pixel(63), (std::vector<uint8_t>{76, 63, 57, 255}));
  EXPECT_EQ(pixel(64), (std::vector<uint8_t>{76, 63, 57, 255}));
  EXPECT_EQ(pixel(0), (std::vector<uint8_t>{3, 4, 9, 255}));
  EXPECT_EQ(pixel(127), (std::vector<uint8_t>{3, 4, 9, 255}));
  EXPECT_EQ(make_sky_cap().size(), 65536u);
  EXPECT_EQ(make_grading_strip().size(), 16384u);
  const auto strip = make_grading_strip();
  // Black stays near black and white near white; alpha is always opaque.
  EXPECT_LT(strip[0], 8);
  // The last pixel of a strip 256 wide and 16 high: (15 * 256 + 255) * 4 = 16380, the start of the
  // final 4 of its 16384 bytes.
  EXPECT_GT(strip[(15 * 256 + 255) * 4], 245);
  EXPECT_EQ(strip[3], 255);
}

}  // namespace
}  // namespace ravonta::game
