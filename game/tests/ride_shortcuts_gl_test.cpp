// The ride's frames at the window's size and at one that is no multiple of 8, for both effects
// settings, at several moments of a ride past a lamp-lit crossing (a fixed seed and start, the
// autopilot riding): each frame is drawn as the game draws it and again with the renderer's
// frame shortcuts off, and the two must be the same pixel for pixel. The one difference let
// through is the G-buffer's walk nearest first, which may keep the other of two fragments of one
// bundle at exactly equal depth (single pixels at coplanar seams): the pixels where a third
// drawing, shortcuts off but that walk on, differs from the one without any. Each drawing
// captures the reflection probe anew, so the probe's faces are held too. The other shortcuts of
// the frame (the bloom's and the tone map's blocks, the ambient quad on the far plane, the
// decals' quads, the programs chosen for constant inputs, the runs of instances, the directional
// light's near and far draws) have no drawing without them and stay on in all three.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/log.hpp"
#include "engine/frame_renderer.hpp"
#include "game/tests/windowed_ride.hpp"
#include "renderer/quality_settings.hpp"
#include "resource/testing/fakes.hpp"

namespace ravonta::game {
namespace {

using test::FramePicture;
using test::WindowedRide;

// The ride is stepped as a recording of 30 frames a second steps it (RAVONTA_CAPTURE_FPS=30); the
// moments are steps from the start. At the last two a lamp lights the rider's bent leg, whose
// skin lies outside the leg's bind pose: a box of the bind pose and the bones' origins cuts 32 and
// 123 pixels of that light away at 1280x720 with FX=low.
constexpr float RECORDING_STEP = 1.0f / 30.0f;
constexpr int RIDE_MOMENTS[] = {75, 200, 223};

struct RideCase {
  const char* fx;
  uint32_t width, height;
};

std::string case_name(const RideCase& c) {
  return fmt::format("{}_{}x{}", c.fx ? c.fx : "default", c.width, c.height);
}

class RideShortcutsGlTest : public ::testing::TestWithParam<RideCase> {};

TEST_P(RideShortcutsGlTest, TheShortcutsKeepThePicturesOfTheFrameWithoutThem) {
  const RideCase c = GetParam();
  const std::filesystem::path build_folder = std::filesystem::current_path();
  const auto start = std::chrono::steady_clock::now();
  tesmo::test::ScratchFolder folder;
  std::filesystem::create_directory_symlink(std::filesystem::path(TESMO_ASSETS_PARENT_DIR) / "assets", "assets");
  tesmo::test::LogCapture log;
  {
    WindowedRide ride(c.fx, c.width, c.height, {{"RAVONTA_SEED", "4242"}, {"RAVONTA_START", "0,400"}}, RECORDING_STEP);
    ASSERT_TRUE(ride.ready());
    // The first update gives the renderer the game's settings; the shortcuts are switched over them.
    ride.step();
    const tesmo::QualitySettings game_settings = ride.renderer().quality_settings();
    auto drawn_with = [&](tesmo::FrameShortcuts shortcuts) {
      tesmo::QualitySettings settings = game_settings;
      settings.shortcuts = shortcuts;
      EXPECT_TRUE(ride.renderer().set_quality_settings(settings).is_ok());
      ride.request_probe_capture();
      ride.draw();
      return ride.picture();
    };
    const tesmo::FrameShortcuts all;
    const tesmo::FrameShortcuts none{false, false, false, false};
    tesmo::FrameShortcuts walk_alone = none;
    walk_alone.nearest_first = true;

    int steps = 1;
    for (int moment : RIDE_MOMENTS) {
      while (steps < moment) {
        ride.step();
        ++steps;
      }
      SCOPED_TRACE(fmt::format("{} at step {}", case_name(c), moment));
      const FramePicture fast = drawn_with(all);
      const FramePicture full = drawn_with(none);
      const FramePicture walked = drawn_with(walk_alone);
      ASSERT_EQ(fast.width, c.width);
      ASSERT_EQ(fast.height, c.height);
      ASSERT_EQ(full.rgb.size(), fast.rgb.size());
      ASSERT_EQ(walked.rgb.size(), fast.rgb.size());
      std::size_t ties = 0, differing = 0;
      std::string first;
      for (std::size_t i = 0; i < fast.rgb.size(); i += 3) {
        if (std::memcmp(&walked.rgb[i], &full.rgb[i], 3) != 0) {
          ++ties;
          continue;
        }
        if (std::memcmp(&fast.rgb[i], &full.rgb[i], 3) == 0) continue;
        if (differing++ < 8) first += fmt::format(" ({}, {})", (i / 3) % c.width, (i / 3) / c.width);
      }
      // Ties of one bundle are single pixels at seams: a few, never a region.
      EXPECT_LT(ties, std::size_t{c.width} * c.height / 1000);
      if (differing > 0) {
        const std::string stem = (build_folder / fmt::format("ride_shortcuts_{}_{}", case_name(c), moment)).string();
        test::write_picture_png(fast, stem + ".shortcuts.png");
        test::write_picture_png(full, stem + ".without.png");
        ADD_FAILURE() << differing << " pixels differ from the frame without shortcuts (" << ties
                      << " ties of the walk let through), first at" << first << "; the frames are in " << stem
                      << ".*.png";
      }
    }
  }
  std::filesystem::remove_all("data");
  std::filesystem::remove("assets");
  std::fprintf(stderr, "%s: %.1f s\n", case_name(c).c_str(),
               std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
}

INSTANTIATE_TEST_SUITE_P(Rides, RideShortcutsGlTest,
                         ::testing::Values(RideCase{"low", 1280, 720}, RideCase{nullptr, 1280, 720},
                                           RideCase{"low", 643, 361}, RideCase{nullptr, 643, 361}),
                         [](const ::testing::TestParamInfo<RideCase>& info) {
                           return fmt::format("{}{}x{}", info.param.fx ? "Low" : "Default", info.param.width,
                                              info.param.height);
                         });

}  // namespace
}  // namespace ravonta::game
