// The spawn operations, the metadata placement and the dressing operations on hand-made
// catalogues built from the generated models.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>

#include "game/city/dressing.hpp"
#include "game/city/plot.hpp"
#include "game/city/streamer.hpp"
#include "game/city/tests/city_fixture.hpp"
#include "scene/decal.hpp"
#include "scene/light/point.hpp"

namespace ravonta {
namespace {

constexpr float PI = std::numbers::pi_v<float>;
using tesmo::Vector3;

// A fresh catalogue, scene and cell for one test. The builder works on these very members, so
// models added later are seen by it and its results show up in `cell`. They are declared before it
// because its initializer names them, and the cell's random stream is fixed unless a test replaces
// it.
struct Bench {
  AssetCatalog catalog;
  tesmo::Scene scene;
  CityCell cell;
  CellBuilder builder{cell, scene, catalog, CellRng(1, 0, 0, SALT_MAIN)};

  // A model of the generated assets under another name, with metadata from text.
  void add(const std::string& name, const std::string& model = "cone", std::string_view meta = "") {
    catalog.models[name] = test::game_model(model);
    // An empty text leaves the model without a metadata entry, which is a different case from
    // "{}", an entry with nothing set.
    if (!meta.empty()) {
      auto parsed = parse_meta(meta);
      ASSERT_TRUE(parsed.is_ok()) << parsed.error().message;
      catalog.metas[name] = *parsed;
    }
  }
  const tesmo::Base& base(NodeHandle h) { return scene.graph.node(h).base(); }
};

TEST(SpawnOperations, ModelsAndPivots) {
  Bench b;
  b.add("cone");
  const NodeHandle still = spawn_model(b.scene, b.catalog.models["cone"], Vector3(1, 2, 3), 0.0f);
  EXPECT_EQ(*b.base(still).local_transform().position(), Vector3(1, 2, 3));
  EXPECT_FALSE(b.base(still).local_transform().rotation().is_modified()) << "an identity stays unwritten at yaw 0";
  EXPECT_TRUE(b.base(still).local_transform().position().is_modified());

  // Without a model the result is a bare node that still carries the placement, with no children
  // below it.
  const NodeHandle pivot = spawn_model(b.scene, std::nullopt, Vector3(0), PI);
  EXPECT_TRUE(b.base(pivot).children().empty());
  const tesmo::UnitQuaternion r = *b.base(pivot).local_transform().rotation();
  // A yaw of PI about the vertical gives y = sin(PI / 2) = 1 and w = cos(PI / 2) = 0.
  EXPECT_NEAR(r.y, 1.0f, 1e-6f);
  EXPECT_NEAR(r.w, 0.0f, 1e-6f);

  // A name that is unknown and a name whose load failed must behave alike: no node comes back and
  // the cell records none.
  EXPECT_FALSE(spawn_catalog_model(b.builder, "absent", Vector3(0), 0));
  b.catalog.models["failed"] = std::nullopt;
  EXPECT_FALSE(spawn_catalog_model(b.builder, "failed", Vector3(0), 0));
  EXPECT_TRUE(b.cell.nodes.empty());
  const auto scaled = spawn_scaled_model(b.builder, "cone", Vector3(0), 0, Vector3(2, 1, 0.5f));
  ASSERT_TRUE(scaled);
  EXPECT_EQ(*b.base(*scaled).local_transform().scale(), Vector3(2, 1, 0.5f));
  // Spawning through the builder also enters the node in the cell, which is what lets unload_cell
  // find it; spawn_model with a bare scene leaves that to its caller.
  EXPECT_EQ(b.cell.nodes, std::vector<NodeHandle>{*scaled});
}

TEST(SpawnOperations, SlicesNeedTheirModel) {
  Bench b;
  spawn_slice(b.builder, Vector3(1, 0.9f, 2));
  EXPECT_TRUE(b.cell.slices.empty());
  b.add("slice", "slice");
  spawn_slice(b.builder, Vector3(1, 0.9f, 2));
  ASSERT_EQ(b.cell.slices.size(), 1u);
  EXPECT_FALSE(b.cell.slices[0].collected);
  EXPECT_TRUE(b.cell.nodes.empty()) << "slice nodes are kept apart";
}

TEST(SpawnOperations, LightsStartHiddenWithoutShadows) {
  Bench b;
  const NodeHandle h = spawn_point_light(b.scene, Vector3(1, 6.6f, 2), tesmo::Color(255, 168, 86), 2.6f, 15.0f,
                                         Vector3(0.035f, 0.024f, 0.012f));
  const auto* light = b.scene.graph.typed_component<tesmo::PointLight>(h);
  ASSERT_TRUE(light);
  const tesmo::Base& base = b.base(h);
  // The light is hidden by its visibility flag alone; the node itself stays enabled, so showing it
  // later takes one change.
  EXPECT_FALSE(base.visibility());
  EXPECT_FALSE(*base.cast_shadows());
  EXPECT_TRUE(*base.frustum_culling());
  EXPECT_TRUE(base.enabled());
  EXPECT_EQ(*base.local_transform().position(), Vector3(1, 6.6f, 2));
  EXPECT_EQ(*light->radius(), 15.0f);
  EXPECT_EQ(*light->shadow_bias(), 0.04f);
  EXPECT_TRUE(*light->base_light.scatter_enabled());
  // With no scatter colour given, scattering is switched off rather than left at some default
  // strength.
  const NodeHandle plain = spawn_point_light(b.scene, Vector3(0), tesmo::Color(), 1, 8, std::nullopt);
  EXPECT_FALSE(*b.scene.graph.typed_component<tesmo::PointLight>(plain)->base_light.scatter_enabled());
}

TEST(SpawnOperations, ShadowDecalsFollowTheirParent) {
  Bench b;
  const NodeHandle car = spawn_model(b.scene, std::nullopt, Vector3(0), 0);
  // Counted with the car already in the scene, so any node added for the missing texture would
  // show.
  const size_t before = b.scene.graph.node_count();
  spawn_decal(b.scene, std::nullopt, car, 1, 2);
  EXPECT_EQ(b.scene.graph.node_count(), before);
  spawn_decal(b.scene, make_shadow_texture(), car, 1, 2);
  ASSERT_EQ(b.base(car).children().size(), 1u);
  const NodeHandle decal = b.base(car).children()[0];
  const auto* d = b.scene.graph.typed_component<tesmo::Decal>(decal);
  ASSERT_TRUE(d);
  EXPECT_EQ(*d->layer(), 1);
  EXPECT_EQ(*b.base(decal).local_transform().scale(), Vector3(2.7f, 0.8f, 4.8f));
  CityCell cell;
  // Only the car is entered in the cell. The decal has to go because it is the car's child, not
  // because the cell knows it.
  cell.nodes.push_back(car);
  unload_cell(b.scene, std::move(cell));
  EXPECT_FALSE(b.scene.graph.is_valid_handle(decal));
  // `before` included the car but not the decal; with both gone the count is one lower.
  EXPECT_EQ(b.scene.graph.node_count(), before - 1);
}

TEST(PlotMeta, QuarterTurnSwapsAndRotates) {
  Bench b;
  // The tops 3.0 and 3.01 sit on either side of the limit between the caller's kind and Wall, and
  // the third box uses the array form, which has no top. Of the ramps, the first four are usable;
  // each later one lacks a member, has one of the wrong type or is no object, and must be dropped
  // without disturbing the rest.
  b.add("plot", "cone", R"({"obstacles": [{"x": 2, "z": 1, "hx": 3, "hz": 1, "top": 3.0},
                                          {"x": 0, "z": 0, "hx": 1, "hz": 1, "top": 3.01},
                                          [0, 0, 1, 1]],
      "lights": [{"x": 1, "y": 2, "z": 0, "color": [300, -5, 127.9]}],
      "ramps": [{"type": "funbox", "x": 1, "z": 0, "ramp": 3, "h": 1, "top": [9, 4]},
                {"type": "kicker", "x": 0, "z": 0, "dx": 1, "dz": 0, "len": 4, "w": 3, "h": 1.2},
                {"type": "bowl", "x": 0, "z": 5, "r": 7, "depth": 2.2},
                {"type": "ledge"},
                {"type": "funbox", "x": 1, "z": 0, "ramp": 3, "h": 1, "top": [9]},
                {"type": "kicker", "x": 0, "z": 0, "dx": 1, "dz": 0, "len": 4, "w": 3},
                {"type": "bowl", "x": "0", "z": 5, "r": 7, "depth": 2.2},
                [1, 2], "ledge", null]})");
  // A quarter turn at (100, 200): the first box's centre (2, 1) lands at (101, 198), and its half
  // extents 3 and 1 become 1 and 3, giving x from 100 to 102 and z from 195 to 201.
  const auto h = place_plot_meta(b.builder, "plot", Vector3(100, 0.5f, 200), PI / 2, ObstacleKind::Prop);
  ASSERT_TRUE(h);
  auto near = [](float a, float e) { return std::fabs(a - e) < 1e-4f; };
  const auto& o = b.cell.obstacles;
  // Three boxes and the ledge, which becomes an obstacle and not a ramp.
  ASSERT_EQ(o.size(), 4u);
  // (x, z) = (2, 1) goes to (px + z, pz - x); the half extents swap.
  EXPECT_TRUE(near(o[0].min_x, 100) && near(o[0].max_x, 102) && near(o[0].min_z, 195) && near(o[0].max_z, 201));
  EXPECT_EQ(o[0].kind, ObstacleKind::Prop);
  // The metadata top is raised by the placement height, 3.0 + 0.5. The kind is chosen from the 3.0
  // before that, or this box would have become a Wall.
  EXPECT_FLOAT_EQ(o[0].top, 3.5f);
  EXPECT_EQ(o[1].kind, ObstacleKind::Wall);
  EXPECT_EQ(o[2].kind, ObstacleKind::Wall) << "a box without a top is 99 m high";
  EXPECT_FLOAT_EQ(o[2].top, 99.5f);
  // The ledge without members: a point at the origin, 0.11 above the placement.
  EXPECT_TRUE(near(o[3].min_x, 100) && near(o[3].max_x, 100) && near(o[3].min_z, 200) && near(o[3].max_z, 200));
  EXPECT_FLOAT_EQ(o[3].top, 0.61f);
  EXPECT_EQ(o[3].kind, ObstacleKind::Prop);

