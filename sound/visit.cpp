// Readers never merge into what is there: pools and lists are emptied, the renderer reset and a
// context read into a fresh state. A few failures are dropped so older or partial scenes still
// load: inside "Sources", "BusGraph", a source's "Bus" and an HRTF renderer's "HrirResource".
#include "sound/visit.hpp"

#include "core/log.hpp"
#include "core/visitor/visit.hpp"
#include "sound/meta.hpp"

namespace tesmo {

// Stores and loads the sound types with one function per type for both directions: the visitor
// either writes the fields it is given or fills them. Each function opens a named region, held by
// a local until it returns, and passes its fields on in turn; where a loaded value needs choosing,
// checking or deriving, it asks is_reading(). SoundContext::visit is the way in for a whole
// context. It goes through the shared state, written once per visitor and locked while visited, to
// the listener, sources, bus graph and renderer.
VisitResult visit(SoundStatus& status, std::string_view name, Visitor& visitor) {
  return visit<SoundStatus>(status, name, visitor);
}
VisitResult visit(DistanceModel& model, std::string_view name, Visitor& visitor) {
  // The explicit template argument limits the call to templates. A plain visit(model, name,
  // visitor) would choose this same function and recurse without end.
  return visit<DistanceModel>(model, name, visitor);
}

VisitResult visit(SoundListener& listener, std::string_view name, Visitor& visitor) {
  auto region = TESMO_TRY(visitor.enter_region(name));
  TESMO_TRY_VOID(visit(listener.basis, "Basis", visitor));
  return visit(listener.position, "Position", visitor);
}

// The first failing field ends the visit, so a failed read can leave the source partly filled.
// "Bus" is the exception: its result is dropped, and a source stored without it keeps the bus name
// it had before.
VisitResult visit(SoundSource& s, std::string_view name, Visitor& visitor) {
  auto region = TESMO_TRY(visitor.enter_region(name));
  TESMO_TRY_VOID(visit(s.name, "Name", visitor));
  TESMO_TRY_VOID(visit(s.buffer_slot.raw(), "Buffer", visitor));
  TESMO_TRY_VOID(visit(s.buf_read_pos, "BufReadPos", visitor));
  TESMO_TRY_VOID(visit(s.playback_pos, "PlaybackPos", visitor));
  TESMO_TRY_VOID(visit(s.panning, "Panning", visitor));
  TESMO_TRY_VOID(visit(s.pitch, "Pitch", visitor));
  TESMO_TRY_VOID(visit(s.gain, "Gain", visitor));
  TESMO_TRY_VOID(visit(s.looping, "Looping", visitor));
  TESMO_TRY_VOID(visit(s.spatial_blend, "SpatialBlend", visitor));
  TESMO_TRY_VOID(visit(s.resampling_multiplier, "ResamplingMultiplier", visitor));
  TESMO_TRY_VOID(visit(s.status, "Status", visitor));
  (void)visit(s.bus, "Bus", visitor);
  TESMO_TRY_VOID(visit(s.play_once, "PlayOnce", visitor));
  TESMO_TRY_VOID(visit(s.radius, "Radius", visitor));
  TESMO_TRY_VOID(visit(s.position, "Position", visitor));
  TESMO_TRY_VOID(visit(s.max_distance, "MaxDistance", visitor));
  return visit(s.rolloff_factor, "RolloffFactor", visitor);
}

VisitResult visit(Biquad& b, std::string_view name, Visitor& visitor) {
  auto region = TESMO_TRY(visitor.enter_region(name));
  TESMO_TRY_VOID(visit(b.b0, "B0", visitor));
  TESMO_TRY_VOID(visit(b.b1, "B1", visitor));
  TESMO_TRY_VOID(visit(b.b2, "B2", visitor));
  TESMO_TRY_VOID(visit(b.a1, "A1", visitor));
  TESMO_TRY_VOID(visit(b.a2, "A2", visitor));
  // The filter's history is stored too, so a loaded filter goes on from where it stopped.
  TESMO_TRY_VOID(visit(b.prev1, "Prev1", visitor));
  return visit(b.prev2, "Prev2", visitor);
}

namespace {
template <size_t... I>
void emplace_effect(Effect& effect, size_t id, std::index_sequence<I...>) {
  ((id == I ? (void)effect.template emplace<I>() : (void)0), ...);
}
}  // namespace

VisitResult visit(Effect& effect, std::string_view name, Visitor& visitor) {
  auto region = TESMO_TRY(visitor.enter_region(name));
  // The id is the alternative's position in the variant, so reordering the alternatives would
  // change the meaning of stored effects.
  uint32_t id = static_cast<uint32_t>(effect.index());
  TESMO_TRY_VOID(visit(id, "Id", visitor));
  if (visitor.is_reading()) {
    // Checked before emplacing, so an unknown id leaves the old effect untouched.
    if (id >= std::variant_size_v<Effect>) return Err{unknown_id_error("tesmo_sound::effects::Effect", id)};
    emplace_effect(effect, id, std::make_index_sequence<std::variant_size_v<Effect>>{});
  }
  auto payload = TESMO_TRY(visitor.enter_region("0"));
  return std::visit(
      [&](auto& e) -> VisitResult {
        using E = std::decay_t<decltype(e)>;
        if constexpr (std::is_same_v<E, Attenuate>) {
          return visit(e.gain, "Gain", visitor);
        } else if constexpr (std::is_same_v<E, Reverb>) {
          TESMO_TRY_VOID(visit(e.dry, "Dry", visitor));
          TESMO_TRY_VOID(visit(e.wet, "Wet", visitor));
          TESMO_TRY_VOID(visit(e.decay_time, "DecayTime", visitor));
          TESMO_TRY_VOID(visit(e.fc, "Fc", visitor));
          // Comb filters and delay lines are not stored. They are derived again here, which has to
          // wait until DecayTime and Fc are read.
          if (visitor.is_reading()) e.rebuild();
          return {};
        } else {
          // Takes every remaining alternative. A new effect without these members fails to compile
          // here until it gets a branch of its own.
          TESMO_TRY_VOID(visit(e.cutoff_frequency_hz, "CutoffFrequencyHz", visitor));
          TESMO_TRY_VOID(visit(e.gain, "Gain", visitor));
          TESMO_TRY_VOID(visit(e.quality, "Quality", visitor));
          TESMO_TRY_VOID(visit(e.left, "Left", visitor));
          return visit(e.right, "Right", visitor);
        }
      },
      effect);
}

VisitResult visit(AudioBus& bus, std::string_view name, Visitor& visitor) {
  auto region = TESMO_TRY(visitor.enter_region(name));
  TESMO_TRY_VOID(visit(bus.name, "Name", visitor));
  TESMO_TRY_VOID(visit(bus.effects, "Effects", visitor));
  TESMO_TRY_VOID(visit(bus.gain, "Gain", visitor));
  // Links are stored in both directions, as the parent's list and the child's handle, so a stored
  // graph can contradict itself. The context state checks that after reading.
  TESMO_TRY_VOID(visit(bus.child_buses, "ChildBuses", visitor));
  return visit(bus.parent_bus, "ParentBus", visitor);
}

VisitResult visit(AudioBusGraph& graph, std::string_view name, Visitor& visitor) {
  auto region = TESMO_TRY(visitor.enter_region(name));
  TESMO_TRY_VOID(visit(graph.buses(), "Buses", visitor));
  return visit(graph.root_mut(), "Root", visitor);
}

VisitResult visit(SoundRenderer& renderer, std::string_view name, Visitor& visitor) {
  auto region = TESMO_TRY(visitor.enter_region(name));
  uint32_t id = static_cast<uint32_t>(renderer.index());
  TESMO_TRY_VOID(visit(id, "Id", visitor));
  if (visitor.is_reading()) {
    if (id == 0) {
      // Assigned even if the renderer already has this kind, so nothing of the old one remains.
      renderer = DefaultRenderer{};
    } else if (id == 1) {
      renderer = HrtfRenderer{};
    } else {
      return Err{unknown_id_error("tesmo_sound::renderer::Renderer", id)};
    }
  }
  auto* hrtf = std::get_if<HrtfRenderer>(&renderer);
  if (!hrtf) return {};
  auto payload = TESMO_TRY(visitor.enter_region("0"));
  VisitResult resource = visit(hrtf->hrir_resource, "HrirResource", visitor);
  // Logged and then dropped, so the renderer stays an HrtfRenderer and the rest of the context
  // still loads.
  if (resource.is_err()) Log::err("Operation failed! Reason: " + resource.error().to_string());
  return {};
}

VisitResult visit(SoundContextState& state, std::string_view name, Visitor& visitor) {
  if (visitor.is_reading()) {
    // Cleared before the region is entered, so old sources are gone even if that fails or
    // "Sources" is missing.
    state.sources = Pool<SoundSource>();
    state.renderer = DefaultRenderer{};
  }
  auto region = TESMO_TRY(visitor.enter_region(name));
  TESMO_TRY_VOID(visit(state.listener, "Listener", visitor));
  if (!state.serialization_options.skip_sources) (void)visit(state.sources, "Sources", visitor);
  // A missing region leaves the graph the state came with. For a context being read that is the
  // empty one from reading_state, which counts as a tree and is kept.
  if (!state.serialization_options.skip_bus_graph) {
    (void)visit(state.bus_graph, "BusGraph", visitor);
    // The mixer walks one tree from the root; anything else (a cycle, a dead parent, child
    // lists that disagree with the parents) could never be rendered as stored.
    if (visitor.is_reading() && !state.bus_graph.is_tree()) {
      Log::warn("The bus graph read from " + visitor.breadcrumbs() +
                " is not one tree from its root; the default graph is used instead.");
      state.bus_graph = AudioBusGraph();
    }
  }
  TESMO_TRY_VOID(visit(state.renderer, "Renderer", visitor));
  TESMO_TRY_VOID(visit(state.paused, "Paused", visitor));
  return visit(state.distance_model, "DistanceModel", visitor);
}

namespace {
// Writer and reader both give the visitor this name with the shared id, so the two sides must go
// on using the same text.
constexpr std::string_view STATE_TYPE_NAME = "Arc<Mutex<tesmo_sound::context::State>>";

// A fresh state as a reader fills it: an empty bus graph, the rest at the defaults.
std::shared_ptr<SoundContext::State> reading_state() {
  auto state = std::make_shared<SoundContext::State>();
  // A default graph already has its root bus. Starting from an empty one lets a context stored
  // without "BusGraph" read back as having no buses.
  lock_with_timeout(*state)->bus_graph = AudioBusGraph::empty();
  return state;
}

// Writes the state's contents at its first appearance in the visitor and the id alone after that.
// Reading mirrors this: an id seen before yields the state already loaded, a new one fills the
// state passed in.
VisitResult visit_shared_state(std::shared_ptr<SoundContext::State>& state, std::string_view name, Visitor& visitor) {
  auto region = TESMO_TRY(visitor.enter_region(name));
  if (!visitor.is_reading()) {
    Visitor::SharedNumber n = visitor.register_shared_for_write(state, STATE_TYPE_NAME);
    uint64_t id = n.number;
    TESMO_TRY_VOID(visit(id, "Id", visitor));
    if (!n.first) return {};
    // Looked at before locking, so a poisoned state gives the caller an error instead of being
    // stored.
    if (state->is_poisoned()) return Err{VisitError::poisoned_mutex()};
    auto guard = lock_with_timeout(*state);
    return visit(*guard, "ArcData", visitor);
  }
  uint64_t id = 0;
  TESMO_TRY_VOID(visit(id, "Id", visitor));
  if (id == 0) return Err{VisitError::unexpected_rc_null_index()};
  std::shared_ptr<void> known = TESMO_TRY(visitor.find_shared_for_read(id, STATE_TYPE_NAME));
  if (known) {
    // Points the caller at the state loaded earlier; the new one it passed in is given up.
    state = std::static_pointer_cast<SoundContext::State>(known);
    return {};
  }
  // Registered before its contents are read, so the same id met again inside them would find this
  // state.
  visitor.register_shared_for_read(id, state, STATE_TYPE_NAME);
  // The lambda ends the lock before the result is handled.
  VisitResult r = [&] {
    auto guard = lock_with_timeout(*state);
    return visit(*guard, "ArcData", visitor);
  }();
  // A later context with this id must not be given a half-read state.
  if (r.is_err()) visitor.unregister_shared(id);
  return r;
}
}  // namespace

VisitResult SoundContext::visit(std::string_view name, Visitor& visitor) {
  auto region = TESMO_TRY(visitor.enter_region(name));
  auto state_region = TESMO_TRY(visitor.enter_region("State"));
  uint8_t is_some = state_ ? 1 : 0;
  TESMO_TRY_VOID(tesmo::visit(is_some, "IsSome", visitor));
  if (!visitor.is_reading()) {
    if (state_) return visit_shared_state(state_, "Data", visitor);
    return {};
  }
  if (is_some == 0) {
    // Lets go of this context's share alone; other contexts holding the same state keep it.
    state_.reset();
    return {};
  }
  // Reading into a new state means a failure leaves this context as it was, and contexts that
  // share the old state do not see it change.
  std::shared_ptr<State> fresh = reading_state();
  TESMO_TRY_VOID(visit_shared_state(fresh, "Data", visitor));
  state_ = std::move(fresh);
  return {};
}

// Stores which kind the buffer is and none of its samples; reading replaces the kind with a new,
// default one.
VisitResult SoundBuffer::visit(std::string_view name, Visitor& visitor) {
  auto region = TESMO_TRY(visitor.enter_region(name));
  uint32_t id = static_cast<uint32_t>(kind.index());
  TESMO_TRY_VOID(tesmo::visit(id, "Id", visitor));
  if (visitor.is_reading()) {
    if (id == 0) {
      kind = GenericVariant{};
    } else if (id == 1) {
      kind = StreamingVariant{};
    } else {
      return Err{unknown_id_error(TYPE_NAME, id)};
    }
  }
  auto payload = TESMO_TRY(visitor.enter_region("0"));
  // The region is a local of the if statement, so it closes at once and is stored empty, as a
  // marker inside the payload.
  if (kind.index() == 1) auto generic = TESMO_TRY(visitor.enter_region("Generic"));
  return {};
}

// Enters its region and stores nothing in it, so reading does not restore or change the sphere.
VisitResult HrirSphereResourceData::visit(std::string_view name, Visitor& visitor) {
  auto region = TESMO_TRY(visitor.enter_region(name));
  return {};
}

}  // namespace tesmo
