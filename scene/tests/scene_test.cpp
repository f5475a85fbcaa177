/*
 * Checks the scene record through its life: what a new, blank or copied scene holds, how
 * reflection reads and sets its fields, and how its settings survive saving and reading. The
 * serialization tests write into one Visitor, turn it into binary bytes and load those into a
 * second one, which is given a ResourceManager on its blackboard before anything is read.
 * Modification flags run through many of the checks, since they decide whether a variable is
 * written at all and show who last set it.
 */
#include "scene/scene_record.hpp"

#include <gtest/gtest.h>

#include "core/color_meta.hpp"
#include "core/reflect/debug.hpp"
#include "core/reflect/std_paths.hpp"
#include "core/task/task_pool.hpp"
#include "core/variable_visit.hpp"
#include "core/visitor/visit.hpp"
#include "resource/manager.hpp"
#include "resource/testing/fakes.hpp"
#include "scene/pivot.hpp"

namespace tesmo {
namespace {

TEST(Scene, ANewSceneHoldsOnlyItsRoot) {
  Scene scene;
  Graph& g = scene.graph;
  EXPECT_EQ(g.node_count(), 1u);
  EXPECT_EQ(g.root(), Handle<Node>(0, 1));
  EXPECT_EQ(g.node(g.root()).base().name_view(), "SceneRoot");
  EXPECT_NE(g.typed_component<Pivot>(g.root()), nullptr);
  EXPECT_EQ(g.instance_id_map().size(), 1u);
  EXPECT_TRUE(g.pool().free_stack().empty());
  EXPECT_TRUE(*scene.enabled);
  // The variables start out marked as modified, so they are written on save even if nobody touches
  // them; an unmodified one is skipped.
  EXPECT_TRUE(scene.enabled.is_modified());
  EXPECT_TRUE(scene.rendering_options.is_modified());
  EXPECT_EQ(scene.rendering_options->ambient_lighting_color, Color(100, 100, 100, 255));
  EXPECT_EQ(scene.rendering_options->polygon_rasterization_mode, PolygonFillMode::Fill);
  EXPECT_TRUE(g.sound_context().state()->serialization_options.skip_sources);

  Receiver<GraphEvent> events = g.event_broadcaster().subscribe();
  EXPECT_TRUE(events.try_recv().is_err());  // the root was placed without an event
  EXPECT_TRUE(g.script_message_receiver().try_recv().is_err());

  // The first update computes the root's globals from its queued messages.
  g.node(g.root()).base_mut().set_local_transform(TransformBuilder().with_local_position({1, 2, 3}).build());
  g.update(Vector2(1.0f), 0.0f, {});
  EXPECT_EQ(g.node(g.root()).base().global_position(), Vector3(1, 2, 3));
  // The root holds slot 0 and the free stack is empty, so the next node takes slot 1.
  EXPECT_EQ(g.add_node(std::move(PivotBuilder(BaseBuilder())).build_node()), Handle<Node>(1, 1));
}

TEST(Scene, ScenesShareTheBuiltInSkyBoxButNotTheirRoots) {
  Scene a, b;
  ASSERT_TRUE(a.sky_box.get() && b.sky_box.get());
  EXPECT_EQ(a.sky_box.get()->front, b.sky_box.get()->front);
  EXPECT_EQ(a.sky_box.get()->cubemap, b.sky_box.get()->cubemap);
  // Instance ids are made per node, so even two default roots differ, whereas the sky box textures
  // compared above are the same resources.
  EXPECT_NE(a.graph.node(a.graph.root()).base().instance_id(), b.graph.node(b.graph.root()).base().instance_id());

  // A blank scene has no nodes and a none root handle, but it still gets the built-in sky box.
  // Code that needs an empty sky box has to clear it.
  Scene blank = Scene::new_blank();
  EXPECT_EQ(blank.graph.node_count(), 0u);
  EXPECT_TRUE(blank.graph.root().is_none());
  EXPECT_EQ(blank.sky_box.get()->front, a.sky_box.get()->front);
}

TEST(Scene, ACopyDrawsIntoNoTargetAndStartsWithoutTimings) {
  Scene source;
  Handle<Node> child = source.graph.add_node(std::move(PivotBuilder(BaseBuilder().with_name("c"))).build_node());
  source.rendering_options.get_value_mut_silent().render_target = TextureResource();
  source.rendering_options.get_value_mut_silent().clear_color = Color(1, 2, 3, 4);
  // The silent writes above leave the flags alone, so they are set by hand here; the copy must
  // carry over both of them.
  source.rendering_options.set_flags(VariableFlags::MODIFIED | VariableFlags::NEED_SYNC);
  source.drawing_context.add_line(Line{Vector3(0), Vector3(1), Color()});
  source.enabled.set_value_and_mark_modified(false);
  source.graph.update(Vector2(1.0f), 0.1f, {});
  source.performance_statistics.graph = source.graph.performance_statistics();
  // A measured time could happen to be zero, so a known 5 ns is put in to make the reset to 0 in
  // the copy visible.
  source.performance_statistics.graph.sync_time = std::chrono::nanoseconds(5);

  auto [copy, map] = source.clone_with_handle_map();
  EXPECT_FALSE(copy.rendering_options->render_target);
  EXPECT_EQ(copy.rendering_options->clear_color, Color(1, 2, 3, 4));
  EXPECT_EQ(copy.rendering_options.flags(), source.rendering_options.flags());
  EXPECT_EQ(copy.performance_statistics.graph.sync_time.count(), 0);
  EXPECT_EQ(copy.drawing_context.lines(), source.drawing_context.lines());
  EXPECT_FALSE(*copy.enabled);
  EXPECT_EQ(copy.sky_box.get()->cubemap, source.sky_box.get()->cubemap);
  EXPECT_EQ(copy.graph.node(child).base().name_view(), "c");
  // The map leads from source handles to copied ones. Nodes keep their place in the copied pool,
  // so the child maps to itself, and its old handle also works on the copy above.
  EXPECT_EQ(map.get(child), child);

  // The reflective copy of the options drops the target too, also through their variable.
  ReflectRef options = reflect_ref(source.rendering_options);
  auto boxed = options.info->clone_boxed(options.ptr);
  ASSERT_TRUE(boxed);
  // Cloning through the variable yields the plain options inside it, which is why the cast names
  // SceneRenderingOptions and not the variable's type.
  EXPECT_FALSE(boxed->get().cast<SceneRenderingOptions>()->render_target);
  EXPECT_TRUE(source.rendering_options->render_target);
}

TEST(Scene, ReflectionOfTheSceneRecord) {
  Scene scene;
  ReflectRef ref = reflect_ref(scene);
  std::vector<std::string> names;
  ref.info->fields(ref.ptr, [&](std::span<const FieldEntry> fields) {
    for (const FieldEntry& e : fields) names.emplace_back(e.descriptor->name);
  });
  // Only these four are reachable by reflection, in this order. The drawing context and the
  // statistics are not among them, though the debug text below prints both.
  EXPECT_EQ(names, (std::vector<std::string>{"graph", "rendering_options", "sky_box", "enabled"}));

  // With the flags cleared first, the MODIFIED and NEED_SYNC found afterwards can only come from
  // set_field.
  scene.sky_box.set_flags(VariableFlags::NONE);
  ref.info->set_field(ref.ptr, "sky_box", ReflectBox::make(std::optional<SkyBox>()), [](SetFieldResult r) {
    ASSERT_TRUE(r.is_ok());
    // On success the callback receives the replaced value: here the built-in sky box, while the
    // scene already holds the empty optional.
    EXPECT_TRUE(*r.value().get().cast<std::optional<SkyBox>>());
  });
  EXPECT_FALSE(scene.sky_box.get());
  EXPECT_EQ(scene.sky_box.flags(), VariableFlags::MODIFIED | VariableFlags::NEED_SYNC);
  ref.info->set_field(ref.ptr, "enabled", ReflectBox::make(false), [](SetFieldResult r) { EXPECT_TRUE(r.is_ok()); });
  EXPECT_FALSE(*scene.enabled);
  // The field is called sky_box, so this name matches nothing and the call reports FieldNotFound.
  ref.info->set_field(ref.ptr, "skybox", ReflectBox::make(false), [](SetFieldResult r) {
    ASSERT_TRUE(r.is_err());
    EXPECT_TRUE(std::holds_alternative<FieldNotFound>(r.error()));
  });

  std::string text = debug_text(ReflectCRef(ref));
  // Each fragment is searched for on its own, so this proves presence but not order. The last one
  // shows how set_field leaves its mark: both variables print their new value followed by the two
  // flags.
  for (const char* field : {"Scene { graph: Graph {", ", rendering_options: SceneRenderingOptions {", ", drawing_context: ",
                            ", performance_statistics: PerformanceStatistics { graph: GraphPerformanceStatistics {",
                            ", sky_box: None (flags:MOD|SYNC), enabled: false (flags:MOD|SYNC) }"})
    EXPECT_NE(text.find(field), std::string::npos) << field;
  EXPECT_NE(text.find("event_broadcaster: GraphEventBroadcaster has 0 senders."), std::string::npos);
  // The graph prints one line per node: its handle, its name, then its type in angle brackets.
  EXPECT_NE(text.find("\n0:1 SceneRoot<pivot::Pivot>\n"), std::string::npos);
}

// Turns a filled writer into a reader by way of real binary bytes, so the round trip covers the
// encoding too. The blackboard shares ownership of the manager, which therefore lives on after
// this function returns. That manager knows no built-in resources, so a test that compares
// textures has to register them on one of its own.
Visitor reader_of(Visitor& writer) {
  Visitor reader = load_from_bytes(save_binary_to_vec(writer).value()).value();
  reader.blackboard_insert(std::make_shared<ResourceManager>(std::make_shared<test::MemoryIo>(),
                                                             std::make_shared<TaskPool>(1)));
  return reader;
}

TEST(SceneRenderingOptions, RoundTripsAndReadsOlderFilesWithoutBrightness) {
  SceneRenderingOptions options;
  options.clear_color = Color(9, 8, 7, 6);
  options.polygon_rasterization_mode = PolygonFillMode::Line;
  options.environment_lighting_source = EnvironmentLightingSource::AmbientColor;
  // Differs from the 1.0 that a missing brightness gives, so reading back 0.5 proves the value
  // came from the file.
  options.environment_lighting_brightness = 0.5f;
  Visitor writer;
  ASSERT_TRUE(options.visit("Options", writer).is_ok());
  Visitor reader = reader_of(writer);
  SceneRenderingOptions read;
  ASSERT_TRUE(read.visit("Options", reader).is_ok());
  EXPECT_EQ(read.clear_color, options.clear_color);
  EXPECT_EQ(read.polygon_rasterization_mode, PolygonFillMode::Line);
  EXPECT_EQ(read.environment_lighting_source, EnvironmentLightingSource::AmbientColor);
  EXPECT_EQ(read.environment_lighting_brightness, 0.5f);

  // Written by hand as an older file would be: no brightness, then ids out of range.
  auto write_old = [](uint32_t mode, uint32_t source) {
    Visitor w;
    auto region = w.enter_region("Options");
    std::optional<TextureResource> target;
    std::optional<Color> clear;
    Color ambient;
    (void)visit(target, "RenderTarget", w);
    (void)visit(clear, "ClearColor", w);
    {
      // The region stays open as long as m lives. The braces end it here, so that the ambient
      // color written next lands in Options and not inside this region.
      auto m = w.enter_region("PolygonRasterizationMode");
      (void)visit(mode, "Id", w);
    }
    (void)visit(ambient, "AmbientLightingColor", w);
    {
      auto s = w.enter_region("EnvironmentLightingSource");
      (void)visit(source, "Id", w);
    }
    return w;
  };
  // Both ids are in range, so the missing brightness is the only thing unusual about this file;
  // reading succeeds and gives 1.0.
  Visitor old = write_old(1, 0);
  Visitor old_reader = reader_of(old);
  SceneRenderingOptions fresh;
  ASSERT_TRUE(fresh.visit("Options", old_reader).is_ok());
  EXPECT_EQ(fresh.environment_lighting_brightness, 1.0f);

  struct Case {
    uint32_t mode, source;
    const char* message;
  };
  // Each case has one id out of range and keeps the other at 0, which is valid, so the message
  // must name the type that was really at fault: mode 3 in the first, source 2 in the second.
  for (const Case& c : {Case{3, 0, "Unknown ID for type `PolygonFillMode`: `3`"},
                        Case{0, 2, "Unknown ID for type `EnvironmentLightingSource`: `2`"}}) {
    Visitor bad = write_old(c.mode, c.source);
    Visitor bad_reader = reader_of(bad);
    SceneRenderingOptions target;
    VisitResult r = target.visit("Options", bad_reader);
    ASSERT_TRUE(r.is_err());
    EXPECT_NE(r.error().to_string().find(c.message), std::string::npos) << r.error().to_string();
  }
}

}  // namespace
}  // namespace tesmo

