// Debug forms of the sound types: derived from their fields in declaration order, with the few
// forms of their own (the HRTF processor, the ping-pong buffer, the streaming source).
#include "core/reflect/debug_chrono.hpp"
#include "core/reflect/math_reflect.hpp"
#include "core/reflect/pool_reflect.hpp"
#include "core/safelock_debug.hpp"
#include "resource/resource_reflect.hpp"
#include "sound/context.hpp"
#include "sound/meta.hpp"

// Each description pairs a C++ type with a path text, and the two names can differ:
// SoundContextState stands as State, SoundListener as Listener. Only the listed members take part,
// so the checked_ members of Reverb and Attenuate stay out, and a new member has to be added here
// to be described.
TESMO_DESCRIBE(tesmo::Biquad, "tesmo_sound::effects::filter::Biquad", "tesmo-sound", "", TESMO_FIELD(b0),
               TESMO_FIELD(b1), TESMO_FIELD(b2), TESMO_FIELD(a1), TESMO_FIELD(a2), TESMO_FIELD(prev1),
               TESMO_FIELD(prev2))
TESMO_DESCRIBE(tesmo::OnePole, "tesmo_sound::dsp::filters::OnePole", "tesmo-sound", "", TESMO_FIELD(a),
               TESMO_FIELD(b), TESMO_FIELD(last))
TESMO_DESCRIBE(tesmo::LpfComb, "tesmo_sound::dsp::filters::LpfComb", "tesmo-sound", "", TESMO_FIELD(low_pass),
               TESMO_FIELD(delay_line), TESMO_FIELD(feedback))
TESMO_DESCRIBE(tesmo::AllPass, "tesmo_sound::dsp::filters::AllPass", "tesmo-sound", "", TESMO_FIELD(delay_line),
               TESMO_FIELD(gain))
TESMO_DESCRIBE(tesmo::ChannelReverb, "tesmo_sound::effects::reverb::ChannelReverb", "tesmo-sound", "",
               TESMO_FIELD(fc), TESMO_FIELD(sample_rate), TESMO_FIELD(stereo_spread), TESMO_FIELD(lp_fb_comb_filters),
               TESMO_FIELD(all_pass_filters))
TESMO_DESCRIBE(tesmo::Reverb, "tesmo_sound::effects::reverb::Reverb", "tesmo-sound", "", TESMO_FIELD(dry),
               TESMO_FIELD(wet), TESMO_FIELD(decay_time), TESMO_FIELD(fc), TESMO_FIELD(left), TESMO_FIELD(right))
TESMO_DESCRIBE(tesmo::Attenuate, "tesmo_sound::effects::Attenuate", "tesmo-sound", "", TESMO_FIELD(gain))
TESMO_DESCRIBE(tesmo::FilterParams, "tesmo_sound::effects::filter::FilterEffect", "tesmo-sound", "",
               TESMO_FIELD(cutoff_frequency_hz), TESMO_FIELD(gain), TESMO_FIELD(quality), TESMO_FIELD(left),
               TESMO_FIELD(right))
TESMO_DESCRIBE(tesmo::AudioBus, "tesmo_sound::bus::AudioBus", "tesmo-sound", "", TESMO_FIELD(name),
               TESMO_FIELD(effects), TESMO_FIELD(gain), TESMO_FIELD(child_buses), TESMO_FIELD(parent_bus),
               TESMO_FIELD(ping_pong_buffer))
TESMO_DESCRIBE(tesmo::SoundListener, "tesmo_sound::listener::Listener", "tesmo-sound", "", TESMO_FIELD(basis),
               TESMO_FIELD(position))
TESMO_DESCRIBE(tesmo::SerializationOptions, "tesmo_sound::context::SerializationOptions", "tesmo-sound", "",
               TESMO_FIELD(skip_sources), TESMO_FIELD(skip_bus_graph))
TESMO_DESCRIBE(tesmo::SoundContextState, "tesmo_sound::context::State", "tesmo-sound", "", TESMO_FIELD(sources),
               TESMO_FIELD(listener), TESMO_FIELD(render_duration), TESMO_FIELD(renderer), TESMO_FIELD(bus_graph),
               TESMO_FIELD(distance_model), TESMO_FIELD(paused), TESMO_FIELD(serialization_options))

