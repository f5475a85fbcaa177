/*
 * Drives the engine in real time, either from a window's event loop or from a plain loop when
 * there is none. In both modes elapsed time collects in the tick's lag, and frame_tick pays it off
 * with engine updates. With a window, every event goes through the handler, which passes it to
 * plugins, scripts and user interfaces; the tick runs when the loop is about to wait, and drawing
 * happens on a redraw event. Plugins are enabled only once the resource registry has loaded, so
 * both loops keep testing for that. The handler or the headless loop owns the engine, and its
 * destruction is the shutdown.
 */
#include "engine/executor.hpp"

#include <glm/gtc/matrix_transform.hpp>

#include <bit>
#include <thread>

#include "core/log.hpp"
#include "engine/platform/command_line.hpp"
#include "engine/platform/file_watcher.hpp"

namespace tesmo {

namespace {

// Gives zero when the clock stood still or went back, so the lag never shrinks here. Whole seconds
// and the rest are converted apart and then added: 1.25 s becomes 1 plus 250,000,000 / 1e9.
float seconds_between(Instant from, Instant to) {
  if (to <= from) return 0.0f;
  auto elapsed = to - from;
  auto whole = std::chrono::duration_cast<std::chrono::seconds>(elapsed);
  auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed - whole);
  return static_cast<float>(whole.count()) + static_cast<float>(nanos.count()) / 1'000'000'000.0f;
}

}  // namespace

// ---- The tick

void frame_tick(Engine& engine, LoopController loop_controller, TickState& tick, const MonotonicClock& clock,
                const std::function<bool()>& before_update) {
  // This reading closes the interval that began at the previous tick's second reading.
  const Instant now = clock();
  const float elapsed = seconds_between(tick.previous_tick_time, now);
  // Read again: the updates below count towards the next interval.
  tick.previous_tick_time = clock();
  tick.lag += elapsed;
  // Comparisons with a NaN are false: a lag that is not a number runs nothing.
  while (tick.lag >= tick.fixed_time_step) {
    // Stopping here leaves the unpaid lag in the tick, and the redraw request below is still made.
    if (before_update && !before_update()) break;
    float step = tick.fixed_time_step;
    // With a step of 1/60, a threshold of 1/30 and an interval of 5, a lag of 0.06 s runs as one
    // update of 0.06 s if at least 5 frames have passed since the last catch-up; otherwise it
    // takes three updates of 1/60 and about 0.01 s stays over. Both counters start at 0, so no
    // catch-up happens before frame 5. The last catch-up frame is copied from the counter, which
    // only grows, so the unsigned difference cannot wrap.
    if (tick.lag >= tick.catch_up_threshold &&
        tick.frame_counter - tick.last_catch_up_frame >= tick.catch_up_frame_interval) {
      step = tick.lag;
      // Cleared before the update, which receives the lag by reference: whatever the update leaves
      // there counts afterwards, and a lag still at zero ends the loop.
      tick.lag = 0.0f;
      tick.last_catch_up_frame = tick.frame_counter;
    }
    engine.update(step, loop_controller, tick.lag);
    // The step is paid for after the update, from the lag as the update left it. If a hook lowered
    // it below one step, nothing is subtracted, and a negative value is raised to zero so that no
    // time is owed.
    if (tick.lag >= tick.fixed_time_step) {
      tick.lag -= tick.fixed_time_step;
    } else if (tick.lag < 0.0f) {
      tick.lag = 0.0f;
    }
  }
  // Asked for even when no update ran, so drawing is not tied to the fixed step.
  if (InitializedGraphicsContext* context = engine.graphics_context.initialized()) context->window.request_redraw();
}

// ---- The window-event handler

EventHandler::EventHandler(std::unique_ptr<Engine> engine, TickState tick, std::optional<std::string> override_scene,
                           MonotonicClock clock)
    : engine_(std::move(engine)),
      tick_(tick),
      override_scene_(std::move(override_scene)),
      clock_(std::move(clock)) {}

