#include "sound/context.hpp"

#include "core/fatal.hpp"

namespace tesmo {

void SoundContextState::render(std::span<StereoFrame> output) {
  const size_t n = output.size();
  for (auto [handle, source] : sources.iter_mut()) {
    if (source.play_once && source.status == SoundStatus::Stopped) (void)sources.free(handle);
  }
  bus_graph.prepare(n);
  for (auto [handle, source] : sources.iter_mut()) {
    (void)handle;
    if (source.status != SoundStatus::Playing) continue;
    std::optional<Handle<AudioBus>> bus = bus_graph.find_bus_by_name(source.bus);
    if (!bus) continue;  // silent, and it keeps its position
    source.render(n);
    render_source(renderer, source, listener, distance_model, bus_graph.bus_mut(*bus)->ping_pong_buffer.input());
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
    auto target = lock_with_timeout(*copy);
    *target = *guard;
  }
  return SoundContext(std::move(copy));
}

}  // namespace tesmo
