// Debug texts and error texts of the sound types, as logs and diagnostics show them.
#include <gtest/gtest.h>

#include "sound/testing/fixtures.hpp"

namespace tesmo {
namespace {

// Checks the two texts of an error: message() is a sentence for people, while debug_text() names
// the kind, with its payload in brackets if it has one. A nested codec error is printed in full
// inside the outer kind.
TEST(SoundError, TextsAndDebugForms) {
  EXPECT_EQ(SoundError::failed_to_initialize_device("x").message(), "failed to initialize device. reason: x");
  EXPECT_EQ(SoundError(SoundError::Kind::NoBackend).message(), "no backend implemented for current platform");
  EXPECT_EQ(SoundError(SoundError::Kind::NoBackend).debug_text(), "NoBackend");
  EXPECT_EQ(SoundError::math_error("m").debug_text(), "MathError(\"m\")");
  EXPECT_EQ(SoundError::decoder(CodecError::unsupported_codec()).debug_text(),
            "DecoderError(CodecError(Unsupported(\"core (codec):unsupported codec\")))");
  EXPECT_EQ(SoundError(SoundError::Kind::BufferIsNotLoaded).message(), "a buffer is not loaded yet");
}

TEST(SoundDebug, EffectsBiquadsAndTheBusGraph) {
  EXPECT_EQ(debug_text(Effect(Attenuate{1.0f})), "Attenuate(Attenuate { gain: 1.0 })");
  const std::string lp = debug_text(Effect(LowPassFilterEffect()));
  // rfind with position 0 can match only at the start, so this is a prefix test; the coefficients
  // that follow b0 are left open. On failure the whole text is printed.
  EXPECT_EQ(lp.rfind("LowPassFilter(LowPassFilterEffect { cutoff_frequency_hz: 2200.0, gain: 1.0, quality: 0.5, "
                     "left: Biquad { b0: ", 0), 0u)
      << lp;
  // Follows from the usual low-pass formula at 44,100 Hz: w = 2 pi * 2200 / 44100 = 0.3134 and,
  // with quality 0.5, a2 = (1 - sin w) / (1 + sin w) = 0.6917 / 1.3083 = 0.5287. A change to the
  // default cutoff or quality changes this text.
  EXPECT_NE(lp.find("a2: 0.5286554, prev1: 0.0, prev2: 0.0 }"), std::string::npos) << lp;
  const std::string reverb = debug_text(Effect(Reverb()));
  EXPECT_NE(reverb.find("left: ChannelReverb { fc: 0.25615, sample_rate: 44100, stereo_spread: 0, lp_fb_comb_filters: "
                        "[LpfComb { low_pass: OnePole { a: "),
            std::string::npos);
  // The fragment ends at the first sample, so the length of the delay line is not fixed by it.
  EXPECT_NE(reverb.find("delay_line: DelayLine { samples: SamplesContainer([0.0"), std::string::npos);
  AudioBusGraph graph;
  // Compares the whole text of a new graph. The pool entry 0:1 and the root handle name the same
  // index and generation, while the root's own parent has generation 0. The ping-pong buffers
  // appear by size, not by content.
  EXPECT_EQ(debug_text(graph),
            "AudioBusGraph { buses: Pool { 0:1: AudioBus { name: \"Primary\", effects: [], gain: 1.0, child_buses: [], "
            "parent_bus: [Idx: 0; Gen: 0], ping_pong_buffer: PingPongBuffer { Buffer1: 0 bytes, Buffer2: 0 bytes, "
            "FirstIsInput: true } } }, root: [Idx: 0; Gen: 1] }");
}

TEST(SoundDebug, RenderersBuffersAndSources) {
  EXPECT_EQ(debug_text(SoundRenderer()), "Default");
  EXPECT_EQ(debug_text(SoundRenderer(HrtfRenderer())), "HrtfRenderer(HrtfRenderer { hrir_resource: None, processor: None })");
  EXPECT_EQ(debug_text(SoundBuffer(GenericBuffer{{{0.5f}}, 1, 8000, 1})),
            "Generic(GenericBuffer { samples: Samples([0.5]), channel_count: 1, sample_rate: 8000, "
            "channel_duration_in_samples: 1 })");
  EXPECT_EQ(debug_text(SoundBuffer(StreamingBuffer{})),
            "Streaming(StreamingBuffer { generic: GenericBuffer { samples: Samples([]), channel_count: 0, "
            "sample_rate: 0, channel_duration_in_samples: 0 }, use_count: 0, streaming_source: Null })");
  // Two samples in two channels make one frame, which is why the decoder's text below reports a
  // duration of 1.
  auto decoder = Decoder::open(SoundDataSource::memory(test::wav_file({0.0f, 0.0f}, 2, 8000, test::WavSample::S16)));
  StreamingBuffer with_decoder;
  // The decoder is put in place directly, without StreamingBuffer::make, so no block is decoded
  // first.
  with_decoder.streaming_source.v = std::move(decoder).value();
  EXPECT_NE(debug_text(SoundBuffer(std::move(with_decoder)))
                .find("streaming_source: Decoder(Decoder { channel_count: 2, sample_rate: 8000, "
                      "channel_duration_in_samples: 1 })"),
            std::string::npos);
  const std::string source = debug_text(SoundSource());
  // The prefix stops at the position, and the check after it covers the last fields, so what lies
  // between can change without breaking this test.
  EXPECT_EQ(source.rfind("SoundSource { name: \"\", buffer: None, buf_read_pos: 0.0, playback_pos: 0.0, panning: 0.0, "
                         "pitch: 1.0, gain: 1.0, looping: false, spatial_blend: 1.0, resampling_multiplier: 1.0, "
                         "status: Stopped, bus: \"Master\", play_once: false, last_left_gain: None, last_right_gain: "
                         "None, frame_samples: [], prev_buffer_sample: (0.0, 0.0), radius: 1.0, position: ",
                         0),
            0u)
      << source;
  EXPECT_NE(source.find("prev_sampling_vector: [[0.0, 0.0, 1.0]], prev_distance_gain: None }"), std::string::npos)
      << source;
}

TEST(SoundDebug, ContextShowsItsStateOrThePlaceholderWhileLocked) {
  SoundContext context;
  const std::string text = debug_text(context);
  EXPECT_EQ(text.rfind("SoundContext { state: Some(Mutex { data: State { sources: Pool, listener: Listener { basis: ", 0),
            0u)
      << text;
  EXPECT_NE(text.find("serialization_options: SerializationOptions { skip_sources: false, skip_bus_graph: false } }, "
                      "poisoned: false, .. }) }"),
            std::string::npos)
      << text;
  // Holds the state's lock to the end of the test. Printing on this same thread must therefore not
  // wait for it, as the wait would never end; the text shows a placeholder instead. The full text
  // above has to be taken before this line.
  auto held = context.state();
  EXPECT_EQ(debug_text(context), "SoundContext { state: Some(Mutex { data: <locked>, poisoned: false, .. }) }");
  EXPECT_EQ(debug_text(SoundContext::without_state()), "SoundContext { state: None }");
}

}  // namespace
}  // namespace tesmo