namespace tesmo {
namespace {

TEST(Scene, TheSceneSettingsRoundTripWithTheirFlags) {
  auto io = std::make_shared<test::MemoryIo>();
  auto manager = std::make_shared<ResourceManager>(io, std::make_shared<TaskPool>(1));
  // A texture read from the file is looked up through the manager on the blackboard. Registering
  // the built-in faces under their names lets the read sky box end up with the same textures as
  // the source.
  for (const BuiltInSkyBoxFace& face : builtin_sky_box_faces())
    manager->state()->add_built_in(BuiltInResource{std::string(face.name), std::nullopt, face.texture.untyped()});
  Scene source;
  // A silent write keeps the modified flag a new scene starts with, so the brightness is still
  // written.
  source.rendering_options.get_value_mut_silent().environment_lighting_brightness = 2.0f;
  source.enabled.set_value_silent(false);
  source.enabled.set_flags(VariableFlags::NONE);  // unmodified: not written, read as the fresh value

  Visitor writer;
  ASSERT_TRUE(visit(source.rendering_options, "RenderingOptions", writer).is_ok());
  ASSERT_TRUE(visit(source.sky_box, "SkyBox", writer).is_ok());
  ASSERT_TRUE(visit(source.enabled, "Enabled", writer).is_ok());
  Visitor reader = load_from_bytes(save_binary_to_vec(writer).value()).value();
  // This must come before the first visit from the reader, since the sky box needs the manager to
  // find its textures.
  reader.blackboard_insert(manager);
  Scene read = Scene::new_blank();
  // The blank scene already has the built-in sky box. Emptying it makes sure the faces checked
  // below were read and not simply left over.
  read.sky_box.set_value_silent(std::nullopt);
  ASSERT_TRUE(visit(read.rendering_options, "RenderingOptions", reader).is_ok());
  ASSERT_TRUE(visit(read.sky_box, "SkyBox", reader).is_ok());
  ASSERT_TRUE(visit(read.enabled, "Enabled", reader).is_ok());
  EXPECT_EQ(read.rendering_options->environment_lighting_brightness, 2.0f);
  // A variable found in the file comes back marked MODIFIED without NEED_SYNC, so it will be
  // written again on the next save.
  EXPECT_EQ(read.rendering_options.flags(), VariableFlags::MODIFIED);
  ASSERT_TRUE(read.sky_box.get());
  EXPECT_EQ(read.sky_box.get()->front, source.sky_box.get()->front);
  EXPECT_FALSE(read.sky_box.get()->cubemap);  // rebuilt when the scene is resolved, never read
  EXPECT_EQ(read.sky_box.flags(), VariableFlags::MODIFIED);
  // The source held false but was not written, so the reader keeps its own true and its flags end
  // up as NONE.
  EXPECT_TRUE(*read.enabled);
  EXPECT_EQ(read.enabled.flags(), VariableFlags::NONE);
}

}  // namespace
}  // namespace tesmo
