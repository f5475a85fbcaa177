// The synthesiser behind the sounds: oscillators, noise, filters, a few instruments rendered
// note by note, and a looping song buffer whose notes and echoes wrap round its end so the
// loop has no seam.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

namespace make_assets {

constexpr float TAU = 6.28318530717959f;

float midi_hz(float note);

class Noise {
 public:
  explicit Noise(uint32_t seed) : x_(seed ? seed : 1u) {}
  float next() {  // uniform in [-1, 1)
    x_ ^= x_ << 13;
    x_ ^= x_ >> 17;
    x_ ^= x_ << 5;
    return static_cast<float>(x_) * (2.0f / 4294967296.0f) - 1.0f;
  }

 private:
  uint32_t x_;
};

// Chamberlin state-variable filter; cutoff in Hz, damping 0 (ringing) to 2 (flat).
class Svf {
 public:
  void run(float x, float cutoff, float damping);
  float low = 0, band = 0, high = 0;
};

// A rendered note: mono samples from its start, including its release.
using Instrument = std::function<std::vector<float>(float hz, float seconds, float velocity, uint32_t seed)>;

namespace instrument {
std::vector<float> kick(float hz, float seconds, float velocity, uint32_t seed);
std::vector<float> snare(float hz, float seconds, float velocity, uint32_t seed);
std::vector<float> brush(float hz, float seconds, float velocity, uint32_t seed);
std::vector<float> clap(float hz, float seconds, float velocity, uint32_t seed);
std::vector<float> hat(float hz, float seconds, float velocity, uint32_t seed);  // seconds > 0.1: open
std::vector<float> shaker(float hz, float seconds, float velocity, uint32_t seed);
std::vector<float> bass(float hz, float seconds, float velocity, uint32_t seed);
std::vector<float> sub_bass(float hz, float seconds, float velocity, uint32_t seed);
std::vector<float> pad(float hz, float seconds, float velocity, uint32_t seed);
std::vector<float> stab(float hz, float seconds, float velocity, uint32_t seed);
std::vector<float> pluck(float hz, float seconds, float velocity, uint32_t seed);
std::vector<float> epiano(float hz, float seconds, float velocity, uint32_t seed);
std::vector<float> bell(float hz, float seconds, float velocity, uint32_t seed);
std::vector<float> lead(float hz, float seconds, float velocity, uint32_t seed);
std::vector<float> arp(float hz, float seconds, float velocity, uint32_t seed);
}  // namespace instrument

// A stereo loop of whole bars.
class Song {
 public:
  Song(int beat_frames, int bars, int beats_per_bar = 4);
  int64_t frames() const { return frames_; }
  float beat_seconds() const;

  // A note at `beat` (from the loop start) lasting `beats`; pan -1 left to +1 right; `send`
  // is how much of it goes to the echo and the room.
  void note(const Instrument& inst, float beat, float beats, float midi, float velocity, float pan = 0.0f,
            float send = 0.0f);
  // A bed of samples as long as the loop (mono), added as it stands.
  void bed(const std::vector<float>& samples, float gain, float send);

  // Mixes the dry notes with a ping-pong echo of `echo_beats` and a small room, brings the
  // peak to `peak` and returns interleaved stereo samples.
  std::vector<float> render(float echo_beats, float echo_feedback, float room, float peak);

 private:
  void add(int64_t at, float l, float r, float send);

  int beat_frames_;
  int64_t frames_;
  std::vector<float> dry_l_, dry_r_, send_l_, send_r_;
  uint32_t seed_ = 1;
};

// Scales samples so their largest magnitude is `peak`.
void normalise(std::vector<float>& samples, float peak);

}  // namespace make_assets
