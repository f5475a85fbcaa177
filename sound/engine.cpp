/*
 * Mixes sound contexts into float blocks and plays them through an SDL audio device. SDL calls
 * feed on the device's thread; feed runs the stored callback, which locks the engine state and
 * renders the contexts, then converts the result to 16 bits. That thread needs the engine lock for
 * each block, so a device is taken out of the state under the lock but closed only after its
 * release.
 */
#include "sound/engine.hpp"

#include <SDL.h>

#include <algorithm>
#include <chrono>
#include <cmath>

namespace tesmo {

void AudioOutputDevice::convert(std::span<const float> in, std::span<int16_t> out) {
  const size_t n = std::min(in.size(), out.size());
  for (size_t i = 0; i < n; ++i) {
    // The cast truncates toward zero: 0.5 gives 16383.5 and so 16383. Clamping comes first because
    // converting an out-of-range float to an integer is undefined.
    const float s = in[i] * 32767.0f;
    // NaN compares false both ways and becomes silence rather than a wrapped value.
    out[i] = s >= 32767.0f ? int16_t{32767} : s <= -32768.0f ? int16_t{-32768} : s == s ? static_cast<int16_t>(s) : int16_t{0};
  }
}

void AudioOutputDevice::feed(void* user, uint8_t* stream, int length) {
  auto* self = static_cast<AudioOutputDevice*>(user);
  // SDL counts in bytes: 2052 stereo frames are 8208 bytes, or 4104 samples. The buffer only grows
  // and still holds older samples, so the callback must overwrite the whole block.
  const size_t samples = static_cast<size_t>(length) / sizeof(int16_t);
  if (self->block_.size() < samples) self->block_.resize(samples);
  std::span<float> block(self->block_.data(), samples);
  self->callback_(block);
  convert(block, std::span(reinterpret_cast<int16_t*>(stream), samples));
}

Result<std::unique_ptr<AudioOutputDevice>, std::string> AudioOutputDevice::open(size_t sample_rate, size_t channels,
                                                                              size_t frames_per_block,
                                                                              Callback callback) {
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0)
    return Err{std::string("Failed to initialize SDL audio. Reason: ") + SDL_GetError()};
  std::unique_ptr<AudioOutputDevice> device(new AudioOutputDevice());
  // Set before playback starts, as feed calls it through userdata. The object is on the heap, so
  // that pointer stays valid when the unique_ptr moves.
  device->callback_ = std::move(callback);
  device->block_.resize(channels * frames_per_block);
  SDL_AudioSpec want{};
  want.freq = static_cast<int>(sample_rate);
  want.format = AUDIO_S16SYS;
  want.channels = static_cast<Uint8>(channels);
  want.samples = static_cast<Uint16>(frames_per_block);
  want.callback = &AudioOutputDevice::feed;
  want.userdata = device.get();
  SDL_AudioSpec have{};
  // No changes allowed: SDL converts to whatever the hardware wants, and the callback always
  // gets blocks of exactly this shape.
  const SDL_AudioDeviceID id = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
  if (id == 0) {
    // Copied before the shutdown, which may change SDL's error text. device_ is still 0 here, so
    // the destructor doesn't quit the subsystem a second time.
    std::string reason = SDL_GetError();
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return Err{"Failed to open audio device. Reason: " + reason};
  }
  device->device_ = id;
  SDL_PauseAudioDevice(id, 0);
  return device;
}

AudioOutputDevice::~AudioOutputDevice() {
  if (device_ == 0) return;
  SDL_CloseAudioDevice(device_);
  SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

void SoundEngineState::render(std::span<StereoFrame> block) {
  // Contexts add to what the block holds, so it must start at zero; with no unpaused context it
  // stays silent.
  std::fill(block.begin(), block.end(), StereoFrame{});
  for (const SoundContext& context : contexts) {
    auto state = context.state();
    const auto start = std::chrono::steady_clock::now();
    if (!state->paused) state->render(block);
    state->render_duration =
        std::max(std::chrono::nanoseconds(0), std::chrono::steady_clock::now() - start);
  }
}

Result<void, std::string> SoundEngine::initialize_audio_output_device() {
  // The callback holds a share of the state, and the state owns the device, so the state lives at
  // least until the device is taken out.
  std::shared_ptr<PoisonMutex<SoundEngineState>> shared = state_;
  auto open = [&] {
    return AudioOutputDevice::open(MIXING_SAMPLE_RATE, 2, MIXING_BLOCK_FRAMES, [shared](std::span<float> block) {
      auto state = lock_with_timeout(*shared);
      state->render(std::span(reinterpret_cast<StereoFrame*>(block.data()), block.size() / 2));
    });
  };
  auto device = open();
  if (device.is_err()) {
    // Several SDL drivers (the dummy and disk ones among them) hold one device at a time: the
    // old one is closed first and the opening tried again.
    bool had_device = false;
    {
      auto state = this->state();
      had_device = state->output_device != nullptr;
    }
    if (!had_device) return Err{std::move(device).error()};
    // If the second try fails too, the engine is left without a device.
    destroy_audio_output_device();
    device = open();
    if (device.is_err()) return Err{std::move(device).error()};
  }
  std::unique_ptr<AudioOutputDevice> replaced;
  {
    auto state = this->state();
    replaced = std::exchange(state->output_device, std::move(device).value());
  }
  // Closing joins the old feed thread, which may be waiting for the engine lock.
  replaced.reset();
  return {};
}

void SoundEngine::destroy_audio_output_device() {
  std::unique_ptr<AudioOutputDevice> device;
  {
    auto state = this->state();
    device = std::move(state->output_device);
  }
  device.reset();
}

// Duplicates are not checked: a context added twice is rendered twice per block and needs two
// removals.
void SoundEngine::add_context(const SoundContext& context) { state()->contexts.push_back(context); }

void SoundEngine::remove_context(const SoundContext& context) {
  auto state = this->state();
  auto& list = state->contexts;
  auto it = std::find_if(list.begin(), list.end(), [&](const SoundContext& c) { return c.same_state(context); });
  if (it != list.end()) list.erase(it);
}

}  // namespace tesmo
