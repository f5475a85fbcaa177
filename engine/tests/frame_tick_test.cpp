// The fixed-step tick on an injected clock: 14.103's table in 32-bit floats.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>

#include "engine/tests/support.hpp"

namespace tesmo::test {
namespace {

using namespace std::chrono;

constexpr float STEP = 1.0f / 60.0f;

// Calls the tick directly, without a handler or a real clock. A recording plugin notes the dt of
// each update, so the length of the list is the number of updates and its values tell fixed steps
// from catch-ups.
class FrameTick : public ::testing::Test {
 protected:
  void SetUp() override {
    auto plugin = std::make_unique<RecordingPlugin>();
    plugin->update_hook = [this](PluginContext& context) {
      steps.push_back(context.dt);
      // Runs after the dt has been noted and may change the lag while the tick is still in its
      // loop.
      if (on_update) on_update(context);
      return HookResult{};
    };
    fixture.engine().add_plugin(std::move(plugin));
    fixture.engine().enable_plugins(std::nullopt, true, LoopController::headless(fixture.running));
    // Without this the first tick would add the time since whatever the state held before.
    tick.previous_tick_time = now;
    tick.fixed_time_step = STEP;
    // Taken from a default executor, so the tests follow its threshold of two steps, about 0.0333
    // s.
    tick.catch_up_threshold = Executor(std::nullopt, GraphicsContextParams{}).catch_up_threshold;
    tick.catch_up_frame_interval = 5;
  }

  // One tick after the clock moved on by `elapsed`.
  void run(nanoseconds elapsed) {
    now += elapsed;
    // The clock gives the same instant however often the tick reads it, so the test's own running
    // time never adds to the lag.
    frame_tick(fixture.engine(), LoopController::headless(fixture.running), tick, [this] { return now; });
  }

