/*
 * Builds the engine from parts that share one another, runs it step by step and takes it apart in
 * a fixed order. A step goes through pre_update (finished tasks, plugins, UI messages, scripts,
 * resources, scene graphs), then post_update (UI, clock, closing plugin hooks), then plugin
 * reloads that are due. Failures of hooks gather in game_errors, which post_update hands to the
 * plugins while a graphics context exists. The plugins_enabled flag holds back the step's plugin
 * hooks but not its scripts or scene updates. Making or dropping the graphics context does not
 * tell the plugins: the notify calls do that separately.
 */
#include "engine/engine_record.hpp"

#include <limits>

#include "core/dyntype_constructors.hpp"
#include "core/log.hpp"
#include "engine/hotreload.hpp"
#include "engine/registration.hpp"
#include "scene/model.hpp"
#include "texture/texture_data.hpp"
#include "texture/texture_resource.hpp"

namespace tesmo {

namespace {

using Clock = std::chrono::steady_clock;

// A difference of zero or less comes back as zero, so the times put in the statistics are never
// negative.
std::chrono::nanoseconds since(Clock::time_point start) {
  auto elapsed = Clock::now() - start;
  return elapsed.count() > 0 ? std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed)
                             : std::chrono::nanoseconds(0);
}

// Signed overflow would be undefined behaviour, so the sum goes through the checked builtin and an
// overflow ends the program.
std::chrono::nanoseconds checked_add(std::chrono::nanoseconds a, std::chrono::nanoseconds b) {
  std::chrono::nanoseconds::rep sum;
  if (__builtin_add_overflow(a.count(), b.count(), &sum)) fatal("overflow when adding durations");
  return std::chrono::nanoseconds(sum);
}

}  // namespace

// ---- Construction

struct Engine::Parts {
  // Points into serialization_context below and shares its ownership; it is not a second registry.
  std::shared_ptr<NodeTypeRegistry> node_constructors;
  std::shared_ptr<SerializationContext> serialization_context;
  std::shared_ptr<TaskPool> task_pool;
  ResourceManager resource_manager;
  std::shared_ptr<ui::WidgetConstructorContainer> widget_constructors;
  std::shared_ptr<DynTypeConstructorContainer> dyn_type_constructors;
  Receiver<ResourceEvent> resource_events;
  SoundEngine sound_engine;
};

// The parts depend on one another, so make_parts builds them as locals first and the private
// constructor then moves them into the members.
Engine::Engine(GraphicsContextParams params, std::shared_ptr<ResourceIo> io)
    : Engine(make_parts(std::move(io)), std::move(params)) {}

// Members are initialised in the order the class declares them, whatever the order here. `scenes`
// reads parts.sound_engine, so it must be declared before `sound_engine`, whose initialiser moves
// from it.
Engine::Engine(Parts parts, GraphicsContextParams params)
    : graphics_context(std::move(params)),
      resource_manager(std::move(parts.resource_manager)),
      scenes(parts.sound_engine),
      task_pool(std::move(parts.task_pool)),
      resource_events(std::move(parts.resource_events)),
      sound_engine(std::move(parts.sound_engine)),
      serialization_context(std::move(parts.serialization_context)),
      node_constructors(std::move(parts.node_constructors)),
      widget_constructors(std::move(parts.widget_constructors)),
      dyn_type_constructors(std::move(parts.dyn_type_constructors)),
      pending_reloads_(std::make_unique<PendingReloads>()) {}

