// Cell generation over the generated assets: a cell is a pure function of seed, column and row;
// and the shape of the special rows and columns (the shore, the river, the bridge, the tunnel,
// the edges, the suburbs).
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "game/city/queries.hpp"
#include "game/city/streamer.hpp"
#include "game/city/tests/city_fixture.hpp"

namespace ravonta {
namespace {

// Everything a cell holds, with its nodes by name and placement.
struct Fingerprint {
  // Node handles are left out because they belong to one scene; what is compared must mean the
  // same in two scenes.
  std::vector<Obstacle> obstacles;
  std::vector<Ramp> ramps;
  std::vector<TrafficLane> lanes;
  std::vector<std::tuple<float, float, float, bool>> lights;
  std::vector<std::tuple<float, float, float>> slices;
  std::vector<std::pair<float, bool>> signals;
  // Name, position and the y part of the rotation, which stands for the yaw.
  std::vector<std::tuple<std::string, float, float, float, float>> nodes;
  // Compares the lists element by element and the floats exactly, so a different order of
  // placement counts as a different cell.
  bool operator==(const Fingerprint&) const = default;
};

Fingerprint fingerprint(const CityCell& c, const tesmo::Scene& scene) {
  // The first three lists are copied as they are, in the order of the members; the four empty ones
  // are filled below.
  Fingerprint f{c.obstacles, c.ramps, c.lanes, {}, {}, {}, {}};
  for (const CityLight& l : c.lights) f.lights.emplace_back(l.position.x, l.position.y, l.position.z, l.decorative);
  for (const SliceItem& s : c.slices) f.slices.emplace_back(s.position.x, s.position.y, s.position.z);
  for (const TrafficSignal& s : c.signals) f.signals.emplace_back(s.phase, s.along_z);
  for (const NodeHandle n : c.nodes) {
    const tesmo::Base& b = scene.graph.node(n).base();
    const tesmo::Vector3 p = *b.local_transform().position();
    f.nodes.emplace_back(std::string(b.name_view()), p.x, p.y, p.z, b.local_transform().rotation()->y);
  }
  return f;
}

// One cell generated into a scene and streamer of its own. Both are declared before the cell
// because generating it uses them, and members are built in the order of declaration.
struct Generated {
  tesmo::Scene scene;
  CityStreamer streamer;
  CityCell cell;
  Generated(uint64_t seed, int64_t column, int64_t row, const AssetCatalog& catalog = test::game_catalog())
      : streamer(seed, true), cell(generate_cell(streamer, scene, catalog, column, row)) {}
  Fingerprint print() const { return fingerprint(cell, scene); }
  size_t count(std::string_view model) const {
    // Nodes carry the file name of their model. The whole name has to match, so counting "street"
    // does not take in "street_x". Slices are kept outside `nodes` and are not counted.
    const std::string name = std::string(model) + ".glb";
    return static_cast<size_t>(std::count_if(cell.nodes.begin(), cell.nodes.end(), [&](NodeHandle n) {
      return scene.graph.node(n).base().name_view() == name;
    }));
  }
};

// Ordinary cells mixed with the special ones: the shore in row 0, the river and bridge, the
// tunnel's column -1, the edge columns -2 and 2 and the suburbs.
const std::pair<int64_t, int64_t> KEYS[] = {{0, 0},  {-1, 12}, {1, 20},  {2, 40},  {-2, 49}, {0, 50},  {0, 52},
                                            {-1, 51}, {-1, 49}, {-1, 54}, {0, 54},  {1, 60},  {2, 55},  {-2, 30}};

TEST(CellGeneration, SameKeySameCell) {
  for (const auto& [column, row] : KEYS) {
    const Generated a(1987, column, row), b(1987, column, row);
    EXPECT_EQ(a.print(), b.print()) << column << "," << row;
    // Two empty cells would be equal as well, so the comparison alone proves little.
    EXPECT_FALSE(a.cell.nodes.empty()) << column << "," << row;
  }
  // And after other cells were generated into the same scene and streamer.
  Generated busy(1987, 0, 3);
  // The nodes of cell (0, 3) stay in the scene and its cars in the streamer. The second cell must
  // come out as if it were alone, so generation may not draw from state that earlier cells have
  // moved on.
  busy.cell = generate_cell(busy.streamer, busy.scene, test::game_catalog(), 1, 3);
  const Generated alone(1987, 1, 3);
  EXPECT_EQ(fingerprint(busy.cell, busy.scene).obstacles, alone.cell.obstacles);
  EXPECT_EQ(fingerprint(busy.cell, busy.scene).lights, alone.print().lights);
}

TEST(CellGeneration, OtherSeedOtherCell) {
  size_t differing = 0;
  for (int64_t row = 1; row < 10; ++row)
    if (Generated(1, 0, row).print() != Generated(2, 0, row).print()) ++differing;
  EXPECT_EQ(differing, 9u);
  // The row enters the stream too: neighbours under one seed must differ.
  EXPECT_NE(Generated(1, 0, 5).print(), Generated(1, 0, 6).print());
}

TEST(CellGeneration, RowZeroHasNoWorkZoneConesOrStreetSlices) {
  for (uint64_t seed = 0; seed < 20; ++seed) {
    const Generated g(seed, 0, 0);
    EXPECT_EQ(g.cell.signals.size(), 2u);
    for (const Obstacle& o : g.cell.obstacles) EXPECT_NE(o.kind, ObstacleKind::Cone);
    for (const SliceItem& s : g.cell.slices) EXPECT_FLOAT_EQ(s.position.x, 55.0f) << "only the alley's";
    // One south-shore rail across the whole bank, with no gap at the bridge.
    size_t rails = 0;
    for (const Obstacle& o : g.cell.obstacles)
      if (o.top == 1.1f && o.min_z < -9 && o.max_z > -9) {
        ++rails;
        EXPECT_FLOAT_EQ(o.min_x, -55);
        EXPECT_FLOAT_EQ(o.max_x, 55);
      }
    EXPECT_EQ(rails, 1u);
    EXPECT_EQ(g.count("water"), 2u);
  }
}

TEST(CellGeneration, RiverRowsAndTheBridge) {
  const Generated bank(5, 0, 50);
  EXPECT_EQ(bank.cell.signals.size(), 2u) << "row 50 keeps its crossing";
  // The bridge takes the place of the avenue piece in this row, while the cross street along the
  // bank remains.
  EXPECT_EQ(bank.count("street"), 0u);
  EXPECT_EQ(bank.count("street_x"), 1u);
  for (int64_t row = 51; row <= 53; ++row) {
    // Column 1 is used because column 0 carries the bridge and column -1 the tunnel, whose pieces
    // would blur the plain river.
    const Generated river(5, 1, row);
    EXPECT_TRUE(river.cell.signals.empty());
    EXPECT_TRUE(river.cell.lanes.empty());
    EXPECT_EQ(river.count("inter") + river.count("street_x"), 0u);
    EXPECT_GE(river.count("water"), 1u);
  }
  const Generated mid(5, 0, 52);
  // A river row of the bridge has two decks, but pylons stand only in some rows: one in 51 and
  // none in 52.
  EXPECT_EQ(mid.count("bridge_deck"), 2u);
  EXPECT_EQ(mid.count("bridge_pylon"), 0u);
  EXPECT_EQ(Generated(5, 0, 51).count("bridge_pylon"), 1u);
  EXPECT_EQ(Generated(5, 1, 52).count("bridge_deck"), 0u);
}

TEST(CellGeneration, TunnelPiecesInTheirRows) {
  // From south to north the column goes cut, down and flat, flat only, flat only, down, cut, over
  // rows 49 to 54. A piece in the wrong row would leave a break in the road.
  EXPECT_EQ(Generated(5, -1, 49).count("tunnel_cut"), 1u);
  EXPECT_EQ(Generated(5, -1, 54).count("tunnel_cut"), 1u);
  for (int64_t row : {49, 54}) {
    const Generated g(5, -1, row);
    EXPECT_EQ(g.count("tunnel_down") + g.count("tunnel_flat"), 0u);
    EXPECT_EQ(g.count("street") + g.count("sub_ave"), 0u) << "the cut replaces the avenue";
  }
  EXPECT_EQ(Generated(5, -1, 50).count("tunnel_down"), 1u);
  EXPECT_EQ(Generated(5, -1, 50).count("tunnel_flat"), 1u);
  EXPECT_EQ(Generated(5, -1, 51).count("tunnel_flat"), 2u);
  EXPECT_EQ(Generated(5, -1, 52).count("tunnel_flat"), 2u);
  EXPECT_EQ(Generated(5, -1, 53).count("tunnel_down"), 1u);
  EXPECT_EQ(Generated(5, 0, 51).count("tunnel_flat"), 0u);
}

TEST(CellGeneration, EdgesAndDistricts) {
  const Generated east(9, 2, 20);
  // Lanes that do not run along z are those of the cross street.
  EXPECT_TRUE(std::none_of(east.cell.lanes.begin(), east.cell.lanes.end(), [](const TrafficLane& l) { return !l.along_z; }))
      << "no cross street on the east edge";
  EXPECT_EQ(east.count("alley"), 0u);
  auto edge_walls = [](const CityCell& c) {
    // Edge walls are known by their 8 m top. Their number depends on the row: three in an ordinary
    // one, one on the river bank and none on the river.
    return std::count_if(c.obstacles.begin(), c.obstacles.end(), [](const Obstacle& o) { return o.top == 8.0f; });
  };
  EXPECT_EQ(edge_walls(Generated(9, 2, 20).cell), 3);
  EXPECT_EQ(edge_walls(Generated(9, 2, 50).cell), 1);
  EXPECT_EQ(edge_walls(Generated(9, -2, 52).cell), 0);
  for (uint64_t seed = 0; seed < 10; ++seed) {
    // Picks out the neon lights by height and by their distance of 10.2 m from the avenue's
    // middle. Column 0 is centred on x = 0, so the absolute value covers both sides.
    auto neon = [](const CityCell& c) {
      return std::count_if(c.lights.begin(), c.lights.end(), [](const CityLight& l) {
        return l.decorative && l.position.y >= 5.5f && l.position.y < 8.5f && std::fabs(std::fabs(l.position.x) - 10.2f) < 1e-4f;
      });
    };
    EXPECT_EQ(neon(Generated(seed, 0, 20).cell), 4) << "midtown";
    EXPECT_EQ(neon(Generated(seed, 0, 40).cell), 0) << "uptown";
  }
}

TEST(CellGeneration, SuburbanSkateParks) {
  for (uint64_t seed : {1ull, 77ull, 123456789ull}) {
    // These two cells hold the park under every seed tried, so its place does not come from the
    // random draws.
    for (const auto& [column, row] : {std::pair<int64_t, int64_t>{0, 54}, {-1, 55}}) {
      const Generated g(seed, column, row);
      EXPECT_EQ(g.count("skatepark"), 1u);
      // The model's own metadata has its ramps: no default ramps are added on top.
      EXPECT_EQ(g.cell.ramps.size(), test::game_catalog().meta("skatepark")->ramps.size() -
                                         std::count_if(test::game_catalog().meta("skatepark")->ramps.begin(),
                                                       test::game_catalog().meta("skatepark")->ramps.end(),
                                                       [](const JsonValue& v) {
                                                         const JsonValue* t = v.member("type");
                                                         return t && t->as_string() && *t->as_string() == "ledge";
                                                       }));
    }
  }
  // A copy, because the catalogue from game_catalog() is shared by all tests of the program.
  AssetCatalog without = test::game_catalog();
  without.models.erase("skatepark");
  const Generated houses(1, 0, 54, without);
  EXPECT_TRUE(houses.cell.ramps.empty());
  size_t lots = 0;
  for (const std::string& plot : without.plots) lots += houses.count(plot);
  // Without the park's model the cell falls back to ordinary lots, counted over every plot name
  // since the draws choose among them.
  EXPECT_EQ(lots, 8u);
}

TEST(CellGeneration, SkateParkDefaultsWhenTheModelHasNoRamps) {
  AssetCatalog bare = test::game_catalog();
  // The model stays and only its metadata goes, which is the case where the built-in ramps step
  // in.
  bare.metas.erase("skatepark");
  const Generated g(1, 0, 54, bare);
  ASSERT_EQ(g.cell.ramps.size(), 6u);
  EXPECT_EQ(g.cell.ramps[0], Ramp::funbox(55, 3161, 3, 1, 9, 4));
  EXPECT_EQ(g.cell.ramps[1].kind, RampKind::Bowl);
  // The bowl's floor and the funbox's top through the height query.
  CityStreamer s(1, false);
  // The height query looks through the streamer's loaded cells, so the cell is entered under its
  // own key by hand.
  s.cells.emplace(CellKey{0, 54}, g.cell);
  // Ground level is 0.11 here: the bowl's floor lies 2.2 below it at -2.09, and the funbox's top 1
  // above it at 1.11.
  EXPECT_FLOAT_EQ(ground_height(s, 55 + 27, 3161, false), -2.2f + 0.11f);
  EXPECT_FLOAT_EQ(ground_height(s, 55, 3161, false), 1.11f);
}

TEST(CellGeneration, SuburbanTreesKeepTheirTrunks) {
  AssetCatalog failed = test::game_catalog();
  // The names stay in the tree list and only the models are emptied, so trees are still drawn and
  // placed but cannot be seen.
  for (const std::string& t : failed.trees) failed.models[t] = std::nullopt;
  size_t trunks = 0;
  for (int64_t row = 54; row < 64; ++row) {
    const Generated g(3, 1, row, failed);
    // The comparison adds 1 for a trunk and 0 for anything else.
    for (const Obstacle& o : g.cell.obstacles) trunks += o.kind == ObstacleKind::Tree;
    for (const std::string& t : failed.trees) EXPECT_EQ(g.count(t), 0u);
  }
  EXPECT_GT(trunks, 10u);
}

TEST(CellGeneration, WithoutSignalOrLampModels) {
  AssetCatalog bare = test::game_catalog();
  bare.models.erase("signal");
  bare.models.erase("lamp");
  const Generated g(1, 0, 10, bare);
  EXPECT_TRUE(g.cell.signals.empty());
  // Signal posts are the obstacles with a 6 m top; without the model neither the signal nor its
  // post may remain.
  for (const Obstacle& o : g.cell.obstacles) EXPECT_NE(o.top, 6.0f) << "no signal posts";
  // Lamps differ from signals here: their 7 m posts and their lights stay without the model, two
  // pairs making four of each.
  const size_t posts =
      static_cast<size_t>(std::count_if(g.cell.obstacles.begin(), g.cell.obstacles.end(),
                                        [](const Obstacle& o) { return o.top == 7.0f && o.kind == ObstacleKind::Prop; }));
  EXPECT_EQ(posts, 4u);
  EXPECT_EQ(std::count_if(g.cell.lights.begin(), g.cell.lights.end(), [](const CityLight& l) { return !l.decorative; }), 4);
}

TEST(CellGeneration, NoSlicesWithoutTheSliceModel) {
  AssetCatalog bare = test::game_catalog();
  bare.models.erase("slice");
  // Several rows are tried because a single one might hold no slices by chance.
  for (int64_t row = 1; row < 20; ++row) EXPECT_TRUE(Generated(4, 0, row, bare).cell.slices.empty());
}

}  // namespace
}  // namespace ravonta
