// Sound buffers, the sound resource: a generic buffer holds a whole decoded sound; a streaming
// buffer holds one block of about a second and pulls the next from its decoder when it has been
// played. Buffers are reached only under their resource's lock.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "core/result.hpp"
#include "resource/data.hpp"
#include "sound/data_source.hpp"
#include "sound/decoder.hpp"
#include "sound/error.hpp"

namespace tesmo {

// A block of a stream holds at most this many frames, whatever the sample rate.
inline constexpr size_t STREAM_BLOCK_FRAMES = 44100;

struct Samples {
  std::vector<float> data;  // interleaved: mono L..., stereo LR...
  bool operator==(const Samples&) const = default;
};

struct GenericBuffer {
  Samples samples;
  size_t channel_count = 0;
  size_t sample_rate = 0;
  size_t channel_duration_in_samples = 0;  // the whole sound, in frames

  // Raw samples (1 or 2 channels, a whole number of frames) or a decoded file or memory source.
  static Result<GenericBuffer, SoundError> make(SoundDataSource source);
};

// Where a streaming buffer takes its samples from.
struct StreamingSource {
  std::variant<std::monostate, std::unique_ptr<Decoder>, std::unique_ptr<RawStreamingDataSource>> v;

  bool is_null() const { return v.index() == 0; }
};

struct StreamingBuffer {
  GenericBuffer generic;  // samples: the current block; the counts describe the whole stream
  size_t use_count = 0;
  StreamingSource streaming_source;

  // A decoded file or memory source, or a raw streaming source; raw samples are refused with
  // UnsupportedFormat. The first block is read at once.
  static Result<StreamingBuffer, SoundError> make(SoundDataSource source);

  // Replaces the block by up to channel_count x 44100 samples; a shorter block ends the stream.
  void read_next_block();
  // Back to the start of the stream (a failure is dropped); the caller reads the next block.
  void rewind();
  Result<void, SoundError> time_seek(std::chrono::nanoseconds time);
};

struct GenericVariant {
  GenericBuffer buffer;
};
struct StreamingVariant {
  StreamingBuffer buffer;
};
// The reflected and visited form of a sound buffer: "Generic" or "Streaming".
using SoundBufferKind = std::variant<GenericVariant, StreamingVariant>;

class SoundBuffer final : public ResourceData {
 public:
  static constexpr Uuid TYPE_UUID = Uuid::from_u128(0xf6a077b7c8ff4473ull, 0xa95b0289441ea9d8ull);
  static constexpr std::string_view TYPE_NAME = "tesmo_sound::buffer::SoundBuffer";

  SoundBuffer() = default;
  explicit SoundBuffer(GenericBuffer generic) : kind(GenericVariant{std::move(generic)}) {}
  explicit SoundBuffer(StreamingBuffer streaming) : kind(StreamingVariant{std::move(streaming)}) {}
  static Result<SoundBuffer, SoundError> new_generic(SoundDataSource source);
  static Result<SoundBuffer, SoundError> new_streaming(SoundDataSource source);

  GenericBuffer* generic() { return kind.index() == 0 ? &std::get<0>(kind).buffer : nullptr; }
  StreamingBuffer* streaming() { return kind.index() == 1 ? &std::get<1>(kind).buffer : nullptr; }
  const StreamingBuffer* streaming() const { return kind.index() == 1 ? &std::get<1>(kind).buffer : nullptr; }
  // The generic part of either kind.
  GenericBuffer& base() { return kind.index() == 0 ? std::get<0>(kind).buffer : std::get<1>(kind).buffer.generic; }
  const GenericBuffer& base() const {
    return kind.index() == 0 ? std::get<0>(kind).buffer : std::get<1>(kind).buffer.generic;
  }

  const std::vector<float>& samples() const { return base().samples.data; }
  size_t channel_count() const { return base().channel_count; }
  size_t sample_rate() const { return base().sample_rate; }
  size_t channel_duration_in_samples() const { return base().channel_duration_in_samples; }
  // channel_duration_in_samples / sample_rate, in whole nanoseconds; 0 for a rate of 0.
  std::chrono::nanoseconds duration() const;

  std::string debug_text() const override;
  VisitResult visit(std::string_view name, Visitor& visitor) override;
  Uuid type_uuid() const override { return TYPE_UUID; }
  std::unique_ptr<ResourceData> try_clone_box() const override { return nullptr; }
  std::optional<ReflectRef> as_reflect() override;

  SoundBufferKind kind;
};

}  // namespace tesmo
