/*
 * Mixes one block of a scene's sound. Finished play-once sources are freed first, then each
 * playing source is rendered into the input buffer of the bus it names, and the bus graph runs
 * last to turn those buffers into output. render takes no lock itself; state() is the locked way
 * to the data, and deep_clone goes through it too.
 */
#include "sound/context.hpp"

#include <cmath>

#include "core/fatal.hpp"
#include "core/hash.hpp"
#include "core/log.hpp"

namespace tesmo {

void SoundContextState::render(std::span<StereoFrame> output) {
  const size_t n = output.size();
  for (auto [handle, source] : sources.iter_mut()) {
    // A source that reaches Stopped later in this call stays in the pool until the next one.
    if (source.play_once && source.status == SoundStatus::Stopped) (void)sources.free(handle);
  }
  bus_graph.prepare(n);
  for (auto [handle, source] : sources.iter_mut()) {
    if (source.status != SoundStatus::Playing) continue;
    std::optional<Handle<AudioBus>> bus = bus_graph.find_bus_by_name(source.bus);
    if (!bus) continue;  // silent, and it keeps its position
    // A pitch that is not finite gives no next position: the source stays where it is.
    if (std::isfinite(source.pitch)) source.render(n);
    if (!render_source(renderer, source, listener, distance_model, bus_graph.bus_mut(*bus)->ping_pong_buffer.input()))
      Log::err_once(fx_mix(fx_mix(reinterpret_cast<uintptr_t>(this), handle.index), handle.generation),
                    "Sound source \"" + source.name +
                        "\" is silent: its position, gain, panning, spatial blend or pitch (or the listener's position "
                        "or axes) is not a finite number.");
  }
  bus_graph.render(output);
}

PoisonGuard<SoundContextState> SoundContext::state() const {
  if (!state_) fatal("The sound context has no state!");
  return lock_with_timeout(*state_);
}

SoundContext SoundContext::deep_clone() const {
  auto guard = state();
  auto copy = std::make_shared<State>();
  {
    // The inner scope releases the copy's lock before the new context takes it over.
    auto target = lock_with_timeout(*copy);
    *target = *guard;
  }
  return SoundContext(std::move(copy));
}

}  // namespace tesmo
