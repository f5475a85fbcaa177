// Software renders of the written models: every model must show something from a three-quarter
// view, lit parts must glow where the night look needs them, and the pictures are written to
// the build folder (make_assets_views.png, make_assets_closeups.png) for a person to look at.
#include <algorithm>
#include <cctype>
#include <string>
#include <tuple>

#include <gtest/gtest.h>

#include "core/save_file.hpp"
#include "tools/make_assets/tests/raster.hpp"

namespace make_assets::testing {
namespace {

constexpr float YAW = 0.65f;
constexpr float PITCH = 0.5f;

std::string upper(std::string s) {
  for (auto& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

void save_png(const Image& img, const std::string& file) {
  const auto bytes = img.png();
  ASSERT_TRUE(tesmo::save_file(std::filesystem::path(TESMO_BUILD_DIR) / file, bytes).is_ok());
}

TEST(ModelViews, EveryModelShowsFromAThreeQuarterView) {
  const auto names = model_names();
  ASSERT_FALSE(names.empty());
  constexpr int TILE = 160;
  constexpr int COLUMNS = 10;
  const int rows = (static_cast<int>(names.size()) + COLUMNS - 1) / COLUMNS;
  Image sheet(COLUMNS * TILE, rows * (TILE + 12), {12, 12, 16});
  for (size_t i = 0; i < names.size(); ++i) {
    SCOPED_TRACE(names[i]);
    const GlbFile glb = load_model(names[i]);
    RenderStats st;
    const Image tile = render_model(glb, TILE, YAW, PITCH, &st);
    // A flat ground piece seen from above still covers a good share of its tile.
    EXPECT_GT(st.covered, TILE * TILE / 50);
    const int x = static_cast<int>(i % COLUMNS) * TILE;
    const int y = static_cast<int>(i / COLUMNS) * (TILE + 12);
    paste(sheet, tile, x, y);
    sheet.text(x + 3, y + TILE + 3, upper(names[i]).substr(0, 26), {220, 220, 200});
  }
  save_png(sheet, "make_assets_views.png");
}

// Parts that carry light at night: lit signs, lamps, lenses and windows.
TEST(ModelViews, NightLightsGlow) {
  // Each from where its lights face: the lamp from below, the signal from the traffic's side.
  const std::tuple<const char*, float, float> views[] = {{"lamp", YAW, -0.35f},        {"slice", YAW, 0.6f},
                                                         {"signal", 3.6f, 0.1f},        {"taxi", YAW, 0.3f},
                                                         {"shop_pizza", 1.2f, 0.2f},   {"upper_neon_blade", 1.2f, 0.2f},
                                                         {"tower0", 1.2f, 0.2f}};
  for (const auto& [name_text, yaw, pitch] : views) {
    const std::string name = name_text;
    SCOPED_TRACE(name);
    const auto names = model_names();
    if (!std::binary_search(names.begin(), names.end(), name)) {
      ADD_FAILURE() << "missing";
      continue;
    }
    RenderStats st;
    render_model(load_model(name), 200, yaw, pitch, &st);
    EXPECT_GT(st.glowing, 10);
  }
}

TEST(ModelViews, CloseUps) {
  const std::pair<const char*, float> views[] = {{"shop_pizza", 0.9f}, {"taxi", 0.7f}, {"rider", 1.45f}};
  constexpr int SIZE = 360;
  Image sheet(SIZE * 3, SIZE, {12, 12, 16});
  for (int i = 0; i < 3; ++i) {
    const auto names = model_names();
    if (!std::binary_search(names.begin(), names.end(), std::string(views[i].first))) continue;
    paste(sheet, render_model(load_model(views[i].first), SIZE, views[i].second, 0.25f), SIZE * i, 0);
  }
  save_png(sheet, "make_assets_closeups.png");
}

}  // namespace
}  // namespace make_assets::testing
