// SoundSource: one playing sound in a context: a buffer with its read position, playback and
// spatial parameters, the bus it feeds, and the state the mixer and the renderers keep per block.
#pragma once

#include <chrono>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "core/math/types.hpp"
#include "core/result.hpp"
#include "resource/resource.hpp"
#include "sound/buffer.hpp"
#include "sound/error.hpp"
#include "sound/limits.hpp"

namespace tesmo {

inline constexpr size_t MIXING_SAMPLE_RATE = 44100;

enum class SoundStatus : uint32_t { Stopped = 0, Playing = 1, Paused = 2 };

struct StereoFrame {
  float left = 0.0f;
  float right = 0.0f;
  bool operator==(const StereoFrame&) const = default;
};

using SoundBufferResource = Resource<SoundBuffer>;

// The source's hold on its buffer. A streaming buffer counts the source as its one user while
// the slot holds it; releasing the slot (or the source) gives the buffer free again.
class SourceBufferSlot {
 public:
  SourceBufferSlot() = default;
  SourceBufferSlot(const SourceBufferSlot&) = default;
  SourceBufferSlot(SourceBufferSlot&& other) noexcept : resource_(std::exchange(other.resource_, std::nullopt)) {}
  SourceBufferSlot& operator=(const SourceBufferSlot& other);
  SourceBufferSlot& operator=(SourceBufferSlot&& other) noexcept;
  ~SourceBufferSlot() { release(); }

  const std::optional<SoundBufferResource>& get() const { return resource_; }
  // The stored form's slot: reading replaces it without touching use counts.
  std::optional<SoundBufferResource>& raw() { return resource_; }
  // Lowers a loaded streaming buffer's use count (not below 0) and empties the slot.
  std::optional<SoundBufferResource> release();
  void set(SoundBufferResource resource) { resource_ = std::move(resource); }

 private:
  std::optional<SoundBufferResource> resource_;
};

// The buffer of a resource under its lock, when the resource is Ok with a SoundBuffer.
class LockedSoundBuffer {
 public:
  static std::optional<LockedSoundBuffer> lock(const SoundBufferResource& resource);
  SoundBuffer& operator*() const { return *buffer_; }
  SoundBuffer* operator->() const { return buffer_; }

 private:
  LockedSoundBuffer(HeaderGuard guard, SoundBuffer* buffer) : guard_(std::move(guard)), buffer_(buffer) {}
  HeaderGuard guard_;
  SoundBuffer* buffer_;
};

class SoundSource {
 public:
  SoundSource() = default;

  // The previous buffer, or the error; on error the previous buffer stays attached (its use
  // count already lowered) and the positions are 0. A buffer that is not loaded fails with
  // BufferFailedToLoad, a busy streaming buffer with StreamingBufferAlreadyInUse, and one of
  // zero duration (no frames or a rate of 0) with MathError.
  Result<std::optional<SoundBufferResource>, SoundError> set_buffer(std::optional<SoundBufferResource> buffer);
  const std::optional<SoundBufferResource>& buffer() const { return buffer_slot.get(); }
  // Moves to the time; at or past the end of the sound the position is the last frame.
  void set_playback_time(std::chrono::nanoseconds time);
  std::chrono::nanoseconds playback_time() const;
  // Stopped, both positions 0, a streaming buffer rewound.
  Result<void, SoundError> stop();
  void play() { status = SoundStatus::Playing; }
  void pause() { status = SoundStatus::Paused; }

  // The next n frames into frame_samples, padded with silence to n.
  void render(size_t n);

  std::string name;
  SourceBufferSlot buffer_slot;
  double buf_read_pos = 0.0;
  double playback_pos = 0.0;
  float panning = 0.0f;
  double pitch = 1.0;
  float gain = 1.0f;
  bool looping = false;
  float spatial_blend = 1.0f;
  double resampling_multiplier = 1.0;
  SoundStatus status = SoundStatus::Stopped;
  std::string bus = "Master";
  bool play_once = false;
  std::optional<float> last_left_gain;
  std::optional<float> last_right_gain;
  std::vector<StereoFrame> frame_samples;
  StereoFrame prev_buffer_sample;
  float radius = 1.0f;
  Vector3 position{0.0f};
  float max_distance = std::numeric_limits<float>::max();
  float rolloff_factor = 1.0f;
  std::vector<float> prev_left_samples;
  std::vector<float> prev_right_samples;
  Vector3 prev_sampling_vector{0.0f, 0.0f, 1.0f};
  std::optional<float> prev_distance_gain;
  // What the renderers use of gain, spatial_blend, panning and the distance gain (see limits.hpp).
  CheckedValue checked_gain{1.0f};
  CheckedValue checked_spatial_blend{1.0f};
  CheckedValue checked_panning{0.0f};
  CheckedValue checked_distance_gain{1.0f};

 private:
  // Writes from frame_samples[0] on; gives how many frames it wrote.
  size_t render_samples(SoundBuffer& buffer, size_t n);
};

// A playback time in seconds as a node stores it: negative, NaN or infinite times count as 0,
// times past what a duration holds as the longest one.
std::chrono::nanoseconds duration_from_seconds(float seconds);
// The source's time back in 32-bit seconds (whole seconds plus nanoseconds / 10^9).
float seconds_of(std::chrono::nanoseconds time);

struct SoundSourceBuilder {
  std::string name;
  std::string bus = "Primary";
  std::chrono::nanoseconds playback_time{0};
  std::optional<SoundBufferResource> buffer;
  double pitch = 1.0;
  SoundStatus status = SoundStatus::Stopped;
  float gain = 1.0f;
  float panning = 0.0f;
  float radius = 1.0f;
  Vector3 position{0.0f};
  float max_distance = std::numeric_limits<float>::max();
  float rolloff_factor = 1.0f;
  float spatial_blend = 1.0f;
  bool looping = false;
  bool play_once = false;

  SoundSourceBuilder& with_buffer(SoundBufferResource b) { buffer = std::move(b); return *this; }
  SoundSourceBuilder& with_status(SoundStatus s) { status = s; return *this; }
  SoundSourceBuilder& with_bus(std::string b) { bus = std::move(b); return *this; }
  SoundSourceBuilder& with_looping(bool l) { looping = l; return *this; }
  SoundSourceBuilder& with_spatial_blend(float s) { spatial_blend = s; return *this; }
  SoundSourceBuilder& with_gain(float g) { gain = g; return *this; }
  SoundSourceBuilder& with_panning(float p) { panning = p; return *this; }
  SoundSourceBuilder& with_pitch(double p) { pitch = p; return *this; }
  SoundSourceBuilder& with_position(Vector3 p) { position = p; return *this; }
  SoundSourceBuilder& with_radius(float r) { radius = r; return *this; }
  SoundSourceBuilder& with_max_distance(float m) { max_distance = m; return *this; }
  SoundSourceBuilder& with_rolloff_factor(float k) { rolloff_factor = k; return *this; }
  SoundSourceBuilder& with_play_once(bool p) { play_once = p; return *this; }
  SoundSourceBuilder& with_playback_time(std::chrono::nanoseconds t) { playback_time = t; return *this; }

  // Takes the builder's buffer and names.
  Result<SoundSource, SoundError> build();
};

}  // namespace tesmo
