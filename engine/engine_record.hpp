// Engine: the runtime's central record. Everything the runtime does works on it: window events,
// the fixed-step update, plugins and scripts, the graphics context and, when it is dropped,
// the shutdown in a fixed order.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/channel.hpp"
#include "core/dyntype.hpp"
#include "engine/game_error.hpp"
#include "engine/graphics_context.hpp"
#include "engine/input.hpp"
#include "scene/graph/node_registry.hpp"
#include "scene/serialization_context.hpp"
#include "engine/plugin.hpp"
#include "engine/scene_pool.hpp"
#include "engine/script_processor.hpp"
#include "engine/task_handlers.hpp"
#include "resource/manager.hpp"
#include "scene/graph/graph.hpp"
#include "sound/engine.hpp"
#include "ui/user_interface.hpp"

namespace tesmo {

struct EnginePerformanceStatistics {
  std::chrono::nanoseconds ui_time{0};
  std::chrono::nanoseconds scripts_time{0};
  std::chrono::nanoseconds plugins_time{0};
};

// Per-scene switches of one step's graph updates; a scene without an entry gets the defaults.
using GraphUpdateSwitches = std::unordered_map<Handle<Scene>, GraphUpdateOptions>;

struct PendingReloads;

class Engine {
 public:
  // Builds every shared service in order: node kinds, serialization context, task pool (one
  // worker per logical processor), resource I/O (the file system unless one is given),
  // resource manager, widget constructors, dynamic-type constructors, the built-in resource
  // kinds, the subscription to resource events and the sound engine. The graphics context
  // stays uninitialised and the plugins disabled.
  explicit Engine(GraphicsContextParams params, std::shared_ptr<ResourceIo> io = nullptr);
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;
  // The shutdown: every scene leaves the pool and its sound context the sound engine, the
  // plugins are disabled (scripts of the removed scenes de-initialised, every plugin's
  // on_deinit), then the parts go in order, the audio output closed after the contexts left.
  ~Engine();

  // Appends the plugin to the list, after its register hook has registered its types (a
  // failure is queued as "register"). Plugins added before the run are enabled all together.
  void add_plugin(std::unique_ptr<Plugin> plugin);
  void add_dynamic_plugin(std::unique_ptr<DynamicPlugin> plugin);

  // ---- The step.
  void update(float dt, LoopController loop_controller, float& lag, GraphUpdateSwitches switches = {});
  void pre_update(float dt, LoopController loop_controller, float& lag, GraphUpdateSwitches switches);
  void post_update(float dt, const ui::UiUpdateSwitches& ui_switches, float& lag, LoopController loop_controller);

  // ---- Events.
  // The input state first, then every plugin's on_os_event while the plugins are enabled.
  void handle_os_event(const Event& event, float fixed_time_step, float& lag, LoopController loop_controller);

  // ---- Plugins.
  void enable_plugins(const std::optional<std::string>& override_scene, bool enabled, LoopController loop_controller);
  // The state lent to a plugin hook.
  PluginContext plugin_context(float dt, float& lag, LoopController loop_controller);
  PluginContext plugin_context(float dt, float& lag, LoopController loop_controller,
                               const EnginePerformanceStatistics& statistics);

  // ---- Graphics context.
  Result<void, FrameworkError> initialize_graphics_context(ActiveEventLoop& event_loop);
  Result<void, FrameworkError> destroy_graphics_context();
  void notify_graphics_context_initialized(float dt, LoopController loop_controller, float& lag);
  void notify_graphics_context_destroyed(float dt, LoopController loop_controller, float& lag);

  // ---- Scenes and resources.
  void propagate_model_changes();
  void register_scripted_scene(Handle<Scene> scene);
  // Registers every scene the script processor does not know; gives all live scenes.
  std::vector<Handle<Scene>> register_pending_scripted_scenes();
  ScriptRunArgs script_run_args(float dt);

  // ---- Hot reload of the dynamic plugin at `index`; the failure text on failure.
  Result<void, std::string> hot_reload_plugin(size_t index, float dt, LoopController loop_controller, float& lag);

  // The parts, in the order they are released at shutdown.
  GraphicsContext graphics_context;
  ResourceManager resource_manager;
  ui::UiContainer user_interfaces;
  ScenePool scenes;
  TaskPoolHandler task_pool;
  Receiver<ResourceEvent> resource_events;
  SoundEngine sound_engine;
  std::vector<PluginEntry> plugins;
  InputState input_state;
  std::shared_ptr<SerializationContext> serialization_context;
  std::shared_ptr<NodeTypeRegistry> node_constructors;
  std::shared_ptr<ui::WidgetConstructorContainer> widget_constructors;
  std::shared_ptr<DynTypeConstructorContainer> dyn_type_constructors;
  ScriptProcessor script_processor;
  GameErrorQueue game_errors;
  EnginePerformanceStatistics performance_statistics;
  float elapsed_time = 0.0f;
  bool plugins_enabled = false;

 private:
  struct Parts;
  static Parts make_parts(std::shared_ptr<ResourceIo> io);
  Engine(Parts parts, GraphicsContextParams params);
  void handle_async_tasks(float dt, float& lag, LoopController loop_controller);
  void hand_over_game_errors(PluginContext& context);
  // Calls the hook of every plugin while the plugins are enabled, a context for each.
  void notify_plugins(std::string_view method, HookResult (Plugin::*hook)(PluginContext&), float dt,
                      LoopController loop_controller, float& lag);
  PluginRegistrationContext registration_context();
  // The plugin's register hook; a failure is queued as "register".
  void register_types_of(Plugin& plugin);
  // Content a failed reload still holds goes for good: its reserved slots are freed.
  void settle_pending_reloads();

  // Content of dynamic plugins that a failed reload could not give back yet.
  std::unique_ptr<PendingReloads> pending_reloads_;
};

}  // namespace tesmo