// Builds the shared parts in order of dependence: node kinds, task pool, resource manager, then
// the resource types, whose registration needs the manager and the other registries. A null `io`
// is allowed.
Engine::Parts Engine::make_parts(std::shared_ptr<ResourceIo> io) {
  // The node kinds live in the serialization context that every loader puts on its visitor's
  // blackboard; the engine's own handle shares it.
  auto serialization_context = std::make_shared<SerializationContext>();
  serialization_context->node_constructors = NodeTypeRegistry::build();
  register_engine_node_kinds(serialization_context->node_constructors);
  // The aliasing constructor: the pointer is to the registry inside the context, but the count is
  // the context's. Holding this handle keeps the whole context alive, so the registry cannot
  // dangle.
  std::shared_ptr<NodeTypeRegistry> node_constructors(serialization_context, &serialization_context->node_constructors);
  // One worker per logical processor; a system that reports none still gets one.
  auto task_pool = std::make_shared<TaskPool>(0);
  // Without a resource source from the caller, resources come through FsResourceIo.
  if (!io) io = std::make_shared<FsResourceIo>();
  ResourceManager resource_manager(std::move(io), task_pool);
  auto widget_constructors = ui::WidgetConstructorContainer::with_built_ins();
  auto dyn_type_constructors = std::make_shared<DynTypeConstructorContainer>();
  register_engine_resource_types(resource_manager, serialization_context, widget_constructors,
                                 dyn_type_constructors);
  // Subscribed while the manager is still a local: the return statement below moves it away.
  // propagate_model_changes reads this receiver later.
  Receiver<ResourceEvent> events = resource_manager.subscribe();
  return Engine::Parts{std::move(node_constructors), std::move(serialization_context), std::move(task_pool),
                       std::move(resource_manager), std::move(widget_constructors),
                       std::move(dyn_type_constructors), std::move(events), SoundEngine()};
}

// ---- Shutdown

Engine::~Engine() {
  // Goes first, while the scenes, plugins and task pool are all still there.
  settle_pending_reloads();
  // Scenes leave before the plugins are disabled, so the last script pass inside enable_plugins
  // runs with them already removed.
  for (Handle<Scene> handle : scenes.handles()) scenes.remove(handle);

  bool stopped = false;
  // If plugins are enabled, this runs that script pass, then on_deinit for each plugin, and drops
  // them. If they are disabled already it returns at once. `stopped` is there because the headless
  // controller needs a flag; nobody reads it afterwards.
  enable_plugins(std::nullopt, false, LoopController::headless(stopped));

  // The parts in order. The graphics context goes without notifying anyone.
  graphics_context.set_uninitialized(graphics_context.params());
  // The user interfaces, removed scenes and task handlers go before the plugins.clear() below,
  // which matters when plugins were already disabled and are still in the list.
  user_interfaces = ui::UiContainer();
  scenes.destruction_list.clear();
  task_pool.plugin_task_handlers.clear();
  task_pool.node_task_handlers.clear();
  task_pool.pool.reset();
  // Every context has left the sound engine: the output thread would only mix silence, and
  // left open it would go on doing so through the end of the process.
  sound_engine.destroy_audio_output_device();
  // Finds entries only when enable_plugins returned early above; otherwise that call has emptied
  // the list.
  plugins.clear();
  game_errors.clear();
}

PluginRegistrationContext Engine::registration_context() {
  return PluginRegistrationContext{serialization_context, node_constructors, widget_constructors,
                                   dyn_type_constructors, resource_manager};
}

// A failed registration does not take the plugin out of the list. The error waits in game_errors
// with those of the other hooks.
void Engine::register_types_of(Plugin& plugin) {
  PluginRegistrationContext registration = registration_context();
  game_errors.push_hook_result(plugin.register_types(registration), PluginErrorSource{"register"});
}

// The plugin joins the list first and registers its types from there. Its init is not called here
// but by enable_plugins(true), which does nothing when plugins are already enabled, so a plugin
// must be added before that call to get init.
void Engine::add_plugin(std::unique_ptr<Plugin> plugin) {
  plugins.push_back(PluginEntry::make_static(std::move(plugin)));
  register_types_of(plugins.back().plugin());
}

