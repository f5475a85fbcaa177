// Every container and codec other than Ogg Vorbis, through FFmpeg: libavformat reads the data
// source through our own I/O callbacks, libavcodec decodes, libswresample interleaves to f32.
//
// Ogg Vorbis is found by the same probe but decoded by libvorbisfile, the reference decoder:
// FFmpeg's own Vorbis decoder drops the first 128 frames of an Ogg stream and rounds differently.
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavcodec/vorbis_parser.h>
#include <libavformat/avformat.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <mutex>

#include "core/fatal.hpp"
#include "core/utf8.hpp"
#include "sound/decoder.hpp"

namespace tesmo::codec_detail {
namespace {

constexpr int READ_AHEAD_BYTES = 65536;
// Decoding restarts this far before the frame a seek asks for, so lossy codecs (AAC and Vorbis
// overlaps) have settled by the time the asked frame comes out. MP3 takes more where its bit
// reservoir reaches further back (Mp3Reservoir).
constexpr int64_t SEEK_PREROLL_FRAMES = 4096;

// The containers a sound file may be in. A demuxer outside this list is never chosen, whatever
// the bytes look like: some of FFmpeg's (playlists, concatenation lists) open further files.
constexpr std::array<std::string_view, 7> CONTAINERS{"ogg", "wav", "matroska", "webm", "flac", "mp3", "aac"};

bool known_container(const AVInputFormat* format) {
  // A demuxer's name may list several formats: "matroska,webm".
  std::string_view names = format->name;
  while (!names.empty()) {
    const size_t comma = names.find(',');
    const std::string_view name = names.substr(0, comma);
    for (std::string_view c : CONTAINERS)
      if (name == c) return true;
    if (comma == std::string_view::npos) break;
    names.remove_prefix(comma + 1);
  }
  return false;
}

// The codecs the registry holds: PCM in all its layouts (µ-law and A-law among them), ADPCM,
// ALAC, AAC, FLAC, MPEG audio layers 1 to 3 and Vorbis.
bool known_codec(AVCodecID id) {
  if (id >= AV_CODEC_ID_PCM_S16LE && id < AV_CODEC_ID_ADPCM_IMA_QT) return true;
  if (id >= AV_CODEC_ID_ADPCM_IMA_QT && id < AV_CODEC_ID_AMR_NB) return true;
  switch (id) {
    case AV_CODEC_ID_ALAC:
    case AV_CODEC_ID_AAC:
    case AV_CODEC_ID_FLAC:
    case AV_CODEC_ID_MP1:
    case AV_CODEC_ID_MP2:
    case AV_CODEC_ID_MP3:
    case AV_CODEC_ID_VORBIS: return true;
    default: return false;
  }
}

// A FLAC track's STREAMINFO, maybe behind the "fLaC" marker and its block header; none where the
// track carries none.
const uint8_t* flac_stream_info(const AVCodecParameters* par) {
  const uint8_t* e = par->extradata;
  const int n = par->extradata_size;
  const int at = n >= 42 && std::memcmp(e, "fLaC", 4) == 0 ? 8 : 0;
  return n >= at + 34 ? e + at : nullptr;
}

// Frames in every packet of the codec but the last, where the codec fixes it; 0 where packets
// vary (Vorbis, PCM, a FLAC stream of mixed block sizes).
int64_t fixed_packet_frames(const AVCodecParameters* par) {
  if (par->frame_size > 0) return par->frame_size;
  const uint8_t* e = par->extradata;
  const int n = par->extradata_size;
  auto be = [](const uint8_t* p, int bytes) {
    int64_t v = 0;
    for (int i = 0; i < bytes; ++i) v = v << 8 | p[i];
    return v;
  };
  switch (par->codec_id) {
    case AV_CODEC_ID_AAC: return 1024;
    case AV_CODEC_ID_MP1: return 384;
    case AV_CODEC_ID_MP2: return 1152;
    case AV_CODEC_ID_MP3: return par->sample_rate >= 32000 ? 1152 : 576;
    case AV_CODEC_ID_ALAC:
      // The magic cookie, with or without its atom header: the frame length comes first.
      if (n >= 36 && std::memcmp(e + 4, "alac", 4) == 0) return be(e + 12, 4);
      if (n >= 24) return be(e, 4);
      return 0;
    case AV_CODEC_ID_FLAC: {
      // STREAMINFO's minimum and maximum block size.
      const uint8_t* info = flac_stream_info(par);
      if (!info) return 0;
      const int64_t min = be(info, 2), max = be(info + 2, 2);
      return min == max ? min : 0;
    }
    default: return 0;
  }
}

// How far back an MP3 stream's bit reservoir reaches: a frame's main data may begin up to 511
// bytes (255 at the half and quarter rates) before the frame, in the main data of the frames
// before it. A decoder that starts after those frames decodes the frame wrong, and the frame's
// overlap carries the error into the next one (two at the lower rates, whose frames hold one
// granule). At low bit rates a frame holds less than a hundred bytes of main data, so the
// reservoir can span many frames.
class Mp3Reservoir {
 public:
  // The frames of one packet, in order.
  void add(const uint8_t* p, int size) {
    int at = 0;
    while (size - at >= 4) {
      const uint8_t* h = p + at;
      if (h[0] != 0xFF || (h[1] & 0xE0) != 0xE0) break;
      const int version = h[1] >> 3 & 3;  // 3: MPEG-1, 2: MPEG-2, 0: MPEG-2.5
      const int layer = h[1] >> 1 & 3;    // 1: layer III
      const bool crc = !(h[1] & 1);
      const int bitrate = h[2] >> 4, rate_index = h[2] >> 2 & 3;
      if (bitrate == 0) unknown_ = true;  // free format: the frame's length is not in its header
      if (version == 1 || layer != 1 || bitrate == 0 || bitrate == 15 || rate_index == 3) break;
      static constexpr int KBPS_1[16] = {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0};
      static constexpr int KBPS_2[16] = {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0};
      static constexpr int RATES[3] = {44100, 48000, 32000};
      const bool half = version != 3;
      const int rate = RATES[rate_index] >> (version == 3 ? 0 : version == 2 ? 1 : 2);
      const int length = (half ? 72000 * KBPS_2[bitrate] : 144000 * KBPS_1[bitrate]) / rate + (h[2] >> 1 & 1);
      const bool mono = h[3] >> 6 == 3;
      const int side = half ? (mono ? 9 : 17) : (mono ? 17 : 32);
      const int head = 4 + (crc ? 2 : 0);
      if (size - at < head + 2) break;
      const int begin = half ? h[head] : h[head] << 1 | h[head + 1] >> 7;
      half_rate_ = half_rate_ || half;
      // The frames whose main data holds this one's first bytes; a reach past those noted is
      // taken as the longest.
      const int known = static_cast<int>(std::min<size_t>(count_, RING));
      int back = 0, have = 0;
      for (; have < begin && back < known; ++back) have += main_bytes_[(count_ - 1 - static_cast<size_t>(back)) % RING];
      frames_back_ = std::max(frames_back_, have < begin && known == RING ? RING : back);
      main_bytes_[count_ % RING] = std::max(length - head - side, 0);
      ++count_;
      at += std::max(length, 1);
    }
    // A packet that does not start with a frame (cut elsewhere than at frames): how far the
    // reservoir reaches cannot be told, so a seek takes the longest run-in there is. Bytes after
    // a packet's frames (a tag) are no frame of the stream.
    if (at == 0 && size > 0) unknown_ = true;
  }

