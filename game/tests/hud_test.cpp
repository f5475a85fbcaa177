// The heads-up display: street names of the grid, the layout for the window size, and the texts
// of the ride (status line, clock, end screen).
#include <gtest/gtest.h>

#include "game/game/hud.hpp"
#include "game/game/ride.hpp"
#include "game/game/setup.hpp"
#include "ui/text_widget.hpp"
#include "ui/user_interface.hpp"

namespace ravonta::game {
namespace {

namespace ui = tesmo::ui;

// The x picks the avenue and the z the cross street; a point on both gets the two names joined by
// "&". Cross streets lie 58 m apart from z = 0: 580 is row 10, W 11TH ST, and 3190 is row 55, OAK
// ST. A point on neither gives an empty name.
TEST(Hud, StreetNames) {
  struct Case {
    float x, z;
    bool tunnel;
    const char* want;
  } cases[] = {
      {0, 58, false, "BROADWAY & W 2ND ST"},
      {0, 80, false, "BROADWAY"},
      {40, 58, false, "W 2ND ST"},
      {55, 30, false, "ALLEY"},
      {30, 30, false, ""},
      {10, 3000, false, "NORTH RIVER BRIDGE"},
      {40, 3000, false, "THE RIVER"},
      {-110, 580, false, "LEXINGTON AVE & W 11TH ST"},
      {0, 1218, false, "BROADWAY & W 22ND ST"},
      {0, 3190, false, "MAIN ST & OAK ST"},
      {0, 0, false, "BROADWAY & HARBOR DR"},
      {-110, 3000, true, "LEXINGTON TUNNEL"},
      {500, 58, false, "W 2ND ST"},  // beyond the last avenue: only the cross street
      {0, -100, false, "BROADWAY"},  // south of the grid: avenues only
      {30, -100, false, ""},
  };
  // The coordinates go into the failure message because several cases expect the same name.
  for (const Case& c : cases) EXPECT_EQ(street_name(c.x, c.z, c.tunnel), c.want) << c.x << ", " << c.z;
}

// Row n carries the number n + 1, so row 1 is W 2ND ST. The ending follows the number: 11, 12 and
// 13 take TH, while 21 takes ST and 23 takes RD. From row 54 the names come from a list that
// repeats after twelve rows, which is why 54 and 66 are both MAPLE LN and 65 still has a name of
// its own.
TEST(Hud, RowStreetNames) {
  struct Case {
    int64_t row;
    const char* want;
  } cases[] = {
      {0, "HARBOR DR"},  {1, "W 2ND ST"},     {2, "W 3RD ST"},    {3, "W 4TH ST"},     {10, "W 11TH ST"},
      {11, "W 12TH ST"}, {12, "W 13TH ST"},   {20, "W 21ST ST"},  {22, "W 23RD ST"},   {50, "RIVERFRONT DR"},
      {54, "MAPLE LN"},  {65, "POPLAR RD"},   {66, "MAPLE LN"},   {55, "OAK ST"},      {53, "W 54TH ST"},
  };
  for (const Case& c : cases) EXPECT_EQ(row_street_name(c.row), c.want) << c.row;
}

// The reference points into the interface's own node, so it shows later layouts too; the handle
// must belong to this interface.
const ui::Widget& widget_of(const ui::UserInterface& interface, ui::WidgetHandle handle) {
  return interface.node(handle).get()->widget;
}

// Sizes are designed for a height of 720 and scale by height / 720, but by no less than 0.5. At
// 1080 the factor is 1.5, so a clock font of 46 becomes 69. At 300 the ratio would be 0.417, so
// 0.5 holds and the font is 23.
TEST(Hud, LayoutScalesWithWindowHeight) {
  ui::UserInterface interface(tesmo::Vector2{1280.0f, 720.0f});
  Hud hud = build_hud(interface);
  interface.update(tesmo::Vector2{1280.0f, 720.0f}, 0.0f);
  EXPECT_FLOAT_EQ(widget_of(interface, hud.status.widget).width, 700.0f);
  EXPECT_FLOAT_EQ(widget_of(interface, hud.best.widget).width, 1256.0f);
  EXPECT_EQ(widget_of(interface, hud.status.widget).desired_position, (tesmo::Vector2{24.0f, 18.0f}));

  struct Case {
    float w, h;
    tesmo::Vector2 panel_position, panel_size;
    float clock_font, popup_y;
  } cases[] = {
      {1920, 1080, {18, 15}, {705, 168}, 69, 285},
      {640, 300, {6, 5}, {235, 56}, 23, 95},
  };
  for (const Case& c : cases) {
    // The layout takes the window size from the interface, so the size has to be set before
    // layout_hud runs.
    interface.set_screen_size({c.w, c.h});
    layout_hud(hud, interface);
    interface.update({c.w, c.h}, 0.0f);
    const ui::Widget& panel = widget_of(interface, hud.panel);
    EXPECT_EQ(panel.desired_position, c.panel_position) << c.h;
    EXPECT_FLOAT_EQ(panel.width, c.panel_size.x) << c.h;
    EXPECT_FLOAT_EQ(panel.height, c.panel_size.y) << c.h;
    const auto* clock = dynamic_cast<const ui::Text*>(interface.node(hud.clock.widget).get());
    ASSERT_NE(clock, nullptr);
    EXPECT_FLOAT_EQ(clock->formatted_text.font_size(), c.clock_font) << c.h;
    EXPECT_FLOAT_EQ(widget_of(interface, hud.popup.widget).desired_position.y, c.popup_y) << c.h;
  }
  // The HUD remembers the size it was last laid out for, here that of the last case.
  EXPECT_EQ(hud.screen_size, (tesmo::Vector2{640.0f, 300.0f}));
}

TEST(Hud, TheTitleFitsTheWindowAndShortPopupsKeepTheirSize) {
  struct Case {
    float w, h;
  } cases[] = {{1280, 720}, {1920, 1080}, {800, 600}, {640, 300}};
  for (const Case& c : cases) {
    ui::UserInterface interface(tesmo::Vector2{c.w, c.h});
    Hud hud = build_hud(interface);
    // The popup's normal font size: 40 at 720, 60 at 1080 and, through the lower limit, 20 at 300.
    const float scaled = 40.0f * std::max(c.h / 720.0f, 0.5f);
    set_text(interface, hud.popup, "CHECKPOINT\n+20s");
    interface.update({c.w, c.h}, 0.0f);
    const auto* popup = dynamic_cast<const ui::Text*>(interface.node(hud.popup.widget).get());
    ASSERT_NE(popup, nullptr);
    EXPECT_FLOAT_EQ(popup->formatted_text.font_size(), scaled) << c.w;

    set_text(interface, hud.popup, TITLE_TEXT);
    interface.update({c.w, c.h}, 0.0f);
    // The text widget is changed in place, so the pointer taken for the short popup now shows the
    // size chosen for the title.
    const float size = popup->formatted_text.font_size();
    EXPECT_LT(size, scaled) << c.w;
    // All twelve lines, the last one ("[2] ... Select end ride") included, lie inside the window.
    ui::FormattedText shown;
    // The title is measured apart from the widget, with the same font and size, to get its extent
    // and line count.
    shown.set_font(interface.default_font());
    shown.set_font_size(size);
    shown.set_text(TITLE_TEXT);
    const tesmo::Vector2 extent = shown.build();
    EXPECT_EQ(shown.lines().size(), 12u);
    EXPECT_LE(extent.x, c.w) << c.w;
    EXPECT_LE(widget_of(interface, hud.popup.widget).desired_position.y + extent.y, c.h) << c.w;
    EXPECT_GT(size, 0.5f * scaled) << "no smaller than it must be";
  }
}

// A change of 0.3 in each direction is too small to count as a resize, so the remembered size
// stays at 1280 by 720.
TEST(Hud, SmallResizeChangesNothing) {
  ui::UserInterface interface(tesmo::Vector2{1280.0f, 720.0f});
  Hud hud = build_hud(interface);
  interface.set_screen_size({1280.3f, 720.3f});
  layout_hud(hud, interface);
  EXPECT_EQ(hud.screen_size, (tesmo::Vector2{1280.0f, 720.0f}));
}

// The state is a timed run, as the clock test relies on, and it is put straight into the ride
// without passing the title.
GameState riding_state() {
  GameState s(1987, true);
  s.phase = RidePhase::Riding;
  return s;
}

// The score is whole metres plus 100 per slice plus trick points: 1234 + 300 + 940 = 2474.
TEST(HudTexts, Score) {
  GameState s = riding_state();
  s.rider.odometer = 1234.9f;
  s.slices = 3;
  s.trick_points = 940;
  EXPECT_EQ(run_score(s), 2474u);
  // A final score, once set, replaces the running sum; it is reset below so that the sum counts
  // again.
  s.final_score = 12;
  EXPECT_EQ(run_score(s), 12u);
  s.final_score.reset();
  // Wrapping arithmetic and saturating metres.
  s.rider.odometer = 1e20f;
  s.slices = 0;
  s.trick_points = 1;
  // The metres stop at the largest unsigned value, and the one trick point then wraps the sum
  // round to 0.
  EXPECT_EQ(run_score(s), 0u);
  s.rider.odometer = std::nanf("");
  // An odometer that is not a number counts as 0 metres, which leaves only the trick point. A
  // negative one does the same below.
  EXPECT_EQ(run_score(s), 1u);
  s.rider.odometer = -5.0f;
  EXPECT_EQ(run_score(s), 1u);
}

TEST(HudTexts, StatusLine) {
  GameState s = riding_state();
  s.rider.pos = {30.0f, 0.0f, 30.0f};  // no street there
  EXPECT_EQ(status_text(s), " 0.0 MPH        0 m\nSLICES 0   SCORE 0\nDOWNTOWN");
  s.rider.pos = {0.0f, 0.0f, 80.0f};
  s.rider.speed = 10.0f;
  s.rider.odometer = 66.6f;
  s.slices = 2;
  // 10 m/s is 22.4 mph. The metres are cut, not rounded, so 66.6 shows as 66 and the score is 66 +
  // 2 * 100 = 266. On a street its name follows the district; off it the separator goes too.
  EXPECT_EQ(status_text(s), "22.4 MPH       66 m\nSLICES 2   SCORE 266\nDOWNTOWN  \u00b7  BROADWAY");
}

// Seconds are cut to whole ones, so 61.9 shows as 1:01, and time below zero shows as 0:00.
TEST(HudTexts, Clock) {
  GameState s = riding_state();
  struct Case {
    float left;
    const char* want;
  } cases[] = {{61.9f, "1:01"}, {9.5f, "0:09"}, {0.0f, "0:00"}, {-1.0f, "0:00"}, {90.0f, "1:30"}};
  for (const Case& c : cases) {
    s.time_left = c.left;
    EXPECT_EQ(clock_text(s), c.want) << c.left;
  }
  s.timed = false;
  EXPECT_EQ(clock_text(s), "FREE RIDE");
  // An autopilot drive hides the clock text even in a free ride, and the title screen hides it as
  // well.
  s.autopilot = 10.0f;
  EXPECT_EQ(clock_text(s), "");
  s.autopilot.reset();
  s.phase = RidePhase::Title;
  EXPECT_EQ(clock_text(s), "");
}

// The note on a new best is pasted behind the score as given, so it brings its own leading spaces.
// Without a street the line ends after the district.
TEST(HudTexts, EndScreen) {
  EXPECT_EQ(end_screen_text("TIME UP", 2474, "  NEW BEST!", 1234, 3, 1, "MIDTOWN", "BROADWAY"),
            "TIME UP\nSCORE 2474  NEW BEST!\n1234 m  \u00b7  3 slices  \u00b7  1 crashes\nmade it to MIDTOWN  \u00b7  "
            "BROADWAY\n\n[1] timed run    [2] free ride    [Esc] quit");
  EXPECT_EQ(end_screen_text("FREE RIDE OVER", 5, "", 5, 0, 0, "DOWNTOWN", ""),
            "FREE RIDE OVER\nSCORE 5\n5 m  \u00b7  0 slices  \u00b7  0 crashes\nmade it to DOWNTOWN\n\n[1] timed run    "
            "[2] free ride    [Esc] quit");
}

}  // namespace
}  // namespace ravonta::game