// Same path as a static plugin; the difference comes in update(), which asks dynamic entries
// whether a reload is due.
void Engine::add_dynamic_plugin(std::unique_ptr<DynamicPlugin> plugin) {
  plugins.push_back(PluginEntry::make_dynamic(std::move(plugin)));
  register_types_of(plugins.back().plugin());
}

// ---- Contexts

PluginContext Engine::plugin_context(float dt, float& lag, LoopController loop_controller) {
  // Gives plugins the engine's own running statistics; the overload below takes them from the
  // caller.
  return plugin_context(dt, lag, loop_controller, performance_statistics);
}

PluginContext Engine::plugin_context(float dt, float& lag, LoopController loop_controller,
                                     const EnginePerformanceStatistics& statistics) {
  // Filled by position, so the order here must follow the order of the fields in PluginContext.
  return PluginContext{loop_controller,       scenes,          resource_manager,    user_interfaces,
                       graphics_context,      lag,             serialization_context, node_constructors,
                       widget_constructors,   dyn_type_constructors, statistics,    script_processor,
                       task_pool,             input_state,     dt,                  elapsed_time};
}

ScriptRunArgs Engine::script_run_args(float dt) {
  return ScriptRunArgs{scenes,  plugins, resource_manager, task_pool,   graphics_context,
                       user_interfaces, dt, elapsed_time,  input_state, game_errors};
}

// ---- The step

void Engine::update(float dt, LoopController loop_controller, float& lag, GraphUpdateSwitches switches) {
  // Both halves of the step run before any reload, so a plugin is not swapped while this step is
  // still calling its hooks.
  pre_update(dt, loop_controller, lag, std::move(switches));
  post_update(dt, ui::UiUpdateSwitches{}, lag, loop_controller);
  // Goes by index because hot_reload_plugin takes one. `dynamic` is fetched anew for each index
  // and not used after the reload call.
  for (size_t index = 0; index < plugins.size(); ++index) {
    DynamicPlugin* dynamic = plugins[index].dynamic();
    if (!dynamic || !dynamic->reload_due()) continue;
    if (auto reloaded = hot_reload_plugin(index, dt, loop_controller, lag); reloaded.is_err()) {
      Log::err("Unable to reload dynamic plugins. Reason: " + reloaded.error());
      // The first failed reload ends the loop: plugins further down the list are not looked at
      // until the next update.
      break;
    }
  }
}

void Engine::handle_async_tasks(float dt, float& lag, LoopController loop_controller) {
  // Takes results until the pool has none ready, so several tasks can finish in one step. Each
  // result goes to a plugin handler if one has its id, else to a node handler, else it is dropped.
  while (std::optional<TaskResult> result = task_pool.pool->next_result()) {
    // extract() takes the handler out of the map before it is called. It therefore runs at most
    // once, and it may add handlers for new tasks to the map while it runs.
    if (auto plugin_handler = task_pool.plugin_task_handlers.extract(result->id)) {
      PluginContext context = plugin_context(dt, lag, loop_controller);
      game_errors.push_hook_result(plugin_handler.mapped()(result->payload, plugins, context),
                                   PluginErrorSource{"handle_async_tasks"});
      continue;
    }
    auto node_handler = task_pool.node_task_handlers.extract(result->id);
    if (!node_handler) continue;
    NodeTaskHandler& entry = node_handler.mapped();
    ScriptedScene* scripted = script_processor.scripted_scene(entry.scene);
    Scene* scene = scenes.try_get(entry.scene);
    // The scene may have been removed while the task ran; the result is then dropped along with
    // its handler.
    if (!scripted || !scene) continue;
    Graph& graph = scene->graph;
    NodeInterface* node = graph.try_node(entry.node);
    // The same for the node and its script. With two scripts an index of 2 is rejected, and so is
    // a slot that holds no script at present.
    if (!node || entry.script_index >= node->base().script_count() ||
        !node->base().scripts()[entry.script_index].script)
      continue;
    ScriptRecord& slot = node->base_mut().scripts_mut()[entry.script_index];
    // The script is lifted out of the node while its handler runs, since the handler also gets the
    // whole scene through the context and could otherwise reach the same script twice. Moving from
    // it does not empty the slot, hence the reset, which makes the slot read as having no script.
    Script script = std::move(*slot.script);
    slot.script.reset();
    ScriptContext context{{{elapsed_time, plugins, entry.node, *scene, entry.scene, resource_manager,
                            scripted->message_sender, task_pool, graphics_context, user_interfaces, input_state,
                            entry.script_index},
                           dt},
                          scripted->message_dispatcher};
    game_errors.push_hook_result(entry.handler(result->payload, script.instance(), context),
                                 PluginErrorSource{"handle_async_tasks"});
    // The handler may have removed the node or changed its script list, so `node` and `slot` must
    // not be used from here on. Both are looked up again, and if the place is gone the script ends
    // with this iteration.
    NodeInterface* after = graph.try_node(entry.node);
    if (!after || entry.script_index >= after->base().script_count()) continue;
    ScriptRecord& back = after->base_mut().scripts_mut()[entry.script_index];
    if (back.should_be_deleted) {
      // Marked for deletion: the script is not put back but travels inside the Destroy message, so
      // the instance still exists when the message is handled.
      log_error(graph.script_message_sender().send(ScriptLifecycleMessage{
          ScriptLifecycleMessage::Destroy{std::move(script), entry.node, entry.script_index}}));
    } else {
      back.script = std::move(script);
    }
  }
}

