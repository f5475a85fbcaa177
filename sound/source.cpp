#include "sound/source.hpp"

#include <emmintrin.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "core/log.hpp"
#include "core/prefetch.hpp"

namespace tesmo {

namespace {
constexpr uint64_t NS_PER_SECOND = 1'000'000'000;

// Where a time falls in frames of the rate, at most `last`: the whole frames counted in integers
// as a decoder's seek counts them, then the fraction of the next. The product t x rate in doubles
// can fall just short of a whole frame (1.39 s x 44,100 Hz gives 61,298.99999999999), and the
// direct copy would start one frame early.
double frame_of_time(std::chrono::nanoseconds time, uint64_t rate, uint64_t last) {
  using u128 = unsigned __int128;
  const u128 scaled = static_cast<u128>(std::max<int64_t>(time.count(), 0)) * rate;
  const u128 whole = scaled / NS_PER_SECOND;
  if (whole >= last) return static_cast<double>(last);
  return static_cast<double>(static_cast<uint64_t>(whole)) +
         static_cast<double>(static_cast<uint64_t>(scaled % NS_PER_SECOND)) / static_cast<double>(NS_PER_SECOND);
}

// The earliest time whose frame, counted as above, is `frame`.
std::chrono::nanoseconds time_of_frame(uint64_t frame, uint64_t rate) {
  using u128 = unsigned __int128;
  const u128 ns = (static_cast<u128>(frame) * NS_PER_SECOND + rate - 1) / rate;
  return std::chrono::nanoseconds(static_cast<int64_t>(std::min<u128>(ns, INT64_MAX)));
}

void lower_use_count(const SoundBufferResource& resource) {
  if (auto locked = LockedSoundBuffer::lock(resource))
    if (StreamingBuffer* s = (*locked)->streaming()) s->use_count = s->use_count > 0 ? s->use_count - 1 : 0;
}

// A source's samples are cold when its block reads them: every other source's block has gone
// through the cache since. Asking for them a little ahead of the read keeps the loads from
// waiting on memory; the line asked for may lie past the samples. Without it 64 or 256 panned
// sources took 6 to 9 in a hundred longer to mix.
[[gnu::always_inline]] inline void prefetch_ahead(const float* p) {
  constexpr size_t AHEAD = 2048;
  prefetch_past(p, AHEAD);
}

// Each sample into both channels of its frame, four at a time.
void copy_mono(const float* src, StereoFrame* dst, size_t count) {
  float* out = reinterpret_cast<float*>(dst);
  size_t k = 0;
  for (; k + 4 <= count; k += 4) {
    prefetch_ahead(src + k);
    const __m128 v = _mm_loadu_ps(src + k);
    _mm_storeu_ps(out + 2 * k, _mm_unpacklo_ps(v, v));
    _mm_storeu_ps(out + 2 * k + 4, _mm_unpackhi_ps(v, v));
  }
  for (; k < count; ++k) dst[k] = {src[k], src[k]};
}

// Linear interpolation between neighbouring frames at the positions a_start + m * step past
// frame i0 (m = 0, 1, ...), as long as the position lies below `last` and fewer than `want`
// frames are made; gives how many it made. Mono frames are copied into both channels.
//
// Four frames a step in SSE2 lanes while all four positions are below `last`, then one at a
// time. Each lane does the one-frame loop's operations in its order and precision (the position
// in doubles, truncated; the weight rounded to float; two products and a sum in floats), so a
// frame's value does not depend on which loop made it.
template <bool STEREO>
size_t interpolate(const float* src, size_t i0, double a_start, double step, double last, StereoFrame* dst,
                   size_t want) {
  size_t made = 0;
  // Truncation to 32-bit lanes needs the positions below 2^31.
  if (last < 2147483647.0) {
    const float* base = src + (STEREO ? 2 * i0 : i0);
    const __m128d va = _mm_set1_pd(a_start), vstep = _mm_set1_pd(step), vlast = _mm_set1_pd(last);
    const __m128d four = _mm_set1_pd(4.0);
    const __m128 one = _mm_set1_ps(1.0f);
    __m128d m01 = _mm_setr_pd(0.0, 1.0), m23 = _mm_setr_pd(2.0, 3.0);
    for (; made + 4 <= want; made += 4) {
      const __m128d p01 = _mm_add_pd(va, _mm_mul_pd(m01, vstep));
      const __m128d p23 = _mm_add_pd(va, _mm_mul_pd(m23, vstep));
      // Also false for an infinite or NaN position.
      if (_mm_movemask_pd(_mm_and_pd(_mm_cmplt_pd(p01, vlast), _mm_cmplt_pd(p23, vlast))) != 3) break;
      const __m128i k01 = _mm_cvttpd_epi32(p01), k23 = _mm_cvttpd_epi32(p23);
      const __m128 w01 = _mm_cvtpd_ps(_mm_sub_pd(p01, _mm_cvtepi32_pd(k01)));
      const __m128 w23 = _mm_cvtpd_ps(_mm_sub_pd(p23, _mm_cvtepi32_pd(k23)));
      const __m128 w = _mm_movelh_ps(w01, w23);
      const __m128 u = _mm_sub_ps(one, w);
      const size_t k0 = static_cast<uint32_t>(_mm_cvtsi128_si32(k01));
      const size_t k1 = static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_srli_si128(k01, 4)));
      const size_t k2 = static_cast<uint32_t>(_mm_cvtsi128_si32(k23));
      const size_t k3 = static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_srli_si128(k23, 4)));
      float* out = reinterpret_cast<float*>(dst + made);
      prefetch_ahead(base + (STEREO ? 2 * k3 : k3));
      if constexpr (STEREO) {
        // Each load holds a frame and the next one: (l, r, l', r').
        const __m128 q0 = _mm_loadu_ps(base + 2 * k0), q1 = _mm_loadu_ps(base + 2 * k1);
        const __m128 q2 = _mm_loadu_ps(base + 2 * k2), q3 = _mm_loadu_ps(base + 2 * k3);
        const __m128 w_01 = _mm_unpacklo_ps(w, w), w_23 = _mm_unpackhi_ps(w, w);
        const __m128 u_01 = _mm_unpacklo_ps(u, u), u_23 = _mm_unpackhi_ps(u, u);
        _mm_storeu_ps(out, _mm_add_ps(_mm_mul_ps(_mm_movelh_ps(q0, q1), u_01), _mm_mul_ps(_mm_movehl_ps(q1, q0), w_01)));
        _mm_storeu_ps(out + 4,
                      _mm_add_ps(_mm_mul_ps(_mm_movelh_ps(q2, q3), u_23), _mm_mul_ps(_mm_movehl_ps(q3, q2), w_23)));
      } else {
        // Each load holds a sample and the next one.
        const __m128 lo = _mm_loadh_pi(_mm_loadl_pi(_mm_setzero_ps(), reinterpret_cast<const __m64*>(base + k0)),
                                       reinterpret_cast<const __m64*>(base + k1));
        const __m128 hi = _mm_loadh_pi(_mm_loadl_pi(_mm_setzero_ps(), reinterpret_cast<const __m64*>(base + k2)),
                                       reinterpret_cast<const __m64*>(base + k3));
        const __m128 a = _mm_shuffle_ps(lo, hi, _MM_SHUFFLE(2, 0, 2, 0));
        const __m128 b = _mm_shuffle_ps(lo, hi, _MM_SHUFFLE(3, 1, 3, 1));
        const __m128 v = _mm_add_ps(_mm_mul_ps(a, u), _mm_mul_ps(b, w));
        _mm_storeu_ps(out, _mm_unpacklo_ps(v, v));
        _mm_storeu_ps(out + 4, _mm_unpackhi_ps(v, v));
      }
      m01 = _mm_add_pd(m01, four);
      m23 = _mm_add_pd(m23, four);
    }
  }
  for (; made < want; ++made) {
    const double p = a_start + static_cast<double>(made) * step;
    if (!(p < last)) break;  // also an infinite or NaN position
    const size_t k = static_cast<size_t>(p);
    const float w = static_cast<float>(p - static_cast<double>(k));
    const size_t j = i0 + k;
    if constexpr (STEREO) {
      const float* x = src + 2 * j;
      dst[made] = {x[0] * (1.0f - w) + x[2] * w, x[1] * (1.0f - w) + x[3] * w};
    } else {
      const float v = src[j] * (1.0f - w) + src[j + 1] * w;
      dst[made] = {v, v};
    }
  }
  return made;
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
  const uint64_t rate = b.sample_rate();
  const size_t total = b.channel_duration_in_samples();
  if (total == 0 || rate == 0) {
    buf_read_pos = playback_pos = 0.0;
    return;
  }
  // At or past the end the position is the last frame, so it still lies inside the samples.
  const double frame = frame_of_time(time, rate, total - 1);
  if (StreamingBuffer* s = b.streaming()) {
    // The stream moves to the start of the block holding the frame: block boundaries stay where
    // a continuous playback would have them, and the position within the block is kept. The seek
    // asks for the block's first frame by a time that the decoder counts back to that frame, not
    // to the one before.
    const uint64_t block_start = static_cast<uint64_t>(frame) / STREAM_BLOCK_FRAMES * STREAM_BLOCK_FRAMES;
    if (auto r = s->time_seek(time_of_frame(block_start, rate)); r.is_err())
      Log::warn("error while setting decoder position");
    s->read_next_block();
    playback_pos = frame;
    buf_read_pos = frame - static_cast<double>(block_start);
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
  // A stream holds its first block, read since the last rewind, with its decoder right after it.
  bool at_first_block = false;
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
        // A block at a pitch of many frames a step can leave the position past any size_t: past
        // the last frame nothing is copied, and the sound ends or moves to its next block below.
        const size_t i = buf_read_pos < static_cast<double>(frames) ? static_cast<size_t>(buf_read_pos) : frames;
        const size_t count = std::min(frames - i, left);
        StereoFrame* dst = frame_samples.data() + produced;
        if (channels == 2) {
          std::memcpy(static_cast<void*>(dst), samples.data() + 2 * i, count * sizeof(StereoFrame));
        } else {
          copy_mono(samples.data() + i, dst, count);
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
        // A pitch of many frames a step can put the position past any size_t: beyond the last
        // frame every position reads as the end.
        const size_t i0 = buf_read_pos < static_cast<double>(frames) ? static_cast<size_t>(buf_read_pos) : frames;
        const double a_start = buf_read_pos - static_cast<double>(i0);
        const size_t want = n - produced;
        // Each frame's position from the block's start, not a running sum: no drift, and no
        // chain of additions that every frame waits for.
        StereoFrame* dst = frame_samples.data() + produced;
        const float* src = samples.data();
        // x + 1 must stay inside. A block can end just after a step of more than one frame went
        // past the last frame, so the position may start beyond the samples.
        const double last = static_cast<double>(frames) - static_cast<double>(i0) - 1.0;
        size_t made = channels == 2 ? interpolate<true>(src, i0, a_start, step, last, dst, want)
                                    : interpolate<false>(src, i0, a_start, step, last, dst, want);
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
      // A step of more than a block that also went past the whole sound ends it here, rather
      // than decoding every block on the way only to find the end.
      const bool past_the_sound = buf_read_pos - static_cast<double>(old_frames) >= STREAM_BLOCK_FRAMES &&
                                  !(playback_pos < static_cast<double>(buffer.channel_duration_in_samples()));
      if (channels > 0 && block.size() == channels * STREAM_BLOCK_FRAMES && !past_the_sound) {
        prev_buffer_sample = last;
        stream->read_next_block();
        buf_read_pos -= static_cast<double>(old_frames);
        at_first_block = false;
        ended = false;
      } else {
        prev_buffer_sample = last;
        // The first block is what a rewind would read again: a sound that ends at every step
        // (a step longer than the sound) decodes it once per block, not once per frame.
        if (!at_first_block) {
          (void)stream->time_seek(std::chrono::nanoseconds(0));
          stream->read_next_block();
          at_first_block = true;
        }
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
  if (buffer) TESMO_TRY_VOID(source.set_buffer(std::move(buffer)));
  source.set_playback_time(playback_time);
  return source;
}

}  // namespace tesmo
