/*
 * Turns an encoded source into a run of interleaved float samples, held one packet at a time. open
 * decodes the first packet; next and read_into take from it through the shared read_pos_ and call
 * refill when it is used up. The end is remembered in ended_, which only time_seek clears. Decoded
 * samples pass through zero_non_finite before a caller can see them.
 */
#include "sound/decoder.hpp"

#include <algorithm>
#include <cmath>

#include "core/reflect/debug.hpp"

namespace tesmo {

void zero_non_finite(std::span<float> samples) {
  for (float& x : samples)
    if (!std::isfinite(x)) x = 0.0f;
}

Result<std::unique_ptr<Decoder>, SoundError> Decoder::open(SoundDataSource source) {
  using namespace codec_detail;
  auto position = source.position();
  if (position.is_err()) return Err{SoundError::io(position.error())};
  const uint64_t base = *position;
  const std::optional<std::string> hint = source.extension_hint();

  // The source is moved away here, so its position and extension had to be read first.
  auto codec = TESMO_TRY(codec_detail::open_media(std::move(source), base, hint));

  // Calls new directly because the constructor is private, out of reach of std::make_unique.
  std::unique_ptr<Decoder> decoder(new Decoder(std::move(codec)));
  Codec& c = *decoder->codec_;
  // A length whose sample count would not fit a machine word cannot be held or played.
  uint64_t total = 0;
  if (c.frame_count > SIZE_MAX || __builtin_mul_overflow(c.frame_count, c.channel_count, &total))
    return Err{SoundError::decoder({CodecError::Kind::Format, "stream length overflows"})};
  decoder->channel_duration_in_samples_ = static_cast<size_t>(c.frame_count);
  if (auto seek = c.seek_frame(0); seek.is_err()) return Err{SoundError::decoder(std::move(seek).error())};
  auto first = c.decode_packet(decoder->current_);
  if (first.is_err()) return Err{SoundError::decoder(std::move(first).error())};
  if (!*first) decoder->ended_ = true;
  zero_non_finite(decoder->current_);
  decoder->channel_count_ = c.channel_count;
  if (c.sample_rate == 0) return Err{SoundError(SoundError::Kind::InvalidHeader)};
  decoder->sample_rate_ = c.sample_rate;
  return decoder;
}

bool Decoder::refill() {
  if (ended_) return false;
  current_.clear();
  read_pos_ = 0;
  auto more = codec_->decode_packet(current_);
  // A failure, the end and an empty packet all count as the end. So when refill gives true,
  // current_ has a sample at read_pos_ 0, which next and read_into rely on.
  if (more.is_err() || !*more || current_.empty()) {
    ended_ = true;
    current_.clear();
    return false;
  }
  // Float files, and lossy decoders fed damaged data, can give NaN and infinities.
  zero_non_finite(current_);
  return true;
}

std::optional<float> Decoder::next() {
  if (read_pos_ < current_.size()) return current_[read_pos_++];
  if (!refill()) return std::nullopt;
  return current_[read_pos_++];
}

size_t Decoder::read_into(std::vector<float>& out, size_t count) {
  size_t done = 0;
  while (done < count) {
    if (read_pos_ >= current_.size() && !refill()) break;
    // With 10 samples wanted and 4 left in the packet, 4 are taken now and the other 6 in later
    // rounds.
    const size_t take = std::min(count - done, current_.size() - read_pos_);
    out.insert(out.end(), current_.begin() + static_cast<ptrdiff_t>(read_pos_),
               current_.begin() + static_cast<ptrdiff_t>(read_pos_ + take));
    read_pos_ += take;
    done += take;
  }
  return done;
}

Result<void, SoundError> Decoder::time_seek(std::chrono::nanoseconds time) {
  current_.clear();
  read_pos_ = 0;
  ended_ = false;
  // A negative time counts as 0.
  const uint64_t ns = static_cast<uint64_t>(std::max<int64_t>(time.count(), 0));
  const uint64_t rate = sample_rate_;
  // Whole seconds and the rest are converted apart: 1.5 s at 44100 gives 44100 + 22050 = 66150.
  // Multiplying all the nanoseconds by that rate at once would overflow 64 bits at about 116
  // hours.
  const uint64_t frame = (ns / 1'000'000'000ull) * rate + (ns % 1'000'000'000ull) * rate / 1'000'000'000ull;
  auto r = codec_->seek_frame(frame);
  if (r.is_err()) return Err{SoundError::decoder(std::move(r).error())};
  return {};
}

std::string Decoder::debug_text(bool alternate) const {
  DebugOptions options;
  options.alternate = alternate;
  return render_debug(
      [&](DebugFormatter& f) {
        DebugRecord(f, "Decoder")
            .field("channel_count", [&](DebugFormatter& g) { debug_unsigned(g, channel_count_); })
            .field("sample_rate", [&](DebugFormatter& g) { debug_unsigned(g, sample_rate_); })
            .field("channel_duration_in_samples",
                   [&](DebugFormatter& g) { debug_unsigned(g, channel_duration_in_samples_); })
            .finish();
      },
      options);
}

}  // namespace tesmo
