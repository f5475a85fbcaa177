// Ogg Vorbis through libvorbisfile, reading the data source through callbacks.
#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <map>
#include <set>

#include "sound/decoder.hpp"

namespace tesmo::codec_detail {
namespace {

constexpr int PACKET_FRAMES = 4096;
constexpr size_t SCAN_CHUNK_BYTES = 65536;

// A page read under another serial number than the one it carries, with its checksum for it.
struct PagePatch {
  uint64_t offset;  // of the page, from the start of the sound
  std::array<uint8_t, 4> serial;
  std::array<uint8_t, 4> checksum;
};

// Where a page header keeps its serial number and its checksum.
constexpr size_t SERIAL_AT = 14;
constexpr size_t CHECKSUM_AT = 22;

struct Stream {
  SoundDataSource source;
  uint64_t base;
  uint64_t position = 0;  // from base
  std::vector<PagePatch> patches;

  // The bytes just read at `at` as the patched pages say.
  void patch(uint8_t* bytes, uint64_t at, size_t count) const {
    auto p = std::lower_bound(patches.begin(), patches.end(), at,
                              [](const PagePatch& x, uint64_t a) { return x.offset + CHECKSUM_AT + 4 <= a; });
    for (; p != patches.end() && p->offset + SERIAL_AT < at + count; ++p) {
      auto put = [&](size_t field, const std::array<uint8_t, 4>& value) {
        for (size_t i = 0; i < 4; ++i) {
          const uint64_t b = p->offset + field + i;
          if (b >= at && b < at + count) bytes[b - at] = value[i];
        }
      };
      put(SERIAL_AT, p->serial);
      put(CHECKSUM_AT, p->checksum);
    }
  }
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
  s->patch(static_cast<uint8_t*>(ptr), s->position, done);
  s->position += done;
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
  auto r = s->source.seek(from, target);
  if (r.is_err()) return -1;
  s->position = *r - std::min(*r, s->base);
  return 0;
}

long tell_cb(void* user) { return static_cast<long>(static_cast<Stream*>(user)->position); }

// One pass over the pages of an Ogg file, before libvorbisfile opens it.
//
// A page that begins a stream begins a link of the chain. Links laid end to end as files often
// share a serial number (a file repeated, or every file of one encoder), which libvorbisfile,
// finding its links by serial numbers, takes for one link: the length would be one link's, a
// seek past it would find nothing, and the join would decode the next link's first packet
// against the last one's. Every stream of a link whose serial number an earlier link used is
// read under a serial number of its own.
//
// A link's length is its last granule position less where its first audio page says it starts.
// libvorbisfile cuts the frames past the length from the last packet, and those before the start
// from the first half long block: a position that asks for more (a damaged page that still has a
// valid checksum) would give a length that differs from what plays, or none at all, so such a
// file is refused.
class PageScan {
 public:
  Result<std::vector<PagePatch>, CodecError> run(SoundDataSource& source, uint64_t base) {
    ogg_sync_state sync;
    ogg_sync_init(&sync);
    uint64_t offset = 0;
    bool end = false;
    std::optional<CodecError> failure;
    while (!failure) {
      ogg_page page;
      const long r = ogg_sync_pageseek(&sync, &page);
      if (r < 0) {
        offset += static_cast<uint64_t>(-r);
      } else if (r > 0) {
        failure = take(page, offset);
        offset += static_cast<uint64_t>(r);
      } else if (end) {
        failure = end_link();
        break;
      } else {
        char* buffer = ogg_sync_buffer(&sync, static_cast<long>(SCAN_CHUNK_BYTES));
        auto n = source.read(std::span(reinterpret_cast<uint8_t*>(buffer), SCAN_CHUNK_BYTES));
        if (n.is_err()) failure = CodecError{CodecError::Kind::Io, n.error()};
        else if (*n == 0) end = true;
        else ogg_sync_wrote(&sync, static_cast<long>(*n));
      }
    }
    ogg_sync_clear(&sync);
    if (failure) return Err{*std::move(failure)};
    if (auto r = source.seek(SeekFrom::Start, static_cast<int64_t>(base)); r.is_err())
      return Err{CodecError{CodecError::Kind::Io, r.error()}};
    return std::move(patches_);
  }

 private:
  // The frames a Vorbis stream's packets hold, counted as the decoder gives them: each packet
  // completes the one before it, by a quarter of each one's block.
  class Frames {
   public:
    explicit Frames(int serial) {
      ogg_stream_init(&stream_, serial);
      vorbis_info_init(&info_);
      vorbis_comment_init(&comment_);
    }
    ~Frames() {
      vorbis_comment_clear(&comment_);
      vorbis_info_clear(&info_);
      ogg_stream_clear(&stream_);
    }
    Frames(const Frames&) = delete;
    Frames& operator=(const Frames&) = delete;

    // Takes in the page's packets; false where the stream cannot be counted (headers that do
    // not read, a gap): its granule positions are then left to libvorbisfile.
    bool add(ogg_page& page) {
      if (ogg_stream_pagein(&stream_, &page) != 0) return false;
      ogg_packet packet;
      for (int r; (r = ogg_stream_packetout(&stream_, &packet)) != 0;) {
        if (r < 0) return false;
        if (headers_ < 3) {
          if (vorbis_synthesis_headerin(&info_, &comment_, &packet) != 0) return false;
          ++headers_;
          continue;
        }
        const long block = vorbis_packet_blocksize(&info_, &packet);
        if (block <= 0) return false;
        before_last_ = frames_;
        if (last_block_ > 0) frames_ += (last_block_ + block) / 4;
        last_block_ = block;
      }
      return true;
    }

