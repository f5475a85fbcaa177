// The mixer driven directly: sources read and resample their buffers, the renderers place them,
// the buses sum and filter them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>

#include "resource/testing/fakes.hpp"
#include "sound/testing/fixtures.hpp"

namespace tesmo {
namespace {

using test::mix;
using test::raw_buffer;
using test::ramp;

// NaN compares unequal even to itself, so a test that checks whether one was stored has to use
// isnan.
constexpr float NaN = std::numeric_limits<float>::quiet_NaN();

// A spatial blend of 0 takes position and distance out of the result, so samples can be compared
// with the buffer's own. No bus is set here: tests that mix through a bus graph name one
// themselves.
SoundSource playing(SoundBufferResource buffer, bool looping = false) {
  auto s = SoundSourceBuilder()
               .with_buffer(std::move(buffer))
               .with_status(SoundStatus::Playing)
               .with_spatial_blend(0.0f)
               .with_looping(looping)
               .build();
  EXPECT_TRUE(s.is_ok());
  return std::move(s).value();
}

TEST(SoundSourceRender, MonoAtTheMixingRateIsCopiedIntoBothChannels) {
  SoundSource s = playing(raw_buffer(ramp(3000, 1e-4f), 1, 44100));
  s.render(2052);
  ASSERT_EQ(s.frame_samples.size(), 2052u);
  for (size_t i = 0; i < 2052; ++i) {
    // At equal rates and pitch 1 the step is exactly one frame, so samples are copied without
    // interpolation and can be compared for equality.
    EXPECT_EQ(s.frame_samples[i].left, static_cast<float>(i) * 1e-4f);
    EXPECT_EQ(s.frame_samples[i].right, s.frame_samples[i].left);
  }
  EXPECT_EQ(s.buf_read_pos, 2052.0);
}

TEST(SoundSourceRender, HalfRateBufferAdvancesHalfAFramePerFrameAtRealTime) {
  SoundSource s = playing(raw_buffer(ramp(22050), 1, 22050));
  // The multiplier is the buffer's rate over the mixing rate, 22,050 / 44,100, and 2052 output
  // frames therefore use up 1026 buffer frames.
  EXPECT_EQ(s.resampling_multiplier, 0.5);
  s.render(2052);
  EXPECT_NEAR(s.buf_read_pos, 1026.0, 1e-3);
  // Playback time is counted in the buffer's own rate: 1026 / 22,050 s is the same 46.5 ms as 2052
  // / 44,100 s.
  EXPECT_NEAR(std::chrono::duration<double>(s.playback_time()).count(), 2052.0 / 44100.0, 1e-6);
  // Linear interpolation between neighbours: frame k sits at k / 2.
  EXPECT_NEAR(s.frame_samples[3].left, 1.5f, 1e-5);
  EXPECT_NEAR(s.frame_samples[2051].left, 1025.5f, 1e-2);
}

TEST(SoundSourceRender, ResampledFramesFollowThePositionOfEachFrameExactly) {
  // Every frame, whichever loop makes it, is the interpolation at start + m x step computed in
  // doubles, its weight rounded to float; the sound's end falls inside a group of four frames.
  struct Case {
    size_t channels;
    double step;
    double start;
    size_t frames;
  };
  for (const Case& c : {Case{1, 0.5, 0.0, 603}, Case{1, 1.37, 3.25, 1001}, Case{2, 0.73, 0.9, 777},
                        Case{2, 2.5, 1.5, 1503}, Case{1, 1e-3, 0.125, 3}, Case{2, 7.9, 0.0, 3001}}) {
    std::vector<float> samples(c.frames * c.channels);
    for (size_t i = 0; i < samples.size(); ++i)  // left and right apart, no two neighbours alike
      samples[i] = std::sin(0.37f * static_cast<float>(i)) + static_cast<float>(i % c.channels);
    SoundSource s = playing(raw_buffer(samples, c.channels, 44100));
    // The buffer is at the mixing rate, so its multiplier is 1 and the pitch alone is the step.
    s.pitch = c.step;
    s.buf_read_pos = c.start;
    s.render(2052);
    // The remainder sends both sides to the single channel of a mono buffer and leaves stereo
    // channels apart.
    auto sample = [&](size_t frame, size_t channel) { return samples[frame * c.channels + channel % c.channels]; };
    // The start is split into a whole frame and a fraction, 3.25 into 3 and 0.25. Positions are
    // then measured from that whole frame.
    const size_t i0 = static_cast<size_t>(c.start);
    const double a = c.start - static_cast<double>(i0);
    size_t made = 0;
    for (; made < 2052; ++made) {
      // The position is computed afresh from the frame's number instead of by repeated addition,
      // so rounding errors do not pile up over the block.
      const double p = a + static_cast<double>(made) * c.step;
      // Interpolation needs a right-hand neighbour, so the sound ends one frame before its length.
      // With 603 frames at step 0.5, output frame 1203 sits at 601.5 and is the last; 1204 would
      // need the missing frame 603.
      if (!(p < static_cast<double>(c.frames - i0 - 1))) break;
      const size_t k = static_cast<size_t>(p);
      // The subtraction is done in doubles and rounded to float once. The comparison below is
      // exact, so a renderer that rounds at another point fails it.
      const float w = static_cast<float>(p - static_cast<double>(k));
      const size_t j = i0 + k;
      const StereoFrame want{sample(j, 0) * (1.0f - w) + sample(j + 1, 0) * w,
                             sample(j, 1) * (1.0f - w) + sample(j + 1, 1) * w};
      ASSERT_EQ(s.frame_samples[made], want) << c.channels << " " << c.step << " frame " << made;
    }
    // This must come before the next check, which would read past the block if all 2052 frames had
    // been made.
    ASSERT_LT(made, 2052u) << "the sound should end inside the block";
    EXPECT_EQ(s.frame_samples[made], StereoFrame{}) << c.step;
    EXPECT_EQ(s.status, SoundStatus::Stopped);
  }
}

TEST(SoundSourceRender, EndInsideABlockLeavesSilenceAndStops) {
  SoundSource s = playing(raw_buffer(std::vector<float>(1000, 0.25f), 1, 44100));
  s.render(2052);
  EXPECT_EQ(s.frame_samples[999].left, 0.25f);
  for (size_t i = 1000; i < 2052; ++i) ASSERT_EQ(s.frame_samples[i].left, 0.0f) << i;
  // Reaching the end both stops the source and rewinds it, so playing it again would start from
  // the first frame.
  EXPECT_EQ(s.status, SoundStatus::Stopped);
  EXPECT_EQ(s.buf_read_pos, 0.0);
  EXPECT_EQ(s.playback_pos, 0.0);
}

TEST(SoundSourceRender, LoopingBufferContinuesWithItsFirstFrameAfterItsLast) {
  SoundSource s = playing(raw_buffer(ramp(1000), 1, 44100), true);
  s.render(2052);
  EXPECT_EQ(s.frame_samples[999].left, 999.0f);
  EXPECT_EQ(s.frame_samples[1000].left, 0.0f);
  // Two full rounds take 2000 frames, so output frame 2051 is the buffer's frame 51.
  EXPECT_EQ(s.frame_samples[2051].left, 51.0f);
  EXPECT_EQ(s.status, SoundStatus::Playing);
}

TEST(SoundSourceRender, BlockEndingJustAfterAStepPastTheLastFrameEndsTheSoundNext) {
  // Ten frames at four frames a step: 0, 4 and 8 fill a block of three and leave the position
  // at 12, past the end; the next block finds nothing left to read.
  for (size_t channels : {1u, 2u}) {
    SoundSource s = playing(raw_buffer(std::vector<float>(10 * channels, 0.5f), channels, 44100));
    s.pitch = 4.0;
    s.render(3);
    EXPECT_EQ(s.buf_read_pos, 12.0);
    // Passing the end with the block's last step does not stop the source yet: the end is noticed
    // when a further frame is wanted.
    EXPECT_EQ(s.status, SoundStatus::Playing);
    s.render(2052);
    EXPECT_EQ(s.status, SoundStatus::Stopped) << channels;
    for (const StereoFrame& f : s.frame_samples) ASSERT_EQ(f, StereoFrame{}) << channels;
  }
}

TEST(SoundSourceRender, PitchZeroNegativeOrNaNNeverSpinsAndStaysInsideTheSamples) {
  for (double pitch : {0.0, -1.0, static_cast<double>(NaN), 1e30}) {
    // The source loops, so a step of 0 or NaN never brings it to an end, and a huge one passes the
    // end at once. The call must still return with a full block.
    SoundSource s = playing(raw_buffer(ramp(10), 1, 44100), true);
    s.pitch = pitch;
    s.buf_read_pos = -0.5;  // between two blocks of a stream
    s.render(2052);
    EXPECT_EQ(s.frame_samples.size(), 2052u) << pitch;
  }
  // A one-frame looping sound under resampling never yields a frame: the block stays silent.
  SoundSource one = playing(raw_buffer({0.5f}, 1, 22050), true);
  // With one frame there is no neighbour to interpolate towards, so going back to the start gives
  // nothing new. The loop has to give up instead of wrapping for ever.
  one.render(2052);
  EXPECT_EQ(one.frame_samples[0].left, 0.0f);
}

TEST(SoundSourceRender, BufferNotLoadedIsSilenceAndKeepsThePosition) {
  SoundBufferResource buffer = raw_buffer(ramp(5000), 1, 44100);
  SoundSource s = playing(buffer);
  s.render(100);
  // The test keeps its own handle to the resource, so it can take the data away while the source
  // still refers to it.
  buffer.untyped().lock()->state.replace_quietly(ResourceState::pending());
  s.render(100);
  EXPECT_EQ(s.frame_samples[5].left, 0.0f);
  // The position stays at the 100 frames already played, so the sound can go on from there once
  // its data is back.
  EXPECT_EQ(s.buf_read_pos, 100.0);
}

TEST(SoundSource, PlaybackTimeAtOrPastTheEndStopsAtTheLastFrame) {
  SoundSource s = playing(raw_buffer(ramp(44100), 1, 44100));
  s.set_playback_time(std::chrono::milliseconds(500));
  EXPECT_EQ(s.playback_pos, 22050.0);
  // One second is frame 44,100, one past the last, and is held at 44,099, as is the far larger
  // time below.
  s.set_playback_time(std::chrono::seconds(1));
  EXPECT_EQ(s.buf_read_pos, 44099.0);
  s.set_playback_time(std::chrono::hours(5));
  EXPECT_EQ(s.buf_read_pos, 44099.0);
  s.render(4);
  // At step 1 the last frame is copied and needs no neighbour, so it is heard once before the
  // source stops in the same block.
  EXPECT_EQ(s.frame_samples[0].left, 44099.0f);
  EXPECT_EQ(s.status, SoundStatus::Stopped);
}

TEST(SoundSource, BuffersThatCannotPlayAreRefused) {
  SoundSource s;
  auto empty = s.set_buffer(raw_buffer({}, 1, 44100));
  ASSERT_TRUE(empty.is_err());
  EXPECT_EQ(empty.error().kind(), SoundError::Kind::MathError);
  // A rate of 0 is refused even though there is a sample to play.
  auto zero_rate = s.set_buffer(raw_buffer({1.0f}, 1, 0));
  ASSERT_TRUE(zero_rate.is_err());
  SoundBufferResource pending(UntypedResource::new_pending(Uuid::from_u128(1, 2), ResourceKind::External));
  auto loading = s.set_buffer(pending);
  ASSERT_TRUE(loading.is_err());
  // A buffer that is still loading gives the same message as one that failed.
  EXPECT_EQ(loading.error().message(), "a buffer failed to load");
  // None of the three refusals left a buffer attached.
  EXPECT_FALSE(s.buffer().has_value());
}

// A producer of frames 0, 1, 2, ... of a given length, stereo, that counts the samples it is
// asked for. A seek lands where the decoders' does: on the frame that holds the time.
class CountingSource final : public RawStreamingDataSource {
 public:
  // The counter belongs to the caller and must outlive this source; null turns the counting off.
  CountingSource(size_t frames, size_t rate, size_t* reads) : frames_(frames), rate_(rate), reads_(reads) {}
  std::optional<float> next() override {
    // Calls after the end count as well, so a caller that keeps asking an exhausted stream shows
    // up in the number.
    if (reads_) ++*reads_;
    if (at_ >= frames_ * 2) return std::nullopt;
    // The position counts single samples, and halving it gives 0, 0, 1, 1, 2, 2: both channels
    // carry the frame's number, so a test can read off which frame it hears.
    return static_cast<float>(at_++ / 2);
  }
  size_t sample_rate() const override { return rate_; }
  size_t channel_count() const override { return 2; }
  Result<void, SoundError> rewind() override {
    at_ = 0;
    return {};
  }
  Result<void, SoundError> time_seek(std::chrono::nanoseconds t) override {
    const uint64_t ns = static_cast<uint64_t>(t.count());
    // Whole seconds and the rest are multiplied apart to keep the products small, and integer
    // division rounds down to a frame. For 1.39 s at 44,100 Hz that is 44,100 + 17,199 = 61,299,
    // doubled for two channels.
    at_ = static_cast<size_t>((ns / 1'000'000'000) * rate_ + (ns % 1'000'000'000) * rate_ / 1'000'000'000) * 2;
    return {};
  }
  // The length is in frames, half the number of samples that next() hands out.
  size_t channel_duration_in_samples() const override { return frames_; }

 private:
  size_t frames_;
  size_t rate_;
  size_t* reads_;
  size_t at_ = 0;
};

// The optional counter is passed on to the source inside the buffer, so a test can see how much
// the stream decodes.
SoundBufferResource stream_of(size_t frames, size_t rate = 44100, size_t* reads = nullptr) {
  auto b = SoundBuffer::new_streaming(
      SoundDataSource(SoundDataSource::RawStreaming{std::make_unique<CountingSource>(frames, rate, reads)}));
  return test::buffer_resource(std::move(b).value());
}

// The same frames as a whole buffer.
SoundBufferResource counting_buffer(size_t frames, size_t rate = 44100) {
  // Holds the same values as CountingSource, so a whole buffer and a stream can be compared frame
  // by frame.
  std::vector<float> samples(frames * 2);
  for (size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<float>(i / 2);
  return raw_buffer(std::move(samples), 2, rate);
}

TEST(SoundSourceRender, HugePitchForOneBlockThenOneWrapsOrEndsAsTheLoopSays) {
  // Many frames a step leave the position far past the sound, beyond what a frame index holds
  // from about 2e19 on. At pitch 1 the next block finds the sound ended: a looping source goes on
  // from its start, block after block, and one that does not loop has stopped. A stream does not
  // decode its blocks again for every frame of the block in which each step passes its end.
  for (double pitch : {1e300, 1e20, 3e19, 1e6})
    for (bool stream : {false, true})
      for (bool looping : {true, false}) [&] {
        // Each case runs in its own lambda: a failed ASSERT, or the early return for a sound that
        // does not loop, ends that case and the others still run.
        SCOPED_TRACE(testing::Message() << "pitch " << pitch << (stream ? " stream" : " whole")
                                        << (looping ? " looping" : ""));
        size_t reads = 0;
        SoundSource s = playing(stream ? stream_of(100000, 44100, &reads) : counting_buffer(100000), looping);
        s.render(2052);
        s.pitch = pitch;
        // Making the stream and playing the first block have already read samples, so the count
        // starts again just before the block under test.
        reads = 0;
        s.render(2052);
        // The limit is three blocks of stereo samples, against 2052 output frames that each step
        // past the end. Decoding a block for every one of them would go far beyond it.
        EXPECT_LE(reads, 3u * 2 * STREAM_BLOCK_FRAMES);
        s.pitch = 1.0;
        if (!looping) {
          // The end is noticed within the block with the huge pitch, not at the next one.
          EXPECT_EQ(s.status, SoundStatus::Stopped);
          return;
        }
        for (size_t block = 0; block < 3; ++block) {
          s.render(2052);
          // The looping source starts again exactly at frame 0, with nothing left over from the
          // huge position.
          for (size_t i = 0; i < 2052; ++i)
            ASSERT_EQ(s.frame_samples[i].left, static_cast<float>(block * 2052 + i)) << block << " " << i;
        }
        EXPECT_EQ(s.playback_pos, 3.0 * 2052);
      }();
}

TEST(StreamingBuffer, BlocksAreAtMostOneSecondAndAShortBlockEndsTheStream) {
  auto b = StreamingBuffer::make(
      SoundDataSource(SoundDataSource::RawStreaming{std::make_unique<CountingSource>(100000, 44100, nullptr)}));
  ASSERT_TRUE(b.is_ok());
  // The first block is already there after make, before any call to read_next_block.
  std::vector<size_t> sizes{b->generic.samples.data.size()};
  b->read_next_block();
  sizes.push_back(b->generic.samples.data.size());
  b->read_next_block();
  sizes.push_back(b->generic.samples.data.size());
  // Sizes are in samples: 44,100 stereo frames are 88,200. After two such blocks 11,800 of the
  // 100,000 frames remain, which are 23,600 samples.
  EXPECT_EQ(sizes, (std::vector<size_t>{88200, 88200, 23600}));
}

TEST(StreamingBuffer, StreamOfExactlyOneBlockPlaysEveryFrameThenEnds) {
  SoundSource s = playing(stream_of(44100));
  std::vector<float> heard;
  // The sound needs 22 blocks, since 21 cover just 43,092 frames. The cap of 30 keeps the loop
  // finite if the source never stops.
  for (int block = 0; block < 30 && s.status == SoundStatus::Playing; ++block) {
    s.render(2052);
    for (const StereoFrame& f : s.frame_samples) heard.push_back(f.left);
  }
  EXPECT_EQ(s.status, SoundStatus::Stopped);
  // The one block is full, so its length alone does not tell that the stream is over. The source
  // must neither cut its last frames nor play the block again.
  ASSERT_GE(heard.size(), 44100u);
  for (size_t i = 0; i < 44100; ++i) ASSERT_EQ(heard[i], static_cast<float>(i)) << i;
  // 22 blocks cover 45144 frames: the ones after the sound are silence.
  EXPECT_EQ(heard[44100], 0.0f);
}

TEST(StreamingBuffer, StreamsAcrossBlocksAtHalfPitchWithoutASeamJump) {
  SoundSource s = playing(stream_of(100000));
  s.pitch = 0.5;
  // Starting half a step before frame 0 lets the first output frame pass the same check as the
  // others.
  float last = -0.5f;
  for (int block = 0; block < 50; ++block) {
    s.render(2052);
    for (const StereoFrame& f : s.frame_samples) {
      if (s.status != SoundStatus::Playing) break;
      // Every output frame is half a buffer frame on from the one before. At the seam, 44,099.5
      // lies between the last frame of one block and the first of the next, so both are needed.
      ASSERT_NEAR(f.left - last, 0.5f, 1e-3) << block;
      last = f.left;
    }
  }
  EXPECT_GT(last, 44100.0f);  // crossed a block boundary
}

TEST(StreamingBuffer, SeekLandsOnTheAskedFrameAndOneUserAtATime) {
  SoundBufferResource stream = stream_of(100000);
  SoundSource s = playing(stream);
  s.set_playback_time(std::chrono::milliseconds(1500));
  s.render(1);
  // 1.5 s x 44,100 Hz is frame 66,150, which lies in the second block: the seek has to load that
  // block as well as set the position within it.
  EXPECT_EQ(s.frame_samples[0].left, 66150.0f);
  SoundSource other;
  // The source s still holds the stream, and a stream has a single read position, so a second user
  // is turned away until s lets go of its buffer.
  auto busy = other.set_buffer(stream);
  ASSERT_TRUE(busy.is_err());
  EXPECT_EQ(busy.error().message(), "streaming buffer in already in use");
  (void)s.set_buffer(std::nullopt);
  EXPECT_TRUE(other.set_buffer(stream).is_ok());
}

TEST(SoundSource, StartTimeLandsOnTheSameFrameForAWholeBufferAndAStream) {
  // 1.39 s x 44,100 Hz in doubles is 61,298.99999999999; the frame that a time names is the one a
  // decoder's seek lands on, and the whole buffer's position keeps it after it grows past a power
  // of two. At a rate that does not divide 10^9 x 44,100 the seek to the stream's block must still
  // land on the block's first frame.
  for (size_t rate : {44100u, 37800u})
    for (int64_t ms : {700, 1390, 1400, 500, 2000}) [&] {
      SCOPED_TRACE(testing::Message() << ms << " ms at " << rate << " Hz");
      SoundSource whole = playing(counting_buffer(100000, rate));
      SoundSource stream = playing(stream_of(100000, rate));
      whole.set_playback_time(std::chrono::milliseconds(ms));
      stream.set_playback_time(std::chrono::milliseconds(ms));
      // Whole-number arithmetic gives the expected frame without the rounding of doubles: 1390 x
      // 44,100 / 1000 is 61,299.
      const uint64_t first = static_cast<uint64_t>(ms) * rate / 1000;
      // Five blocks from the latest start, frame 88,200, reach 98,460, so no case runs into the
      // end of the 100,000 frames.
      for (size_t block = 0; block < 5; ++block) {
        whole.render(2052);
        stream.render(2052);
        if (block == 0) {
          EXPECT_EQ(whole.frame_samples[0].left, static_cast<float>(first));
        }
        // At 37,800 Hz the output is interpolated between frames, so exact frame numbers can be
        // expected at the mixing rate alone.
        if (rate == 44100) {
          for (size_t i = 0; i < 2052; ++i)
            ASSERT_EQ(whole.frame_samples[i].left, static_cast<float>(first + block * 2052 + i)) << block << " " << i;
        }
        // A frame apart is a difference of 1; resampling's weights may round apart in the last bit.
        for (size_t i = 0; i < 2052; ++i)
          ASSERT_NEAR(whole.frame_samples[i].left, stream.frame_samples[i].left, 0.05) << block << " " << i;
      }
    }();
}

TEST(SoundSource, NodePlaybackTimesConvertSafely) {
  EXPECT_EQ(duration_from_seconds(1.5f), std::chrono::milliseconds(1500));
  // Negative times and NaN become zero, while positive infinity, checked below, is held at the
  // largest count of nanoseconds.
  for (float bad : {-1.0f, NaN, -std::numeric_limits<float>::infinity()})
    EXPECT_EQ(duration_from_seconds(bad).count(), 0) << bad;
  EXPECT_EQ(duration_from_seconds(std::numeric_limits<float>::infinity()).count(), INT64_MAX);
  EXPECT_EQ(seconds_of(std::chrono::milliseconds(2250)), 2.25f);
  SoundContextState state;
  Handle<SoundSource> h = state.add_source(SoundSource());
  EXPECT_TRUE(state.remove_source_if_live(h));
  // The handle's source is gone by now, so a second removal reports false; a default handle does
  // the same.
  EXPECT_FALSE(state.remove_source_if_live(h));
  EXPECT_FALSE(state.remove_source_if_live(Handle<SoundSource>()));
}

// The distance is laid along x from a default listener. The expected gain is for a source whose
// other settings keep their defaults.
struct DistanceCase {
  DistanceModel model;
  float radius, max_distance, rolloff, distance, expected;
};

TEST(DistanceGain, ModelsAndTheirEdges) {
  const float big = std::numeric_limits<float>::max();
  // Worked out: a radius of 10 at distance 20 gives 10 / 20 = 0.5. With a maximum of 15 the
  // distance is held there, giving 10 / 15. The exponent model gives (2 / 4) squared, 0.25.
  const DistanceCase cases[] = {
      {DistanceModel::None, 1, big, 1, 50, 1.0f},
      {DistanceModel::InverseDistance, 10, big, 1, 5, 1.0f},
      {DistanceModel::InverseDistance, 10, big, 1, 20, 0.5f},
      {DistanceModel::InverseDistance, 10, 15, 1, 20, 10.0f / 15.0f},
      {DistanceModel::LinearDistance, 1, 11, 1, 6, 1.0f - 5.0f / 10.0f},
      {DistanceModel::ExponentDistance, 2, big, 2, 4, 0.25f},
      // 0 / 0 in the formulas: silence instead of NaN.
      {DistanceModel::InverseDistance, 0, big, 1, 0, 0.0f},
      {DistanceModel::ExponentDistance, 0, big, 1, 0, 0.0f},
      {DistanceModel::LinearDistance, 3, 3, 1, 10, 0.0f},
      // A radius above the maximum: the distance is held at the radius.
      {DistanceModel::InverseDistance, 10, 2, 1, 50, 1.0f},
      {DistanceModel::InverseDistance, NaN, 2, 1, 50, 0.0f},
  };
  for (const DistanceCase& c : cases) {
    SoundSource s;
    s.radius = c.radius;
    s.max_distance = c.max_distance;
    s.rolloff_factor = c.rolloff;
    s.position = Vector3(c.distance, 0, 0);
    EXPECT_NEAR(distance_gain(s, SoundListener{}, c.model), c.expected, 1e-6)
        << static_cast<int>(c.model) << " r=" << c.radius << " d=" << c.distance;
  }
}

TEST(Biquad, DefaultCoefficientsMatchTheCookbook) {
  // The expected values are in the order b0, b1, b2, a1, a2; a0 is taken as 1 and not stored.
  auto near = [](const Biquad& b, std::array<float, 5> e) {
    EXPECT_NEAR(b.b0, e[0], 1e-6);
    EXPECT_NEAR(b.b1, e[1], 1e-6);
    EXPECT_NEAR(b.b2, e[2], 1e-6);
    EXPECT_NEAR(b.a1, e[3], 1e-6);
    EXPECT_NEAR(b.a2, e[4], 1e-6);
  };
  // The three b values add up to 0.07448, the same as 1 + a1 + a2, so a constant signal passes
  // with a gain of 1. In the high pass below they add up to 0.
  near(LowPassFilterEffect().left, {0.018620390f, 0.037240781f, 0.018620390f, -1.4541738f, 0.52865535f});
  near(HighPassFilterEffect().left, {0.74570727f, -1.4914145f, 0.74570727f, -1.4541738f, 0.52865535f});
  near(BandPassFilterEffect().right, {0.11783618f, 0.0f, -0.11783618f, -1.4541738f, 0.52865535f});
  // The all pass has the feedback side's coefficients in reverse order, which changes phase but
  // not level.
  near(AllPassFilterEffect().left, {0.52865535f, -1.4541738f, 1.0f, -1.4541738f, 0.52865535f});
  // At a gain of 1 both sides of a shelf hold the same coefficients and cancel out, so the default
  // shelves leave the sound as it is.
  near(LowShelfFilterEffect().left, {1.0f, -1.4541738f, 0.52865535f, -1.4541738f, 0.52865535f});
  near(HighShelfFilterEffect().left, {1.0f, -1.4541738f, 0.52865535f, -1.4541738f, 0.52865535f});
}

// The effect is taken by value, so each measurement starts from the state the caller passed and
// leaves the caller's effect untouched. The result is output level over input level, which ignores
// any shift in phase.
float filtered_rms(Effect effect, double frequency) {
  auto input = test::sine(8820, 2, frequency, 44100);
  std::vector<StereoFrame> in(8820), out(8820);
  for (size_t i = 0; i < in.size(); ++i) in[i] = {input[2 * i], input[2 * i]};
  process_effect(effect, in, out);
  return test::rms(out, true, 4410) / test::rms(in, true, 4410);
}

TEST(Biquad, LowPassKeepsLowsAndCutsHighs) {
  EXPECT_GT(filtered_rms(LowPassFilterEffect(), 100.0), 0.99f);
  EXPECT_LT(filtered_rms(LowPassFilterEffect(), 10000.0), 0.06f);
  EXPECT_LT(filtered_rms(HighPassFilterEffect(), 100.0), 0.01f);
  LowShelfFilterEffect shelf;
  shelf.gain = 4.0f;
  // The coefficients are derived from the parameters, so a new gain is not heard through them
  // until rebuild has run.
  shelf.rebuild();
  EXPECT_NEAR(filtered_rms(shelf, 30.0), 4.0f, 0.1f);
  EXPECT_NEAR(filtered_rms(shelf, 15000.0), 1.0f, 0.05f);
}

TEST(Reverb, WetOneFeedsEachSideFromItsOwnChannel) {
  Reverb reverb;
  reverb.dry = 0.0f;
  reverb.wet = 1.0f;
  // These two serve as the reference. The last argument, 0 and 23, makes left and right differ, so
  // mixed-up sides would be noticed.
  ChannelReverb left = ChannelReverb::make(reverb.fc, reverb.decay_time, 0);
  ChannelReverb right = ChannelReverb::make(reverb.fc, reverb.decay_time, 23);
  Effect effect = reverb;
  std::vector<StereoFrame> in(4000), out(4000);
  // One impulse, then silence. Both channels are averaged before the reverb, so it is fed (1 +
  // 0.5) / 2 = 0.75.
  in[0] = {1.0f, 0.5f};
  process_effect(effect, in, out);
  for (size_t i = 0; i < in.size(); ++i) {
    const float m = (in[i].left + in[i].right) * 0.5f;
    // feed changes the channel's state, so the reference has to be fed every frame once and in
    // order, the silent ones too.
    ASSERT_EQ(out[i].left, left.feed(m)) << i;
    ASSERT_EQ(out[i].right, right.feed(m)) << i;
  }
  // Half wet: both sides carry half of each channel.
  Reverb half;
  half.dry = 0.0f;
  half.wet = 0.5f;
  Effect h = half;
  ChannelReverb l2 = ChannelReverb::make(half.fc, half.decay_time, 0), r2 = ChannelReverb::make(half.fc, half.decay_time, 23);
  process_effect(h, in, out);
  for (size_t i = 0; i < 2000; ++i) {
    const float m = (in[i].left + in[i].right) * 0.5f;
    const float a = l2.feed(m), b = r2.feed(m);
    ASSERT_EQ(out[i].left, 0.5f * a + 0.5f * b);
    ASSERT_EQ(out[i].right, out[i].left);
  }
}

TEST(Reverb, NegativeOrNaNDecayNeverBlowsUp) {
  for (float decay : {-2.0f, 0.0f, NaN}) {
    Reverb reverb;
    reverb.set_decay_time(decay);
    // The value asked for is kept as it was given, even a NaN; what has to stay within limits is
    // the feedback derived from it.
    EXPECT_TRUE(std::isnan(decay) ? std::isnan(reverb.decay_time) : reverb.decay_time == decay);
    // A feedback of 1 or more would keep or raise the level on each pass through the delay line. A
    // NaN fails this check too, since comparing it gives false.
    for (const LpfComb& c : reverb.left.lp_fb_comb_filters) EXPECT_LT(c.feedback, 1.0f);
    Effect e = reverb;
    // One second of constant full-scale input lets the combs build up as far as their feedback
    // allows.
    std::vector<StereoFrame> in(44100, StereoFrame{1.0f, 1.0f}), out(44100);
    process_effect(e, in, out);
    EXPECT_LT(test::peak(out, true), 10.0f) << decay;
  }
}

// ---- Renderers.

SoundContextState context_with(SoundSource source) {
  // The first source added to a new state gets the handle (0, 1), which the tests below write out
  // by hand.
  SoundContextState state;
  // A source whose bus name is not in the graph is silent, so each one is sent to the root.
  source.bus = "Primary";
  state.add_source(std::move(source));
  return state;
}

SoundSource constant_source(float value = 0.5f) {
  // All samples are alike, so neither the position nor looping alters them, and the output shows
  // the gains directly.
  SoundSource s = playing(raw_buffer(std::vector<float>(50000, value), 1, 44100), true);
  return s;
}

struct PanCase {
  float spatial_blend, panning;
  Vector3 position;
  float left, right;
};

TEST(DefaultRenderer, PanningAndDirection) {
  // The gains are 1 + pan on the left and 1 - pan on the right. A source of 0.5 gives 0.5 on both
  // sides at pan 0, and 0.5 x 2 = 1 on the left at pan 1.
  const PanCase cases[] = {
      {0.0f, 0.0f, {}, 0.5f, 0.5f},
      {0.0f, 1.0f, {}, 1.0f, 0.0f},
      // One unit along the side axis: pan -1, all of it (times the distance gain) on the right.
      {1.0f, 0.0f, {1, 0, 0}, 0.0f, 1.0f},
      {1.0f, 0.0f, {-1, 0, 0}, 1.0f, 0.0f},
      // At the listener: the look axis, straight ahead.
      {1.0f, 0.0f, {0, 0, 0}, 0.5f, 0.5f},
  };
  for (const PanCase& c : cases) {
    SoundSource s = constant_source();
    s.spatial_blend = c.spatial_blend;
    s.panning = c.panning;
    s.position = c.position;
    SoundContextState state = context_with(std::move(s));
    auto out = mix(state);
    // The first block of a new source is not faded in, so frame 100 already has the full gain.
    EXPECT_NEAR(out[100].left, c.left, 1e-6) << c.panning << " " << c.position.x;
    EXPECT_NEAR(out[100].right, c.right, 1e-6) << c.panning << " " << c.position.x;
  }
}

TEST(DefaultRenderer, TurnedListenerHearsTheSameSourceOnTheOtherSide) {
  SoundSource s = constant_source();
  s.spatial_blend = 1.0f;
  s.position = Vector3(0, 0, 1);  // ahead of an unturned listener
  SoundContextState state = context_with(std::move(s));
  // Turned a quarter to the left: its right ear now points to +z.
  state.listener.basis = Matrix3(Vector3(0, 0, 1), Vector3(0, 1, 0), Vector3(-1, 0, 0));
  // The source at +z now lies along the first vector of the basis, the side axis, and so gives the
  // same levels as one at (1, 0, 0) for an unturned listener.
  auto out = mix(state);
  EXPECT_NEAR(out[10].right, 1.0f, 1e-6);
  EXPECT_NEAR(out[10].left, 0.0f, 1e-6);
}

TEST(DefaultRenderer, GainChangeRampsAcrossTheNextBlockStoppingOneStepShort) {
  SoundContextState state = context_with(constant_source(1.0f));
  Handle<SoundSource> h(0, 1);
  state.source_mut(h).spatial_blend = 0.0f;
  // This block fixes the gain that the next one ramps away from.
  mix(state);
  state.source_mut(h).gain = 0.0f;
  auto out = mix(state);
  const size_t n = out.size();
  // Frame i of n has the gain 1 - i / n, so the last of 2052 frames still has 1 / 2052. The next
  // block begins exactly at 0, and no value is repeated where the blocks meet.
  for (size_t i = 0; i < n; i += 500) EXPECT_NEAR(out[i].left, 1.0f - static_cast<float>(i) / n, 1e-5) << i;
  EXPECT_GT(out[n - 1].left, 0.0f);
  EXPECT_EQ(mix(state)[0].left, 0.0f);
}

TEST(HrtfRenderer, SourceOnTheRightIsLouderOnTheRightAlsoForATurnedListener) {
  for (bool turned : {false, true}) {
    SoundSource s = constant_source();
    s.spatial_blend = 1.0f;
    s.position = turned ? Vector3(0, 0, -1) : Vector3(1, 0, 0);
    SoundContextState state = context_with(std::move(s));
    state.renderer = HrtfRenderer(test::sphere_resource(test::axis_sphere()));
    // Turned a quarter to the right: the right ear points to -z.
    if (turned) state.listener.basis = Matrix3(Vector3(0, 0, -1), Vector3(0, 1, 0), Vector3(1, 0, 0));
    // The levels are read from the second block, when the filters already have a block of the
    // sound behind them.
    mix(state);
    auto out = mix(state);
    // The test sphere gives the near ear 0.9 and the far ear 0.1 of the source's 0.5, which makes
    // 0.45 and 0.05.
    EXPECT_NEAR(out[1000].right, 0.45f, 1e-4) << turned;
    EXPECT_NEAR(out[1000].left, 0.05f, 1e-4) << turned;
  }
}

TEST(HrtfRenderer, KemarSphereSeparatesTheEars) {
  std::optional<HrirSphere> sphere = test::kemar_sphere();
  ASSERT_TRUE(sphere) << "build the kemar_hrir target";
  // Both sides are tried, so a swap of the ears, or one ear being louder throughout, cannot pass.
  for (float side : {1.0f, -1.0f}) {
    SoundSource s = playing(raw_buffer(test::sine(50000, 1, 700.0, 44100), 1, 44100), true);
    s.spatial_blend = 1.0f;
    s.position = Vector3(side, 0, 0.2f);
    SoundContextState state = context_with(std::move(s));
    state.renderer = HrtfRenderer(test::sphere_resource(*sphere));
    mix(state);
    auto out = mix(state);
    const float l = test::rms(out, true), r = test::rms(out, false);
    if (side > 0) EXPECT_GT(r, 2.0f * l);
    else EXPECT_GT(l, 2.0f * r);
  }
}

TEST(HrtfRenderer, MovingSourceChangesItsFilterWithoutSeams) {
  // A seam where one response gives way to the next is a click: broadband power far above the
  // tone. Turning smoothly keeps it near the window's own floor.
  std::optional<HrirSphere> sphere = test::kemar_sphere();
  ASSERT_TRUE(sphere) << "build the kemar_hrir target";
  // The same limit holds for a slow and a fast turn, so a large change of response between two
  // blocks has to be as free of clicks as a small one.
  for (double degrees_per_block : {1.0, 20.0}) {
    const test::EarLevels above = test::moving_sine_above_1k(*sphere, degrees_per_block);
    EXPECT_LT(above.left_db, -90.0) << degrees_per_block;
    EXPECT_LT(above.right_db, -90.0) << degrees_per_block;
  }
}

TEST(HrtfRenderer, BeforeTheSphereLoadsOnlyTheFlatPartIsHeard) {
  for (float blend : {1.0f, 0.25f}) {
    SoundSource s = constant_source(1.0f);
    s.spatial_blend = blend;
    SoundContextState state = context_with(std::move(s));
    state.renderer = HrtfRenderer(HrirSphereResource(UntypedResource::new_pending(Uuid::from_u128(5, 6), ResourceKind::External)));
    auto out = mix(state);
    // The flat part has the weight 1 - blend: nothing at a blend of 1 and 0.75 at 0.25. The
    // missing sphere must not hold back that part.
    EXPECT_NEAR(out[7].left, 1.0f - blend, 1e-6);
  }
}

// ---- Buses and the context.

TEST(BusGraph, EffectsRunInOrderAndAParentActsOnWhatItsChildrenAdd) {
  SoundContextState state = context_with(constant_source(1.0f));
  state.source_mut(Handle<SoundSource>(0, 1)).spatial_blend = 0.0f;
  state.source_mut(Handle<SoundSource>(0, 1)).bus = "Music";
  AudioBus music("Music");
  music.effects = {Attenuate{0.5f}, Attenuate{0.5f}};
  state.bus_graph.add_bus(std::move(music), state.bus_graph.root());
  // A second child with no source of its own would show a root that is rendered once per child, as
  // the doubling would then be applied twice.
  state.bus_graph.add_bus(AudioBus("Silent"), state.bus_graph.root());
  state.bus_graph.bus_mut(state.bus_graph.root())->effects = {Attenuate{2.0f}};
  auto out = mix(state);
  // 1 x 0.25 from the child, doubled once by the root: the root renders once, after its children.
  EXPECT_NEAR(out[10].left, 0.5f, 1e-6);
  state.bus_graph.bus_mut(*state.bus_graph.find_bus_by_name("Music"))->gain = 0.0f;
  // Unlike a source's gain, a bus's gain acts at once and is not ramped across the block.
  EXPECT_EQ(mix(state)[10].left, 0.0f);
}

TEST(BusGraph, TwoBusesOfOneNameTakeTheFirstAndAnUnknownBusIsSilentAndStill) {
  SoundContextState state = context_with(constant_source(1.0f));
  Handle<SoundSource> h(0, 1);
  state.source_mut(h).spatial_blend = 0.0f;
  AudioBus a("Fx"), b("Fx");
  // The second bus of the name is mute, so hearing the source at full level shows that the first
  // one took it.
  b.gain = 0.0f;
  state.bus_graph.add_bus(std::move(a), state.bus_graph.root());
  state.bus_graph.add_bus(std::move(b), state.bus_graph.root());
  state.source_mut(h).bus = "Fx";
  EXPECT_EQ(mix(state)[3].left, 1.0f);
  state.source_mut(h).bus = "Nowhere";
  const double pos = state.source_mut(h).buf_read_pos;
  EXPECT_EQ(mix(state)[3].left, 0.0f);
  // A source without a bus is not rendered, so its position stands still and it goes on from there
  // once its bus exists.
  EXPECT_EQ(state.source_mut(h).buf_read_pos, pos);
}

TEST(BusGraph, RemovingABusKeepsItsChildrenInTheTree) {
  AudioBusGraph g;
  auto mid = g.add_bus(AudioBus("Mid"), g.root());
  auto leaf = g.add_bus(AudioBus("Leaf"), mid);
  EXPECT_TRUE(g.remove_bus(mid).has_value());
  // The child is hung under the parent of the bus that went away, here the root. The root itself
  // has no such place to pass children to and cannot be removed.
  EXPECT_EQ(g.bus(leaf)->parent_bus, g.root());
  EXPECT_TRUE(g.is_tree());
  EXPECT_FALSE(g.remove_bus(g.root()).has_value());
}

TEST(SoundContext, StoppedPlayOnceSourcesLeaveAtTheNextRenderUnlessPaused) {
  SoundEngine engine;
  SoundContext context;
  engine.add_context(context);
  Handle<SoundSource> once, kept;
  {
    // The state is held for this scope, so it is let go before the engine renders the same
    // context.
    auto s = context.state();
    SoundSource a = constant_source(), b = constant_source();
    a.play_once = true;
    a.status = b.status = SoundStatus::Stopped;
    once = s->add_source(std::move(a));
    kept = s->add_source(std::move(b));
    s->paused = true;
  }
  // The block starts out filled with 9, so a zero afterwards shows that render clears it even when
  // its one context is paused.
  std::vector<StereoFrame> block(MIXING_BLOCK_FRAMES, StereoFrame{9.0f, 9.0f});
  engine.state()->render(block);
  EXPECT_EQ(block[0].left, 0.0f);
  // A paused context does not tidy up either: the stopped source goes at the first render after
  // the pause.
  EXPECT_TRUE(context.state()->is_valid_source(once));
  context.state()->paused = false;
  engine.state()->render(block);
  EXPECT_FALSE(context.state()->is_valid_source(once));
  EXPECT_TRUE(context.state()->is_valid_source(kept));
}

TEST(SoundContext, DeepCloneContinuesIndependently) {
  SoundContext a;
  Handle<SoundSource> h = a.state()->add_source([] {
    SoundSource s = constant_source();
    s.bus = "Primary";
    return s;
  }());
  mix(*a.state());
  // The clone takes over the position 2052. Mixing it once more moves it to 4104, while the
  // original stays where it was.
  SoundContext b = a.deep_clone();
  EXPECT_FALSE(a.same_state(b));
  mix(*b.state());
  EXPECT_EQ(a.state()->source_mut(h).buf_read_pos, 2052.0);
  EXPECT_EQ(b.state()->source_mut(h).buf_read_pos, 4104.0);
}

// One source with a value that is not a finite number must not reach the bus: a reverb would keep
// the NaN in its delay lines for good. It is silent for the blocks it has such a value, logged once,
// and heard again once its values are finite; the other source and the reverb tail go on as if the
// faulty one had left the context when it went wrong.
TEST(SoundContext, SourceWithANonFiniteValueIsSilentWhileTheMixAndTheReverbStayFinite) {
  constexpr float INF = std::numeric_limits<float>::infinity();
  struct Case {
    const char* name;
    std::function<void(SoundSource&)> spoil;
  };
  const Case cases[] = {
      {"position NaN", [](SoundSource& s) { s.position.y = NaN; }},
      {"position infinite", [](SoundSource& s) { s.position.x = INF; }},
      {"gain NaN", [](SoundSource& s) { s.gain = NaN; }},
      {"gain infinite", [](SoundSource& s) { s.gain = INF; }},
      {"panning NaN", [](SoundSource& s) { s.panning = NaN; }},
      {"spatial blend NaN", [](SoundSource& s) { s.spatial_blend = NaN; }},
      {"pitch NaN", [](SoundSource& s) { s.pitch = static_cast<double>(NaN); }},
      {"pitch infinite", [](SoundSource& s) { s.pitch = static_cast<double>(INF); }},
  };
  constexpr size_t GOOD = 3, BAD = 5, AFTER = 10;
  for (bool hrtf : {false, true})
    for (const Case& c : cases) [&] {
      SCOPED_TRACE(std::string(c.name) + (hrtf ? " hrtf" : " panned"));
      // The source's name appears in its log line, so counting the lines with that name counts the
      // reports about this source.
      const std::string name = std::string("faulty: ") + c.name + (hrtf ? " hrtf" : "");
      // Called twice to get two equal mixes: one source is spoilt in the first and removed from
      // the second, which then shows what the other source and the reverb do alone.
      auto make = [&] {
        SoundContextState state;
        // The reverb sits on the root, where both sources meet, so one NaN let through would stay
        // in the output for later blocks.
        state.bus_graph.bus_mut(state.bus_graph.root())->effects = {Reverb{}};
        if (hrtf) state.renderer = HrtfRenderer(test::sphere_resource(test::axis_sphere()));
        SoundSource tone = playing(raw_buffer(test::sine(30000, 1, 330.0, 44100), 1, 44100), true);
        tone.bus = "Primary";
        state.add_source(std::move(tone));
        SoundSource faulty = constant_source(0.5f);
        faulty.name = name;
        faulty.bus = "Primary";
        faulty.spatial_blend = 1.0f;
        faulty.position = Vector3(1, 0, 0);
        const Handle<SoundSource> handle = state.add_source(std::move(faulty));
        return std::pair(std::move(state), handle);
      };
      auto [spoilt, h] = make();
      auto [reference, r] = make();
      test::LogCapture log;
      for (size_t block = 0; block < GOOD + BAD + AFTER; ++block) {
        if (block == GOOD) {
          c.spoil(spoilt.source_mut(h));
          // The reference loses its copy in the same block, so from here on its output is what the
          // spoilt mix must give.
          reference.remove_source(r);
        }
        if (block == GOOD + BAD) {
          // Back to the values it started with.
          SoundSource& s = spoilt.source_mut(h);
          s.position = Vector3(1, 0, 0);
          s.gain = 1.0f;
          s.panning = 0.0f;
          s.spatial_blend = 1.0f;
          s.pitch = 1.0;
        }
        const std::vector<StereoFrame> out = mix(spoilt);
        const std::vector<StereoFrame> want = mix(reference);
        for (size_t i = 0; i < out.size(); ++i)
          ASSERT_TRUE(std::isfinite(out[i].left) && std::isfinite(out[i].right)) << "block " << block << " frame " << i;
        if (block >= GOOD && block < GOOD + BAD) {
          // Exact equality: the faulty source is left out from the first frame of the block, with
          // no fade of its former gain.
          ASSERT_EQ(out, want) << "block " << block;
        } else if (block >= GOOD + BAD) {
          // The reference never gets its source back, so a difference is the sign that the
          // repaired one sounds again.
          EXPECT_NE(out, want) << "block " << block << ": the source is heard again";
        }
      }
      // One line for five faulty blocks: the report is not repeated while the value stays bad.
      EXPECT_EQ(log.count(name), 1u);
    }();
}

TEST(SoundEngine, ContextsAddUpAndRemovalTakesTheFirstSharedEntry) {
  SoundEngine engine;
  SoundContext a, b;
  for (SoundContext* c : {&a, &b}) {
    SoundSource s = constant_source(1.0f);
    s.spatial_blend = 0.0f;
    s.bus = "Primary";
    c->state()->add_source(std::move(s));
  }
  engine.add_context(a);
  engine.add_context(b);
  // The same context is entered twice on purpose. Each entry is rendered, so a, b and a again add
  // up to 3.
  engine.add_context(a);
  std::vector<StereoFrame> block(MIXING_BLOCK_FRAMES);
  engine.state()->render(block);
  EXPECT_EQ(block[0].left, 3.0f);  // above full scale: clipping is the device's
  engine.remove_context(a);
  EXPECT_EQ(engine.state()->contexts.size(), 2u);
  // Taking the first entry of a leaves b, then a, so b is now in front. Removing a context that
  // was not added changes nothing.
  EXPECT_TRUE(engine.state()->contexts[0].same_state(b));
  engine.remove_context(SoundContext());
  EXPECT_EQ(engine.state()->contexts.size(), 2u);
  // No device was opened here, and destroying it must be harmless all the same, twice over.
  engine.destroy_audio_output_device();
  engine.destroy_audio_output_device();
}

TEST(AudioOutputDevice, SixteenBitConversionClipsAndSilencesNaN) {
  const float in[] = {0.0f, 0.5f, 1.0f, 2.0f, -1.0f, -2.0f, NaN};
  int16_t out[7];
  AudioOutputDevice::convert(in, out);
  // The scale is 32,767 with the fraction cut off, so 0.5 becomes 16,383 from 16,383.5. That is
  // why -1 gives -32,767, while -2 is clipped to the type's lowest value, -32,768.
  EXPECT_EQ(std::vector<int16_t>(out, out + 7), (std::vector<int16_t>{0, 16383, 32767, 32767, -32767, -32768, 0}));
}

}  // namespace
}  // namespace tesmo
