// The point, spot and directional lights: defaults, reflection, components, bounds, debug shapes,
// stored forms and clones.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>

#include "core/reflect/visit_hook.hpp"
#include "scene/drawing_context.hpp"
#include "scene/light/directional.hpp"
#include "scene/light/point.hpp"
#include "scene/light/spot.hpp"
#include "scene/tests/kind_fixtures.hpp"

namespace tesmo {
namespace {

constexpr float LIGHT_PI = std::numbers::pi_v<float>;
// BIG is the largest finite float and INF what a sum beyond it becomes; the bounds test of the sun
// tells the two apart.
constexpr float BIG = std::numeric_limits<float>::max();
constexpr float INF = std::numeric_limits<float>::infinity();

// Holds for all three kinds: the shared light part starts from the same values whether the node
// came from a variant's constructor or from new_default_*.
void expect_base_light_defaults(const BaseLight& light) {
  EXPECT_EQ(*light.color(), Color(255, 255, 255, 255));
  EXPECT_EQ(*light.scatter(), Vector3(0.03f));
  EXPECT_TRUE(*light.scatter_enabled());
  EXPECT_EQ(*light.intensity(), 1.0f);
}

TEST(Lights, DefaultsBuildersAndVariants) {
  struct Kind {
    std::span<const NodeKindVariant> variants;
    Node (*make_default)();
    const char* variant;
    const char* node_name;
    const char* uuid;
  };
  // Each kind can be made in two ways, by its variant's constructor and by its new_default_*
  // function. Both must give the same kind UUID and light defaults; they differ in the name, which
  // the variant sets and the default function leaves empty.
  for (const Kind& k : {Kind{point_light_variants(), new_default_point_light, "Point Light", "PointLight",
                             "c81dcc31-7cb9-465f-abd9-b385ac6f4d37"},
                        Kind{spot_light_variants(), new_default_spot_light, "Spot Light", "SpotLight",
                             "9856a3c1-ced7-47ec-b682-4dc4dea89d8f"},
                        Kind{directional_light_variants(), new_default_directional_light, "Directional Light",
                             "DirectionalLight", "8b8248e1-1cdf-42a3-9abe-0691de82c519"}}) {
    SCOPED_TRACE(k.variant);
    ASSERT_EQ(k.variants.size(), 1u);
    EXPECT_EQ(k.variants[0].name, k.variant);
    Node variant = k.variants[0].constructor();
    Node made = k.make_default(), again = k.make_default();
    EXPECT_EQ(variant->base().name_view(), k.node_name);
    EXPECT_TRUE(made->base().name_view().empty());
    // Two separately made nodes must have different instance ids, whereas a clone keeps the id of
    // its source, as ClonesShareTheCookie checks.
    EXPECT_NE(made->base().instance_id(), again->base().instance_id());
    for (const Node* node : {&variant, &made}) {
      EXPECT_EQ((*node)->kind_uuid().to_string(), k.uuid);
      const BaseLight* light = (*node)->component<BaseLight>();
      ASSERT_NE(light, nullptr);
      // Compares addresses, not values: the Base inside the light part must be the very object
      // that the node returns from base(), so a second copy of it would fail here.
      EXPECT_EQ(&light->base, &(*node)->base());
      expect_base_light_defaults(*light);
      // The first loop walks the fields of the shared light part, the second those of the node's
      // own kind. A fresh field carries MODIFIED alone; NEED_SYNC is added once a setter has run,
      // as ReflectedSetters shows.
      for (auto [name, flags] : test::inheritable_flags(reflect_ref(*light))) EXPECT_EQ(flags, VariableFlags::MODIFIED) << name;
      for (auto [name, flags] : test::inheritable_flags(**node)) EXPECT_EQ(flags, VariableFlags::MODIFIED) << name;
      EXPECT_EQ((*node)->component<Pivot>(), nullptr);
      EXPECT_EQ((*node)->package_name(), "tesmo-impl");
      EXPECT_EQ((*node)->doc(), " See module docs.");
    }
  }
  // A builder's spot light is narrower than a default-made one.
  const SpotLight made;
  const SpotLight built = SpotLightBuilder(BaseLightBuilder(BaseBuilder())).build_spot_light();
  // The angles are in radians: the default-made light has 90 degrees with a falloff of 5, the
  // built one 45 degrees with a falloff of 2. The remaining fields agree and are checked for both
  // in the loop below.
  EXPECT_EQ(*made.hotspot_cone_angle(), 1.5707964f);
  EXPECT_EQ(*made.falloff_angle_delta(), 0.08726646f);
  EXPECT_EQ(*built.hotspot_cone_angle(), 0.7853982f);
  EXPECT_EQ(*built.falloff_angle_delta(), 0.034906585f);
  for (const SpotLight* s : {&made, &built}) {
    EXPECT_EQ(*s->shadow_bias(), 0.00005f);
    EXPECT_EQ(*s->distance(), 10.0f);
    EXPECT_FALSE(s->cookie_texture()->has_value());
  }
  const PointLight point;
  EXPECT_EQ(*point.shadow_bias(), 0.025f);
  EXPECT_EQ(*point.radius(), 10.0f);
  const DirectionalLight directional;
  const CsmOptions& csm = *directional.csm_options();
  // std::get throws when another alternative is held, so this also fixes Absolute as the default
  // way of splitting.
  EXPECT_EQ(std::get<frustum_split::Absolute>(csm.split_options).far_planes, (std::array<float, 3>{5, 25, 64}));
  EXPECT_EQ(csm.shadow_bias, 0.00025f);
  // The light builder's settings reach the light.
  const PointLight lit = PointLightBuilder(BaseLightBuilder(BaseBuilder())
                                               .with_color(Color(1, 2, 3, 4))
                                               .with_scatter(Vector3(1, 2, 3))
                                               .with_scatter_enabled(false)
                                               .with_intensity(7))
                             .with_radius(3)
                             .with_shadow_bias(0.5f)
                             .build_point_light();
  // Each value given to the builder differs from the default, for example intensity 7 against 1
  // and radius 3 against 10, so a setting lost between the two builders would show.
  EXPECT_EQ(*lit.base_light.color(), Color(1, 2, 3, 4));
  EXPECT_EQ(*lit.base_light.scatter(), Vector3(1, 2, 3));
  EXPECT_FALSE(*lit.base_light.scatter_enabled());
  EXPECT_EQ(*lit.base_light.intensity(), 7.0f);
  EXPECT_EQ(*lit.radius(), 3.0f);
  EXPECT_EQ(*lit.shadow_bias(), 0.5f);
}

// The renderer reaches lights only through light_properties: each kind hands over its shared part
// and its own, and other kinds answer none.
TEST(Lights, AnswerTheRenderersQuery) {
  const PointLight point = PointLightBuilder(BaseLightBuilder(BaseBuilder()).with_color(Color(1, 2, 3, 4)).with_intensity(7))
                               .with_radius(3)
                               .with_shadow_bias(0.5f)
                               .build_point_light();
  const auto p = point.light_properties();
  ASSERT_TRUE(p);
  EXPECT_EQ(p->color, Color(1, 2, 3, 4));
  EXPECT_EQ(p->intensity, 7.0f);
  // The kind is a variant, and std::get throws on the wrong alternative; reading the radius
  // therefore also proves that a point light reports itself as one.
  EXPECT_EQ(std::get<PointLightProperties>(p->kind).radius, 3.0f);
  EXPECT_EQ(std::get<PointLightProperties>(p->kind).shadow_bias, 0.5f);

  const SpotLight spot = SpotLightBuilder(BaseLightBuilder(BaseBuilder()))
                             .with_hotspot_cone_angle(0.5f)
                             .with_falloff_angle_delta(0.25f)
                             .with_distance(9)
                             .build_spot_light();
  const auto s = std::get<SpotLightProperties>(spot.light_properties()->kind);
  EXPECT_EQ(s.hotspot_cone_angle, 0.5f);
  // The full angle is the hotspot angle plus the falloff: 0.5 + 0.25 = 0.75. These values are
  // exact in binary, so an exact comparison holds.
  EXPECT_EQ(s.full_cone_angle(), 0.75f);
  EXPECT_EQ(s.distance, 9.0f);

  CsmOptions csm;
  // Moves the options away from their default bias of 0.00025, so that a light handing over
  // default options would not pass.
  csm.shadow_bias = 0.125f;
  const DirectionalLight sun = DirectionalLightBuilder(BaseLightBuilder(BaseBuilder())).with_csm_options(csm).build_directional_light();
  EXPECT_EQ(std::get<DirectionalLightProperties>(sun.light_properties()->kind).csm_options, csm);
  EXPECT_FALSE(sun.reflection_probe_properties());
}

TEST(Lights, ReflectedSetters) {
  struct Case {
    Node (*make)();
    const char* field;
    float given;
    float stored;
  };
  // Radius, distance and hotspot angle store the absolute value; the others as given.
  for (const Case& c : {Case{new_default_point_light, "radius", -3, 3}, Case{new_default_point_light, "shadow_bias", -1, -1},
                        Case{new_default_spot_light, "distance", -5, 5},
                        Case{new_default_spot_light, "hotspot_cone_angle", -0.5f, 0.5f},
                        Case{new_default_spot_light, "falloff_angle_delta", -0.2f, -0.2f},
                        Case{new_default_spot_light, "shadow_bias", -1, -1}}) {
    SCOPED_TRACE(c.field);
    Node node = c.make();
    // Read before anything is assigned, since a successful assignment must hand back the previous
    // value. The field is reached as an inheritable variable, and as_reflect unwraps it to the
    // float inside.
    const float before = [&] {
      float v = 0;
      node->get_field(c.field, [&](std::optional<ReflectCRef> r) {
        r->info->as_reflect(r->ptr, [&](ReflectCRef inner) { v = *inner.cast<float>(); });
      });
      return v;
    }();
    // Another type changes nothing, flags included.
    SetFieldResult refused = test::assign(*node, c.field, ReflectBox::make(1.0));
    // The literal 1.0 is a double, and the setter does not convert it to the field's float. The
    // error carries the name of the type the field expects, not of the one it was given.
    EXPECT_EQ(test::mismatch_name(refused), "f32");
    EXPECT_EQ(test::flags_of(*node, c.field), VariableFlags::MODIFIED);
    SetFieldResult set = test::assign(*node, c.field, ReflectBox::make(c.given));
    ASSERT_TRUE(set.is_ok());
    // Success returns the replaced value in a box. For radius that is the default 10, while the
    // field now holds 3 for the given -3.
    EXPECT_EQ(take<float>(std::move(set).value()).value(), before);
    EXPECT_EQ(test::flags_of(*node, c.field), VariableFlags::MODIFIED | VariableFlags::NEED_SYNC);
    node->get_field(c.field, [&](std::optional<ReflectCRef> r) {
      r->info->as_reflect(r->ptr, [&](ReflectCRef inner) { EXPECT_EQ(*inner.cast<float>(), c.stored); });
    });
  }
  Node spot = new_default_spot_light(), point = new_default_point_light(), sun = new_default_directional_light();
  // A name is looked up in the node's own kind: radius belongs to the point light and distance to
  // the spot light, so each is unknown to the other. This is a different error from a known field
  // refusing a type.
  EXPECT_TRUE(std::holds_alternative<FieldNotFound>(test::assign(*spot, "radius", ReflectBox::make(1.0f)).error()));
  EXPECT_TRUE(std::holds_alternative<FieldNotFound>(test::assign(*point, "distance", ReflectBox::make(1.0f)).error()));
  // The Base sits inside the light part.
  for (Node* light : {&spot, &point, &sun}) {
    EXPECT_TRUE(std::holds_alternative<FieldNotFound>(test::assign(**light, "base", ReflectBox::make(Base())).error()));
    EXPECT_EQ(test::mismatch_name(test::assign(**light, "base_light", ReflectBox::make(1.0f))),
              "tesmo_impl::scene::light::BaseLight");
    // Replaces the whole shared part in one assignment. The component query afterwards must see
    // intensity 4, so the new value has to end up in the same part that the query returns.
    BaseLight replacement;
    replacement.set_intensity(4);
    SetFieldResult swapped = test::assign(**light, "base_light", ReflectBox::make(std::move(replacement)));
    ASSERT_TRUE(swapped.is_ok());
    EXPECT_EQ(*(*light)->component<BaseLight>()->intensity(), 4.0f);
  }
  EXPECT_EQ(test::mismatch_name(test::assign(*spot, "cookie_texture", ReflectBox::make(1.0f))),
            "std::optional<tesmo_resource::Resource<tesmo_texture::Texture>>");
  EXPECT_EQ(test::flags_of(*spot, "cookie_texture"), VariableFlags::MODIFIED);
  // The options of the sun go through their variable, which marks itself first.
  EXPECT_EQ(test::mismatch_name(test::assign(*sun, "csm_options", ReflectBox::make(1.0f))),
            "tesmo_impl::scene::light::directional::CsmOptions");
  // A refused value still leaves NEED_SYNC here, unlike the cookie above, whose flags stay at
  // MODIFIED. Code that reads the flag cannot take it as proof that the options changed.
  EXPECT_EQ(test::flags_of(*sun, "csm_options"), VariableFlags::MODIFIED | VariableFlags::NEED_SYNC);

  // The shared part's own setters: a refused value leaves the flags.
  BaseLight light;
  const TypeInfo& info = reflect_info<BaseLight>();
  // Goes through the type's reflection table with a bare pointer, without a node around the light.
  // The result arrives in a callback that must run before set_field returns, because out is
  // dereferenced right after.
  auto set = [&](std::string_view name, ReflectBox value) {
    std::optional<SetFieldResult> out;
    info.set_field(&light, name, std::move(value), [&](SetFieldResult r) { out = std::move(r); });
    return std::move(*out);
  };
  EXPECT_EQ(test::mismatch_name(set("color", ReflectBox::make(1.0f))), "tesmo_core::color::Color");
  EXPECT_EQ(light.color().flags(), VariableFlags::MODIFIED);
  EXPECT_EQ(test::mismatch_name(set("scatter_enabled", ReflectBox::make(1.0f))), "bool");
  EXPECT_EQ(test::mismatch_name(set("base", ReflectBox::make(1.0f))), "tesmo_impl::scene::base::Base");
  // Intensity keeps its sign, in contrast to radius, distance and hotspot angle, which store the
  // absolute value.
  ASSERT_TRUE(set("intensity", ReflectBox::make(-1.0f)).is_ok());
  EXPECT_EQ(*light.intensity(), -1.0f);
  EXPECT_EQ(light.intensity().flags(), VariableFlags::MODIFIED | VariableFlags::NEED_SYNC);
  ASSERT_TRUE(set("scatter", ReflectBox::make(Vector3(1, 0, 0))).is_ok());
  EXPECT_EQ(*light.scatter(), Vector3(1, 0, 0));
}

TEST(Lights, ReflectedTables) {
  const SpotLight spot;
  // The order matters as well as the names: the indices below depend on it, with f[1] the hotspot
  // angle and f[3] the shadow bias.
  EXPECT_EQ(test::field_names(spot), (std::vector<std::string>{"base_light", "hotspot_cone_angle", "falloff_angle_delta",
                                                               "shadow_bias", "distance", "cookie_texture"}));
  spot.for_each_field([](std::span<const FieldEntry> f) {
    EXPECT_EQ(f[0].descriptor->display_name, "Base Light");
    EXPECT_EQ(f[1].descriptor->display_name, "Hotspot Cone Angle");
    EXPECT_EQ(f[1].descriptor->max_value, 3.14159);
    EXPECT_EQ(f[3].descriptor->step, 0.001);
  });
  const PointLight point;
  EXPECT_EQ(test::field_names(point), (std::vector<std::string>{"base_light", "shadow_bias", "radius"}));
  const DirectionalLight sun;
  EXPECT_EQ(test::field_names(sun), (std::vector<std::string>{"base_light", "csm_options"}));
  bool found = false;
  // Lookup is case-sensitive: the capital C alone keeps this from matching csm_options.
  sun.get_field("Csm_options", [&](std::optional<ReflectCRef> r) { found = r.has_value(); });
  EXPECT_FALSE(found);
  BaseLight light;
  EXPECT_EQ(test::field_names(*new_default_point_light()).size(), 3u);
  reflect_info<BaseLight>().fields(&light, [](std::span<const FieldEntry> f) {
    ASSERT_EQ(f.size(), 5u);
    EXPECT_EQ(f[3].descriptor->display_name, "Scatter Enabled");
    EXPECT_EQ(f[4].descriptor->min_value, 0.0);
    EXPECT_EQ(f[4].descriptor->step, 0.1);
  });
  // The split options answer only for the held variant.
  const TypeInfo& split = reflect_info<FrustumSplitOptions>();
  for (const FrustumSplitOptions& options :
       {FrustumSplitOptions(frustum_split::Absolute{}), FrustumSplitOptions(frustum_split::Relative{})}) {
    split.fields(&options, [&](std::span<const FieldEntry> f) {
      ASSERT_EQ(f.size(), 1u);
      // The reflected name joins the variant and its field with an @, while the display name shows
      // the field alone. Index 0 is Absolute and 1 is Relative, so the order of the alternatives
      // matters.
      EXPECT_EQ(f[0].descriptor->name, options.index() == 0 ? "Absolute@far_planes" : "Relative@fractions");
      EXPECT_EQ(f[0].descriptor->display_name, options.index() == 0 ? "Far Planes" : "Fractions");
    });
  }
  EXPECT_EQ(debug_text(reflect_ref(*sun.csm_options())),
            "CsmOptions { split_options: Absolute { far_planes: [5.0, 25.0, 64.0] }, shadow_bias: 0.00025 }");
  // rfind with a start position of 0 can match only at the very beginning, which makes this a
  // prefix test; the rest of the text is left open.
  EXPECT_EQ(point.debug_text().rfind("PointLight { base_light: BaseLight { base: Base {", 0), 0u);
}

TEST(Lights, BoundsDropScaleAndFollowRotation) {
  test::Stage stage;
  // An angle of PI / 4, that is 45 degrees about Z.
  const UnitQuaternion quarter = glm::angleAxis(LIGHT_PI / 4, Vector3(0, 0, 1));
  PointLight& point = stage.add<PointLight>(
      PointLightBuilder(BaseLightBuilder(test::placed({1, 2, 3}, UnitQuaternion(1, 0, 0, 0), Vector3(2.0f)))).with_radius(4).build_node());
  SpotLight& spot = stage.add<SpotLight>(
      SpotLightBuilder(BaseLightBuilder(test::placed({0, 0, 0}, quarter, Vector3(3, 1, 1)))).with_distance(5).build_node());
  // The node is scaled by 2, yet the box keeps the plain radius of 4. Around the position (1, 2,
  // 3) that gives -3 to 5 on X; with the scale applied it would reach from -7 to 9.
  EXPECT_EQ(point.local_bounds().min, Vector3(-4));
  EXPECT_EQ(point.world_bounds().min, Vector3(-3, -2, -1));
  EXPECT_EQ(point.world_bounds().max, Vector3(5, 6, 7));
  // The cone's whole reach, whatever its angle; the turn about Z widens X and Y by sqrt 2.
  EXPECT_EQ(spot.local_bounds().max, Vector3(5));
  // A corner at (5, 5) turned by 45 degrees lands 5 * 0.707 + 5 * 0.707, about 7.07, out along one
  // axis. Z is the axis of the turn and stays at 5, and the X scale of 3 leaves no trace.
  EXPECT_NEAR(spot.world_bounds().max.x, 5 * std::sqrt(2.0f), 1e-4f);
  EXPECT_NEAR(spot.world_bounds().min.y, -5 * std::sqrt(2.0f), 1e-4f);
  EXPECT_NEAR(spot.world_bounds().max.z, 5.0f, 1e-5f);

  // The sun has no extent, and its world box covers the scene under any placement.
  const DirectionalLight bare;
  EXPECT_EQ(bare.local_bounds(), AxisAlignedBoundingBox());
  for (const Transform& t : {test::transform_of({100, -5, 3}), test::transform_of({0, 0, 0}, quarter),
                             test::transform_of({1, 1, 1}, glm::angleAxis(0.3f, glm::normalize(Vector3(1, 2, 3))), Vector3(0.5f))}) {
    DirectionalLight& sun =
        stage.add<DirectionalLight>(DirectionalLightBuilder(BaseLightBuilder(std::move(BaseBuilder().with_local_transform(t)))).build_node());
    const AxisAlignedBoundingBox box = sun.world_bounds();
    for (int i = 0; i < 3; ++i) {
      // Half of BIG is a loose limit that infinite sides pass too, so a rotation may overflow the
      // box. A NaN would fail, since comparisons with it are false.
      EXPECT_LE(box.min[i], -BIG / 2) << i;
      EXPECT_GE(box.max[i], BIG / 2) << i;
    }
  }
  DirectionalLight& turned = stage.add<DirectionalLight>(
      DirectionalLightBuilder(BaseLightBuilder(test::placed({0, 0, 0}, quarter))).build_node());
  // Turning a box of BIG by 45 degrees adds two shares of about 0.707 * BIG on X, which exceeds
  // the float range and becomes infinite. Z takes no part in the turn and remains the finite BIG.
  EXPECT_EQ(turned.world_bounds().min.x, -INF);
  EXPECT_EQ(turned.world_bounds().max.z, BIG);
}

// The lines' end points farthest along an axis.
float reach(const SceneDrawingContext& c, int axis, bool lowest) {
  // Starts at the infinity opposite to the search, so the first end point replaces it. Without any
  // lines the result stays INF for the lowest and -INF for the highest.
  float out = lowest ? INF : -INF;
  for (const Line& l : c.lines())
    for (const Vector3& p : {l.begin, l.end}) out = lowest ? std::min(out, p[axis]) : std::max(out, p[axis]);
  return out;
}

TEST(Lights, DebugShapes) {
  test::Stage stage;
  const Color green(0, 255, 0, 255);
  PointLight& point = stage.add<PointLight>(
      PointLightBuilder(BaseLightBuilder(test::placed({1, 0, 0}, UnitQuaternion(1, 0, 0, 0), Vector3(5.0f)))).with_radius(2).build_node());
  SceneDrawingContext sphere;
  point.draw_debug_shapes(sphere);
  // At three lines per segment, 90 lines fit a wire sphere of 30 segments. Its farthest X is the
  // position 1 plus the radius 2; the node's scale of 5 would have pushed it to 11.
  EXPECT_EQ(sphere.lines().size(), 90u);
  EXPECT_NEAR(reach(sphere, 0, false), 3.0f, 1e-5f);

  // A cone of 16 segments without its cap: apex at the light, base `distance` below.
  SpotLight& spot = stage.add<SpotLight>(SpotLightBuilder(BaseLightBuilder(test::placed({0, 4, 0})))
                                             .with_distance(3)
                                             .with_hotspot_cone_angle(1.0f)
                                             .with_falloff_angle_delta(0.2f)
                                             .build_node());
  SceneDrawingContext cone;
  spot.draw_debug_shapes(cone);
  // An open cone has three lines per segment, 16 * 3 = 48; a cap would double that.
  EXPECT_EQ(cone.lines().size(), 48u);
  EXPECT_NEAR(reach(cone, 1, false), 4.0f, 1e-5f);
  EXPECT_NEAR(reach(cone, 1, true), 1.0f, 1e-5f);
  // The cone is drawn with the full angle, 1.0 + 0.2 = 1.2, of which half lies on either side of
  // the axis. The base radius is therefore 3 * tan(0.6), about 2.05.
  EXPECT_NEAR(reach(cone, 0, false), 3 * std::tan(0.6f), 1e-4f);
  for (const Line& l : cone.lines()) EXPECT_EQ(l.color, green);
  // Turned upside down, the cone opens upwards.
  SpotLight& up = stage.add<SpotLight>(
      SpotLightBuilder(BaseLightBuilder(test::placed({0, 0, 0}, glm::angleAxis(LIGHT_PI, Vector3(1, 0, 0))))).with_distance(3).build_node());
  SceneDrawingContext upward;
  up.draw_debug_shapes(upward);
  // Half a turn about X carries the base from y = -3 to y = 3, while the apex stays at the light's
  // position, the origin.
  EXPECT_NEAR(reach(upward, 1, false), 3.0f, 1e-4f);
  EXPECT_NEAR(reach(upward, 1, true), 0.0f, 1e-4f);

  // An arrow along -Y: shaft from 0.5 to -0.5, head from -0.5 to -1.3.
  DirectionalLight& sun = stage.add<DirectionalLight>(DirectionalLightBuilder(BaseLightBuilder(BaseBuilder())).build_node());
  SceneDrawingContext arrow;
  sun.draw_debug_shapes(arrow);
  // The shaft counts as a capped cylinder with 12 lines per segment and the head as a capped cone
  // with 6, so 16 segments give 192 + 96 = 288 lines.
  EXPECT_EQ(arrow.lines().size(), 16u * 12 + 16u * 6);
  EXPECT_NEAR(reach(arrow, 1, true), -1.3f, 1e-5f);
  EXPECT_NEAR(reach(arrow, 1, false), 0.5f, 1e-5f);
  EXPECT_NEAR(reach(arrow, 0, false), 0.4f, 1e-5f);
}

TEST(Lights, StoredForms) {
  SpotLight spot = SpotLightBuilder(BaseLightBuilder(BaseBuilder().with_name("Lamp")).with_intensity(3).with_color(Color(9, 8, 7, 6)))
                       .with_distance(4)
                       .with_hotspot_cone_angle(0.5f)
                       .with_falloff_angle_delta(0.1f)
                       .with_shadow_bias(0.2f)
                       .build_spot_light();
  // A default-constructed visitor writes, and one loaded from bytes reads; the same visit method
  // serves both directions, so its region names have to match.
  Visitor written;
  ASSERT_TRUE(spot.visit("Spot", written).is_ok());
  EXPECT_EQ(test::written_keys(written, {"Spot"}),
            (std::vector<std::string>{"BaseLight", "HotspotConeAngle", "FalloffAngleDelta", "ShadowBias", "Distance",
                                      "CookieTexture"}));
  // Stored names are separate from reflected ones: the field scatter is stored as ScatterFactor.
  // Changing a string here means that data stored earlier no longer matches.
  EXPECT_EQ(test::written_keys(written, {"Spot", "BaseLight"}),
            (std::vector<std::string>{"Base", "Color", "ScatterFactor", "ScatterEnabled", "Intensity"}));
  // An empty cookie is an empty optional.
  EXPECT_EQ(test::written_keys(written, {"Spot", "CookieTexture", "Value"}), (std::vector<std::string>{"IsSome"}));
  // Runs the round trip for each byte form that both_forms returns. The values differ from a fresh
  // SpotLight's, such as distance 4 against 10, so a field that was skipped while reading would be
  // noticed.
  for (const auto& bytes : test::both_forms([&](Visitor& v) { ASSERT_TRUE(spot.visit("Spot", v).is_ok()); })) {
    Visitor reader = load_from_bytes(bytes).value();
    SpotLight read;
    ASSERT_TRUE(read.visit("Spot", reader).is_ok());
    EXPECT_EQ(read.base().name_view(), "Lamp");
    EXPECT_EQ(*read.base_light.intensity(), 3.0f);
    EXPECT_EQ(*read.base_light.color(), Color(9, 8, 7, 6));
    EXPECT_EQ(*read.distance(), 4.0f);
    EXPECT_EQ(*read.hotspot_cone_angle(), 0.5f);
    EXPECT_EQ(*read.falloff_angle_delta(), 0.1f);
    EXPECT_EQ(*read.shadow_bias(), 0.2f);
  }

  PointLight point = PointLightBuilder(BaseLightBuilder(BaseBuilder()).with_scatter_enabled(false)).with_radius(2).build_point_light();
  Visitor point_written;
  ASSERT_TRUE(point.visit("Point", point_written).is_ok());
  EXPECT_EQ(test::written_keys(point_written, {"Point"}), (std::vector<std::string>{"BaseLight", "ShadowBias", "Radius"}));
  for (const auto& bytes : test::both_forms([&](Visitor& v) { ASSERT_TRUE(point.visit("Point", v).is_ok()); })) {
    Visitor reader = load_from_bytes(bytes).value();
    PointLight read;
    ASSERT_TRUE(read.visit("Point", reader).is_ok());
    EXPECT_EQ(*read.radius(), 2.0f);
    EXPECT_FALSE(*read.base_light.scatter_enabled());
  }

  DirectionalLight sun;
  Visitor sun_written;
  ASSERT_TRUE(sun.visit("Sun", sun_written).is_ok());
  EXPECT_EQ(test::written_keys(sun_written, {"Sun"}), (std::vector<std::string>{"BaseLight", "CsmOptions"}));
  // The options are wrapped as an inheritable variable, which stores its Value next to its Flags;
  // hence the extra Value step in the longer paths below.
  EXPECT_EQ(test::written_keys(sun_written, {"Sun", "CsmOptions"}), (std::vector<std::string>{"Value", "Flags"}));
  EXPECT_EQ(test::written_keys(sun_written, {"Sun", "CsmOptions", "Value"}),
            (std::vector<std::string>{"SplitOptions", "ShadowBias"}));
  // written_keys lists regions before plain fields, so FarPlanes standing ahead of Id says nothing
  // about which of them was written first.
  EXPECT_EQ(test::written_keys(sun_written, {"Sun", "CsmOptions", "Value", "SplitOptions"}),
            (std::vector<std::string>{"FarPlanes", "Id"}));
  EXPECT_EQ(test::written_keys(sun_written, {"Sun", "CsmOptions", "Value", "SplitOptions", "FarPlanes", "Item2"}),
            (std::vector<std::string>{"ItemData"}));

  // Relative options read back; an id of 2 fails with its text.
  auto split_bytes = [](uint32_t id) {
    // Writes the stored form by hand, because the type itself cannot produce an unknown id.
    // Fractions are written in either case, so with id 2 the id alone makes the reading fail.
    return test::both_forms([&](Visitor& v) {
      auto region = v.enter_region("Split").value();
      ASSERT_TRUE(visit(id, "Id", v).is_ok());
      std::array<float, 3> fractions{0.1f, 0.3f, 1.0f};
      ASSERT_TRUE(visit(fractions, "Fractions", v).is_ok());
    });
  };
  // Fetches the visit function by type id, for use through an untyped pointer. The null check has
  // to come first, since the loops below call it directly.
  const ErasedVisit visit_split = find_visit(type_id_of<FrustumSplitOptions>());
  ASSERT_NE(visit_split, nullptr);
  for (const auto& bytes : split_bytes(1)) {
    Visitor reader = load_from_bytes(bytes).value();
    FrustumSplitOptions options;
    // The options start out as the first alternative, Absolute, so reading id 1 has to switch the
    // variant to Relative as well as fill in the fractions.
    ASSERT_TRUE(visit_split(&options, "Split", reader).is_ok());
    EXPECT_EQ(options, FrustumSplitOptions(frustum_split::Relative{{0.1f, 0.3f, 1.0f}}));
  }
  for (const auto& bytes : split_bytes(2)) {
    Visitor reader = load_from_bytes(bytes).value();
    FrustumSplitOptions options;
    EXPECT_EQ(visit_split(&options, "Split", reader).error().text(), "Unknown ID for type `FrustumSplitOptions`: `2`");
  }
  // Covers Relative inside a whole light. A fresh DirectionalLight holds Absolute, so a reader
  // that kept its default would fail the comparison.
  CsmOptions relative{frustum_split::Relative{{0.2f, 0.5f, 0.9f}}, 0.01f};
  DirectionalLight moon = DirectionalLightBuilder(BaseLightBuilder(BaseBuilder())).with_csm_options(relative).build_directional_light();
  for (const auto& bytes : test::both_forms([&](Visitor& v) { ASSERT_TRUE(moon.visit("Moon", v).is_ok()); })) {
    Visitor reader = load_from_bytes(bytes).value();
    DirectionalLight read;
    ASSERT_TRUE(read.visit("Moon", reader).is_ok());
    EXPECT_EQ(*read.csm_options(), relative);
  }
}

TEST(Lights, ClonesShareTheCookie) {
  const TextureResource cookie = texture_resource::new_cube_render_target(4);
  SpotLight spot = SpotLightBuilder(BaseLightBuilder(BaseBuilder())).with_cookie_texture(cookie).with_distance(2).build_spot_light();
  Node copy = spot.clone_node();
  const SpotLight& clone = *copy.cast<SpotLight>();
  EXPECT_EQ(*clone.cookie_texture(), std::optional<TextureResource>(cookie));
  EXPECT_EQ(*clone.distance(), 2.0f);
  // The query on the clone must lead to the clone's own light part; a pointer carried over from
  // the source would give a different address.
  EXPECT_EQ(clone.component<BaseLight>(), &clone.base_light);
  // Cloning keeps the instance id, so the id alone does not tell a clone from its source.
  EXPECT_EQ(clone.base().instance_id(), spot.base().instance_id());
}

}  // namespace
}  // namespace tesmo