namespace tesmo {

// Declared before any use, so every derived form finds them.
void debug_form(DebugFormatter& f, const DelayLine& line);
// K is deduced from the argument, so this one template covers the six filter kinds.
template <FilterKind K>
void debug_form(DebugFormatter& f, const FilterEffect<K>& effect);
// Exact type only: each alternative converts to the variant and would land here again.
template <std::same_as<Effect> T>
void debug_form(DebugFormatter& f, const T& effect);
void debug_form(DebugFormatter& f, const PingPongBuffer& b);
void debug_form(DebugFormatter& f, const AudioBusGraph& graph);
void debug_form(DebugFormatter& f, const StereoFrame& frame);
// Exact type only: each alternative converts to the variant and would land here again.
template <std::same_as<SoundRenderer> T>
void debug_form(DebugFormatter& f, const T& renderer);
void debug_form(DebugFormatter& f, const SoundSource& s);

// Prints the samples one level deeper than the struct holds them, inside a tuple named
// SamplesContainer; last and pos follow as plain numbers.
void debug_form(DebugFormatter& f, const DelayLine& line) {
  DebugRecord(f, "DelayLine")
      .field("samples",
             [&](DebugFormatter& g) {
               DebugTuple(g, "SamplesContainer").value([&](DebugFormatter& h) { debug_value(h, line.samples); }).finish();
             })
      .field("last", [&](DebugFormatter& g) { debug_float(g, line.last); })
      .field("pos", [&](DebugFormatter& g) { debug_unsigned(g, line.pos); })
      .finish();
}

template <FilterKind K>
void debug_form(DebugFormatter& f, const FilterEffect<K>& effect) {
  // Indexed by the value of K, so the names must stand in the order of the FilterKind enumerators.
  // A seventh kind would read beyond the table until it gets a name here.
  static constexpr std::string_view NAMES[] = {"LowPassFilterEffect", "HighPassFilterEffect",
                                               "BandPassFilterEffect", "AllPassFilterEffect",
                                               "LowShelfFilterEffect", "HighShelfFilterEffect"};
  // The fields come from the description of FilterParams above and the name from K, so the kinds
  // share one field list yet can be told apart in the text.
  debug_record<FilterParams>(f, effect, NAMES[static_cast<size_t>(K)]);
}

template <std::same_as<Effect> T>
void debug_form(DebugFormatter& f, const T& effect) {
  // Indexed by effect.index(), so the order has to follow the alternatives of Effect. These names
  // lack the Effect ending: a low pass prints as LowPassFilter around a LowPassFilterEffect
  // record.
  static constexpr std::string_view NAMES[] = {"Attenuate",      "Reverb",         "LowPassFilter",
                                               "HighPassFilter", "BandPassFilter", "AllPassFilter",
                                               "LowShelfFilter", "HighShelfFilter"};
  DebugTuple t(f, NAMES[effect.index()]);
  // Adds the held effect as the tuple's single value. debug_value gets the concrete type, so a
  // filter reaches the template above and a reverb its description.
  std::visit([&](const auto& e) { t.value([&](DebugFormatter& g) { debug_value(g, e); }); }, effect);
  t.finish();
}

// Tells the size of the two buffers and which one is the input now, but not their frames, so a
// printed bus stays short.
void debug_form(DebugFormatter& f, const PingPongBuffer& b) {
  DebugRecord(f, "PingPongBuffer")
      .field("Buffer1", [&](DebugFormatter& g) { g.write(std::to_string(b.buffer1.size()) + " bytes"); })
      .field("Buffer2", [&](DebugFormatter& g) { g.write(std::to_string(b.buffer2.size()) + " bytes"); })
      .field("FirstIsInput", [&](DebugFormatter& g) { debug_bool(g, b.first_is_input); })
      .finish();
}

// Reads the graph through buses() and root(), so it needs no access to private members.
void debug_form(DebugFormatter& f, const AudioBusGraph& graph) {
  DebugRecord(f, "AudioBusGraph")
      .field("buses", [&](DebugFormatter& g) { debug_value(g, graph.buses()); })
      .field("root", [&](DebugFormatter& g) { debug_value(g, graph.root()); })
      .finish();
}

// A frame prints as a pair without field names, left first, which keeps long runs of frames
// compact.
void debug_form(DebugFormatter& f, const StereoFrame& frame) {
  DebugTuple(f, "")
      .value([&](DebugFormatter& g) { debug_float(g, frame.left); })
      .value([&](DebugFormatter& g) { debug_float(g, frame.right); })
      .finish();
}

// The index picks the form: 0 prints the bare word Null, while 1 and 2 hold pointers that are
// followed without a null test, so a source in either state must own its object.
void debug_form(DebugFormatter& f, const StreamingSource& source) {
  switch (source.v.index()) {
    case 0: f.write("Null"); break;
    case 1: {
      const Decoder& d = *std::get<1>(source.v);
      // debug_text() is called with its default argument, so the decoder's own text keeps the
      // plain form even when f prints the alternate one.
      DebugTuple(f, "Decoder").value([&](DebugFormatter& g) { g.write(d.debug_text()); }).finish();
      break;
    }
    // Meant for index 2; at any other index std::get<2> would throw. A producer that does not
    // override debug_text() prints as RawStreamingDataSource.
    default: {
      const RawStreamingDataSource& r = *std::get<2>(source.v);
      DebugTuple(f, "Raw").value([&](DebugFormatter& g) { g.write(r.debug_text()); }).finish();
      break;
    }
  }
}

template <std::same_as<SoundRenderer> T>
void debug_form(DebugFormatter& f, const T& renderer) {
  // get_if gives null unless the HRTF alternative is held, so whatever else the variant holds
  // prints as Default.
  const auto* hrtf = std::get_if<HrtfRenderer>(&renderer);
  if (!hrtf) {
    f.write("Default");
    return;
  }
  DebugTuple(f, "HrtfRenderer")
      .value([&](DebugFormatter& g) {
        // The name is written twice: the outer tuple stands for the variant's case, this record
        // for the value it holds.
        DebugRecord(g, "HrtfRenderer")
            .field("hrir_resource", [&](DebugFormatter& h) { debug_value(h, hrtf->hrir_resource); })
            .field("processor",
                   [&](DebugFormatter& h) {
                     // A missing processor prints None. A present one prints a fixed text, line
                     // break included, so nothing of its contents is shown.
                     if (!hrtf->processor) {
                       h.write("None");
                     } else {
                       DebugTuple(h, "Some").value([](DebugFormatter& k) { k.write("HrtfProcessor\n"); }).finish();
                     }
                   })
            .finish();
      })
      .finish();
}

// Lists the fields by hand, in the order they print. The buffer comes from an accessor rather than
// a member, and a field added to SoundSource does not show until it has a line here.
void debug_form(DebugFormatter& f, const SoundSource& s) {
  DebugRecord r(f, "SoundSource");
  // Shortens each line below to a name and a value. The inner closure holds value by reference, so
  // it has to run before this call returns.
  auto field = [&](std::string_view name, const auto& value) {
    r.field(name, [&](DebugFormatter& g) { debug_value(g, value); });
  };
  field("name", s.name);
  field("buffer", s.buffer());
  field("buf_read_pos", s.buf_read_pos);
  field("playback_pos", s.playback_pos);
  field("panning", s.panning);
  field("pitch", s.pitch);
  field("gain", s.gain);
  field("looping", s.looping);
  field("spatial_blend", s.spatial_blend);
  field("resampling_multiplier", s.resampling_multiplier);
  field("status", s.status);
  field("bus", s.bus);
  field("play_once", s.play_once);
  field("last_left_gain", s.last_left_gain);
  field("last_right_gain", s.last_right_gain);
  field("frame_samples", s.frame_samples);
  field("prev_buffer_sample", s.prev_buffer_sample);
  field("radius", s.radius);
  field("position", s.position);
  field("max_distance", s.max_distance);
  field("rolloff_factor", s.rolloff_factor);
  field("prev_left_samples", s.prev_left_samples);
  field("prev_right_samples", s.prev_right_samples);
  field("prev_sampling_vector", s.prev_sampling_vector);
  field("prev_distance_gain", s.prev_distance_gain);
  r.finish();
}

// Prints the kind alone, with the default options and no SoundBuffer record around it.
std::string SoundBuffer::debug_text() const { return debug_text_of(kind); }

// Printing a context never waits for its lock: a state held elsewhere prints as <locked>.
void debug_form(DebugFormatter& f, const SoundContext& context) {
  DebugRecord(f, "SoundContext")
      .field("state",
             [&](DebugFormatter& g) {
               // The test comes first because the other branch dereferences shared(). The mutex
               // itself is handed on, since state() would wait for the lock.
               if (!context.has_state()) {
                 g.write("None");
               } else {
                 DebugTuple(g, "Some").value([&](DebugFormatter& h) { debug_value(h, *context.shared()); }).finish();
               }
             })
      .finish();
}

// Goes through debug_form, so a context printed alone and one nested in another record share one
// form.
std::string debug_text(const SoundContext& context, bool alternate) {
  DebugOptions options;
  options.alternate = alternate;
  return render_debug([&](DebugFormatter& f) { debug_form(f, context); }, options);
}

std::string debug_text(const SoundSource& source, bool alternate) { return debug_text_of(source, alternate); }
std::string debug_text(const Effect& effect, bool alternate) { return debug_text_of(effect, alternate); }
std::string debug_text(const SoundRenderer& renderer, bool alternate) { return debug_text_of(renderer, alternate); }
std::string debug_text(const AudioBusGraph& graph, bool alternate) { return debug_text_of(graph, alternate); }
std::string debug_text(const SoundBuffer& buffer, bool alternate) { return debug_text_of(buffer.kind, alternate); }
// Takes no lock: a caller printing the state of a shared context must hold its guard until the
// call returns.
std::string debug_text(const SoundContextState& state, bool alternate) { return debug_text_of(state, alternate); }

}  // namespace tesmo
