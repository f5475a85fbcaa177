/*
 * Makes sounds as plain samples or as encoded file bytes, and measures what the mixer gives back.
 * Interleaved samples from ramp or sine go either straight into a buffer resource or through one
 * of the encoders, whose bytes a test then hands to a decoder. The WAV writers build their headers
 * field by field with put, while the Ogg writer runs libvorbisenc and libogg from setup to
 * teardown within one call. On the output side, mix renders a block and peak and rms reduce one
 * ear of it to a number. No state is kept between calls.
 */
#include "sound/testing/fixtures.hpp"

#include <vorbis/vorbisenc.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>

namespace tesmo::test {

// Moves the buffer to the heap, where the resource owns it. The id is the same on each call, so
// two of these resources cannot be told apart by id.
SoundBufferResource buffer_resource(SoundBuffer buffer) {
  return SoundBufferResource(UntypedResource::new_ok(Uuid::from_u128(0, 0), ResourceKind::Embedded,
                                                     std::make_unique<SoundBuffer>(std::move(buffer))));
}

SoundBufferResource raw_buffer(std::vector<float> samples, size_t channels, size_t rate) {
  auto buffer = SoundBuffer::new_generic(SoundDataSource::raw(rate, channels, std::move(samples)));
  // The result is unwrapped without a look at its error, so callers must pass a rate, channel
  // count and sample count that new_generic accepts.
  return buffer_resource(std::move(buffer).value());
}

std::vector<float> ramp(size_t frames, float scale) {
  std::vector<float> out(frames);
  for (size_t i = 0; i < frames; ++i) out[i] = static_cast<float>(i) * scale;
  return out;
}

namespace {
// Appends the low `bytes` bytes of v, lowest first, as RIFF fields need: put(out, 0x0020, 2) adds
// 0x20, 0x00. Higher bytes are dropped, and `bytes` must not pass 8 or the shift leaves the 64-bit
// range.
void put(std::vector<uint8_t>& out, uint64_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
}  // namespace

std::vector<uint8_t> wav_file(const std::vector<float>& samples, size_t channels, uint32_t rate, WavSample format,
                              bool extensible) {
  const int bits = format == WavSample::U8 ? 8 : format == WavSample::S16 ? 16 : format == WavSample::S24 ? 24
                   : format == WavSample::F64 ? 64 : 32;
  const bool is_float = format == WavSample::F32 || format == WavSample::F64;
  std::vector<uint8_t> data;
  for (float s : samples) {
    switch (format) {
      // Eight-bit WAV is unsigned around 128: -1 gives 0, 0 gives 128 and 0.5 gives 192. A sample
      // of 1.0 would give 256 and wrap to 0, hence the half-open input range.
      case WavSample::U8: put(data, static_cast<uint8_t>(std::lround(s * 128.0f + 128.0f)), 1); break;
      case WavSample::S16: put(data, static_cast<uint16_t>(static_cast<int16_t>(std::lround(s * 32768.0f))), 2); break;
      // The sign extension above 24 bits is cut off by put: -0.5 gives -4194304, or 0xFFC00000,
      // stored as 00 00 C0.
      case WavSample::S24: put(data, static_cast<uint32_t>(static_cast<int32_t>(std::lround(s * 8388608.0f))), 3); break;
      case WavSample::S32:
        put(data, static_cast<uint32_t>(static_cast<int32_t>(std::llround(static_cast<double>(s) * 2147483648.0))), 4);
        break;
      case WavSample::F32: {
        uint32_t b;
        // The bit pattern goes in unrounded, so NaN and infinities reach the file as they are;
        // tests of non-finite samples depend on that.
        std::memcpy(&b, &s, 4);
        put(data, b, 4);
        break;
      }
      case WavSample::F64: {
        const double d = s;
        uint64_t b;
        std::memcpy(&b, &d, 8);
        put(data, b, 8);
        break;
      }
    }
  }
  std::vector<uint8_t> fmt;
  const uint16_t tag = extensible ? 0xFFFE : is_float ? 3 : 1;
  put(fmt, tag, 2);
  put(fmt, channels, 2);
  put(fmt, rate, 4);
  // Bytes per second, then bytes per frame: 16-bit stereo at 32,000 Hz gives 128,000 and 4.
  put(fmt, rate * channels * bits / 8, 4);
  put(fmt, channels * bits / 8, 2);
  put(fmt, bits, 2);
  // The extension adds 24 bytes to the 16 before it. The real format tag moves in here, since the
  // leading tag now says just "extensible".
  if (extensible) {
    put(fmt, 22, 2);
    put(fmt, bits, 2);
    put(fmt, channels == 2 ? 3 : 4, 4);
    put(fmt, is_float ? 3 : 1, 2);
    const uint8_t guid_rest[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
    fmt.insert(fmt.end(), guid_rest, guid_rest + 14);
  }
  std::vector<uint8_t> out{'R', 'I', 'F', 'F'};
  // Counts what follows this field: "WAVE", the fmt and data chunks with their 8-byte headers, and
  // 12 bytes of LIST. Two mono 16-bit samples give 4 + 24 + 12 + 12 = 52, in a file of 60 bytes.
  put(out, 4 + 8 + fmt.size() + 8 + data.size() + 8 + 4, 4);
  out.insert(out.end(), {'W', 'A', 'V', 'E'});
  // A chunk the reader must step over, with an odd size and its pad byte.
  out.insert(out.end(), {'L', 'I', 'S', 'T'});
  put(out, 3, 4);
  out.insert(out.end(), {'a', 'b', 'c', 0});
  out.insert(out.end(), {'f', 'm', 't', ' '});
  put(out, fmt.size(), 4);
  out.insert(out.end(), fmt.begin(), fmt.end());
  out.insert(out.end(), {'d', 'a', 't', 'a'});
  put(out, data.size(), 4);
  out.insert(out.end(), data.begin(), data.end());
  return out;
}

std::vector<uint8_t> yamaha_adpcm_wav(const std::vector<uint8_t>& data, size_t channels, uint32_t rate) {
  std::vector<uint8_t> out{'R', 'I', 'F', 'F'};
  put(out, 4 + 8 + 18 + 8 + data.size(), 4);
  out.insert(out.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
  put(out, 18, 4);
  put(out, 0x0020, 2);
  put(out, channels, 2);
  put(out, rate, 4);
  // A sample takes four bits, so a byte holds two: stereo at 44,100 Hz runs at 44,100 bytes a
  // second.
  put(out, rate * channels / 2, 4);
  put(out, 1024, 2);  // the block FFmpeg's muxer gives
  put(out, 4, 2);
  put(out, 0, 2);
  out.insert(out.end(), {'d', 'a', 't', 'a'});
  put(out, data.size(), 4);
  out.insert(out.end(), data.begin(), data.end());
  return out;
}

std::vector<uint8_t> ogg_file(const std::vector<float>& samples, size_t channels, uint32_t rate, int serial) {
  vorbis_info vi;
  vorbis_info_init(&vi);
  vorbis_encode_init_vbr(&vi, static_cast<long>(channels), rate, 0.5f);
  vorbis_comment vc;
  vorbis_comment_init(&vc);
  vorbis_dsp_state vd;
  vorbis_analysis_init(&vd, &vi);
  vorbis_block vb;
  vorbis_block_init(&vd, &vb);
  ogg_stream_state os;
  ogg_stream_init(&os, serial);
  std::vector<uint8_t> out;
  // Moves finished pages from the Ogg stream to the output. Unforced, libogg holds packets back
  // until a page is full; forced, it also emits the partly filled last page. The page points into
  // the stream's own memory, so it is copied before the next call.
  auto flush_pages = [&](bool force) {
    ogg_page og;
    while (force ? ogg_stream_flush(&os, &og) : ogg_stream_pageout(&os, &og)) {
      out.insert(out.end(), og.header, og.header + og.header_len);
      out.insert(out.end(), og.body, og.body + og.body_len);
    }
  };
  ogg_packet header, comment, code;
  vorbis_analysis_headerout(&vd, &vc, &header, &comment, &code);
  ogg_stream_packetin(&os, &header);
  ogg_stream_packetin(&os, &comment);
  ogg_stream_packetin(&os, &code);
  // Vorbis audio must begin on a fresh page, so the headers are flushed out before the first audio
  // packet goes in.
  flush_pages(true);
  const size_t frames = samples.size() / channels;
  size_t at = 0;
  // Takes the blocks the encoder has ready through analysis and bitrate management into packets.
  // It runs after each write, as one write may complete no block or several.
  auto drain = [&] {
    while (vorbis_analysis_blockout(&vd, &vb) == 1) {
      vorbis_analysis(&vb, nullptr);
      vorbis_bitrate_addblock(&vb);
      ogg_packet op;
      while (vorbis_bitrate_flushpacket(&vd, &op)) {
        ogg_stream_packetin(&os, &op);
        flush_pages(false);
      }
    }
  };
  while (at < frames) {
    const size_t n = std::min<size_t>(1024, frames - at);
    float** buffer = vorbis_analysis_buffer(&vd, static_cast<int>(n));
    for (size_t i = 0; i < n; ++i)
      for (size_t c = 0; c < channels; ++c) buffer[c][i] = samples[(at + i) * channels + c];
    vorbis_analysis_wrote(&vd, static_cast<int>(n));
    at += n;
    drain();
  }
  // Writing zero frames marks the end of the stream. The encoder then releases its last blocks,
  // which the final drain and forced flush carry into the file.
  vorbis_analysis_wrote(&vd, 0);
  drain();
  flush_pages(true);
  ogg_stream_clear(&os);
  vorbis_block_clear(&vb);
  vorbis_dsp_clear(&vd);
  vorbis_comment_clear(&vc);
  vorbis_info_clear(&vi);
  return out;
}

// Channel c is shifted by c radians, so the two channels of a stereo tone differ and a swap of
// them shows up in a comparison.
std::vector<float> sine(size_t frames, size_t channels, double frequency, uint32_t rate, float amplitude) {
  std::vector<float> out(frames * channels);
  for (size_t i = 0; i < frames; ++i)
    for (size_t c = 0; c < channels; ++c)
      out[i * channels + c] = amplitude * static_cast<float>(std::sin(2.0 * M_PI * frequency * i / rate + c));
  return out;
}

HrirSphere axis_sphere(uint32_t rate, uint32_t length) {
  HrirSphere s;
  s.sample_rate = rate;
  s.length = length;
  const Vector3 dirs[6] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
  for (const Vector3& d : dirs) {
    HrirPoint p;
    p.position = d;
    p.left.assign(length, 0.0f);
    p.right.assign(length, 0.0f);
    // The ears get 0.1 left and 0.9 right at +x, the reverse at -x, and 0.5 each on the other
    // axes. The tap is written at index 0, so length must be at least 1.
    p.left[0] = 0.5f - 0.4f * d.x;
    p.right[0] = 0.5f + 0.4f * d.x;
    s.points.push_back(p);
  }
  // The octahedron: +x, -x, +y, -y, +z, -z are points 0 to 5.
  const uint32_t tri[8][3] = {{0, 2, 4}, {2, 1, 4}, {1, 3, 4}, {3, 0, 4}, {2, 0, 5}, {1, 2, 5}, {3, 1, 5}, {0, 3, 5}};
  // Each face joins one point from each axis, and all eight are wound the same way,
  // counter-clockwise seen from outside.
  for (const auto& t : tri) s.indices.insert(s.indices.end(), t, t + 3);
  return s;
}

std::vector<StereoFrame> mix(SoundContextState& state, size_t n) {
  std::vector<StereoFrame> out(n);
  state.render(out);
  return out;
}

float peak(const std::vector<StereoFrame>& frames, bool left) {
  float p = 0.0f;
  for (const StereoFrame& f : frames) p = std::max(p, std::fabs(left ? f.left : f.right));
  return p;
}

float rms(const std::vector<StereoFrame>& frames, bool left, size_t from) {
  double sum = 0.0;
  for (size_t i = from; i < frames.size(); ++i) {
    const double v = left ? frames[i].left : frames[i].right;
    sum += v * v;
  }
  // The divisor is at least 1, so an empty range, with `from` at the end, gives 0 rather than a
  // division by zero.
  return static_cast<float>(std::sqrt(sum / std::max<size_t>(frames.size() - from, 1)));
}

std::string source_dir() {
  const char* dir = std::getenv("TESMO_SOURCE_DIR");
  return dir ? dir : ".";
}

// A file that cannot be opened gives an empty vector, the same as an empty file.
std::vector<uint8_t> read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

uint64_t file_size(const std::string& path) {
  std::error_code error;
  // The error_code overload reports a missing file without throwing.
  const uintmax_t size = std::filesystem::file_size(path, error);
  return error ? 0 : size;
}

}  // namespace tesmo::test