namespace {

ui::ButtonState button_state(ElementState state) {
  return state == ElementState::Pressed ? ui::ButtonState::Pressed : ui::ButtonState::Released;
}

// Gives nothing for events the user interfaces have no counterpart for, such as a resize or a
// redraw, and for a key whose physical key is not a known key code.
std::optional<ui::OsEvent> translate_for_ui(const WindowEventKind& event) {
  if (const auto* key = std::get_if<window_event::KeyboardInput>(&event)) {
    const auto* code = std::get_if<KeyCode>(&key->physical_key);
    if (!code) return std::nullopt;
    return ui::OsEvent(ui::os_event::KeyboardInput{*code, button_state(key->state), key->text});
  }
  if (const auto* modifiers = std::get_if<window_event::ModifiersChanged>(&event))
    return ui::OsEvent(ui::os_event::Modifiers{
        ui::KeyboardModifiers{modifiers->alt, modifiers->shift, modifiers->control, modifiers->super_key}});
  if (const auto* moved = std::get_if<window_event::CursorMoved>(&event))
    return ui::OsEvent(ui::os_event::CursorMoved{Vector2(static_cast<float>(moved->x), static_cast<float>(moved->y))});
  if (const auto* wheel = std::get_if<window_event::MouseWheel>(&event)) {
    // Line and pixel deltas go on as they come, with no scaling between the two units.
    Vector2 delta(0.0f, 0.0f);
    if (const auto* lines = std::get_if<window_event::LineDelta>(&wheel->delta)) delta = Vector2(lines->x, lines->y);
    else {
      const auto& pixels = std::get<window_event::PixelDelta>(wheel->delta);
      delta = Vector2(static_cast<float>(pixels.x), static_cast<float>(pixels.y));
    }
    return ui::OsEvent(ui::os_event::MouseWheel{delta});
  }
  if (const auto* button = std::get_if<window_event::MouseInput>(&event))
    return ui::OsEvent(ui::os_event::MouseInput{button->button, button_state(button->state)});
  if (const auto* touch = std::get_if<window_event::Touch>(&event))
    return ui::OsEvent(ui::os_event::Touch{
        touch->phase, Vector2(static_cast<float>(touch->x), static_cast<float>(touch->y)), touch->force, touch->id});
  return std::nullopt;
}

}  // namespace

// Translates once and offers the same result to every user interface. What each one answers is
// dropped, so an interface that handled the event does not keep it from the others.
void EventHandler::to_user_interfaces(const WindowEvent& event) {
  std::optional<ui::OsEvent> translated = translate_for_ui(event.event);
  if (!translated) return;
  for (auto handle : engine_->user_interfaces.handles())
    if (ui::UserInterface* ui = engine_->user_interfaces.try_get_mut(handle)) (void)ui->process_os_event(*translated);
}

// Runs on_os_event on the started scripts of each enabled scene that the script processor knows. A
// script is taken out of its node for the call and put back after it, so the hook can work on the
// graph through the context without the node holding the running script.
void EventHandler::scripts_on_os_event(const std::vector<Handle<Scene>>& handles, const Event& event) {
  Engine& engine = *engine_;
  for (Handle<Scene> scene_handle : handles) {
    ScriptedScene* entry = engine.script_processor.scripted_scene(scene_handle);
    if (!entry) continue;
    Scene& scene = engine.scenes[scene_handle];
    if (!*scene.enabled) continue;
    Graph& graph = scene.graph;
    // Built once per scene; the node handle and script index are placeholders until they are set
    // before each hook.
    ScriptContext context{{{engine.elapsed_time, engine.plugins, Handle<Node>::none(), scene, scene_handle,
                            engine.resource_manager, entry->message_sender, engine.task_pool,
                            engine.graphics_context, engine.user_interfaces, engine.input_state, 0},
                           tick_.fixed_time_step},
                          entry->message_dispatcher};
    // The count is fixed before any hook runs, so nodes that hooks append past it do not see this
    // event. The record is looked up again by index for each node, because a hook may change the
    // pool.
    const size_t count = graph.pool().records().size();
    for (size_t index = 0; index < count; ++index) {
      const auto& record = graph.pool().records()[index];
      if (!record.payload.is_some()) continue;
      const Handle<Node> node(static_cast<uint32_t>(index), record.generation);
      // Slots are tried from 0 until one yields no script. Each script returns to the slot it came
      // from, which keeps the later indices right.
      for (size_t slot = 0;; ++slot) {
        std::optional<Script> script = take_script(graph, node, slot);
        if (!script) break;
        if (script->initialized() && script->started())
          if (ScriptHooks* hooks = hooks_of(*script)) {
            context.handle = node;
            context.script_index = slot;
            HookResult result = hooks->on_os_event(event, context);
            if (result.is_err())
              engine.game_errors.push(GameErrorRecord{
                  std::move(result).error(),
                  ScriptErrorSource{"on_os_event", scene_handle, node_handle_after_call(graph, node)}});
          }
        // Also reached for scripts that were skipped as not yet started; without it they would be
        // lost from their node.
        put_back_script(graph, node, slot, std::move(*script));
      }
    }
  }
}

