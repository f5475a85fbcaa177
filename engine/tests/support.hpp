// Test support of the engine's tests: a journal every test plugin and script writes its calls
// into, a plugin and a script whose hooks a test sets, and an engine with a graphics server on
// the recording GL fake behind a window without a platform side.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/engine.hpp"
#include "graphics/fake/fake_gl.hpp"
#include "resource/testing/fakes.hpp"
#include "scene/testing/test_nodes.hpp"

namespace tesmo::test {

// What the test plugins and scripts did, in order: "<name>:<hook>".
std::vector<std::string>& journal();
// Entries of the journal that start with the prefix.
std::vector<std::string> journal_of(std::string_view prefix);

class RecordingPlugin final : public Plugin {
 public:
  explicit RecordingPlugin(std::string name = "plugin") : name(std::move(name)) {}

  TypeId type_id() const override { return type_id_from_path("tesmo_test::RecordingPlugin"); }
  std::string_view assembly_name() const override { return "tesmo-test"; }

  HookResult init(const std::optional<std::string>& scene, PluginContext& context) override;
  HookResult on_deinit(PluginContext& context) override { return call("on_deinit", on_deinit_hook, context); }
  HookResult update(PluginContext& context) override { return call("update", update_hook, context); }
  HookResult post_update(PluginContext& context) override { return call("post_update", post_update_hook, context); }
  HookResult on_os_event(const Event& event, PluginContext& context) override;
  HookResult on_graphics_context_initialized(PluginContext& context) override {
    return call("on_graphics_context_initialized", nullptr, context);
  }
  HookResult before_rendering(PluginContext& context) override {
    return call("before_rendering", before_rendering_hook, context);
  }
  HookResult on_graphics_context_destroyed(PluginContext& context) override {
    return call("on_graphics_context_destroyed", nullptr, context);
  }
  HookResult on_ui_message(PluginContext& context, const ui::UiMessage& message,
                           Handle<ui::UserInterface> ui) override;
  bool on_game_error(PluginContext& context, const GameErrorRecord& record) override;

  using Hook = std::function<HookResult(PluginContext&)>;
  std::string name;
  Hook init_hook, on_deinit_hook, update_hook, post_update_hook, before_rendering_hook;
  std::function<HookResult(const Event&, PluginContext&)> os_event_hook;
  bool takes_errors = false;
  std::optional<std::string> init_scene;

 private:
  HookResult call(std::string_view hook, const Hook& f, PluginContext& context);
};

// A script whose hooks the test sets; copies share the hooks.
class RecordingScript final : public ScriptHooks {
 public:
  static constexpr Uuid TYPE_UUID = Uuid::from_u128(0x7c1e0d4a3b2f4e55ull, 0x8d6c5b4a39281706ull);
  using Hook = std::function<HookResult(ScriptContext&)>;
  struct Hooks {
    Hook on_init, on_start, on_update;
    std::function<HookResult(const Event&, ScriptContext&)> on_os_event;
    std::function<HookResult(ScriptMessagePayload&, ScriptMessageContext&)> on_message;
    std::function<HookResult(ScriptDeinitContext&)> on_deinit;
  };

  explicit RecordingScript(std::string name = "script", std::shared_ptr<Hooks> hooks = std::make_shared<Hooks>())
      : name(std::move(name)), hooks(std::move(hooks)) {}

  Uuid type_uuid() const override { return TYPE_UUID; }
  std::unique_ptr<ScriptTrait> clone_box() const override { return std::make_unique<RecordingScript>(*this); }
  VisitResult visit(std::string_view region, Visitor& visitor) override;
  std::string text() const override { return "RecordingScript(" + name + ")"; }

  HookResult on_init(ScriptContext& context) override;
  HookResult on_start(ScriptContext& context) override;
  HookResult on_update(ScriptContext& context) override;
  HookResult on_os_event(const Event& event, ScriptContext& context) override;
  HookResult on_message(ScriptMessagePayload& payload, ScriptMessageContext& context) override;
  HookResult on_deinit(ScriptDeinitContext& context) override;

  std::string name;
  std::shared_ptr<Hooks> hooks;
};

// A node built as a pivot with the given scripts (an empty name leaves that slot empty).
Node scripted_node(std::string_view name, std::vector<std::string> scripts,
                   std::shared_ptr<RecordingScript::Hooks> hooks = std::make_shared<RecordingScript::Hooks>());

// A graphics context made on the fake: a detached window of the size, a GL server over `gl`.
GraphicsContextParams fake_graphics(FakeGl& gl, WindowSize size = {1280, 720});

// An engine in a scratch folder (its registry loaded unless asked not to), the GL fake for its
// graphics.
struct EngineFixture {
  explicit EngineFixture(bool load_registry = true);
  ~EngineFixture();
  Engine& engine() { return *engine_; }
  LoopController headless() { return LoopController::headless(running); }
  // One engine step with the fixed step.
  void step(float dt = 1.0f / 60.0f) { engine_->update(dt, headless(), lag); }

  ScratchFolder folder;
  FakeGl gl;
  ActiveEventLoop loop;
  bool running = true;
  float lag = 0.0f;
  std::unique_ptr<Engine> engine_;
};

// A test over one engine of its own: plugins added and switched on, scenes added with their
// scripts registered, and the log of the whole test.
class EngineTest : public ::testing::Test {
 protected:
  RecordingPlugin& add(std::string name);
  void enable();
  Engine& engine() { return fixture.engine(); }
  Handle<Scene> add_scene(std::vector<Node> nodes);

  EngineFixture fixture;
  LogCapture log;
};

// Events as the loop delivers them.
Event key_event(KeyCode code, ElementState state, WindowId window = {});
Event window_event(WindowEventKind kind, WindowId window = {});

}  // namespace tesmo::test