#include "game/game/shots.hpp"

namespace ravonta::game {
namespace {

// Shot numbers are padded to three digits but never cut, so shot 1000 keeps all four. A period
// that is missing or cannot be read becomes 3 seconds.
TEST(ShotFiles, FileNamesAndPeriod) {
  EXPECT_EQ(shot_file_name("out/run", 0), "out/run_000.ppm");
  EXPECT_EQ(shot_file_name("out/run", 1), "out/run_001.ppm");
  EXPECT_EQ(shot_file_name("out/run", 1000), "out/run_1000.ppm");
  EXPECT_EQ(shot_period_of(std::nullopt), 3.0f);
  EXPECT_EQ(shot_period_of("0.5"), 0.5f);
  EXPECT_EQ(shot_period_of("soon"), 3.0f);
}

TEST(ShotFiles, PpmTopRowFirstWithoutAlpha) {
  // Two rows read back bottom first: bottom red, top blue.
  const std::vector<uint8_t> rgba = {255, 0, 0, 9, 255, 0, 0, 9, 0, 0, 255, 9, 0, 0, 255, 9};
  const std::vector<uint8_t> ppm = ppm_bytes(2, 2, rgba);
  const std::string header = "P6\n2 2\n255\n";
  // The 12 bytes behind the header are four pixels of three channels.
  ASSERT_EQ(ppm.size(), header.size() + 12);
  EXPECT_EQ(std::string(ppm.begin(), ppm.begin() + header.size()), header);
  EXPECT_EQ(std::vector<uint8_t>(ppm.begin() + header.size(), ppm.end()),
            (std::vector<uint8_t>{0, 0, 255, 0, 0, 255, 255, 0, 0, 255, 0, 0}));
  // The header "P6\n1280 720\n255\n" takes 16 bytes, and the pixels 1280 * 720 * 3 = 2764800.
  EXPECT_EQ(ppm_bytes(1280, 720, std::vector<uint8_t>(1280 * 720 * 4)).size(), 16u + 2764800u);
}

}  // namespace
}  // namespace ravonta::game