  // The whole frames a seek must decode before the one that holds the asked frame.
  int64_t frames_before() const {
    const int64_t overlap = half_rate_ ? 2 : 1;
    return (unknown_ ? RING : frames_back_) + overlap;
  }

 private:
  // Three bytes of main data a frame at the least (8 kbit/s stereo at 24 kHz): 255 bytes back
  // are 85 frames.
  static constexpr int RING = 128;
  std::array<int, RING> main_bytes_{};
  size_t count_ = 0;
  int frames_back_ = 0;
  bool half_rate_ = false;
  bool unknown_ = false;
};

// Codecs without block headers: the decoder's state runs on through the whole stream, so a seek
// must decode from the start to give what a decode from the start gives. (Yamaha ADPCM in WAV is
// our own reader's, which keeps states to seek from.)
bool state_runs_through(AVCodecID id) {
  switch (id) {
    case AV_CODEC_ID_ADPCM_YAMAHA:
    case AV_CODEC_ID_ADPCM_AICA:
    case AV_CODEC_ID_ADPCM_CT:
    case AV_CODEC_ID_ADPCM_G722:
    case AV_CODEC_ID_ADPCM_G726:
    case AV_CODEC_ID_ADPCM_G726LE: return true;
    default: return false;
  }
}

uint64_t be_bits(const uint8_t* p, int bytes) {
  uint64_t v = 0;
  for (int i = 0; i < bytes; ++i) v = v << 8 | p[i];
  return v;
}

// The largest block of a FLAC stream, from its STREAMINFO: in a stream of fixed blocks, frame n
// starts at sample n times it.
int64_t flac_block_size(const AVCodecParameters* par) {
  const uint8_t* info = flac_stream_info(par);
  return info ? static_cast<int64_t>(be_bits(info + 2, 2)) : 0;
}

// The sample rate a FLAC stream's STREAMINFO gives (0, which the format does not allow, where a
// damaged header says none); none where the track carries no STREAMINFO.
std::optional<int64_t> flac_header_rate(const AVCodecParameters* par) {
  const uint8_t* info = flac_stream_info(par);
  if (!info) return std::nullopt;
  return static_cast<int64_t>(be_bits(info + 10, 3) >> 4);
}

// What the header of a FLAC frame says: where the frame starts and how many frames it holds.
struct FlacFrame {
  int64_t first = 0;
  int64_t frames = 0;
};

// The frame header at the start of a FLAC packet, checked by its CRC-8; none when the packet
// does not start with one.
std::optional<FlacFrame> flac_frame(const uint8_t* p, int size, int64_t stream_block) {
  if (size < 6 || p[0] != 0xFF || (p[1] & 0xFE) != 0xF8) return std::nullopt;
  const bool variable = p[1] & 1;
  const int block_code = p[2] >> 4, rate_code = p[2] & 15;
  int at = 4;
  // The frame's (fixed blocks) or first sample's (variable blocks) number, coded as in UTF-8.
  int extra = 0;
  uint64_t number = p[at];
  if (number >= 0x80) {
    while (extra < 7 && (p[at] << (extra + 1) & 0x80)) ++extra;
    if (extra == 0 || extra > (variable ? 6 : 5)) return std::nullopt;
    number &= 0x7F >> (extra + 1);
  }
  if (at + 1 + extra > size) return std::nullopt;
  for (int i = 1; i <= extra; ++i) {
    if ((p[at + i] & 0xC0) != 0x80) return std::nullopt;
    number = number << 6 | (p[at + i] & 0x3F);
  }
  at += 1 + extra;
  int64_t frames = 0;
  if (block_code == 1) {
    frames = 192;
  } else if (block_code >= 2 && block_code <= 5) {
    frames = 576 << (block_code - 2);
  } else if (block_code == 6 || block_code == 7) {
    const int bytes = block_code - 5;
    if (at + bytes > size) return std::nullopt;
    frames = static_cast<int64_t>(be_bits(p + at, bytes)) + 1;
    at += bytes;
  } else if (block_code >= 8) {
    frames = 256 << (block_code - 8);
  } else {
    return std::nullopt;
  }
  if (rate_code == 12) at += 1;
  if (rate_code == 13 || rate_code == 14) at += 2;
  if (rate_code == 15 || at >= size) return std::nullopt;
  uint8_t crc = 0;
  for (int i = 0; i < at; ++i) {
    crc ^= p[i];
    for (int b = 0; b < 8; ++b) crc = static_cast<uint8_t>(crc & 0x80 ? crc << 1 ^ 0x07 : crc << 1);
  }
  if (crc != p[at]) return std::nullopt;
  const int64_t block = stream_block > 0 ? stream_block : frames;
  return FlacFrame{variable ? static_cast<int64_t>(number) : static_cast<int64_t>(number) * block, frames};
}

// The frames a codec decodes from each packet, told from the packet's bytes: what timestamps of a
// millisecond (Matroska's) cannot say to the frame.
class PacketFrames {
 public:
  explicit PacketFrames(const AVCodecParameters* par) : par_(par), fixed_(fixed_packet_frames(par)) {
    if (par->codec_id == AV_CODEC_ID_VORBIS) vorbis_ = av_vorbis_parse_init(par->extradata, par->extradata_size);
    if (par->codec_id == AV_CODEC_ID_FLAC) flac_block_ = flac_block_size(par);
  }
  ~PacketFrames() { av_vorbis_parse_free(&vorbis_); }
  PacketFrames(const PacketFrames&) = delete;
  PacketFrames& operator=(const PacketFrames&) = delete;