// The first half of a step. Scene graphs come last, so they are updated with what the plugins,
// scripts and resources changed in this same step.
void Engine::pre_update(float dt, LoopController loop_controller, float& lag, GraphUpdateSwitches switches) {
  const auto plugins_start = Clock::now();
  if (plugins_enabled) {
    handle_async_tasks(dt, lag, loop_controller);
    {
      PluginContext context = plugin_context(dt, lag, loop_controller);
      for (PluginEntry& entry : plugins)
        game_errors.push_hook_result(entry.plugin().update(context), PluginErrorSource{"update"});
    }
    for (auto ui_handle : user_interfaces.handles()) {
      // The interface is looked up again for each message, because a plugin may remove it while
      // handling the previous one. Each message reaches all plugins before the next is polled, and
      // messages added meanwhile are taken in this same loop.
      for (;;) {
        ui::UserInterface* ui = user_interfaces.try_get_mut(ui_handle);
        if (!ui) break;
        std::optional<ui::UiMessage> message = ui->poll_message();
        if (!message) break;
        PluginContext context = plugin_context(dt, lag, loop_controller);
        for (PluginEntry& entry : plugins)
          game_errors.push_hook_result(entry.plugin().on_ui_message(context, *message, ui_handle),
                                       PluginErrorSource{"on_ui_message"});
      }
    }
  }
  // Replaces the last step's value; post_update adds its own share. With 2 ms here and 1 ms there,
  // the step ends at 3 ms.
  performance_statistics.plugins_time = since(plugins_start);

  const auto scripts_start = Clock::now();
  // Runs with plugins disabled too.
  script_processor.handle_scripts(script_run_args(dt));
  performance_statistics.scripts_time = since(scripts_start);

  resource_manager.state()->update(dt);
  // Comes straight after the manager's update, so reload events already in the channel are handled
  // before the graphs are updated.
  propagate_model_changes();

  // Without a window the graphs still get a frame size, and one that is not zero.
  Vector2 window_size(1.0f, 1.0f);
  if (InitializedGraphicsContext* context = graphics_context.initialized()) {
    WindowSize size = context->window.inner_size();
    window_size = Vector2(static_cast<float>(size.width), static_cast<float>(size.height));
    context->renderer->update(resource_manager, dt);
  }

  for (Handle<Scene> handle : scenes.handles()) {
    Scene* scene = scenes.try_get(handle);
    // A disabled scene is skipped whole and keeps the statistics of its last update.
    if (!scene || !*scene->enabled) continue;
    Vector2 frame_size = window_size;
    // A scene drawn into a texture takes its frame size from that texture, not from the window.
    // The header stays locked while the size is read. Data that is not a texture, or a texture of
    // another kind, ends the program.
    if (const auto& target = scene->rendering_options->render_target) {
      HeaderGuard header = target->untyped().lock();
      const auto* texture = dynamic_cast<const Texture*>(header->state.data());
      const auto* rectangle = texture ? std::get_if<TextureKind::Rectangle>(&texture->kind) : nullptr;
      if (!rectangle) fatal("only rectangle textures can be used as render target!");
      frame_size = Vector2(static_cast<float>(rectangle->width), static_cast<float>(rectangle->height));
    }
    GraphUpdateOptions options;
    // A scene with no entry in `switches` is updated with the default options.
    if (auto it = switches.find(handle); it != switches.end()) options = it->second;
    scene->graph.update(frame_size, dt, options);
    scene->performance_statistics.graph = scene->graph.performance_statistics();
  }
}