  ASSERT_EQ(b.cell.lights.size(), 1u);
  EXPECT_TRUE(b.cell.lights[0].decorative);
  EXPECT_TRUE(near(b.cell.lights[0].position.x, 100) && near(b.cell.lights[0].position.z, 199));
  EXPECT_FLOAT_EQ(b.cell.lights[0].position.y, 2.5f);
  const auto* light = b.scene.graph.typed_component<tesmo::PointLight>(b.cell.lights[0].node);
  ASSERT_TRUE(light);
  // Colour channels are clamped to 0 to 255 and fractions are cut off: 300 gives 255, -5 gives 0
  // and 127.9 gives 127.
  EXPECT_EQ(*light->base_light.color(), tesmo::Color(255, 0, 127, 255));
  EXPECT_EQ(b.cell.nodes.size(), 2u);  // the model and the light

  const auto& r = b.cell.ramps;
  ASSERT_EQ(r.size(), 3u);
  EXPECT_EQ(r[0].kind, RampKind::Funbox);
  // The flat top [9, 4] swaps its half extents under the quarter turn just as the boxes do.
  EXPECT_EQ(r[0].top_hx, 4.0f);
  EXPECT_EQ(r[0].top_hz, 9.0f);
  EXPECT_TRUE(near(r[0].x, 100) && near(r[0].z, 199));
  EXPECT_EQ(r[1].kind, RampKind::Kicker);
  // A direction is turned but not moved: (1, 0) becomes (0, -1), with the placement left out.
  EXPECT_TRUE(near(r[1].dx, 0) && near(r[1].dz, -1)) << r[1].dx << " " << r[1].dz;
  EXPECT_EQ(r[2].kind, RampKind::Bowl);
  EXPECT_TRUE(near(r[2].x, 105) && near(r[2].z, 200));
}

