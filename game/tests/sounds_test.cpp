// The game's sound nodes: effects played once and dropped when they end, the board hum and the
// district music as set up and as the ride drives them. The mixer is run by hand, so no device
// is needed.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>

#include "game/game/scenery.hpp"
#include "game/game/sounds.hpp"
#include "resource/testing/fakes.hpp"
#include "scene/graph/graph.hpp"
#include "scene/scene_record.hpp"
#include "scene/sound/sound.hpp"
#include "sound/buffer.hpp"
#include "sound/context.hpp"

namespace ravonta::game {
namespace {

using tesmo::Sound;
using tesmo::SoundStatus;

// The generated sounds, as a run from the build folder sees them.
void link_assets() {
  // The loaders use paths relative to the working folder, such as assets/sfx/slice.ogg, so one
  // link to the real folder makes them resolve. A test that skips this call finds no files and
  // sees the fallbacks.
  std::filesystem::create_directory_symlink(std::filesystem::path(TESMO_ASSETS_PARENT_DIR) / "assets", "assets");
}

const Sound* sound_at(const tesmo::Scene& scene, NodeHandle handle) {
  // The pointer is borrowed from the graph. Callers look it up by handle again after a step and do
  // not keep it, since an effect's node is removed once it has ended.
  return scene.graph.typed_component<Sound>(handle);
}

NodeHandle last_child_of_root(const tesmo::Scene& scene) {
  // New nodes are appended, so straight after play_sfx the last child is the effect just started.
  // An empty root gives a none handle, which the callers' null checks then catch.
  const auto children = scene.graph.node(scene.graph.root()).base().children();
  return children.empty() ? NodeHandle() : children.back();
}

// One graph update, then one block of the scene's mix.
void frame(tesmo::Scene& scene) {
  // The two clocks are separate: the nodes advance by a sixtieth of a second, while the mixer
  // moves on only by the block rendered here.
  scene.graph.update(tesmo::Vector2(1.0f), 1.0f / 60.0f, tesmo::GraphUpdateOptions{});
  std::vector<tesmo::StereoFrame> block(tesmo::MIXING_BLOCK_FRAMES);
  scene.graph.sound_context().state()->render(block);
}

// The settings every sound of the game shares: heard the same wherever the rider is.
void expect_non_spatial(const Sound& s) {
  EXPECT_EQ(*s.audio_bus(), "Primary");
  EXPECT_EQ(*s.pitch(), 1.0);
  EXPECT_EQ(*s.panning(), 0.0f);
  // A spatial blend of 0 takes the position out of the mix, so the radius and distance values
  // below have no audible effect.
  EXPECT_EQ(*s.spatial_blend(), 0.0f);
  EXPECT_EQ(*s.radius(), 10.0f);
  EXPECT_EQ(*s.max_distance(), std::numeric_limits<float>::max());
  EXPECT_EQ(*s.rolloff_factor(), 1.0f);
  // This holds only until a playing sound has been mixed, so the helper is meant for nodes that
  // have not been through frame() yet.
  EXPECT_EQ(*s.playback_time(), 0.0f);
}

TEST(SynthesisedEffects, SliceJumpsToTheHigherPitchAt80MillisecondsAndAllFourAreHeldWhole) {
  const auto slice = synth_sfx_slice();
  // Sample 3528 is t = 0.08 exactly: the phase is w t with the new w, so it jumps there.
  const float before = 3527.0f / 44100.0f, at = 3528.0f / 44100.0f;
  // Exact equality works only if the expected value is computed in float with the same constants
  // and order of operations as the generator. Changing either side to double could alter the last
  // bits.
  EXPECT_EQ(slice[3527], 0.5f * std::sin(5529.203125f * before) * std::exp(-9.0f * before));
  EXPECT_EQ(slice[3528], 0.5f * std::sin(8293.8046875f * at) * std::exp(-9.0f * at));
  EXPECT_GT(std::fabs(slice[3528] - slice[3527]), 0.1f);
  // The sum is 13230 + 8820 + 44100 + 17640 samples, which at 44100 per second is 0.3, 0.2, 1 and
  // 0.4 seconds.
  EXPECT_EQ(slice.size() + synth_sfx_land().size() + synth_sfx_crash().size() + synth_sfx_trick().size(), 83790u);
}

// Tests rely on the scratch folder having no assets at the start; those that want files link or
// write them. The folder is declared first and so is destroyed last, after the scene and the state
// that use sounds loaded from it.
class Sounds : public ::testing::Test {
 protected:
  Sounds() : state(1987, true) {}
  tesmo::test::ScratchFolder folder;
  tesmo::Scene scene;
  GameState state;
};

TEST_F(Sounds, EachEffectPlaysOnceWithItsGain) {
  state.sound_bank.sfx = load_sfx();
  // The index is the effect's place in the bank: slice, land, crash, trick. Reordering the list
  // would give the effects each other's gains.
  const float gains[] = {0.5f, 0.7f, 0.9f, 0.45f};
  for (size_t i = 0; i < 4; ++i) {
    const size_t before = scene.graph.node_count();
    play_sfx(state, scene, i);
    // No frame is run in this loop, so earlier effects have not ended and the count grows by
    // exactly one per call.
    ASSERT_EQ(scene.graph.node_count(), before + 1) << i;
    const NodeHandle handle = last_child_of_root(scene);
    const Sound* s = sound_at(scene, handle);
    ASSERT_NE(s, nullptr) << i;
    EXPECT_EQ(s->base.name_view(), "");
    EXPECT_EQ(*s->gain(), gains[i]) << i;
    EXPECT_EQ(*s->status(), SoundStatus::Playing);
    EXPECT_TRUE(*s->play_once());
    EXPECT_FALSE(*s->looping());
    expect_non_spatial(*s);
    ASSERT_TRUE(s->buffer()->has_value());
    // The node must refer to the buffer held in the bank, so playing an effect again does not load
    // or synthesise it anew.
    EXPECT_TRUE(**s->buffer() == *state.sound_bank.sfx[i]);
  }
}

TEST_F(Sounds, NothingPlaysPastTheListOrForAMissingEffect) {
  state.sound_bank.sfx = load_sfx();
  // The entry is emptied but the list still has four places, so index 2 passes a bounds check and
  // must be refused for its missing buffer. Index 4 is the first one past the end.
  state.sound_bank.sfx[2].reset();
  const size_t before = scene.graph.node_count();
  play_sfx(state, scene, 4);
  play_sfx(state, scene, 2);
  // The largest index would slip through a check written as i + 1 <= size, since the addition
  // wraps round to 0.
  play_sfx(state, scene, std::numeric_limits<size_t>::max());
  EXPECT_EQ(scene.graph.node_count(), before);
}

TEST_F(Sounds, APlayedEffectLeavesTheGraphWhenItHasEndedWhileTheHumGoesOn) {
  state.sound_bank = build_sounds(scene);
  play_sfx(state, scene, SFX_SLICE);  // 0.3 s: seven blocks of the mix
  const NodeHandle effect = last_child_of_root(scene);
  ASSERT_NE(sound_at(scene, effect), nullptr);
  int frames = 0;
  // The limit of 40 frames turns an effect that is never removed into a failed expectation, not an
  // endless loop.
  while (scene.graph.is_valid_handle(effect) && frames < 40) {
    frame(scene);
    ++frames;
  }
  EXPECT_FALSE(scene.graph.is_valid_handle(effect));
  // Fewer than seven frames would mean that the effect was cut off before its 13230 samples had
  // been mixed. The check is a lower bound, so removal may come a little after the last block.
  EXPECT_GE(frames, 7);
  EXPECT_EQ(*sound_at(scene, state.sound_bank.hum)->status(), SoundStatus::Playing);
  // Two effects of the same kind at once share the buffer.
  play_sfx(state, scene, SFX_LAND);
  play_sfx(state, scene, SFX_LAND);
  frame(scene);
  EXPECT_EQ(scene.graph.sound_context().state()->sources.alive_count(), 3u);  // the hum and the two
}

TEST_F(Sounds, WithoutFilesTheEffectsAreSynthesisedAndNoDistrictHasMusic) {
  // Opened before build_sounds, because the warnings are written while the bank is being built.
  tesmo::test::LogCapture log;
  const size_t before = scene.graph.node_count();
  SoundBank bank = build_sounds(scene);
  for (const char* path : {"assets/sfx/slice.ogg", "assets/sfx/land.ogg", "assets/sfx/crash.ogg", "assets/sfx/trick.ogg",
                           "assets/music/downtown.ogg", "assets/music/midtown.ogg", "assets/music/uptown.ogg",
                           "assets/music/river.ogg", "assets/music/suburbs.ogg"})
    EXPECT_EQ(log.count(std::string("[WARNING]: RAVONTA audio unavailable: ") + path), 1u) << path;
  // Four effects and five music tracks make nine, so together with the single counts above no
  // other path was reported.
  EXPECT_EQ(log.count("audio unavailable"), 9u);

  ASSERT_EQ(bank.sfx.size(), 4u);
  const size_t lengths[] = {13230, 8820, 44100, 17640};
  for (size_t i = 0; i < 4; ++i) {
    ASSERT_TRUE(bank.sfx[i]) << i;
    // Embedded marks a buffer made in memory, which tells the synthesised effects from ones loaded
    // from a file.
    EXPECT_EQ(bank.sfx[i]->untyped().kind(), tesmo::ResourceKind::Embedded);
    auto buffer = tesmo::LockedSoundBuffer::lock(*bank.sfx[i]);
    ASSERT_TRUE(buffer);
    EXPECT_EQ((*buffer)->samples().size(), lengths[i]);
    EXPECT_EQ((*buffer)->sample_rate(), 44100u);
    EXPECT_EQ((*buffer)->channel_count(), 1u);
  }
  ASSERT_EQ(bank.music.size(), 5u);
  // The list keeps its five entries even without files, so a district's number stays a valid
  // index. The missing track is shown by a none handle and not by a shorter list.
  for (const MusicTrack& track : bank.music) {
    EXPECT_TRUE(track.node.is_none());
    EXPECT_EQ(track.gain, 0.0f);
  }
  EXPECT_FALSE(bank.music_district);

  // Only the hum was added, at the root.
  EXPECT_EQ(scene.graph.node_count(), before + 1);
  const Sound* hum = sound_at(scene, bank.hum);
  ASSERT_NE(hum, nullptr);
  EXPECT_EQ(hum->base.parent(), scene.graph.root());
  EXPECT_EQ(hum->base.name_view(), "");
  EXPECT_EQ(*hum->status(), SoundStatus::Playing);
  EXPECT_TRUE(*hum->looping());
  EXPECT_FALSE(*hum->play_once());
  // The hum is already playing but silent; sound_step sets its gain once the ride begins.
  EXPECT_EQ(*hum->gain(), 0.0f);
  expect_non_spatial(*hum);
}

TEST_F(Sounds, UnusableEffectFilesFallBackToTheSynthesisedEffects) {
  namespace fs = std::filesystem;
  // This also creates assets/sfx, which must exist before the streams below can write their files
  // into it.
  fs::create_directories("assets/sfx/crash.ogg");  // a folder where the file should be
  std::ofstream("assets/sfx/land.ogg", std::ios::binary) << "OggS but not really a stream";
  std::ofstream("assets/sfx/trick.ogg", std::ios::binary);  // empty
  // The first half of a real effect: whatever the decoder makes of it, nothing breaks.
  const std::string real = (fs::path(TESMO_ASSETS_PARENT_DIR) / "assets/sfx/slice.ogg").string();
  std::ifstream in(real, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Guards against a source file that was not found: half of an empty text would merely repeat the
  // empty-file case.
  ASSERT_GT(bytes.size(), 100u);
  std::ofstream("assets/sfx/slice.ogg", std::ios::binary) << bytes.substr(0, bytes.size() / 2);

  tesmo::test::LogCapture log;
  const auto sfx = load_sfx();
  for (const char* name : {"land", "crash", "trick"})
    EXPECT_EQ(log.count(std::string("[WARNING]: RAVONTA audio unavailable: assets/sfx/") + name + ".ogg"), 1u) << name;
  ASSERT_EQ(sfx.size(), 4u);
  // These are the synthesised lengths of land, crash and trick, so the index is shifted by one.
  // Slice is left out because half a stream may or may not decode; for it the test asks only that
  // some buffer is there.
  const size_t lengths[] = {8820, 44100, 17640};
  for (size_t i = 1; i < 4; ++i) {
    ASSERT_TRUE(sfx[i]) << i;
    auto buffer = tesmo::LockedSoundBuffer::lock(*sfx[i]);
    ASSERT_TRUE(buffer);
    EXPECT_EQ((*buffer)->samples().size(), lengths[i - 1]) << i;
  }
  EXPECT_TRUE(sfx[0]);
}

TEST_F(Sounds, EveryDistrictGetsAPausedLoopOfItsFile) {
  link_assets();
  tesmo::test::LogCapture log;
  SoundBank bank = build_sounds(scene);
  // Without this check a broken link could go unnoticed here, as missing effect files are replaced
  // by synthesised ones.
  EXPECT_EQ(log.count("audio unavailable"), 0u);
  ASSERT_EQ(bank.music.size(), 5u);
  for (size_t i = 0; i < 5; ++i) {
    const Sound* music = sound_at(scene, bank.music[i].node);
    ASSERT_NE(music, nullptr) << i;
    EXPECT_EQ(music->base.name_view(), std::string("Music: ") + MUSIC_NAMES[i]);
    EXPECT_EQ(music->base.parent(), scene.graph.root());
    // Each track waits paused at gain 0, and sound_step starts it when the rider enters its
    // district.
    EXPECT_EQ(*music->status(), SoundStatus::Paused);
    EXPECT_TRUE(*music->looping());
    EXPECT_FALSE(*music->play_once());
    EXPECT_EQ(*music->gain(), 0.0f);
    expect_non_spatial(*music);
    auto buffer = tesmo::LockedSoundBuffer::lock(**music->buffer());
    ASSERT_TRUE(buffer);
    EXPECT_GT((*buffer)->samples().size(), 44100u);
  }
  for (const auto& effect : bank.sfx) ASSERT_TRUE(effect);
}

TEST_F(Sounds, TheHumFollowsTheBoardAndIsSilentUnlessRiding) {
  state.sound_bank = build_sounds(scene);
  // The rows fit a pitch of 0.45 + 0.07 * speed, plus 0.125 * throttle for positive throttle, and
  // never below 0.25. Speed 10 at full throttle gives 0.45 + 0.7 + 0.125 = 1.275; braking adds
  // nothing and leaves 1.15. While riding, the gain is 0.08 + 0.012 * speed, so speed 10 gives
  // 0.2. In the other phases the pitch is still set and only the gain drops to 0.
  struct Case {
    RidePhase phase;
    float speed, throttle;
    double pitch;
    float gain;
  } cases[] = {
      {RidePhase::Riding, 0.0f, 0.0f, 0.45, 0.08f},      {RidePhase::Riding, 10.0f, 1.0f, 1.275, 0.2f},
      {RidePhase::Riding, 10.0f, -1.0f, 1.15, 0.2f},     {RidePhase::Riding, -10.0f, 0.0f, 0.25, -0.04f},
      {RidePhase::Title, 10.0f, 1.0f, 1.275, 0.0f},      {RidePhase::Crashed, 5.0f, 0.0f, 0.8, 0.0f},
      {RidePhase::Ended, 0.0f, 0.0f, 0.45, 0.0f},
  };
  for (const Case& c : cases) {
    state.phase = c.phase;
    state.rider.speed = c.speed;
    // The time step is 0, so the hum must take its new values at once, with no fade.
    sound_step(state, scene, c.throttle, 0.0f);
    const Sound* hum = sound_at(scene, state.sound_bank.hum);
    EXPECT_NEAR(*hum->pitch(), c.pitch, 1e-6) << c.speed << " " << c.throttle;
    EXPECT_NEAR(*hum->gain(), c.gain, 1e-6f) << c.speed;
  }
  // A hum that could not be made is skipped.
  state.sound_bank.hum = NodeHandle();
  sound_step(state, scene, 1.0f, 0.1f);
}

TEST_F(Sounds, MusicCrossFadesBetweenDistrictsAndLogsEachChangeOnce) {
  link_assets();
  state.sound_bank = build_sounds(scene);
  tesmo::test::LogCapture log;
  // Reads the node's gain, which is 0.4 times the fade stored in the track: a full fade of 1 is
  // heard as 0.4, half a fade as 0.2.
  auto gain_of = [&](size_t i) { return *sound_at(scene, state.sound_bank.music[i].node)->gain(); };
  auto status_of = [&](size_t i) { return *sound_at(scene, state.sound_bank.music[i].node)->status(); };

  state.rider.pos.z = 2000.0f;  // UPTOWN
  // Four steps of half a second at 0.5 per second bring the fade from 0 to exactly 1.
  for (int i = 0; i < 4; ++i) sound_step(state, scene, 0.0f, 0.5f);
  EXPECT_EQ(state.sound_bank.music_district, 2);
  EXPECT_FLOAT_EQ(state.sound_bank.music[2].gain, 1.0f);
  EXPECT_FLOAT_EQ(gain_of(2), 0.4f);
  EXPECT_EQ(status_of(2), SoundStatus::Playing);
  EXPECT_EQ(status_of(3), SoundStatus::Paused);

  state.rider.pos.z = 3000.0f;  // THE RIVER: one second of the two-second fade
  sound_step(state, scene, 0.0f, 0.5f);
  sound_step(state, scene, 0.0f, 0.5f);
  // The old track falls from 1 to 0.5 while the new one rises from 0 to 0.5, so both have to be
  // playing during the change.
  EXPECT_FLOAT_EQ(state.sound_bank.music[2].gain, 0.5f);
  EXPECT_FLOAT_EQ(state.sound_bank.music[3].gain, 0.5f);
  EXPECT_FLOAT_EQ(gain_of(3), 0.2f);
  EXPECT_EQ(status_of(2), SoundStatus::Playing);
  EXPECT_EQ(status_of(3), SoundStatus::Playing);
  sound_step(state, scene, 0.0f, 1.0f);  // the fade is limited to 0.5 per second
  EXPECT_FLOAT_EQ(state.sound_bank.music[2].gain, 0.0f);
  EXPECT_EQ(gain_of(2), 0.0f);
  // A track is paused only when its fade has reached 0, not at the moment the rider leaves the
  // district.
  EXPECT_EQ(status_of(2), SoundStatus::Paused);
  EXPECT_FLOAT_EQ(gain_of(3), 0.4f);
  for (size_t i : {0, 1, 4}) EXPECT_EQ(status_of(i), SoundStatus::Paused) << i;

  // Back and forth across the border: one line per change.
  for (float z : {2800.0f, 3000.0f, 2800.0f}) {
    state.rider.pos.z = z;
    sound_step(state, scene, 0.0f, 0.1f);
    // The second step in the same district must not log again. Counting the two changes before
    // this loop, the districts entered are UPTOWN, THE RIVER, UPTOWN, THE RIVER, UPTOWN, hence 3
    // and 2.
    sound_step(state, scene, 0.0f, 0.1f);
  }
  EXPECT_EQ(log.count("[INFO]: RAVONTA music: UPTOWN"), 3u);
  EXPECT_EQ(log.count("[INFO]: RAVONTA music: THE RIVER"), 2u);
}

TEST_F(Sounds, FadesGoOnForDistrictsWithoutMusic) {
  state.sound_bank = build_sounds(scene);  // no files: no music nodes
  state.rider.pos.z = 14.0f;
  sound_step(state, scene, 0.0f, 0.5f);
  // Half a second at 0.5 per second gives 0.25. The fade is kept in the track and not in the node,
  // so it advances even where there is no node to apply it to.
  EXPECT_FLOAT_EQ(state.sound_bank.music[0].gain, 0.25f);
  EXPECT_EQ(state.sound_bank.music_district, 0);
}

}  // namespace
}  // namespace ravonta::game