  // The packet's frames; -1 where the codec does not tell. The stream's first packet is `first`.
  int64_t frames(const AVPacket& packet, bool first) {
    const AVCodecID id = par_->codec_id;
    if (id == AV_CODEC_ID_VORBIS) {
      if (!vorbis_) return -1;
      const int d = av_vorbis_parse_frame(vorbis_, packet.data, packet.size);
      // A Vorbis decoder gives nothing for its first packet: it only completes the one before.
      return d < 0 ? -1 : first ? 0 : d;
    }
    if (id == AV_CODEC_ID_FLAC) {
      const std::optional<FlacFrame> f = flac_frame(packet.data, packet.size, flac_block_);
      return f ? f->frames : -1;
    }
    if (id == AV_CODEC_ID_ALAC) {
      // Element type, instance tag, 12 unused bits, then "has size": a short frame tells its
      // length in the 32 bits after two more fields, the others hold the full length.
      if (packet.size < 3 || fixed_ <= 0) return -1;
      const uint64_t head = be_bits(packet.data, std::min(packet.size, 7));
      const int bits = 8 * std::min(packet.size, 7);
      if (!(head >> (bits - 20) & 1)) return fixed_;
      if (bits < 55) return -1;
      // A short frame is never longer than the full one: more is a damaged header.
      const auto short_frames = static_cast<int64_t>(head >> (bits - 55) & 0xFFFFFFFFu);
      return short_frames <= fixed_ ? short_frames : -1;
    }
    if (const int d = av_get_audio_frame_duration2(const_cast<AVCodecParameters*>(par_), packet.size); d > 0) return d;
    // Codecs whose every packet, the last too, decodes to the same length.
    switch (id) {
      case AV_CODEC_ID_AAC:
      case AV_CODEC_ID_MP1:
      case AV_CODEC_ID_MP2:
      case AV_CODEC_ID_MP3: return fixed_ > 0 ? fixed_ : -1;
      default: return -1;
    }
  }

  // Where a fresh decoder's output begins when it starts at a packet of `frames` frames that
  // starts at `start`: after that packet for Vorbis, which gives nothing for its first one.
  int64_t fresh_start(int64_t start, int64_t frames) const {
    return par_->codec_id == AV_CODEC_ID_VORBIS ? start + frames : start;
  }

 private:
  const AVCodecParameters* par_;
  int64_t fixed_;
  int64_t flac_block_ = 0;
  AVVorbisParseContext* vorbis_ = nullptr;
};

std::string av_text(int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(code, text, sizeof text);
  return text;
}

CodecError av_error(CodecError::Kind kind, std::string_view what, int code) {
  return {kind, std::string(what) + ": " + av_text(code)};
}

void quiet_library_log() {
  static std::once_flag once;
  // Damaged files make FFmpeg print to stderr; what matters reaches the caller as an error.
  std::call_once(once, [] { av_log_set_level(AV_LOG_QUIET); });
}

// The data source as FFmpeg's I/O: positions are taken from where the source stood when the
// decoder opened, so a sound embedded in a larger file reads as a file of its own.
struct MediaStream {
  SoundDataSource source;
  uint64_t base = 0;

  static int read(void* opaque, uint8_t* buffer, int size) {
    auto* self = static_cast<MediaStream*>(opaque);
    auto n = self->source.read(std::span(buffer, static_cast<size_t>(size)));
    if (n.is_err()) return AVERROR(EIO);
    if (*n == 0) return AVERROR_EOF;
    return static_cast<int>(*n);
  }

  static int64_t seek(void* opaque, int64_t offset, int whence) {
    auto* self = static_cast<MediaStream*>(opaque);
    const std::optional<uint64_t> length = self->source.byte_length();
    if (whence & AVSEEK_SIZE) {
      if (!length || *length < self->base) return -1;
      return static_cast<int64_t>(*length - self->base);
    }
    int64_t target = offset;
    SeekFrom from = SeekFrom::Start;
    switch (whence & ~AVSEEK_FORCE) {
      case SEEK_SET:
        if (__builtin_add_overflow(offset, static_cast<int64_t>(self->base), &target)) return -1;
        break;
      case SEEK_CUR: from = SeekFrom::Current; break;
      case SEEK_END: from = SeekFrom::End; break;
      default: return -1;
    }
    auto r = self->source.seek(from, target);
    if (r.is_err() || *r < self->base) return -1;
    return static_cast<int64_t>(*r - self->base);
  }
};

struct FormatCloser {
  void operator()(AVFormatContext* c) const { avformat_close_input(&c); }
};
struct IoCloser {
  void operator()(AVIOContext* c) const {
    if (c) av_freep(&c->buffer);
    avio_context_free(&c);
  }
};
struct CodecCloser {
  void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct PacketCloser {
  void operator()(AVPacket* p) const { av_packet_free(&p); }
};
struct FrameCloser {
  void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct SwrCloser {
  void operator()(SwrContext* s) const { swr_free(&s); }
};

// The container, its I/O and the stream: what the probe opened.
struct Container {
  std::unique_ptr<MediaStream> stream;
  std::unique_ptr<AVIOContext, IoCloser> io;
  std::unique_ptr<AVFormatContext, FormatCloser> format;
  // How it was opened, to open it again.
  const AVInputFormat* input = nullptr;
  std::string name;
  bool stream_info = false;
};

// The container's reader, opened over its stream by its format and name: a seek that opens it
// again must have the demuxer read the same bytes the same way as the first time. An FFmpeg
// error code where it does not open.
int open_format(Container& c) {
  AVFormatContext* fc = avformat_alloc_context();
  if (!fc) fatal("Unable to allocate a container reader!");
  fc->pb = c.io.get();
  fc->flags |= AVFMT_FLAG_CUSTOM_IO;
  if (const int r = avformat_open_input(&fc, c.name.c_str(), c.input, nullptr); r < 0) return r;
  c.format.reset(fc);
  return 0;
}

// The decoder of a codec. MPEG audio is decoded in floats: the fixed-point decoders carry their
// rounding from sample to sample through the whole stream, so after a seek they would never again
// give what a decode from the start gives.
const AVCodec* find_decoder(AVCodecID id) {
  const char* name = id == AV_CODEC_ID_MP1 ? "mp1float" : id == AV_CODEC_ID_MP2 ? "mp2float"
                     : id == AV_CODEC_ID_MP3 ? "mp3float" : nullptr;
  if (name)
    if (const AVCodec* c = avcodec_find_decoder_by_name(name); c && c->id == id) return c;
  return avcodec_find_decoder(id);
}

// A codec decoder for the track, as new.
Result<std::unique_ptr<AVCodecContext, CodecCloser>, CodecError> open_codec(const AVStream* st) {
  const AVCodec* decoder = find_decoder(st->codecpar->codec_id);
  if (!decoder) return Err{CodecError::unsupported_codec()};
  std::unique_ptr<AVCodecContext, CodecCloser> cc(avcodec_alloc_context3(decoder));
  if (!cc) fatal("Unable to allocate a codec decoder!");
  if (const int r = avcodec_parameters_to_context(cc.get(), st->codecpar); r < 0)
    return Err{av_error(CodecError::Kind::Format, "codec", r)};
  cc->pkt_timebase = st->time_base;
  // Decoding runs on the mixing thread one packet at a time; more threads would only delay it.
  cc->thread_count = 1;
  // Encoder delay and padding stay in the sound: the length is what the packets say.
  cc->flags2 |= AV_CODEC_FLAG2_SKIP_MANUAL;
  if (const int r = avcodec_open2(cc.get(), decoder, nullptr); r < 0) return Err{av_error(CodecError::Kind::Format, "codec", r)};
  return cc;
}

class FfmpegCodec final : public Codec {
 public:
  FfmpegCodec(Container container, int track, std::unique_ptr<AVCodecContext, CodecCloser> codec)
      : container_(std::move(container)), track_(track), codec_(std::move(codec)),
        packet_(av_packet_alloc()), frame_(av_frame_alloc()) {
    if (!packet_ || !frame_) fatal("Unable to allocate a decoding packet!");
    const AVStream* st = container_.format->streams[track_];
    time_base_ = st->time_base;
    par_ = st->codecpar;
  }