// Order matters: the before_rendering hooks run first, so their changes to scenes and interfaces
// show in this frame, and the scene pointers are gathered only after them. A rendering error ends
// in fatal, while a hook's error is merely queued.
void EventHandler::redraw(ActiveEventLoop& loop) {
  Engine& engine = *engine_;
  const LoopController controller = LoopController::event_loop(loop);
  if (engine.plugins_enabled) {
    PluginContext context = engine.plugin_context(tick_.fixed_time_step, tick_.lag, controller);
    for (PluginEntry& entry : engine.plugins)
      engine.game_errors.push_hook_result(entry.plugin().before_rendering(context),
                                          PluginErrorSource{"before_rendering"});
  }
  for (auto handle : engine.user_interfaces.handles())
    if (ui::UserInterface* ui = engine.user_interfaces.try_get_mut(handle)) ui->set_time(engine.elapsed_time);

  if (InitializedGraphicsContext* context = engine.graphics_context.initialized()) {
    std::vector<Renderer::SceneEntry> scenes;
    for (Handle<Scene> handle : engine.scenes.handles()) scenes.push_back({handle, &engine.scenes[handle]});
    context->window.pre_present_notify();
    auto drawn = context->renderer->render_frame(scenes, engine.resource_manager, engine.elapsed_time,
                                                 engine.user_interfaces);
    if (drawn.is_err()) fatal(drawn.error().message());
  }
  // Counted even when there is no graphics context to draw with; frame_tick measures its catch-up
  // interval by this counter.
  ++tick_.frame_counter;
}

void EventHandler::handle_event(const Event& event, ActiveEventLoop& loop) {
  Engine& engine = *engine_;
  loop.set_control_flow(ControlFlow::Wait);
  const LoopController controller = LoopController::event_loop(loop);
  engine.handle_os_event(event, tick_.fixed_time_step, tick_.lag, controller);

  // Tested on every event until the registry is ready. The current event has already passed
  // handle_os_event, so the plugins' on_os_event starts with the next one.
  if (!engine.plugins_enabled && engine.resource_manager.registry_is_loaded()) {
    engine.enable_plugins(override_scene_, true, controller);
    // Replays what the plugins missed, oldest first. If the context was created while the registry
    // was still loading, a false waits here and becomes an initialized notification right after
    // enabling.
    while (!pending_graphics_notifications.empty()) {
      const bool destroyed = pending_graphics_notifications.front();
      pending_graphics_notifications.pop_front();
      if (destroyed) engine.notify_graphics_context_destroyed(tick_.fixed_time_step, controller, tick_.lag);
      else engine.notify_graphics_context_initialized(tick_.fixed_time_step, controller, tick_.lag);
    }
  }

  // Registering first lets scenes added since the last event take part in this one.
  scripts_on_os_event(engine.register_pending_scripted_scenes(), event);

  if (std::holds_alternative<TerminationRequested>(event)) {
    loop.exit();
  } else if (const auto* window = std::get_if<WindowEvent>(&event)) {
    if (std::holds_alternative<window_event::CloseRequested>(window->event)) {
      loop.exit();
    } else if (const auto* resized = std::get_if<window_event::Resized>(&window->event)) {
      if (InitializedGraphicsContext* context = engine.graphics_context.initialized()) {
        // A side of 0 is raised to 1, so the renderer never gets an empty frame size.
        context->renderer->set_frame_size(std::max(resized->width, 1u), std::max(resized->height, 1u));
        context->renderer->server().set_frame_size(resized->width, resized->height);
        context->window.set_detached_size(WindowSize{resized->width, resized->height});
      }
    } else if (std::holds_alternative<window_event::RedrawRequested>(window->event)) {
      redraw(loop);
    }
    // Comes after the branches above, so on a resize the renderer already has its new size when
    // the interfaces hear of the event.
    to_user_interfaces(*window);
  } else if (std::holds_alternative<Suspended>(event)) {
    // The context is destroyed before the plugins are told; on resume it likewise exists before
    // they hear of it.
    if (auto destroyed = engine.destroy_graphics_context(); destroyed.is_err())
      fatal("Unable to destroy graphics context!: " + destroyed.error().message());
    if (engine.plugins_enabled) engine.notify_graphics_context_destroyed(tick_.fixed_time_step, controller, tick_.lag);
    else pending_graphics_notifications.push_back(true);
  } else if (std::holds_alternative<Resumed>(event)) {
    if (auto made = engine.initialize_graphics_context(loop); made.is_err())
      fatal("Unable to initialize graphics context!: " + made.error().message());
    if (engine.plugins_enabled) engine.notify_graphics_context_initialized(tick_.fixed_time_step, controller, tick_.lag);
    else pending_graphics_notifications.push_back(false);
  } else if (std::holds_alternative<AboutToWait>(event)) {
    // Every update first takes what came in since the one before: a key, a close or a
    // termination request never waits for the whole series, and none runs once the loop is to
    // exit.
    frame_tick(engine, controller, tick_, clock_, [&loop] {
      // Checked before pumping as well, since an earlier update in the same series may have asked
      // the loop to exit.
      if (loop.exiting()) return false;
      loop.pump_events();
      return !loop.exiting();
    });
  }
}

