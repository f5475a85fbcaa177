// Decoding: WAV and Ogg files made here and by another encoder decode to the expected frames;
// damaged and truncated files give errors, never crashes.
#include <gtest/gtest.h>
#include <ogg/ogg.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <random>

#include "sound/testing/fixtures.hpp"

namespace tesmo {
namespace {

using test::WavSample;

Result<GenericBuffer, SoundError> decode(std::vector<uint8_t> bytes) {
  return GenericBuffer::make(SoundDataSource::memory(std::move(bytes)));
}

struct WavCase {
  WavSample format;
  bool extensible;
  float tolerance;
};

TEST(WavReader, EverySampleFormatDecodesToTheStoredFrames) {
  const WavCase cases[] = {{WavSample::U8, false, 1.0f / 128}, {WavSample::S16, false, 1.0f / 32768},
                           {WavSample::S24, false, 1e-6f},     {WavSample::S32, false, 1e-7f},
                           {WavSample::F32, false, 0.0f},      {WavSample::F64, false, 0.0f},
                           {WavSample::S16, true, 1.0f / 32768}, {WavSample::F32, true, 0.0f}};
  const std::vector<float> samples = test::sine(5000, 2, 440.0, 32000);
  for (const WavCase& c : cases) {
    auto buffer = decode(test::wav_file(samples, 2, 32000, c.format, c.extensible));
    ASSERT_TRUE(buffer.is_ok()) << static_cast<int>(c.format) << " " << buffer.error().message();
    EXPECT_EQ(buffer->channel_count, 2u);
    EXPECT_EQ(buffer->sample_rate, 32000u);
    EXPECT_EQ(buffer->channel_duration_in_samples, 5000u);
    ASSERT_EQ(buffer->samples.data.size(), samples.size());
    for (size_t i = 0; i < samples.size(); ++i)
      ASSERT_NEAR(buffer->samples.data[i], samples[i], c.tolerance) << static_cast<int>(c.format) << " at " << i;
  }
}

TEST(WavReader, UnsignedEightBitMapsItsMidpointToZero) {
  std::vector<uint8_t> file = test::wav_file({0.0f, -1.0f}, 1, 8000, WavSample::U8);
  auto buffer = decode(file);
  ASSERT_TRUE(buffer.is_ok());
  EXPECT_EQ(buffer->samples.data, (std::vector<float>{0.0f, -1.0f}));
}

// A NaN or an infinity in a buffer would reach the bus and stay in its reverb for good: whatever
// fills a buffer (a float file, raw samples) leaves 0 in their place.
TEST(SoundBuffers, SamplesThatAreNotFiniteAreHeldAsZero) {
  constexpr float INF = std::numeric_limits<float>::infinity();
  const std::vector<float> samples = {0.25f, std::numeric_limits<float>::quiet_NaN(), INF, -INF, -0.5f, 0.125f};
  const std::vector<float> held = {0.25f, 0.0f, 0.0f, 0.0f, -0.5f, 0.125f};
  std::vector<uint8_t> f64 = test::wav_file({0.25f, 0.0f, 0.0f, 0.0f, -0.5f, 0.125f}, 1, 8000, WavSample::F64);
  // A double beyond the float range: the data chunk starts 56 bytes in.
  const double huge = 1e300;
  std::memcpy(f64.data() + 56 + 8, &huge, 8);
  struct Case {
    const char* name;
    std::function<SoundDataSource()> source;
  };
  const Case cases[] = {
      {"raw", [&] { return SoundDataSource::raw(8000, 1, samples); }},
      {"wav f32", [&] { return SoundDataSource::memory(test::wav_file(samples, 1, 8000, WavSample::F32)); }},
      {"wav f64", [&] { return SoundDataSource::memory(f64); }},
  };
  for (const Case& c : cases) {
    auto generic = GenericBuffer::make(c.source());
    ASSERT_TRUE(generic.is_ok()) << c.name;
    EXPECT_EQ(generic->samples.data, held) << c.name;
    if (std::string_view(c.name) == "raw") continue;  // a raw source never streams
    auto streaming = StreamingBuffer::make(c.source());
    ASSERT_TRUE(streaming.is_ok()) << c.name;
    EXPECT_EQ(streaming->generic.samples.data, held) << c.name;
  }
}

TEST(VorbisDecoder, FileEncodedHereDecodesToItsFramesAndTrueLength) {
  const std::vector<float> samples = test::sine(30000, 2, 300.0, 44100, 0.4f);
  auto buffer = decode(test::ogg_file(samples, 2, 44100));
  ASSERT_TRUE(buffer.is_ok()) << buffer.error().message();
  EXPECT_EQ(buffer->channel_count, 2u);
  EXPECT_EQ(buffer->channel_duration_in_samples, 30000u);
  ASSERT_EQ(buffer->samples.data.size(), samples.size());
  double err = 0.0;
  for (size_t i = 0; i < samples.size(); ++i) err += std::pow(buffer->samples.data[i] - samples[i], 2);
  EXPECT_LT(std::sqrt(err / samples.size()), 0.01);
}

// The length of the sound as a generic or a streaming buffer reports it; a generic buffer must
// hold that many frames.
Result<size_t, SoundError> decoded_length(const std::vector<uint8_t>& bytes, bool streaming) {
  if (streaming) {
    auto b = StreamingBuffer::make(SoundDataSource::memory(bytes));
    if (b.is_err()) return Err{std::move(b).error()};
    return b->generic.channel_duration_in_samples;
  }
  auto b = decode(bytes);
  if (b.is_err()) return Err{std::move(b).error()};
  EXPECT_EQ(b->samples.data.size(), b->channel_duration_in_samples * b->channel_count);
  return b->channel_duration_in_samples;
}

// Ogg links laid end to end. Links of the first one's rate and channels play on as one sound; a
// link of another rate would play at the wrong speed and one of other channels could not be
// mixed in, so such a file is refused with a message that says why. FFmpeg's Ogg reader cannot
// play on past a link at all, so a chained stream of another codec than Vorbis is refused.
TEST(ChainedOgg, LinksOfTheFirstLayoutPlayOnAndOthersAreRefused) {
  auto vorbis = [](size_t channels, uint32_t rate, int serial) {
    return test::ogg_file(test::sine(rate / 2, channels, 440.0, rate), channels, rate, serial);
  };
  // FFmpeg's muxer draws a serial number of its own for each file.
  auto flac = [](size_t channels, uint32_t rate, int) {
    return test::encode_file(test::sine(rate / 2, channels, 440.0, rate), channels, rate, "ogg", "flac").bytes;
  };
  const std::vector<uint8_t> flac_once = flac(2, 44100, 1);
  struct Case {
    const char* name;
    std::vector<uint8_t> first, second;
    const char* refusal;  // none: both links play
  };
  const Case cases[] = {
      {"vorbis, same layout", vorbis(2, 44100, 1), vorbis(2, 44100, 2), nullptr},
      {"vorbis, other rate", vorbis(2, 44100, 1), vorbis(2, 22050, 2),
       "vorbis: a chained stream whose links differ in rate or channel count (link 2: 22050 Hz, 2 channels, link 1: "
       "44100 Hz, 2 channels)"},
      {"vorbis, other channels", vorbis(2, 44100, 1), vorbis(1, 44100, 2),
       "vorbis: a chained stream whose links differ in rate or channel count (link 2: 44100 Hz, 1 channel, link 1: "
       "44100 Hz, 2 channels)"},
      {"flac, same layout", flac(2, 44100, 1), flac(2, 44100, 2), "ogg: a chained stream (a link after the first) of flac"},
      {"flac, other rate and channels", flac(2, 44100, 1), flac(1, 22050, 2),
       "ogg: a chained stream (a link after the first) of flac"},
      {"flac, one file twice", flac_once, flac_once, "ogg: a chained stream (a link after the first) of flac"},
  };
  for (const Case& c : cases) [&] {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> chain = c.first;
    chain.insert(chain.end(), c.second.begin(), c.second.end());
    for (bool streaming : {false, true}) {
      const Result<size_t, SoundError> frames = decoded_length(chain, streaming);
      if (c.refusal) {
        ASSERT_TRUE(frames.is_err()) << streaming;
        EXPECT_EQ(frames.error().message(),
                  std::string("internal decoder error: CodecError(Unsupported(\"") + c.refusal + "\"))");
      } else {
        ASSERT_TRUE(frames.is_ok()) << streaming << " " << frames.error().message();
        EXPECT_EQ(*frames, 44100u) << streaming;
      }
    }
  }();
}

// Links that share a serial number (a file repeated, files of an encoder that always starts at
// the same one) are links all the same: a page that begins a stream begins one. The chain plays
// as its links one after the other, whole, streamed and from any seek, with each link's first
// packet decoded afresh rather than against the last packet of the link before.
TEST(ChainedOgg, LinksThatShareASerialNumberPlayAsTheirLinks) {
  const std::vector<uint8_t> a = test::ogg_file(test::sine(35280, 2, 440.0, 44100), 2, 44100, 11);
  const std::vector<uint8_t> b = test::ogg_file(test::sine(17640, 2, 660.0, 44100), 2, 44100, 22);
  auto samples_of = [](const std::vector<uint8_t>& file) {
    auto buffer = decode(file);
    EXPECT_TRUE(buffer.is_ok());
    return buffer.is_ok() ? buffer->samples.data : std::vector<float>{};
  };
  struct Case {
    const char* name;
    std::vector<const std::vector<uint8_t>*> links;
  };
  const Case cases[] = {{"11, 11", {&a, &a}}, {"11, 22, 11", {&a, &b, &a}}, {"22, 11, 11, 22", {&b, &a, &a, &b}}};
  for (const Case& c : cases) [&] {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> chain;
    std::vector<float> expected;
    for (const std::vector<uint8_t>* link : c.links) {
      chain.insert(chain.end(), link->begin(), link->end());
      const std::vector<float> alone = samples_of(*link);
      expected.insert(expected.end(), alone.begin(), alone.end());
    }
    const size_t frames = expected.size() / 2;
    auto whole = decode(chain);
    ASSERT_TRUE(whole.is_ok()) << whole.error().message();
    EXPECT_EQ(whole->channel_duration_in_samples, frames);
    ASSERT_EQ(whole->samples.data.size(), expected.size());
    const auto differ = std::mismatch(expected.begin(), expected.end(), whole->samples.data.begin());
    EXPECT_EQ(differ.first, expected.end()) << "frame " << (differ.first - expected.begin()) / 2 << " differs";

    auto stream = StreamingBuffer::make(SoundDataSource::memory(chain));
    ASSERT_TRUE(stream.is_ok());
    EXPECT_EQ(stream->generic.channel_duration_in_samples, frames);
    std::vector<float> streamed;
    for (;;) {
      const std::vector<float>& block = stream->generic.samples.data;
      streamed.insert(streamed.end(), block.begin(), block.end());
      if (block.size() < 2 * STREAM_BLOCK_FRAMES) break;
      stream->read_next_block();
    }
    EXPECT_TRUE(streamed == expected) << streamed.size() << " samples streamed";

    // Seeks into every link, each from where the one before left the stream.
    auto decoder = Decoder::open(SoundDataSource::memory(chain));
    ASSERT_TRUE(decoder.is_ok());
    for (int64_t ms : {1500, 100, 900, 1000, 1300, 700, 1950}) {
      const size_t frame = static_cast<size_t>(ms) * 44100 / 1000;
      if (frame >= frames) continue;
      ASSERT_TRUE((*decoder)->time_seek(std::chrono::milliseconds(ms)).is_ok()) << ms;
      std::vector<float> after;
      (*decoder)->read_into(after, 2 * 4096);
      ASSERT_EQ(after.size(), std::min<size_t>(2 * 4096, expected.size() - 2 * frame)) << "after a seek to " << ms << " ms";
      EXPECT_TRUE(std::equal(after.begin(), after.end(), expected.begin() + static_cast<ptrdiff_t>(2 * frame)))
          << "after a seek to " << ms << " ms";
    }
  }();
}

// Files written by sox: its WAV writer, and its Ogg Vorbis of the same tone as the reference WAV.
TEST(OtherEncoder, SoxFilesDecodeToTheirTones) {
  struct Case {
    const char* file;
    size_t frames, channels, rate;
    double left_hz, right_hz;
    float tolerance;
  };
  const Case cases[] = {{"sox_stereo_s16.wav", 5512, 2, 22050, 440, 660, 1e-2f},
                        {"sox_mono_s24.wav", 4410, 1, 44100, 1000, 1000, 5e-3f},
                        {"sox_stereo_f32.wav", 2400, 2, 48000, 300, 300, 1e-4f}};
  const double amplitude = std::pow(10.0, -6.0 / 20.0);
  for (const Case& c : cases) {
    auto buffer = decode(test::read_file(test::source_dir() + "/sound/tests/data/" + c.file));
    ASSERT_TRUE(buffer.is_ok()) << c.file;
    EXPECT_EQ(buffer->channel_duration_in_samples, c.frames) << c.file;
    EXPECT_EQ(buffer->channel_count, c.channels);
    EXPECT_EQ(buffer->sample_rate, c.rate);
    for (size_t i = 0; i < 200; ++i)
      for (size_t ch = 0; ch < c.channels; ++ch) {
        const double hz = ch == 0 ? c.left_hz : c.right_hz;
        const double expected = amplitude * std::sin(2 * M_PI * hz * i / c.rate);
        ASSERT_NEAR(buffer->samples.data[i * c.channels + ch], expected, c.tolerance) << c.file << " " << i;
      }
  }
  auto ogg = decode(test::read_file(test::source_dir() + "/sound/tests/data/sox_mono.ogg"));
  auto ref = decode(test::read_file(test::source_dir() + "/sound/tests/data/sox_mono_ref.wav"));
  ASSERT_TRUE(ogg.is_ok() && ref.is_ok());
  EXPECT_EQ(ogg->channel_duration_in_samples, 22050u);
  ASSERT_EQ(ogg->samples.data.size(), ref->samples.data.size());
  double err = 0.0;
  for (size_t i = 0; i < ref->samples.data.size(); ++i) err += std::pow(ogg->samples.data[i] - ref->samples.data[i], 2);
  EXPECT_LT(std::sqrt(err / ref->samples.data.size()), 0.02);
}

TEST(Decoder, SeekDropsTheLeftoverOfThePacketAndRewindReplaysFromTheStart) {
  const std::vector<float> samples = test::ramp(20000, 1.0f / 32768);
  for (bool ogg : {false, true}) {
    auto bytes = ogg ? test::ogg_file(samples, 1, 44100) : test::wav_file(samples, 1, 44100, WavSample::F32);
    auto decoder = Decoder::open(SoundDataSource::memory(bytes));
    ASSERT_TRUE(decoder.is_ok());
    std::vector<float> first;
    (*decoder)->read_into(first, 10);
    std::vector<float> rest;
    while ((*decoder)->read_into(rest, 4096)) {
    }
    EXPECT_FALSE((*decoder)->next().has_value());
    ASSERT_TRUE((*decoder)->rewind().is_ok());
    std::vector<float> again;
    (*decoder)->read_into(again, 10);
    EXPECT_EQ(again, first) << ogg;
    // A seek in the middle of a packet: the next sample is the one at the new time.
    ASSERT_TRUE((*decoder)->time_seek(std::chrono::milliseconds(100)).is_ok());
    std::vector<float> at;
    (*decoder)->read_into(at, 1);
    EXPECT_NEAR(at[0], samples[4410], ogg ? 0.01f : 0.0f) << ogg;
  }
}

TEST(Decoder, HintsAndRefusals) {
  EXPECT_EQ(SoundDataSource(SoundDataSource::File{"a/b/.ogg", nullptr, 0}).extension_hint(), std::nullopt);
  EXPECT_EQ(SoundDataSource(SoundDataSource::File{"a/b/c.OGG", nullptr, 0}).extension_hint(), "OGG");
  EXPECT_EQ(SoundDataSource(SoundDataSource::File{"a/..", nullptr, 0}).extension_hint(), std::nullopt);

  struct Case {
    std::vector<uint8_t> bytes;
    std::string message;
  };
  std::vector<uint8_t> no_rate = test::wav_file({0.0f}, 1, 8000, WavSample::S16);
  for (int i = 0; i < 4; ++i) no_rate[24 + 12 + i] = 0;
  const std::string unsupported = "internal decoder error: CodecError(Unsupported(\"core (codec):unsupported codec\"))";
  const std::vector<float> tone = test::sine(4800, 1, 440.0, 48000);
  const Case cases[] = {
      // Opus is no codec of ours, in either container that carries it.
      {test::encode_file(tone, 1, 48000, "ogg", "libopus").bytes, unsupported},
      {test::encode_file(tone, 1, 48000, "webm", "libopus").bytes, unsupported},
      {{1, 2, 3}, "internal decoder error: CodecError(Unsupported(\"probe: no suitable format reader found\"))"},
      {{'f', 'L', 'a', 'C', 0, 0, 0, 0}, "internal decoder error: CodecError(Unsupported(\"probe: no suitable format reader found\"))"},
      {no_rate, "invalid header of sound file"},
  };
  for (const Case& c : cases) {
    auto r = decode(c.bytes);
    ASSERT_TRUE(r.is_err());
    EXPECT_EQ(r.error().message(), c.message);
  }
  // Three channels decode, but no buffer takes them.
  auto three = decode(test::wav_file(std::vector<float>(9, 0.0f), 3, 8000, WavSample::S16));
  ASSERT_TRUE(three.is_err());
  EXPECT_EQ(three.error().kind(), SoundError::Kind::UnsupportedFormat);
}

// Share of the channel's power at the frequency: near 1 for a clean tone.
double tone_share(const std::vector<float>& s, size_t channels, size_t channel, double hz, double rate) {
  double re = 0, im = 0, power = 0;
  const size_t frames = s.size() / channels;
  for (size_t i = 0; i < frames; ++i) {
    const double x = s[i * channels + channel];
    re += x * std::cos(2 * M_PI * hz * i / rate);
    im += x * std::sin(2 * M_PI * hz * i / rate);
    power += x * x;
  }
  return power > 0 ? 2.0 * (re * re + im * im) / frames / power : 0.0;
}

struct MediaCase {
  std::string name;
  test::EncodedFile file;
  size_t channels;
  uint32_t rate;
  size_t frames;          // the sound's true length; 0 for codecs that pad it
  double hz;              // the tone it carries
  size_t length_slack;    // reported length against the frames decoded
  size_t seek_slack;      // frames a seek may land off the asked one
  float seek_tolerance;   // of a sample after a seek, against the whole decode
};

std::vector<MediaCase> media_cases() {
  constexpr size_t FRAMES = 30011;  // no codec's frame size divides it
  std::vector<MediaCase> cases;
  auto add = [&](std::string container, std::string codec, size_t channels, uint32_t rate, bool exact,
                 size_t length_slack = 0, size_t seek_slack = 0) {
    const std::vector<float> tone = test::sine(FRAMES, channels, 440.0, rate);
    test::EncodedFile f = test::encode_file(tone, channels, rate, container, codec);
    cases.push_back({container + "/" + codec, std::move(f), channels, rate, exact ? FRAMES : 0, 440.0, length_slack,
                     seek_slack, 1e-4f});
  };
  add("wav", "pcm_mulaw", 1, 8000, true);
  add("wav", "pcm_alaw", 2, 22050, true);
  add("wav", "adpcm_ima_wav", 2, 44100, false);
  add("wav", "adpcm_ms", 1, 22050, false);
  add("ogg", "libvorbis", 2, 44100, true);
  add("ogg", "flac", 1, 48000, true);
  add("matroska", "libvorbis", 2, 44100, false);
  add("matroska", "flac", 2, 44100, false);
  add("matroska", "alac", 2, 48000, false);
  add("matroska", "aac", 2, 44100, false);
  add("matroska", "libmp3lame", 1, 44100, false);
  add("matroska", "pcm_s16le", 1, 32000, false);
  add("webm", "libvorbis", 1, 48000, false);
  add("flac", "flac", 2, 44100, true);
  add("mp2", "mp2", 2, 44100, false);
  add("mp3", "libmp3lame", 2, 44100, false);
  add("adts", "aac", 1, 48000, false);
  // Layer I: a wave of 1/24 of the subband rate in the lowest subband; FFmpeg has no encoder.
  cases.push_back({"mp3/layer1", {test::mpeg_layer1_file(60), 60 * 384}, 1, 44100, 60 * 384, 44100.0 / 32 / 24, 0, 2,
                   0.01f});
  return cases;
}

TEST(MediaTable, EveryContainerAndCodecDecodesWholeStreamedAndAfterASeek) {
  for (const MediaCase& c : media_cases()) [&] {
    SCOPED_TRACE(c.name);
    auto buffer = decode(c.file.bytes);
    ASSERT_TRUE(buffer.is_ok()) << buffer.error().message();
    EXPECT_EQ(buffer->channel_count, c.channels);
    EXPECT_EQ(buffer->sample_rate, c.rate);
    const std::vector<float>& whole = buffer->samples.data;
    const size_t decoded = whole.size() / c.channels;
    EXPECT_EQ(whole.size() % c.channels, 0u);
    // Encoder delay and padding stay: lossy codecs give a little more than was encoded.
    if (c.frames) {
      EXPECT_EQ(decoded, c.frames);
    } else {
      EXPECT_GE(decoded + c.length_slack, 30011u);
      EXPECT_LE(decoded, 30011u + 3000);
    }
    const size_t reported = buffer->channel_duration_in_samples;
    EXPECT_LE(std::max(reported, decoded) - std::min(reported, decoded), c.length_slack) << reported << " " << decoded;
    for (size_t ch = 0; ch < c.channels; ++ch) EXPECT_GT(tone_share(whole, c.channels, ch, c.hz, c.rate), 0.9) << ch;

    // Streamed block by block, the same samples; a rewind starts them again.
    auto stream = StreamingBuffer::make(SoundDataSource::memory(c.file.bytes));
    ASSERT_TRUE(stream.is_ok());
    std::vector<float> streamed;
    for (;;) {
      const std::vector<float>& block = stream->generic.samples.data;
      streamed.insert(streamed.end(), block.begin(), block.end());
      if (block.size() < c.channels * STREAM_BLOCK_FRAMES) break;
      stream->read_next_block();
    }
    EXPECT_EQ(streamed, whole);
    stream->rewind();
    stream->read_next_block();
    ASSERT_GE(stream->generic.samples.data.size(), 512u);
    EXPECT_TRUE(std::equal(whole.begin(), whole.begin() + 512, stream->generic.samples.data.begin()));

    // A seek lands on the asked frame: what follows is what the whole decode holds there.
    auto decoder = Decoder::open(SoundDataSource::memory(c.file.bytes));
    ASSERT_TRUE(decoder.is_ok());
    ASSERT_TRUE((*decoder)->time_seek(std::chrono::milliseconds(250)).is_ok());
    std::vector<float> after;
    (*decoder)->read_into(after, 1000 * c.channels);
    ASSERT_EQ(after.size(), 1000 * c.channels);
    const int at = static_cast<int>(c.rate / 4);
    auto worst_at = [&](int frame) {
      float worst = 0.0f;
      for (size_t i = 0; i < after.size(); ++i)
        worst = std::max(worst, std::fabs(after[i] - whole[static_cast<size_t>(frame) * c.channels + i]));
      return worst;
    };
    int best = 0;
    const int slack = static_cast<int>(c.seek_slack);
    for (int d = -slack; d <= slack; ++d)
      if (worst_at(at + d) < worst_at(at + best)) best = d;
    EXPECT_LE(worst_at(at + best), c.seek_tolerance) << "best offset " << best;
  }();
}

struct SeekCase {
  std::string name;
  std::vector<uint8_t> bytes;
  size_t channels;
  uint32_t rate;
  float tolerance = 0.0f;
};

// Files of 1.2 s of a tone in every container and codec, those whose seeks went wrong first.
// Ogg FLAC pages hold a second of sound: its files are longer, for seeks past the first page.
std::vector<SeekCase> seek_cases() {
  std::vector<SeekCase> cases;
  auto add = [&](std::string container, std::string codec, size_t channels, uint32_t rate, size_t tenths = 12) {
    const std::vector<float> tone = test::sine(rate * tenths / 10, channels, 440.0, rate);
    cases.push_back({container + "/" + codec + " " + std::to_string(channels) + "x" + std::to_string(rate),
                     test::encode_file(tone, channels, rate, container, codec).bytes, channels, rate});
  };
  // Constant bit rate at 48, 32 and 8 kHz: frames of one size, sought by bytes.
  add("mp3", "libmp3lame", 2, 48000);
  add("mp3", "libmp3lame", 1, 32000);
  add("mp3", "libmp3lame", 1, 8000);
  add("ogg", "flac", 1, 44100, 30);
  add("ogg", "flac", 2, 48000, 30);
  // Millisecond timestamps, and packets of varying length.
  add("matroska", "libvorbis", 2, 44100);
  add("webm", "libvorbis", 1, 48000);
  add("matroska", "pcm_s16le", 1, 44100);
  add("matroska", "pcm_s16le", 2, 48000);
  // ADPCM without block headers: the decoder's state runs through the whole stream.
  add("wav", "adpcm_yamaha", 1, 44100);
  add("wav", "adpcm_yamaha", 2, 22050);
  add("wav", "g726", 1, 8000);
  // What sought right before.
  add("mp3", "libmp3lame", 2, 44100);
  add("wav", "adpcm_ima_wav", 2, 44100);
  add("wav", "adpcm_ms", 1, 22050);
  add("wav", "pcm_mulaw", 1, 8000);
  add("flac", "flac", 2, 44100);
  add("matroska", "flac", 2, 44100);
  add("matroska", "alac", 2, 48000);
  add("matroska", "aac", 2, 44100);
  add("matroska", "libmp3lame", 1, 44100);
  add("adts", "aac", 1, 48000);
  add("mp2", "mp2", 2, 44100);
  // AAC's noise substitution draws on a random generator that runs on from the decoder's start:
  // after a seek the noise bands differ, by a few millionths for this tone.
  for (SeekCase& c : cases)
    if (c.name.find("aac") != std::string::npos) c.tolerance = 1e-5f;
  const std::vector<float> tone = test::sine(44100 * 6 / 5, 2, 440.0, 44100);
  cases.push_back({"wav/pcm_s16le (ours)", test::wav_file(tone, 2, 44100, WavSample::S16), 2, 44100});
  cases.push_back({"ogg/vorbis (libvorbisfile)", test::ogg_file(tone, 2, 44100), 2, 44100});
  cases.push_back({"mp3/layer1", test::mpeg_layer1_file(140), 1, 44100});
  return cases;
}

// A seek gives exactly what a decode from the start holds from the asked frame on, sample by
// sample and to the end. Lossy decoders are deterministic: with the run-in a seek decodes before
// the asked frame (a few packets, from the very start for ADPCM without block headers) their state
// is the same as in the whole decode, so no tolerance is needed.
TEST(MediaSeeks, EveryContainerLandsOnTheAskedFrameSampleBySample) {
  for (const SeekCase& c : seek_cases()) [&] {
    SCOPED_TRACE(c.name);
    auto buffer = decode(c.bytes);
    ASSERT_TRUE(buffer.is_ok()) << buffer.error().message();
    const std::vector<float>& whole = buffer->samples.data;
    const size_t total = whole.size() / c.channels;
    EXPECT_EQ(buffer->channel_duration_in_samples, total);
    auto decoder = Decoder::open(SoundDataSource::memory(c.bytes));
    ASSERT_TRUE(decoder.is_ok());
    // In no order, so each seek starts from where the one before left the stream: inside the
    // first packet, the points that went wrong, one near the end, past the end, the start.
    const int64_t near_end = static_cast<int64_t>(total) * 1000 / c.rate - 2;
    for (int64_t ms : {919l, 3l, 1000l, 250l, near_end, 5000l, 0l}) {
      ASSERT_TRUE((*decoder)->time_seek(std::chrono::milliseconds(ms)).is_ok()) << ms;
      const size_t frame = std::min<size_t>(static_cast<size_t>(ms) * c.rate / 1000, total);
      std::vector<float> after;
      while ((*decoder)->read_into(after, 1 << 16) != 0) {
      }
      EXPECT_EQ(after.size(), whole.size() - frame * c.channels) << "after a seek to " << ms << " ms";
      const size_t n = std::min(after.size(), whole.size() - frame * c.channels);
      const auto differ = std::mismatch(after.begin(), after.begin() + static_cast<ptrdiff_t>(n),
                                        whole.begin() + static_cast<ptrdiff_t>(frame * c.channels),
                                        [&](float a, float b) { return std::fabs(a - b) <= c.tolerance; });
      EXPECT_EQ(differ.first - after.begin(), static_cast<ptrdiff_t>(n))
          << "after a seek to " << ms << " ms, sample " << differ.first - after.begin() << " of " << n << " differs";
    }
  }();
}

// A soft tone broken by bursts of noise, two a second: the encoder spends little on the tone and
// saves the rest in its bit reservoir for the bursts, so at low VBR qualities a frame's main
// data begins many frames before it.
std::vector<float> soft_tone_with_bursts(size_t frames, size_t channels, uint32_t rate) {
  std::mt19937 rng(3);
  std::uniform_real_distribution<float> noise(-0.5f, 0.5f);
  std::vector<float> out(frames * channels);
  for (size_t i = 0; i < frames; ++i) {
    const bool burst = i % (rate / 2) < rate / 100;
    for (size_t c = 0; c < channels; ++c)
      out[i * channels + c] = 0.02f * static_cast<float>(std::sin(2 * M_PI * 440.0 * i / rate + c)) + (burst ? noise(rng) : 0.0f);
  }
  return out;
}

// VBR MP3 whose reservoir reaches five to nine frames back, more than a fixed run-in of a few
// thousand frames decodes: a seek into any frame gives what the whole decode holds there.
TEST(MediaSeeks, VbrMp3DecodesTheFramesItsBitReservoirReachesBackTo) {
  struct Case {
    const char* container;
    size_t channels;
    uint32_t rate;
    double quality;  // lame's -V
  };
  const Case cases[] = {{"mp3", 2, 44100, 6}, {"mp3", 2, 44100, 9}, {"mp3", 2, 16000, 6},
                        {"mp3", 1, 32000, 7}, {"matroska", 2, 44100, 6}};
  for (const Case& c : cases) [&] {
    SCOPED_TRACE(std::string(c.container) + " " + std::to_string(c.channels) + "x" + std::to_string(c.rate) + " -V " +
                 std::to_string(static_cast<int>(c.quality)));
    const std::vector<uint8_t> file = test::encode_file(soft_tone_with_bursts(c.rate * 3, c.channels, c.rate), c.channels,
                                                        c.rate, c.container, "libmp3lame", c.quality).bytes;
    auto buffer = decode(file);
    ASSERT_TRUE(buffer.is_ok()) << buffer.error().message();
    const std::vector<float>& whole = buffer->samples.data;
    const size_t total = whole.size() / c.channels;
    auto decoder = Decoder::open(SoundDataSource::memory(file));
    ASSERT_TRUE(decoder.is_ok());
    // Into every frame, at a different place in each; each seek from where the last one left.
    const size_t frame_length = c.rate >= 32000 ? 1152 : 576;
    int wrong = 0;
    for (size_t k = 1; (k + 1) * frame_length < total; ++k) {
      const size_t frame = k * frame_length + k * 97 % frame_length;
      // A time that falls inside the frame, never on its edge.
      ASSERT_TRUE((*decoder)->time_seek(std::chrono::nanoseconds((frame * 1'000'000'000ull + 500'000'000ull) / c.rate)).is_ok());
      std::vector<float> after;
      (*decoder)->read_into(after, frame_length * c.channels);
      ASSERT_EQ(after.size(), std::min(frame_length, total - frame) * c.channels);
      if (!std::equal(after.begin(), after.end(), whole.begin() + static_cast<ptrdiff_t>(frame * c.channels)) && ++wrong <= 3)
        ADD_FAILURE() << "after a seek to frame " << frame << " the samples differ";
    }
    EXPECT_EQ(wrong, 0);
  }();
}

// The elements of a Matroska file, walked down through the segment, its info, tracks and
// clusters: where each starts and where its data does.
struct EbmlElement {
  uint32_t id;
  size_t at, data, size;
};
std::vector<EbmlElement> ebml_elements(const std::vector<uint8_t>& file) {
  std::vector<EbmlElement> out;
  std::function<void(size_t, size_t)> walk = [&](size_t at, size_t end) {
    while (at < end && at < file.size()) {
      size_t n = 1;
      while (n <= 4 && !(file[at] & (0x80 >> (n - 1)))) ++n;
      uint32_t id = 0;
      for (size_t i = 0; i < n; ++i) id = id << 8 | file[at + i];
      const size_t size_at = at + n;
      size_t m = 1;
      while (m <= 8 && !(file[size_at] & (0x80 >> (m - 1)))) ++m;
      uint64_t size = file[size_at] & (0xFF >> m);
      for (size_t i = 1; i < m; ++i) size = size << 8 | file[size_at + i];
      const size_t data = size_at + m;
      out.push_back({id, at, data, static_cast<size_t>(size)});
      // Segment, info, tracks, a track, its audio settings, a cluster.
      for (uint32_t master : {0x18538067u, 0x1549A966u, 0x1654AE6Bu, 0xAEu, 0xE1u, 0x1F43B675u})
        if (id == master) walk(data, std::min<size_t>(data + size, end));
      at = data + size;
    }
  };
  walk(0, file.size());
  return out;
}

// Damage in a Matroska file that no checksum catches: a demuxer that seeks there reads otherwise
// than one that reads from the start (a block that is no key frame is skipped after a seek, a
// block that runs on into the next one is read from elsewhere), timestamps counted in another
// unit, a track whose codec decodes other channels than it says. After any seek the rest is what
// the first pass gave from the frame asked, or the seek fails.
TEST(MediaSeeks, DamagedMatroskaGivesTheFirstPassAfterAnySeek) {
  struct Damage {
    const char* name;
    std::function<void(std::vector<uint8_t>&, const std::vector<EbmlElement>&)> apply;
  };
  auto nth_block = [](const std::vector<EbmlElement>& e, size_t n) {
    for (const EbmlElement& x : e)
      if (x.id == 0xA3 && n-- == 0) return x;
    ADD_FAILURE() << "no block " << n;
    return EbmlElement{};
  };
  auto element = [](const std::vector<EbmlElement>& e, uint32_t id) {
    for (const EbmlElement& x : e)
      if (x.id == id) return x;
    ADD_FAILURE() << "no element " << id;
    return EbmlElement{};
  };
  const Damage damages[] = {
      // A block's data: its track, a 16-bit time and its flags, the key-frame flag first.
      {"first block not a key frame", [&](auto& f, const auto& e) { f[nth_block(e, 0).data + 3] &= 0x7F; }},
      {"second block running into the third", [&](auto& f, const auto& e) { f[nth_block(e, 1).data - 1] = 0xFF; }},
      {"timestamp scale", [&](auto& f, const auto& e) { f[element(e, 0x2AD7B1).data] = 0; }},
      {"one channel said for two", [&](auto& f, const auto& e) { f[element(e, 0x9F).data] = 1; }},
  };
  struct Track {
    const char* codec;
    size_t frames;
  };
  for (const Track& t : {Track{"pcm_s16le", 5116}, Track{"mp2", 5116}, Track{"pcm_s16le", 30000}})
    for (const Damage& d : damages) [&] {
      SCOPED_TRACE(std::string(t.codec) + " " + std::to_string(t.frames) + ", " + d.name);
      std::vector<uint8_t> file = test::encode_file(test::sine(t.frames, 2, 440.0, 44100), 2, 44100, "matroska", t.codec).bytes;
      d.apply(file, ebml_elements(file));
      auto decoder = Decoder::open(SoundDataSource::memory(file));
      ASSERT_TRUE(decoder.is_ok()) << decoder.error().message();
      const size_t channels = (*decoder)->channel_count(), rate = (*decoder)->sample_rate();
      ASSERT_GT(channels, 0u);
      auto rest = [&] {
        std::vector<float> out;
        while ((*decoder)->read_into(out, 1 << 16) != 0) {
        }
        return out;
      };
      const std::vector<float> first = rest();
      const size_t total = first.size() / channels;
      for (int64_t ms : {50l, 0l, 3l, 0l, 80l, 0l, 5000l, 0l, 20l, 400l, 100l, 0l}) {
        if ((*decoder)->time_seek(std::chrono::milliseconds(ms)).is_err()) continue;
        const size_t frame = std::min<size_t>(static_cast<size_t>(ms) * rate / 1000, total);
        const std::vector<float> after = rest();
        EXPECT_TRUE(after.size() == first.size() - frame * channels &&
                    std::equal(after.begin(), after.end(), first.begin() + static_cast<ptrdiff_t>(frame * channels)))
            << "after a seek to " << ms << " ms: " << after.size() << " samples where the first pass has "
            << first.size() - frame * channels << " from there (of " << first.size() << ")";
      }
    }();
}

// Yamaha ADPCM is decoded by our own WAV reader, so that a seek can start from a state noted when
// the file opened: it gives what FFmpeg's decoder gives, sample for sample and to the same length,
// the predictor's clipping and the step's bounds included (random bytes reach both), in files of
// ours and in FFmpeg's own (its fact and LIST chunks, a padded last block).
TEST(YamahaAdpcm, DecodesAsFfmpegDoes) {
  std::mt19937 rng(5);
  std::vector<uint8_t> noise(10001);
  for (uint8_t& b : noise) b = static_cast<uint8_t>(rng());
  // Soft bytes: the step stays small and the predictor wanders.
  std::vector<uint8_t> soft(noise.size());
  for (size_t i = 0; i < soft.size(); ++i) soft[i] = static_cast<uint8_t>((noise[i] & 0x99) | (i % 7 == 0 ? 0x22 : 0));
  struct Case {
    const char* name;
    std::vector<uint8_t> file;
  };
  const Case cases[] = {
      {"noise, mono", test::yamaha_adpcm_wav(noise, 1, 22050)},
      {"noise, stereo", test::yamaha_adpcm_wav(noise, 2, 44100)},
      {"soft, mono", test::yamaha_adpcm_wav(soft, 1, 8000)},
      {"tone, mono (FFmpeg's)", test::encode_file(test::sine(30011, 1, 440.0, 44100), 1, 44100, "wav", "adpcm_yamaha").bytes},
      {"tone, stereo (FFmpeg's)", test::encode_file(test::sine(30011, 2, 440.0, 22050), 2, 22050, "wav", "adpcm_yamaha").bytes},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto ours = decode(c.file);
    ASSERT_TRUE(ours.is_ok()) << ours.error().message();
    const std::vector<float> theirs = test::ffmpeg_decode(c.file);
    ASSERT_EQ(ours->samples.data.size(), theirs.size());
    EXPECT_EQ(ours->channel_duration_in_samples * ours->channel_count, theirs.size());
    const auto differ = std::mismatch(theirs.begin(), theirs.end(), ours->samples.data.begin());
    EXPECT_EQ(differ.first, theirs.end()) << "sample " << differ.first - theirs.begin() << " differs";
  }
}

// Matroska's timestamps count milliseconds: the length must come from what the packets hold,
// the short last one included.
TEST(MediaLengths, MatroskaAndWebmReportWhatTheDecodeHolds) {
  struct Case {
    const char* container;
    const char* codec;
  };
  const Case codecs[] = {{"matroska", "alac"},      {"matroska", "libvorbis"}, {"webm", "libvorbis"},
                         {"matroska", "pcm_s16le"}, {"matroska", "aac"},       {"matroska", "flac"},
                         {"matroska", "libmp3lame"}};
  for (const Case& c : codecs)
    for (auto [channels, rate] : {std::pair<size_t, uint32_t>{1, 22050}, {2, 44100}, {1, 48000}}) {
      if (std::string_view(c.codec) == "libvorbis" && rate == 22050) continue;  // no mono at 22 kHz
      SCOPED_TRACE(std::string(c.container) + "/" + c.codec + " " + std::to_string(channels) + "x" + std::to_string(rate));
      const std::vector<uint8_t> file = test::encode_file(test::sine(rate / 4, channels, 440.0, rate), channels, rate,
                                                          c.container, c.codec).bytes;
      auto buffer = decode(file);
      ASSERT_TRUE(buffer.is_ok()) << buffer.error().message();
      EXPECT_EQ(buffer->channel_duration_in_samples, buffer->samples.data.size() / channels);
    }
}

// The Ogg file with each page's granule position replaced by what `change` makes of it (page
// index, page count, position), under a checksum made anew: damage a checksum does not catch.
std::vector<uint8_t> with_granules(std::vector<uint8_t> file,
                                   const std::function<int64_t(int, int, int64_t)>& change) {
  std::vector<size_t> pages;
  for (size_t at = 0; at + 27 <= file.size() && std::memcmp(&file[at], "OggS", 4) == 0;) {
    pages.push_back(at);
    size_t body = 0;
    for (int i = 0; i < file[at + 26]; ++i) body += file[at + 27 + i];
    at += 27 + file[at + 26] + body;
  }
  for (size_t k = 0; k < pages.size(); ++k) {
    uint8_t* h = &file[pages[k]];
    uint64_t granule = 0;
    for (int i = 0; i < 8; ++i) granule |= uint64_t{h[6 + i]} << (8 * i);
    granule = static_cast<uint64_t>(change(static_cast<int>(k), static_cast<int>(pages.size()), static_cast<int64_t>(granule)));
    for (int i = 0; i < 8; ++i) h[6 + i] = static_cast<uint8_t>(granule >> (8 * i));
    ogg_page page{h, 27 + h[26], h + 27 + h[26], 0};
    for (int i = 0; i < h[26]; ++i) page.body_len += h[27 + i];
    ogg_page_checksum_set(&page);
  }
  return file;
}

// Headers that a damaged file still carries with valid checksums: the length is what the stream
// plays, or the file is refused. An Ogg Vorbis link's length is its last granule position less
// where it starts; libvorbisfile plays it only where the cut that makes it falls in the last
// packet (at the end) or in the first half long block (at the start). A FLAC file counts its
// times at the rate its STREAMINFO gives.
TEST(MediaLengths, DamagedHeadersGiveWhatTheStreamPlaysOrARefusal) {
  const std::vector<uint8_t> vorbis = test::ogg_file(test::sine(96000, 2, 440.0, 48000), 2, 48000);
  auto last = [](int64_t value) {
    return [value](int page, int pages, int64_t granule) { return page == pages - 1 ? value : granule; };
  };
  auto audio_moved = [](int64_t by) {
    // The first two pages hold the headers.
    return [by](int page, int, int64_t granule) { return page >= 2 ? granule + by : granule; };
  };
  auto last_moved = [](int64_t by) {
    return [by](int page, int pages, int64_t granule) { return page == pages - 1 ? granule + by : granule; };
  };
  const std::vector<float> tone = test::sine(64000, 1, 440.0, 32000);
  const std::vector<uint8_t> flac = test::encode_file(tone, 1, 32000, "flac", "flac").bytes;
  const std::vector<uint8_t> mkv = test::encode_file(tone, 1, 32000, "matroska", "flac").bytes;
  // The 20-bit rate of the STREAMINFO that starts at `at`.
  auto no_rate = [](std::vector<uint8_t> file, size_t at) {
    file[at + 10] = 0;
    file[at + 11] = 0;
    file[at + 12] &= 0x0F;
    return file;
  };
  const std::string_view marker = "fLaC";
  const size_t mkv_streaminfo = static_cast<size_t>(std::search(mkv.begin(), mkv.end(), marker.begin(), marker.end()) - mkv.begin()) + 8;
  const std::string granule = "internal decoder error: CodecError(Format(\"vorbis: a granule position that does not fit the "
                              "frames of the packets (link 1, a damaged page)\"))";
  struct Case {
    const char* name;
    std::vector<uint8_t> file;
    std::optional<size_t> frames;  // none: refused
    std::string refusal;
  };
  const Case cases[] = {
      {"vorbis as encoded", vorbis, 96000, ""},
      {"vorbis, last granule 2^63", with_granules(vorbis, last(INT64_MIN)), std::nullopt, granule},
      {"vorbis, last granule 2^62", with_granules(vorbis, last(int64_t{1} << 62)), std::nullopt, granule},
      {"vorbis, last granule 1000", with_granules(vorbis, last(1000)), std::nullopt, granule},
      {"vorbis, last granule past the packets", with_granules(vorbis, last_moved(3000)), std::nullopt, granule},
      {"vorbis, last granule cutting more than the last packet", with_granules(vorbis, last_moved(-3000)), std::nullopt,
       granule},
      {"vorbis, starting later", with_granules(vorbis, audio_moved(5000)), 96000, ""},
      {"vorbis, 500 frames cut at the start", with_granules(vorbis, audio_moved(-500)), 95500, ""},
      {"vorbis, more than half a long block cut at the start", with_granules(vorbis, audio_moved(-1025)), std::nullopt,
       granule},
      {"flac, STREAMINFO rate 0", no_rate(flac, 8), std::nullopt, "invalid header of sound file"},
      {"matroska flac, STREAMINFO rate 0", no_rate(mkv, mkv_streaminfo), 64000, ""},
  };
  for (const Case& c : cases) [&] {
    SCOPED_TRACE(c.name);
    for (bool streaming : {false, true}) {
      const Result<size_t, SoundError> frames = decoded_length(c.file, streaming);
      if (!c.frames) {
        ASSERT_TRUE(frames.is_err()) << streaming << " " << *frames;
        EXPECT_EQ(frames.error().message(), c.refusal);
      } else {
        ASSERT_TRUE(frames.is_ok()) << streaming << " " << frames.error().message();
        EXPECT_EQ(*frames, *c.frames) << streaming;
      }
    }
  }();
}

TEST(MediaTable, DamagedAndTruncatedCopiesGiveErrorsOrWhatTheyHold) {
  std::mt19937 rng(11);
  for (const MediaCase& c : media_cases()) {
    SCOPED_TRACE(c.name);
    const std::vector<uint8_t>& file = c.file.bytes;
    auto check = [&](std::vector<uint8_t> bytes) {
      auto r = decode(bytes);
      if (r.is_err()) {
        EXPECT_FALSE(r.error().message().empty());
      } else {
        EXPECT_TRUE(r->channel_count == 1 || r->channel_count == 2);
        EXPECT_EQ(r->samples.data.size() % r->channel_count, 0u);
      }
      (void)StreamingBuffer::make(SoundDataSource::memory(std::move(bytes)));
    };
    for (size_t k = 0; k < 24; ++k) check(std::vector<uint8_t>(file.begin(), file.begin() + static_cast<ptrdiff_t>(file.size() * k / 24)));
    for (int round = 0; round < 24; ++round) {
      std::vector<uint8_t> bad = file;
      // Most damage where the headers are.
      const size_t span = round % 2 ? bad.size() : std::min<size_t>(bad.size(), 256);
      for (int k = 0; k < 1 + round % 6; ++k) bad[rng() % span] = static_cast<uint8_t>(rng());
      check(std::move(bad));
    }
  }
}

TEST(SoundDataSource, MemoryReadsAndSeeksLikeAFile) {
  SoundDataSource m = SoundDataSource::memory({1, 2, 3});
  uint8_t out[8];
  EXPECT_EQ(*m.read(out), 3u);
  EXPECT_EQ(*m.read(out), 0u);
  EXPECT_TRUE(m.seek(SeekFrom::Current, -4).is_err());
  EXPECT_EQ(*m.position(), 3u);
  EXPECT_EQ(*m.seek(SeekFrom::End, 5), 8u);
  EXPECT_EQ(*m.read(out), 0u);
  EXPECT_EQ(m.seek(SeekFrom::Current, INT64_MAX).error(), "invalid seek to a negative or overflowing position");
}

TEST(RawBuffers, ChannelCountsAndWholeFrames) {
  EXPECT_TRUE(GenericBuffer::make(SoundDataSource::raw(44100, 2, std::vector<float>(5))).is_err());
  auto six = GenericBuffer::make(SoundDataSource::raw(44100, 2, std::vector<float>(6)));
  ASSERT_TRUE(six.is_ok());
  EXPECT_EQ(six->channel_duration_in_samples, 3u);
  EXPECT_TRUE(GenericBuffer::make(SoundDataSource::raw(44100, 3, std::vector<float>(9))).is_err());
  auto streaming = StreamingBuffer::make(SoundDataSource::raw(44100, 1, {1.0f}));
  ASSERT_TRUE(streaming.is_err());
  EXPECT_EQ(streaming.error().kind(), SoundError::Kind::UnsupportedFormat);
  SoundBuffer zero(GenericBuffer{});
  EXPECT_EQ(zero.duration().count(), 0);
}

// Every prefix of a valid file, and random damage to it, gives a buffer or an error.
TEST(DamagedFiles, TruncationAndMutationSweepsNeverCrash) {
  const std::vector<std::vector<uint8_t>> files = {
      test::wav_file(test::sine(300, 2, 440, 8000), 2, 8000, WavSample::S16),
      test::wav_file(test::sine(300, 1, 440, 8000), 1, 8000, WavSample::F64, true),
      test::ogg_file(test::sine(3000, 2, 440, 44100), 2, 44100),
  };
  std::mt19937 rng(7);
  for (const auto& file : files) {
    const size_t step = file.size() > 4000 ? 7 : 1;
    for (size_t len = 0; len < file.size(); len += step) {
      std::vector<uint8_t> cut(file.begin(), file.begin() + static_cast<ptrdiff_t>(len));
      (void)decode(cut);
      (void)StreamingBuffer::make(SoundDataSource::memory(cut));
    }
    for (int round = 0; round < 300; ++round) {
      std::vector<uint8_t> bad = file;
      for (int k = 0; k < 1 + round % 8; ++k) bad[rng() % bad.size()] = static_cast<uint8_t>(rng());
      (void)decode(bad);
    }
  }
}

}  // namespace
}  // namespace tesmo
