/*
 * Creates the game's sound nodes and steers the looping ones. build_sounds makes the hum and the
 * music loops at gain 0 and fills the sound bank; from then on sound_step sets their gain, pitch
 * and status from the rider's state. play_sfx adds a separate node for each effect, using the
 * buffers held in the bank. A track's position in the bank's music list is its district number,
 * which ties build_sounds to sound_step.
 */
#include "game/game/sounds.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include "core/log.hpp"
#include "game/game/numeric.hpp"
#include "game/game/scenery.hpp"
#include "scene/graph/graph.hpp"
#include "scene/scene_record.hpp"
#include "scene/sound/sound.hpp"

namespace ravonta::game {

namespace {

// Every sound of the game is heard the same wherever the rider is.
tesmo::SoundBuilder non_spatial(std::string name, tesmo::SoundBufferResource buffer, tesmo::SoundStatus status,
                                float gain, bool looping, bool play_once) {
  tesmo::SoundBuilder builder(tesmo::BaseBuilder().with_name(std::move(name)));
  builder.with_buffer(std::move(buffer))
      .with_audio_bus("Primary")
      .with_status(status)
      .with_playback_time(0.0f)
      .with_gain(gain)
      .with_pitch(1.0)
      .with_panning(0.0f)
      .with_spatial_blend(0.0f)
      .with_radius(10.0f)
      .with_max_distance(std::numeric_limits<float>::max())
      .with_rolloff_factor(1.0f)
      .with_play_once(play_once)
      .with_looping(looping);
  return builder;
}

NodeHandle add_loop(tesmo::Scene& scene, std::string name, tesmo::SoundBufferResource buffer,
                    tesmo::SoundStatus status) {
  return non_spatial(std::move(name), std::move(buffer), status, 0.0f, true, false).build(scene.graph);
}

}  // namespace

SoundBank build_sounds(tesmo::Scene& scene) {
  SoundBank bank;
  if (auto hum = make_mono_buffer(synth_hum())) bank.hum = add_loop(scene, "", std::move(*hum), tesmo::SoundStatus::Playing);
  bank.sfx = load_sfx();
  for (const char* name : MUSIC_NAMES) {
    MusicTrack track;
    if (auto music = load_ogg_buffer(std::string("assets/music/") + name + ".ogg"))
      track.node = add_loop(scene, std::string("Music: ") + name, std::move(*music), tesmo::SoundStatus::Paused);
    // Pushed even when the file failed to load: without the entry, a missing "midtown" would move
    // "uptown" to index 1 and every later district would play the wrong track.
    bank.music.push_back(track);
  }
  return bank;
}

void play_sfx(const GameState& state, tesmo::Scene& scene, size_t index) {
  const auto& sfx = state.sound_bank.sfx;
  if (index >= sfx.size() || !sfx[index]) return;
  // An effect beyond the gain table plays at full gain.
  const float gain = index < std::size(SFX_GAINS) ? SFX_GAINS[index] : 1.0f;
  non_spatial("", *sfx[index], tesmo::SoundStatus::Playing, gain, false, true).build(scene.graph);
}

void sound_step(GameState& s, tesmo::Scene& scene, float throttle, float dt) {
  const RiderState& r = s.rider;
  SoundBank& bank = s.sound_bank;
  if (auto* hum = scene.graph.typed_component<tesmo::Sound>(bank.hum)) {
    // At speed 10 and full throttle 1 the pitch is 0.45 + 0.7 + 0.125 = 1.275. Negative throttle
    // adds nothing, and the absolute value keeps the pitch from going below zero.
    const double pitch = std::fabs(0.45f + 0.07f * r.speed + 0.125f * std::max(throttle, 0.0f));
    const float gain = s.phase == RidePhase::Riding ? 0.08f + 0.012f * r.speed : 0.0f;
    if (*hum->pitch() != pitch) hum->set_pitch(pitch);
    if (*hum->gain() != gain) hum->set_gain(gain);
  }
  // The music follows where the rider is now, not the farthest district reached.
  const auto district = static_cast<uint8_t>(district_at(r.pos.z));
  // The stored district is empty at first, so the first call also counts as a change and logs the
  // starting district.
  if (bank.music_district != district) {
    bank.music_district = district;
    tesmo::Log::info(fmt::format("RAVONTA music: {}", district_name(static_cast<District>(district))));
  }
  for (size_t i = 0; i < bank.music.size(); ++i) {
    MusicTrack& track = bank.music[i];
    const float target = i == district ? 1.0f : 0.0f;
    // A full fade takes 2 seconds: at dt 0.1 the gain moves 0.05 per call. dt must not be
    // negative, since std::clamp needs its lower bound at or below the upper one. The fade
    // advances even for a track without a node.
    track.gain += std::clamp(target - track.gain, -0.5f * dt, 0.5f * dt);
    auto* music = scene.graph.typed_component<tesmo::Sound>(track.node);
    if (!music) continue;
    const float gain = 0.4f * track.gain;
    if (*music->gain() != gain) music->set_gain(gain);
    // The last step of a fade-out is the exact remainder, so the gain lands on 0 and the track
    // pauses.
    const tesmo::SoundStatus status = track.gain > 0.0f ? tesmo::SoundStatus::Playing : tesmo::SoundStatus::Paused;
    if (*music->status() != status) music->set_status(status);
  }
}

}  // namespace ravonta::game
