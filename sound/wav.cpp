// Our RIFF WAVE reader: PCM of 8 (unsigned), 16, 24 and 32 bits and IEEE floats of 32 and 64
// bits, plain or in the extensible format, and Yamaha ADPCM. Every size read from the file is
// checked against what the file really holds. It steps over chunks that FFmpeg's reader refuses
// (a LIST chunk shorter than its type), so the WAV files that played before still play; the other
// codecs of a WAV file (the other ADPCMs, µ-law, A-law, MPEG audio) are FFmpeg's.
#include <algorithm>
#include <array>
#include <cstring>

#include "sound/decoder.hpp"

namespace tesmo::codec_detail {
namespace {

constexpr uint16_t FORMAT_PCM = 1;
constexpr uint16_t FORMAT_FLOAT = 3;
constexpr uint16_t FORMAT_YAMAHA_ADPCM = 0x0020;
constexpr uint16_t FORMAT_EXTENSIBLE = 0xFFFE;
constexpr size_t MAX_CHANNELS = 64;
constexpr size_t WAV_PACKET_FRAMES = 4096;

uint16_t u16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t u32(const uint8_t* p) {
  return uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
}

CodecError format_error(std::string text) { return {CodecError::Kind::Format, "wav: " + std::move(text)}; }
CodecError io_error(std::string text) { return {CodecError::Kind::Io, std::move(text)}; }

class WaveCodec final : public Codec {
 public:
  WaveCodec(SoundDataSource source, uint64_t data_offset, uint64_t data_size, uint16_t format, uint16_t bits)
      : source_(std::move(source)), data_offset_(data_offset), data_size_(data_size), format_(format), bits_(bits) {}

  Result<bool, CodecError> decode_packet(std::vector<float>& out) override {
    const uint64_t block = channel_count * (bits_ / 8);
    const uint64_t remaining_frames = (data_size_ - std::min(data_size_, position_)) / block;
    if (remaining_frames == 0) return false;
    const size_t frames = static_cast<size_t>(std::min<uint64_t>(remaining_frames, WAV_PACKET_FRAMES));
    bytes_.resize(frames * block);
    auto read = source_.read_exact(bytes_);
    if (read.is_err()) return Err{io_error(read.error())};
    position_ += bytes_.size();
    const size_t count = frames * channel_count;
    const size_t start = out.size();
    out.resize(start + count);
    float* dst = out.data() + start;
    const uint8_t* p = bytes_.data();
    for (size_t i = 0; i < count; ++i) {
      switch (bits_) {
        case 8: dst[i] = static_cast<float>(p[i]) / 128.0f - 1.0f; break;
        case 16: dst[i] = static_cast<float>(static_cast<int16_t>(u16(p + 2 * i))) / 32768.0f; break;
        case 24: {
          const uint8_t* s = p + 3 * i;
          const int32_t v = static_cast<int32_t>((uint32_t{s[0]} << 8) | (uint32_t{s[1]} << 16) | (uint32_t{s[2]} << 24)) >> 8;
          dst[i] = static_cast<float>(v) / 8388608.0f;
          break;
        }
        case 32:
          if (format_ == FORMAT_FLOAT) {
            float f;
            const uint32_t bits = u32(p + 4 * i);
            std::memcpy(&f, &bits, 4);
            dst[i] = f;
          } else {
            dst[i] = static_cast<float>(static_cast<int32_t>(u32(p + 4 * i))) / 2147483648.0f;
          }
          break;
        case 64: {
          const uint64_t bits = uint64_t{u32(p + 8 * i)} | (uint64_t{u32(p + 8 * i + 4)} << 32);
          double d;
          std::memcpy(&d, &bits, 8);
          dst[i] = static_cast<float>(d);
          break;
        }
        default: break;
      }
    }
    return true;
  }

  Result<void, CodecError> seek_frame(uint64_t frame) override {
    const uint64_t block = channel_count * (bits_ / 8);
    const uint64_t at = std::min(frame, frame_count) * block;
    auto r = source_.seek(SeekFrom::Start, static_cast<int64_t>(data_offset_ + at));
    if (r.is_err()) return Err{CodecError{CodecError::Kind::Seek, r.error()}};
    position_ = at;
    return {};
  }

 private:
  SoundDataSource source_;
  uint64_t data_offset_, data_size_;
  uint16_t format_, bits_;
  uint64_t position_ = 0;  // bytes into the data chunk
  std::vector<uint8_t> bytes_;
};

// Yamaha ADPCM: four bits a sample, the low nibble of a byte first (mono), or the left channel
// in the low nibble and the right in the high one (stereo). There are no block headers: each
// channel's predictor and step run on through the whole stream, so a sample depends on every one
// before it. Decoding it ourselves lets a seek start from a state noted when the file opened,
// rather than from the start of the file; it gives what FFmpeg's decoder gives, sample for sample.
struct YamahaState {
  int32_t predictor = 0;
  int32_t step = 127;