TEST(PlotMeta, MissingModelPlacesNothing) {
  Bench b;
  // Valid metadata without a model must leave no unseen box behind to stop the rider.
  b.catalog.metas["ghost"] = *parse_meta(R"({"obstacles": [[0, 0, 1, 1]]})");
  EXPECT_FALSE(place_plot_meta(b.builder, "ghost", Vector3(0), 0, ObstacleKind::Prop));
  EXPECT_TRUE(b.cell.obstacles.empty() && b.cell.nodes.empty());
  b.add("bare");
  // The other way round, a model without metadata is still placed, as a node with no obstacles.
  EXPECT_TRUE(place_plot_meta(b.builder, "bare", Vector3(0), 0, ObstacleKind::Prop));
  EXPECT_EQ(b.cell.nodes.size(), 1u);
}

TEST(PlotMeta, JsonNumber) {
  const Meta m = *parse_meta(R"({"ramps": [{"a": 1, "b": -2, "c": 0.5, "d": "1", "e": null}, 3]})");
  EXPECT_EQ(json_number(m.ramps[0], "a"), 1.0f);
  EXPECT_EQ(json_number(m.ramps[0], "b"), -2.0f);
  EXPECT_EQ(json_number(m.ramps[0], "c"), 0.5f);
  // A number written as a string, a null and an absent member all give nothing, so a reader needs
  // a single check for all of them.
  EXPECT_FALSE(json_number(m.ramps[0], "d"));
  EXPECT_FALSE(json_number(m.ramps[0], "e"));
  EXPECT_FALSE(json_number(m.ramps[0], "z"));
  // The second element is the plain number 3; asking a non-object for a member must also give
  // nothing.
  EXPECT_FALSE(json_number(m.ramps[1], "a"));
}

