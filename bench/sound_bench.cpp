// Mixing cost: 16, 64 and 256 panned or HRTF sources through our mixer, and the same tones and
// positions through OpenAL Soft's offline (loopback) renderer, both resampling linearly. One
// iteration is one block of 2052 frames at 44,100 Hz, timed as the mixing thread's CPU time, so
// other load on the machine does not count; "rt_share" is that over the 46.5 ms of sound it
// makes. HRTF runs with the 512-tap KEMAR sphere and with a 32-tap cut of it, the length of
// OpenAL Soft's built-in set.
//
// BM_HrtfMovingSine measures the filter seams of a moving source: a 440 Hz sine at 2 m circling
// the listener by the given degrees per block; "above_1k_db" is the share of the output's power
// above 1 kHz (Blackman-Harris window, 65,536 frames).
#define AL_ALEXT_PROTOTYPES  // the loopback device's functions, declared by alext.h
#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alext.h>
#include <benchmark/benchmark.h>

#include <time.h>

#include <cmath>
#include <optional>
#include <string_view>
#include <vector>

#include "sound/sound.hpp"
#include "sound/testing/fixtures.hpp"

namespace {

using namespace tesmo;

constexpr double BLOCK_SECONDS = static_cast<double>(MIXING_BLOCK_FRAMES) / MIXING_SAMPLE_RATE;
std::vector<float> tone(size_t frames, double hz) {
  std::vector<float> out(frames);
  for (size_t i = 0; i < frames; ++i) out[i] = 0.1f * static_cast<float>(std::sin(2 * M_PI * hz * i / 44100.0));
  return out;
}

Vector3 place(size_t i, size_t n) {
  const double a = 2 * M_PI * static_cast<double>(i) / static_cast<double>(n);
  return Vector3(static_cast<float>(5 * std::cos(a)), 0.5f, static_cast<float>(5 * std::sin(a)));
}

void fill(SoundContext& context, size_t count, double hz0) {
  auto s = context.state();
  for (size_t i = 0; i < count; ++i) {
    SoundSource src = SoundSourceBuilder()
                          .with_buffer(test::raw_buffer(tone(44100 * 3, hz0 + 13.0 * i), 1, 44100))
                          .with_status(SoundStatus::Playing)
                          .with_looping(true)
                          .with_position(place(i, count))
                          .with_pitch(i % 3 == 0 ? 1.0 : 1.0 + 0.01 * i)  // most sources resample
                          .build()
                          .value();
    s->add_source(std::move(src));
  }
}

double thread_seconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

void report(benchmark::State& state, double seconds) {
  state.counters["rt_share"] = seconds / static_cast<double>(state.iterations()) / BLOCK_SECONDS;
}

// Times each block on the calling thread's CPU clock.
template <class Render>
void run_blocks(benchmark::State& state, Render&& render) {
  render();  // builds what the first block builds (the HRTF processor)
  double seconds = 0.0;
  for (auto _ : state) {
    const double t0 = thread_seconds();
    render();
    const double dt = thread_seconds() - t0;
    seconds += dt;
    state.SetIterationTime(dt);
  }
  report(state, seconds);
}

void tesmo_mix(benchmark::State& state, std::optional<HrirSphere> sphere, bool effects = false) {
  const size_t count = static_cast<size_t>(state.range(0));
  SoundEngine engine;
  SoundContext context;
  fill(context, count, 200.0);
  if (sphere) context.state()->renderer = HrtfRenderer(test::sphere_resource(std::move(*sphere)));
  if (effects) {
    // Every source through a bus of its own that filters, reverberates and attenuates, and the
    // root shelving what comes up.
    auto s = context.state();
    AudioBus fx("Fx");
    fx.effects = {LowPassFilterEffect(), Reverb(), Attenuate{0.5f}};
    s->bus_graph.add_bus(std::move(fx), s->bus_graph.root());
    s->bus_graph.bus_mut(s->bus_graph.root())->effects = {HighShelfFilterEffect()};
    for (auto [handle, source] : s->sources.iter_mut()) {
      source.bus = "Fx";
      (void)handle;
    }
  }
  engine.add_context(context);
  std::vector<StereoFrame> block(MIXING_BLOCK_FRAMES);
  run_blocks(state, [&] {
    engine.state()->render(block);
    benchmark::DoNotOptimize(block.data());
  });
}

void BM_Tesmo_Panned(benchmark::State& state) { tesmo_mix(state, std::nullopt); }
void BM_Tesmo_Hrtf512(benchmark::State& state) {
  auto sphere = test::kemar_sphere();
  if (!sphere) return state.SkipWithError("data/kemar.hrir missing: run from the build folder");
  tesmo_mix(state, std::move(sphere));
}
void BM_Tesmo_Hrtf32(benchmark::State& state) {
  auto sphere = test::kemar_sphere();
  if (!sphere) return state.SkipWithError("data/kemar.hrir missing: run from the build folder");
  tesmo_mix(state, test::cut_sphere(std::move(*sphere), 32));
}
void BM_Tesmo_PannedThroughEffects(benchmark::State& state) { tesmo_mix(state, std::nullopt, true); }
BENCHMARK(BM_Tesmo_Panned)->Arg(16)->Arg(64)->Arg(256)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Tesmo_PannedThroughEffects)->Arg(1)->Arg(16)->Arg(64)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Tesmo_Hrtf512)->Arg(16)->Arg(64)->Arg(256)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Tesmo_Hrtf32)->Arg(16)->Arg(64)->Arg(256)->UseManualTime()->Unit(benchmark::kMicrosecond);

