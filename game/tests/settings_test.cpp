// The start-up settings: every variable's syntax, its default on bad input, and the order
// rules (the probe only with effects on).
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cmath>
#include <map>

#include "game/game/plugin.hpp"
#include "game/game/settings.hpp"
#include "game/game/shots.hpp"
#include "resource/testing/fakes.hpp"

namespace ravonta::game {
namespace {

// Runs the settings reader and its text parsers on fixed texts and compares the results with the
// expected fields. Most tests hand read_game_settings a lookup made here, which answers from a
// map; a key missing from the map stands for an unset variable. The lambda owns its map, so the
// lookup stays valid after the braces it was built from are gone. Tests that check warnings put a
// LogCapture in scope before the call under test. The pad tests at the end need no lookup and feed
// stick, trigger and button values straight to the pad functions.
EnvLookup env_of(std::map<std::string, std::string> values) {
  return [values = std::move(values)](std::string_view name) -> std::optional<std::string> {
    auto it = values.find(std::string(name));
    if (it == values.end()) return std::nullopt;
    return it->second;
  };
}

// EXPECT_DEATH runs its statement in a child process and matches the message against what the
// child writes to stderr, so the call that ends the process does not end the test run.
TEST(Settings, AnEnvironmentChangeThatFailsStopsWithTheSystemsReason) {
  set_process_env("RAVONTA_TEST_VARIABLE", "0.22");
  EXPECT_EQ(process_env("RAVONTA_TEST_VARIABLE"), "0.22");
  // The environment belongs to the whole process, so the variable is taken out again before other
  // tests run.
  unsetenv("RAVONTA_TEST_VARIABLE");
  // A name with "=" is one the system refuses.
  EXPECT_DEATH(set_process_env("RAVONTA=FISHEYE", "0.22"),
               "failed to set environment variable `RAVONTA=FISHEYE` to `0.22`: Invalid argument");
}

TEST(Settings, DefaultsWithoutVariables) {
  // With an empty map no name is found, so these are the reader's own defaults. Later tests use
  // 1.6, the position 0, 14 and the seed 1987 as the sign that a text was refused.
  const GameSettings s = read_game_settings(env_of({}));
  EXPECT_TRUE(s.fx);
  EXPECT_FALSE(s.exposure.automatic);
  EXPECT_FLOAT_EQ(s.exposure.factor, 1.6f);
  EXPECT_FLOAT_EQ(s.bloom, 1.0f);
  EXPECT_TRUE(s.probe);
  EXPECT_FALSE(s.ambient_environment);
  EXPECT_TRUE(s.colour_grading);
  EXPECT_FLOAT_EQ(s.moon_intensity, 0.14f);
  EXPECT_FLOAT_EQ(s.start_x, 0.0f);
  EXPECT_FLOAT_EQ(s.start_z, 14.0f);
  EXPECT_EQ(s.seed, 1987u);
  EXPECT_FALSE(s.autopilot);
  EXPECT_FALSE(s.cam_orbit);
  EXPECT_EQ(s.ap_avenue, 0);
  EXPECT_FALSE(s.ap_turn_row);
}

// Of these texts only "low" turns effects off and only "0" turns the probe off; a leading space,
// another case or "00" leaves the default. In the first row the probe is asked for with "1" and
// still comes out false, because effects off decides first.
TEST(Settings, WordsAreExact) {
  struct Case {
    const char* fx;
    const char* probe;
    bool want_fx, want_probe;
  } cases[] = {
      {"low", "1", false, false},  {"low", nullptr, false, false}, {"LOW", nullptr, true, true},
      {" low", nullptr, true, true}, {nullptr, "0", true, false},  {nullptr, "00", true, true},
      {nullptr, "false", true, true}, {nullptr, "", true, true},
  };
  for (const Case& c : cases) {
    std::map<std::string, std::string> values;
    // A null pointer leaves the key out while "" stores an empty text, so unset and set but empty
    // are tested as separate cases.
    if (c.fx) values["RAVONTA_FX"] = c.fx;
    if (c.probe) values["RAVONTA_PROBE"] = c.probe;
    const GameSettings s = read_game_settings(env_of(values));
    EXPECT_EQ(s.fx, c.want_fx) << (c.fx ? c.fx : "-") << " / " << (c.probe ? c.probe : "-");
    EXPECT_EQ(s.probe, c.want_probe) << (c.fx ? c.fx : "-") << " / " << (c.probe ? c.probe : "-");
  }
}

TEST(Settings, ProbeIsNotReadWithEffectsOff) {
  std::vector<std::string> read;
  // The lookup records the names it is asked for, because the resulting fields alone cannot show
  // whether a variable was read. It holds the vector by reference, so the vector must outlive it.
  EnvLookup env = [&](std::string_view name) -> std::optional<std::string> {
    read.emplace_back(name);
    if (name == "RAVONTA_FX") return "low";
    return std::nullopt;
  };
  read_game_settings(env);
  EXPECT_EQ(std::count(read.begin(), read.end(), "RAVONTA_PROBE"), 0);
  // Comparing the whole list fixes the order and also the number of reads: asking twice for one
  // name, or for a new one, makes the vectors differ. A new setting has to be added here at its
  // place in the reading order.
  const std::vector<std::string> order = {"RAVONTA_FX",     "RAVONTA_EXPOSURE",  "RAVONTA_BLOOM", "RAVONTA_ENV",
                                          "RAVONTA_LUT",    "RAVONTA_MOON",      "RAVONTA_START", "RAVONTA_SEED",
                                          "RAVONTA_AUTOPILOT", "RAVONTA_CAM_ORBIT", "RAVONTA_AP_AVE", "RAVONTA_AP_TURN"};
  EXPECT_EQ(read, order);
}

TEST(Settings, ExposureAndOtherWords) {
  EXPECT_TRUE(read_game_settings(env_of({{"RAVONTA_EXPOSURE", "auto"}})).exposure.automatic);
  // "Auto" is not the word "auto" and no number either, so the exposure falls back to the fixed
  // factor 1.6.
  const GameSettings capital = read_game_settings(env_of({{"RAVONTA_EXPOSURE", "Auto"}}));
  EXPECT_FALSE(capital.exposure.automatic);
  EXPECT_FLOAT_EQ(capital.exposure.factor, 1.6f);
  EXPECT_FLOAT_EQ(read_game_settings(env_of({{"RAVONTA_EXPOSURE", "2.5"}})).exposure.factor, 2.5f);
  // One trailing space makes the whole text invalid; the leading 2.5 is not used by itself.
  EXPECT_FLOAT_EQ(read_game_settings(env_of({{"RAVONTA_EXPOSURE", "2.5 "}})).exposure.factor, 1.6f);
  EXPECT_TRUE(read_game_settings(env_of({{"RAVONTA_ENV", "ambient"}})).ambient_environment);
  EXPECT_FALSE(read_game_settings(env_of({{"RAVONTA_ENV", "Ambient"}})).ambient_environment);
  EXPECT_FALSE(read_game_settings(env_of({{"RAVONTA_LUT", "0"}})).colour_grading);
  EXPECT_TRUE(read_game_settings(env_of({{"RAVONTA_LUT", "off"}})).colour_grading);
}

// An empty optional in the table means the text must be refused. Infinities and NaN are valid
// results at this level; turning them down is left to the code that reads a particular setting, as
// the tests on non-finite values show.
TEST(Settings, FloatSyntax) {
  struct Case {
    const char* text;
    std::optional<float> want;
  } cases[] = {
      {"1.5", 1.5f}, {"+2", 2.0f}, {"-0.25", -0.25f}, {"1e3", 1000.0f}, {".5", 0.5f}, {"5.", 5.0f},
      {"inf", INFINITY}, {"-Infinity", -INFINITY}, {"", std::nullopt}, {" 1", std::nullopt},
      {"1 ", std::nullopt}, {"abc", std::nullopt}, {"+-1", std::nullopt}, {"0x10", std::nullopt},
      {"1,5", std::nullopt}, {"1e", std::nullopt},
  };
  for (const Case& c : cases) {
    auto got = parse_float(c.text);
    // Presence is asserted first, so a wrongly refused text stops the test before either optional
    // is dereferenced.
    ASSERT_EQ(got.has_value(), c.want.has_value()) << '"' << c.text << '"';
    if (got) { EXPECT_EQ(*got, *c.want) << c.text; }
  }
  // NaN compares unequal even to itself, so it cannot be a row of the table and is checked with
  // isnan.
  auto nan = parse_float("NaN");
  ASSERT_TRUE(nan);
  EXPECT_TRUE(std::isnan(*nan));
}

TEST(Settings, IntegerSyntax) {
  EXPECT_EQ(parse_u64("+42"), 42u);
  // This is 2^64 - 1, the largest value that fits. The text one higher, in the list below, must be
  // refused and not wrap round to 0.
  EXPECT_EQ(parse_u64("18446744073709551615"), UINT64_MAX);
  for (const char* bad : {"-42", "42 ", "18446744073709551616", "+", "", "4a", "++4"})
    EXPECT_FALSE(parse_u64(bad)) << bad;
  EXPECT_EQ(parse_i64("-1"), -1);
  EXPECT_EQ(parse_i64("+7"), 7);
  for (const char* bad : {"+", "-", "+-1", "--1", "1.0"}) EXPECT_FALSE(parse_i64(bad)) << bad;

  EXPECT_EQ(read_game_settings(env_of({{"RAVONTA_SEED", "+42"}})).seed, 42u);
  // A minus sign makes the seed invalid, so the default 1987 is used and -42 is not converted to a
  // huge unsigned number.
  EXPECT_EQ(read_game_settings(env_of({{"RAVONTA_SEED", "-42"}})).seed, 1987u);
  EXPECT_EQ(read_game_settings(env_of({{"RAVONTA_AP_AVE", "-1"}})).ap_avenue, -1);
  EXPECT_EQ(read_game_settings(env_of({{"RAVONTA_AP_AVE", "+"}})).ap_avenue, 0);
  EXPECT_EQ(read_game_settings(env_of({{"RAVONTA_AP_TURN", "12"}})).ap_turn_row, 12);
}

// The text is split at commas, and the first two parts are trimmed and parsed. "5,100,7" gives 5
// and 100 with the third part ignored. The pair is taken or refused as a whole: "3.5,abc" gives 0
// and 14, not 3.5 with a default z.
TEST(Settings, StartPosition) {
  struct Case {
    const char* text;
    float x, z;
  } cases[] = {
      {" 3.5 , 400 ", 3.5f, 400.0f}, {"3.5", 0.0f, 14.0f}, {"3.5,abc", 0.0f, 14.0f},
      {"5,100,7", 5.0f, 100.0f},     {",", 0.0f, 14.0f},   {"-2,-500", -2.0f, -500.0f},
  };
  for (const Case& c : cases) {
    const GameSettings s = read_game_settings(env_of({{"RAVONTA_START", c.text}}));
    EXPECT_FLOAT_EQ(s.start_x, c.x) << c.text;
    EXPECT_FLOAT_EQ(s.start_z, c.z) << c.text;
  }
}

TEST(Settings, StartPartsLoseUnicodeWhiteSpace) {
  struct Case {
    const char* text;
    float x, z;
  } cases[] = {
      {"\u00a03.5,400", 3.5f, 400.0f},                        // no-break space
      {"3.5\u2003,\u3000400\u202f", 3.5f, 400.0f},            // em, ideographic, narrow no-break
      {"\u0085\t3.5\u2028,400\u205f\u1680", 3.5f, 400.0f},   // next line, line separator, ...
      {"\u200b3.5,400", 0.0f, 14.0f},                         // a zero-width space is no white space
      {"3\u00a0.5,400", 0.0f, 14.0f},                         // nor is any inside the number
  };
  for (const Case& c : cases) {
    const GameSettings s = read_game_settings(env_of({{"RAVONTA_START", c.text}}));
    EXPECT_FLOAT_EQ(s.start_x, c.x) << c.text;
    EXPECT_FLOAT_EQ(s.start_z, c.z) << c.text;
  }
}

// White space is recognised as whole UTF-8 sequences, not byte by byte. U+00A0 is c2 a0 and is
// removed, while a lone a0 stays; U+3000 is e3 80 80, and its first two bytes alone stay. In "5
// \xc2" the stray byte ends the trimming, so the space before it is kept too.
TEST(Settings, TrimmingLeavesBytesThatAreNoCharacterAlone) {
  struct Case {
    std::string_view text, want;
  } cases[] = {
      {"\u00a0 5 \u00a0", "5"}, {"\xa0 5", "\xa0 5"}, {"5 \xc2", "5 \xc2"}, {"5\x80\x80\x80\x80", "5\x80\x80\x80\x80"},
      {"\u3000", ""},           {"", ""},             {"\xe3\x80", "\xe3\x80"},
  };
  for (const Case& c : cases) EXPECT_EQ(trim_white_space(c.text), c.want) << c.text;
}

// Each variable with its own texts: a warning is written once per variable and value.
TEST(Settings, FloatsThatAreNotFiniteTakeTheDefaultWithAWarning) {
  struct Case {
    const char* variable;
    const char* text;
    const char* refused;  // the part the warning quotes
  } cases[] = {
      {"RAVONTA_EXPOSURE", "nan", "nan"},     {"RAVONTA_EXPOSURE", "-inf", "-inf"},
      {"RAVONTA_BLOOM", "inf", "inf"},        {"RAVONTA_MOON", "NaN", "NaN"},
      {"RAVONTA_START", "nan,5", "nan"},      {"RAVONTA_START", "5, Infinity", "Infinity"},
      {"RAVONTA_CAM_ORBIT", "-nan", "-nan"},
  };
  const GameSettings defaults = read_game_settings(env_of({}));
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.variable) + "=" + c.text);
    // Each case gets a fresh capture, opened before the settings are read, so that the log holds
    // the lines of this case alone.
    tesmo::test::LogCapture log;
    const GameSettings s = read_game_settings(env_of({{c.variable, c.text}}));
    // The fields are checked in every case, not just the one being set. For "nan,5" this shows
    // that the valid 5 is dropped along with the bad part, leaving 0 and 14.
    EXPECT_EQ(s.exposure.factor, defaults.exposure.factor);
    EXPECT_EQ(s.bloom, defaults.bloom);
    EXPECT_EQ(s.moon_intensity, defaults.moon_intensity);
    EXPECT_EQ(s.start_x, defaults.start_x);
    EXPECT_EQ(s.start_z, defaults.start_z);
    EXPECT_FALSE(s.autopilot);
    EXPECT_FALSE(s.cam_orbit);
    // The whole list is compared, so a second warning would fail as well. For "5, Infinity" the
    // quoted text is the trimmed part alone.
    EXPECT_EQ(log.lines(), std::vector<std::string>{fmt::format(
                               "[WARNING]: RAVONTA: {} is \"{}\", not a finite number; the default is used", c.variable,
                               c.refused)});
  }
  // Finite values outside any sensible range still pass unchanged, without a word.
  tesmo::test::LogCapture log;
  EXPECT_EQ(read_game_settings(env_of({{"RAVONTA_EXPOSURE", "-1e30"}})).exposure.factor, -1e30f);
  EXPECT_TRUE(log.lines().empty());
}

