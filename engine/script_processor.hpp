// The script processor: once per engine step it initialises, starts and updates the scripts of
// every registered scene, delivers the scenes' script messages, de-initialises scripts that left
// their nodes, and de-initialises the scripts of removed scenes before they are dropped.
#pragma once

#include <cstddef>
#include <vector>

#include "core/pool/handle.hpp"
#include "engine/fwd.hpp"
#include "engine/script.hpp"
#include "resource/untyped.hpp"

namespace tesmo {

// The bound of the initialisation cycles of one pass, and of the passes of one scene.
inline constexpr size_t MAX_SCRIPT_PASSES = 64;

struct ScriptedScene {
  ScriptMessageSender message_sender;
  ScriptMessageDispatcher message_dispatcher;
  Handle<Scene> scene;
};

// What one run of the processor works on: the engine's parts.
struct ScriptRunArgs {
  ScenePool& scenes;
  std::vector<PluginEntry>& plugins;
  const ResourceManager& resource_manager;
  TaskPoolHandler& task_pool;
  GraphicsContext& graphics_context;
  ui::UiContainer& user_interfaces;
  float dt = 0.0f;
  float elapsed_time = 0.0f;
  const InputState& input_state;
  GameErrorQueue& game_errors;
};

class ScriptProcessor {
 public:
  // One run. Nothing at all happens while a resource of the wait list is still loading.
  void handle_scripts(ScriptRunArgs args);
  // Delivers every message of the scene's channel, also those sent while delivering.
  static void dispatch_messages(ScriptedScene& entry, Scene& scene, Handle<Scene> scene_handle,
                                ScriptRunArgs& args);

  bool has_scripted_scene(Handle<Scene> scene) const;
  ScriptedScene* scripted_scene(Handle<Scene> scene);
  // A new entry for the scene with a fresh message channel; `wait_for` joins the wait list.
  void add_scripted_scene(Handle<Scene> scene, std::vector<UntypedResource> wait_for);

  std::vector<std::vector<UntypedResource>> wait_list;
  std::vector<ScriptedScene> scripted_scenes;
};

}  // namespace tesmo
