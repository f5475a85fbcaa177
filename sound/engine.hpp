// SoundEngine: the contexts of every scene and, while the graphics context exists, the audio
// output device, whose feed thread mixes every unpaused context into each block.
//
// Lock order: engine, then one context, then a buffer resource. Code that holds a context lock
// never takes the engine lock.
#pragma once

#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "core/result.hpp"
#include "core/safelock.hpp"
#include "sound/context.hpp"

namespace tesmo {

// The platform's output: 44,100 Hz, 2 channels, blocks of 2052 frames, 16-bit samples (s x
// 32767, clamped; NaN gives 0). The callback runs on the device's own thread; closing the
// device joins it.
class AudioOutputDevice {
 public:
  using Callback = std::function<void(std::span<float>)>;

  // Set-up failures read "<step>. Reason: <reason>".
  static Result<std::unique_ptr<AudioOutputDevice>, std::string> open(size_t sample_rate, size_t channels,
                                                                      size_t frames_per_block, Callback callback);
  ~AudioOutputDevice();

  // Float samples to 16 bits as the device plays them.
  static void convert(std::span<const float> in, std::span<int16_t> out);

 private:
  AudioOutputDevice() = default;
  static void feed(void* user, uint8_t* stream, int length);

  uint32_t device_ = 0;
  Callback callback_;
  std::vector<float> block_;
};

struct SoundEngineState {
  std::vector<SoundContext> contexts;
  std::unique_ptr<AudioOutputDevice> output_device;

  // Silence, then every unpaused context adds its sound, timing itself into render_duration.
  void render(std::span<StereoFrame> block);
};

class SoundEngine {
 public:
  SoundEngine() : state_(std::make_shared<PoisonMutex<SoundEngineState>>()) {}

  PoisonGuard<SoundEngineState> state() const { return lock_with_timeout(*state_); }

  // Opens the device and then closes one open before; where the platform holds one device at a
  // time, the old one is closed first and the opening retried. The error is the device's.
  Result<void, std::string> initialize_audio_output_device();
  // Takes the device out and closes it after the lock is released: closing joins the feed
  // thread, which may be waiting for that lock. Without a device nothing happens.
  void destroy_audio_output_device();
  void add_context(const SoundContext& context);
  // The first listed context that shares the given one's state leaves the list.
  void remove_context(const SoundContext& context);

  bool same_engine(const SoundEngine& other) const { return state_ == other.state_; }

 private:
  std::shared_ptr<PoisonMutex<SoundEngineState>> state_;
};

}  // namespace tesmo
