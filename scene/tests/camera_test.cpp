// The camera: projections, matrices, frame size, reflection, stored form, colour grading,
// clones, defaults and variants.
#include "scene/camera.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>

#include "core/reflect/visit_hook.hpp"
#include "core/task/task.hpp"
#include "scene/drawing_context.hpp"
#include "scene/testing/test_nodes.hpp"
#include "scene/tests/kind_fixtures.hpp"
#include "texture/texture_data.hpp"

namespace tesmo {
namespace {

// Checks the camera from its projection arithmetic up to its reflected, stored and cloned forms. A
// projection turns two planes and a frame size into an optional matrix, and a camera keeps its
// last matrices when that matrix is absent. Tests that read matrices first run a stage update or
// calculate_matrices, because a camera that has done neither still holds identity matrices.
// Inheritable fields carry flags, and visit writes such a field only while it is marked. The
// grading tests turn a flat strip of pixels into a 16 x 16 x 16 volume, both directly and through
// a task that waits for its source.
constexpr float PI = std::numbers::pi_v<float>;
// Ten times the float machine epsilon. The goldens below use it as the least gap between planes,
// the least aspect and the least half height of an orthographic box.
constexpr float EPS10 = 1.1920929e-6f;

// Dereferences the optional without a check, so pass only planes that are distinct or small enough
// to be moved apart.
Matrix4 perspective_of(float fov, float z_near, float z_far, Vector2 frame) {
  return *PerspectiveProjection{fov, z_near, z_far}.matrix(frame);
}

TEST(Projection, PerspectiveGoldens) {
  // With a 90 degree field of view and a square frame, 1 / tan(45°) gives 1 for both scales. Depth
  // uses (near + far) / (near - far) = 4 / -2 = -2 and 2 * near * far / (near - far) = 6 / -2 =
  // -3.
  const Matrix4 m = perspective_of(PI / 2, 1, 3, {100, 100});
  EXPECT_FLOAT_EQ(m[0][0], 1.0f);
  EXPECT_FLOAT_EQ(m[1][1], 1.0f);
  EXPECT_EQ(m[2][2], -2.0f);
  EXPECT_EQ(m[3][2], -3.0f);
  // Copies -z into w for the perspective divide. A point on the near plane, z = -1, gets depth (2
  // - 3) / 1 = -1, and one on the far plane, z = -3, gets (6 - 3) / 3 = 1.
  EXPECT_EQ(m[2][3], -1.0f);
  // Skips the five entries checked above, so the last diagonal entry must be zero here, unlike in
  // an orthographic matrix.
  for (int c = 0; c < 4; ++c)
    for (int r = 0; r < 4; ++r)
      if (!((c == r && c < 3) || (c == 2 && r == 3) || (c == 3 && r == 2))) { EXPECT_EQ(m[c][r], 0.0f) << c << r; }

  // The planes in either order.
  EXPECT_EQ(perspective_of(1.0f, 100, 1, {4, 3}), perspective_of(1.0f, 1, 100, {4, 3}));
  // A NaN plane gives way to the other one, which leaves 5 and 5, and those are then separated
  // like any equal pair.
  EXPECT_EQ(perspective_of(1.0f, NAN, 5, {4, 3}), perspective_of(1.0f, 5, 5, {4, 3}));
  // Equal planes are moved apart: far becomes 1.0000012.
  const Matrix4 touching = perspective_of(1.0f, 1, 1, {1, 1});
  // Near 1 the sum lands on a distinct float, so the gap survives rounding and the depth terms
  // divide by a nonzero number.
  const float far_plane = 1.0f + EPS10;
  EXPECT_EQ(far_plane, 1.0000012f);
  // Compared exactly: the same float operations in the same order must give the same bits, even
  // though the tiny denominator magnifies any difference.
  EXPECT_EQ(touching[2][2], (1.0f + far_plane) / (1.0f - far_plane));
  EXPECT_TRUE(std::isfinite(touching[3][2]));
  // ... unless they are too big to move: no matrix.
  EXPECT_FALSE((PerspectiveProjection{1.0f, 10000, 10000}.matrix({1, 1})));
  // Height 0: infinite aspect and m00 = 0; 0 x 0: the least aspect.
  EXPECT_EQ(perspective_of(1.0f, 1, 2, {640, 0})[0][0], 0.0f);
  // The horizontal scale is the vertical one divided by the aspect. 0 / 0 would be NaN, so the
  // aspect falls back to EPS10 and the scale is large but finite.
  EXPECT_EQ(perspective_of(1.0f, 1, 2, {0, 0})[0][0], 1.0f / std::tan(0.5f) / EPS10);
}

TEST(Projection, OrthographicGoldens) {
  // The third value is half the height of the box. The vertical scale is 2 / (2 * 5) = 0.2, and
  // the horizontal one divides that by the aspect 1280 / 720, giving 0.1125.
  const Matrix4 m = *OrthographicProjection{0, 2048, 5}.matrix({1280, 720});
  EXPECT_FLOAT_EQ(m[0][0], 0.1125f);
  EXPECT_FLOAT_EQ(m[1][1], 0.2f);
  // Depth is linear here: -2 / (far - near) scales it and -(far + near) / (far - near) = -1 shifts
  // it, so z = 0 maps to -1 and z = -2048 maps to 1.
  EXPECT_EQ(m[2][2], -2.0f / 2048.0f);
  EXPECT_EQ(m[3][2], -1.0f);
  EXPECT_EQ(m[3][3], 1.0f);
  EXPECT_EQ(m[3][0], 0.0f);
  // A zero box is kept away from zero: a finite matrix.
  const Matrix4 flat = *OrthographicProjection{0, 10, 0}.matrix({1, 1});
  // The half height 0 is raised to EPS10, so the full height is 2 * EPS10 instead of a zero
  // divisor.
  EXPECT_EQ(flat[1][1], 2.0f / (2.0f * EPS10));
  EXPECT_TRUE(std::isfinite(flat[0][0]));
  // Near 50 and far 0.1 act as 0.1 and 50.
  const OrthographicProjection swapped{50, 0.1f, 5}, ordered{0.1f, 50, 5};
  EXPECT_EQ(*swapped.matrix({2, 1}), *ordered.matrix({2, 1}));
  // Only planes still exactly equal fail.
  EXPECT_FALSE((OrthographicProjection{1e8f, 1e8f, 5}.matrix({1, 1})));
  // Floats near 10000 are about 0.001 apart, so the two planes are neighbouring values. That
  // single step is enough for a matrix, whereas the pair above is the same float twice.
  EXPECT_TRUE((OrthographicProjection{10000, 10000.001f, 5}.matrix({1, 1})));
}

TEST(Camera, ViewMatrixFollowsTheGlobalTransformWithoutScale) {
  test::Stage stage;
  Camera& at_origin = stage.add<Camera>(CameraBuilder(BaseBuilder()).build_node());
  // The scale of 2 is there to be ignored: had it entered the view matrix, the translation checked
  // below would be 2.5 rather than 5.
  Camera& moved = stage.add<Camera>(CameraBuilder(test::placed({0, 0, 5}, UnitQuaternion(1, 0, 0, 0), Vector3(2.0f))).build_node());
  // Computes the global transforms and then the camera matrices for this frame size, so it has to
  // come before any matrix is read.
  stage.update({1280, 720});
  // Looking along world +Z: view space's -Z.
  EXPECT_EQ(at_origin.view_matrix(), Matrix4(Vector4(-1, 0, 0, 0), Vector4(0, 1, 0, 0), Vector4(0, 0, -1, 0), Vector4(0, 0, 0, 1)));
  // The view matrix moves the world by (0, 0, -5) and then flips x and z, which makes the
  // translation column (0, 0, 5).
  EXPECT_EQ(Vector3(moved.view_matrix()[3]), Vector3(0, 0, 5));
  // World z = 6 is one unit ahead of the camera at z = 5, so it lands at -1 in view space: -6 + 5.
  EXPECT_EQ(moved.view_matrix() * Vector4(0, 0, 6, 1), Vector4(0, 0, -1, 1));
  // These are the default planes and field of view; 1.3089969 radians is 75 degrees.
  EXPECT_EQ(moved.projection_matrix(), perspective_of(1.3089969f, 0.025f, 2048.0f, {1280, 720}));
  EXPECT_EQ(moved.view_projection_matrix(), moved.projection_matrix() * moved.view_matrix());

  // A turned camera looks along its own +Z axis.
  Camera& turned = stage.add<Camera>(
      CameraBuilder(test::placed({0, 0, 0}, glm::angleAxis(PI / 2, Vector3(0, 1, 0)))).build_node());
  // A quarter turn about Y carries +Z onto +X, so world (3, 0, 0) is three units straight ahead.
  // The rotation rounds, hence the tolerance in the next checks.
  const Vector4 ahead = turned.view_matrix() * Vector4(3, 0, 0, 1);
  EXPECT_NEAR(ahead.z, -3.0f, 1e-5f);
  EXPECT_NEAR(ahead.x, 0.0f, 1e-5f);
}

TEST(Camera, FrameSizeComesFromARectangleRenderTarget) {
  test::Stage stage;
  // Makes a loaded texture of either kind with a buffer of matching size, at four bytes per texel:
  // 512 * 256 * 4 for the rectangle and six 64 x 64 faces for the cube.
  auto target = [](TextureKind kind) {
    return texture_resource::from_bytes(Uuid::new_v4(), kind, TexturePixelKind::RGBA8,
                                        std::vector<uint8_t>(kind.get_if<TextureKind::Rectangle>() ? 512 * 256 * 4 : 6 * 64 * 64 * 4),
                                        ResourceKind::Embedded);
  };
  Camera& into_rectangle = stage.add<Camera>(
      CameraBuilder(BaseBuilder()).with_render_target(target(TextureKind::Rectangle{512, 256})).build_node());
  Camera& into_cube = stage.add<Camera>(CameraBuilder(BaseBuilder()).with_render_target(target(TextureKind::Cube{64})).build_node());
  // Stays pending through the update, so the camera that renders into it has no texture size to
  // read and must cope without one.
  TextureResource pending(UntypedResource::new_pending(Uuid::new_v4(), ResourceKind::External));
  Camera& waiting = stage.add<Camera>(CameraBuilder(BaseBuilder()).with_render_target(pending).build_node());
  Camera& plain = stage.add<Camera>(CameraBuilder(BaseBuilder()).build_node());
  // The fallback frame is square, so an aspect of 2 can come only from the 512 x 256 target.
  stage.update({100, 100});
  // The horizontal scale equals the vertical one divided by the aspect, so their ratio gives back
  // width / height whatever the field of view.
  const auto aspect = [](const Camera& c) { return c.projection_matrix()[1][1] / c.projection_matrix()[0][0]; };
  EXPECT_FLOAT_EQ(aspect(into_rectangle), 2.0f);
  // The size passed in is overridden by the rectangle target; the camera without a target below
  // returns its argument unchanged.
  EXPECT_EQ(into_rectangle.frame_size({100, 100}), Vector2(512, 256));
  EXPECT_FLOAT_EQ(aspect(into_cube), 1.0f);
  EXPECT_FLOAT_EQ(aspect(waiting), 1.0f);
  EXPECT_EQ(plain.frame_size({7, 9}), Vector2(7, 9));
  // Settles the resource only after the checks, so the waiting camera was measured while its
  // target had no data.
  pending.untyped().commit_error("", "never");
}

TEST(Camera, PlanesThatCannotBeSeparatedKeepThePreviousMatricesAndAreReportedOnce) {
  // Has to exist before the first calculation, or the message would not be captured.
  testing::LogCapture log;
  Camera camera = CameraBuilder(BaseBuilder()).build_camera();
  // The default planes are valid, so this stores a real matrix that the failing calls below must
  // leave in place.
  camera.calculate_matrices({4, 3});
  const Matrix4 before = camera.projection_matrix();
  // Floats near 10000 are about 0.001 apart, so adding the tiny separation gives 10000 again and
  // no matrix can be built.
  camera.set_projection(perspective_projection({1.0f, 10000, 10000}));
  camera.calculate_matrices({4, 3});
  // The same failure a second time: the matrix still stands and the message count stays at one.
  camera.calculate_matrices({4, 3});
  EXPECT_EQ(camera.projection_matrix(), before);
  EXPECT_EQ(log.count("The near-plane and far-plane must not be superimposed."), 1u);
  // Another camera reports for itself.
  Camera other = CameraBuilder(BaseBuilder()).with_projection(perspective_projection({1.0f, 5, 5})).build_camera();
  // Replaces the planes 5 and 5, which could have been separated, before any calculation runs. At
  // 1e8 floats are 8 apart, so this pair cannot be moved.
  other.set_projection(orthographic_projection({1e8f, 1e8f, 1}));
  other.calculate_matrices({1, 1});
  // No calculation has succeeded for this camera, so the matrix it keeps is the initial identity.
  EXPECT_EQ(other.projection_matrix(), Matrix4(1.0f));
  EXPECT_EQ(log.count("superimposed"), 1u);
}

TEST(Camera, ViewportInPixels) {
  Camera camera;
  struct Case {
    Rectf viewport;
    Vector2 frame;
    Rect<int32_t> pixels;
  };
  // The fractions are scaled by the frame and cut to whole pixels: 0.25 * 1001 = 250.25 becomes
  // 250. Width and height are at least 1, so 0 and 0.001 * 100 = 0.1 both give 1. A NaN position
  // becomes 0 and a NaN width 1, and a position too large for int32_t stops at INT32_MAX.
  for (const Case& c : {Case{{0.5f, 0.5f, 0.5f, 0.5f}, {1280, 720}, {640, 360, 640, 360}},
                        Case{{0.25f, 0, 0, 0.001f}, {1001, 100}, {250, 0, 1, 1}},
                        Case{{NAN, 0, NAN, 1}, {10, 10}, {0, 0, 1, 10}},
                        Case{{1e30f, 0, 1, 1}, {10, 10}, {INT32_MAX, 0, 10, 10}}}) {
    // The setter stores the rectangle as given, unlike assignment through reflection, which is how
    // 1e30 gets as far as the pixel conversion.
    camera.set_viewport(c.viewport);
    EXPECT_EQ(camera.viewport_pixels(c.frame), c.pixels);
  }
}

TEST(Camera, DebugPyramidLiesOnTheFrustum) {
  test::Stage stage;
  // Both moved and turned, so lines left in the camera's own space would not match the frustum
  // corners.
  Camera& camera = stage.add<Camera>(CameraBuilder(test::placed({3, 1, -2}, glm::angleAxis(0.4f, Vector3(0, 1, 0))))
                                         .with_projection(perspective_projection({1.0f, 1, 10}))
                                         .build_node());
  stage.update({2, 1});
  SceneDrawingContext context;
  camera.draw_debug_shapes(context);
  // Four side triangles with three edges each. The later indexing relies on this count, so the
  // test stops here if it is wrong.
  ASSERT_EQ(context.lines().size(), 12u);
  const Frustum f = camera.frustum();
  const auto& corners = f.corners();
  // (apex, right-top), (right-top, left-top), (left-top, apex), ... all green, in world space.
  const Vector3 bases[4] = {corners[3], corners[0], corners[1], corners[2]};
  for (size_t i = 0; i < 4; ++i) {
    const Line* l = &context.lines()[3 * i];
    EXPECT_EQ(l[0].begin, f.center());
    EXPECT_EQ(l[0].end, bases[i]);
    EXPECT_EQ(l[1].end, bases[(i + 1) % 4]);
    EXPECT_EQ(l[2].end, f.center());
    EXPECT_EQ(l[0].color, Color(0, 255, 0, 255));
  }
}

SetFieldResult assign(Camera& c, std::string_view name, ReflectBox v) { return test::assign(c, name, std::move(v)); }

TEST(Camera, Reflection) {
  Camera camera;
  EXPECT_EQ(test::field_names(camera),
            (std::vector<std::string>{"base", "projection", "viewport", "enabled", "environment", "exposure",
                                      "color_grading_lut", "color_grading_enabled", "hdr_adaptation_speed",
                                      "render_target"}));
  // The indices follow the field order checked just above: 6 is the grading table and 8 the
  // adaptation speed.
  camera.for_each_field([](std::span<const FieldEntry> fields) {
    EXPECT_EQ(fields[6].descriptor->display_name, "Color Grading Lut");
    EXPECT_EQ(fields[8].descriptor->display_name, "Hdr Adaptation Speed");
    for (const FieldEntry& e : fields) EXPECT_TRUE(e.descriptor->description.empty());
  });

  // The viewport is kept in the frame; a NaN stays.
  SetFieldResult set = assign(camera, "viewport", ReflectBox::make(Rectf(-0.5f, 0.25f, 2.0f, 1.0f)));
  ASSERT_TRUE(set.is_ok());
  // A successful assignment hands back the value it replaced, here the default full frame.
  EXPECT_EQ(take<Rectf>(std::move(set).value()).value(), Rectf(0, 0, 1, 1));
  // The x of -0.5 is raised to 0 and the width of 2 is cut to 1, while the values already within 0
  // to 1 are kept.
  EXPECT_EQ(*camera.viewport(), Rectf(0, 0.25f, 1, 1));
  // Assignment through reflection adds NEED_SYNC to the mark that a fresh camera already has.
  EXPECT_EQ(camera.viewport().flags(), VariableFlags::MODIFIED | VariableFlags::NEED_SYNC);
  ASSERT_TRUE(assign(camera, "viewport", ReflectBox::make(Rectf(NAN, 0.5f, 0.5f, 0.5f))).is_ok());
  EXPECT_TRUE(std::isnan(camera.viewport()->position.x));

  // A value of another type changes nothing, flags included, and names the expected type.
  struct Case {
    const char* field;
    const char* type;
  };
  // A uint16_t is the type of none of these fields, so each assignment must fail, and the error
  // must carry the full type name, with the optional wrapper where there is one.
  for (const Case& c : {Case{"enabled", "bool"}, Case{"color_grading_enabled", "bool"}, Case{"hdr_adaptation_speed", "f32"},
                        Case{"projection", "tesmo_impl::scene::camera::Projection"},
                        Case{"exposure", "tesmo_impl::scene::camera::Exposure"},
                        Case{"viewport", "tesmo_math::Rect<f32>"},
                        Case{"environment", "std::optional<tesmo_resource::Resource<tesmo_texture::Texture>>"},
                        Case{"color_grading_lut", "std::optional<tesmo_impl::scene::camera::ColorGradingLut>"},
                        Case{"render_target", "std::optional<tesmo_resource::Resource<tesmo_texture::Texture>>"}}) {
    SCOPED_TRACE(c.field);
    // A new camera for each case, so a change made by one field cannot hide in the next
    // comparison.
    Camera fresh;
    const std::string before = fresh.debug_text();
    SetFieldResult r = assign(fresh, c.field, ReflectBox::make(uint16_t{7}));
    EXPECT_EQ(test::mismatch_name(r), c.type);
    // The rejected value travels back inside the error, so the caller gets it back instead of
    // losing it.
    EXPECT_EQ(*std::get<FieldTypeMismatch>(r.error()).value.get().cast<uint16_t>(), 7);
    EXPECT_EQ(fresh.debug_text(), before);
  }
  ASSERT_TRUE(assign(camera, "enabled", ReflectBox::make(false)).is_ok());
  EXPECT_FALSE(*camera.enabled());
  // The render target is plain: replaced without flags.
  ASSERT_TRUE(assign(camera, "render_target", ReflectBox::make(std::optional<TextureResource>())).is_ok());
  // The view matrix is computed state and not a reflected field, so looking it up by name fails
  // before the type of the value matters.
  EXPECT_EQ(std::get<FieldNotFound>(assign(camera, "view_matrix", ReflectBox::make(1.0f)).error()).name, "view_matrix");

  // The variant fields answer only for the held variant.
  auto found = [](const TypeInfo& info, const void* value, std::string_view name) {
    // The lookup reports through a callback, which gets an empty optional when the name does not
    // apply to the value passed in.
    bool hit = false;
    info.field(value, name, [&](std::optional<ReflectCRef> r) { hit = r.has_value(); });
    return hit;
  };
  const TypeInfo& projection = reflect_info<Projection>();
  Projection ortho = orthographic_projection();
  // Names have the form variant@field. The part after the sign is an index for unnamed payloads,
  // such as Perspective@0, and a field name for the others, such as Auto@min_luminance.
  EXPECT_TRUE(found(projection, &ortho, "Orthographic@0"));
  EXPECT_FALSE(found(projection, &ortho, "Perspective@0"));
  Projection persp = perspective_projection();
  EXPECT_TRUE(found(projection, &persp, "Perspective@0"));
  std::optional<SetFieldResult> wrong;
  // The payload of the other variant is refused as a type mismatch; assigning a field does not
  // switch the variant that is held.
  projection.set_field(&persp, "Perspective@0", ReflectBox::make(OrthographicProjection{}),
                       [&](SetFieldResult r) { wrong = std::move(r); });
  EXPECT_EQ(test::mismatch_name(*wrong), "tesmo_impl::scene::camera::PerspectiveProjection");
  const TypeInfo& exposure = reflect_info<Exposure>();
  Exposure automatic = AutoExposure{};
  Exposure manual = manual_exposure(2.0f);
  EXPECT_TRUE(found(exposure, &automatic, "Auto@min_luminance"));
  EXPECT_TRUE(found(exposure, &automatic, "Auto@max_luminance"));
  EXPECT_FALSE(found(exposure, &automatic, "Manual@0"));
  EXPECT_TRUE(found(exposure, &manual, "Manual@0"));
  exposure.fields(&automatic, [](std::span<const FieldEntry> fields) {
    ASSERT_EQ(fields.size(), 2u);
    EXPECT_EQ(fields[0].descriptor->display_name, "Min Luminance");
    EXPECT_EQ(fields[0].descriptor->min_value, 0.0);
    EXPECT_EQ(fields[0].descriptor->step, 0.1);
  });
  ColorGradingLut lut;
  EXPECT_TRUE(found(reflect_info<ColorGradingLut>(), &lut, "unwrapped_lut"));
  // Only the source strip is reflected; the volume built from it stays out of reach of the field
  // lookup.
  EXPECT_FALSE(found(reflect_info<ColorGradingLut>(), &lut, "lut"));
  // Index 0 of the variant is the perspective alternative, and its value member is the projection
  // itself, which this type info expects.
  reflect_info<PerspectiveProjection>().fields(&std::get<0>(persp).value, [](std::span<const FieldEntry> fields) {
    EXPECT_EQ(fields[0].descriptor->max_value, 6.28);
    EXPECT_EQ(fields[1].descriptor->display_name, "Z Near");
  });
}

TEST(Camera, StoredForm) {
  ColorGradingLut lut;  // no textures: stored without a resource manager
  Camera camera = CameraBuilder(BaseBuilder().with_name("Eye"))
                      .with_projection(orthographic_projection({1, 50, 8}))
                      .with_viewport(Rectf(0.5f, 0, 0.5f, 1))
                      .with_enabled(false)
                      .with_exposure(AutoExposure{0.5f, 4})
                      .with_color_grading_lut(lut)
                      .with_color_grading_enabled(true)
                      .with_hdr_adaptation_speed(2)
                      .build_camera();
  Visitor written;
  ASSERT_TRUE(camera.visit("Camera", written).is_ok());
  // The render target is absent from the list, so a stored camera does not remember what it
  // rendered into.
  EXPECT_EQ(test::written_keys(written, {"Camera"}),
            (std::vector<std::string>{"Base", "Projection", "Viewport", "Enabled", "Environment", "Exposure",
                                      "ColorGradingLut", "ColorGradingEnabled", "HdrAdaptationSpeed"}));
  // The two variants are laid out differently: a projection keeps its payload in a nested region
  // "0" next to "Id", while the exposure limits lie directly beside their "Id".
  EXPECT_EQ(test::written_keys(written, {"Camera", "Projection", "Value"}), (std::vector<std::string>{"0", "Id"}));
  EXPECT_EQ(test::written_keys(written, {"Camera", "Projection", "Value", "0"}),
            (std::vector<std::string>{"ZNear", "ZFar", "VerticalSize"}));
  EXPECT_EQ(test::written_keys(written, {"Camera", "Exposure", "Value"}),
            (std::vector<std::string>{"Id", "MinLuminance", "MaxLuminance"}));
  // The volume is left out and only the source strip is written.
  EXPECT_EQ(test::written_keys(written, {"Camera", "ColorGradingLut", "Value", "Data"}),
            (std::vector<std::string>{"UnwrappedLut"}));
  // Repeats the round trip for both encodings. The ASSERT sits in a void lambda because it expands
  // to a bare return, which leaves only that lambda.
  for (const auto& bytes : test::both_forms([&](Visitor& v) { ASSERT_TRUE(camera.visit("Camera", v).is_ok()); })) {
    Visitor reader = load_from_bytes(bytes).value();
    Camera read;
    ASSERT_TRUE(read.visit("Camera", reader).is_ok());
    EXPECT_EQ(read.base.name_view(), "Eye");
    EXPECT_EQ(*read.projection(), orthographic_projection({1, 50, 8}));
    EXPECT_EQ(*read.viewport(), Rectf(0.5f, 0, 0.5f, 1));
    EXPECT_FALSE(*read.enabled());
    EXPECT_EQ(*read.exposure(), Exposure(AutoExposure{0.5f, 4}));
    ASSERT_TRUE(read.color_grading_lut()->has_value());
    EXPECT_TRUE(*read.color_grading_enabled());
    EXPECT_EQ(*read.hdr_adaptation_speed(), 2.0f);
    // Reading leaves just the MODIFIED mark, without the NEED_SYNC that an assignment would add.
    for (auto [name, flags] : test::inheritable_flags(read)) EXPECT_EQ(flags, VariableFlags::MODIFIED) << name;
  }

  // Fields never marked are not written, and reading leaves the defaults.
  Camera unmarked = CameraBuilder(BaseBuilder()).with_hdr_adaptation_speed(9).build_camera();
  // Clears the marks by hand, since the builder leaves every inheritable field marked and all of
  // them would be written.
  unmarked.for_each_field_mut([](std::span<const FieldEntryMut> fields) {
    for (const FieldEntryMut& e : fields)
      e.casts->as_inheritable_variable_mut(e.value, [](VariableAccess* v) {
        // The pointer is null for fields that are not inheritable variables, such as the base.
        if (v) v->put_flags(VariableFlags::NONE);
      });
  });
  Visitor bare;
  ASSERT_TRUE(unmarked.visit("Camera", bare).is_ok());
  EXPECT_EQ(test::written_keys(bare, {"Camera"}), (std::vector<std::string>{"Base"}));
  for (const auto& bytes : test::both_forms([&](Visitor& v) { ASSERT_TRUE(unmarked.visit("Camera", v).is_ok()); })) {
    Visitor reader = load_from_bytes(bytes).value();
    Camera read;
    ASSERT_TRUE(read.visit("Camera", reader).is_ok());
    // The 9 given to the builder was never written, so the new camera keeps its own default.
    EXPECT_EQ(*read.hdr_adaptation_speed(), 0.5f);
  }

  // An unknown id fails the value with its text; inside the camera the variable keeps its value.
  auto with_id = [](std::string_view key, uint32_t id) {
    // Builds by hand the nesting that a stored camera variable has: Camera, then the variable,
    // holding "Value" with its "Id" and, beside it, "Flags".
    return test::both_forms([&](Visitor& v) {
      auto region = v.enter_region("Camera").value();
      auto variable = v.enter_region(key).value();
      {
        // The inner scope closes "Value" before the flags are written; otherwise "Flags" would end
        // up inside it.
        auto value = v.enter_region("Value").value();
        ASSERT_TRUE(visit(id, "Id", v).is_ok());
      }
      uint8_t flags = 1;
      ASSERT_TRUE(visit(flags, "Flags", v).is_ok());
    });
  };
  for (const auto& bytes : with_id("Projection", 2)) {
    Visitor reader = load_from_bytes(bytes).value();
    auto region = reader.enter_region("Camera").value();
    auto variable = reader.enter_region("Projection").value();
    Projection projection = orthographic_projection();
    // Calls the visit function registered for the type directly, so the error text is seen without
    // the camera around it.
    EXPECT_EQ(find_visit(type_id_of<Projection>())(&projection, "Value", reader).error().text(), "Unknown ID for type `Projection`: `2`");
  }
  for (const auto& bytes : with_id("Exposure", 5)) {
    Visitor reader = load_from_bytes(bytes).value();
    {
      // These regions must close before the camera is read below, because that read enters
      // "Camera" from the root again.
      auto region = reader.enter_region("Camera").value();
      auto variable = reader.enter_region("Exposure").value();
      Exposure exposure = AutoExposure{};
      EXPECT_EQ(find_visit(type_id_of<Exposure>())(&exposure, "Value", reader).error().text(), "Unknown ID for type `Exposure`: `5`");
    }
    Camera read;
    // The read stops at the missing base, so this is the error reported and not the unknown
    // exposure id.
    EXPECT_EQ(read.visit("Camera", reader).error().kind(), VisitErrorKind::RegionDoesNotExist);  // no "Base"
  }
}

// A 256 x 16 source whose pixel i holds (i mod 256, i / 256, 7) and, for RGBA8, alpha 9.
TextureResource lut_source(TexturePixelKind kind, size_t bytes_per_pixel, size_t pixels = 256 * 16) {
  std::vector<uint8_t> bytes;
  // Each pixel spells out its own index in its first two bytes, so a texel in the volume shows
  // which source pixel it came from. Pixel 531 holds 19 and 2, as 2 * 256 + 19 = 531.
  for (size_t i = 0; i < pixels; ++i) {
    bytes.push_back(static_cast<uint8_t>(i % 256));
    bytes.push_back(static_cast<uint8_t>(i / 256));
    bytes.push_back(7);
    // Alpha depends on the byte count and not on the pixel kind, so a caller can pair a kind with
    // data of another width, as the R8 error case does.
    if (bytes_per_pixel == 4) bytes.push_back(9);
  }
  Texture texture;
  // The width is a whole-number division, so a pixel count that is not a multiple of 16 leaves
  // bytes beyond the stated shape.
  texture.kind = TextureKind::Rectangle{static_cast<uint32_t>(pixels / 16), 16};
  texture.pixel_kind = kind;
  texture.bytes.bytes = std::move(bytes);
  return TextureResource(UntypedResource::new_embedded(std::make_unique<Texture>(std::move(texture))));
}

TEST(ColorGradingLut, BuildsTheVolume) {
  const TextureResource source = lut_source(TexturePixelKind::RGBA8, 4);
  auto made = ColorGradingLut::from_loaded(source);
  ASSERT_TRUE(made.is_ok());
  EXPECT_EQ(made->unwrapped_lut, std::optional<TextureResource>(source));
  EXPECT_NE(made->lut->resource_uuid(), Uuid());
  auto volume = made->lut->data_ref();
  EXPECT_EQ(volume->kind, TextureKind(TextureKind::Volume{16, 16, 16}));
  EXPECT_EQ(volume->pixel_kind, TexturePixelKind::RGB8);
  // 16 * 16 * 16 texels of three bytes each; the alpha of the RGBA8 source is dropped.
  ASSERT_EQ(volume->bytes.bytes.size(), 12288u);
  // Texel (3, 2, 1) is source pixel 3 + 16 + 512: column 19 of row 2.
  const size_t texel = (3 + 16 * 2 + 256 * 1) * 3;
  // The strip holds the 16 slices side by side, so slice 1 starts at column 16 and each row down
  // adds 256 pixels. That gives pixel 531, whose first bytes are 19 and 2, found at volume byte (3
  // + 32 + 256) * 3 = 873.
  const size_t pixel = 3 + 16 + 512;
  EXPECT_EQ(volume->bytes.bytes[texel], pixel % 256);
  EXPECT_EQ(volume->bytes.bytes[texel + 1], pixel / 256);
  EXPECT_EQ(volume->bytes.bytes[texel + 2], 7);
  EXPECT_EQ(volume->s_wrap_mode, TextureWrapMode::ClampToEdge);
  EXPECT_EQ(volume->t_wrap_mode, TextureWrapMode::ClampToEdge);
  EXPECT_EQ(volume->r_wrap_mode, TextureWrapMode::Repeat);
  // Two changes beyond a fresh texture, matching the s and t wrap modes; r keeps its Repeat and
  // adds nothing.
  EXPECT_EQ(volume->sampler_properties_modifications, Texture().sampler_properties_modifications + 2);
  // Only the byte count matters, not the shape: a 4096 x 1 RGB8 source works as well.
  EXPECT_TRUE(ColorGradingLut::from_loaded(lut_source(TexturePixelKind::RGB8, 3)).is_ok());
}

TEST(ColorGradingLut, Errors) {
  auto error_of = [](TextureResource source) { return block_on(ColorGradingLut::new_lut(std::move(source))).error().value; };
  // Makes 16384 / 3 + 1 = 5462 pixels, or 16386 bytes, where an RGB8 source must have exactly
  // 12288.
  auto size = error_of(lut_source(TexturePixelKind::RGB8, 3, 256 * 16 * 4 / 3 + 1));
  ASSERT_TRUE(std::holds_alternative<ColorGradingLutError::InvalidSize>(size));
  EXPECT_EQ(std::get<ColorGradingLutError::InvalidSize>(size).required, 12288u);
  // The buffer has the 12288 bytes that RGB8 would need, so the pixel kind is what gets refused.
  auto kind = error_of(lut_source(TexturePixelKind::R8, 3));
  ASSERT_TRUE(std::holds_alternative<ColorGradingLutError::UnsupportedPixelKind>(kind));
  EXPECT_EQ(std::get<ColorGradingLutError::UnsupportedPixelKind>(kind).pixel_kind, TexturePixelKind::R8);
  TextureResource failed(UntypedResource::new_pending(Uuid::new_v4(), ResourceKind::External));
  failed.untyped().commit_error("lut.png", "broken");
  EXPECT_TRUE(std::holds_alternative<ColorGradingLutError::SourceNotLoaded>(error_of(failed)));

  // new_lut waits for a source that is still loading.
  TextureResource later(UntypedResource::new_pending(Uuid::new_v4(), ResourceKind::External));
  auto task = ColorGradingLut::new_lut(later);
  // The waker does nothing, so the test itself must poll again after the source arrives.
  Context cx{Waker::noop()};
  EXPECT_FALSE(task.poll(cx));
  // Commits a copy of an already loaded strip, which lets the second poll run to completion.
  later.untyped().commit_ok(std::make_unique<Texture>(lut_source(TexturePixelKind::RGB8, 3).data_ref().get()));
  auto done = task.poll(cx);
  ASSERT_TRUE(done);
  EXPECT_TRUE(done->is_ok());
}

TEST(Camera, ClonesShareTheirTextures) {
  const TextureResource environment = lut_source(TexturePixelKind::RGB8, 3);
  ColorGradingLut lut = ColorGradingLut::from_loaded(lut_source(TexturePixelKind::RGBA8, 4)).value();
  test::Stage stage;
  Camera& camera = stage.add<Camera>(CameraBuilder(test::placed({1, 2, 3}))
                                         .with_environment(environment)
                                         .with_color_grading_lut(lut)
                                         .with_render_target(environment)
                                         .build_node());
  // The clone is not added to the stage, so its matrices can come only from the original.
  Node copy = camera.clone_node();
  const Camera& clone = *copy.cast<Camera>();
  EXPECT_EQ(*clone.environment(), std::optional<TextureResource>(environment));
  EXPECT_EQ((*clone.color_grading_lut())->lut, lut.lut);
  EXPECT_EQ((*clone.color_grading_lut())->unwrapped_lut, lut.unwrapped_lut);
  EXPECT_EQ(clone.render_target(), std::optional<TextureResource>(environment));
  EXPECT_EQ(clone.view_matrix(), camera.view_matrix());
  // Shows that the equality above compares a computed matrix and not two untouched identities.
  EXPECT_NE(clone.view_matrix(), Matrix4(1.0f));
}

TEST(Camera, DefaultsAndVariants) {
  Node made = new_default_camera();
  Node built = CameraBuilder(BaseBuilder()).build_node();
  const auto variants = camera_variants();
  ASSERT_EQ(variants.size(), 1u);
  EXPECT_EQ(variants[0].name, "Camera");
  Node variant = variants[0].constructor();
  // The variant constructor names its node, while the plain default below has an empty name.
  EXPECT_EQ(variant->base().name_view(), "Camera");
  EXPECT_TRUE(made->base().name_view().empty());
  EXPECT_NE(made->base().instance_id(), built->base().instance_id());
  for (const Node* node : {&made, &built, &variant}) {
    const Camera& c = *node->cast<Camera>();
    EXPECT_EQ(*c.projection(), perspective_projection({1.3089969f, 0.025f, 2048.0f}));
    EXPECT_EQ(*c.viewport(), Rectf(0, 0, 1, 1));
    EXPECT_TRUE(*c.enabled());
    EXPECT_FALSE(c.environment()->has_value());
    EXPECT_EQ(*c.exposure(), manual_exposure(1.0f));
    EXPECT_FALSE(c.color_grading_lut()->has_value());
    EXPECT_FALSE(*c.color_grading_enabled());
    EXPECT_EQ(*c.hdr_adaptation_speed(), 0.5f);
    EXPECT_FALSE(c.render_target().has_value());
    // None of these nodes has been through an update, so both matrices are still the identity.
    EXPECT_EQ(c.view_matrix(), Matrix4(1.0f));
    EXPECT_EQ(c.projection_matrix(), Matrix4(1.0f));
    // Even untouched defaults start out marked, which is why a fresh camera writes all its
    // inheritable fields.
    for (auto [name, flags] : test::inheritable_flags(c)) EXPECT_EQ(flags, VariableFlags::MODIFIED) << name;
    EXPECT_EQ(c.kind_uuid().to_string(), "198d3aca-433c-4ce1-bb25-3190699b757f");
    EXPECT_EQ(c.component<Camera>(), &c);
  }
  EXPECT_EQ(made->type_name(), "tesmo_impl::scene::camera::Camera");
  EXPECT_EQ(made->package_name(), "tesmo-impl");
  EXPECT_EQ(made->doc().substr(0, 40), " Camera allows you to see world from spe");
  const std::string text = made->debug_text();
  // rfind with position 0 can match only at the start, so this is a prefix test that does not scan
  // the whole text.
  EXPECT_EQ(text.rfind("Camera { base: Base {", 0), 0u);
  EXPECT_NE(text.find("projection: Perspective(PerspectiveProjection { fov: 1.3089969, z_near: 0.025, z_far: 2048.0 })"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("exposure: Manual(1.0)"), std::string::npos);
  EXPECT_NE(text.find("projection_matrix: "), std::string::npos);
}

}  // namespace
}  // namespace tesmo