TEST(Dressing, StreetLampWithoutModelKeepsItsLight) {
  Bench b;
  spawn_lamp_pair(b.builder, 0, 9);
  ASSERT_EQ(b.cell.lights.size(), 2u);
  EXPECT_FALSE(b.cell.lights[0].decorative);
  EXPECT_EQ(b.cell.nodes.size(), 2u) << "the lights only";
  ASSERT_EQ(b.cell.obstacles.size(), 2u);
  EXPECT_FLOAT_EQ(b.cell.obstacles[0].top, 7.0f);
  // The posts stand at 8.7 m on both sides and the lights hang 1.9 m inward from them, so at -6.8
  // and 6.8.
  EXPECT_NEAR(b.cell.lights[0].position.x, -8.7f + 1.9f, 1e-5f);
  EXPECT_NEAR(b.cell.lights[1].position.x, 8.7f - 1.9f, 1e-5f);
}

TEST(Dressing, ParkedCars) {
  {
    Bench b;
    // With a bus as the only row nothing is parked, although the last argument is the same as in
    // the run below.
    b.catalog.car_kinds = {CarKind{std::nullopt, 1.3f, 6.3f, 1, ObstacleKind::Bus}};
    spawn_parked_cars(b.builder, true, 0, 0, 400, 1, 1.0f);
    EXPECT_TRUE(b.cell.obstacles.empty() && b.cell.nodes.empty());
  }
  Bench b;
  b.catalog.car_kinds = {CarKind{test::game_model("cone"), 0.95f, 2.4f, 1, ObstacleKind::Taxi}};
  b.catalog.shadow_texture = make_shadow_texture();
  // Placed first and without a node, this box tests that cars avoid earlier obstacles. It also
  // shifts the indices: obstacle i belongs to node i - 1.
  b.cell.obstacles.push_back(box_around(0, 100, 0.5f, 0.5f, 1, ObstacleKind::Prop));
  spawn_parked_cars(b.builder, true, 0, 0, 400, 1, 1.0f);
  ASSERT_GT(b.cell.obstacles.size(), 10u);
  EXPECT_EQ(b.cell.nodes.size(), b.cell.obstacles.size() - 1);
  for (size_t i = 1; i < b.cell.obstacles.size(); ++i) {
    const Obstacle& car = b.cell.obstacles[i];
    EXPECT_EQ(car.kind, ObstacleKind::Taxi);
    EXPECT_LE(car.max_z, 400.0f);
    const auto& children = b.base(b.cell.nodes[i - 1]).children();
    // The car's own model may bring children too, so the decals are counted instead of all
    // children.
    EXPECT_EQ(std::count_if(children.begin(), children.end(),
                            [&](NodeHandle c) { return b.scene.graph.typed_component<tesmo::Decal>(c) != nullptr; }),
              1)
        << "its shadow";
    // No car comes within 0.4 m of anything placed before it.
    for (size_t j = 0; j < i; ++j) {
      const Obstacle& o = b.cell.obstacles[j];
      // Two boxes collide only if they overlap on both axes. The car's box is widened by 0.4 m on
      // each side, and comparing with every j below i covers each pair once.
      EXPECT_FALSE(car.min_x - 0.4f < o.max_x && o.min_x < car.max_x + 0.4f && car.min_z - 0.4f < o.max_z &&
                   o.min_z < car.max_z + 0.4f);
    }
  }
}

