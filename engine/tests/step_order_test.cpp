// One engine step as the scenes see it: the order of its stages around the scenes' update, and
// the frame size each scene is updated with.
#include <gtest/gtest.h>

#include <thread>

#include "core/reflect/reflect_visit.hpp"
#include "engine/tests/support.hpp"
#include "scene/pivot.hpp"
#include "texture/texture_data.hpp"
#include "texture/texture_resource.hpp"

namespace tesmo::test {

// A node kind that keeps what its last update was given.
class FrameProbe final : public NodeKind<FrameProbe> {
 public:
  static constexpr Uuid KIND_UUID = Uuid::from_u128(0x51e2a1c0d3b44f8aull, 0x9e7d6c5b4a392817ull);
  // updates and frame_size are left out, so they are not stored with the node. The region guard
  // has to live until the base has been visited, which is why it is a named local.
  VisitResult visit(std::string_view name, Visitor& visitor) override {
    auto region = TESMO_TRY(visitor.enter_region(name));
    return base.visit("Base", visitor);
  }
  void update(NodeUpdateContext& context) override {
    ++updates;
    frame_size = context.frame_size;
  }
  Base base;
  int updates = 0;
  Vector2 frame_size{0, 0};
};

}  // namespace tesmo::test

template <>
struct tesmo::TypePath<tesmo::test::FrameProbe> {
  static constexpr std::string_view value = "tesmo_test::FrameProbe";
};
TESMO_DESCRIBE(tesmo::test::FrameProbe, "tesmo_test::FrameProbe", "tesmo-test", "", TESMO_FIELD(base))
TESMO_NODE_KIND_DERIVED_TYPES(tesmo::test::FrameProbe)
TESMO_REFLECT(tesmo::test::FrameProbe)

