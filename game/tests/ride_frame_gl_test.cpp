// The ride's frame, drawn on llvmpipe as the game draws it (its city, lights, probe and HUD, the
// autopilot riding) at a fixed seed, start and time, small, for both effects settings, and
// compared pixel for pixel with the pictures kept in data/: work on the renderer's speed must
// keep them. Where a change is meant to alter them, data/bless_ride_frames.sh draws them again
// (TESMO_BLESS=1 writes the pictures instead of comparing).
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/log.hpp"
#include "core/testing/own_process.hpp"
#include "game/tests/windowed_ride.hpp"
#include "resource/testing/fakes.hpp"
#include "texture/decode.hpp"

namespace ravonta::game {
namespace {

constexpr uint32_t FRAME_WIDTH = 320, FRAME_HEIGHT = 180;
// The first two frames show the title without the city; the third is the ride's first.
constexpr int RIDE_FRAMES = 3;

using test::FramePicture;
using test::WindowedRide;

std::string ride_golden_path(std::string_view name) {
  const char* root = std::getenv("TESMO_SOURCE_DIR");
  return fmt::format("{}/game/tests/data/ride_frame_{}.png", root ? root : ".", name);
}

std::vector<uint8_t> golden_file_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::optional<FramePicture> read_golden_png(const std::string& path) {
  const std::vector<uint8_t> bytes = golden_file_bytes(path);
  if (bytes.empty()) return std::nullopt;
  tesmo::TextureImportOptions options;
  options.minification_filter = tesmo::TextureMinificationFilter::Linear;  // level 0 alone
  auto texture = tesmo::load_texture_from_memory(bytes, options);
  if (texture.is_err() || texture.value().pixel_kind != tesmo::TexturePixelKind::RGB8) return std::nullopt;
  const auto* rectangle = texture.value().kind.get_if<tesmo::TextureKind::Rectangle>();
  if (!rectangle) return std::nullopt;
  return FramePicture{rectangle->width, rectangle->height, texture.value().bytes.bytes};
}

// The ride's frame drawn with the effects `fx` (none: every effect) and compared with its picture.
void check_the_rides_frame(const char* fx) {
  const std::string name = fx ? fmt::format("fx_{}", fx) : "fx_default";
  const std::filesystem::path build_folder = std::filesystem::current_path();
  FramePicture drawn;
  {
    // The game writes where it runs: in a folder of its own, with the generated models.
    tesmo::test::ScratchFolder folder;
    std::filesystem::create_directory_symlink(std::filesystem::path(TESMO_ASSETS_PARENT_DIR) / "assets", "assets");
    tesmo::test::LogCapture log;
    {
      WindowedRide ride(fx, FRAME_WIDTH, FRAME_HEIGHT);
      ASSERT_TRUE(ride.ready());
      for (int i = 0; i < RIDE_FRAMES; ++i) ASSERT_NO_FATAL_FAILURE(ride.step_and_draw());
      drawn = ride.picture();
    }
    std::filesystem::remove_all("data");
    std::filesystem::remove("assets");
  }
  ASSERT_EQ(drawn.width, FRAME_WIDTH);
  ASSERT_EQ(drawn.height, FRAME_HEIGHT);

  const std::string golden = ride_golden_path(name);
  if (const char* bless = std::getenv("TESMO_BLESS"); bless && std::string(bless) == "1") {
    ASSERT_NO_FATAL_FAILURE(test::write_picture_png(drawn, golden));
    GTEST_SKIP() << "wrote " << golden;
  }
  const std::optional<FramePicture> kept = read_golden_png(golden);
  ASSERT_TRUE(kept) << "no picture at " << golden;
  ASSERT_EQ(kept->width, drawn.width);
  ASSERT_EQ(kept->height, drawn.height);
  std::size_t differing = 0;
  std::string first;
  for (std::size_t i = 0; i < drawn.rgb.size(); i += 3)
    if (std::memcmp(&drawn.rgb[i], &kept->rgb[i], 3) != 0) {
      if (differing++ < 8) first += fmt::format(" ({}, {})", (i / 3) % FRAME_WIDTH, (i / 3) / FRAME_WIDTH);
    }
  if (differing > 0) {
    const std::string actual = (build_folder / fmt::format("ride_frame_{}.actual.png", name)).string();
    test::write_picture_png(drawn, actual);
    ADD_FAILURE() << differing << " pixels differ from " << golden << ", first at" << first << "; the frame is in "
                  << actual;
  }
}

class RideFrameGlTest : public ::testing::TestWithParam<const char*> {};

TEST_P(RideFrameGlTest, TheRidesFrameKeepsItsPixels) {
  // The renderer reads the fisheye's strength once per process, and the ride's frame is drawn
  // with the program's: in a process of its own, where no frame was drawn before.
  tesmo::test::in_own_process([&] { check_the_rides_frame(GetParam()); });
}

// The default (every effect) and RAVONTA_FX=low.
INSTANTIATE_TEST_SUITE_P(Effects, RideFrameGlTest, ::testing::Values(nullptr, "low"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                           return std::string(info.param ? "Low" : "Default");
                         });

}  // namespace
}  // namespace ravonta::game
