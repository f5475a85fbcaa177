/*
 * Keeps scenes in a pool and, in a map under the same handles, the sound contexts registered for
 * them; add and remove keep the two in step. The lookups differ in how they answer a bad handle:
 * with a null pointer or by stopping the program.
 */
#include "engine/scene_pool.hpp"

#include "core/fatal.hpp"

namespace tesmo {

namespace {

[[noreturn]] void fatal_invalid_scene(const PoolError& error) {
  fatal("The handle must be valid!: " + error.message());
}

}  // namespace

Handle<Scene> ScenePool::add(Scene scene) {
  // A copy of the graph's context shares its state: the engine mixes what the scene's sound
  // nodes play.
  SoundContext context = scene.graph.sound_context().native();
  // Moves the scene away, so its context had to be copied out before.
  Handle<Scene> handle = pool_.spawn(std::move(scene));
  sound_engine_.add_context(context);
  sound_contexts_.insert_or_assign(handle, std::move(context));
  return handle;
}

void ScenePool::remove(Handle<Scene> handle) {
  if (auto found = pool_.try_borrow(handle); found.is_err()) fatal_invalid_scene(found.error());
  if (auto it = sound_contexts_.find(handle); it != sound_contexts_.end()) {
    sound_engine_.remove_context(it->second);
    sound_contexts_.erase(it);
  }
  // free() hands the scene out instead of dropping it. The old handle goes along, because
  // ScriptProcessor::handle_scripts finds the scene's message sender by it.
  destruction_list.emplace_back(handle, pool_.free(handle));
}

Scene* ScenePool::try_get(Handle<Scene> handle) {
  auto found = pool_.try_borrow_mut(handle);
  return found.is_ok() ? found.value() : nullptr;
}

const Scene* ScenePool::try_get(Handle<Scene> handle) const {
  auto found = pool_.try_borrow(handle);
  return found.is_ok() ? found.value() : nullptr;
}

Scene& ScenePool::operator[](Handle<Scene> handle) {
  auto found = pool_.try_borrow_mut(handle);
  if (found.is_err()) fatal_invalid_scene(found.error());
  return *found.value();
}

const Scene& ScenePool::operator[](Handle<Scene> handle) const {
  auto found = pool_.try_borrow(handle);
  if (found.is_err()) fatal_invalid_scene(found.error());
  return *found.value();
}

std::vector<Handle<Scene>> ScenePool::handles() const {
  std::vector<Handle<Scene>> out;
  for (auto [handle, scene] : pool_.iter()) out.push_back(handle);
  return out;
}

const SoundContext* ScenePool::sound_context(Handle<Scene> handle) const {
  auto it = sound_contexts_.find(handle);
  // Map elements stay in place when others are added, so the pointer holds until this scene is
  // removed.
  return it == sound_contexts_.end() ? nullptr : &it->second;
}

}  // namespace tesmo