  // Reads every packet of the track once, without decoding: the end of the last one is the
  // length. Reading stops silently at the first failure, as a damaged tail ends the sound there.
  // Packets of one size and length laid end to end (PCM and ADPCM in WAV) are also noted, since
  // a seek among them can go by bytes: their demuxer's timestamps after a seek are guesses.
  //
  // Where the timestamps are coarser than a frame (Matroska's milliseconds), the length is the sum
  // of what the codec says each packet holds, and each block's position is noted with the frame
  // its packet starts at, so that a seek knows where it landed. Matroska's times always go so: a
  // damaged timestamp scale would otherwise count the length and the seeks in another unit.
  // Where those blocks are every packet read, decoding then follows them (next_packet).
  //
  // A chained Ogg stream is refused: FFmpeg reads a second link's headers as packets of the
  // first and starts its timestamps again, so it could neither play on nor seek.
  Result<void, CodecError> measure() {
    const bool ogg = std::string_view(container_.format->iformat->name) == "ogg";
    const unsigned streams = container_.format->nb_streams;
    bool chained = false;
    int64_t last_ts = AV_NOPTS_VALUE;
    int64_t first = AV_NOPTS_VALUE, end = 0, running = 0, count = 0;
    bool uniform = true;
    PacketFrames frames_of(par_);
    const bool mp3 = par_->codec_id == AV_CODEC_ID_MP3;
    Mp3Reservoir reservoir;
    bool exact = coarse_timestamps() || std::string_view(container_.format->iformat->name) == "matroska,webm";
    int64_t exact_end = 0;
    bool every_block = true;  // each packet noted, in the order of the file
    // AAC's count must follow the timestamps, give or take their rounding: a high-efficiency
    // stream doubles the frames its packets seem to hold, and keeps the timestamps. The other
    // codecs' counts are what they decode, whatever a damaged file's timestamps say.
    const bool count_may_differ = par_->codec_id == AV_CODEC_ID_AAC;
    const int64_t drift = static_cast<int64_t>(sample_rate) / 20;
    while (av_read_frame(container_.format.get(), packet_.get()) >= 0) {
      if (packet_->stream_index == track_) {
        int64_t ts = packet_->pts != AV_NOPTS_VALUE ? packet_->pts : packet_->dts;
        if (ogg && ts != AV_NOPTS_VALUE) {
          chained = chained || (last_ts != AV_NOPTS_VALUE && ts < last_ts);
          last_ts = ts;
        }
        if (ts == AV_NOPTS_VALUE) ts = running;
        if (first == AV_NOPTS_VALUE) {
          first = ts;
          first_pos_ = packet_->pos;
          packet_bytes_ = packet_->size;
          packet_ticks_ = packet_->duration;
        } else if (!last_was_short_) {
          // Only the last packet may be shorter.
          uniform = uniform && packet_->pos == first_pos_ + count * packet_bytes_;
        } else {
          uniform = false;
        }
        last_was_short_ = packet_->size != packet_bytes_ || packet_->duration != packet_ticks_;
        if (count == 0 && par_->codec_id == AV_CODEC_ID_FLAC) {
          flac_block_ = flac_block_size(par_);
          if (const std::optional<FlacFrame> f = flac_frame(packet_->data, packet_->size, flac_block_))
            flac_first_ = f->first;
        }
        if (exact) {
          const int64_t f = frames_of.frames(*packet_, count == 0);
          if (f < 0 || (count_may_differ && std::abs(exact_end - to_frames(ts - first)) > drift + f)) {
            exact = false;
            blocks_.clear();
            blocks_.shrink_to_fit();
          } else {
            // The frames of a laced block come as packets of one position.
            if (packet_->pos >= 0 && (blocks_.empty() || packet_->pos >= blocks_.back().pos))
              blocks_.push_back({packet_->pos, frames_of.fresh_start(exact_end, f), f});
            else
              every_block = false;
            exact_end += f;
          }
        }
        if (mp3) reservoir.add(packet_->data, packet_->size);
        ++count;
        int64_t ticks = packet_->duration;
        // Matroska leaves the length of a block out where it follows from the codec.
        if (ticks <= 0) {
          const int frames = av_get_audio_frame_duration2(par_, packet_->size);
          ticks = to_timestamp(frames > 0 ? frames : fixed_packet_frames(par_));
        }
        running = ts + ticks;
        end = std::max(end, running);
      }
      av_packet_unref(packet_.get());
    }
    start_ts_ = first == AV_NOPTS_VALUE ? 0 : first;
    if (exact && count > 0) {
      frame_count = static_cast<uint64_t>(exact_end);
    } else {
      frame_count = first == AV_NOPTS_VALUE ? 0 : static_cast<uint64_t>(std::max<int64_t>(to_frames(end - start_ts_), 0));
    }
    by_bytes_ = uniform && count > 0 && first_pos_ >= 0 && packet_bytes_ > 0 && packet_ticks_ > 0;
    follow_ = exact && count > 0 && every_block && !by_bytes_;
    if (mp3) {
      // The frame that holds the asked one may start up to a frame before it.
      const int64_t frame_length = std::max<int64_t>(fixed_packet_frames(par_), 1);
      run_in_ = reservoir.frames_before() * frame_length + frame_length - 1;
    }
    if (ogg && (chained || container_.format->nb_streams > streams))
      return Err{CodecError{CodecError::Kind::Unsupported, "ogg: a chained stream (a link after the first) of " +
                                                               std::string(avcodec_get_name(par_->codec_id))}};
    return {};
  }

