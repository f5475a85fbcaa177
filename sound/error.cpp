/*
 * Turns sound errors into text in two forms: message gives a readable sentence, debug_text the
 * variant's name with its payload in parentheses. A decoder error nests the debug forms of the
 * layers below it, even inside its message.
 */
#include "sound/error.hpp"

#include <array>

#include "core/reflect/debug.hpp"

namespace tesmo {

std::string CodecError::debug_text() const {
  static constexpr std::array<std::string_view, 5> names{"Unsupported", "Format", "Decode", "Io", "Seek"};
  return std::string(names[static_cast<size_t>(kind)]) + "(" + quoted_debug_text(message) + ")";
}

std::string SoundDecoderError::debug_text() const { return "CodecError(" + error.debug_text() + ")"; }

namespace {
// Indexed by the value of SoundError::Kind, so entries must keep the enum's order: DecoderError is
// 8 and reads the ninth name. A new kind needs its name at the matching place.
constexpr std::array<std::string_view, 11> VARIANT_NAMES{
    "Io",           "NoBackend",     "FailedToInitializeDevice",    "InvalidHeader",
    "UnsupportedFormat", "PoisonedMutex", "MathError", "StreamingBufferAlreadyInUse",
    "DecoderError", "BufferFailedToLoad", "BufferIsNotLoaded",
};
}  // namespace

std::string SoundError::message() const {
  switch (kind_) {
    case Kind::Io: return "io error: " + payload_;
    case Kind::NoBackend: return "no backend implemented for current platform";
    case Kind::FailedToInitializeDevice: return "failed to initialize device. reason: " + payload_;
    case Kind::InvalidHeader: return "invalid header of sound file";
    case Kind::UnsupportedFormat: return "unsupported format of sound file";
    case Kind::PoisonedMutex: return "attempt to use poisoned mutex";
    case Kind::MathError: return "math error has occurred. reason: " + payload_;
    case Kind::StreamingBufferAlreadyInUse: return "streaming buffer in already in use";
    // decoder_ must hold a value here; the decoder() factory fills it, while the constructor that
    // takes only a kind leaves it empty.
    case Kind::DecoderError: return "internal decoder error: " + decoder_->debug_text();
    case Kind::BufferFailedToLoad: return "a buffer failed to load";
    case Kind::BufferIsNotLoaded: return "a buffer is not loaded yet";
  }
  return {};
}

// math_error("x") gives MathError("x"), while a kind without a payload, such as NoBackend, gives
// its bare name.
std::string SoundError::debug_text() const {
  std::string name(VARIANT_NAMES[static_cast<size_t>(kind_)]);
  switch (kind_) {
    case Kind::Io:
    case Kind::FailedToInitializeDevice:
    case Kind::MathError: return name + "(" + quoted_debug_text(payload_) + ")";
    case Kind::DecoderError: return name + "(" + decoder_->debug_text() + ")";
    default: return name;
  }
}

}  // namespace tesmo