namespace {

std::string game_error_line(const GameErrorRecord& record, ScenePool& scenes) {
  const std::string reason = ". Reason: " + record.error.display_text();
  if (const auto* plugin = std::get_if<PluginErrorSource>(&record.source))
    return "An error occurred in " + std::string(plugin->method) + " plugin method" + reason;
  // A source that is not a plugin must be a script; std::get throws otherwise.
  const auto& script = std::get<ScriptErrorSource>(record.source);
  // The error is reported after it happened, so its scene or node may be gone by now. The line
  // then keeps this placeholder as the name.
  std::string name = "<undefined>";
  if (const Scene* scene = scenes.try_get(script.scene))
    if (const NodeInterface* node = scene->graph.try_node(script.node)) name = node->base().name_view();
  return "An error occurred during " + std::string(script.method) + " call in " + short_text(script.node) +
         " node (name: " + name + ")" + reason;
}

}  // namespace

// Takes the newest error first and loops until none is left, including errors added meanwhile.
// Each plugin is offered each error, and one log line is written per plugin that returns false:
// two such plugins give two lines.
void Engine::hand_over_game_errors(PluginContext& context) {
  while (std::optional<GameErrorRecord> record = game_errors.pop_newest())
    for (PluginEntry& entry : plugins)
      if (!entry.plugin().on_game_error(context, *record)) Log::err(game_error_line(*record, scenes));
}

// The second half of a step. Without a graphics context it ends after the UI and the clock: no
// post_update hooks run, gathered errors stay queued and the input state is not reset.
void Engine::post_update(float dt, const ui::UiUpdateSwitches& ui_switches, float& lag,
                         LoopController loop_controller) {
  InitializedGraphicsContext* context = graphics_context.initialized();
  std::optional<Vector2> window_size;
  if (context) {
    WindowSize size = context->window.inner_size();
    window_size = Vector2(static_cast<float>(size.width), static_cast<float>(size.height));
  }
  const auto ui_start = Clock::now();
  // With no window, each interface is updated with the screen size it already has.
  for (auto ui_handle : user_interfaces.handles())
    if (ui::UserInterface* ui = user_interfaces.try_get_mut(ui_handle))
      ui->update(window_size.value_or(ui->screen_size()), dt, ui_switches);
  performance_statistics.ui_time = since(ui_start);

  // Moves on between the halves. With 10 s elapsed and a step of 0.5 s, update hooks see 10 and
  // post_update hooks see 10.5.
  elapsed_time += dt;
  if (!context) return;

  const auto plugins_start = Clock::now();
  if (plugins_enabled) {
    PluginContext plugin_ctx = plugin_context(dt, lag, loop_controller);
    for (PluginEntry& entry : plugins)
      game_errors.push_hook_result(entry.plugin().post_update(plugin_ctx), PluginErrorSource{"post_update"});
    // Follows the hooks above, so an error from post_update itself is reported in the same step.
    hand_over_game_errors(plugin_ctx);
  }
  performance_statistics.plugins_time = checked_add(performance_statistics.plugins_time, since(plugins_start));
  // Comes last, after the final hooks that may read this step's input.
  input_state.reset_step();
}