  // The sample of the nibble: its low three bits scale the step, the high one is the sign, and
  // the change rounds toward zero.
  int16_t next(unsigned nibble) {
    static constexpr int32_t SCALE[8] = {230, 230, 230, 230, 307, 409, 512, 614};
    const int32_t change = step * static_cast<int32_t>(2 * (nibble & 7) + 1) >> 3;
    const int32_t sign = -static_cast<int32_t>(nibble >> 3);  // all ones for a negative change
    predictor = std::clamp(predictor + ((change ^ sign) - sign), -32768, 32767);
    step = std::clamp(step * SCALE[nibble & 7] >> 8, 127, 24576);
    return static_cast<int16_t>(predictor);
  }
};

// A noted state every this many bytes: a seek runs the states through at most these bytes.
constexpr uint64_t YAMAHA_STATE_BYTES = 16384;
constexpr size_t YAMAHA_PACKET_BYTES = 4096;

class YamahaCodec final : public Codec {
 public:
  YamahaCodec(SoundDataSource source, uint64_t data_offset, uint64_t data_size, bool stereo)
      : source_(std::move(source)), data_offset_(data_offset), data_size_(data_size), stereo_(stereo) {}

  // One pass over the data, noting the states.
  Result<void, CodecError> note_states() {
    TESMO_TRY_VOID(go_to(0));
    states_.reserve(static_cast<size_t>(data_size_ / YAMAHA_STATE_BYTES + 1));
    std::array<YamahaState, 2> state{};
    for (uint64_t at = 0; at < data_size_;) {
      if (at % YAMAHA_STATE_BYTES == 0) states_.push_back(state);
      const uint64_t until = std::min(data_size_, (at / YAMAHA_STATE_BYTES + 1) * YAMAHA_STATE_BYTES);
      bytes_.resize(static_cast<size_t>(until - at));
      if (auto r = source_.read_exact(bytes_); r.is_err()) return Err{io_error(r.error())};
      run(state, bytes_);
      at = until;
    }
    return go_to(0);
  }

  Result<bool, CodecError> decode_packet(std::vector<float>& out) override {
    if (position_ >= data_size_) return false;
    bytes_.resize(static_cast<size_t>(std::min<uint64_t>(data_size_ - position_, YAMAHA_PACKET_BYTES)));
    if (auto r = source_.read_exact(bytes_); r.is_err()) return Err{io_error(r.error())};
    position_ += bytes_.size();
    const size_t start = out.size();
    out.resize(start + 2 * bytes_.size() - skip_);
    float* dst = out.data() + start;
    YamahaState left = state_[0], right = state_[1];
    YamahaState& high = stereo_ ? right : left;
    for (const uint8_t b : bytes_) {
      const float low = static_cast<float>(left.next(b & 15)) / 32768.0f;
      if (skip_ == 0) *dst++ = low;
      skip_ = 0;
      *dst++ = static_cast<float>(high.next(b >> 4)) / 32768.0f;
    }
    state_ = {left, right};
    return true;
  }

  Result<void, CodecError> seek_frame(uint64_t frame) override {
    frame = std::min(frame, frame_count);
    // A mono frame is a nibble: an odd one starts in the high half of its byte.
    const uint64_t byte = stereo_ ? frame : frame / 2;
    const uint64_t noted = std::min<uint64_t>(byte / YAMAHA_STATE_BYTES, states_.empty() ? 0 : states_.size() - 1);
    state_ = states_.empty() ? std::array<YamahaState, 2>{} : states_[static_cast<size_t>(noted)];
    TESMO_TRY_VOID(go_to(noted * YAMAHA_STATE_BYTES));
    bytes_.resize(static_cast<size_t>(byte - noted * YAMAHA_STATE_BYTES));
    if (auto r = source_.read_exact(bytes_); r.is_err()) return Err{CodecError{CodecError::Kind::Seek, r.error()}};
    run(state_, bytes_);
    position_ = byte;
    skip_ = !stereo_ && frame % 2 == 1 && byte < data_size_ ? 1 : 0;
    return {};
  }

 private:
  // The states run through the bytes; in locals, which the bytes cannot alias.
  void run(std::array<YamahaState, 2>& state, std::span<const uint8_t> bytes) const {
    YamahaState left = state[0], right = state[1];
    if (stereo_) {
      for (const uint8_t b : bytes) {
        left.next(b & 15);
        right.next(b >> 4);
      }
    } else {
      for (const uint8_t b : bytes) {
        left.next(b & 15);
        left.next(b >> 4);
      }
    }
    state = {left, right};
  }

