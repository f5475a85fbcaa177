// Where a sound buffer's data comes from: a file opened through the resource io, bytes in
// memory, samples already decoded, or a producer of decoded samples.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "core/result.hpp"
#include "sound/error.hpp"

namespace tesmo {

class FileReader;

// A producer of decoded, interleaved samples. Nothing in the engine implements it: it is the
// extension point for sounds made on the fly.
class RawStreamingDataSource {
 public:
  virtual ~RawStreamingDataSource() = default;
  virtual std::optional<float> next() = 0;
  virtual size_t sample_rate() const = 0;
  virtual size_t channel_count() const = 0;
  virtual Result<void, SoundError> rewind() = 0;
  virtual Result<void, SoundError> time_seek(std::chrono::nanoseconds time) = 0;
  virtual size_t channel_duration_in_samples() const = 0;
  virtual std::string debug_text() const { return "RawStreamingDataSource"; }
};

enum class SeekFrom : uint8_t { Start, End, Current };

// Named apart from the resource manager's DataSource (the content of a built-in resource).
class SoundDataSource {
 public:
  struct File {
    std::string path;
    std::shared_ptr<FileReader> reader;
    uint64_t position = 0;
  };
  struct Memory {
    std::vector<uint8_t> bytes;
    uint64_t position = 0;
  };
  struct Raw {
    size_t sample_rate = 0;
    size_t channel_count = 0;
    std::vector<float> samples;
  };
  struct RawStreaming {
    std::unique_ptr<RawStreamingDataSource> source;
  };
  using Variant = std::variant<File, Memory, Raw, RawStreaming>;

  SoundDataSource(Variant v) : v_(std::move(v)) {}
  static SoundDataSource file(std::string path, std::unique_ptr<FileReader> reader);
  static SoundDataSource memory(std::vector<uint8_t> bytes) { return SoundDataSource(Memory{std::move(bytes), 0}); }
  static SoundDataSource raw(size_t sample_rate, size_t channel_count, std::vector<float> samples) {
    return SoundDataSource(Raw{sample_rate, channel_count, std::move(samples)});
  }

  Variant& variant() { return v_; }
  const Variant& variant() const { return v_; }
  bool is_file() const { return v_.index() == 0; }
  bool is_memory() const { return v_.index() == 1; }

  // Reads up to out.size() bytes; 0 at the end. Raw kinds cannot be read (a broken invariant).
  Result<size_t, std::string> read(std::span<uint8_t> out);
  // Fills out completely or fails with "failed to fill whole buffer".
  Result<void, std::string> read_exact(std::span<uint8_t> out);
  // The new position from the start. A negative or overflowing target fails with "invalid seek
  // to a negative or overflowing position" and leaves the position as it was.
  Result<uint64_t, std::string> seek(SeekFrom from, int64_t offset);
  Result<uint64_t, std::string> position() const;
  // Memory: its length; File: the reader's; raw kinds: none.
  std::optional<uint64_t> byte_length() const;
  // The extension of a file source's last path component, as the decoder's hint.
  std::optional<std::string> extension_hint() const;

 private:
  Variant v_;
};

}  // namespace tesmo
