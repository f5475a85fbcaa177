/*
 * Renders instrument notes as mono sample buffers and mixes them into a stereo loop. Each
 * instrument function builds one note from oscillators, noise or a filter whose state lasts for
 * that note alone. Song::note calls the instrument, pans the result and hands it to add, which
 * wraps positions round the loop and sums into separate dry and send buffers. Song::render runs
 * the sends through an echo and a reverb, adds the dry signal, then soft-clips and normalises, so
 * notes and beds have to be added before it is called.
 */
#include "tools/make_assets/synth.hpp"

#include <algorithm>
#include <cmath>

#include "tools/make_assets/sound.hpp"

namespace make_assets {

namespace {

// The extra frame keeps the buffer from being empty, even when `seconds` is zero or negative.
size_t frames_for(float seconds) { return static_cast<size_t>(std::max(seconds, 0.0f) * SR) + 1; }

float saw(float p) { return 2.0f * p - 1.0f; }
float square(float p, float width) { return p < width ? 1.0f : -1.0f; }

// Holds an oscillator's position in cycles, from 0 to 1. Accumulating it, instead of computing it
// from time, lets the frequency change between samples without a jump in the wave.
struct Phase {
  float p = 0.0f;
  float step(float hz) {
    const float out = p;
    p += hz / SR;
    p -= std::floor(p);
    return out;
  }
};

// Rises over `attack`, holds until `hold`, then falls away over `release`.
float gate(float t, float attack, float hold, float release) {
  if (t < attack) return t / attack;
  if (t < hold) return 1.0f;
  // With hold 0.2 and release 0.07, t = 0.235 gives 1 - 0.035 / 0.07 = 0.5. The clamp keeps the
  // level at zero once the release is over, where the line would go negative.
  return std::max(0.0f, 1.0f - (t - hold) / release);
}

}  // namespace

// Note 69 is 440 Hz and 12 notes make an octave, so 81 gives 880 Hz. Fractional notes fall between
// semitones.
float midi_hz(float note) { return 440.0f * std::pow(2.0f, (note - 69.0f) / 12.0f); }

// Advances the filter by one sample. `low` and `band` carry over between calls, so each signal
// needs its own Svf, fed in sample order. The order of the updates matters: `low` uses the
// previous `band`, `high` the new `low`, and `band` the new `high`.
void Svf::run(float x, float cutoff, float damping) {
  // The coefficient reaches its cap of 1 at a cutoff of SR / 6, so higher cutoffs all act alike.
  // Without a bound the feedback could become unstable.
  const float f = std::min(2.0f * std::sin(3.14159265f * std::min(cutoff, SR / 4) / SR), 1.0f);
  low += f * band;
  high = x - low - damping * band;
  band += f * high;
}

namespace instrument {

// Ignores pitch and length, as the other drums do, except that hat reads its length.
std::vector<float> kick(float, float, float velocity, uint32_t seed) {
  std::vector<float> out(frames_for(0.45f));
  Noise noise(seed);
  float phase = 0.0f;
  for (size_t i = 0; i < out.size(); ++i) {
    const float t = static_cast<float>(i) / SR;
    // The pitch falls from 167 Hz towards 42 Hz. The phase is summed step by step because sin(TAU
    // * f * t) would give the wrong pitch while f is changing.
    phase += TAU * (42.0f + 125.0f * std::exp(-t * 28.0f)) / SR;
    out[i] = velocity * (std::sin(phase) * std::exp(-t * 6.5f) + 0.25f * noise.next() * std::exp(-t * 250.0f));
  }
  return out;
}

std::vector<float> snare(float, float, float velocity, uint32_t seed) {
  std::vector<float> out(frames_for(0.32f));
  Noise noise(seed);
  Svf f;
  for (size_t i = 0; i < out.size(); ++i) {
    const float t = static_cast<float>(i) / SR;
    f.run(noise.next(), 2500.0f, 0.9f);
    out[i] = velocity * (0.45f * std::sin(TAU * 190.0f * t) * std::exp(-t * 22.0f) +
                         0.9f * f.band * std::exp(-t * 13.0f) + 0.3f * f.high * std::exp(-t * 25.0f));
  }
  return out;
}

std::vector<float> brush(float, float, float velocity, uint32_t seed) {
  std::vector<float> out(frames_for(0.35f));
  Noise noise(seed);
  Svf f;
  for (size_t i = 0; i < out.size(); ++i) {
    const float t = static_cast<float>(i) / SR;
    f.run(noise.next(), 3500.0f, 1.0f);
    // The 15 ms ramp softens the onset, so the noise swells in instead of starting with a click.
    out[i] = velocity * 0.5f * f.low * std::min(t / 0.015f, 1.0f) * std::exp(-t * 9.0f);
  }
  return out;
}

std::vector<float> clap(float, float, float velocity, uint32_t seed) {
  std::vector<float> out(frames_for(0.4f));
  Noise noise(seed);
  Svf f;
  for (size_t i = 0; i < out.size(); ++i) {
    const float t = static_cast<float>(i) / SR;
    f.run(noise.next(), 1200.0f, 0.7f);
    float env = 0.0f;
    // Three bursts start at 0, 11 and 22 ms and overlap, which sounds like several hands. The
    // slower tail starts with the last of them.
    for (int k = 0; k < 3; ++k) {
      const float tk = 0.011f * k;
      if (t >= tk) env += std::exp(-(t - tk) * 180.0f);
    }
    if (t >= 0.022f) env += 0.6f * std::exp(-(t - 0.022f) * 11.0f);
    out[i] = velocity * 1.2f * f.band * env;
  }
  return out;
}

std::vector<float> hat(float, float seconds, float velocity, uint32_t seed) {
  // The note's length only chooses between two fixed sounds: 0.1 s or less gives the short closed
  // hat, anything longer the open one.
  const bool open = seconds > 0.1f;
  std::vector<float> out(frames_for(open ? 0.45f : 0.08f));
  Noise noise(seed);
  Svf f;
  for (size_t i = 0; i < out.size(); ++i) {
    const float t = static_cast<float>(i) / SR;
    f.run(noise.next(), 9000.0f, 0.6f);
    out[i] = velocity * 0.4f * f.high * std::exp(-t * (open ? 8.0f : 55.0f));
  }
  return out;
}

std::vector<float> shaker(float, float, float velocity, uint32_t seed) {
  std::vector<float> out(frames_for(0.12f));
  Noise noise(seed);
  Svf f;
  for (size_t i = 0; i < out.size(); ++i) {
    const float t = static_cast<float>(i) / SR;
    f.run(noise.next(), 7000.0f, 0.8f);
    out[i] = velocity * 0.35f * f.band * std::min(t / 0.008f, 1.0f) * std::exp(-t * 30.0f);
  }
  return out;
}

std::vector<float> bass(float hz, float seconds, float velocity, uint32_t) {
  std::vector<float> out(frames_for(seconds + 0.08f));
  Phase a, sub;
  Svf f;
  for (size_t i = 0; i < out.size(); ++i) {
    const float t = static_cast<float>(i) / SR;
    const float x = 0.6f * saw(a.step(hz)) + 0.5f * std::sin(TAU * sub.step(hz / 2));
    // Velocity sets brightness as well as loudness: at 1 the cutoff falls from 1780 Hz towards 180
    // Hz, at 0.5 it starts from 980 Hz.
    f.run(x, 180.0f + 1600.0f * velocity * std::exp(-t * 14.0f), 0.5f);
    out[i] = 0.55f * velocity * f.low * gate(t, 0.004f, seconds, 0.07f);
  }
  return out;
}

std::vector<float> sub_bass(float hz, float seconds, float velocity, uint32_t) {
  std::vector<float> out(frames_for(seconds + 0.1f));
  Phase a;
  for (size_t i = 0; i < out.size(); ++i) {
    const float t = static_cast<float>(i) / SR;
    // The tanh flattens the sine's peaks to about 0.92, adding harmonics that help a very low note
    // to be heard.
    out[i] = 0.6f * velocity * std::tanh(1.6f * std::sin(TAU * a.step(hz))) * gate(t, 0.008f, seconds, 0.1f) *
             (0.75f + 0.25f * std::exp(-t * 4.0f));
  }
  return out;
}

std::vector<float> pad(float hz, float seconds, float velocity, uint32_t) {
  std::vector<float> out(frames_for(seconds + 0.8f));
  Phase a, b, c, d;
  Svf f;
  for (size_t i = 0; i < out.size(); ++i) {
    const float t = static_cast<float>(i) / SR;
    // The second and third saws are slightly sharp and flat, so they drift against the first and
    // thicken the sound. At 440 Hz they run at about 441.5 and 438.6 Hz.
    const float x = saw(a.step(hz)) + saw(b.step(hz * 1.0035f)) + saw(c.step(hz * 0.9968f)) +
                    0.6f * std::sin(TAU * d.step(hz / 2));
    f.run(x, 1300.0f + 400.0f * std::sin(TAU * 0.3f * t), 0.7f);
    // The release starts from the level the attack has reached, so a short note does not jump: 0.2
    // s gets to 0.2 / 0.35 = 0.57 and decays from there.
    const float env = t < seconds ? std::min(t / 0.35f, 1.0f) : std::min(seconds / 0.35f, 1.0f) * std::exp(-(t - seconds) * 5.0f);
    out[i] = 0.16f * velocity * f.low * env;
  }
  return out;
}

std::vector<float> stab(float hz, float seconds, float velocity, uint32_t) {
  std::vector<float> out(frames_for(seconds + 0.15f));
  Phase a, b;
  Svf f;
  for (size_t i = 0; i < out.size(); ++i) {
    const float t = static_cast<float>(i) / SR;
    f.run(saw(a.step(hz)) + saw(b.step(hz * 1.006f)), 600.0f + 3000.0f * std::exp(-t * 10.0f), 0.6f);
    out[i] = 0.3f * velocity * f.low * gate(t, 0.003f, seconds, 0.15f) * std::exp(-t * 5.0f);
  }
  return out;
}

// Karplus-Strong string: a burst of noise one period long circulates in `line`, and its length
// sets the pitch.
std::vector<float> pluck(float hz, float seconds, float velocity, uint32_t seed) {
  std::vector<float> out(frames_for(seconds + 0.6f));
  // The period is rounded to whole samples, so high notes are tuned more coarsely. At least two
  // samples are needed for the averaging to have two different neighbours.
  const size_t n = std::max<size_t>(2, static_cast<size_t>(std::lround(SR / hz)));
  std::vector<float> line(n);
  Noise noise(seed);
  for (auto& v : line) v = noise.next() * velocity;
  for (size_t i = 0; i < out.size(); ++i) {
    const float t = static_cast<float>(i) / SR;
    const size_t k = i % n;
    out[i] = 0.5f * line[k];
    const float loss = t < seconds ? 0.996f : 0.97f;
    // Averaging neighbours dulls the high frequencies a little more on each trip, as a real string
    // does. The stronger loss after `seconds` damps the string when the note ends.
    line[k] = 0.5f * (line[k] + line[(k + 1) % n]) * loss;
  }
  return out;
}

std::vector<float> epiano(float hz, float seconds, float velocity, uint32_t) {
  std::vector<float> out(frames_for(seconds + 0.4f));
  Phase car, mod, tine;
  for (size_t i = 0; i < out.size(); ++i) {
    const float t = static_cast<float>(i) / SR;
    // Frequency modulation at the carrier's own pitch. The depth falls from 2.1 towards 0.3
    // radians, so the note starts bright and mellows.
    const float m = std::sin(TAU * mod.step(hz)) * (1.8f * std::exp(-t * 2.5f) + 0.3f);
    const float x = std::sin(TAU * car.step(hz) + m) + 0.15f * std::sin(TAU * tine.step(hz * 14.0f)) * std::exp(-t * 25.0f);
    const float release = t < seconds ? 1.0f : std::exp(-(t - seconds) * 10.0f);
    out[i] = 0.35f * velocity * x * std::exp(-t * 1.1f) * release * std::min(t / 0.002f, 1.0f);
  }
  return out;
}

std::vector<float> bell(float hz, float seconds, float velocity, uint32_t) {
  // A bell rings on after a short note, so the buffer lasts at least 2.5 s.
  std::vector<float> out(frames_for(std::max(seconds, 2.5f)));
  Phase car, mod;
  for (size_t i = 0; i < out.size(); ++i) {
    const float t = static_cast<float>(i) / SR;
    // The modulator runs at 3.5 times the carrier, which is not a whole ratio, so the overtones
    // are inharmonic and sound metallic.
    const float m = std::sin(TAU * mod.step(hz * 3.5f)) * 2.2f * std::exp(-t * 3.2f);
    out[i] = 0.3f * velocity * std::sin(TAU * car.step(hz) + m) * std::exp(-t * 1.6f) * std::min(t / 0.002f, 1.0f);
  }
  return out;
}

std::vector<float> lead(float hz, float seconds, float velocity, uint32_t) {
  std::vector<float> out(frames_for(seconds + 0.2f));
  Phase a;
  Svf f;
  for (size_t i = 0; i < out.size(); ++i) {
    const float t = static_cast<float>(i) / SR;
    // Vibrato of 0.4% at 5 Hz joins after 0.15 s, so short notes stay steady.
    const float vib = t > 0.15f ? 1.0f + 0.004f * std::sin(TAU * 5.0f * t) : 1.0f;
    f.run(square(a.step(hz * vib), 0.35f), 2600.0f, 0.6f);
    out[i] = 0.22f * velocity * f.low * gate(t, 0.01f, seconds, 0.15f);
  }
  return out;
}

std::vector<float> arp(float hz, float seconds, float velocity, uint32_t) {
  std::vector<float> out(frames_for(seconds + 0.1f));
  Phase a;
  Svf f;
  for (size_t i = 0; i < out.size(); ++i) {
    const float t = static_cast<float>(i) / SR;
    f.run(saw(a.step(hz)), 800.0f + 4000.0f * std::exp(-t * 18.0f), 0.5f);
    out[i] = 0.25f * velocity * f.low * std::exp(-t * 9.0f) * gate(t, 0.002f, seconds, 0.1f);
  }
  return out;
}

}  // namespace instrument

// `frames_` must come out above zero, because add takes positions modulo it. The cast widens the
// product before it can overflow an int, and the buffers are sized from `frames_`, which is
// declared before them and so is set first.
Song::Song(int beat_frames, int bars, int beats_per_bar)
    : beat_frames_(beat_frames),
      frames_(static_cast<int64_t>(beat_frames) * beats_per_bar * bars),
      dry_l_(frames_),
      dry_r_(frames_),
      send_l_(frames_),
      send_r_(frames_) {}

float Song::beat_seconds() const { return static_cast<float>(beat_frames_) / SR; }

void Song::add(int64_t at, float l, float r, float send) {
  // The second modulo handles negative positions, for which C++ gives a negative remainder: in a
  // loop of 100 frames, -3 becomes 97 and 250 becomes 50.
  const int64_t i = ((at % frames_) + frames_) % frames_;
  dry_l_[i] += l;
  dry_r_[i] += r;
  send_l_[i] += l * send;
  send_r_[i] += r * send;
}

void Song::note(const Instrument& inst, float beat, float beats, float midi, float velocity, float pan, float send) {
  const int64_t start = std::llround(static_cast<double>(beat) * beat_frames_);
  // Each note gets its own seed, so repeated hits differ, yet the same calls in the same order
  // give the same song. Inserting a note changes the seeds of those after it.
  const std::vector<float> s = inst(midi_hz(midi), beats * beat_seconds(), velocity, seed_++ * 2654435761u);
  // Equal-power panning: the angle runs from 0 to a quarter turn, keeping gl² + gr² at 2. The
  // centre gives both sides a gain of 1, and hard left gives 1.414 and 0.
  const float angle = (std::clamp(pan, -1.0f, 1.0f) + 1.0f) * 0.25f * 3.14159265f;
  const float gl = std::cos(angle) * 1.41421356f;
  const float gr = std::sin(angle) * 1.41421356f;
  for (size_t i = 0; i < s.size(); ++i) add(start + static_cast<int64_t>(i), s[i] * gl, s[i] * gr, send);
}

void Song::bed(const std::vector<float>& samples, float gain, float send) {
  // A bed longer than the loop wraps and sums onto its start.
  for (size_t i = 0; i < samples.size(); ++i) add(static_cast<int64_t>(i), samples[i] * gain, samples[i] * gain, send);
}

namespace {

// A delay line that feeds back on itself through a gentle low-pass.
class Comb {
 public:
  Comb(size_t length, float feedback, float damp) : line_(length), feedback_(feedback), damp_(damp) {}
  float run(float x) {
    const float y = line_[at_];
    // With `damp_` at 0.3 this keeps 70% of the new sample and 30% of the old state, so highs fade
    // faster than lows on each trip.
    lp_ = y + (lp_ - y) * damp_;
    line_[at_] = x + lp_ * feedback_;
    at_ = (at_ + 1) % line_.size();
    return y;
  }

