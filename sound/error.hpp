// SoundError: what the sound engine's operations on sources, buffers and sound files report.
// Its display text reaches users through the log.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tesmo {

// The codec layer's own error (the Ogg Vorbis library, the RIFF WAVE reader, the container probe),
// carried by a decoder error. Its debug form is the kind with the message in parentheses:
// Unsupported("core (codec):unsupported codec").
struct CodecError {
  enum class Kind : uint8_t { Unsupported, Format, Decode, Io, Seek };
  Kind kind = Kind::Decode;
  std::string message;

  static CodecError unsupported_codec() { return {Kind::Unsupported, "core (codec):unsupported codec"}; }
  std::string debug_text() const;
  bool operator==(const CodecError&) const = default;
};

// The decoder's error: one variant, the codec layer's error: CodecError(Decode("...")).
struct SoundDecoderError {
  CodecError error;
  std::string debug_text() const;
  bool operator==(const SoundDecoderError&) const = default;
};

class SoundError {
 public:
  enum class Kind : uint8_t {
    Io = 0,
    NoBackend = 1,
    FailedToInitializeDevice = 2,
    InvalidHeader = 3,
    UnsupportedFormat = 4,
    PoisonedMutex = 5,
    MathError = 6,
    StreamingBufferAlreadyInUse = 7,
    DecoderError = 8,
    BufferFailedToLoad = 9,
    BufferIsNotLoaded = 10,
  };

  explicit SoundError(Kind kind) : kind_(kind) {}
  static SoundError io(std::string text) { return SoundError(Kind::Io, std::move(text)); }
  static SoundError failed_to_initialize_device(std::string reason) {
    return SoundError(Kind::FailedToInitializeDevice, std::move(reason));
  }
  static SoundError math_error(std::string reason) { return SoundError(Kind::MathError, std::move(reason)); }
  static SoundError decoder(CodecError error) {
    SoundError e(Kind::DecoderError);
    e.decoder_ = SoundDecoderError{std::move(error)};
    return e;
  }

  Kind kind() const { return kind_; }
  // The payload text of Io, FailedToInitializeDevice and MathError.
  const std::string& payload() const { return payload_; }
  const std::optional<SoundDecoderError>& decoder_error() const { return decoder_; }

  std::string message() const;     // the display text
  std::string debug_text() const;  // the variant's name, the payload in parentheses
  bool operator==(const SoundError&) const = default;

 private:
  SoundError(Kind kind, std::string payload) : kind_(kind), payload_(std::move(payload)) {}
  Kind kind_;
  std::string payload_;
  std::optional<SoundDecoderError> decoder_;
};

}  // namespace tesmo
