// Every value a caller can set on a bus, an effect or a source, good or bad, with a reverb on the
// bus: the mix stays finite and bounded, a value that is not a number is refused (the last good
// one stays in force), a finite one outside its range acts as the nearest edge of the range, and
// either is logged once however many blocks it stays.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "resource/testing/fakes.hpp"
#include "sound/testing/fixtures.hpp"

namespace tesmo {
namespace {

constexpr float F_NAN = std::numeric_limits<float>::quiet_NaN();
constexpr float F_INF = std::numeric_limits<float>::infinity();
constexpr float F_MAX = std::numeric_limits<float>::max();
constexpr float F_DENORMAL = 1e-40f;

// Fx under Primary runs the effect under test (when there is one) and then a 2 s reverb; a 330 Hz
// tone plays into Fx, a 550 Hz tone straight into Primary.
struct ReverbMix {
  SoundContextState state;
  Handle<SoundSource> tone;
};

SoundSource looping_tone(double hz, std::string bus) {
  auto built = SoundSourceBuilder()
                   .with_buffer(test::raw_buffer(test::sine(30000, 1, hz, 44100), 1, 44100))
                   .with_status(SoundStatus::Playing)
                   .with_looping(true)
                   .with_bus(std::move(bus))
                   .build();
  EXPECT_TRUE(built.is_ok());
  return std::move(built).value();
}

ReverbMix reverb_mix(const std::optional<Effect>& effect, bool hrtf) {
  ReverbMix m;
  AudioBus fx("Fx");
  if (effect) fx.effects.push_back(*effect);
  fx.effects.push_back(Reverb{});
  m.state.bus_graph.add_bus(std::move(fx), m.state.bus_graph.root());
  if (hrtf) m.state.renderer = HrtfRenderer(test::sphere_resource(test::axis_sphere()));
  SoundSource tone = looping_tone(330.0, "Fx");
  tone.spatial_blend = 0.5f;
  tone.position = Vector3(1, 0, 0);  // at the radius: a distance gain of 1
  m.tone = m.state.add_source(std::move(tone));
  SoundSource other = looping_tone(550.0, "Primary");
  other.spatial_blend = 0.0f;
  m.state.add_source(std::move(other));
  return m;
}

AudioBus& fx_bus(ReverbMix& m) { return *m.state.bus_graph.bus_mut(*m.state.bus_graph.find_bus_by_name("Fx")); }
Reverb& fx_reverb(ReverbMix& m) { return std::get<Reverb>(fx_bus(m).effects.back()); }

template <class F, float FilterParams::*FIELD>
void set_filter(ReverbMix& m, float v) {
  auto& filter = std::get<F>(fx_bus(m).effects.front());
  filter.*FIELD = v;
  filter.rebuild();
}

struct Target {
  const char* name;
  std::optional<Effect> effect;
  bool hrtf;
  float good;    // the value before and after
  float lo, hi;  // its range
  // Sources: a value that is not finite silences the source instead (tested with the mixer).
  bool finite_only;
  void (*set)(ReverbMix&, float);
  const char* logged;  // what the log line names
};

constexpr float GAIN = 1000.0f;
constexpr float CUTOFF_LO = 20.0f, CUTOFF_HI = 22030.0f;
constexpr float Q_LO = 0.001f, Q_HI = 1000.0f;
constexpr float SHELF_LO = 0.001f, SHELF_HI = 1000.0f;

// A shelf at +12 dB: at a gain of 1 it would pass the sound unchanged whatever its cutoff.
template <class F>
F filter_effect() {
  F filter;
  if constexpr (std::is_same_v<F, LowShelfFilterEffect> || std::is_same_v<F, HighShelfFilterEffect>) {
    filter.gain = 4.0f;
    filter.rebuild();
  }
  return filter;
}

#define TESMO_FILTER_TARGETS(KIND, TEXT)                                                    \
  Target{TEXT " cutoff", filter_effect<KIND>(), false, 2200.0f, CUTOFF_LO, CUTOFF_HI, false, \
         set_filter<KIND, &FilterParams::cutoff_frequency_hz>, "cutoff frequency"},          \
      Target{TEXT " quality", filter_effect<KIND>(), false, 0.5f, Q_LO, Q_HI, false,         \
             set_filter<KIND, &FilterParams::quality>, "quality"}

std::vector<Target> targets() {
  return {
      {"Fx gain", std::nullopt, false, 1.0f, -GAIN, GAIN, false, [](ReverbMix& m, float v) { fx_bus(m).gain = v; },
       "gain"},
      {"Primary gain", std::nullopt, false, 1.0f, -GAIN, GAIN, false,
       [](ReverbMix& m, float v) { m.state.bus_graph.bus_mut(m.state.bus_graph.root())->gain = v; }, "gain"},
      {"attenuation", Attenuate{1.0f}, false, 1.0f, -GAIN, GAIN, false,
       [](ReverbMix& m, float v) { std::get<Attenuate>(fx_bus(m).effects.front()).gain = v; }, "gain"},
      {"reverb wet", std::nullopt, false, 1.0f, -GAIN, GAIN, false, [](ReverbMix& m, float v) { fx_reverb(m).wet = v; },
       "wet"},
      {"reverb dry", std::nullopt, false, 1.0f, -GAIN, GAIN, false, [](ReverbMix& m, float v) { fx_reverb(m).dry = v; },
       "dry"},
      {"reverb decay", std::nullopt, false, 2.0f, 0.001f, 100.0f, false,
       [](ReverbMix& m, float v) { fx_reverb(m).set_decay_time(v); }, "decay time"},
      {"reverb fc", std::nullopt, false, 0.25615f, 0.0f, 1.0f, false,
       [](ReverbMix& m, float v) { fx_reverb(m).set_fc(v); }, "damping"},
      TESMO_FILTER_TARGETS(LowPassFilterEffect, "low pass"),
      TESMO_FILTER_TARGETS(HighPassFilterEffect, "high pass"),
      TESMO_FILTER_TARGETS(BandPassFilterEffect, "band pass"),
      TESMO_FILTER_TARGETS(AllPassFilterEffect, "all pass"),
      TESMO_FILTER_TARGETS(LowShelfFilterEffect, "low shelf"),
      TESMO_FILTER_TARGETS(HighShelfFilterEffect, "high shelf"),
      {"low shelf gain", LowShelfFilterEffect(), false, 1.0f, SHELF_LO, SHELF_HI, false,
       set_filter<LowShelfFilterEffect, &FilterParams::gain>, "shelf gain"},
      {"high shelf gain", HighShelfFilterEffect(), false, 1.0f, SHELF_LO, SHELF_HI, false,
       set_filter<HighShelfFilterEffect, &FilterParams::gain>, "shelf gain"},
      {"source gain", std::nullopt, false, 1.0f, -GAIN, GAIN, true,
       [](ReverbMix& m, float v) { m.state.source_mut(m.tone).gain = v; }, "gain"},
      {"source gain hrtf", std::nullopt, true, 1.0f, -GAIN, GAIN, true,
       [](ReverbMix& m, float v) { m.state.source_mut(m.tone).gain = v; }, "gain"},
      {"spatial blend", std::nullopt, false, 0.5f, 0.0f, 1.0f, true,
       [](ReverbMix& m, float v) { m.state.source_mut(m.tone).spatial_blend = v; }, "spatial blend"},
      {"spatial blend hrtf", std::nullopt, true, 0.5f, 0.0f, 1.0f, true,
       [](ReverbMix& m, float v) { m.state.source_mut(m.tone).spatial_blend = v; }, "spatial blend"},
      {"panning", std::nullopt, false, 0.0f, -1.0f, 1.0f, true,
       [](ReverbMix& m, float v) { m.state.source_mut(m.tone).panning = v; }, "panning"},
  };
}
#undef TESMO_FILTER_TARGETS

TEST(MixValues, BadValuesAreRefusedOrClampedOnceAndTheMixStaysFinite) {
  const float common[] = {F_NAN, F_INF, -F_INF, 0.0f, -1.0f, 1e30f, F_MAX, F_DENORMAL};
  // At, around and above the Nyquist rate, and the sampling rate itself.
  const float cutoffs[] = {22049.0f, 22050.0f, 22051.0f, 30000.0f, 44100.0f};
  constexpr size_t GOOD = 2, BAD = 4, AFTER = 6;
  for (const Target& t : targets()) {
    std::vector<float> values(std::begin(common), std::end(common));
    if (std::string(t.name).ends_with("cutoff")) values.insert(values.end(), std::begin(cutoffs), std::end(cutoffs));
    for (float bad : values) {
      if (t.finite_only && !std::isfinite(bad)) continue;
      [&] {
        SCOPED_TRACE(std::string(t.name) + " = " + testing::PrintToString(bad));
        const bool out_of_range = !std::isfinite(bad) || bad < t.lo || bad > t.hi;
        // A twin mix is given, through the same setter, what the bad value must act as: the
        // good value it had for one that is not finite, the nearest edge for one out of range.
        const float acts_as = std::isfinite(bad) ? std::clamp(bad, t.lo, t.hi) : t.good;
        auto run = [&](float value, std::vector<std::string>& lines) {
          test::LogCapture log;
          ReverbMix m = reverb_mix(t.effect, t.hrtf);
          t.set(m, t.good);
          std::vector<std::vector<StereoFrame>> blocks;
          for (size_t block = 0; block < GOOD + BAD + AFTER; ++block) {
            if (block == GOOD) t.set(m, value);
            if (block == GOOD + BAD) t.set(m, t.good);
            blocks.push_back(test::mix(m.state));
          }
          lines = log.lines();
          return blocks;
        };
        std::vector<std::string> spoilt_log, twin_log;
        const auto spoilt = run(bad, spoilt_log);
        const auto twin = run(acts_as, twin_log);
        for (size_t block = 0; block < spoilt.size(); ++block) {
          const std::vector<StereoFrame>& b = spoilt[block];
          const bool bounded = std::all_of(b.begin(), b.end(), [](const StereoFrame& f) {
            return std::fabs(f.left) < 1e5f && std::fabs(f.right) < 1e5f;  // false for NaN too
          });
          ASSERT_TRUE(bounded) << "block " << block << " peak " << test::peak(b, true) << " " << test::peak(b, false);
          const auto differ = std::mismatch(b.begin(), b.end(), twin[block].begin());
          ASSERT_TRUE(differ.first == b.end()) << "block " << block << " frame " << differ.first - b.begin() << ": "
                                               << differ.first->left << " where the twin has " << differ.second->left;
        }
        // Both tones are heard again once the value is good.
        EXPECT_GT(test::rms(spoilt.back(), true), 0.1f);
        EXPECT_TRUE(twin_log.empty()) << twin_log.front();
        ASSERT_EQ(spoilt_log.size(), out_of_range ? 1u : 0u) << (spoilt_log.empty() ? "" : spoilt_log.front());
        if (out_of_range) {
          EXPECT_NE(spoilt_log.front().find(t.logged), std::string::npos) << spoilt_log.front();
        }
      }();
    }
  }
}

// A filter read from a damaged scene file, or changed field by field, can hold coefficients that
// are not numbers or ring for ever, or a state that is not a number: the mix rebuilds it from its
// parameters, and the reverb after it never sees a sample that is not a number.
TEST(MixValues, FilterWithUnusableCoefficientsOrStateIsRebuiltFromItsParameters) {
  struct Case {
    const char* name;
    void (*spoil)(Biquad&);
  };
  const Case cases[] = {
      {"b0 NaN", [](Biquad& b) { b.b0 = F_NAN; }},
      {"a1 infinite", [](Biquad& b) { b.a1 = F_INF; }},
      {"poles outside the unit circle", [](Biquad& b) { b.a2 = 1.5f; }},
      {"poles on the unit circle", [](Biquad& b) { b.a1 = -2.0f, b.a2 = 1.0f; }},
      {"state NaN", [](Biquad& b) { b.prev1 = F_NAN; }},
      {"state infinite", [](Biquad& b) { b.prev2 = -F_INF; }},
  };
  for (const Case& c : cases) [&] {
    SCOPED_TRACE(c.name);
    test::LogCapture log;
    ReverbMix m = reverb_mix(LowPassFilterEffect(), false);
    auto& filter = std::get<LowPassFilterEffect>(fx_bus(m).effects.front());
    test::mix(m.state);
    c.spoil(filter.right);
    for (int block = 0; block < 8; ++block) {
      const std::vector<StereoFrame> out = test::mix(m.state);
      for (const StereoFrame& f : out) ASSERT_TRUE(std::isfinite(f.left) && std::isfinite(f.right)) << block;
      ASSERT_LT(test::peak(out, false), 4.0f) << block;
    }
    const LowPassFilterEffect fresh;
    EXPECT_EQ(filter.right.b0, fresh.right.b0);
    EXPECT_EQ(filter.right.a1, fresh.right.a1);
    EXPECT_EQ(filter.right.a2, fresh.right.a2);
    EXPECT_TRUE(std::isfinite(filter.right.prev1) && std::isfinite(filter.right.prev2));
    EXPECT_EQ(log.count("low pass filter"), 1u);
  }();
}

// Gains that are each in range can still multiply past any float: twelve attenuations of +60 dB.
// The bus limits what leaves each of its stages, so the reverb after them and the buses above keep
// finite samples, and once the chain is gone the reverb's tail dies away.
TEST(MixValues, ChainOfTheLoudestGainsStaysFinite) {
  test::LogCapture log;
  ReverbMix m = reverb_mix(std::nullopt, false);
  std::vector<Effect>& effects = fx_bus(m).effects;
  effects.insert(effects.begin(), 12, Attenuate{GAIN});
  for (int block = 0; block < 4; ++block)
    for (const StereoFrame& f : test::mix(m.state)) ASSERT_TRUE(std::isfinite(f.left) && std::isfinite(f.right));
  const Reverb& reverb = fx_reverb(m);
  for (const ChannelReverb* channel : {&reverb.left, &reverb.right})
    for (const LpfComb& comb : channel->lp_fb_comb_filters)
      for (float s : comb.delay_line.samples) ASSERT_TRUE(std::isfinite(s));
  EXPECT_EQ(log.count("Fx"), 1u);
  effects.erase(effects.begin(), effects.end() - 1);
  float first = 0.0f, last = 0.0f;
  for (int block = 0; block < 200; ++block) {
    const std::vector<StereoFrame> out = test::mix(m.state);
    for (const StereoFrame& f : out) ASSERT_TRUE(std::isfinite(f.left) && std::isfinite(f.right));
    (block == 0 ? first : last) = test::peak(out, true);
  }
  EXPECT_LT(last, first * 1e-3f);
}

}  // namespace
}  // namespace tesmo