  EngineFixture fixture;
  TickState tick;
  Instant now = steady_clock::now();
  std::vector<float> steps;
  std::function<void(PluginContext&)> on_update;
};

TEST_F(FrameTick, DefaultsAreThoseOf32BitFloats) {
  Executor executor(std::nullopt, GraphicsContextParams{});
  EXPECT_EQ(executor.desired_update_rate, 60.0f);
  // Doubling a float only raises its exponent by one: 1/60 has the bits 0x3C888889, twice that has
  // 0x3D088889.
  EXPECT_EQ(std::bit_cast<uint32_t>(executor.catch_up_threshold), 0x3D088889u);
  EXPECT_EQ(fixed_time_step_of(executor.desired_update_rate), 0.016666668f);
  EXPECT_EQ(executor.catch_up_threshold, 2.0f * fixed_time_step_of(executor.desired_update_rate));
  EXPECT_EQ(executor.catch_up_frame_interval, 5u);
  EXPECT_TRUE(executor.resource_hot_reloading);
  EXPECT_FALSE(executor.has_event_loop());
}

TEST_F(FrameTick, BelowAStepNothingRuns) {
  tick.lag = 0.01f;
  run(nanoseconds(0));
  EXPECT_TRUE(steps.empty());
  EXPECT_EQ(tick.lag, 0.01f);
}

TEST_F(FrameTick, ExactlyOneStepRunsOneUpdate) {
  tick.lag = STEP;
  run(nanoseconds(0));
  EXPECT_EQ(steps, std::vector<float>{STEP});
  EXPECT_EQ(tick.lag, 0.0f);
}

// The frames since the last catch-up are 12 - 7 = 5, which just reaches the interval. The whole 10
// s go into one update, the lag drops to zero and frame 12 is kept as the last catch-up.
TEST_F(FrameTick, AStallAfterTheIntervalIsOneCatchUp) {
  tick.frame_counter = 12;
  tick.last_catch_up_frame = 7;
  run(seconds(10));
  ASSERT_EQ(steps.size(), 1u);
  EXPECT_FLOAT_EQ(steps[0], 10.0f);
  EXPECT_EQ(tick.lag, 0.0f);
  EXPECT_EQ(tick.last_catch_up_frame, 12u);
}

TEST_F(FrameTick, AStallWithinTheIntervalRunsFixedSteps) {
  // Both counters start at 0: the first five frames are within the interval.
  tick.frame_counter = 4;
  run(seconds(10));
  // One less than 10 s times 60: each subtraction rounds in 32 bits, and after 599 steps the lag
  // left is just under one step.
  EXPECT_EQ(steps.size(), 599u);
  for (float step : steps) ASSERT_EQ(step, STEP);
  EXPECT_NEAR(tick.lag, 0.0166f, 0.0005f);
  EXPECT_LT(tick.lag, STEP);
  EXPECT_EQ(tick.last_catch_up_frame, 0u);
}

// Comparisons with NaN are false, so neither a step nor a catch-up starts. At frame 100 the
// interval would allow a catch-up, so only the lag holds it back.
TEST_F(FrameTick, ANaNLagRunsNothing) {
  tick.lag = std::nanf("");
  tick.frame_counter = 100;
  run(seconds(1));
  EXPECT_TRUE(steps.empty());
  EXPECT_TRUE(std::isnan(tick.lag));
}

TEST_F(FrameTick, LagsAroundTheThreshold) {
  struct Row {
    float lag;
    uint64_t frame;
    std::vector<float> steps;
    float left;
  };
  const Row rows[] = {
      {0.04f, 10, {0.04f}, 0.0f},                  // a catch-up with the whole lag
      {0.04f, 3, {STEP, STEP}, 0.006666664f},      // within the interval: two steps
      {0.05f, 3, {STEP, STEP}, 0.016666664f},      // three steps' lag: two updates, just under one left
      {0.033f, 100, {STEP}, 0.033f - STEP},        // below the threshold: never a catch-up
  };
  for (const Row& row : rows) {
    steps.clear();
    tick.lag = row.lag;
    tick.frame_counter = row.frame;
    // The catch-up of the first row sets this to 10. Without the reset the later rows would be
    // measured from there.
    tick.last_catch_up_frame = 0;
    run(nanoseconds(0));
    EXPECT_EQ(steps, row.steps) << row.lag << " at frame " << row.frame;
    // Compared exactly on purpose: what is left depends on each subtraction being made in 32-bit
    // floats.
    EXPECT_EQ(tick.lag, row.left) << row.lag << " at frame " << row.frame;
  }
}

// The tick reads the lag again after each update. A lag made negative by the plugin ends at zero
// and is not carried over as a debt.
TEST_F(FrameTick, UpdatesMayChangeTheLag) {
  on_update = [](PluginContext& context) { context.lag = -1.0f; };
  tick.lag = 0.02f;
  run(nanoseconds(0));
  EXPECT_EQ(steps.size(), 1u);
  EXPECT_EQ(tick.lag, 0.0f);

  int raised = 0;
  on_update = [&](PluginContext& context) {
    // The first two updates each give a step back, so one step of lag becomes three updates.
    if (raised++ < 2) context.lag += STEP;
  };
  steps.clear();
  tick.lag = STEP;
  run(nanoseconds(0));
  EXPECT_EQ(steps.size(), 3u);
}

// A previous tick 5 s in the future counts as no time passed. The stored time still moves to the
// present, so the next tick measures from there.
TEST_F(FrameTick, TheClockGoingBackAddsNothing) {
  tick.lag = 0.01f;
  tick.previous_tick_time = now + seconds(5);
  run(nanoseconds(0));
  EXPECT_TRUE(steps.empty());
  EXPECT_EQ(tick.lag, 0.01f);
  EXPECT_EQ(tick.previous_tick_time, now);
}

TEST_F(FrameTick, ElapsedTimeIsAddedInFloats) {
  tick.lag = 0.0f;
  run(milliseconds(1500) + nanoseconds(250));
  // 1.5 s is one catch-up only after five frames; here 90 fixed steps.
  EXPECT_EQ(steps.size(), 90u);
  // Whole seconds and the rest are turned into floats apart and then added. The loop below repeats
  // the 90 subtractions one by one, since a single product could round differently.
  const float added = 1.0f + 500'000'250.0f / 1'000'000'000.0f;
  float left = added;
  for (size_t i = 0; i < 90; ++i) left -= STEP;
  EXPECT_EQ(tick.lag, left);
}

// The redraw does not depend on an update having run, only on a window being there. The id is kept
// in a variable because the context is gone by the second check.
TEST_F(FrameTick, AWindowIsAskedForARedrawOnEveryTick) {
  fixture.engine().add_plugin(std::make_unique<RecordingPlugin>("second"));
  ASSERT_TRUE(fixture.engine().initialize_graphics_context(fixture.loop).is_ok());
  WindowId window = fixture.engine().graphics_context.initialized()->window.id();
  tick.lag = 0.0f;
  run(nanoseconds(0));
  EXPECT_TRUE(steps.empty());
  EXPECT_TRUE(fixture.loop.take_redraw_request(window));
  ASSERT_TRUE(fixture.engine().destroy_graphics_context().is_ok());
  run(nanoseconds(0));
  EXPECT_FALSE(fixture.loop.take_redraw_request(window));
}

}  // namespace
}  // namespace tesmo::test
