// Ogg Vorbis through libvorbisfile, reading the data source through callbacks.
#include <vorbis/vorbisfile.h>

#include <cerrno>
#include <cstring>

#include "sound/decoder.hpp"

namespace tesmo::codec_detail {
namespace {

constexpr int PACKET_FRAMES = 4096;

struct Stream {
  SoundDataSource source;
  uint64_t base;
};

size_t read_cb(void* ptr, size_t size, size_t count, void* user) {
  auto* s = static_cast<Stream*>(user);
  if (size == 0 || count == 0) return 0;
  const size_t want = size * count;
  size_t done = 0;
  while (done < want) {
    auto n = s->source.read(std::span(static_cast<uint8_t*>(ptr) + done, want - done));
    if (n.is_err()) {
      errno = EIO;
      break;
    }
    if (*n == 0) break;
    done += *n;
  }
  return done / size;
}

int seek_cb(void* user, ogg_int64_t offset, int whence) {
  auto* s = static_cast<Stream*>(user);
  int64_t target = offset;
  SeekFrom from = SeekFrom::Start;
  if (whence == SEEK_SET) {
    if (__builtin_add_overflow(offset, static_cast<int64_t>(s->base), &target)) return -1;
  } else if (whence == SEEK_CUR) {
    from = SeekFrom::Current;
  } else {
    from = SeekFrom::End;
  }
  return s->source.seek(from, target).is_ok() ? 0 : -1;
}

long tell_cb(void* user) {
  auto* s = static_cast<Stream*>(user);
  auto p = s->source.position();
  if (p.is_err()) return -1;
  return static_cast<long>(*p - std::min(*p, s->base));
}

std::string vorbis_text(int code) {
  switch (code) {
    case OV_EREAD: return "vorbis: read error";
    case OV_ENOTVORBIS: return "vorbis: not vorbis data";
    case OV_EVERSION: return "vorbis: version mismatch";
    case OV_EBADHEADER: return "vorbis: invalid header";
    case OV_EFAULT: return "vorbis: internal fault";
    case OV_HOLE: return "vorbis: interruption in the data";
    case OV_EBADLINK: return "vorbis: invalid stream section";
    case OV_EINVAL: return "vorbis: invalid argument";
    case OV_ENOSEEK: return "vorbis: stream not seekable";
    default: return "vorbis: error " + std::to_string(code);
  }
}

std::string describe(const vorbis_info* info) {
  if (!info) return "unreadable";
  return std::to_string(info->rate) + " Hz, " + std::to_string(info->channels) +
         (info->channels == 1 ? " channel" : " channels");
}

class VorbisCodec final : public Codec {
 public:
  VorbisCodec(SoundDataSource source, uint64_t base) : stream_{std::move(source), base} {}
  ~VorbisCodec() override {
    if (open_) ov_clear(&file_);
  }

  Result<void, CodecError> open() {
    ov_callbacks callbacks{read_cb, seek_cb, nullptr, tell_cb};
    const int r = ov_open_callbacks(&stream_, &file_, nullptr, 0, callbacks);
    if (r < 0) {
      // An Ogg stream of another codec (Opus, FLAC, Speex) is a codec we do not have.
      if (r == OV_ENOTVORBIS) return Err{CodecError::unsupported_codec()};
      return Err{CodecError{CodecError::Kind::Format, vorbis_text(r)}};
    }
    open_ = true;
    const vorbis_info* info = ov_info(&file_, -1);
    if (!info || info->channels <= 0) return Err{CodecError{CodecError::Kind::Format, "vorbis: no channels"}};
    channel_count = static_cast<size_t>(info->channels);
    sample_rate = info->rate > 0 ? static_cast<size_t>(info->rate) : 0;
    // A chained stream plays on as one sound at one rate and channel count: a link in another
    // would be heard at the wrong speed, or its channels mixed up.
    for (int link = 1; link < ov_streams(&file_); ++link) {
      const vorbis_info* other = ov_info(&file_, link);
      if (!other || other->channels != info->channels || other->rate != info->rate)
        return Err{CodecError{CodecError::Kind::Unsupported,
                              "vorbis: a chained stream whose links differ in rate or channel count (link " +
                                  std::to_string(link + 1) + ": " + describe(other) + ", link 1: " + describe(info) + ")"}};
    }
    const ogg_int64_t total = ov_pcm_total(&file_, -1);
    frame_count = total > 0 ? static_cast<uint64_t>(total) : 0;
    return {};
  }

  Result<bool, CodecError> decode_packet(std::vector<float>& out) override {
    if (at_end_) return false;
    for (;;) {
      float** pcm = nullptr;
      int section = 0;
      const long frames = ov_read_float(&file_, &pcm, PACKET_FRAMES, &section);
      if (frames == 0) return false;
      if (frames == OV_HOLE) continue;  // a gap in the pages: the next packet goes on
      if (frames < 0) return Err{CodecError{CodecError::Kind::Decode, vorbis_text(static_cast<int>(frames))}};
      const vorbis_info* info = ov_info(&file_, section);
      // Opening refused the links of another layout; a damaged one still ends the sound here.
      if (!info || static_cast<size_t>(info->channels) != channel_count)
        return Err{CodecError{CodecError::Kind::Decode, "vorbis: channel count changed"}};
      const size_t start = out.size();
      out.resize(start + static_cast<size_t>(frames) * channel_count);
      float* dst = out.data() + start;
      for (long i = 0; i < frames; ++i)
        for (size_t c = 0; c < channel_count; ++c) *dst++ = pcm[c][i];
      return true;
    }
  }

  Result<void, CodecError> seek_frame(uint64_t frame) override {
    at_end_ = frame >= frame_count;
    const ogg_int64_t target = static_cast<ogg_int64_t>(std::min(frame, frame_count));
    if (at_end_) return {};
    const int r = ov_pcm_seek(&file_, target);
    if (r != 0) return Err{CodecError{CodecError::Kind::Seek, vorbis_text(r)}};
    return {};
  }

 private:
  Stream stream_;
  OggVorbis_File file_{};
  bool open_ = false;
  bool at_end_ = false;
};

}  // namespace

Result<std::unique_ptr<Codec>, CodecError> open_vorbis(SoundDataSource source, uint64_t base) {
  auto codec = std::make_unique<VorbisCodec>(std::move(source), base);
  TESMO_TRY_VOID(codec->open());
  return std::unique_ptr<Codec>(std::move(codec));
}

}  // namespace tesmo::codec_detail
