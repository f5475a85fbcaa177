// The sound and listener nodes: defaults, reflection and stored form, and how they keep their
// graph's sound context in step (sources made, updated, moved, mirrored back and removed; the
// listener placed).
#include "scene/sound/sound.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "scene/sound/listener.hpp"
#include "sound/buffer.hpp"
#include "sound/data_source.hpp"
#include "scene/tests/kind_fixtures.hpp"
#include "sound/testing/fixtures.hpp"

namespace tesmo {
namespace {

constexpr float NaN = std::numeric_limits<float>::quiet_NaN();

// 44100 samples in one channel at 44100 Hz last one second, so the playback times of 250, 300 and
// 500 ms used below lie inside the buffer.
SoundBufferResource one_second() { return test::raw_buffer(std::vector<float>(44100, 0.5f), 1, 44100); }

// The resource is neither loaded nor failed. A test can commit data to it later to play the part
// of a finished load.
SoundBufferResource pending_buffer() {
  return SoundBufferResource(UntypedResource::new_pending(Uuid::new_v4(), ResourceKind::External));
}

// A stage whose update hands the graph its options, and reads the sound context.
struct SoundStage : test::Stage {
  // Kept between ticks, so a restriction that a test puts here holds for the updates that follow
  // too.
  GraphUpdateOptions options;
  // One graph update, in which node and source are brought into step. Tests write to one side,
  // call this, then look at the other.
  void tick() { graph.update(Vector2(1.0f), 0.0f, options); }
  // The guard holds the lock for as long as it lives. A test that gives it a name must end its
  // scope before the next tick, which works on the same context; an unnamed guard is gone at the
  // end of its statement.
  PoisonGuard<SoundContextState> state() { return graph.sound_context().state(); }
  // A copy of the node's source, taken under the lock.
  SoundSource source_of(const Sound& sound) { return state()->source_mut(sound.native()); }
};

TEST(SoundNode, DefaultsBuilderAndVariant) {
  Node made = new_default_sound();
  Node variant = sound_variants()[0].constructor();
  ASSERT_EQ(sound_variants().size(), 1u);
  EXPECT_EQ(sound_variants()[0].name, "Sound Source");
  EXPECT_EQ(variant->base().name_view(), "Sound Source");
  // The node from the plain constructor and the one from the variant list must agree in everything
  // but the name, so both go through the same checks.
  for (const Node* node : {&made, &variant}) {
    const Sound& s = *node->cast<Sound>();
    EXPECT_FALSE(s.buffer()->has_value());
    EXPECT_FALSE(*s.play_once());
    EXPECT_EQ(*s.gain(), 1.0f);
    EXPECT_EQ(*s.panning(), 0.0f);
    EXPECT_EQ(*s.status(), SoundStatus::Stopped);
    EXPECT_FALSE(*s.looping());
    EXPECT_EQ(*s.pitch(), 1.0);
    EXPECT_EQ(*s.radius(), 10.0f);
    EXPECT_EQ(*s.max_distance(), std::numeric_limits<float>::max());
    EXPECT_EQ(*s.rolloff_factor(), 1.0f);
    EXPECT_EQ(*s.playback_time(), 0.0f);
    EXPECT_EQ(*s.spatial_blend(), 1.0f);
    EXPECT_EQ(*s.audio_bus(), "Primary");
    EXPECT_TRUE(s.native().is_none());
    // These are the 14 reflected fields less "base". MODIFIED without NEED_SYNC means that a fresh
    // node has nothing waiting to be pushed to a source.
    EXPECT_EQ(test::inheritable_flags(s).size(), 13u);
    for (auto [name, flags] : test::inheritable_flags(s)) EXPECT_EQ(flags, VariableFlags::MODIFIED) << name;
    EXPECT_EQ(s.kind_uuid().to_string(), "28621735-8cd1-4fad-8faf-ecd24bf8aa99");
  }
  EXPECT_EQ(made->doc(), " Sound source.");
  EXPECT_EQ(made->local_bounds().max, Vector3(0.5f));
}

TEST(SoundNode, ReflectionNamesRangesAndSetters) {
  Sound sound;
  EXPECT_EQ(test::field_names(sound),
            (std::vector<std::string>{"base", "buffer", "play_once", "gain", "panning", "status", "looping", "pitch",
                                      "radius", "max_distance", "rolloff_factor", "playback_time", "spatial_blend",
                                      "audio_bus"}));
  // Rows are matched to the reflected fields by position, so a new field needs its row at the same
  // place. An empty optional expects the descriptor to state no limit or step.
  struct Range {
    std::string_view display;
    std::optional<double> min, max, step;
  };
  const Range ranges[] = {{"Base", {}, {}, {}},
                          {"Buffer", {}, {}, {}},
                          {"Play Once", {}, {}, {}},
                          {"Gain", 0.0, {}, 0.05},
                          {"Panning", -1.0, 1.0, 0.05},
                          {"Status", {}, {}, {}},
                          {"Looping", {}, {}, {}},
                          {"Pitch", 0.0, {}, 0.05},
                          {"Radius", 0.0, {}, 0.05},
                          {"Max Distance", 0.0, {}, 0.05},
                          {"Rolloff Factor", 0.0, {}, 0.05},
                          {"Playback Time", 0.0, {}, {}},
                          {"Spatial Blend", {}, {}, {}},
                          {"Audio Bus", {}, {}, {}}};
  sound.for_each_field([&](std::span<const FieldEntry> fields) {
    ASSERT_EQ(fields.size(), std::size(ranges));
    for (std::size_t i = 0; i < fields.size(); ++i) {
      EXPECT_EQ(fields[i].descriptor->display_name, ranges[i].display) << i;
      EXPECT_EQ(fields[i].descriptor->min_value, ranges[i].min) << i;
      EXPECT_EQ(fields[i].descriptor->max_value, ranges[i].max) << i;
      EXPECT_EQ(fields[i].descriptor->step, ranges[i].step) << i;
    }
    // Index 13 is the last of the 14 fields, the audio bus.
    EXPECT_EQ(fields[13].descriptor->description,
              " A name of a sound effect to which the sound will attach to when instantiated.");
  });
  // Assigning through reflection must act like the setter and raise NEED_SYNC as well, or an
  // edited value would not reach the source.
  SetFieldResult set = test::assign(sound, "gain", ReflectBox::make(0.5f));
  ASSERT_TRUE(set.is_ok());
  EXPECT_EQ(*sound.gain(), 0.5f);
  EXPECT_EQ(sound.gain().flags(), VariableFlags::MODIFIED | VariableFlags::NEED_SYNC);
  // A 32-bit float is refused and not widened. The refusal leaves the flags as they were, so
  // nothing is pushed for it.
  EXPECT_TRUE(test::assign(sound, "pitch", ReflectBox::make(0.5f)).is_err()) << "pitch is a 64-bit float";
  EXPECT_EQ(test::flags_of(sound, "pitch"), VariableFlags::MODIFIED);
}

TEST(SoundNode, StoredFormAndTheTwoOptionalKeys) {
  // The values differ from the defaults, so a key that is written but not read back shows up as a
  // mismatch.
  Sound sound = SoundBuilder(BaseBuilder().with_name("Horn"))
                    .with_gain(0.25f)
                    .with_pitch(1.5)
                    .with_status(SoundStatus::Playing)
                    .with_playback_time(2.5f)
                    .with_audio_bus("Music")
                    .build_sound();
  Visitor written;
  ASSERT_TRUE(sound.visit("Sound", written).is_ok());
  EXPECT_EQ(test::written_keys(written, {"Sound"}),
            (std::vector<std::string>{"Base", "Buffer", "PlayOnce", "Gain", "Panning", "Status", "Looping", "Pitch",
                                      "Radius", "MaxDistance", "RolloffFactor", "PlaybackTime", "SpatialBlend",
                                      "AudioBus"}));
  for (const auto& bytes : test::both_forms([&](Visitor& v) { ASSERT_TRUE(sound.visit("Sound", v).is_ok()); })) {
    Visitor reader = load_from_bytes(bytes).value();
    Sound read;
    ASSERT_TRUE(read.visit("Sound", reader).is_ok());
    EXPECT_EQ(read.base.name_view(), "Horn");
    EXPECT_EQ(*read.gain(), 0.25f);
    EXPECT_EQ(*read.pitch(), 1.5);
    EXPECT_EQ(*read.status(), SoundStatus::Playing);
    EXPECT_EQ(*read.playback_time(), 2.5f);
    EXPECT_EQ(*read.audio_bus(), "Music");
  }
  // A writer that knew neither "PlaybackTime" nor "AudioBus": the defaults stay, no error.
  Sound older = sound;
  // A variable without flags is left out when the node is written. Clearing two of them turns 14
  // keys into 12.
  older.for_each_field_mut([](std::span<const FieldEntryMut> fields) {
    for (const FieldEntryMut& e : fields)
      if (e.descriptor->name == "playback_time" || e.descriptor->name == "audio_bus")
        e.casts->as_inheritable_variable_mut(e.value, [](VariableAccess* v) { v->put_flags(VariableFlags::NONE); });
  });
  Visitor old_form;
  ASSERT_TRUE(older.visit("Sound", old_form).is_ok());
  EXPECT_EQ(test::written_keys(old_form, {"Sound"}).size(), 12u);
  for (const auto& bytes : test::both_forms([&](Visitor& v) { ASSERT_TRUE(older.visit("Sound", v).is_ok()); })) {
    Visitor reader = load_from_bytes(bytes).value();
    Sound read;
    ASSERT_TRUE(read.visit("Sound", reader).is_ok());
    // The copy still held "Music" and 2.5 when it was written. Getting "Primary" and 0 shows that
    // a missing key leaves the reader's own default alone, while the gain shows that the other
    // keys are still read.
    EXPECT_EQ(*read.audio_bus(), "Primary");
    EXPECT_EQ(*read.playback_time(), 0.0f);
    EXPECT_EQ(*read.gain(), 0.25f);
  }
}

TEST(SoundNode, TheFirstSyncMakesASourceFromTheNodesFields) {
  struct Case {
    float spatial_blend, playback_time;
    double pitch;
    float expected_blend;
    std::int64_t expected_time_ms;
  };
  const Case cases[] = {
      {0.0f, 0.5f, 1.0, 0.0f, 500},    // a plain stereo effect stays one
      {2.0f, -3.0f, -2.0, 1.0f, 0},    // blend clamped, a negative time starts at 0, pitch made positive
      {-1.0f, NaN, 0.5, 0.0f, 0},      // a time that is not a number starts at 0
  };
  for (const Case& c : cases) {
    // A fresh stage for each case keeps sources and log counts from adding up across the cases.
    SoundStage stage;
    test::LogCapture log;
    // No tick runs between this call and the checks, so adding the node must already include its
    // first sync.
    Sound& sound = stage.add<Sound>(SoundBuilder(test::placed({1, 2, 3}).with_name("Engine"))
                                        .with_buffer(one_second())
                                        .with_spatial_blend(c.spatial_blend)
                                        .with_playback_time(c.playback_time)
                                        .with_pitch(c.pitch)
                                        .with_panning(-4.0f)
                                        .with_status(SoundStatus::Playing)
                                        .with_audio_bus("Effects")
                                        .build_node());
    ASSERT_TRUE(sound.native().is_some());
    EXPECT_EQ(log.count("Native sound source was created for node: Engine"), 1u);
    const SoundSource source = stage.source_of(sound);
    EXPECT_EQ(source.spatial_blend, c.expected_blend);
    EXPECT_EQ(std::chrono::duration_cast<std::chrono::milliseconds>(source.playback_time()).count(),
              c.expected_time_ms);
    // The source gets the magnitude of the pitch: -2.0 on the node becomes 2.0.
    EXPECT_EQ(source.pitch, std::abs(c.pitch));
    // Creation hands the panning over as it is, -4 here, whereas a later set_panning(3) arrives at
    // the source as 1.
    EXPECT_EQ(source.panning, -4.0f) << "built unclamped";
    EXPECT_EQ(source.bus, "Effects");
    EXPECT_EQ(source.status, SoundStatus::Playing);
    EXPECT_FALSE(source.play_once);
    // The position comes from the node's transform and must be right from creation on, because
    // later syncs touch it just when the node moves.
    EXPECT_EQ(source.position, Vector3(1, 2, 3));
    EXPECT_EQ(source.radius, 10.0f);
  }
}

TEST(SoundNode, ChangesMadeThroughSettersReachTheSourceAtTheNextSyncAndPlainWritesDoNot) {
  SoundStage stage;
  Sound& sound = stage.add<Sound>(SoundBuilder(BaseBuilder()).with_buffer(one_second()).build_node());
  sound.set_gain(0.25f);
  // This value and the next two lie out of range on purpose: panning 3 arrives as 1, blend -2 as 0
  // and pitch -0.5 as 0.5.
  sound.set_panning(3.0f);
  sound.set_spatial_blend(-2.0f);
  sound.set_pitch(-0.5);
  sound.set_audio_bus("Music");
  sound.play();
  stage.tick();
  {
    auto state = stage.state();
    // The reference points into the locked state, so it ends with the guard at the close of this
    // block, before the next tick.
    const SoundSource& source = state->source_mut(sound.native());
    EXPECT_EQ(source.gain, 0.25f);
    EXPECT_EQ(source.panning, 1.0f);
    EXPECT_EQ(source.spatial_blend, 0.0f);
    EXPECT_EQ(source.pitch, 0.5);
    EXPECT_EQ(source.bus, "Music");
    EXPECT_EQ(source.status, SoundStatus::Playing);
  }
  // The sync has to clear NEED_SYNC once it has pushed a value; otherwise the same values would be
  // pushed again at each update and overwrite the source.
  for (auto [name, flags] : test::inheritable_flags(sound)) EXPECT_EQ(flags, VariableFlags::MODIFIED) << name;

  // Not through the setter: no flag, not pushed.
  const_cast<InheritableVariable<float>&>(sound.gain()).get_value_mut_silent() = 0.75f;
  stage.tick();
  // The node now holds 0.75, but the source keeps the 0.25 that came through the setter.
  EXPECT_EQ(stage.state()->source_mut(sound.native()).gain, 0.25f);

  // Stopping rewinds the source.
  stage.state()->source_mut(sound.native()).set_playback_time(std::chrono::milliseconds(300));
  sound.stop();
  stage.tick();
  // The guard may live to the end of the test, since no tick follows it.
  auto state = stage.state();
  EXPECT_EQ(state->source_mut(sound.native()).status, SoundStatus::Stopped);
  EXPECT_EQ(state->source_mut(sound.native()).playback_time().count(), 0);
}

TEST(SoundNode, TheSourcesStatusAndTimeFlowBackWithoutFlags) {
  SoundStage stage;
  Sound& sound = stage.add<Sound>(SoundBuilder(BaseBuilder()).with_buffer(one_second()).build_node());
  {
    auto state = stage.state();
    // Writing to the source directly stands in for playback that has moved on by itself; the node
    // has not been told.
    SoundSource& source = state->source_mut(sound.native());
    source.status = SoundStatus::Playing;
    source.set_playback_time(std::chrono::milliseconds(250));
  }
  stage.tick();
  EXPECT_EQ(*sound.status(), SoundStatus::Playing);
  // The source counts in a duration and the node in seconds, so 250 ms comes back as 0.25.
  EXPECT_FLOAT_EQ(*sound.playback_time(), 0.25f);
  // The values must be mirrored without raising NEED_SYNC. With it, the next sync would take them
  // for changes made on the node and push them back, setting a running source to an older time.
  EXPECT_EQ(sound.status().flags(), VariableFlags::MODIFIED);
  EXPECT_EQ(sound.playback_time().flags(), VariableFlags::MODIFIED);
}

TEST(SoundNode, DisablingRemovesTheSourceAndEnablingMakesANewOneFromThePlaybackTime) {
  SoundStage stage;
  test::LogCapture log;
  Sound& sound = stage.add<Sound>(
      SoundBuilder(BaseBuilder().with_name("Radio")).with_buffer(one_second()).with_playback_time(0.5f).build_node());
  // The handle is copied first because the node resets its own when the source goes. The copy lets
  // the test see that the source itself was freed and not merely forgotten.
  const Handle<SoundSource> first = sound.native();
  sound.base.set_enabled(false);
  // Disabling takes effect at the sync, so the source is looked for after the tick.
  stage.tick();
  EXPECT_TRUE(sound.native().is_none());
  EXPECT_FALSE(stage.state()->is_valid_source(first));
  EXPECT_EQ(log.count("Native sound source was removed for node: Radio"), 1u);

  sound.base.set_enabled(true);
  stage.tick();
  ASSERT_TRUE(sound.native().is_some());
  // The new source starts from the node's own playback time: 0.5 seconds, or 500 ms.
  EXPECT_EQ(std::chrono::duration_cast<std::chrono::milliseconds>(stage.source_of(sound).playback_time()).count(),
            500);
  // A count of one shows that no source from before the disabling is left in the pool.
  EXPECT_EQ(stage.state()->sources.alive_count(), 1u);
}

TEST(SoundNode, AnUpdateRestrictedToOtherNodesTakesTheSourceAway) {
  SoundStage stage;
  Sound& sound = stage.add<Sound>(SoundBuilder(BaseBuilder()).with_buffer(one_second()).build_node());
  ASSERT_TRUE(sound.native().is_some());
  // An engaged set restricts the update to the handles in it, unlike the absent set of the other
  // tests. It holds just the root, so the sound counts as not updated and loses its source as a
  // disabled one does.
  stage.options.nodes_to_update.emplace();
  stage.options.nodes_to_update->insert(stage.root);
  stage.tick();
  EXPECT_TRUE(sound.native().is_none());
  EXPECT_EQ(stage.state()->sources.alive_count(), 0u);
}

TEST(SoundNode, OnlyAMoveOfMoreThanAThousandthMovesTheSource) {
  SoundStage stage;
  Sound& sound = stage.add<Sound>(SoundBuilder(test::placed({1, 0, 0})).with_buffer(one_second()).build_node());
  stage.state()->source_mut(sound.native()).position = Vector3(7.0f);  // a marker
  // The step is 0.0005, below the threshold of 0.001, so the marker survives. The test is on how
  // far the node has moved: measured from the source at 7, this step would have been large enough.
  sound.base.local_transform_mut().set_position(Vector3(1.0005f, 0, 0));
  stage.tick();
  EXPECT_EQ(stage.state()->source_mut(sound.native()).position, Vector3(7.0f));
  // From 1.0005 to 1.5 is well over the threshold, so the position is pushed and replaces the
  // marker.
  sound.base.local_transform_mut().set_position(Vector3(1.5f, 0, 0));
  stage.tick();
  EXPECT_EQ(stage.state()->source_mut(sound.native()).position, Vector3(1.5f, 0, 0));
}

TEST(SoundNode, APlayOnceNodeLeavesTheGraphWhenItsSoundHasStoppedAndTakesItsSourceAlong) {
  SoundStage stage;
  Sound& sound = stage.add<Sound>(SoundBuilder(BaseBuilder())
                                      .with_buffer(one_second())
                                      .with_play_once(true)
                                      .with_status(SoundStatus::Playing)
                                      .build_node());
  // The handle is taken while the node is alive. The reference to the sound must not be used after
  // the ticks below, for the node is gone by then.
  const Handle<Node> handle = sound.base.self_handle();
  EXPECT_TRUE(stage.graph.is_valid_handle(handle));
  stage.state()->source_mut(sound.native()).status = SoundStatus::Stopped;  // the sound has ended
  // Two updates leave room for the stopped status to reach the node first and for the removal to
  // follow.
  stage.tick();
  stage.tick();
  EXPECT_FALSE(stage.graph.is_valid_handle(handle));
  // The source must go with its node, or each sound played once would leave one behind in the
  // pool.
  EXPECT_EQ(stage.state()->sources.alive_count(), 0u);
}

TEST(SoundNode, RemovingANodeWhoseSourceIsAlreadyGoneOnlyForgetsIt) {
  SoundStage stage;
  test::LogCapture log;
  Sound& sound = stage.add<Sound>(SoundBuilder(BaseBuilder()).with_buffer(one_second()).build_node());
  const Handle<Node> handle = sound.base.self_handle();
  // The source is taken away behind the node's back, so the node now holds a handle that is no
  // longer valid.
  stage.state()->remove_source(sound.native());
  stage.graph.remove_node(handle);
  // Leaving the graph must not try to free the stale handle or report a removal that did not
  // happen.
  EXPECT_FALSE(log.has("was removed"));
}

TEST(SoundNode, ABufferStillLoadingDelaysTheSourceUntilItHasLoaded) {
  SoundStage stage;
  test::LogCapture log;
  const SoundBufferResource buffer = pending_buffer();
  Sound& sound = stage.add<Sound>(SoundBuilder(BaseBuilder().with_name("Late")).with_buffer(buffer).build_node());
  stage.tick();
  EXPECT_TRUE(sound.native().is_none());
  // One attempt was made when the node was added and one in the tick. Without a source, creation
  // is tried again at each sync, which is how a late buffer gets picked up.
  EXPECT_EQ(log.count("Unable to create native sound source for node: Late. Reason: a buffer failed to load"), 2u);
  auto loaded = SoundBuffer::new_generic(SoundDataSource::raw(44100, 1, std::vector<float>(100, 0.5f)));
  ASSERT_TRUE(loaded.is_ok());
  // The data goes into the very resource the node already refers to. No setter runs and no flag is
  // raised, so the next tick succeeds purely because creation is tried again.
  buffer.untyped().commit_ok(std::make_unique<SoundBuffer>(std::move(loaded).value()));
  stage.tick();
  EXPECT_TRUE(sound.native().is_some());
}

TEST(SoundNode, ANewBufferStillLoadingFailsOnceAndTheSourceKeepsItsOldOne) {
  SoundStage stage;
  test::LogCapture log;
  const SoundBufferResource first = one_second();
  Sound& sound = stage.add<Sound>(SoundBuilder(BaseBuilder()).with_buffer(first).build_node());
  // Unlike creation, replacing the buffer of an existing source is tried once: the first tick
  // fails, logs and clears the flag, and the second finds nothing to do, which keeps the count at
  // 1.
  sound.set_buffer(pending_buffer());
  stage.tick();
  stage.tick();
  EXPECT_EQ(log.count("Operation failed! Reason: a buffer failed to load"), 1u);
  EXPECT_FALSE(sound.buffer().need_sync());
  EXPECT_EQ(stage.source_of(sound).buffer(), std::optional<SoundBufferResource>(first));
}

TEST(SoundNode, SetupChecksReadTheBuffersState) {
  // A header with nothing but its identifier set stands for a resource that nobody has asked to
  // load.
  ResourceHeader unloaded;
  unloaded.uuid = Uuid::new_v4();
  struct Case {
    std::optional<SoundBufferResource> buffer;
    std::optional<std::string> message;
  };
  // An error with a message and one without give different texts. A buffer that is still loading
  // passes like a loaded one, since waiting is not a mistake in the setup.
  const Case cases[] = {
      {std::nullopt, "Sound buffer is not set, the sound won't play!"},
      {SoundBufferResource(UntypedResource::from_header(std::move(unloaded))),
       "Sound buffer is unloaded because it was never requested."},
      {SoundBufferResource(
           UntypedResource::new_load_error(ResourceKind::External, "a.ogg", LoadError::message("bad header"))),
       "Sound buffer is failed to load. Reason: bad header"},
      {SoundBufferResource(UntypedResource::new_load_error(ResourceKind::External, "a.ogg", LoadError())),
       "Sound buffer is failed to load, the reason is unknown!"},
      {pending_buffer(), std::nullopt},
      {one_second(), std::nullopt},
  };
  for (const Case& c : cases) {
    Sound sound = SoundBuilder(BaseBuilder()).with_buffer(c.buffer).build_sound();
    // An empty graph is enough here, for the outcome depends on the buffer alone.
    const auto checked = sound.check_setup(Graph{});
    if (c.message)
      EXPECT_EQ(checked.error(), *c.message);
    else
      EXPECT_TRUE(checked.is_ok()) << checked.error();
  }
}

TEST(SoundNode, AClonedNodeStartsWithoutASource) {
  SoundStage stage;
  Sound& sound = stage.add<Sound>(SoundBuilder(BaseBuilder()).with_buffer(one_second()).with_gain(0.5f).build_node());
  ASSERT_TRUE(sound.native().is_some());
  // The copy must not take over the handle. Two nodes with one source would both steer it, and
  // removing either would take it from the other. The buffer, by contrast, is shared.
  Node copy = sound.clone_node();
  EXPECT_TRUE(copy.cast<Sound>()->native().is_none());
  EXPECT_EQ(*copy.cast<Sound>()->gain(), 0.5f);
  EXPECT_EQ(*copy.cast<Sound>()->buffer(), *sound.buffer());
}

TEST(ListenerNode, PlacesTheContextsListenerWhileEnabled) {
  SoundStage stage;
  // A quarter turn about Y: the node looks along +X, and look x up points along +Z.
  const UnitQuaternion turn = glm::angleAxis(float(M_PI / 2), Vector3(0, 1, 0));
  Listener& listener = stage.add<Listener>(ListenerBuilder(test::placed({1, 2, 3}, turn)).build_node());
  {
    auto state = stage.state();
    EXPECT_EQ(state->listener.position, Vector3(1, 2, 3));
    const Matrix3& basis = state->listener.basis;
    const Matrix4& global = listener.base.global_transform();
    EXPECT_EQ(basis[1], Vector3(global[1]));
    EXPECT_EQ(basis[2], Vector3(global[2]));
    // The first column is look cross up: (1, 0, 0) x (0, 1, 0) gives (0, 0, 1). The node's own X
    // axis has turned to (0, 0, -1), so copying its column would point the wrong way.
    EXPECT_EQ(basis[0], glm::cross(Vector3(global[2]), Vector3(global[1])));
    EXPECT_NEAR(basis[2].x, 1.0f, 1e-6f);
    EXPECT_NEAR(basis[0].z, 1.0f, 1e-6f);
  }
  listener.base.set_enabled(false);
  // The node is moved as well as disabled, so that a position still being pushed would show up as
  // 9.
  listener.base.local_transform_mut().set_position(Vector3(9.0f));
  stage.tick();
  EXPECT_EQ(stage.state()->listener.position, Vector3(1, 2, 3)) << "a disabled listener leaves it where it was";
}

TEST(ListenerNode, DefaultsBoundsAndStoredForm) {
  Node made = new_default_listener();
  EXPECT_EQ(made->kind_uuid().to_string(), "2c7dabc1-5666-4256-b020-01532701e4c6");
  EXPECT_EQ(listener_variants()[0].name, "Listener");
  EXPECT_EQ(listener_variants()[0].constructor()->base().name_view(), "Listener");
  // Searching backwards from position 0 can match at the start alone, so a result of 0 means that
  // the text begins with these words.
  EXPECT_EQ(made->doc().rfind(" Listener represents directional microphone-like device.", 0), 0u);
  EXPECT_NE(made->doc().find("last one will have priority.\n\n Usually"), std::string::npos);
  // The listener has no extent: its box is a single point at the origin.
  EXPECT_EQ(made->local_bounds().min, Vector3(0.0f));
  EXPECT_EQ(made->local_bounds().max, Vector3(0.0f));
  Visitor written;
  ASSERT_TRUE(made->visit("Listener", written).is_ok());
  // Apart from its base the listener stores nothing; its position and direction come from the
  // node's transform.
  EXPECT_EQ(test::written_keys(written, {"Listener"}), (std::vector<std::string>{"Base"}));
}

}  // namespace
}  // namespace tesmo
