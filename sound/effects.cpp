/*
 * Computes the effects of an audio bus: a gain, six kinds of biquad filter and a reverb. Filter
 * coefficients and the reverb's delay lines are derived from the parameters in rebuild, so a
 * change to those is heard only after that call, whereas the gain, dry and wet values are read for
 * each block. process_effect runs one effect over a block, after letting a filter repair itself;
 * clear_effect_state drops the sound an effect still holds.
 */
#include "sound/effects.hpp"

#include <cmath>
#include <numbers>
#include <string>

#include "core/log.hpp"

namespace tesmo {

namespace {
constexpr float TWO_PI = 2.0f * std::numbers::pi_v<float>;

struct Terms {
  float cos_w0, alpha;
};
// w0 is the frequency as an angle per sample. A quarter of the sample rate with q 0.5 gives w0 =
// pi/2, so cos_w0 is about 0 and alpha about 1. Neither sample_rate nor q may be 0.
Terms terms(float sample_rate, float frequency, float q) {
  const float w0 = TWO_PI * frequency / sample_rate;
  return {std::cos(w0), std::sin(w0) / (2.0f * q)};
}
// Dividing by a0 makes the leading feedback coefficient 1, so it needs no member. The history
// keeps its defaults; FilterEffect::rebuild fills it in.
Biquad normalised(float b0, float b1, float b2, float a0, float a1, float a2) {
  Biquad f;
  f.b0 = b0 / a0;
  f.b1 = b1 / a0;
  f.b2 = b2 / a0;
  f.a1 = a1 / a0;
  f.a2 = a2 / a0;
  return f;
}
float unit_clamp(float v) { return v > 0.0f ? (v < 1.0f ? v : 1.0f) : 0.0f; }  // NaN gives 0

std::string on_bus(std::string_view bus, std::string_view what) {
  if (bus.empty()) return std::string(what);
  return "Audio bus \"" + std::string(bus) + "\": " + std::string(what);
}

template <FilterKind K>
constexpr std::string_view FILTER_NAME = K == FilterKind::LowPass    ? "low pass"
                                         : K == FilterKind::HighPass  ? "high pass"
                                         : K == FilterKind::BandPass  ? "band pass"
                                         : K == FilterKind::AllPass   ? "all pass"
                                         : K == FilterKind::LowShelf  ? "low shelf"
                                                                      : "high shelf";
}  // namespace

// Both comparisons are needed: at a2 = 0.5, a1 must lie strictly between -1.5 and 1.5. Beyond that
// the output could ring on or grow without end.
bool Biquad::usable() const {
  const bool finite = std::isfinite(b0) && std::isfinite(b1) && std::isfinite(b2) && std::isfinite(a1) &&
                      std::isfinite(a2) && std::isfinite(prev1) && std::isfinite(prev2);
  // The stability triangle of z^2 + a1 z + a2.
  return finite && std::fabs(a2) < 1.0f && std::fabs(a1) < 1.0f + a2;
}

// At 0 Hz the gain is (b0 + b1 + b2) / (1 + a1 + a2) = 1, so the lowest frequencies keep their
// level. A cutoff at a quarter of the sample rate with q 0.5 gives b values of about 0.25, 0.5 and
// 0.25.
Biquad Biquad::low_pass(float fs, float f0, float q) {
  const auto [c, alpha] = terms(fs, f0, q);
  return normalised((1.0f - c) / 2.0f, 1.0f - c, (1.0f - c) / 2.0f, 1.0f + alpha, -2.0f * c, 1.0f - alpha);
}
// The b values add up to 0, so a constant offset is removed.
Biquad Biquad::high_pass(float fs, float f0, float q) {
  const auto [c, alpha] = terms(fs, f0, q);
  return normalised((1.0f + c) / 2.0f, -(1.0f + c), (1.0f + c) / 2.0f, 1.0f + alpha, -2.0f * c, 1.0f - alpha);
}
// s / 2 equals alpha times q, so the gain at f0 is q itself: quality 2 doubles the level there.
Biquad Biquad::band_pass(float fs, float f0, float q) {
  const auto [c, alpha] = terms(fs, f0, q);
  const float s = std::sin(TWO_PI * f0 / fs);
  return normalised(s / 2.0f, 0.0f, -s / 2.0f, 1.0f + alpha, -2.0f * c, 1.0f - alpha);
}
// The b values are the feedback ones in reverse order, which keeps the level of each frequency and
// shifts only its phase.
Biquad Biquad::all_pass(float fs, float f0, float q) {
  const auto [c, alpha] = terms(fs, f0, q);
  return normalised(1.0f - alpha, -2.0f * c, 1.0f + alpha, 1.0f + alpha, -2.0f * c, 1.0f - alpha);
}
// The level at 0 Hz comes out as a * a: gain 4 gives a = 2 and a level of 4, while the highest
// frequencies stay at 1. A negative or NaN gain counts as 0, so the root is never NaN.
Biquad Biquad::low_shelf(float fs, float f0, float q, float gain) {
  const auto [c, alpha] = terms(fs, f0, q);
  const float a = std::sqrt(gain > 0.0f ? gain : 0.0f);
  const float sa = 2.0f * std::sqrt(a) * alpha;
  return normalised(a * ((a + 1.0f) - (a - 1.0f) * c + sa), 2.0f * a * ((a - 1.0f) - (a + 1.0f) * c),
                    a * ((a + 1.0f) - (a - 1.0f) * c - sa), (a + 1.0f) + (a - 1.0f) * c + sa,
                    -2.0f * ((a - 1.0f) + (a + 1.0f) * c), (a + 1.0f) + (a - 1.0f) * c - sa);
}
// The mirror of low_shelf: the highest frequencies end at the gain and 0 Hz stays at 1.
Biquad Biquad::high_shelf(float fs, float f0, float q, float gain) {
  const auto [c, alpha] = terms(fs, f0, q);
  const float a = std::sqrt(gain > 0.0f ? gain : 0.0f);
  const float sa = 2.0f * std::sqrt(a) * alpha;
  return normalised(a * ((a + 1.0f) + (a - 1.0f) * c + sa), -2.0f * a * ((a - 1.0f) + (a + 1.0f) * c),
                    a * ((a + 1.0f) + (a - 1.0f) * c - sa), (a + 1.0f) - (a - 1.0f) * c + sa,
                    2.0f * ((a - 1.0f) - (a + 1.0f) * c), (a + 1.0f) - (a - 1.0f) * c - sa);
}

template <FilterKind K>
void FilterEffect<K>::rebuild() {
  constexpr float fs = static_cast<float>(MIXING_SAMPLE_RATE);
  auto subject = [](std::string_view what) {
    return [what] { return "The " + std::string(FILTER_NAME<K>) + " filter's " + std::string(what); };
  };
  const float f0 = checked_cutoff.check(cutoff_frequency_hz, MIN_FILTER_CUTOFF_HZ, MAX_FILTER_CUTOFF_HZ,
                                        subject("cutoff frequency (Hz)"));
  const float q = checked_quality.check(quality, MIN_FILTER_QUALITY, MAX_FILTER_QUALITY, subject("quality"));
  Biquad b;
  switch (K) {
    case FilterKind::LowPass: b = Biquad::low_pass(fs, f0, q); break;
    case FilterKind::HighPass: b = Biquad::high_pass(fs, f0, q); break;
    case FilterKind::BandPass: b = Biquad::band_pass(fs, f0, q); break;
    case FilterKind::AllPass: b = Biquad::all_pass(fs, f0, q); break;
    case FilterKind::LowShelf:
    case FilterKind::HighShelf: {
      // Only the shelves use the gain.
      const float g = checked_gain.check(gain, MIN_SHELF_GAIN, MAX_SHELF_GAIN, subject("shelf gain"));
      b = K == FilterKind::LowShelf ? Biquad::low_shelf(fs, f0, q, g) : Biquad::high_shelf(fs, f0, q, g);
      break;
    }
  }
  // Each side keeps its own history under the new coefficients, so a parameter change does not
  // restart the filter.
  for (Biquad* side : {&left, &right}) {
    b.prev1 = side->prev1;
    b.prev2 = side->prev2;
    *side = b;
  }
}

template <FilterKind K>
void FilterEffect<K>::make_usable(std::string_view bus) {
  if (left.usable() && right.usable()) [[likely]] {
    repair_reported = false;
    return;
  }
  rebuild();
  // Has to follow rebuild, which carries the old history over, bad values included.
  for (Biquad* side : {&left, &right}) side->prev1 = side->prev2 = 0.0f;
  if (!repair_reported)
    Log::err(on_bus(bus, "the " + std::string(FILTER_NAME<K>) +
                             " filter held coefficients or a state that cannot be used (not finite, or poles on or "
                             "outside the unit circle); it was rebuilt from its parameters."));
  // Holds back further reports until a call finds both sides usable again.
  repair_reported = true;
}
// The member bodies are in this file alone, so each kind used elsewhere has to be instantiated
// here.
template struct FilterEffect<FilterKind::LowPass>;
template struct FilterEffect<FilterKind::HighPass>;
template struct FilterEffect<FilterKind::BandPass>;
template struct FilterEffect<FilterKind::AllPass>;
template struct FilterEffect<FilterKind::LowShelf>;
template struct FilterEffect<FilterKind::HighShelf>;

ChannelReverb ChannelReverb::make(float fc, float decay_time, uint32_t spread) {
  static constexpr uint32_t COMBS[8] = {1557, 1617, 1491, 1422, 1277, 1356, 1188, 1116};
  static constexpr uint32_t ALL_PASSES[4] = {225, 556, 441, 341};
  ChannelReverb r;
  r.fc = fc;
  r.sample_rate = MIXING_SAMPLE_RATE;
  r.stereo_spread = spread;
  const float decay = decay_time > MIN_REVERB_DECAY_TIME ? decay_time : MIN_REVERB_DECAY_TIME;
  const float h = std::exp(-TWO_PI * unit_clamp(fc));
  for (uint32_t length : COMBS) {
    LpfComb comb{OnePole{1.0f - h, h, 0.0f}, DelayLine(length + spread), 0.0f};
    // Gives each comb the feedback that brings its echo to 0.001 after the decay time, the low
    // pass aside. A delay of a tenth of that time gets about 0.5, and ten passes make 0.001.
    comb.feedback = std::pow(0.001f, static_cast<float>(length + spread) / static_cast<float>(r.sample_rate) / decay);
    r.lp_fb_comb_filters.push_back(std::move(comb));
  }
  for (uint32_t length : ALL_PASSES) r.all_pass_filters.push_back(AllPass{DelayLine(length + spread), 0.5f});
  return r;
}

// The combs run side by side on the same input, and their sum goes through the all-passes one
// after another.
float ChannelReverb::feed(float x) {
  const float input = std::min(x * 0.041666668f, 1.0f);
  float s = 0.0f;
  for (LpfComb& comb : lp_fb_comb_filters) {
    const float lp = comb.low_pass.feed(comb.delay_line.last);
    const float y = lp * comb.feedback + input;
    comb.delay_line.feed(y);
    s += y;
  }
  for (AllPass& ap : all_pass_filters) {
    const float delayed = ap.delay_line.last;
    // With s = 1, delayed = 0.4 and gain 0.5, t is 0.8 and s becomes 0.8. t needs the old s, so it
    // is computed first.
    const float t = s - delayed * ap.gain;
    s = delayed + ap.gain * t;
    ap.delay_line.feed(t);
  }
  return s;
}

void Reverb::rebuild() {
  const float decay = checked_decay_time.check(decay_time, MIN_REVERB_DECAY_TIME, MAX_REVERB_DECAY_TIME,
                                               [] { return std::string("The reverb's decay time (s)"); });
  const float damping = checked_fc.check(fc, 0.0f, 1.0f, [] { return std::string("The reverb's damping (fc)"); });
  // Both channels are replaced whole, which also drops the sounding tail. The right one's delays
  // are 23 samples longer, 1580 against 1557 in the first comb, so the two sides differ.
  left = ChannelReverb::make(damping, decay, 0);
  right = ChannelReverb::make(damping, decay, 23);
}

void process_effect(Effect& effect, std::span<const StereoFrame> input, std::span<StereoFrame> output,
                    std::string_view bus) {
  const size_t n = std::min(input.size(), output.size());
  std::visit(
      [&](auto& e) {
        using E = std::decay_t<decltype(e)>;
        if constexpr (std::is_same_v<E, Attenuate>) {
          const float gain = e.checked_gain.check(e.gain, -MAX_MIX_GAIN, MAX_MIX_GAIN,
                                                  [&] { return on_bus(bus, "the attenuation's gain"); });
          for (size_t i = 0; i < n; ++i) output[i] = {input[i].left * gain, input[i].right * gain};
        } else if constexpr (std::is_same_v<E, Reverb>) {
          const float dry = e.checked_dry.check(e.dry, -MAX_MIX_GAIN, MAX_MIX_GAIN,
                                                [&] { return on_bus(bus, "the reverb's dry part"); });
          const float wet = e.checked_wet.check(e.wet, -MAX_MIX_GAIN, MAX_MIX_GAIN,
                                                [&] { return on_bus(bus, "the reverb's wet part"); });
          for (size_t i = 0; i < n; ++i) {
            // Both channels are fed the same mono mix; the difference between their tails comes
            // from their delay lengths.
            const float m = (input[i].left + input[i].right) * 0.5f;
            const float l = e.left.feed(m), r = e.right.feed(m);
            output[i] = {input[i].left * dry + wet * l + (1.0f - wet) * r,
                         input[i].right * dry + (1.0f - wet) * l + wet * r};
          }
        } else {
          e.make_usable(bus);
          for (size_t i = 0; i < n; ++i) output[i] = {e.left.feed(input[i].left), e.right.feed(input[i].right)};
        }
      },
      effect);
}

void clear_effect_state(Effect& effect) {
  std::visit(
      [](auto& e) {
        using E = std::decay_t<decltype(e)>;
        // The reverb is silenced by building new delay lines. Filters keep their coefficients and
        // lose only their history, and an attenuation has nothing to clear.
        if constexpr (std::is_same_v<E, Reverb>) {
          e.rebuild();
        } else if constexpr (!std::is_same_v<E, Attenuate>) {
          for (Biquad* side : {&e.left, &e.right}) side->prev1 = side->prev2 = 0.0f;
        }
      },
      effect);
}

}  // namespace tesmo