// ---- Events and plugins

void Engine::handle_os_event(const Event& event, float fixed_time_step, float& lag, LoopController loop_controller) {
  // Applied before the hooks, so on_os_event sees an input state that already includes the event,
  // and applied with plugins disabled too.
  input_state.update(event);
  if (!plugins_enabled) return;
  for (PluginEntry& entry : plugins) {
    PluginContext context = plugin_context(fixed_time_step, lag, loop_controller);
    game_errors.push_hook_result(entry.plugin().on_os_event(event, context), PluginErrorSource{"on_os_event"});
  }
}

void Engine::enable_plugins(const std::optional<std::string>& override_scene, bool enabled,
                            LoopController loop_controller) {
  // Asking for the present state does nothing, so init and on_deinit are not repeated.
  if (enabled == plugins_enabled) return;
  // Set before any hook runs, so a nested call with the same value returns at once.
  plugins_enabled = enabled;
  if (enabled) {
    for (PluginEntry& entry : plugins) {
      // A lag of its own per plugin: what init writes to it is thrown away.
      float lag = 0.0f;
      PluginContext context = plugin_context(0.0f, lag, loop_controller);
      game_errors.push_hook_result(entry.plugin().init(override_scene, context), PluginErrorSource{"init"});
    }
    return;
  }
  const auto scripts_start = Clock::now();
  // One last script pass with a zero time step, while the plugins are still in the list.
  script_processor.handle_scripts(script_run_args(0.0f));
  performance_statistics.scripts_time = since(scripts_start);

  // Disabling empties the engine's list for good: enabling again calls init on nothing until
  // plugins are added anew. The clear() gives the moved-from vector a known state.
  std::vector<PluginEntry> taken = std::move(plugins);
  plugins.clear();
  for (PluginEntry& entry : taken) {
    float lag = 0.0f;
    PluginContext context = plugin_context(0.0f, lag, loop_controller);
    game_errors.push_hook_result(entry.plugin().on_deinit(context), PluginErrorSource{"on_deinit"});
    // Dies at the end of this iteration, so each plugin is destroyed right after its own
    // on_deinit, before the next one's is called.
    PluginEntry gone = std::move(entry);
  }
}

// ---- Graphics context

Result<void, FrameworkError> Engine::initialize_graphics_context(ActiveEventLoop& event_loop) {
  // Until set_initialized below, the stored context is untouched: a server or renderer that fails
  // leaves it uninitialized with its parameters, ready for another try.
  if (graphics_context.is_initialized()) return Err{FrameworkError::custom("Graphics context is already initialized!")};
  // A copy, since it is moved into the new context that replaces the one it came from.
  GraphicsContextParams params = graphics_context.params();
  WindowAndServer parts = TESMO_TRY(
      (*params.graphics_server_constructor)(params, event_loop, params.window_attributes, params.named_objects));
  WindowSize size = parts.window.inner_size();
  // A renderer that cannot be made takes the window with it.
  auto renderer = TESMO_TRY((*params.renderer_constructor)(parts.server, size.width, size.height, resource_manager));
  // Interfaces learn the real window size before the context counts as initialized.
  for (auto ui_handle : user_interfaces.handles())
    if (ui::UserInterface* ui = user_interfaces.try_get_mut(ui_handle))
      ui->set_screen_size(Vector2(static_cast<float>(size.width), static_cast<float>(size.height)));
  graphics_context.set_initialized(
      InitializedGraphicsContext{std::move(params), std::move(parts.window), std::move(renderer)});
  // Sound is not required: a device that fails to open is logged and the call still succeeds.
  if (auto opened = sound_engine.initialize_audio_output_device(); opened.is_err())
    Log::err("Unable to initialize audio output device! Reason: " + opened.error());
  return {};
}

