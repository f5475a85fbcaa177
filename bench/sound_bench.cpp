// Mixing cost as a share of real time: 64 panned and 16 HRTF sources through our mixer, and the
// same through OpenAL Soft's offline (loopback) renderer for comparison. One iteration is one
// block of 2052 frames at 44,100 Hz; the "rt_share" counter is the block's CPU time (of the
// mixing thread, so other load on the machine does not count) over the 46.5 ms of sound it makes.
#define AL_ALEXT_PROTOTYPES  // the loopback device's functions, declared by alext.h
#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alext.h>
#include <benchmark/benchmark.h>

#include <time.h>

#include <chrono>
#include <cmath>
#include <fstream>
#include <iterator>
#include <vector>

#include "sound/sound.hpp"

namespace {

using namespace tesmo;

constexpr size_t PANNED = 64;
constexpr size_t HRTF = 16;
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

SoundBufferResource buffer(std::vector<float> samples) {
  auto b = SoundBuffer::new_generic(SoundDataSource::raw(44100, 1, std::move(samples)));
  return SoundBufferResource(UntypedResource::new_ok(Uuid::from_u128(0, 1), ResourceKind::Embedded,
                                                     std::make_unique<SoundBuffer>(std::move(b).value())));
}

void fill(SoundContext& context, size_t count, double hz0) {
  auto s = context.state();
  for (size_t i = 0; i < count; ++i) {
    SoundSource src = SoundSourceBuilder()
                          .with_buffer(buffer(tone(44100 * 3, hz0 + 13.0 * i)))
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

void BM_Tesmo_64Panned16Hrtf(benchmark::State& state) {
  std::ifstream in("data/kemar.hrir", std::ios::binary);
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  auto sphere = HrirSphere::from_bytes(bytes, 44100);
  if (sphere.is_err()) return state.SkipWithError("data/kemar.hrir missing: run from the build folder");
  SoundEngine engine;
  SoundContext panned, hrtf;
  fill(panned, PANNED, 200.0);
  fill(hrtf, HRTF, 300.0);
  hrtf.state()->renderer = HrtfRenderer(HrirSphereResource(UntypedResource::new_ok(
      Uuid::from_u128(0, 2), ResourceKind::Embedded, std::make_unique<HrirSphereResourceData>(std::move(sphere).value()))));
  engine.add_context(panned);
  engine.add_context(hrtf);
  std::vector<StereoFrame> block(MIXING_BLOCK_FRAMES);
  engine.state()->render(block);  // builds the HRTF processor
  double seconds = 0.0;
  for (auto _ : state) {
    const double t0 = thread_seconds();
    engine.state()->render(block);
    seconds += thread_seconds() - t0;
    benchmark::DoNotOptimize(block.data());
  }
  report(state, seconds);
}
BENCHMARK(BM_Tesmo_64Panned16Hrtf)->Unit(benchmark::kMicrosecond);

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

void BM_OpenAlSoft_64Panned16Hrtf(benchmark::State& state) {
  AlDevice panned(false, PANNED, 200.0);
  AlDevice hrtf(true, HRTF, 300.0);
  if (!panned.device || !hrtf.device) return state.SkipWithError("no OpenAL Soft loopback device");
  state.SetLabel(hrtf.hrtf_on() ? "hrtf on" : "hrtf unavailable");
  std::vector<float> block(MIXING_BLOCK_FRAMES * 2);
  double seconds = 0.0;
  for (auto _ : state) {
    const double t0 = thread_seconds();
    alcMakeContextCurrent(panned.context);
    alcRenderSamplesSOFT(panned.device, block.data(), MIXING_BLOCK_FRAMES);
    alcMakeContextCurrent(hrtf.context);
    alcRenderSamplesSOFT(hrtf.device, block.data(), MIXING_BLOCK_FRAMES);
    seconds += thread_seconds() - t0;
    benchmark::DoNotOptimize(block.data());
  }
  report(state, seconds);
}
BENCHMARK(BM_OpenAlSoft_64Panned16Hrtf)->Unit(benchmark::kMicrosecond);

}  // namespace
