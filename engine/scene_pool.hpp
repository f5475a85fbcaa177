// The engine's scenes: a pool of scenes, the scenes removed since the script processor last
// looked (it de-initialises their scripts before they are dropped), and the sound engine every
// scene's sound context is mixed by while the scene is in the pool.
#pragma once

#include <unordered_map>
#include <utility>
#include <vector>

#include "core/pool/pool.hpp"
#include "scene/scene_record.hpp"
#include "sound/engine.hpp"

namespace tesmo {

class ScenePool {
 public:
  using ScenePoolType = Pool<Scene, BoxedPayload<Scene>>;

  explicit ScenePool(SoundEngine sound_engine) : sound_engine_(std::move(sound_engine)) {}
  ScenePool(ScenePool&&) noexcept = default;

  // The scene's sound context joins the sound engine.
  Handle<Scene> add(Scene scene);
  // The sound context leaves the sound engine first; the scene waits in the destruction list
  // for the script processor. A handle that names no scene stops the program.
  void remove(Handle<Scene> handle);

  bool is_valid(Handle<Scene> handle) const { return pool_.is_valid(handle); }
  Scene* try_get(Handle<Scene> handle);
  const Scene* try_get(Handle<Scene> handle) const;
  // Stops the program with "The handle must be valid!" and the pool's error when none is there.
  Scene& operator[](Handle<Scene> handle);
  const Scene& operator[](Handle<Scene> handle) const;
  // Live scenes in pool order.
  std::vector<Handle<Scene>> handles() const;
  size_t len() const { return pool_.alive_count(); }
  ScenePoolType& pool() { return pool_; }
  const ScenePoolType& pool() const { return pool_; }

  // The context the sound engine mixes for the scene: its graph's own.
  const SoundContext* sound_context(Handle<Scene> handle) const;
  const SoundEngine& sound_engine() const { return sound_engine_; }

  std::vector<std::pair<Handle<Scene>, Scene>> destruction_list;

 private:
  ScenePoolType pool_;
  std::unordered_map<Handle<Scene>, SoundContext> sound_contexts_;
  SoundEngine sound_engine_;
};

}  // namespace tesmo