TEST(Settings, DurationsKeepAnInfinityWhileTheAutopilotAimRefusesOneOnce) {
  tesmo::test::LogCapture log;
  // A duration or period keeps its infinity, and the capture rate's range refuses one silently.
  EXPECT_EQ(read_game_settings(env_of({{"RAVONTA_AUTOPILOT", "INF"}})).autopilot, INFINITY);
  EXPECT_EQ(shot_period_of("infinity"), INFINITY);
  EXPECT_FALSE(capture_step_of("-Infinity"));
  EXPECT_EQ(log.count("not a finite number"), 0u);
  // The autopilot reads its variables at every update: the warning comes once.
  for (int i = 0; i < 3; ++i) EXPECT_FALSE(float_setting("RAVONTA_AP_X", "nAn"));
  EXPECT_EQ(log.count("RAVONTA_AP_X is \"nAn\""), 1u);
}

TEST(Settings, ADurationThatIsNaNTakesTheDefaultWithAWarning) {
  // A row needs a variable and text that no earlier read in the process has warned about, or its
  // log would stay empty. "nan" and "-NAN" count as different texts.
  struct Case {
    const char* variable;
    const char* text;
  } cases[] = {{"RAVONTA_AUTOPILOT", "nan"}, {"RAVONTA_AUTOPILOT", "-NAN"}, {"RAVONTA_SHOT_EVERY", "NaN"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.variable) + "=" + c.text);
    tesmo::test::LogCapture log;
    // read_game_settings does not ask for RAVONTA_SHOT_EVERY, so that text goes straight to
    // shot_period_of, whose default is 3.
    if (std::string_view(c.variable) == "RAVONTA_AUTOPILOT") {
      EXPECT_FALSE(read_game_settings(env_of({{c.variable, c.text}})).autopilot);
    } else {
      EXPECT_EQ(shot_period_of(c.text), 3.0f);
    }
    // The wording differs from the finite-only settings: an infinity is accepted for a duration,
    // so the message says "not a number" without "finite".
    EXPECT_EQ(log.lines(), std::vector<std::string>{fmt::format(
                               "[WARNING]: RAVONTA: {} is \"{}\", not a number; the default is used", c.variable,
                               c.text)});
  }
  // A negative number of seconds is a drive that is over at once, as 0 is.
  EXPECT_EQ(read_game_settings(env_of({{"RAVONTA_AUTOPILOT", "-5"}})).autopilot, -5.0f);
}