  Result<bool, CodecError> decode_packet(std::vector<float>& out) override {
    for (;;) {
      const int got = avcodec_receive_frame(codec_.get(), frame_.get());
      if (got == 0) {
        decoded_any_ = true;
        stood_in_for_ = next_block_;
        const bool kept = TESMO_TRY(append(out));
        av_frame_unref(frame_.get());
        if (kept) return true;
        continue;
      }
      if (got == AVERROR_EOF) return false;
      if (got != AVERROR(EAGAIN)) {
        if (!can_stand_in()) return Err{av_error(CodecError::Kind::Decode, "decode", got)};
        if (stand_in(out)) return true;
        continue;
      }
      if (flushed_) return false;
      // The decoder wants the track's next packet; packets of other tracks are not its own.
      const int read = pending_ ? 0 : next_packet();
      pending_ = false;
      if (read < 0) {
        // The end (or a read failure, which ends the sound the same way): the decoder gives
        // what it still holds.
        flushed_ = true;
        if (const int r = avcodec_send_packet(codec_.get(), nullptr); r < 0 && r != AVERROR_EOF)
          return Err{av_error(CodecError::Kind::Decode, "decode", r)};
        continue;
      }
      const int sent = avcodec_send_packet(codec_.get(), packet_.get());
      av_packet_unref(packet_.get());
      if (sent < 0 && sent != AVERROR(EAGAIN)) {
        if (!can_stand_in()) return Err{av_error(CodecError::Kind::Decode, "decode", sent)};
        if (stand_in(out)) return true;
      }
    }
  }

  Result<void, CodecError> seek_frame(uint64_t frame) override {
    // A container that could not be opened again has nothing more to give.
    if (!container_.format) return Err{CodecError{CodecError::Kind::Seek, "seek: the container could not be read again"}};
    const int64_t target = static_cast<int64_t>(std::min(frame, frame_count));
    AVFormatContext* fc = container_.format.get();
    // A fresh decoder rather than a flushed one: some (AAC) start differently after a flush, and
    // a rewound sound must play as it did the first time.
    codec_ = TESMO_TRY(open_codec(container_.format->streams[track_]));
    flushed_ = false;
    pending_ = false;
    stood_in_for_ = 0;
    failed_block_ = 0;
    discard_until_ = target;
    if (by_bytes_) {
      const int64_t frames_per_packet = std::max<int64_t>(to_frames(packet_ticks_), 1);
      // The same run-in as by timestamps (the MP3 bit reservoir); from the very start where the
      // decoder's state runs on through the stream.
      const int64_t from = state_runs_through(par_->codec_id) ? 0 : std::max<int64_t>(target - preroll(), 0);
      const int64_t k = from / frames_per_packet;
      const int r = av_seek_frame(fc, track_, first_pos_ + k * packet_bytes_, AVSEEK_FLAG_BYTE);
      if (r < 0) return Err{av_error(CodecError::Kind::Seek, "seek", r)};
      next_frame_ = k * frames_per_packet;
      frame_times_ = false;
      return {};
    }
    frame_times_ = true;
    int64_t start = state_runs_through(par_->codec_id) ? 0 : std::max<int64_t>(target - preroll(), 0);
    // The latest a seek may land and still decode the run-in the codec needs.
    const int64_t latest = std::max<int64_t>(target - run_in_, 0);
    for (;;) {
      const int64_t ts = start_ts_ + to_timestamp(start);
      int r = avformat_seek_file(fc, track_, std::numeric_limits<int64_t>::min(), ts, ts, 0);
      if (r < 0) r = av_seek_frame(fc, track_, ts, AVSEEK_FLAG_BACKWARD);
      // Streams without an index go back to their first packet; the demuxer reads on from there.
      if (r < 0 && start == 0) r = av_seek_frame(fc, track_, std::max<int64_t>(first_pos_, 0), AVSEEK_FLAG_BYTE);
      if (r < 0 && start > 0) {
        // Some demuxers cannot seek into their last packets (FLAC's search needs a packet after
        // the time): from further back, at last from the start.
        start = std::max<int64_t>(start - (target - start) - preroll(), 0);
        continue;
      }
      if (r < 0 && follow_) return replay_from(start);
      if (r < 0) return Err{av_error(CodecError::Kind::Seek, "seek", r)};
      // Where the seek really went: the first packet says. One that lands past the asked frame,
      // or too close before it for the codec's run-in, is tried again from further back, at
      // last from the start.
      if (read_track_packet() < 0) {
        if (follow_) return replay_from(start);
        next_frame_ = target;
        return {};
      }
      if (follow_) {
        // A packet the first pass did not read there, or none of its packets at all: the
        // demuxer reads the damage otherwise from here.
        const std::optional<size_t> block = block_at(packet_->pos);
        if (!block) return replay_from(start);
        if (blocks_[*block].frame <= latest) {
          pending_ = true;
          next_frame_ = blocks_[*block].frame;
          next_block_ = *block + 1;
          frame_times_ = false;
          return {};
        }
        if (start == 0) return replay_from(0);
        av_packet_unref(packet_.get());
        start = std::max<int64_t>(start - 2 * (blocks_[*block].frame - latest) - preroll(), 0);
        continue;
      }
      int64_t landed = landed_frame(start);
      if (landed <= latest || start == 0) {
        pending_ = true;
        next_frame_ = landed;
        if (landed > latest && first_pos_ >= 0 && packet_->pos != first_pos_) {
          // Even the seek to the start went past it: go by bytes to the first packet.
          av_packet_unref(packet_.get());
          pending_ = false;
          if (const int b = av_seek_frame(fc, track_, first_pos_, AVSEEK_FLAG_BYTE); b < 0)
            return Err{av_error(CodecError::Kind::Seek, "seek", b)};
          next_frame_ = 0;
          frame_times_ = false;
        }
        return {};
      }
      av_packet_unref(packet_.get());
      start = std::max<int64_t>(start - 2 * (landed - latest) - preroll(), 0);
    }
  }

