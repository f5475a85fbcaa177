// Decoding: WAV and Ogg files made here and by another encoder decode to the expected frames;
// damaged and truncated files give errors, never crashes.
#include <gtest/gtest.h>

#include <cmath>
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
  std::vector<uint8_t> adpcm = test::wav_file({0.0f, 0.0f}, 1, 8000, WavSample::S16);
  adpcm[20 + 12] = 2;  // the format tag, after the 12-byte LIST chunk: Microsoft ADPCM
  std::vector<uint8_t> no_rate = test::wav_file({0.0f}, 1, 8000, WavSample::S16);
  for (int i = 0; i < 4; ++i) no_rate[24 + 12 + i] = 0;
  const Case cases[] = {
      {{'f', 'L', 'a', 'C', 0, 0, 0, 0}, "internal decoder error: CodecError(Unsupported(\"core (codec):unsupported codec\"))"},
      {adpcm, "internal decoder error: CodecError(Unsupported(\"core (codec):unsupported codec\"))"},
      {{1, 2, 3}, "internal decoder error: CodecError(Unsupported(\"probe: no suitable format reader found\"))"},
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