TEST(Settings, OptionalFloats) {
  EXPECT_FALSE(read_game_settings(env_of({{"RAVONTA_AUTOPILOT", "abc"}})).autopilot);
  // Zero must stay distinct from unset: "0" gives an optional holding 0, while "abc" gives an
  // empty one.
  EXPECT_EQ(read_game_settings(env_of({{"RAVONTA_AUTOPILOT", "0"}})).autopilot, 0.0f);
  EXPECT_EQ(read_game_settings(env_of({{"RAVONTA_CAM_ORBIT", "1.0"}})).cam_orbit, 1.0f);
}

TEST(Settings, CaptureStep) {
  // The text is a rate and the result is one divided by it, so 20 gives 0.05. Both ends of the
  // range, 20 and 120, are accepted; 19.9 and 121 lie just outside and give nothing.
  EXPECT_FLOAT_EQ(*capture_step_of("20"), 0.05f);
  EXPECT_FLOAT_EQ(*capture_step_of("120"), 1.0f / 120.0f);
  for (const char* bad : {"19.9", "121", "inf", "NaN", "", " 30"}) EXPECT_FALSE(capture_step_of(bad)) << bad;
  EXPECT_FALSE(capture_step_of(std::nullopt));
}

}  // namespace
}  // namespace ravonta::game