// ---- The executor

Executor::Executor(std::optional<EventLoop> event_loop, GraphicsContextParams params)
    : event_loop_(std::move(event_loop)), engine_(std::make_unique<Engine>(std::move(params))) {}

namespace {

// Watches the working directory and everything below it. A failure is logged and the run goes on
// without hot reloading. The receiver is kept together with the watcher, so both live as long as
// the resource manager's state holds them.
void start_resource_watcher(Engine& engine) {
  auto [sender, receiver] = make_channel<FileSystemEvent>();
  auto watcher = FileWatcher::watch_recursive(".", std::move(sender));
  if (watcher.is_err()) {
    Log::err("Unable to create resource watcher. Reason " + watcher.error().debug_text());
    return;
  }
  auto kept = std::make_shared<ResourceWatcher>(ResourceWatcher{std::move(watcher).value(), std::move(receiver)});
  engine.resource_manager.state()->set_watcher(std::move(kept));
}

}  // namespace

// Takes the engine and the loop out of the executor, which afterwards serves only as a source of
// settings.
void Executor::run(Executor executor) {
  Log::info("Initializing resource registry.");
  // Requested before either loop starts; the loops poll for its completion and do not block here.
  executor.engine_->resource_manager.load_registry();
  std::unique_ptr<Engine> engine = std::move(executor.engine_);
  std::optional<EventLoop> event_loop = std::move(executor.event_loop_);
  if (executor.resource_hot_reloading) start_resource_watcher(*engine);
  std::optional<std::string> override_scene =
      parse_override_scene(executor.command_line ? *executor.command_line : process_command_line());

  TickState tick;
  tick.fixed_time_step = fixed_time_step_of(executor.desired_update_rate);
  tick.catch_up_threshold = executor.catch_up_threshold;
  tick.catch_up_frame_interval = executor.catch_up_frame_interval;
  MonotonicClock clock = executor.clock;

  if (!event_loop) {
    bool running = true;
    // The controller refers to the local flag, which is how a stop request from inside an update
    // ends the loop below.
    const LoopController controller = LoopController::headless(running);
    tick.previous_tick_time = clock();
    // Starting with a full step of lag makes the first iteration update at once. The windowed run
    // starts from zero and waits for a step to pass.
    tick.lag = tick.fixed_time_step;
    auto sleep = executor.sleep ? executor.sleep : [](float seconds) {
      std::this_thread::sleep_for(std::chrono::duration<float>(seconds));
    };
    // 0.66666 of the rest of the step: never the whole of it, the tick makes up for the rest.
    const float pause_share = std::bit_cast<float>(0x3F2AAA3Bu);
    while (running) {
      if (!engine->plugins_enabled && engine->resource_manager.registry_is_loaded())
        engine->enable_plugins(override_scene, true, controller);
      engine->register_pending_scripted_scenes();
      frame_tick(*engine, controller, tick, clock);
      // Measured from the reading frame_tick took before its updates, so their cost shortens the
      // pause: with a step of 16.7 ms and 4 ms spent, the pause is about 8.5 ms.
      const float spent = seconds_between(tick.previous_tick_time, clock());
      const float pause = std::max(tick.fixed_time_step - spent, 0.0f) * pause_share;
      if (pause > 0.0f) sleep(pause);
      // Nothing is drawn here, so iterations stand in for frames in the catch-up interval.
      ++tick.frame_counter;
    }
    // Shuts the engine down at this point, while the local settings still exist.
    engine.reset();
    return;
  }

  tick.previous_tick_time = clock();
  tick.lag = 0.0f;
  // From here the handler owns the engine and its own copy of the tick; the local tick is not used
  // again.
  auto handler = std::make_shared<EventHandler>(std::move(engine), tick, std::move(override_scene), clock);
  auto ended = std::move(*event_loop).run(
      [handler](const Event& event, ActiveEventLoop& loop) { handler->handle_event(event, loop); });
  // The callback holds a share of its own, so this gives up only the local one. The engine shuts
  // down when the last share goes, and a loop error is reported after this release.
  handler.reset();
  if (ended.is_err()) fatal(ended.error());
}

}  // namespace tesmo
