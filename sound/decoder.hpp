// Decoder: an encoded sound (a file or bytes in memory) as interleaved f32 samples, one packet
// at a time. FFmpeg probes the container and decodes every codec but Vorbis in Ogg, which goes
// through libvorbisfile, and PCM in WAV, which goes through our own reader.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/result.hpp"
#include "sound/data_source.hpp"
#include "sound/error.hpp"

namespace tesmo {

// One codec over its container: what the decoder asks of libvorbisfile or of FFmpeg.
class Codec {
 public:
  virtual ~Codec() = default;
  // Appends the next packet's interleaved samples; false at the end of the stream.
  virtual Result<bool, CodecError> decode_packet(std::vector<float>& out) = 0;
  // Moves the stream to a frame; a frame past the end leaves it at the end.
  virtual Result<void, CodecError> seek_frame(uint64_t frame) = 0;

  size_t channel_count = 0;
  size_t sample_rate = 0;
  uint64_t frame_count = 0;  // the true length of the stream in frames
};

class Decoder {
 public:
  // Probes the container (the file's extension is a hint only), opens the codec, and decodes the
  // first packet.
  static Result<std::unique_ptr<Decoder>, SoundError> open(SoundDataSource source);

  // The next sample; none, for good, after the end or a decoding failure.
  std::optional<float> next();
  // Appends up to `count` samples, exactly as that many calls of next() would; gives how many.
  size_t read_into(std::vector<float>& out, size_t count);
  // Both drop what is left of the packet decoded last, so a loop restarts cleanly.
  Result<void, SoundError> rewind() { return time_seek(std::chrono::nanoseconds(0)); }
  Result<void, SoundError> time_seek(std::chrono::nanoseconds time);

  size_t channel_count() const { return channel_count_; }
  size_t sample_rate() const { return sample_rate_; }
  size_t channel_duration_in_samples() const { return channel_duration_in_samples_; }

  // Decoder { channel_count: .., sample_rate: .., channel_duration_in_samples: .. }
  std::string debug_text(bool alternate = false) const;

 private:
  explicit Decoder(std::unique_ptr<Codec> codec) : codec_(std::move(codec)) {}
  bool refill();

  std::unique_ptr<Codec> codec_;
  std::vector<float> current_;
  size_t read_pos_ = 0;
  bool ended_ = false;
  size_t channel_count_ = 0;
  size_t sample_rate_ = 0;
  size_t channel_duration_in_samples_ = 0;
};

// Puts 0 in place of every sample that is not a finite number. Buffers are filled through it: a
// NaN or an infinity taken into a bus would stay in its filters and reverb for good.
void zero_non_finite(std::span<float> samples);

namespace codec_detail {
// Probes the container (the hint is the file's extension), takes its first audio track, finds
// the track's codec and measures the stream's length.
Result<std::unique_ptr<Codec>, SoundError> open_media(SoundDataSource source, uint64_t base,
                                                      const std::optional<std::string>& hint);
Result<std::unique_ptr<Codec>, CodecError> open_vorbis(SoundDataSource source, uint64_t base);
// PCM and float WAV files; a WAV file of any other codec is refused as an unsupported codec and
// the source is left with the caller.
Result<std::unique_ptr<Codec>, CodecError> open_wave(SoundDataSource& source, uint64_t base);
}  // namespace codec_detail

}  // namespace tesmo