TEST(Dressing, AParkedCarWhoseModelFailedLeavesItsPlaceEmpty) {
  // Only a taxi row, so every car the draws ask for is a taxi: without its model each place
  // stays empty, and the draws go on as if the car stood there.
  std::optional<ModelResource> models[] = {test::game_model("cone"), std::nullopt};
  // Index 0 is the run with the model, index 1 the run where it failed to load.
  uint64_t after[2] = {};
  size_t cars[2] = {};
  for (int i = 0; i < 2; ++i) {
    Bench b;
    b.catalog.car_kinds = {CarKind{models[i], 0.95f, 2.4f, 1, ObstacleKind::Taxi}};
    spawn_parked_cars(b.builder, true, 0, 0, 400, 1, 0.8f);
    cars[i] = b.cell.obstacles.size();
    EXPECT_EQ(b.cell.nodes.size(), cars[i]);
    // Equal states at the end show that both runs used up the same draws, so a failed load cannot
    // change what the cell places afterwards.
    after[i] = b.builder.rng.state();
  }
  EXPECT_GT(cars[0], 10u);
  EXPECT_EQ(cars[1], 0u) << "unseen cars that still stop the rider";
  EXPECT_EQ(after[1], after[0]) << "the rest of the cell would differ";
}

TEST(Dressing, ShopFrontTops) {
  // An empty `upper_meta` means that the list of uppers stays empty; "{}" means an upper whose
  // metadata gives no height.
  struct Case {
    std::string_view shop_meta, upper_meta;
    bool upper_loaded;
    float top;
  };
  // The wall's top is the shop's height plus the upper's: 4 + 30 = 34. In the last row the upper
  // gives no height and 20 stands in for it, so 1 + 20 = 21.
  const Case cases[] = {
      {"", "", false, 5.0f},                          // no upper list at all
      {R"({"height": 4})", R"({"height": 30})", true, 34.0f},
      {R"({"height": 1})", "{}", false, 21.0f},       // the upper failed to load: its height still counts
  };
  for (const Case& c : cases) {
    Bench b;
    b.add("shop_deli", "cone", c.shop_meta);
    if (!c.upper_meta.empty()) {
      b.catalog.uppers_plain = {"upper_a"};
      if (c.upper_loaded) b.add("upper_a", "cone", c.upper_meta);
      else {
        b.catalog.models["upper_a"] = std::nullopt;
        b.catalog.metas["upper_a"] = *parse_meta(c.upper_meta);
      }
    }
    b.catalog.shops = {"shop_deli"};
    spawn_shop_front(b.builder, District::Downtown, 10, 20, -1, 0, true);
    ASSERT_FALSE(b.cell.obstacles.empty());
    // The wall is the last obstacle the front adds, so back() finds it whatever was placed before.
    const Obstacle& wall = b.cell.obstacles.back();
    EXPECT_FLOAT_EQ(wall.top, c.top) << c.shop_meta;
    EXPECT_EQ(wall.kind, ObstacleKind::Wall);
    EXPECT_FLOAT_EQ(wall.max_x - wall.min_x, 16.0f);
    EXPECT_FLOAT_EQ(wall.max_z - wall.min_z, 20.0f);
  }
}

