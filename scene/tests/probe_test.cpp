// The reflection probe: the capture states, the resolution and its target, the stored form with
// its tolerant keys, defaults, variants and clones.
#include "scene/probe.hpp"

#include <gtest/gtest.h>

#include "scene/testing/test_nodes.hpp"
#include "scene/tests/kind_fixtures.hpp"
#include "texture/texture_data.hpp"

namespace tesmo {
namespace {

// Gives the face size of the probe's cube target. The expectation on the kind does not end the
// function, so a target of another kind yields 0 instead of a null dereference.
uint32_t face_size(const ReflectionProbe& probe) {
  auto texture = probe.render_target().data_ref();
  const auto* cube = texture->kind.get_if<TextureKind::Cube>();
  EXPECT_NE(cube, nullptr);
  EXPECT_TRUE(texture->is_render_target);
  return cube ? cube->size : 0;
}

using State = std::pair<bool, bool>;  // (need_update, updated)
State state(const ReflectionProbe& p) { return {p.need_update(), p.updated()}; }

TEST(ReflectionProbe, CaptureStates) {
  test::Stage stage;
  ReflectionProbe& probe = stage.add<ReflectionProbe>(ReflectionProbeBuilder(BaseBuilder()).build_node());
  // Built: requested; the update that placed it consumed the request.
  EXPECT_EQ(state(ReflectionProbe()), State(true, false));
  EXPECT_EQ(state(probe), State(false, false));
  // What a renderer does: capture what is not updated, once.
  int captures = 0;
  // Plays one renderer frame. The update has to come first, because it is what consumes a request
  // or, in EachFrame mode, clears the flag that the check after it reads.
  auto frame = [&] {
    stage.update();
    if (!probe.updated()) {
      probe.set_updated(true);
      ++captures;
    }
  };
  captures = 0;
  probe.set_updated(true);  // the first frame's capture
  for (int i = 0; i < 3; ++i) frame();
  EXPECT_EQ(captures, 0);
  EXPECT_EQ(state(probe), State(false, true));

  // Every frame from the next update on; back to Once with no request pending: never again.
  ASSERT_TRUE(test::assign(probe, "update_mode", ReflectBox::make(UpdateMode::EachFrame)).is_ok());
  // Each update clears the updated flag in this mode, so three frames take the count from 0 to 3.
  for (int i = 0; i < 3; ++i) frame();
  EXPECT_EQ(captures, 3);
  // The last frame left the probe updated, and the switch to Once raises no request by itself, so
  // the count stays at 3.
  probe.set_update_mode(UpdateMode::Once);
  for (int i = 0; i < 3; ++i) frame();
  EXPECT_EQ(captures, 3);

  // Other fields ask for nothing; a new resolution asks for one capture.
  probe.set_z_far(10);
  frame();
  EXPECT_EQ(captures, 3);
  SetFieldResult set = test::assign(probe, "resolution", ReflectBox::make(uint64_t{256}));
  ASSERT_TRUE(set.is_ok());
  // A successful set hands back the value it replaced, here the built 512.
  EXPECT_EQ(take<uint64_t>(std::move(set).value()).value(), 512u);
  // Checked before any frame: the set itself raises the request, clears the updated flag and makes
  // the 256 target, without waiting for an update.
  EXPECT_EQ(state(probe), State(true, false));
  EXPECT_EQ(face_size(probe), 256u);
  EXPECT_EQ(probe.resolution().flags(), VariableFlags::MODIFIED | VariableFlags::NEED_SYNC);
  // The first of these frames consumes the request and captures, taking the count from 3 to 4; the
  // other two find the probe updated.
  for (int i = 0; i < 3; ++i) frame();
  EXPECT_EQ(captures, 4);

  // A disabled probe keeps its state.
  probe.set_resolution(128);
  // The request raised just before outlives both updates, because updating a disabled probe does
  // not consume it.
  probe.base.set_enabled(false);
  stage.update();
  stage.update();
  EXPECT_EQ(state(probe), State(true, false));
}

TEST(ReflectionProbe, Reflection) {
  ReflectionProbe probe;
  EXPECT_EQ(test::field_names(probe),
            (std::vector<std::string>{"base", "rendering_position", "resolution", "z_near", "z_far", "update_mode",
                                      "ambient_lighting_color", "environment_lighting_source"}));
  // The indices follow the name list above: 2 is resolution, 4 is z_far and 6 is
  // ambient_lighting_color. Inserting a field before them shifts them.
  probe.for_each_field([](std::span<const FieldEntry> f) {
    EXPECT_EQ(f[2].descriptor->min_value, 16.0);
    EXPECT_EQ(f[2].descriptor->max_value, 2048.0);
    EXPECT_EQ(f[6].descriptor->display_name, "Ambient Lighting Color");
    EXPECT_EQ(f[4].descriptor->description,
              " Position of the far clipping plane. This parameter can be decreased to improve performance.");
    EXPECT_FALSE(f[2].descriptor->step.has_value());
  });
  const TextureResource target = probe.render_target();
  // The field takes a usize, and a uint32_t is not widened to it. The error carries the refused
  // value back, while the resolution, its flags and the target stay unchanged.
  SetFieldResult refused = test::assign(probe, "resolution", ReflectBox::make(uint32_t{256}));
  EXPECT_EQ(test::mismatch_name(refused), "usize");
  EXPECT_EQ(*std::get<FieldTypeMismatch>(refused.error()).value.get().cast<uint32_t>(), 256u);
  EXPECT_EQ(*probe.resolution(), 512u);
  EXPECT_EQ(probe.render_target(), target);
  EXPECT_EQ(probe.resolution().flags(), VariableFlags::MODIFIED);
  // A near plane beyond the far one is taken as it is.
  ASSERT_TRUE(test::assign(probe, "z_near", ReflectBox::make(500.0f)).is_ok());
  EXPECT_EQ(*probe.z_near(), 500.0f);
  // The request, the capture flag and the target are not reflected, so assigning to them by name
  // finds no field.
  for (const char* hidden : {"need_update", "updated", "render_target"})
    EXPECT_TRUE(std::holds_alternative<FieldNotFound>(test::assign(probe, hidden, ReflectBox::make(true)).error()));
}

// What the renderer reads of a probe comes from its fields and its own cube target.
TEST(ReflectionProbe, AnswersTheRenderersQuery) {
  const ReflectionProbe probe = ReflectionProbeBuilder(BaseBuilder())
                                    .with_rendering_position({0, 1, 0})
                                    .with_resolution(64)
                                    .with_ambient_lighting_color(Color(1, 2, 3, 4))
                                    .build_probe();
  const auto p = probe.reflection_probe_properties();
  ASSERT_TRUE(p);
  EXPECT_EQ(p->rendering_position, Vector3(0, 1, 0));
  EXPECT_EQ(p->resolution, 64u);
  EXPECT_EQ(p->ambient_lighting_color, Color(1, 2, 3, 4));
  EXPECT_TRUE(p->render_target == probe.render_target());
  EXPECT_FALSE(probe.light_properties());
}

TEST(ReflectionProbe, StoredForm) {
  // The field values set here differ from a new probe's, so a field that failed to load would show
  // its default. The planes are left to the builder, whose 0.1 and 32 also differ from the 0.001
  // and 128 of a plain probe.
  ReflectionProbe probe = ReflectionProbeBuilder(BaseBuilder().with_name("Hall"))
                              .with_rendering_position({0, 1, 0})
                              .with_resolution(64)
                              .with_update_mode(UpdateMode::EachFrame)
                              .with_ambient_lighting_color(Color(1, 2, 3, 4))
                              .with_environment_lighting_source(EnvironmentLightingSource::AmbientColor)
                              .build_probe();
  Visitor written;
  ASSERT_TRUE(probe.visit("Probe", written).is_ok());
  EXPECT_EQ(test::written_keys(written, {"Probe"}),
            (std::vector<std::string>{"Base", "RenderingPosition", "Resolution", "ZNear", "ZFar", "UpdateMode",
                                      "AmbientLightingColor", "EnvironmentLightingSource", "RenderTarget"}));
  for (const auto& bytes : test::both_forms([&](Visitor& v) { ASSERT_TRUE(probe.visit("Probe", v).is_ok()); })) {
    Visitor reader = load_from_bytes(bytes).value();
    // The stored render target is a resource, which is read through the manager on the blackboard.
    reader.blackboard_insert(test::reading_manager());
    ReflectionProbe read;
    const TextureResource before = read.render_target();
    // Marked as captured beforehand, so the state checked after the read proves that loading
    // clears the flag and raises a request.
    read.set_updated(true);
    ASSERT_TRUE(read.visit("Probe", reader).is_ok());
    EXPECT_EQ(read.base.name_view(), "Hall");
    EXPECT_EQ(*read.rendering_position(), Vector3(0, 1, 0));
    EXPECT_EQ(*read.resolution(), 64u);
    EXPECT_EQ(*read.z_near(), 0.1f);
    EXPECT_EQ(*read.z_far(), 32.0f);
    EXPECT_EQ(*read.update_mode(), UpdateMode::EachFrame);
    EXPECT_EQ(*read.ambient_lighting_color(), Color(1, 2, 3, 4));
    EXPECT_EQ(*read.environment_lighting_source(), EnvironmentLightingSource::AmbientColor);
    // A new target of the read size, neither the stored one nor the old one; a capture asked.
    EXPECT_EQ(face_size(read), 64u);
    EXPECT_FALSE(read.render_target() == before);
    EXPECT_FALSE(read.render_target() == probe.render_target());
    EXPECT_EQ(state(read), State(true, false));
  }
}

// A probe region with the base and the given fields, written one by one.
template <class F>
std::vector<std::vector<uint8_t>> probe_file(F&& fields) {
  // The region guard lives until the lambda ends, so the base and whatever the callback writes
  // after it all land inside "Probe".
  return test::both_forms([&](Visitor& v) {
    auto region = v.enter_region("Probe").value();
    Base base = BaseBuilder().with_name("Old").build_base();
    ASSERT_TRUE(base.visit("Base", v).is_ok());
    fields(v);
  });
}

// Writes a value in the stored layout of an inheritable field: a region named by the key, holding
// "Value" and "Flags".
void write_modified(Visitor& v, std::string_view key, auto value) {
  auto region = v.enter_region(key).value();
  ASSERT_TRUE(visit(value, "Value", v).is_ok());
  uint8_t flags = 1;
  ASSERT_TRUE(visit(flags, "Flags", v).is_ok());
}

TEST(ReflectionProbe, ToleratesMissingAndBadKeys) {
  // No "ZFar", an update mode of id 2 and no render target: the rest still loads.
  for (const auto& bytes : probe_file([](Visitor& v) {
         write_modified(v, "ZNear", 0.5f);
         auto mode = v.enter_region("UpdateMode").value();
         {
           // An enum value is a region with an "Id" of its own. The inner scope closes it so that
           // "Flags" is written beside "Value" and not inside it.
           auto value = v.enter_region("Value").value();
           uint32_t id = 2;
           ASSERT_TRUE(visit(id, "Id", v).is_ok());
         }
         uint8_t flags = 1;
         ASSERT_TRUE(visit(flags, "Flags", v).is_ok());
       })) {
    Visitor reader = load_from_bytes(bytes).value();
    ReflectionProbe read;
    ASSERT_TRUE(read.visit("Probe", reader).is_ok());
    EXPECT_EQ(read.base.name_view(), "Old");
    EXPECT_EQ(*read.z_near(), 0.5f);
    // Absent or unreadable fields keep what the new probe held: 128 for the far plane and Once for
    // the mode.
    EXPECT_EQ(*read.z_far(), 128.0f);
    EXPECT_EQ(*read.update_mode(), UpdateMode::Once);
    // The target is made at the default 512 even though the file names neither a resolution nor a
    // target.
    EXPECT_EQ(face_size(read), 512u);
  }
  // Only a missing region of its own fails the probe.
  auto empty = test::both_forms([](Visitor&) {});
  // Nothing was written, so the region lookup itself fails, before any field could fall back to a
  // default.
  Visitor reader = load_from_bytes(empty[0]).value();
  ReflectionProbe read;
  EXPECT_EQ(read.visit("Probe", reader).error().kind(), VisitErrorKind::RegionDoesNotExist);
}

TEST(ReflectionProbe, AResolutionFromAFileIsBounded) {
  struct Case {
    uint64_t stored;
    uint64_t used;
    bool warned;
  };
  // Both bounds are inclusive: 16 and 2048 pass unchanged, 4 and 0 rise to 16, and 100000 drops to
  // 2048. A value inside the range need not be a power of two, as 300 shows.
  for (const Case& c : {Case{100000, 2048, true}, Case{4, 16, true}, Case{0, 16, true}, Case{2048, 2048, false},
                        Case{16, 16, false}, Case{300, 300, false}}) {
    SCOPED_TRACE(c.stored);
    // One capture spans both stored forms, so a warned case is expected to log twice, once for
    // each load.
    testing::LogCapture log;
    for (const auto& bytes : probe_file([&](Visitor& v) { write_modified(v, "Resolution", c.stored); })) {
      Visitor reader = load_from_bytes(bytes).value();
      ReflectionProbe read;
      ASSERT_TRUE(read.visit("Probe", reader).is_ok());
      EXPECT_EQ(*read.resolution(), c.used);
      EXPECT_EQ(face_size(read), c.used);
    }
    EXPECT_EQ(log.count("Reflection probe Old has the resolution " + std::to_string(c.stored) + ", outside 16..2048; " +
                        std::to_string(c.used) + " is used instead."),
              c.warned ? 2u : 0u);
  }
}

TEST(ReflectionProbe, DefaultsVariantsAndClones) {
  Node made = new_default_reflection_probe(), again = new_default_reflection_probe();
  const ReflectionProbe& probe = *made.cast<ReflectionProbe>();
  // The constructor's planes differ from the builder's: 0.001 and 128 here, against 0.1 and 32 for
  // the variant below.
  EXPECT_EQ(*probe.z_near(), 0.001f);
  EXPECT_EQ(*probe.z_far(), 128.0f);
  EXPECT_EQ(*probe.resolution(), 512u);
  EXPECT_EQ(face_size(probe), 512u);
  EXPECT_EQ(*probe.rendering_position(), Vector3(0.0f));
  EXPECT_EQ(*probe.update_mode(), UpdateMode::Once);
  EXPECT_EQ(*probe.environment_lighting_source(), EnvironmentLightingSource::SkyBox);
  EXPECT_EQ(*probe.ambient_lighting_color(), Color(120, 120, 120, 255));
  EXPECT_EQ(state(probe), State(true, false));
  EXPECT_FALSE(probe.render_target() == again.cast<ReflectionProbe>()->render_target());
  for (auto [name, flags] : test::inheritable_flags(probe)) EXPECT_EQ(flags, VariableFlags::MODIFIED) << name;
  EXPECT_EQ(probe.kind_uuid().to_string(), "7e0c138f-e371-4045-bd2c-ff5b165c7ee6");
  EXPECT_EQ(probe.type_name(), "tesmo_impl::scene::probe::ReflectionProbe");
  EXPECT_EQ(reflect_info<UpdateMode>().doc(), " Update mode of reflection probes.");
  EXPECT_EQ(probe.debug_text().rfind("ReflectionProbe { base: Base {", 0), 0u);
  EXPECT_NE(probe.debug_text().find("need_update: true, updated: false, render_target: "), std::string::npos);

  ASSERT_EQ(reflection_probe_variants().size(), 1u);
  EXPECT_EQ(reflection_probe_variants()[0].name, "Reflection Probe");
  Node variant = reflection_probe_variants()[0].constructor();
  EXPECT_EQ(variant->base().name_view(), "Reflection Probe");
  EXPECT_EQ(*variant.cast<ReflectionProbe>()->z_near(), 0.1f);
  EXPECT_EQ(*variant.cast<ReflectionProbe>()->z_far(), 32.0f);

  // A clone draws into the same cube until one of them makes a new one.
  Node copy = probe.clone_node();
  ReflectionProbe& clone = *copy.cast<ReflectionProbe>();
  EXPECT_EQ(clone.render_target(), probe.render_target());
  // Setting the resolution replaces the clone's target and leaves the shared cube with the
  // original.
  clone.set_resolution(32);
  EXPECT_FALSE(clone.render_target() == probe.render_target());

  // Captured from the position plus the offset, whatever the turn and scale.
  test::Stage stage;
  // The offset is added in world axes and units: (1, 2, 3) plus (0, 1, 0) gives (1, 3, 3).
  // Applying the scale of 4 to it would give (1, 6, 3).
  ReflectionProbe& placed = stage.add<ReflectionProbe>(
      ReflectionProbeBuilder(test::placed({1, 2, 3}, glm::angleAxis(1.0f, Vector3(0, 1, 0)), Vector3(4.0f)))
          .with_rendering_position({0, 1, 0})
          .build_node());
  EXPECT_EQ(placed.capture_position(), Vector3(1, 3, 3));
}

}  // namespace
}  // namespace tesmo