  Result<void, CodecError> go_to(uint64_t at) {
    auto r = source_.seek(SeekFrom::Start, static_cast<int64_t>(data_offset_ + at));
    if (r.is_err()) return Err{CodecError{CodecError::Kind::Seek, r.error()}};
    position_ = at;
    return {};
  }

  SoundDataSource source_;
  uint64_t data_offset_, data_size_;
  bool stereo_;
  uint64_t position_ = 0;  // bytes into the data chunk
  size_t skip_ = 0;        // samples of the next byte a seek left behind
  std::array<YamahaState, 2> state_{};
  std::vector<std::array<YamahaState, 2>> states_;  // before every YAMAHA_STATE_BYTES bytes
  std::vector<uint8_t> bytes_;
};

}  // namespace

Result<std::unique_ptr<Codec>, CodecError> open_wave(SoundDataSource& source, uint64_t base) {
  const std::optional<uint64_t> length = source.byte_length();
  if (!length || *length < base + 12) return Err{format_error("truncated header")};
  uint64_t at = base + 12;
  if (auto r = source.seek(SeekFrom::Start, static_cast<int64_t>(at)); r.is_err()) return Err{io_error(r.error())};

  uint8_t fmt[40] = {};
  bool have_fmt = false;
  for (;;) {
    if (*length - at < 8) return Err{format_error(have_fmt ? "no data chunk" : "no fmt chunk")};
    uint8_t chunk[8];
    if (auto r = source.read_exact(chunk); r.is_err()) return Err{io_error(r.error())};
    at += 8;
    const uint64_t size = u32(chunk + 4);
    const uint64_t left = *length - at;
    if (std::memcmp(chunk, "fmt ", 4) == 0) {
      if (size < 16 || size > left) return Err{format_error("bad fmt chunk")};
      const size_t take = static_cast<size_t>(std::min<uint64_t>(size, sizeof fmt));
      if (auto r = source.read_exact(std::span(fmt, take)); r.is_err()) return Err{io_error(r.error())};
      if (take < 40) std::memset(fmt + take, 0, sizeof fmt - take);
      have_fmt = true;
    } else if (std::memcmp(chunk, "data", 4) == 0) {
      if (!have_fmt) return Err{format_error("data chunk before fmt chunk")};
      // A file cut short plays what it holds.
      const uint64_t data_size = std::min(size, left);
      uint16_t format = u16(fmt);
      const size_t channels = u16(fmt + 2);
      const size_t rate = u32(fmt + 4);
      const uint16_t block_align = u16(fmt + 12);
      const uint16_t bits = u16(fmt + 14);
      if (format == FORMAT_EXTENSIBLE) {
        if (u16(fmt + 16) < 22) return Err{format_error("bad extensible fmt chunk")};
        format = u16(fmt + 24);  // the first two bytes of the sub-format GUID
      }
      if (format == FORMAT_YAMAHA_ADPCM && (channels == 1 || channels == 2)) {
        auto codec = std::make_unique<YamahaCodec>(std::move(source), at, data_size, channels == 2);
        codec->channel_count = channels;
        codec->sample_rate = rate;
        codec->frame_count = data_size * 2 / channels;
        TESMO_TRY_VOID(codec->note_states());
        return std::unique_ptr<Codec>(std::move(codec));
      }
      const bool pcm = format == FORMAT_PCM && (bits == 8 || bits == 16 || bits == 24 || bits == 32);
      const bool flt = format == FORMAT_FLOAT && (bits == 32 || bits == 64);
      if (!pcm && !flt) return Err{CodecError::unsupported_codec()};
      if (channels == 0 || channels > MAX_CHANNELS) return Err{format_error("bad channel count")};
      if (block_align != channels * (bits / 8)) return Err{format_error("bad block alignment")};
      auto codec = std::make_unique<WaveCodec>(std::move(source), at, data_size, format, bits);
      codec->channel_count = channels;
      codec->sample_rate = rate;
      codec->frame_count = data_size / block_align;
      return std::unique_ptr<Codec>(std::move(codec));
    }
    const uint64_t skip = size + (size & 1);
    if (skip > left) return Err{format_error(have_fmt ? "no data chunk" : "no fmt chunk")};
    at += skip;
    if (auto r = source.seek(SeekFrom::Start, static_cast<int64_t>(at)); r.is_err()) return Err{io_error(r.error())};
  }
}

}  // namespace tesmo::codec_detail
