#include "sound/source.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <type_traits>

#include "core/log.hpp"

namespace tesmo {

namespace {
void lower_use_count(const SoundBufferResource& resource) {
  if (auto locked = LockedSoundBuffer::lock(resource))
    if (StreamingBuffer* s = (*locked)->streaming()) s->use_count = s->use_count > 0 ? s->use_count - 1 : 0;
}
}  // namespace

std::optional<LockedSoundBuffer> LockedSoundBuffer::lock(const SoundBufferResource& resource) {
  if (!resource.untyped().block()) return std::nullopt;
  HeaderGuard guard = resource.untyped().lock();
  ResourceData* data = guard->state.data();
  auto* buffer = dynamic_cast<SoundBuffer*>(data);
  if (!buffer) return std::nullopt;
  return LockedSoundBuffer(std::move(guard), buffer);
}

SourceBufferSlot& SourceBufferSlot::operator=(const SourceBufferSlot& other) {
  if (this != &other) {
    release();
    resource_ = other.resource_;
  }
  return *this;
}

SourceBufferSlot& SourceBufferSlot::operator=(SourceBufferSlot&& other) noexcept {
  if (this != &other) {
    release();
    resource_ = std::exchange(other.resource_, std::nullopt);
  }
  return *this;
}

std::optional<SoundBufferResource> SourceBufferSlot::release() {
  if (resource_) lower_use_count(*resource_);
  return std::exchange(resource_, std::nullopt);
}

Result<std::optional<SoundBufferResource>, SoundError> SoundSource::set_buffer(
    std::optional<SoundBufferResource> buffer) {
  buf_read_pos = 0.0;
  playback_pos = 0.0;
  if (buffer_slot.get()) lower_use_count(*buffer_slot.get());
  if (!buffer) return std::exchange(buffer_slot.raw(), std::nullopt);
  {
    auto locked = LockedSoundBuffer::lock(*buffer);
    if (!locked) return Err{SoundError(SoundError::Kind::BufferFailedToLoad)};
    SoundBuffer& b = **locked;
    if (b.sample_rate() == 0 || b.channel_duration_in_samples() == 0 || b.samples().empty())
      return Err{SoundError::math_error("the sound buffer has no duration")};
    if (StreamingBuffer* s = b.streaming()) {
      if (s->use_count != 0) return Err{SoundError(SoundError::Kind::StreamingBufferAlreadyInUse)};
      s->use_count = 1;
    }
    resampling_multiplier = static_cast<double>(b.sample_rate()) / static_cast<double>(MIXING_SAMPLE_RATE);
  }
  return std::exchange(buffer_slot.raw(), std::move(buffer));
}

void SoundSource::set_playback_time(std::chrono::nanoseconds time) {
  if (!buffer()) return;
  auto locked = LockedSoundBuffer::lock(*buffer());
  if (!locked) return;
  SoundBuffer& b = **locked;
  const size_t channels = std::max<size_t>(b.channel_count(), 1);
  const double rate = static_cast<double>(b.sample_rate());
  const double seconds = std::max(0.0, static_cast<double>(time.count()) / 1e9);
  const size_t total = b.channel_duration_in_samples();
  if (total == 0 || rate == 0.0) {
    buf_read_pos = playback_pos = 0.0;
    return;
  }
  // At or past the end the position is the last frame, so it still lies inside the samples.
  const double frame = std::min(seconds * rate, static_cast<double>(total - 1));
  if (StreamingBuffer* s = b.streaming()) {
    // The stream moves to the start of the block holding the frame: block boundaries stay where
    // a continuous playback would have them, and the position within the block is kept.
    const uint64_t block_start = static_cast<uint64_t>(frame) / STREAM_BLOCK_FRAMES * STREAM_BLOCK_FRAMES;
    const auto at = std::chrono::nanoseconds(
        static_cast<int64_t>(static_cast<long double>(block_start) * 1e9L / static_cast<long double>(rate)));
    if (auto r = s->time_seek(at); r.is_err()) Log::warn("error while setting decoder position");
    s->read_next_block();
    playback_pos = frame;
    buf_read_pos = std::fmod(frame, static_cast<double>(STREAM_BLOCK_FRAMES));
    const size_t frames = s->generic.samples.data.size() / channels;
    if (buf_read_pos >= static_cast<double>(frames)) buf_read_pos = frames > 0 ? static_cast<double>(frames - 1) : 0.0;
  } else {
    const size_t frames = b.samples().size() / channels;
    playback_pos = buf_read_pos = frames > 0 ? std::min(frame, static_cast<double>(frames - 1)) : 0.0;
  }
}

std::chrono::nanoseconds SoundSource::playback_time() const {
  if (!buffer()) return std::chrono::nanoseconds(0);
  auto locked = LockedSoundBuffer::lock(*buffer());
  if (!locked || (*locked)->sample_rate() == 0) return std::chrono::nanoseconds(0);
  const double seconds = playback_pos / static_cast<double>((*locked)->sample_rate());
  return std::chrono::nanoseconds(static_cast<int64_t>(seconds * 1e9));
}

Result<void, SoundError> SoundSource::stop() {
  status = SoundStatus::Stopped;
  buf_read_pos = playback_pos = 0.0;
  if (!buffer()) return {};
  auto locked = LockedSoundBuffer::lock(*buffer());
  if (!locked) return {};
  if (StreamingBuffer* s = (*locked)->streaming()) {
    auto r = s->time_seek(std::chrono::nanoseconds(0));
    s->read_next_block();
    return r;
  }
  return {};
}

void SoundSource::render(size_t n) {
  // The frames are written in place: a buffer that already has the block's size is not cleared
  // first, only what the sound does not fill is.
  if (frame_samples.size() != n) {
    if (frame_samples.capacity() < n) frame_samples = std::vector<StereoFrame>();
    frame_samples.resize(n);
  }
  size_t produced = 0;
  if (buffer()) {
    if (auto locked = LockedSoundBuffer::lock(*buffer()); locked && !(*locked)->samples().empty())
      produced = render_samples(**locked, n);
  }
  std::fill(frame_samples.begin() + static_cast<ptrdiff_t>(produced), frame_samples.end(), StereoFrame{});
}

size_t SoundSource::render_samples(SoundBuffer& buffer, size_t n) {
  size_t produced = 0;
  // A loop that ends twice without a frame in between (a one-frame sound under resampling, an
  // empty stream) would spin for ever: the rest of the block is silence then.
  std::optional<size_t> produced_at_last_end;
  for (;;) {
    const size_t remaining = n - produced;
    // Negative or NaN pitch would walk before the first frame; the step is kept at 0 or above.
    const double step = std::max(0.0, pitch * resampling_multiplier);
    const std::vector<float>& samples = buffer.samples();
    const size_t channels = buffer.channel_count();
    const size_t frames = channels == 0 ? 0 : samples.size() / channels;
    auto frame = [&](size_t i) {
      return channels == 2 ? StereoFrame{samples[2 * i], samples[2 * i + 1]} : StereoFrame{samples[i], samples[i]};
    };
    if (frames > 0) {
      if (step == 1.0) {
        size_t left = remaining;
        if (buf_read_pos < 0.0 && left > 0) {
          frame_samples[produced] = prev_buffer_sample;
          buf_read_pos = 0.0;
          ++produced;
          --left;
        }
        const size_t i = static_cast<size_t>(buf_read_pos);
        const size_t count = i < frames ? std::min(frames - i, left) : 0;
        StereoFrame* dst = frame_samples.data() + produced;
        if (channels == 2) {
          std::memcpy(dst, samples.data() + 2 * i, count * sizeof(StereoFrame));
        } else {
          for (size_t k = 0; k < count; ++k) dst[k] = {samples[i + k], samples[i + k]};
        }
        buf_read_pos += static_cast<double>(count);
        playback_pos += static_cast<double>(count);
        produced += count;
      } else {
        while (buf_read_pos < 0.0 && produced < n) {
          const double w = buf_read_pos - std::floor(buf_read_pos);
          const StereoFrame first = frame(0);
          frame_samples[produced] = {static_cast<float>(prev_buffer_sample.left * (1.0 - w) + first.left * w),
                                     static_cast<float>(prev_buffer_sample.right * (1.0 - w) + first.right * w)};
          buf_read_pos += step;
          playback_pos += step;
          ++produced;
        }
        const size_t i0 = static_cast<size_t>(buf_read_pos);
        const double a_start = buf_read_pos - static_cast<double>(i0);
        const size_t want = n - produced;
        // Each frame's position from the block's start, not a running sum: no drift, and no
        // chain of additions that every frame waits for.
        StereoFrame* dst = frame_samples.data() + produced;
        const float* src = samples.data();
        const double last = static_cast<double>(frames - i0) - 1.0;  // x + 1 must stay inside
        size_t made = 0;
        auto run = [&](auto stereo) {
          for (; made < want; ++made) {
            const double p = a_start + static_cast<double>(made) * step;
            if (!(p < last)) break;  // also an infinite or NaN position
            const size_t k = static_cast<size_t>(p);
            const float w = static_cast<float>(p - static_cast<double>(k));
            const size_t j = i0 + k;
            if constexpr (decltype(stereo)::value) {
              const float* x = src + 2 * j;
              dst[made] = {x[0] * (1.0f - w) + x[2] * w, x[1] * (1.0f - w) + x[3] * w};
            } else {
              const float v = src[j] * (1.0f - w) + src[j + 1] * w;
              dst[made] = {v, v};
            }
          }
        };
        if (channels == 2) run(std::true_type{});
        else run(std::false_type{});
        const double advance = static_cast<double>(made) * step;
        buf_read_pos += advance;
        playback_pos += advance;
        produced += made;
      }
      if (produced == n) return produced;
    }

    // The current samples ran out before the block was full.
    bool ended = true;
    if (StreamingBuffer* stream = buffer.streaming()) {
      const std::vector<float>& block = stream->generic.samples.data;
      const size_t old_frames = frames;
      StereoFrame last{};
      if (old_frames > 0) last = frame(old_frames - 1);
      if (channels > 0 && block.size() == channels * STREAM_BLOCK_FRAMES) {
        prev_buffer_sample = last;
        stream->read_next_block();
        buf_read_pos -= static_cast<double>(old_frames);
        ended = false;
      } else {
        (void)stream->time_seek(std::chrono::nanoseconds(0));
        prev_buffer_sample = last;
        stream->read_next_block();
      }
    }
    if (ended) {
      buf_read_pos = playback_pos = 0.0;
      if (!looping) {
        status = SoundStatus::Stopped;
        return produced;
      }
      if (produced_at_last_end == produced) return produced;
      produced_at_last_end = produced;
    }
  }
}

std::chrono::nanoseconds duration_from_seconds(float seconds) {
  if (!(seconds > 0.0f)) return std::chrono::nanoseconds(0);
  const double ns = static_cast<double>(seconds) * 1e9;
  if (!(ns < 9.2e18)) return std::chrono::nanoseconds(INT64_MAX);
  return std::chrono::nanoseconds(static_cast<int64_t>(ns));
}

float seconds_of(std::chrono::nanoseconds time) {
  const int64_t whole = time.count() / 1'000'000'000;
  const int64_t nanos = time.count() % 1'000'000'000;
  return static_cast<float>(whole) + static_cast<float>(nanos) / 1e9f;
}

Result<SoundSource, SoundError> SoundSourceBuilder::build() {
  SoundSource source;
  source.name = std::move(name);
  source.bus = std::move(bus);
  source.pitch = pitch;
  source.status = status;
  source.gain = gain;
  source.panning = panning;
  source.radius = radius;
  source.position = position;
  source.max_distance = max_distance;
  source.rolloff_factor = rolloff_factor;
  source.spatial_blend = spatial_blend;
  source.looping = looping;
  source.play_once = play_once;
  if (buffer) {
    auto attached = source.set_buffer(std::move(buffer));
    if (attached.is_err()) return Err{std::move(attached).error()};
  }
  source.set_playback_time(playback_time);
  return source;
}

}  // namespace tesmo