 private:
  struct Block {
    int64_t pos;     // of the block in the file
    int64_t frame;   // where a fresh decoder's output begins when it starts at the block
    int64_t frames;  // what decoding it gives, after the blocks before it
  };

  // A block that does not decode, where decoding follows the first pass's blocks, plays as
  // silence of its length rather than ending the sound: where the sound ended would otherwise
  // depend on where decoding started, as a seek past the block decodes on from after it. A
  // stream whose first block fails from the start is still refused when it opens.
  bool can_stand_in() {
    if (!follow_ || !decoded_any_ || next_block_ == 0 || failed_block_ == next_block_) return false;
    failed_block_ = next_block_;
    return true;
  }

  // Silence of the block's length, less what lies before the frame a seek asked for, where the
  // block gave nothing (a block that fails after some of it decoded keeps what it gave); false
  // when nothing of it was kept.
  bool stand_in(std::vector<float>& out) {
    if (stood_in_for_ == next_block_) return false;
    stood_in_for_ = next_block_;
    const int64_t at = next_frame_;
    next_frame_ = at + blocks_[next_block_ - 1].frames;
    if (next_frame_ <= discard_until_ || channel_count == 0) return false;
    const int64_t skip = at < discard_until_ ? discard_until_ - at : 0;
    discard_until_ = 0;
    out.insert(out.end(), static_cast<size_t>(next_frame_ - at - skip) * channel_count, 0.0f);
    return true;
  }

  // How far before the asked frame a seek starts decoding.
  int64_t preroll() const { return std::max(SEEK_PREROLL_FRAMES, run_in_); }

  bool coarse_timestamps() const { return time_base_.num * static_cast<int64_t>(sample_rate) > time_base_.den; }

  // The frame at which the output of a fresh decoder begins, the packet just read (where a seek
  // landed) being its first. A FLAC frame says where it starts; a Matroska block is found among
  // those the measure noted; otherwise the timestamp tells, where it is fine enough.
  int64_t landed_frame(int64_t asked) {
    frame_times_ = false;
    if (par_->codec_id == AV_CODEC_ID_FLAC)
      if (const std::optional<FlacFrame> f = flac_frame(packet_->data, packet_->size, flac_block_))
        return f->first - flac_first_;
    if (!blocks_.empty() && packet_->pos >= 0) {
      auto b = std::lower_bound(blocks_.begin(), blocks_.end(), packet_->pos,
                                [](const Block& x, int64_t pos) { return x.pos < pos; });
      if (b != blocks_.end() && b->pos == packet_->pos) return b->frame;
    }
    frame_times_ = true;
    const int64_t ts_landed = packet_->pts != AV_NOPTS_VALUE ? packet_->pts : packet_->dts;
    int64_t landed = ts_landed == AV_NOPTS_VALUE ? asked : to_frames(ts_landed - start_ts_);
    if (par_->codec_id == AV_CODEC_ID_VORBIS && ts_landed != AV_NOPTS_VALUE) {
      // A Vorbis packet only completes the one before it: the first one after a seek gives
      // nothing, the sound goes on from where the second one starts.
      landed += to_frames(packet_->duration);
      frame_times_ = false;
    }
    // Timestamps coarser than a frame put a packet near its start; where the codec fixes the
    // packets' length, its start is the nearest whole packet.
    if (const int64_t grid = fixed_packet_frames(par_); grid > 0 && coarse_timestamps()) {
      landed = (landed + grid / 2) / grid * grid;
      frame_times_ = false;
    }
    return landed;
  }

  // The noted block at the position, by its index: the first of a laced block's packets, where
  // a seek lands.
  std::optional<size_t> block_at(int64_t pos) const {
    auto b = std::lower_bound(blocks_.begin(), blocks_.end(), pos, [](const Block& x, int64_t p) { return x.pos < p; });
    if (b == blocks_.end() || b->pos != pos) return std::nullopt;
    return static_cast<size_t>(b - blocks_.begin());
  }

  // The track's next packet in the order the first pass read them. In a damaged file the
  // demuxer, having sought, can read other packets than a reading from the start gives (a
  // cluster the first pass skipped, or one it read cut short): the container is then read
  // again from its start up to the packet the first pass read next, and after the first pass's
  // last packet the stream ends.
  int next_packet() {
    const int read = read_track_packet();
    if (!follow_) return read;
    if (read >= 0 && next_block_ < blocks_.size() && packet_->pos == blocks_[next_block_].pos) {
      ++next_block_;
      return read;
    }
    av_packet_unref(packet_.get());
    if (next_block_ >= blocks_.size()) return AVERROR_EOF;
    if (replay_to(next_block_).is_err()) return AVERROR(EIO);
    ++next_block_;
    return 0;
  }

  // The container opened again and read from its start to the first pass's block `k`, which
  // packet_ then holds; the demuxer reads the same bytes the same way as the first time.
  Result<void, CodecError> replay_to(size_t k) {
    TESMO_TRY_VOID(reopen());
    for (size_t i = 0;; ++i) {
      if (const int r = read_track_packet(); r < 0) return Err{av_error(CodecError::Kind::Seek, "seek", r)};
      if (packet_->pos != blocks_[i].pos) return Err{CodecError{CodecError::Kind::Seek, "seek: the packets read otherwise"}};
      if (i == k) return {};
    }
  }