namespace tesmo::test {
namespace {

// Equals the default dt of EngineFixture::step, so that the expected times below match what a step
// adds.
constexpr float ORDER_STEP = 1.0f / 60.0f;

Task<int> seven() { co_return 7; }

class Steps : public EngineTest {
 protected:
  // The name must be that of a FrameProbe in the scene, since the lookup is dereferenced directly
  // and the cast is static.
  FrameProbe& probe(Handle<Scene> scene, std::string_view name) {
    Graph& graph = engine().scenes[scene].graph;
    return *static_cast<FrameProbe*>(&graph.node(graph.find_by_name_from_root(name)->handle));
  }
  static Node frame_probe(std::string_view name) {
    FrameProbe probe;
    probe.base = BaseBuilder().with_name(name).build_base();
    return Node::make(std::move(probe));
  }
};

TEST_F(Steps, StagesRunInTheirOrder) {
  RecordingPlugin& plugin = add("plugin");
  enable();
  ASSERT_TRUE(engine().initialize_graphics_context(fixture.loop).is_ok());
  auto hooks = std::make_shared<RecordingScript::Hooks>();
  Handle<Scene> scene = add_scene({frame_probe("probe"), scripted_node("s", {"s"}, hooks)});
  auto ui_handle = engine().user_interfaces.add(ui::UserInterface());
  // Held across the steps so that the hooks can read the update count at the moment they run; the
  // scene gets no more nodes after this.
  FrameProbe& p = probe(scene, "probe");

  std::vector<std::string> seen;
  int updates_seen_by_plugin = -1, updates_seen_by_script = -1, updates_seen_after = -1;
  float elapsed_in_update = -1, elapsed_in_post_update = -1;
  plugin.update_hook = [&](PluginContext& c) {
    seen.push_back("update");
    updates_seen_by_plugin = p.updates;
    elapsed_in_update = c.elapsed_time;
    return HookResult{};
  };
  hooks->on_update = [&](ScriptContext&) {
    seen.push_back("script");
    updates_seen_by_script = p.updates;
    return HookResult{};
  };
  plugin.post_update_hook = [&](PluginContext& c) {
    seen.push_back("post");
    updates_seen_after = p.updates;
    elapsed_in_post_update = c.elapsed_time;
    return HookResult{};
  };
  // Uses up on_init and on_start, so that the step examined later journals only s:on_update for
  // the script.
  fixture.step();  // scripts start

  bool delivered = false;
  engine().task_pool.spawn_plugin_task(seven(), [&](int value, std::vector<PluginEntry>&, PluginContext&) {
    seen.push_back("task " + std::to_string(value));
    delivered = true;
    return HookResult{};
  });
  // The pool finishes the task at an unknown moment, so steps are repeated, at most 200 times with
  // a pause of 2 ms before each. Both records are cleared before a step, which leaves those of
  // just the step that delivered the result; the UI message is sent every round so that this step
  // has one to handle.
  for (int i = 0; i < 200 && !delivered; ++i) {
    ui::UserInterface& ui = *engine().user_interfaces.try_get_mut(ui_handle);
    ui.send_message(ui::UiMessage::to_widget(ui.root(), ui::widget_message::Focus{}));
    seen.clear();
    journal().clear();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    fixture.step();
  }
  ASSERT_TRUE(delivered);
  EXPECT_EQ(seen, (std::vector<std::string>{"task 7", "update", "script", "post"}));
  // The journal adds what the first list does not show: the UI message reaches the plugin between
  // its update and the script's.
  EXPECT_EQ(journal(), (std::vector<std::string>{"plugin:update", "plugin:on_ui_message", "s:on_update",
                                                 "plugin:post_update"}));
  // Scripts before the scenes' update, post-update after it; the time advances in between.
  EXPECT_EQ(updates_seen_by_script, updates_seen_by_plugin);
  EXPECT_EQ(updates_seen_after, updates_seen_by_plugin + 1);
  EXPECT_FLOAT_EQ(elapsed_in_post_update, elapsed_in_update + ORDER_STEP);
}

TEST_F(Steps, WithoutPluginsTheRestStillRuns) {
  add("plugin");
  Handle<Scene> scene = add_scene({frame_probe("probe"), scripted_node("s", {"s"})});
  bool delivered = false;
  engine().task_pool.spawn_plugin_task(seven(), [&](int, std::vector<PluginEntry>&, PluginContext&) {
    delivered = true;
    return HookResult{};
  });
  // Gives the pool time to finish the task, so that the missing delivery below is due to the
  // plugins being off and not to a slow task.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  fixture.step();
  fixture.step();
  EXPECT_EQ(probe(scene, "probe").updates, 2);
  EXPECT_EQ(journal(), (std::vector<std::string>{"s:on_init", "s:on_start", "s:on_update", "s:on_update"}));
  EXPECT_FLOAT_EQ(engine().elapsed_time, 2 * ORDER_STEP);
  EXPECT_FALSE(delivered);  // waits for the plugins
  enable();
  fixture.step();
  // The result was kept while the plugins were off and arrives once they are on.
  EXPECT_TRUE(delivered);
}

TEST_F(Steps, ScenesGetTheirFrameSize) {
  Handle<Scene> windowed = add_scene({frame_probe("probe")});
  Handle<Scene> targeted = add_scene({frame_probe("probe")});
  Handle<Scene> disabled = add_scene({frame_probe("probe")});
  // RGBA8 takes 4 bytes per pixel, so the buffer holds 256 * 128 * 4 = 131072 bytes.
  engine().scenes[targeted].rendering_options.get_value_mut_silent().render_target = texture_resource::from_bytes(
      Uuid::new_v4(), TextureKind{TextureKind::Rectangle{256, 128}}, TexturePixelKind::RGBA8,
      std::vector<uint8_t>(256 * 128 * 4), ResourceKind::Embedded);
  engine().scenes[disabled].enabled.set_value_and_mark_modified(false);
  fixture.step();
  EXPECT_EQ(probe(windowed, "probe").frame_size, Vector2(1, 1));  // no window yet
  EXPECT_EQ(probe(targeted, "probe").frame_size, Vector2(256, 128));
  EXPECT_EQ(probe(disabled, "probe").updates, 0);
  ASSERT_TRUE(engine().initialize_graphics_context(fixture.loop).is_ok());
  fixture.step();
  // The window has the default size of fake_graphics, 1280 by 720; the scene with a render target
  // keeps the texture's 256 by 128, window or not.
  EXPECT_EQ(probe(windowed, "probe").frame_size, Vector2(1280, 720));
  EXPECT_EQ(probe(targeted, "probe").frame_size, Vector2(256, 128));
}

}  // namespace
}  // namespace tesmo::test