 private:
  std::vector<float> line_;
  float feedback_, damp_, lp_ = 0.0f;
  size_t at_ = 0;
};

class Allpass {
 public:
  explicit Allpass(size_t length) : line_(length) {}
  float run(float x) {
    const float y = line_[at_];
    // From an empty line, an input of 1 comes out as -1 at once, 1 after the line's length, then
    // 0.5, halving on each further trip.
    line_[at_] = x + y * 0.5f;
    at_ = (at_ + 1) % line_.size();
    return y - x;
  }

 private:
  std::vector<float> line_;
  size_t at_ = 0;
};

}  // namespace

std::vector<float> Song::render(float echo_beats, float echo_feedback, float room, float peak) {
  const size_t n = static_cast<size_t>(frames_);
  std::vector<float> out(n * 2);
  for (size_t i = 0; i < n; ++i) {
    out[i * 2] = dry_l_[i];
    out[i * 2 + 1] = dry_r_[i];
  }
  // Effects run over the loop several times and keep the last pass, so their tails wrap round
  // the loop's end as they would in an endless repeat.
  const size_t d = std::max<size_t>(1, static_cast<size_t>(std::lround(echo_beats * beat_frames_)));
  // With d = 3 the ring has 6 slots: at slot 1 the right side reads what was written 6 frames ago
  // and the left reads slot 4, written 3 frames ago. Both reads must come before the write.
  std::vector<float> echo(2 * d);
  size_t echo_at = 0;
  Comb combs_l[] = {{1557, 0.8f, 0.3f}, {1617, 0.8f, 0.3f}, {1491, 0.8f, 0.3f}, {1422, 0.8f, 0.3f}};
  // The right side's delays are each 23 samples longer than the left's, so the two tails differ
  // and the room sounds wide.
  Comb combs_r[] = {{1580, 0.8f, 0.3f}, {1640, 0.8f, 0.3f}, {1514, 0.8f, 0.3f}, {1445, 0.8f, 0.3f}};
  Allpass ap_l[] = {Allpass(556), Allpass(225)};
  Allpass ap_r[] = {Allpass(579), Allpass(248)};
  constexpr int PASSES = 4;
  // The delay lines are not cleared between passes: the first three only fill them with the tails
  // that the last pass adds to `out`.
  for (int pass = 0; pass < PASSES; ++pass) {
    for (size_t i = 0; i < n; ++i) {
      // Ping-pong: the line is two echo lengths long; left hears it after one, right after two.
      const float x = 0.5f * (send_l_[i] + send_r_[i]);
      const float wet_r = echo[echo_at];
      const float wet_l = echo[(echo_at + d) % (2 * d)];
      echo[echo_at] = x + echo_feedback * wet_r;
      echo_at = (echo_at + 1) % (2 * d);
      float rl = 0.0f, rr = 0.0f;
      for (auto& c : combs_l) rl += c.run(send_l_[i] * 0.25f);
      for (auto& c : combs_r) rr += c.run(send_r_[i] * 0.25f);
      for (auto& a : ap_l) rl = a.run(rl);
      for (auto& a : ap_r) rr = a.run(rr);
      if (pass == PASSES - 1) {
        out[i * 2] += 0.55f * wet_l + room * rl;
        out[i * 2 + 1] += 0.55f * wet_r + room * rr;
      }
    }
  }
  // The soft clip rounds off stacked peaks, and normalising has to follow it for the result to
  // reach `peak`.
  for (auto& v : out) v = std::tanh(v * 0.9f);
  normalise(out, peak);
  return out;
}

void normalise(std::vector<float>& samples, float peak) {
  float top = 0.0f;
  for (float v : samples) top = std::max(top, std::abs(v));
  // Silence is left as it is, since the gain would divide by zero.
  if (top <= 0.0f) return;
  const float g = peak / top;
  for (auto& v : samples) v *= g;
}

}  // namespace make_assets
