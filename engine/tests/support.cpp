/*
 * Records the calls made to test plugins and scripts, and builds the engine, scenes and events the
 * tests run on. RecordingPlugin and RecordingScript append "<name>:<hook>" to one process-wide
 * journal before a hook set by the test runs. EngineFixture empties that journal before it makes
 * its engine, so a test reads only its own calls. EngineTest builds on the fixture: a plugin is
 * added first and takes part once enable() is called, while scenes are registered for scripting as
 * they are added.
 */
#include "engine/tests/support.hpp"

#include "core/visitor/visit.hpp"
#include "scene/pivot.hpp"

namespace tesmo::test {

std::vector<std::string>& journal() {
  static std::vector<std::string> entries;
  return entries;
}

std::vector<std::string> journal_of(std::string_view prefix) {
  std::vector<std::string> out;
  // An entry shorter than the prefix compares unequal and is passed over. A bare name also matches
  // longer names: "x" would take "xy:on_init" too.
  for (const std::string& entry : journal())
    if (entry.compare(0, prefix.size(), prefix) == 0) out.push_back(entry);
  return out;
}

// Journals before calling, so that entries written inside the hook come after its own and a
// failing hook is recorded too.
HookResult RecordingPlugin::call(std::string_view hook, const Hook& f, PluginContext& context) {
  journal().push_back(name + ":" + std::string(hook));
  return f ? f(context) : HookResult{};
}

HookResult RecordingPlugin::init(const std::optional<std::string>& scene, PluginContext& context) {
  init_scene = scene;
  return call("init", init_hook, context);
}

HookResult RecordingPlugin::on_os_event(const Event& event, PluginContext& context) {
  journal().push_back(name + ":on_os_event");
  return os_event_hook ? os_event_hook(event, context) : HookResult{};
}

HookResult RecordingPlugin::on_ui_message(PluginContext& context, const ui::UiMessage&, Handle<ui::UserInterface>) {
  // nullptr converts to an empty Hook, so the call is journaled and nothing else happens.
  return call("on_ui_message", nullptr, context);
}

bool RecordingPlugin::on_game_error(PluginContext&, const GameErrorRecord& record) {
  journal().push_back(name + ":on_game_error:" + record.error.kind_text());
  return takes_errors;
}

VisitResult RecordingScript::visit(std::string_view region, Visitor& visitor) {
  auto guard = TESMO_TRY(visitor.enter_region(region));
  // Only the name is visited; the hooks are not stored. The call is qualified because the member
  // visit hides the free function.
  return tesmo::visit(name, "Name", visitor);
}

namespace {

std::string entry(const RecordingScript& script, std::string_view hook) { return script.name + ":" + std::string(hook); }

}  // namespace

HookResult RecordingScript::on_init(ScriptContext& context) {
  journal().push_back(entry(*this, "on_init"));
  return hooks->on_init ? hooks->on_init(context) : HookResult{};
}
HookResult RecordingScript::on_start(ScriptContext& context) {
  journal().push_back(entry(*this, "on_start"));
  return hooks->on_start ? hooks->on_start(context) : HookResult{};
}
HookResult RecordingScript::on_update(ScriptContext& context) {
  journal().push_back(entry(*this, "on_update"));
  return hooks->on_update ? hooks->on_update(context) : HookResult{};
}
HookResult RecordingScript::on_os_event(const Event& event, ScriptContext& context) {
  journal().push_back(entry(*this, "on_os_event"));
  return hooks->on_os_event ? hooks->on_os_event(event, context) : HookResult{};
}
HookResult RecordingScript::on_message(ScriptMessagePayload& payload, ScriptMessageContext& context) {
  journal().push_back(entry(*this, "on_message"));
  return hooks->on_message ? hooks->on_message(payload, context) : HookResult{};
}
HookResult RecordingScript::on_deinit(ScriptDeinitContext& context) {
  journal().push_back(entry(*this, "on_deinit"));
  return hooks->on_deinit ? hooks->on_deinit(context) : HookResult{};
}

Node scripted_node(std::string_view name, std::vector<std::string> scripts,
                   std::shared_ptr<RecordingScript::Hooks> hooks) {
  std::vector<ScriptRecord> slots;
  for (std::string& script : scripts) {
    // An empty slot still takes its index: {"a", "", "b"} puts b in slot 2. The scripts all
    // receive the same hooks object.
    if (script.empty()) slots.emplace_back();
    else slots.emplace_back(Script(std::make_unique<RecordingScript>(std::move(script), hooks)));
  }
  return PivotBuilder(BaseBuilder().with_name(name).with_scripts(std::move(slots))).build_node();
}

GraphicsContextParams fake_graphics(FakeGl& gl, WindowSize size) {
  GraphicsContextParams params;
  params.window_attributes.title = "test window";
  params.window_attributes.inner_size = size;
  // The lambda keeps a reference to gl, so the params, and an engine made from them, must not
  // outlive it.
  params.graphics_server_constructor = std::make_shared<const GraphicsServerConstructor>(
      [&gl](const GraphicsContextParams&, ActiveEventLoop& loop, const WindowAttributes& attributes,
            bool named_objects) -> Result<WindowAndServer, FrameworkError> {
        return WindowAndServer{loop.detached_window(attributes), gl.make_server(named_objects)};
      });
  return params;
}

EngineFixture::EngineFixture(bool load_registry) {
  journal().clear();
  engine_ = std::make_unique<Engine>(fake_graphics(gl));
  if (load_registry) engine_->resource_manager.load_registry();
}

Event key_event(KeyCode code, ElementState state, WindowId window) {
  window_event::KeyboardInput input;
  input.physical_key = code;
  input.state = state;
  return WindowEvent{window, input};
}

Event window_event(WindowEventKind kind, WindowId window) { return WindowEvent{window, std::move(kind)}; }

// The engine goes first, while the GL fake it was given and the folder and loop still exist.
EngineFixture::~EngineFixture() { engine_.reset(); }

RecordingPlugin& EngineTest::add(std::string name) {
  auto plugin = std::make_unique<RecordingPlugin>(std::move(name));
  // Taken before the pointer is moved away; the plugin itself stays at its place on the heap, so
  // the reference lasts as long as the engine keeps the plugin.
  RecordingPlugin& out = *plugin;
  engine().add_plugin(std::move(plugin));
  return out;
}

void EngineTest::enable() { engine().enable_plugins(std::nullopt, true, fixture.headless()); }

Handle<Scene> EngineTest::add_scene(std::vector<Node> nodes) {
  Scene scene;
  for (Node& node : nodes) scene.graph.add_node(std::move(node));
  Handle<Scene> handle = engine().scenes.add(std::move(scene));
  engine().register_pending_scripted_scenes();
  return handle;
}

}  // namespace tesmo::test