TEST(Dressing, ShopWordsAndTowers) {
  // Midtown corners draw a tower 7 times in 10, when its model is there.
  size_t towers = 0, pizza = 0;
  for (uint64_t seed = 0; seed < 200; ++seed) {
    Bench b;
    // The Bench's own stream is the same in every test, so it is replaced to get a different draw
    // per seed.
    b.builder.rng = CellRng(seed, 0, 0, SALT_MAIN);
    b.add("tower3", "tower3");
    b.add("shop_pizza_corner");
    b.add("shop_bank");
    b.catalog.shops = {"shop_bank", "shop_pizza_corner"};
    spawn_shop_front(b.builder, District::Midtown, 0, 0, 1, 0, true);
    const Obstacle& wall = b.cell.obstacles.back();
    // The top of 90 m tells a tower from a shop front, as no shop here comes near it.
    if (wall.top == 90.0f) ++towers;
    // Uptown has pizza among its words too; downtown never builds towers.
    Bench d;
    d.builder.rng = CellRng(seed, 0, 0, SALT_MAIN);
    d.add("tower3", "tower3");
    d.catalog.shops = {"shop_bank"};
    d.add("shop_bank");
    spawn_shop_front(d.builder, District::Downtown, 0, 0, 1, 0, true);
    EXPECT_NE(d.cell.obstacles.back().top, 90.0f);
    Bench u;
    u.builder.rng = CellRng(seed, 0, 0, SALT_MAIN);
    u.add("shop_pizza_corner", "cone", R"({"height": 7})");  // the wall's top tells the shop
    u.add("shop_bank", "cone", R"({"height": 9})");
    u.catalog.shops = {"shop_bank", "shop_pizza_corner"};
    spawn_shop_front(u.builder, District::Uptown, 0, 0, 1, 0, false);
    if (u.cell.obstacles.back().top == 7.0f) ++pizza;
  }
  // Expected are about 200 * 0.7 / 6 = 23. The seeds are fixed, so the count is the same on each
  // run and the bounds only leave room for a change in the draws.
  EXPECT_GT(towers, 10u);  // only tower3 of six loads: about 0.7 / 6 of the fronts
  EXPECT_LT(towers, 50u);
  // Expected are about 200 * 0.85 = 170: the word picks pizza 7 times in 10, and otherwise either
  // of the two shops is equally likely.
  EXPECT_GT(pizza, 130u);  // 0.7 + 0.3 / 2 of the fronts
}

TEST(Dressing, SplitSpanAndSeawalls) {
  // A gap inside the span leaves the parts on both sides; one that misses the span, as in the next
  // line, leaves it whole.
  EXPECT_EQ(split_span({{-55, 55}}, {-13.3f, 13.3f}), (std::vector<Span>{{-55, -13.3f}, {13.3f, 55}}));
  EXPECT_EQ(split_span({{20, 55}}, {-13.3f, 13.3f}), (std::vector<Span>{{20, 55}}));
  // A span lying wholly inside the gap comes back as two pieces that end before they start:
  // split_span neither clamps nor drops them.
  EXPECT_EQ(split_span({{-13, 5}}, {-13.3f, 13.3f}), (std::vector<Span>{{-13, -13.3f}, {13.3f, 5}}));

  // Reads the x extent of each obstacle in the order placed, so a rail broken in two shows as two
  // spans.
  auto rails = [](const CityCell& cell) {
    std::vector<Span> out;
    for (const Obstacle& o : cell.obstacles) out.emplace_back(o.min_x, o.max_x);
    return out;
  };
  Bench b;
  b.add("seawall", "seawall");
  place_seawall(b.builder, -55, 55, 2909, 0, true);
  EXPECT_EQ(rails(b.cell), (std::vector<Span>{{-55, -13.3f}, {13.3f, 55}}));
  // A piece is 40 m long at scale 1, so one is too short for 41.7 m and each span takes two,
  // scaled to fit.
  EXPECT_EQ(b.cell.nodes.size(), 4u);  // two pieces per 41.7 m span
  Bench t;
  t.add("seawall", "seawall");
  place_seawall(t.builder, -165, -55, 2909, 0, true);
  EXPECT_EQ(rails(t.cell), (std::vector<Span>{{-165, -55}})) << "the rail stays across the tunnel mouth";
  float covered = 0;
  // The x scale times 40 is the length a piece covers; the sum shows the gap in the wall model
  // that the unbroken rail does not have.
  for (const NodeHandle n : t.cell.nodes) covered += t.base(n).local_transform().scale()->x * 40.0f;
  // The tunnel mouth runs from -120.3 to -99.7, which leaves 44.7 m of wall on each side, 89.4 m
  // together.
  EXPECT_NEAR(covered, (165 - 120.3f) + (99.7f - 55), 1e-3f);
}

}  // namespace
}  // namespace ravonta
