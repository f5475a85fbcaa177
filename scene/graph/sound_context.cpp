/*
 * Copies, visits and prints a scene's sound state; copying and printing go through the state's
 * lock, while visiting only opens its region.
 */
#include "scene/graph/sound_context.hpp"

#include "core/reflect/debug.hpp"
#include "core/visitor/visitor.hpp"
#include "scene/graph/physics.hpp"

namespace tesmo {

// A new context has its own mutex, so the assignment can hold both locks at once without waiting
// for itself.
SceneSoundContext SceneSoundContext::deep_clone() const {
  SceneSoundContext copy;
  *copy.state() = *state();
  return copy;
}

VisitResult SceneSoundContext::visit(std::string_view name, Visitor& visitor) const {
  auto region = visitor.enter_region(name);
  if (region.is_err()) return Err{std::move(region).error()};
  return {};
}

// "SoundContext { native: State { .. } }"; a state held elsewhere prints "<locked>".
void debug_form(DebugFormatter& f, const SceneSoundContext& context) {
  DebugRecord(f, "SoundContext")
      .field("native",
             [&](DebugFormatter& g) {
               // The guard lives until this lambda returns, so the three fields are printed from
               // one locked state.
               auto state = context.state();
               DebugRecord(g, "State")
                   .field("paused", [&](DebugFormatter& h) { debug_bool(h, state->paused); })
                   .field("skip_sources_when_serialized",
                          [&](DebugFormatter& h) { debug_bool(h, state->skip_sources_when_serialized); })
                   .field("render_duration",
                          [&](DebugFormatter& h) { debug_form(h, state->render_duration); })
                   .finish();
             })
      .finish();
}

}  // namespace tesmo