    bool in_audio() const { return headers_ == 3; }
    int64_t frames() const { return frames_; }
    // The frames before the last packet taken in.
    int64_t before_last() const { return before_last_; }
    // The most frames that libvorbisfile cuts from the start: half a long block.
    int64_t most_cut_at_start() { return vorbis_info_blocksize(&info_, 1) / 2; }

   private:
    ogg_stream_state stream_;
    vorbis_info info_;
    vorbis_comment comment_;
    int headers_ = 0;
    long last_block_ = 0;
    int64_t frames_ = 0;
    int64_t before_last_ = 0;
  };

  // The granule positions of a stream's audio pages that its length comes from: the first and
  // the last, with the frames of the packets up to each.
  struct Granules {
    int pages = 0;
    int64_t first = 0, first_frames = 0;
    int64_t last = 0, last_frames = 0, last_before = 0;
  };

  struct LinkStream {
    uint32_t read_as = 0;
    std::unique_ptr<Frames> frames;  // Vorbis streams that can be counted
    Granules granules;
  };

  std::optional<CodecError> take(ogg_page& page, uint64_t offset) {
    const bool begins = ogg_page_bos(&page) != 0;
    const auto serial = static_cast<uint32_t>(ogg_page_serialno(&page));
    if (begins && !last_began_) {
      if (std::optional<CodecError> damaged = end_link()) return damaged;
      ++link_;
    }
    last_began_ = begins;
    used_.insert(serial);
    auto it = streams_.find(serial);
    if (begins && it == streams_.end()) {
      LinkStream stream;
      stream.read_as = serial;
      if (earlier_.count(serial)) {
        while (used_.count(next_serial_)) ++next_serial_;
        stream.read_as = next_serial_;
        used_.insert(next_serial_);
      }
      if (page.body_len >= 7 && std::memcmp(page.body, "\x01vorbis", 7) == 0)
        stream.frames = std::make_unique<Frames>(ogg_page_serialno(&page));
      it = streams_.emplace(serial, std::move(stream)).first;
    }
    // Pages of no stream begun in this link are left to libvorbisfile.
    if (it == streams_.end()) return std::nullopt;
    LinkStream& stream = it->second;
    // Counted under the serial the page carries: its checksum is made anew below.
    if (stream.frames) {
      const int64_t granule = ogg_page_granulepos(&page);
      const bool audio = stream.frames->in_audio();
      if (granule < -1) return damaged_granule();
      if (!stream.frames->add(page)) {
        stream.frames.reset();
      } else if (audio && granule >= 0) {
        Granules& g = stream.granules;
        if (g.pages++ == 0) {
          g.first = granule;
          g.first_frames = stream.frames->frames();
        }
        g.last = granule;
        g.last_frames = stream.frames->frames();
        g.last_before = stream.frames->before_last();
      }
    }
    if (stream.read_as != serial) {
      for (size_t i = 0; i < 4; ++i) page.header[SERIAL_AT + i] = static_cast<unsigned char>(stream.read_as >> (8 * i));
      ogg_page_checksum_set(&page);
      PagePatch patch{offset, {}, {}};
      std::memcpy(patch.serial.data(), page.header + SERIAL_AT, 4);
      std::memcpy(patch.checksum.data(), page.header + CHECKSUM_AT, 4);
      patches_.push_back(patch);
    }
    return std::nullopt;
  }

  // Checks the lengths of the link's streams and closes the link.
  std::optional<CodecError> end_link() {
    for (const auto& [serial, stream] : streams_) {
      earlier_.insert(stream.read_as);
      const Granules& g = stream.granules;
      if (!stream.frames || g.pages == 0) continue;
      // A link of one audio page: a position short of its frames cuts the end, one past them
      // starts the stream later.
      const int64_t start = g.pages > 1 ? g.first - g.first_frames : g.last >= g.last_frames ? g.last - g.last_frames : 0;
      int64_t length = 0;
      if (__builtin_sub_overflow(g.last, start, &length) || start < -stream.frames->most_cut_at_start() ||
          length < g.last_before || length > g.last_frames)
        return damaged_granule();
    }
    streams_.clear();
    return std::nullopt;
  }

  CodecError damaged_granule() const {
    return CodecError{CodecError::Kind::Format, "vorbis: a granule position that does not fit the frames of the packets (link " +
                                                   std::to_string(link_ + 1) + ", a damaged page)"};
  }

  std::vector<PagePatch> patches_;
  std::map<uint32_t, LinkStream> streams_;  // of the current link, by the serial they carry
  std::set<uint32_t> earlier_;              // read-as serials of the links before
  std::set<uint32_t> used_;                 // every serial carried or given
  uint32_t next_serial_ = 1;
  int link_ = -1;
  bool last_began_ = false;
};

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
  VorbisCodec(SoundDataSource source, uint64_t base) : stream_{std::move(source), base, 0, {}} {}
  ~VorbisCodec() override {
    if (open_) ov_clear(&file_);
  }

  Result<void, CodecError> open() {
    stream_.patches = TESMO_TRY(PageScan().run(stream_.source, stream_.base));
    stream_.position = 0;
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
