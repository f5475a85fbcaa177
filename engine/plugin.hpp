// Plugins: the objects through which a game extends the engine. The runtime calls their hooks
// at fixed points of the start-up, each step, the event handling and the shutdown, always in
// the order of the engine's plugin list. A plugin is static (linked into the program) or
// dynamic (loaded from a shared library, and reloadable while the program runs).
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/function_ref.hpp"
#include "core/pool/handle.hpp"
#include "core/result.hpp"
#include "core/type_id.hpp"
#include "core/visitor/error.hpp"
#include "engine/fwd.hpp"
#include "engine/game_error.hpp"
#include "engine/platform/event.hpp"
#include "scene/serialization_context.hpp"
#include "scene/fwd.hpp"
#include "ui/fwd.hpp"

namespace tesmo {

class ResourceManager;
class DynTypeConstructorContainer;
class Visitor;

// What engine, plugins and scripts get to stop the main loop.
class LoopController {
 public:
  // Over the headless loop's running flag: exiting clears it.
  static LoopController headless(bool& running) { return LoopController(Headless{&running}); }
  // Over the window library's running loop: exiting asks it to exit.
  static LoopController event_loop(ActiveEventLoop& loop) { return LoopController(EventLoopRef{&loop}); }
  // No loop yet: exiting only warns "Can't exit the loop until it is activated!".
  static LoopController inactive() { return LoopController(Inactive{}); }

  void exit() const;
  bool is_headless() const { return std::holds_alternative<Headless>(value_); }
  bool is_event_loop() const { return std::holds_alternative<EventLoopRef>(value_); }
  ActiveEventLoop* active_event_loop() const;

 private:
  struct Headless {
    bool* running;
  };
  struct EventLoopRef {
    ActiveEventLoop* loop;
  };
  struct Inactive {};
  using Value = std::variant<Headless, EventLoopRef, Inactive>;
  explicit LoopController(Value value) : value_(value) {}
  Value value_;
};

// What a plugin hook gets: the engine's state, lent for the one call.
struct PluginContext {
  LoopController loop_controller;
  ScenePool& scenes;
  const ResourceManager& resource_manager;
  ui::UiContainer& user_interfaces;
  GraphicsContext& graphics_context;
  float& lag;
  const std::shared_ptr<SerializationContext>& serialization_context;
  const std::shared_ptr<NodeTypeRegistry>& node_constructors;
  const std::shared_ptr<ui::WidgetConstructorContainer>& widget_constructors;
  const std::shared_ptr<DynTypeConstructorContainer>& dyn_type_constructors;
  const EnginePerformanceStatistics& performance_statistics;
  const ScriptProcessor& script_processor;
  TaskPoolHandler& task_pool;
  const InputState& input_state;
  float dt = 0.0f;
  float elapsed_time = 0.0f;
};

// What a plugin registers its types with when its library is loaded again.
struct PluginRegistrationContext {
  const std::shared_ptr<SerializationContext>& serialization_context;
  const std::shared_ptr<NodeTypeRegistry>& node_constructors;
  const std::shared_ptr<ui::WidgetConstructorContainer>& widget_constructors;
  const std::shared_ptr<DynTypeConstructorContainer>& dyn_type_constructors;
  const ResourceManager& resource_manager;
};

class Plugin {
 public:
  virtual ~Plugin();

  // The concrete type's identity and the package it comes from: a reload takes out of the
  // engine everything whose type belongs to this package.
  virtual TypeId type_id() const = 0;
  virtual std::string_view assembly_name() const = 0;
  // The plugin's state, as the region `name`; kept over a reload. The default keeps nothing.
  virtual VisitResult visit(std::string_view name, Visitor& visitor);

  // The hooks, in the order of the interface. Each default does nothing and succeeds.
  // (`register` in the hook tables: a reserved word here.)
  virtual HookResult register_types(PluginRegistrationContext& context) {
    (void)context;
    return {};
  }
  // Has no caller in the runtime; the default lets the container go.
  virtual void unnamed_hook(std::shared_ptr<void> container) { (void)container; }
  virtual HookResult init(const std::optional<std::string>& scene_path, PluginContext& context) {
    (void)scene_path;
    (void)context;
    return {};
  }
  virtual HookResult on_loaded(PluginContext& context) { return ignore(context); }
  virtual HookResult on_deinit(PluginContext& context) { return ignore(context); }
  virtual HookResult update(PluginContext& context) { return ignore(context); }
  virtual HookResult post_update(PluginContext& context) { return ignore(context); }
  virtual HookResult on_os_event(const Event& event, PluginContext& context) {
    (void)event;
    return ignore(context);
  }
  virtual HookResult on_graphics_context_initialized(PluginContext& context) { return ignore(context); }
  virtual HookResult before_rendering(PluginContext& context) { return ignore(context); }
  virtual HookResult on_graphics_context_destroyed(PluginContext& context) { return ignore(context); }
  virtual HookResult on_ui_message(PluginContext& context, const ui::UiMessage& message,
                                   Handle<ui::UserInterface> ui_handle) {
    (void)message;
    (void)ui_handle;
    return ignore(context);
  }
  // True when the plugin took the error; the default leaves it to the log.
  virtual bool on_game_error(PluginContext& context, const GameErrorRecord& record) {
    (void)context;
    (void)record;
    return false;
  }

 private:
  static HookResult ignore(PluginContext&) { return {}; }
};

// A plugin that lives in a shared library: the object that owns the library and the plugin
// loaded from it.
class DynamicPlugin {
 public:
  virtual ~DynamicPlugin();

  // Whether the library should be loaded again now.
  virtual bool reload_due() = 0;
  virtual const Plugin& plugin() const = 0;
  virtual Plugin& plugin_mut() = 0;
  virtual bool has_plugin() const = 0;
  virtual void before_reload() = 0;
  // Loads the library again. Once the new version is known to load, `before_unload` runs, so
  // that whatever the old version's code made can go first; then the old library goes and
  // `on_loaded` runs with the new plugin object, its failure being the reload's. A failure
  // before `before_unload` runs must leave the old library and its plugin in place.
  virtual Result<void, std::string> reload_library(FunctionRef<void()> before_unload,
                                                   FunctionRef<Result<void, std::string>(Plugin&)> on_loaded) = 0;
};

// One entry of the engine's plugin list.
class PluginEntry {
 public:
  static PluginEntry make_static(std::unique_ptr<Plugin> plugin) { return PluginEntry(std::move(plugin)); }
  static PluginEntry make_dynamic(std::unique_ptr<DynamicPlugin> plugin) { return PluginEntry(std::move(plugin)); }
  PluginEntry(PluginEntry&&) noexcept = default;
  PluginEntry& operator=(PluginEntry&&) noexcept = default;
  ~PluginEntry();

  bool is_static() const { return value_.index() == 0; }
  bool is_dynamic() const { return value_.index() == 1; }
  // A dynamic entry's plugin is reached through its loader.
  Plugin& plugin();
  const Plugin& plugin() const;
  DynamicPlugin* dynamic() {
    return is_dynamic() ? std::get<1>(value_).get() : nullptr;
  }

 private:
  template <class T>
  explicit PluginEntry(std::unique_ptr<T> value) : value_(std::move(value)) {}
  std::variant<std::unique_ptr<Plugin>, std::unique_ptr<DynamicPlugin>> value_;
};

// The first plugin of the list that is a T.
template <class T>
T* find_plugin(std::vector<PluginEntry>& plugins) {
  for (PluginEntry& entry : plugins)
    if (auto* plugin = dynamic_cast<T*>(&entry.plugin())) return plugin;
  return nullptr;
}

}  // namespace tesmo