  // A seek that starts decoding at the last block at or before `start`, by reading from the
  // start of the container.
  Result<void, CodecError> replay_from(int64_t start) {
    auto b = std::upper_bound(blocks_.begin(), blocks_.end(), start, [](int64_t f, const Block& x) { return f < x.frame; });
    const size_t k = b == blocks_.begin() ? 0 : static_cast<size_t>(b - blocks_.begin()) - 1;
    TESMO_TRY_VOID(replay_to(k));
    pending_ = true;
    next_frame_ = blocks_[k].frame;
    next_block_ = k + 1;
    frame_times_ = false;
    return {};
  }

  // The container as it was when it opened, before any packet was read.
  Result<void, CodecError> reopen() {
    av_packet_unref(packet_.get());
    const AVCodecID codec_id = par_->codec_id;
    par_ = nullptr;
    container_.format.reset();
    if (const int64_t r = avio_seek(container_.io.get(), 0, SEEK_SET); r < 0)
      return Err{av_error(CodecError::Kind::Seek, "seek", static_cast<int>(r))};
    if (const int r = open_format(container_); r < 0) return Err{av_error(CodecError::Kind::Seek, "seek", r)};
    AVFormatContext* fc = container_.format.get();
    if (container_.stream_info) (void)avformat_find_stream_info(fc, nullptr);
    if (static_cast<unsigned>(track_) >= fc->nb_streams || fc->streams[track_]->codecpar->codec_id != codec_id)
      return Err{CodecError{CodecError::Kind::Seek, "seek: the container reads otherwise"}};
    par_ = fc->streams[track_]->codecpar;
    time_base_ = fc->streams[track_]->time_base;
    return {};
  }

  int read_track_packet() {
    if (!container_.format) return AVERROR(EIO);
    int read = 0;
    do {
      av_packet_unref(packet_.get());
      read = av_read_frame(container_.format.get(), packet_.get());
    } while (read >= 0 && packet_->stream_index != track_);
    return read;
  }

  int64_t to_frames(int64_t ts) const {
    return av_rescale_q(ts, time_base_, AVRational{1, static_cast<int>(sample_rate)});
  }
  int64_t to_timestamp(int64_t frames) const {
    return av_rescale_q(frames, AVRational{1, static_cast<int>(sample_rate)}, time_base_);
  }

  // Converts the decoded frame, less what lies before the frame a seek asked for, and appends
  // it interleaved; false when nothing of it was kept.
  Result<bool, CodecError> append(std::vector<float>& out) {
    AVFrame* f = frame_.get();
    const int64_t ts = f->best_effort_timestamp != AV_NOPTS_VALUE ? f->best_effort_timestamp : f->pts;
    // Frame times count where the demuxer's timestamps are sound; after a seek by bytes the
    // frames are counted from where it went.
    const int64_t at = frame_times_ && ts != AV_NOPTS_VALUE ? to_frames(ts - start_ts_) : next_frame_;
    next_frame_ = at + f->nb_samples;
    if (f->nb_samples <= 0 || next_frame_ <= discard_until_) return false;
    const int skip = at < discard_until_ ? static_cast<int>(discard_until_ - at) : 0;
    discard_until_ = 0;

    if (f->ch_layout.nb_channels <= 0) return Err{CodecError{CodecError::Kind::Decode, "decode: a frame without channels"}};
    // Every frame comes out in the stream's channels: a codec that decodes others than its track
    // says (a damaged header, a mono track whose codec adds a second channel) is mixed to them, so
    // a frame is one frame whatever was decoded.
    AVChannelLayout out_layout{};
    if (channel_count > 0 && static_cast<size_t>(f->ch_layout.nb_channels) != channel_count)
      av_channel_layout_default(&out_layout, static_cast<int>(channel_count));
    else
      av_channel_layout_copy(&out_layout, &f->ch_layout);
    const int channels = out_layout.nb_channels;
    if (!swr_ || swr_format_ != f->format || av_channel_layout_compare(&swr_layout_, &f->ch_layout) != 0 ||
        swr_rate_ != f->sample_rate) {
      SwrContext* s = nullptr;
      // The same rate on both sides: a change of sample format and interleaving, and of the
      // channels where they differ.
      const int made = swr_alloc_set_opts2(&s, &out_layout, AV_SAMPLE_FMT_FLT, f->sample_rate, &f->ch_layout,
                                           static_cast<AVSampleFormat>(f->format), f->sample_rate, 0, nullptr);
      if (made < 0 || swr_init(s) < 0) {
        av_channel_layout_uninit(&out_layout);
        swr_free(&s);
        return Err{CodecError{CodecError::Kind::Decode, "decode: no conversion of the sample format"}};
      }
      swr_.reset(s);
      swr_format_ = f->format;
      swr_rate_ = f->sample_rate;
      av_channel_layout_uninit(&swr_layout_);
      av_channel_layout_copy(&swr_layout_, &f->ch_layout);
    }
    av_channel_layout_uninit(&out_layout);
    size_t count = 0;
    if (__builtin_mul_overflow(static_cast<size_t>(f->nb_samples), static_cast<size_t>(channels), &count))
      fatal("duration too large");
    converted_.resize(count);
    uint8_t* dst = reinterpret_cast<uint8_t*>(converted_.data());
    const int made = swr_convert(swr_.get(), &dst, f->nb_samples, const_cast<const uint8_t**>(f->extended_data),
                                 f->nb_samples);
    if (made < 0) return Err{av_error(CodecError::Kind::Decode, "convert", made)};
    if (made <= skip) return false;
    out.insert(out.end(), converted_.begin() + static_cast<ptrdiff_t>(skip) * channels,
               converted_.begin() + static_cast<ptrdiff_t>(made) * channels);
    return true;
  }