namespace ravonta::game {
namespace {

TEST(Pad, DeadZoneAndAxes) {
  // The range beyond the dead zone is stretched back to 0..1, with the sign kept: 0.59 gives (0.59
  // - 0.18) / (1 - 0.18) = 0.41 / 0.82 = 0.5. At 0.18 the result is still 0, so there is no jump
  // at the edge.
  struct Case {
    float v, want;
  } cases[] = {{0.18f, 0.0f}, {0.59f, 0.5f}, {1.0f, 1.0f}, {-0.59f, -0.5f}, {0.1f, 0.0f}};
  for (const Case& c : cases) EXPECT_NEAR(pad_dead_zone(c.v), c.want, 1e-5f) << c.v;
  PadState state;
  // Stick and trigger both ask for full throttle, and the result must be 1, not 2. The two d-pad
  // directions pressed together cancel to a steer of 0.
  state.stick_y = 1.0f;
  state.right_trigger = 1.0f;
  state.dpad_left = state.dpad_right = true;
  state.left_shoulder = true;
  PadInput in;
  pad_axes(state, in);
  EXPECT_EQ(in.throttle, 1.0f);
  EXPECT_EQ(in.steer, 0.0f);
  EXPECT_EQ(in.spin, 1.0f);
  // Cleared so that the buttons held above cannot add to the steering of the next check.
  state = PadState{};
  state.stick_x = 1.0f;  // right
  pad_axes(state, in);
  // The sign is turned round on the way: a stick pushed fully right gives a steer of -1.
  EXPECT_EQ(in.steer, -1.0f);
}

}  // namespace
}  // namespace ravonta::game
