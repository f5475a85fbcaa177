// The stored form of the sound types: round trips through both visitor forms, shared states,
// what is left out, and what a reader tolerates.
#include <gtest/gtest.h>

#include "core/visitor/visit.hpp"
#include "resource/testing/fakes.hpp"
#include "sound/testing/fixtures.hpp"

namespace tesmo {
namespace {

// Checks the stored form by writing objects into a Visitor, passing it through bytes and reading
// the result into other objects. This helper does the middle step: it saves as text or binary,
// then hands both kinds to the same load_from_bytes, so the reading visitor is built from bytes
// alone. The context tests start from one sample with values to recognise afterwards. Others write
// regions by hand, to produce input that the normal writers would not give: a field left out, an
// unknown id, an empty payload.
Visitor reread(const Visitor& written, bool text) {
  auto bytes = text ? [&] {
    std::string s = save_ascii_to_string(written);
    return std::vector<uint8_t>(s.begin(), s.end());
  }()
                    : save_binary_to_vec(written).value();
  return load_from_bytes(bytes).value();
}

// Builds the context that the tests store. The values set here are the ones the round trip
// compares later, so a change here needs the matching change there.
SoundContext sample_context() {
  SoundContext context;
  auto s = context.state();
  SoundSource a;
  a.name = "engine";
  a.gain = 0.25f;
  a.pitch = 1.5;
  a.status = SoundStatus::Paused;
  a.bus = "Music";
  a.position = Vector3(1, 2, 3);
  s->add_source(std::move(a));
  // Three sources are added and the second is removed, so the pool keeps three records with two
  // alive. That makes the free stack non-empty and gives the round trip something to compare
  // there.
  auto gone = s->add_source(SoundSource());
  s->add_source(SoundSource());
  s->remove_source(gone);  // a free record in the middle
  AudioBus music("Music");
  LowPassFilterEffect lp;
  lp.left.prev1 = 0.125f;
  Reverb reverb;
  reverb.decay_time = 3.0f;
  reverb.fc = 0.5f;
  // Derives the comb filters from the decay_time and fc set just above; without it the original
  // would not match the parameters it stores.
  reverb.rebuild();
  reverb.left.lp_fb_comb_filters[0].delay_line.samples[0] = 7.0f;  // not stored
  music.effects = {Attenuate{0.5f}, lp, reverb};
  music.gain = 0.75f;
  s->bus_graph.add_bus(std::move(music), s->bus_graph.root());
  s->listener.position = Vector3(4, 5, 6);
  s->distance_model = DistanceModel::ExponentDistance;
  s->paused = true;
  return context;
}

TEST(SoundContextVisit, RoundTripsThroughBothForms) {
  // false goes through the binary form, true through the text form; both must give the same
  // context.
  for (bool text : {false, true}) {
    SoundContext original = sample_context();
    Visitor w;
    ASSERT_TRUE(original.visit("Native", w).is_ok());
    Visitor r = reread(w, text);
    SoundContext back;
    ASSERT_TRUE(back.visit("Native", r).is_ok());
    auto s = back.state();
    auto o = original.state();
    EXPECT_EQ(s->sources.records().size(), 3u);
    EXPECT_EQ(s->sources.free_stack(), o->sources.free_stack());
    // The handle of the first source added must still find it in the loaded pool, since code may
    // hold handles across a save.
    const SoundSource& a = s->source_mut(Handle<SoundSource>(0, 1));
    EXPECT_EQ(a.name, "engine");
    EXPECT_EQ(a.gain, 0.25f);
    EXPECT_EQ(a.pitch, 1.5);
    EXPECT_EQ(a.status, SoundStatus::Paused);
    EXPECT_EQ(a.bus, "Music");
    EXPECT_EQ(a.position, Vector3(1, 2, 3));
    EXPECT_TRUE(s->bus_graph.is_tree());
    const AudioBus* music = s->bus_graph.bus(*s->bus_graph.find_bus_by_name("Music"));
    ASSERT_NE(music, nullptr);
    EXPECT_EQ(music->gain, 0.75f);
    ASSERT_EQ(music->effects.size(), 3u);
    EXPECT_EQ(std::get<Attenuate>(music->effects[0]).gain, 0.5f);
    EXPECT_EQ(std::get<LowPassFilterEffect>(music->effects[1]).left.prev1, 0.125f);
    const Reverb& reverb = std::get<Reverb>(music->effects[2]);
    EXPECT_EQ(reverb.decay_time, 3.0f);
    // The spread is not among the stored reverb fields, so this value comes from the new Reverb
    // made while reading.
    EXPECT_EQ(reverb.right.stereo_spread, 23u);
    EXPECT_EQ(reverb.left.lp_fb_comb_filters[0].delay_line.samples[0], 0.0f);
    // Feedback is not stored either. It must equal what make() derives from the stored fc 0.5 and
    // decay time 3.0, which shows that the reader rebuilt the filters.
    EXPECT_EQ(reverb.left.lp_fb_comb_filters[0].feedback,
              ChannelReverb::make(0.5f, 3.0f, 0).lp_fb_comb_filters[0].feedback);
    EXPECT_EQ(s->listener.position, Vector3(4, 5, 6));
    EXPECT_EQ(s->distance_model, DistanceModel::ExponentDistance);
    EXPECT_TRUE(s->paused);
  }
}

// Copying a context shares its state. The first visit writes the contents under "ArcData", the
// second writes just the id.
TEST(SoundContextVisit, SharedStateIsWrittenOnceAndReadBackShared) {
  SoundContext a = sample_context();
  SoundContext b = a;
  Visitor w;
  ASSERT_TRUE(a.visit("A", w).is_ok());
  ASSERT_TRUE(b.visit("B", w).is_ok());
  const std::string text = save_ascii_to_string(w);
  size_t arc = 0;
  // Searching on from at + 1 steps past the match just found; starting at the same position would
  // loop forever.
  for (size_t at = text.find("ArcData"); at != std::string::npos; at = text.find("ArcData", at + 1)) ++arc;
  EXPECT_EQ(arc, 1u);
  Visitor r = reread(w, false);
  // Both contexts are read through one visitor, because it is the visitor that remembers which
  // state belongs to an id.
  SoundContext ra, rb;
  ASSERT_TRUE(ra.visit("A", r).is_ok());
  ASSERT_TRUE(rb.visit("B", r).is_ok());
  EXPECT_TRUE(ra.same_state(rb));
}

TEST(SoundContextVisit, WithoutStateSkipSourcesAndMissingParts) {
  SoundContext none = SoundContext::without_state();
  Visitor w;
  ASSERT_TRUE(none.visit("Native", w).is_ok());
  Visitor r = reread(w, true);
  // A default context has a state, so the check below proves that reading removed it.
  SoundContext back;
  ASSERT_TRUE(back.visit("Native", r).is_ok());
  EXPECT_FALSE(back.has_state());

  SoundContext skipping = sample_context();
  // The options are not stored themselves. The reader therefore looks for both regions, and their
  // absence must not fail the load.
  skipping.state()->serialization_options.skip_sources = true;
  skipping.state()->serialization_options.skip_bus_graph = true;
  Visitor w2;
  ASSERT_TRUE(skipping.visit("Native", w2).is_ok());
  EXPECT_EQ(save_ascii_to_string(w2).find("Sources"), std::string::npos);
  Visitor r2 = reread(w2, false);
  SoundContext back2;
  ASSERT_TRUE(back2.visit("Native", r2).is_ok());
  EXPECT_EQ(back2.state()->sources.alive_count(), 0u);
  // No "BusGraph" region: an empty graph, no error.
  EXPECT_EQ(back2.state()->bus_graph.buses().alive_count(), 0u);
  EXPECT_TRUE(back2.state()->bus_graph.root().is_none());
}

// Writes by hand each field that a source requires, with "Bus" alone left out. Reading must
// succeed and keep the bus name that a new source starts with.
TEST(SoundSourceVisit, MissingBusReadsAsMaster) {
  Visitor w;
  {
    auto region = w.enter_region("Source").value();
    std::string name = "x";
    (void)visit(name, "Name", w);
    std::optional<SoundBufferResource> none;
    (void)visit(none, "Buffer", w);
    double d = 0.0;
    float f = 1.0f;
    bool b = false;
    (void)visit(d, "BufReadPos", w);
    (void)visit(d, "PlaybackPos", w);
    (void)visit(f, "Panning", w);
    (void)visit(d, "Pitch", w);
    (void)visit(f, "Gain", w);
    (void)visit(b, "Looping", w);
    (void)visit(f, "SpatialBlend", w);
    (void)visit(d, "ResamplingMultiplier", w);
    SoundSource s;
    (void)visit(s.status, "Status", w);
    (void)visit(b, "PlayOnce", w);
    (void)visit(f, "Radius", w);
    Vector3 p{};
    (void)visit(p, "Position", w);
    (void)visit(f, "MaxDistance", w);
    (void)visit(f, "RolloffFactor", w);
  }
  Visitor r = reread(w, false);
  SoundSource s;
  s.bus = "Other";
  SoundSource fresh;
  ASSERT_TRUE(visit(fresh, "Source", r).is_ok());
  EXPECT_EQ(fresh.bus, "Master");
  EXPECT_EQ(fresh.name, "x");
}

// Stores a region holding nothing but an id and reads it into value. An unknown id must be refused
// before any payload is looked for, so none is written.
template <class T>
VisitResult read_with_id(T& value, uint32_t id) {
  Visitor w;
  {
    auto region = w.enter_region("V").value();
    (void)visit(id, "Id", w);
  }
  Visitor r = reread(w, false);
  return visit(value, "V", r);
}

// Each id lies outside its type's range; for the renderer, 0 and 1 are known and 2 is the first
// refused. The message shows the last part of the type's name, without its namespaces.
TEST(SoundVisit, UnknownIdsNameTheirType) {
  Effect effect;
  EXPECT_EQ(read_with_id(effect, 8).error().to_string(), "user defined error: Unknown ID for type `Effect`: `8`");
  SoundRenderer renderer;
  EXPECT_EQ(read_with_id(renderer, 2).error().to_string(), "user defined error: Unknown ID for type `Renderer`: `2`");
  DistanceModel model = DistanceModel::LinearDistance;
  EXPECT_EQ(read_with_id(model, 4).error().to_string(),
            "user defined error: Unknown ID for type `DistanceModel`: `4`");
  // A refused id must leave the old value in place.
  EXPECT_EQ(model, DistanceModel::LinearDistance);
  SoundStatus status = SoundStatus::Paused;
  EXPECT_EQ(read_with_id(status, 3).error().to_string(), "user defined error: Unknown ID for type `Status`: `3`");
  SoundBuffer buffer;
  EXPECT_EQ(buffer.visit("V", *std::make_unique<Visitor>()).is_ok(), true);
}

// Looks at the regions themselves as well as the values read back, since other readers of the
// format depend on which regions exist.
TEST(SoundVisit, RendererAndBufferForms) {
  Visitor w;
  SoundRenderer renderer;
  ASSERT_TRUE(visit(renderer, "Renderer", w).is_ok());
  SoundBuffer generic;
  SoundBuffer streaming{StreamingBuffer{}};
  ASSERT_TRUE(generic.visit("G", w).is_ok());
  ASSERT_TRUE(streaming.visit("S", w).is_ok());
  const std::string text = save_ascii_to_string(w);
  EXPECT_NE(text.find("Renderer"), std::string::npos);
  Visitor r = reread(w, true);
  {
    auto region = r.enter_region("Renderer").value();
    // The default renderer stores its id and no payload region.
    EXPECT_FALSE(r.has_region("0"));
  }
  {
    auto region = r.enter_region("S").value();
    auto payload = r.enter_region("0").value();
    EXPECT_TRUE(r.has_region("Generic"));
  }
  // Starts as the generic kind, so a streaming result can come from the stored id alone.
  SoundBuffer read_back{GenericBuffer{}};
  ASSERT_TRUE(read_back.visit("S", r).is_ok());
  EXPECT_NE(read_back.streaming(), nullptr);
  // An HRTF renderer whose resource region is missing loads, with one error line.
  Visitor w2;
  {
    auto region = w2.enter_region("Renderer").value();
    uint32_t id = 1;
    (void)visit(id, "Id", w2);
    // Opens the payload and leaves it empty: entering "0" succeeds and the lookup of
    // "HrirResource" inside it fails.
    auto payload = w2.enter_region("0").value();
  }
  Visitor r2 = reread(w2, false);
  test::LogCapture log;
  SoundRenderer hrtf;
  ASSERT_TRUE(visit(hrtf, "Renderer", r2).is_ok());
  EXPECT_TRUE(std::holds_alternative<HrtfRenderer>(hrtf));
  EXPECT_EQ(log.count("[ERROR]: Operation failed! Reason: "), 1u);
}

TEST(SoundVisit, ABusGraphThatIsNotOneTreeIsReplacedByTheDefault) {
  SoundContext context = sample_context();
  {
    // The block ends the use of the state before context.visit, which locks that state itself.
    auto s = context.state();
    auto music = *s->bus_graph.find_bus_by_name("Music");
    s->bus_graph.bus_mut(music)->parent_bus = Handle<AudioBus>(7, 1);  // a dead parent
  }
  Visitor w;
  // Writing does not check the graph, so the broken parent reaches the stored form and it is the
  // reader that must notice it.
  ASSERT_TRUE(context.visit("Native", w).is_ok());
  Visitor r = reread(w, false);
  test::LogCapture log;
  SoundContext back;
  ASSERT_TRUE(back.visit("Native", r).is_ok());
  auto s = back.state();
  // The default graph has one bus, its root, so "Music" is gone along with the bad link.
  EXPECT_EQ(s->bus_graph.buses().alive_count(), 1u);
  EXPECT_EQ(s->bus_graph.bus(s->bus_graph.root())->name, "Primary");
  EXPECT_EQ(log.count("[WARNING]: "), 1u);
}

}  // namespace
}  // namespace tesmo