  Container container_;
  int track_;
  std::unique_ptr<AVCodecContext, CodecCloser> codec_;
  std::unique_ptr<AVPacket, PacketCloser> packet_;
  std::unique_ptr<AVFrame, FrameCloser> frame_;
  std::unique_ptr<SwrContext, SwrCloser> swr_;
  int swr_format_ = -1;
  int swr_rate_ = 0;
  AVChannelLayout swr_layout_{};
  std::vector<float> converted_;
  AVRational time_base_{1, 1};
  AVCodecParameters* par_ = nullptr;
  int64_t start_ts_ = 0;
  int64_t next_frame_ = 0;
  int64_t discard_until_ = 0;
  // The least a seek must decode before the asked frame (the MP3 bit reservoir).
  int64_t run_in_ = 0;
  bool flushed_ = false;
  bool pending_ = false;  // packet_ holds the track's next packet, read by a seek
  bool frame_times_ = true;
  // The blocks of a container with coarse timestamps, in file order; empty where the timestamps
  // are fine enough or the codec cannot count its packets' frames.
  std::vector<Block> blocks_;
  // Where the blocks are every packet of the first pass, decoding follows them (next_packet),
  // and the block the demuxer should read next.
  bool follow_ = false;
  size_t next_block_ = 0;
  size_t stood_in_for_ = 0;  // the block after the last one that gave frames or silence
  size_t failed_block_ = 0;  // the block after the last one that failed to decode
  bool decoded_any_ = false;
  // A FLAC stream's block size, and where its first frame says it starts.
  int64_t flac_block_ = 0;
  int64_t flac_first_ = 0;
  // The packets' layout, for seeks by bytes.
  bool by_bytes_ = false;
  bool last_was_short_ = false;
  int64_t first_pos_ = -1;
  int64_t packet_bytes_ = 0;
  int64_t packet_ticks_ = 0;

 public:
  ~FfmpegCodec() override { av_channel_layout_uninit(&swr_layout_); }
};

}  // namespace

namespace {

// The data source behind a fresh read-ahead buffer.
Container media_stream(SoundDataSource source, uint64_t base) {
  Container c;
  c.stream = std::make_unique<MediaStream>(MediaStream{std::move(source), base});
  auto* buffer = static_cast<uint8_t*>(av_malloc(READ_AHEAD_BYTES));
  if (!buffer) fatal("Unable to allocate a read-ahead buffer!");
  c.io.reset(avio_alloc_context(buffer, READ_AHEAD_BYTES, 0, c.stream.get(), &MediaStream::read, nullptr,
                                &MediaStream::seek));
  if (!c.io) {
    av_free(buffer);
    fatal("Unable to allocate a media stream!");
  }
  // File and memory sources both seek; the raw kinds never get here.
  c.io->seekable = AVIO_SEEKABLE_NORMAL;
  return c;
}

// Gives the source back, standing where the decoder found it.
Result<SoundDataSource, SoundError> take_source(Container& c) {
  c.format.reset();
  c.io.reset();
  SoundDataSource source = std::move(c.stream->source);
  const uint64_t base = c.stream->base;
  c.stream.reset();
  if (auto r = source.seek(SeekFrom::Start, static_cast<int64_t>(base)); r.is_err()) return Err{SoundError::io(r.error())};
  return source;
}

SoundError no_format_reader() {
  return SoundError::decoder({CodecError::Kind::Unsupported, "probe: no suitable format reader found"});
}

}  // namespace

Result<std::unique_ptr<Codec>, SoundError> open_media(SoundDataSource source, uint64_t base,
                                                      const std::optional<std::string>& hint) {
  quiet_library_log();
  Container c = media_stream(std::move(source), base);

  // The hint takes part as a file name's extension does: it decides between formats whose
  // bytes alone say too little (a raw MP3 or ADTS stream without a tag).
  std::string name = "sound";
  if (hint && is_valid_utf8(*hint) && hint->find('\0') == std::string::npos) name += "." + *hint;
  const AVInputFormat* format = nullptr;
  if (const int r = av_probe_input_buffer2(c.io.get(), &format, name.c_str(), nullptr, 0, 0); r < 0 || !format)
    return Err{no_format_reader()};
  if (!known_container(format)) return Err{no_format_reader()};

  if (std::string_view(format->name) == "wav") {
    SoundDataSource back = TESMO_TRY(take_source(c));
    auto wave = open_wave(back, base);
    if (wave.is_ok()) return std::move(wave).value();
    if (wave.error().kind != CodecError::Kind::Unsupported) return Err{SoundError::decoder(std::move(wave).error())};
    if (auto r = back.seek(SeekFrom::Start, static_cast<int64_t>(base)); r.is_err()) return Err{SoundError::io(r.error())};
    c = media_stream(std::move(back), base);
  }

  c.input = format;
  c.name = name;
  if (const int r = open_format(c); r < 0)
    return Err{SoundError::decoder(av_error(CodecError::Kind::Format, "probe", r))};
  AVFormatContext* fc = c.format.get();

  // The first audio track; a container's other tracks are never decoded.
  int track = -1;
  for (unsigned i = 0; i < fc->nb_streams && track < 0; ++i)
    if (fc->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO) track = static_cast<int>(i);
  if (track < 0) return Err{SoundError(SoundError::Kind::InvalidHeader)};
  AVCodecParameters* par = fc->streams[track]->codecpar;
  // Raw streams (ADTS) tell their rate and layout only in their frames.
  if (par->sample_rate <= 0 || par->ch_layout.nb_channels <= 0) {
    c.stream_info = true;
    (void)avformat_find_stream_info(fc, nullptr);
  }

  if (!known_codec(par->codec_id)) return Err{SoundError::decoder(CodecError::unsupported_codec())};
  if (par->codec_id == AV_CODEC_ID_VORBIS && std::string_view(format->name) == "ogg") {
    auto vorbis = open_vorbis(TESMO_TRY(take_source(c)), base);
    if (vorbis.is_err()) return Err{SoundError::decoder(std::move(vorbis).error())};
    return std::move(vorbis).value();
  }
  if (!find_decoder(par->codec_id)) return Err{SoundError::decoder(CodecError::unsupported_codec())};
  auto cc = open_codec(fc->streams[track]);
  if (cc.is_err()) return Err{SoundError::decoder(std::move(cc).error())};

  auto codec = std::make_unique<FfmpegCodec>(std::move(c), track, std::move(cc).value());
  codec->channel_count = static_cast<size_t>(std::max(par->ch_layout.nb_channels, 0));
  codec->sample_rate = par->sample_rate > 0 ? static_cast<size_t>(par->sample_rate) : 0;
  if (codec->sample_rate == 0) return Err{SoundError(SoundError::Kind::InvalidHeader)};
  // A FLAC file counts its timestamps at the rate STREAMINFO gives, so without one its length
  // and seeks would be counted in no rate at all. Other containers carry times of their own.
  if (std::string_view(format->name) == "flac" && flac_header_rate(par) == 0)
    return Err{SoundError(SoundError::Kind::InvalidHeader)};
  if (auto measured = codec->measure(); measured.is_err()) return Err{SoundError::decoder(std::move(measured).error())};
  return std::unique_ptr<Codec>(std::move(codec));
}

}  // namespace tesmo::codec_detail
