// The ride's queries on small hand-made cells: ground height, circle contacts, obstacle and car
// contacts with layers, grinds; then the collision response and slice pickup; then traffic
// placement along lanes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <numbers>

#include "game/city/catalog.hpp"
#include "game/city/collision.hpp"
#include "game/city/queries.hpp"
#include "game/city/streamer.hpp"
#include "game/city/tests/city_fixture.hpp"
#include "resource/testing/fakes.hpp"
#include "scene/mesh/mesh.hpp"

namespace ravonta {
namespace {

// Tests what the rider meets in the city: the ground below, boxes and cars to hit, edges to grind,
// slices to collect, and the cars that lanes are filled with. The queries read a streamer, so the
// tests put one hand-made cell or a few cars into it instead of generating a city. Collision
// handling builds on the contact query and changes the rider, the slices and the scene. Traffic
// placement goes the other way and adds cars to the streamer and nodes to the scene. Layer 0 is
// the street and layer 1 the tunnel below it.
constexpr float QUERIES_PI = std::numbers::pi_v<float>;

// A streamer with one hand-made cell holding the given obstacles at the block of (x, z).
CityStreamer with_cell(float x, float z, std::vector<Obstacle> obstacles, std::vector<Ramp> ramps = {}) {
  CityStreamer s(1, false);
  CityCell cell;
  cell.obstacles = std::move(obstacles);
  cell.ramps = std::move(ramps);
  // The key must be that of the block the position lies in, since the cell is stored under it.
  // Position (60, 1180) gives column 0 and row 20. Rounding down matters west of zero: x = -110
  // gives -1.12 and so column -2, where a plain cast would give -1.
  const int64_t c = static_cast<int64_t>(std::floor((x - 13.3f) / 110)), r = static_cast<int64_t>(std::floor((z - 9) / 58));
  cell.anchor = tesmo::Vector2(anchor_x(c), anchor_z(r));
  s.cells.emplace(CellKey{c, r}, std::move(cell));
  return s;
}

TEST(GroundHeight, StreetsSidewalksAndTheTunnel) {
  const CityStreamer empty(1, false);
  struct Case {
    float x, z;
    bool tunnel;
    float height;
  };
  // Roads lie at 0 and the rest at 0.11. The edge belongs to the road: 118 is exactly 8 from the
  // avenue at 110 and still counts as street. The tunnel rows follow its profile: down to -8 at
  // 2891 and -18 at 2951, level until 3081, and back at -8 by 3141.
  const Case cases[] = {
      {5, 3000, false, 0},       // the bridge
      {20, 3000, false, 0.11f},  // beside it, over the water
      {110, 1000, false, 0},     // an avenue south of the river
      {119, 1000, false, 0.11f},
      {118, 1000, false, 0},     // hw is 8 in the city
      {116.5f, 3200, false, 0.11f},  // 6 in the suburbs
      {115.5f, 3200, false, 0},
      {110, 3000, false, 0.11f},  // no avenue over the river but the bridge's
      {60, 1160, false, 0},       // a cross street (row 20)
      {60, 1166, false, 0.11f},
      {60, 2958, false, 0.11f},   // no cross street in the river rows
      {240, 1160, false, 0.11f},  // beyond the city's walls
      {0, -20, false, 0.11f},     // south of the shore
      {-110, 2851, true, 0},
      {-110, 2891, true, -8},
      {-110, 2871, true, -4},
      {-110, 2951, true, -18},
      {-110, 3081, true, -18},
      {-110, 3141, true, -8},
  };
  for (const Case& c : cases) EXPECT_NEAR(ground_height(empty, c.x, c.z, c.tunnel), c.height, 1e-5f) << c.x << "," << c.z;
}

TEST(GroundHeight, Ramps) {
  // The ramps stand far enough apart that each sample point meets one of them at most. Their
  // heights add to the 0.11 of the ground.
  const CityStreamer s = with_cell(60, 1180, {},
                                   {Ramp::bowl(60, 1180, 7, 2.2f), Ramp::funbox(80, 1180, 3, 1, 9, 4),
                                    Ramp::kicker(40, 1180, 1, 0, 4, 3, 1.2f), Ramp::kicker(50, 1190, 0, 1, 4, 3, 1.2f)});
  EXPECT_NEAR(ground_height(s, 60, 1180, false), -2.09f, 1e-5f);
  // The bowl is a parabola: at half its radius of 7 it keeps 1 - 0.25 of its depth of 2.2, so 1.65
  // below the ground.
  EXPECT_NEAR(ground_height(s, 60 + 3.5f, 1180, false), -2.2f * 0.75f + 0.11f, 1e-5f);
  EXPECT_NEAR(ground_height(s, 80, 1180, false), 1.11f, 1e-5f);
  EXPECT_NEAR(ground_height(s, 80 + 10.5f, 1180, false), 0.5f + 0.11f, 1e-5f) << "half way down a slope";
  // The kicker starts at x = 40 and climbs 1.2 over 4 metres, so 2 metres in it has reached 0.6.
  EXPECT_NEAR(ground_height(s, 42, 1180, false), 0.6f + 0.11f, 1e-5f);
  // The kicker is 3 wide, 1.5 to each side of its line, so 1.6 is just past its edge.
  EXPECT_NEAR(ground_height(s, 42, 1181.6f, false), 0.11f, 1e-5f) << "beside the kicker";
  EXPECT_NEAR(ground_height(s, 39, 1180, false), 0.11f, 1e-5f) << "behind it";
  EXPECT_NEAR(ground_height(s, 50, 1193, false), 0.9f + 0.11f, 1e-5f) << "a kicker rising north";
  EXPECT_NEAR(ground_height(s, 60, 1180, true), 0, 1e-5f) << "no ramps in the tunnel";
}

TEST(CircleBoxContact, FacesAndCorners) {
  // With the centre inside the box, the depth is the way to the nearest face plus the radius: 1 +
  // 0.3. All four faces are equally near here, so the result rests on the order in which they are
  // tried.
  auto c = circle_box_contact({0, 0}, 0.3f, -1, -1, 1, 1);
  ASSERT_TRUE(c);
  EXPECT_EQ(c->normal, tesmo::Vector2(-1, 0)) << "the middle of a square picks the left face";
  EXPECT_FLOAT_EQ(c->depth, 1.3f);
  c = circle_box_contact({0.9f, 0.5f}, 0.3f, -1, -1, 1, 1);
  EXPECT_EQ(c->normal, tesmo::Vector2(1, 0));
  c = circle_box_contact({0.5f, -0.95f}, 0.3f, -1, -1, 1, 1);
  EXPECT_EQ(c->normal, tesmo::Vector2(0, -1));
  // With the centre outside, the depth is what the radius has left after the gap: 0.3 - 0.2.
  c = circle_box_contact({1.2f, 0}, 0.3f, -1, -1, 1, 1);
  ASSERT_TRUE(c);
  EXPECT_EQ(c->normal, tesmo::Vector2(1, 0));
  EXPECT_NEAR(c->depth, 0.1f, 1e-6f);
  EXPECT_FALSE(circle_box_contact({1.31f, 0}, 0.3f, -1, -1, 1, 1));
  // The gap is 0.2 on each axis but about 0.283 to the corner, more than the radius of 0.28.
  // Testing the axes separately would report a hit.
  EXPECT_FALSE(circle_box_contact({1.2f, 1.2f}, 0.28f, -1, -1, 1, 1)) << "a corner is round";
}

TEST(ObstacleContact, DeepestLayerAndHeight) {
  CityStreamer s = with_cell(60, 1180, {box_around(60, 1180, 1, 1, 5, ObstacleKind::Prop),
                                        box_around(60.5f, 1180, 1, 1, 5, ObstacleKind::Cone),
                                        box_around(70, 1180, 1, 1, 0.5f, ObstacleKind::Barrier)});
  // Both boxes hold the rider. The right face of the prop is 0.2 away and that of the cone 0.7, so
  // the depths are 0.5 and 1.0.
  auto hit = obstacle_contact(s, 60.8f, 1180, 0, 0.3f, 0);
  ASSERT_TRUE(hit);
  EXPECT_EQ(hit->kind, ObstacleKind::Cone) << "the deeper contact";
  // The barrier is 0.5 high, and the rider clears it from slightly below that height.
  EXPECT_TRUE(obstacle_contact(s, 70, 1180, 0.47f, 0.3f, 0));
  EXPECT_FALSE(obstacle_contact(s, 70, 1180, 0.49f, 0.3f, 0)) << "the board is above it";
  EXPECT_FALSE(obstacle_contact(s, 60.2f, 1180, 0, 0.3f, 1)) << "street obstacles are not in the tunnel";
  // The tunnel walls on layer 1 only.
  EXPECT_FALSE(obstacle_contact(s, -100, 3000, -18, 0.3f, 0));
  hit = obstacle_contact(s, -100, 3000, -18, 0.3f, 1);
  ASSERT_TRUE(hit);
  EXPECT_EQ(hit->kind, ObstacleKind::Wall);
  EXPECT_EQ(hit->normal, tesmo::Vector2(1, 0));
  // Cars at the rider's height.
  s.traffic.push_back(TrafficCar{{}, 1, 2.5f, -110, 1, 3000, -18, 0, 0, ObstacleKind::Bus, true});
  s.traffic.push_back(TrafficCar{{}, 0.9f, 2.4f, 1180, 1, 80, 0, 0, 0, ObstacleKind::Sedan, false});
  EXPECT_EQ(obstacle_contact(s, -110, 3001, -18, 0.3f, 1)->kind, ObstacleKind::Bus);
  EXPECT_FALSE(obstacle_contact(s, -110, 3001, 0, 0.3f, 0)) << "a tunnel car under a rider on the street";
  // The sedan ends at 80 + 2.4, which leaves a gap of 0.1 for a radius of 0.3. To the side it ends
  // at 1180.9, so the check below has a gap of 0.4 and misses.
  EXPECT_EQ(obstacle_contact(s, 82.5f, 1180, 0, 0.3f, 0)->kind, ObstacleKind::Sedan);
  EXPECT_FALSE(obstacle_contact(s, 80, 1181.3f, 0, 0.3f, 0));
}

TEST(GrindAt, Candidates) {
  // Four of these boxes are plain props, so their shape alone has to tell a dumpster, a hydrant, a
  // ledge and a rail apart.
  const CityStreamer s = with_cell(
      60, 1180,
      {box_around(50, 1180, 0.25f, 1.2f, 0.96f, ObstacleKind::Barrier), box_around(60, 1180, 0.65f, 1.0f, 1.51f, ObstacleKind::Prop),
       box_around(70, 1180, 0.25f, 0.25f, 0.91f, ObstacleKind::Prop), box_around(80, 1180, 3, 0.2f, 0.6f, ObstacleKind::Prop),
       box_around(90, 1180, 1, 0.1f, 0.8f, ObstacleKind::Prop), box_around(100, 1180, 1, 0.1f, 0.8f, ObstacleKind::Wall)});
  struct Case {
    float x;
    std::string_view label;
    tesmo::Vector2 axis;
  };
  for (const Case& c : {Case{50, "BARRIER GRIND", {0, 1}}, Case{60, "DUMPSTER GRIND", {0, 1}},
                        Case{80, "LEDGE GRIND", {1, 0}}, Case{90, "RAIL GRIND", {1, 0}}}) {
    auto g = grind_at(s, c.x, 1180, 0, 2, 0.5f, 0);
    ASSERT_TRUE(g) << c.x;
    EXPECT_EQ(g->label, c.label);
    // The axis follows the longer side: the barrier measures 0.25 by 1.2 and runs along z, the
    // ledge 3 by 0.2 and runs along x.
    EXPECT_EQ(g->axis, c.axis);
    EXPECT_FLOAT_EQ(g->centre.x, c.x);
  }
  EXPECT_FALSE(grind_at(s, 70, 1180, 0, 2, 0.5f, 0)) << "a hydrant is never a grind";
  EXPECT_FALSE(grind_at(s, 100, 1180, 0, 2, 0.5f, 0)) << "walls are not grinds";
  // The top of the barrier, 0.96, has to lie within the given height range, which starts at 1.0
  // here.
  EXPECT_FALSE(grind_at(s, 50, 1180, 1.0f, 2, 0.5f, 0)) << "below ymin";
  // The barrier ends at 50.25, so the gap of 0.55 is just over the reach of 0.5.
  EXPECT_FALSE(grind_at(s, 50.8f, 1180, 0, 2, 0.5f, 0)) << "out of reach";
  EXPECT_FALSE(grind_at(s, 50, 1180, 0, 2, 0.5f, 1));
  // Two within reach: the higher top wins.
  const CityStreamer two = with_cell(60, 1180, {box_around(60, 1180, 2, 0.1f, 0.5f, ObstacleKind::Prop),
                                                box_around(60, 1180.4f, 2, 0.1f, 0.7f, ObstacleKind::Prop)});
  // The point lies midway between the two rails, so distance cannot decide and the height does.
  EXPECT_FLOAT_EQ(grind_at(two, 60, 1180.2f, 0, 2, 0.5f, 0)->top, 0.7f);
}

TEST(Collision, WallsPushOutAndSlide) {
  // The near face of the wall is at z = 1189. Riders at 1188.8 with a radius of 0.3 already touch
  // it.
  CityStreamer s = with_cell(60, 1180, {box_around(60, 1190, 10, 1, 99, ObstacleKind::Wall)});
  tesmo::Scene scene;
  // Heading 0 points along +z, straight at the wall. At this angle a speed of 7 ends in a crash,
  // while 6 merely stops the rider.
  CollisionRider head_on{{60, 0, 1188.8f}, 0, 7, 0};
  EXPECT_EQ(classify_collision(s, scene, head_on).bail, std::optional<std::string_view>("FACEPLANT!"));
  CollisionRider slow{{60, 0, 1188.8f}, 0, 6, 0};
  EXPECT_FALSE(classify_collision(s, scene, slow).bail);
  EXPECT_FLOAT_EQ(slow.speed, 0.0f);
  // The rider is moved out to the radius plus 0.01, so that the next step does not begin in
  // contact.
  EXPECT_NEAR(slow.pos.z, 1189 - 0.3f - 0.01f, 1e-3f);
  CollisionRider glancing{{60, 0, 1188.8f}, QUERIES_PI / 2 - 0.2f, 10, 0};
  EXPECT_FALSE(classify_collision(s, scene, glancing).bail);
  // The part of the speed along the wall is 10 times cos 0.2, about 9.80, and friction leaves
  // 9.11. The part into the wall, about 1.99, is too small for a crash.
  EXPECT_NEAR(glancing.speed, 0.93f * 10 * std::cos(0.2f), 1e-4f) << "93 % of the speed along the wall";
  EXPECT_NEAR(glancing.heading, QUERIES_PI / 2, 1e-5f) << "turned along the wall";
}

TEST(Collision, CrashLabels) {
  struct Case {
    ObstacleKind kind;
    std::string_view label;
  };
  for (const Case& c : {Case{ObstacleKind::Cone, "CONED!"}, Case{ObstacleKind::Barrier, "JERSEY'D!"},
                        Case{ObstacleKind::Taxi, "TAXI'D!"}, Case{ObstacleKind::Suv, "SUV'D!"},
                        Case{ObstacleKind::Sedan, "DOORED!"}, Case{ObstacleKind::Bus, "BUSSED!"},
                        Case{ObstacleKind::Prop, "WIPEOUT!"}, Case{ObstacleKind::Tree, "TREED!"}}) {
    CityStreamer s = with_cell(60, 1180, {box_around(60, 1180, 1, 1, 2, c.kind)});
    tesmo::Scene scene;
    // A speed of 3 is enough for these kinds, whereas a wall stops a rider at 6 without a crash.
    CollisionRider r{{60.5f, 0, 1180}, 0, 3, 0};
    EXPECT_EQ(classify_collision(s, scene, r).bail, std::optional<std::string_view>(c.label));
  }
  // A moving sedan is doored alike; in the tunnel the street's boxes above are not hit.
  CityStreamer s = with_cell(-110, 2990, {box_around(-110, 2990, 10, 1, 1.2f, ObstacleKind::Wall)});
  // The car's side is at -111.07. The rider at -110 passes it with room to spare, the one at
  // -111.2 is inside it.
  s.traffic.push_back(TrafficCar{{}, 0.93f, 2.4f, -112, 1, 2990, -18, 5, 5, ObstacleKind::Sedan, true});
  tesmo::Scene scene;
  CollisionRider tunnel{{-110, -18, 2990}, 0, 3, 1};
  EXPECT_FALSE(classify_collision(s, scene, tunnel).bail);
  CollisionRider doored{{-111.2f, -18, 2990}, 0, 3, 1};
  EXPECT_EQ(classify_collision(s, scene, doored).bail, std::optional<std::string_view>("DOORED!"));
}

TEST(Collision, SlicePickup) {
  CityStreamer s = with_cell(60, 1180, {});
  tesmo::Scene scene;
  // A reference into the streamer's map, so the slices and the cone added through it are seen by
  // the next call.
  CityCell& cell = s.cells.begin()->second;
  for (float dx : {0.0f, 0.5f, 3.0f}) {
    const NodeHandle n = spawn_model(scene, std::nullopt, tesmo::Vector3(60 + dx, 0.9f, 1180), 0);
    cell.slices.push_back(SliceItem{n, tesmo::Vector3(60 + dx, 0.9f, 1180), false});
  }
  // The slices are 0.2, 0.3 and 2.8 away, so the first two are within reach and the third is not.
  CollisionRider r{{60.2f, 0, 1180}, 0, 3, 0};
  EXPECT_EQ(classify_collision(s, scene, r).slices, 2u);
  EXPECT_TRUE(cell.slices[0].collected && cell.slices[1].collected && !cell.slices[2].collected);
  EXPECT_FALSE(scene.graph.node(cell.slices[0].node).base().visibility());
  EXPECT_TRUE(scene.graph.node(cell.slices[2].node).base().visibility());
  // The collected flag blocks a second pickup. Hiding the node only changes what is drawn.
  EXPECT_EQ(classify_collision(s, scene, r).slices, 0u) << "never twice";
  // No pickup in a step that ends in a crash.
  cell.obstacles.push_back(box_around(63, 1180, 0.2f, 0.2f, 1, ObstacleKind::Cone));
  // The third slice is 0.1 away and would be collected, but the cone around it is hit in the same
  // step and the crash comes first.
  CollisionRider crash{{62.9f, 0, 1180}, 0, 3, 0};
  const CollisionOutcome o = classify_collision(s, scene, crash);
  EXPECT_EQ(o.bail, std::optional<std::string_view>("CONED!"));
  EXPECT_EQ(o.slices, 0u);
  EXPECT_FALSE(cell.slices[2].collected);
}

// Everything that placement needs, with a fixed seed so that runs repeat. Each instance starts
// with empty traffic, and calling lane again adds to the cars already there.
struct Traffic {
  tesmo::Scene scene;
  CityStreamer streamer{3, false};
  AssetCatalog catalog;
  Traffic() { catalog.car_kinds = build_car_kinds(test::game_catalog().models); }
  void lane(TrafficLane l, bool initial = true) { spawn_traffic(streamer, scene, catalog, l, initial); }
};

TEST(TrafficPlacement, FillsLanesWithoutOverlaps) {
  Traffic t;
  t.lane(TrafficLane{{-2, 2, 6}, 3, 12, 0, 9, 2000, 1, true});
  ASSERT_GT(t.streamer.traffic.size(), 100u);
  for (size_t i = 0; i < t.streamer.traffic.size(); ++i) {
    const TrafficCar& a = t.streamer.traffic[i];
    EXPECT_LE(a.along + a.half_length, 2000.0f);
    EXPECT_GE(a.cruise, 4.5f);
    EXPECT_LE(a.cruise, 9.0f);
    EXPECT_TRUE(a.speed == 0 || a.speed == a.cruise);
    EXPECT_EQ(a.y, 0.0f);
    for (size_t j = 0; j < i; ++j) {
      const TrafficCar& b = t.streamer.traffic[j];
      // Cars in the same lane keep at least 2 metres between their ends, not just between their
      // centres. Different lanes may have cars side by side.
      if (b.lane == a.lane) { EXPECT_GE(std::fabs(b.along - a.along), b.half_length + a.half_length + 2); }
    }
  }
  // A second, longer stretch would hold far more cars, so placement has to stop exactly at the
  // limit, even in the middle of a lane.
  t.lane(TrafficLane{{-2, 2, 6}, 3, 12, 0, 2000, 9000, 1, true});
  EXPECT_EQ(t.streamer.traffic.size(), MAX_TRAFFIC);
}

TEST(TrafficPlacement, RiverShoreAndTunnel) {
  Traffic t;
  // This avenue at x = 110 crosses both the shore and the river. Cars must leave out the stretch
  // from 2908 to 3124, where it has no road.
  t.lane(TrafficLane{{0}, 3, 12, 110, -100, 3300, 1, true});
  for (const TrafficCar& car : t.streamer.traffic) {
    EXPECT_GE(car.along, -8.0f);
    EXPECT_FALSE(car.along > 2908 && car.along < 3124) << car.along;
  }
  Traffic bridge;
  // Nearly all of this stretch lies over the river, so the cars found here show that the lane at x
  // = 0 is exempt.
  bridge.lane(TrafficLane{{0}, 3, 12, 0, 2900, 3130, 1, true});
  EXPECT_GT(bridge.streamer.traffic.size(), 5u);
  Traffic tunnel;
  tunnel.lane(TrafficLane{{0}, 3, 12, -110, 2860, 3170, 1, true});
  ASSERT_FALSE(tunnel.streamer.traffic.empty());
  // Lanes at x = -110 take their height from the tunnel's slope at the place of each car, not from
  // the street.
  for (const TrafficCar& car : tunnel.streamer.traffic) EXPECT_FLOAT_EQ(car.y, tunnel_height(car.along));
  EXPECT_FLOAT_EQ(tunnel_height(2871), -4.0f);
}

TEST(TrafficPlacement, RespawnShortLanesAndOneKind) {
  Traffic t;
  t.lane(TrafficLane{{-2, 2}, 3, 12, 0, 9, 2000, 1, true}, false);
  EXPECT_EQ(t.streamer.traffic.size(), 1u) << "a respawn places one car";
  Traffic short_lane;
  // A lane of 3 metres has no room for a car, and placement has to give up without adding one.
  short_lane.lane(TrafficLane{{0}, 3, 12, 0, 100, 103, 1, true});
  EXPECT_TRUE(short_lane.streamer.traffic.empty());
  Traffic one;
  one.catalog.car_kinds = {CarKind{test::game_model("suv"), 1, 2, 0.0f, ObstacleKind::Suv}};
  one.lane(TrafficLane{{0}, 3, 12, 5, 50, 500, -1, false});
  ASSERT_FALSE(one.streamer.traffic.empty());
  for (const TrafficCar& car : one.streamer.traffic) {
    EXPECT_EQ(car.kind, ObstacleKind::Suv);
    const tesmo::Base& base = one.scene.graph.node(car.node).base();
    EXPECT_EQ(*base.local_transform().position(), tesmo::Vector3(car.along, 0, 5));
    // Direction -1 along x is a turn of -90 degrees about y, and a quaternion stores the sine of
    // half the angle.
    EXPECT_NEAR(base.local_transform().rotation()->y, std::sin(-QUERIES_PI / 4), 1e-6f);
  }
  Traffic none;
  none.catalog.car_kinds.clear();
  none.lane(TrafficLane{{0}, 3, 12, 0, 9, 2000, 1, true});
  EXPECT_TRUE(none.streamer.traffic.empty());
}

TEST(TrafficPlacement, AKindWhoseModelFailedToLoadIsNeverDriven) {
  // A taxi.glb cut short: its row stays in the catalogue without a model, the log says why.
  test::Loading loading;
  tesmo::test::ScratchFolder scratch;
  const std::filesystem::path game = std::filesystem::path(TESMO_ASSETS_PARENT_DIR) / "assets";
  std::filesystem::create_directories("assets");
  std::filesystem::copy(game / "textures", "assets/textures");
  for (const char* model : {"suv", "bus"}) {
    const std::string file = std::string(model) + ".glb";
    std::filesystem::copy_file(game / file, std::filesystem::path("assets") / file);
  }
  {
    std::ifstream in(game / "taxi.glb", std::ios::binary);
    std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    // The stream is a temporary that closes at the end of the statement, so the half file is on
    // disk before the loader opens it.
    std::ofstream(std::filesystem::path("assets") / "taxi.glb", std::ios::binary) << bytes.substr(0, bytes.size() / 2);
  }
  // The capture has to exist before the assets are loaded, or the error line would be missed.
  tesmo::test::LogCapture log;
  Traffic t;
  t.catalog = load_assets(loading.manager);
  EXPECT_EQ(log.count("[ERROR]: RAVONTA: could not load assets/taxi.glb: "), 1u);
  // The taxi keeps its row at index 0 with an empty model, so code that picks a kind must check
  // the model and not rely on the size of the list.
  ASSERT_EQ(t.catalog.car_kinds.size(), 3u);
  ASSERT_FALSE(t.catalog.car_kinds[0].model);

  t.lane(TrafficLane{{-2, 2, 6}, 3, 12, 0, 9, 2000, 1, true});
  // Respawning is a separate path through placement, so it gets its own chances to pick the broken
  // kind.
  for (int i = 0; i < 20; ++i) t.lane(TrafficLane{{-2, 2, 6}, 3, 12, 0, 9, 2000, 1, true}, false);
  ASSERT_GT(t.streamer.traffic.size(), 50u) << "the other kinds take the taxi's share";
  for (const TrafficCar& car : t.streamer.traffic) {
    EXPECT_NE(car.kind, ObstacleKind::Taxi);
    const auto& parts = t.scene.graph.node(car.node).base().children();
    EXPECT_TRUE(std::any_of(parts.begin(), parts.end(),
                            [&](NodeHandle c) { return t.scene.graph.typed_component<tesmo::Mesh>(c) != nullptr; }))
        << "a car with nothing to show";
  }
  // No kind with a model: no traffic at all.
  Traffic none;
  // Unlike the cleared list in the test before, the rows remain here and only their models are
  // gone.
  for (CarKind& k : none.catalog.car_kinds) k.model.reset();
  none.lane(TrafficLane{{-2, 2, 6}, 3, 12, 0, 9, 2000, 1, true});
  EXPECT_TRUE(none.streamer.traffic.empty());
}

TEST(TrafficPlacement, LanesInTheBand) {
  std::map<CellKey, CityCell> cells;
  for (int64_t row : {0, 2, 4, 6}) {
    CityCell c;
    c.anchor = tesmo::Vector2(anchor_x(0), anchor_z(row));
    c.lanes.push_back(TrafficLane{{0}, 1, 2, 0, 0, 1, 1, true});
    c.lanes.push_back(TrafficLane{{1}, 1, 2, 0, 0, 1, 1, true});
    cells.emplace(CellKey{0, row}, std::move(c));
  }
  // The result holds pointers to the lanes inside the cells, not copies, so the map must outlive
  // it. Comparing addresses below also fixes the order within a cell.
  const auto lanes = traffic_in_band(cells, anchor_x(0), anchor_z(0));
  // Rows 2 (116 m) and 4 (232 m): only row 2 lies between 110 and 230 m.
  ASSERT_EQ(lanes.size(), 2u);
  EXPECT_EQ(lanes[0], &cells.at({0, 2}).lanes[0]);
  EXPECT_EQ(lanes[1], &cells.at({0, 2}).lanes[1]);
}

}  // namespace
}  // namespace ravonta