Result<void, FrameworkError> Engine::destroy_graphics_context() {
  InitializedGraphicsContext* context = graphics_context.initialized();
  if (!context) return Err{FrameworkError::custom("Graphics context is already destroyed!")};
  // Copied out, because set_uninitialized replaces the context that `context` points into.
  GraphicsContextParams params = context->params;
  // Asks the live window to describe itself while it still exists, so the next initialization
  // starts from those attributes.
  params.window_attributes = context->window.describe(context->params.window_attributes);
  graphics_context.set_uninitialized(std::move(params));
  sound_engine.destroy_audio_output_device();
  return {};
}

// Calls one hook, given as a member pointer, on each plugin in list order. `method` is the name an
// error is filed under, so it should match the hook.
void Engine::notify_plugins(std::string_view method, HookResult (Plugin::*hook)(PluginContext&), float dt,
                            LoopController loop_controller, float& lag) {
  if (!plugins_enabled) return;
  for (PluginEntry& entry : plugins) {
    PluginContext context = plugin_context(dt, lag, loop_controller);
    game_errors.push_hook_result((entry.plugin().*hook)(context), PluginErrorSource{method});
  }
}

// initialize_graphics_context does not call this: the caller does so after it has succeeded.
void Engine::notify_graphics_context_initialized(float dt, LoopController loop_controller, float& lag) {
  notify_plugins("on_graphics_context_initialized", &Plugin::on_graphics_context_initialized, dt, loop_controller,
                 lag);
}

void Engine::notify_graphics_context_destroyed(float dt, LoopController loop_controller, float& lag) {
  notify_plugins("on_graphics_context_destroyed", &Plugin::on_graphics_context_destroyed, dt, loop_controller, lag);
}

// ---- Scenes and resources

void Engine::propagate_model_changes() {
  // Runs until try_recv returns an error, which an empty channel does, so it does not wait for
  // events.
  for (;;) {
    auto event = resource_events.try_recv();
    if (event.is_err()) return;
    if (event->kind != ResourceEvent::Kind::Reloaded) continue;
    std::optional<Uuid> type = event->resource.type_uuid();
    // Events for resources with no type, or of a type other than Model, are taken from the channel
    // and ignored.
    if (!type || *type != Uuid(Model::TYPE_UUID)) continue;
    Log::info("A model resource " + event->resource.resource_uuid().to_string() +
              " was reloaded, propagating changes...");
    // Model resources hold no scene yet: there is no dependency graph to resolve and nothing
    // in the scenes to bring up to date.
    Log::info("Propagating changes to active scenes...");
  }
}

void Engine::register_scripted_scene(Handle<Scene> scene) {
  // Registering a scene twice ends the program, so check has_scripted_scene first, as
  // register_pending_scripted_scenes does.
  if (script_processor.has_scripted_scene(scene)) fatal("assertion failed: !self.has_scripted_scene(scene)");
  std::vector<UntypedResource> known;
  {
    auto state = resource_manager.state();
    // The resources listed at this moment are copied out, and the block lets go of the manager's
    // state before the script processor is called.
    known.reserve(state->resources.size());
    for (const ListedResource& listed : state->resources) known.push_back(listed.resource);
  }
  script_processor.add_scripted_scene(scene, std::move(known));
}

// Can be called repeatedly, as scenes already registered are passed over. It returns the handles
// of all scenes, not just the newly registered ones.
std::vector<Handle<Scene>> Engine::register_pending_scripted_scenes() {
  std::vector<Handle<Scene>> handles = scenes.handles();
  for (Handle<Scene> handle : handles)
    if (!script_processor.has_scripted_scene(handle)) register_scripted_scene(handle);
  return handles;
}

}  // namespace tesmo
