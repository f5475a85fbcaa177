/*
 * Turns a sound source into samples in memory, either the whole sound at once or one block at a
 * time. The generic path takes over raw samples or drains a decoder to its end, while the
 * streaming path keeps the decoder or raw source and reads a first block from it. Later blocks
 * replace that one through read_next_block, which must also follow a rewind or a seek before
 * samples from the new place appear. Durations come from the stored frame count and rate, not from
 * the samples held.
 */
#include "sound/buffer.hpp"

namespace tesmo {

namespace {
// The decoder's whole output, up to the end or the first decoding failure.
GenericBuffer drain(Decoder& decoder) {
  GenericBuffer buffer;
  buffer.channel_count = decoder.channel_count();
  buffer.sample_rate = decoder.sample_rate();
  buffer.channel_duration_in_samples = decoder.channel_duration_in_samples();
  // The reported length is only a guess at the size: a damaged file may hold less.
  buffer.samples.data.reserve(std::min<size_t>(buffer.channel_duration_in_samples * buffer.channel_count, 1u << 26));
  // Each pass asks for at most 65536 more samples; a result of 0 ends the loop, and what was
  // decoded until then is kept.
  while (decoder.read_into(buffer.samples.data, 1u << 16) != 0) {
  }
  return buffer;
}

bool playable_channels(size_t channels) { return channels == 1 || channels == 2; }
}  // namespace

Result<GenericBuffer, SoundError> GenericBuffer::make(SoundDataSource source) {
  auto& v = source.variant();
  if (auto* raw = std::get_if<SoundDataSource::Raw>(&v)) {
    // The channel test comes first because it keeps a count of 0 from reaching the remainder. Five
    // samples in two channels are refused, six make three frames.
    if (!playable_channels(raw->channel_count) || raw->samples.size() % raw->channel_count != 0)
      return Err{SoundError(SoundError::Kind::UnsupportedFormat)};
    GenericBuffer buffer;
    buffer.channel_count = raw->channel_count;
    buffer.sample_rate = raw->sample_rate;
    // Counted before the move below, which takes the samples out of the source.
    buffer.channel_duration_in_samples = raw->samples.size() / raw->channel_count;
    buffer.samples.data = std::move(raw->samples);
    zero_non_finite(buffer.samples.data);
    return buffer;
  }
  if (std::holds_alternative<SoundDataSource::RawStreaming>(v)) return Err{SoundError(SoundError::Kind::UnsupportedFormat)};
  // v refers into source, so it must not be used after this move.
  auto decoder = TESMO_TRY(Decoder::open(std::move(source)));
  if (!playable_channels(decoder->channel_count())) return Err{SoundError(SoundError::Kind::UnsupportedFormat)};
  return drain(*decoder);
}

Result<StreamingBuffer, SoundError> StreamingBuffer::make(SoundDataSource source) {
  StreamingBuffer buffer;
  auto& v = source.variant();
  if (std::holds_alternative<SoundDataSource::Raw>(v)) return Err{SoundError(SoundError::Kind::UnsupportedFormat)};
  if (auto* raw = std::get_if<SoundDataSource::RawStreaming>(&v)) {
    buffer.generic.channel_count = raw->source->channel_count();
    buffer.generic.sample_rate = raw->source->sample_rate();
    buffer.generic.channel_duration_in_samples = raw->source->channel_duration_in_samples();
    // The counts above are read through this pointer, so it is handed over last.
    buffer.streaming_source.v = std::move(raw->source);
  } else {
    auto decoder = TESMO_TRY(Decoder::open(std::move(source)));
    // A source plays one or two channels; anything else could never be mixed.
    if (!playable_channels(decoder->channel_count())) return Err{SoundError(SoundError::Kind::UnsupportedFormat)};
    buffer.generic.channel_count = decoder->channel_count();
    buffer.generic.sample_rate = decoder->sample_rate();
    buffer.generic.channel_duration_in_samples = decoder->channel_duration_in_samples();
    buffer.streaming_source.v = std::move(decoder);
  }
  // Needs the channel count and the source set above: the first gives the block's size, the second
  // its samples.
  buffer.read_next_block();
  return buffer;
}

void StreamingBuffer::read_next_block() {
  std::vector<float>& block = generic.samples.data;
  block.clear();
  // Counted in samples, not frames: stereo asks for 2 x 44100 = 88200, which lasts about 0.92 s at
  // 48000 Hz.
  const size_t want = generic.channel_count * STREAM_BLOCK_FRAMES;
  if (auto* decoder = std::get_if<1>(&streaming_source.v)) {
    block.reserve(want);
    (*decoder)->read_into(block, want);
  } else if (auto* raw = std::get_if<2>(&streaming_source.v)) {
    if ((*raw)->channel_count() == 0) return;
    block.reserve(want);
    while (block.size() < want) {
      std::optional<float> s = (*raw)->next();
      if (!s) break;
      block.push_back(*s);
    }
    zero_non_finite(block);
  }
}

void StreamingBuffer::rewind() {
  if (auto* decoder = std::get_if<1>(&streaming_source.v)) {
    (void)(*decoder)->rewind();
  } else if (auto* raw = std::get_if<2>(&streaming_source.v)) {
    (void)(*raw)->rewind();
  }
}

// Moves only the source; the current block keeps its old samples until the next read. With no
// source set it succeeds and does nothing.
Result<void, SoundError> StreamingBuffer::time_seek(std::chrono::nanoseconds time) {
  if (auto* decoder = std::get_if<1>(&streaming_source.v)) return (*decoder)->time_seek(time);
  if (auto* raw = std::get_if<2>(&streaming_source.v)) return (*raw)->time_seek(time);
  return {};
}

Result<SoundBuffer, SoundError> SoundBuffer::new_generic(SoundDataSource source) {
  return SoundBuffer(TESMO_TRY(GenericBuffer::make(std::move(source))));
}

Result<SoundBuffer, SoundError> SoundBuffer::new_streaming(SoundDataSource source) {
  return SoundBuffer(TESMO_TRY(StreamingBuffer::make(std::move(source))));
}

std::chrono::nanoseconds SoundBuffer::duration() const {
  const GenericBuffer& b = base();
  if (b.sample_rate == 0) return std::chrono::nanoseconds(0);
  // The product passes 64 bits from about 18.4 billion frames, hence the wider type. 66150 frames
  // at 44100 Hz give 1500000000 ns; fractions are cut off, and the minimum below keeps the cast in
  // range.
  const unsigned __int128 ns = static_cast<unsigned __int128>(b.channel_duration_in_samples) * 1'000'000'000u / b.sample_rate;
  return std::chrono::nanoseconds(static_cast<int64_t>(std::min<unsigned __int128>(ns, INT64_MAX)));
}

}  // namespace tesmo
