// The effects a bus runs over what was rendered into it: an attenuation, a stereo reverb and six
// biquad filters (audio-EQ cookbook coefficients at the mixing rate).
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <variant>
#include <vector>

#include "sound/limits.hpp"
#include "sound/source.hpp"

namespace tesmo {

// The ranges in which the cookbook's biquads stay stable in float arithmetic: poles and zeros
// closer to 0 Hz or to the Nyquist rate, or sharper, ring for ever or blow up.
inline constexpr float MIN_FILTER_CUTOFF_HZ = 20.0f;
inline constexpr float MAX_FILTER_CUTOFF_HZ = static_cast<float>(MIXING_SAMPLE_RATE) / 2.0f - 20.0f;
inline constexpr float MIN_FILTER_QUALITY = 0.001f;
inline constexpr float MAX_FILTER_QUALITY = 1000.0f;
// -60 to +60 dB.
inline constexpr float MIN_SHELF_GAIN = 0.001f;
inline constexpr float MAX_SHELF_GAIN = 1000.0f;
// A shorter decay gives comb feedback of 1 or more and the reverb never falls silent; a longer
// one outlasts any room and sums its input for ever.
inline constexpr float MIN_REVERB_DECAY_TIME = 0.001f;
inline constexpr float MAX_REVERB_DECAY_TIME = 100.0f;

struct Biquad {
  float b0 = 1.0f, b1 = 0.0f, b2 = 0.0f, a1 = 0.0f, a2 = 0.0f;
  float prev1 = 0.0f, prev2 = 0.0f;

  // Transposed direct form II; the state carries over from call to call.
  float feed(float x) {
    const float y = b0 * x + prev1;
    prev1 = b1 * x - a1 * y + prev2;
    prev2 = b2 * x - a2 * y;
    return y;
  }
  // Finite coefficients with both poles inside the unit circle, and a finite state.
  bool usable() const;
  static Biquad low_pass(float sample_rate, float frequency, float q);
  static Biquad high_pass(float sample_rate, float frequency, float q);
  static Biquad band_pass(float sample_rate, float frequency, float q);
  static Biquad all_pass(float sample_rate, float frequency, float q);
  // `gain` is the shelf's linear amplitude gain; 1 leaves the signal unchanged.
  static Biquad low_shelf(float sample_rate, float frequency, float q, float gain);
  static Biquad high_shelf(float sample_rate, float frequency, float q, float gain);
};

struct DelayLine {
  std::vector<float> samples;
  float last = 0.0f;
  uint32_t pos = 0;

  explicit DelayLine(size_t length = 1) : samples(std::max<size_t>(length, 1), 0.0f) {}
  // Stores x, hands back what was delayed, advances.
  float feed(float x) {
    last = samples[pos];
    samples[pos] = x;
    if (++pos >= samples.size()) pos = 0;
    return last;
  }
};

struct OnePole {
  float a = 1.0f, b = 0.0f, last = 0.0f;
  float feed(float x) { return last = x * a + last * b; }
};

struct LpfComb {
  OnePole low_pass;
  DelayLine delay_line;
  float feedback = 0.0f;
};

struct AllPass {
  DelayLine delay_line;
  float gain = 0.5f;
};

struct ChannelReverb {
  float fc = 0.25615f;
  uint32_t sample_rate = 44100;
  uint32_t stereo_spread = 0;
  std::vector<LpfComb> lp_fb_comb_filters;
  std::vector<AllPass> all_pass_filters;

  // Silent filters for the decay time (at least MIN_REVERB_DECAY_TIME, so the comb feedback stays
  // below 1) and the damping cutoff (held in 0 to 1).
  static ChannelReverb make(float fc, float decay_time, uint32_t stereo_spread);
  float feed(float x);
};

struct Reverb {
  float dry = 1.0f;
  float wet = 1.0f;
  float decay_time = 2.0f;
  float fc = 0.25615f;
  ChannelReverb left = ChannelReverb::make(0.25615f, 2.0f, 0);
  ChannelReverb right = ChannelReverb::make(0.25615f, 2.0f, 23);
  // What the mix uses of the four values (see limits.hpp).
  CheckedValue checked_dry{1.0f};
  CheckedValue checked_wet{1.0f};
  CheckedValue checked_decay_time{2.0f};
  CheckedValue checked_fc{0.25615f};

  // Rebuilds both channels from fc and decay_time, silent.
  void rebuild();
  void set_decay_time(float seconds) { decay_time = seconds; rebuild(); }
  void set_fc(float value) { fc = value; rebuild(); }
};

// The cutoff, quality and gain of a filter, and the two channels' biquads built from them.
struct FilterParams {
  float cutoff_frequency_hz = 2200.0f;
  float gain = 1.0f;
  float quality = 0.5f;
  Biquad left;
  Biquad right;
  // What the coefficients are built from (see limits.hpp).
  CheckedValue checked_cutoff{2200.0f};
  CheckedValue checked_gain{1.0f};
  CheckedValue checked_quality{0.5f};
  bool repair_reported = false;
};

enum class FilterKind : uint8_t { LowPass, HighPass, BandPass, AllPass, LowShelf, HighShelf };

template <FilterKind K>
struct FilterEffect : FilterParams {
  FilterEffect() { rebuild(); }
  // New coefficients for the current parameters; the filter state is kept.
  void rebuild();
  // Before a block: coefficients that cannot be used (read from a damaged file, or set one by
  // one) are rebuilt from the parameters, and the state starts again from silence.
  void make_usable(std::string_view bus);
};
using LowPassFilterEffect = FilterEffect<FilterKind::LowPass>;
using HighPassFilterEffect = FilterEffect<FilterKind::HighPass>;
using BandPassFilterEffect = FilterEffect<FilterKind::BandPass>;
using AllPassFilterEffect = FilterEffect<FilterKind::AllPass>;
using LowShelfFilterEffect = FilterEffect<FilterKind::LowShelf>;
using HighShelfFilterEffect = FilterEffect<FilterKind::HighShelf>;

struct Attenuate {
  float gain = 1.0f;
  CheckedValue checked_gain{1.0f};  // what the mix uses of gain

  Attenuate() = default;
  explicit Attenuate(float gain_) : gain(gain_) {}
};

// Ids 0 to 7, in this order.
using Effect = std::variant<Attenuate, Reverb, LowPassFilterEffect, HighPassFilterEffect, BandPassFilterEffect,
                            AllPassFilterEffect, LowShelfFilterEffect, HighShelfFilterEffect>;

// min(input, output) frames from input into output. `bus` names the bus in the log.
void process_effect(Effect& effect, std::span<const StereoFrame> input, std::span<StereoFrame> output,
                    std::string_view bus = {});
// Forgets what the effect holds of the sound so far: silent reverb channels, filters at rest.
void clear_effect_state(Effect& effect);

}  // namespace tesmo