struct AlDevice {
  ALCdevice* device = nullptr;
  ALCcontext* context = nullptr;
  std::vector<ALuint> sources, buffers;

  AlDevice(bool hrtf, size_t count, double hz0) {
    device = alcLoopbackOpenDeviceSOFT(nullptr);
    if (!device) return;
    const ALCint attrs[] = {ALC_FREQUENCY, 44100, ALC_FORMAT_CHANNELS_SOFT, ALC_STEREO_SOFT, ALC_FORMAT_TYPE_SOFT,
                            ALC_FLOAT_SOFT, ALC_HRTF_SOFT, hrtf ? ALC_TRUE : ALC_FALSE, 0};
    context = alcCreateContext(device, attrs);
    alcMakeContextCurrent(context);
    // Our sources resample linearly; so do these.
    ALint linear = -1;
    if (alIsExtensionPresent("AL_SOFT_source_resampler")) {
      const ALint n = alGetInteger(AL_NUM_RESAMPLERS_SOFT);
      for (ALint r = 0; r < n; ++r)
        if (std::string_view(alGetStringiSOFT(AL_RESAMPLER_NAME_SOFT, r)).find("Linear") != std::string_view::npos) linear = r;
    }
    sources.resize(count);
    buffers.resize(count);
    alGenSources(static_cast<ALsizei>(count), sources.data());
    alGenBuffers(static_cast<ALsizei>(count), buffers.data());
    for (size_t i = 0; i < count; ++i) {
      std::vector<float> t = tone(44100 * 3, hz0 + 13.0 * i);
      std::vector<int16_t> pcm(t.size());
      for (size_t k = 0; k < t.size(); ++k) pcm[k] = static_cast<int16_t>(t[k] * 32767);
      alBufferData(buffers[i], AL_FORMAT_MONO16, pcm.data(), static_cast<ALsizei>(pcm.size() * 2), 44100);
      alSourcei(sources[i], AL_BUFFER, static_cast<ALint>(buffers[i]));
      alSourcei(sources[i], AL_LOOPING, AL_TRUE);
      const Vector3 p = place(i, count);
      alSource3f(sources[i], AL_POSITION, p.x, p.y, -p.z);
      alSourcef(sources[i], AL_PITCH, i % 3 == 0 ? 1.0f : 1.0f + 0.01f * static_cast<float>(i));
      if (linear >= 0) alSourcei(sources[i], AL_SOURCE_RESAMPLER_SOFT, linear);
      alSourcePlay(sources[i]);
    }
  }
  bool hrtf_on() const {
    ALCint status = 0;
    alcGetIntegerv(device, ALC_HRTF_SOFT, 1, &status);
    return status == ALC_TRUE;
  }
  ~AlDevice() {
    if (!device) return;
    alcMakeContextCurrent(context);
    alDeleteSources(static_cast<ALsizei>(sources.size()), sources.data());
    alDeleteBuffers(static_cast<ALsizei>(buffers.size()), buffers.data());
    alcMakeContextCurrent(nullptr);
    alcDestroyContext(context);
    alcCloseDevice(device);
  }
};

void openal_mix(benchmark::State& state, bool hrtf) {
  AlDevice device(hrtf, static_cast<size_t>(state.range(0)), 200.0);
  if (!device.device) return state.SkipWithError("no OpenAL Soft loopback device");
  if (hrtf) state.SetLabel(device.hrtf_on() ? "hrtf on" : "hrtf unavailable");
  std::vector<float> block(MIXING_BLOCK_FRAMES * 2);
  alcMakeContextCurrent(device.context);
  run_blocks(state, [&] {
    alcRenderSamplesSOFT(device.device, block.data(), MIXING_BLOCK_FRAMES);
    benchmark::DoNotOptimize(block.data());
  });
}
void BM_OpenAlSoft_Panned(benchmark::State& state) { openal_mix(state, false); }
void BM_OpenAlSoft_Hrtf(benchmark::State& state) { openal_mix(state, true); }
BENCHMARK(BM_OpenAlSoft_Panned)->Arg(16)->Arg(64)->Arg(256)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_OpenAlSoft_Hrtf)->Arg(16)->Arg(64)->Arg(256)->UseManualTime()->Unit(benchmark::kMicrosecond);

void BM_HrtfMovingSine(benchmark::State& state) {
  auto sphere = test::kemar_sphere();
  if (!sphere) return state.SkipWithError("data/kemar.hrir missing: run from the build folder");
  const double degrees = static_cast<double>(state.range(0));
  if (state.range(1) != 0) sphere = test::cut_sphere(std::move(*sphere), 32);
  test::EarLevels above;
  for (auto _ : state) above = test::moving_sine_above_1k(*sphere, degrees);
  state.counters["left_above_1k_db"] = above.left_db;
  state.counters["right_above_1k_db"] = above.right_db;
}
BENCHMARK(BM_HrtfMovingSine)->Args({0, 0})->Args({1, 0})->Args({20, 0})->Args({0, 1})->Args({1, 1})->Args({20, 1})
    ->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
