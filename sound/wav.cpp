// Our RIFF WAVE reader: PCM of 8 (unsigned), 16, 24 and 32 bits and IEEE floats of 32 and 64
// bits, plain or in the extensible format. Every size read from the file is checked against
// what the file really holds. It steps over chunks that FFmpeg's reader refuses (a LIST chunk
// shorter than its type), so the WAV files that played before still play; the other codecs of
// a WAV file (ADPCM, µ-law, A-law, MPEG audio) are FFmpeg's.
#include <cstring>

#include "sound/decoder.hpp"

namespace tesmo::codec_detail {
namespace {

constexpr uint16_t FORMAT_PCM = 1;
constexpr uint16_t FORMAT_FLOAT = 3;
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
