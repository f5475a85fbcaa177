// Streaming: the build and unload radii, the rows and columns considered, nearest first with a
// budget, the trace line, unloading, and the traffic the new cells bring.
#include <gtest/gtest.h>

#include <cstdlib>
#include <limits>

#include "game/city/catalog.hpp"
#include "game/city/queries.hpp"
#include "game/city/streamer.hpp"
#include "game/city/tests/city_fixture.hpp"
#include "resource/testing/fakes.hpp"

namespace ravonta {
namespace {

// Starts each test with an empty scene and a streamer of seed 42 with shadows on. A max_new of 0
// sets no limit, so at(x, z) builds all the cells within reach in one call.
struct Streaming {
  tesmo::Scene scene;
  CityStreamer streamer{42, true};
  void at(float x, float z, size_t max_new = 0) { stream_cells(streamer, scene, test::game_catalog(), x, z, max_new); }
  bool loaded(int64_t c, int64_t r) const { return streamer.cells.contains({c, r}); }
};

TEST(CellStreaming, StartOfARun) {
  Streaming s;
  // The final | 1 forces the state odd, so no seed can leave the generator at zero.
  EXPECT_EQ(s.streamer.traffic_rng, ((42ull ^ 0x51ed) * 0x9e3779b97f4a7c15ull) | 1);
  EXPECT_EQ(s.streamer.shadow_lamps, 2u);
  EXPECT_EQ(CityStreamer(1, false).shadow_lamps, 0u);
  s.at(0, 0);
  ASSERT_FALSE(s.streamer.cells.empty());
  for (const auto& [key, cell] : s.streamer.cells) {
    EXPECT_GE(key.second, 0);
    EXPECT_LE(key.second, 5);
    EXPECT_GE(key.first, -2);
    EXPECT_LE(key.first, 2);
    EXPECT_LT(ground_distance(cell.anchor.x, cell.anchor.y, 0, 0), 230.0f);
  }
  // Anchors lie 110 m apart in x and 58 m in z, starting at (41.7, 20). That puts (1, 2) at
  // (151.7, 136), about 204 m from the origin, and (-2, 0) about 179 m away.
  EXPECT_TRUE(s.loaded(0, 0) && s.loaded(-2, 0) && s.loaded(1, 2));
  EXPECT_FALSE(s.loaded(2, 0)) << "its anchor is 262 m away";
  EXPECT_FALSE(s.streamer.traffic.empty());
  EXPECT_LE(s.streamer.traffic.size(), MAX_TRAFFIC);
  EXPECT_EQ(s.streamer.centre, tesmo::Vector2(0, 0));
}

// A cell is built under 230 m but unloaded only beyond 280 m. Between the two it keeps whatever
// state it had, so small moves across one limit don't build and drop it over and over.
TEST(CellStreaming, TheTwoRadii) {
  Streaming s;
  // (0, 0) has its anchor at (41.7, 20): exactly 230 m from (41.7, 250) is not near enough.
  s.at(41.7f, 250);
  EXPECT_FALSE(s.loaded(0, 0));
  // Its anchor is at z 78, only 172 m away, which shows that the call did build cells.
  EXPECT_TRUE(s.loaded(0, 1));
  s.at(41.7f, 249);
  EXPECT_TRUE(s.loaded(0, 0));
  s.at(41.7f, 300);  // exactly 280 m: stays
  EXPECT_TRUE(s.loaded(0, 0));
  // The extra half metre takes the distance over 280, and the limit itself still counts as inside.
  s.at(41.7f, 300.5f);
  EXPECT_FALSE(s.loaded(0, 0));
}

TEST(CellStreaming, NearestFirstWithinTheBudget) {
  Streaming s;
  s.at(41.7f, 20, 2);
  ASSERT_EQ(s.streamer.cells.size(), 2u);
  EXPECT_TRUE(s.loaded(0, 0)) << "distance 0";
  EXPECT_TRUE(s.loaded(0, 1)) << "58 m, before (1, 0) at 110 m";
  // The rider has not moved, so this call carries on with the next two cells by distance instead
  // of building the first two again.
  s.at(41.7f, 20, 2);
  EXPECT_EQ(s.streamer.cells.size(), 4u);
  s.at(41.7f, 20);
  const size_t all = s.streamer.cells.size();
  s.at(41.7f, 20, 2);
  EXPECT_EQ(s.streamer.cells.size(), all) << "nothing left to build";
}

TEST(CellStreaming, FarEastKeepsOnlyNearCells) {
  Streaming s;
  s.at(400, 1000);
  // The bound is looser than the radius: the anchor of column 1 is at x 151.7, at least 248 m from
  // x 400.
  for (const auto& [key, cell] : s.streamer.cells) EXPECT_GE(key.first, 1);
  EXPECT_FALSE(s.streamer.cells.empty());
  // The cells from the first call are now out of range, and no columns are built this far east to
  // replace them.
  s.at(5000, 1000);
  EXPECT_TRUE(s.streamer.cells.empty());
}

TEST(CellStreaming, PointsOutsideAnyCell) {
  Streaming s;
  // None of these values fits a row or column number: 1e30 is far above the int64_t range of about
  // 9.2e18, and NaN compares false with everything. The queries have to cope with them even when
  // no cell is loaded.
  for (const float v : {1e30f, -1e30f, std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()}) {
    s.at(v, v);
    EXPECT_TRUE(s.streamer.cells.empty()) << v;
    EXPECT_TRUE(cells_near(s.streamer, v, v).empty());
    EXPECT_FALSE(obstacle_contact(s.streamer, v, v, 0, 0.3f, 0));
    (void)ground_height(s.streamer, v, v, false);
  }
}

TEST(CellStreaming, UnloadingRemovesEveryNode) {
  Streaming s;
  const size_t empty = s.scene.graph.node_count();
  s.at(0, 580);
  // Handles are copied out now because the cell records that own them are gone after the next
  // move. Slice nodes are kept apart from cell.nodes, so both lists are needed.
  std::vector<NodeHandle> nodes;
  for (const auto& [key, cell] : s.streamer.cells) {
    nodes.insert(nodes.end(), cell.nodes.begin(), cell.nodes.end());
    for (const SliceItem& slice : cell.slices) nodes.push_back(slice.node);
  }
  ASSERT_FALSE(nodes.empty());
  const size_t cars = s.streamer.traffic.size();
  // Counts each car's own node plus its direct children, where its shadow hangs.
  size_t car_nodes = 0;
  for (const TrafficCar& car : s.streamer.traffic)
    car_nodes += 1 + s.scene.graph.node(car.node).base().children().size();
  s.at(0, 100000);
  for (const auto& [key, cell] : s.streamer.cells) EXPECT_GT(key.second, 1000);
  // The same call has also built new cells, so an old handle must stay invalid even if its place
  // in the graph has been taken again.
  for (const NodeHandle n : nodes) EXPECT_FALSE(s.scene.graph.is_valid_handle(n));
  ASSERT_GE(s.streamer.traffic.size(), cars) << "cars outlive their cells";
  for (size_t i = 0; i < cars; ++i) EXPECT_TRUE(s.scene.graph.is_valid_handle(s.streamer.traffic[i].node));
  // New cars are appended, so those from index cars on belong to the new cells. They are removed
  // by hand, as unloading a cell leaves its traffic alone, and must go before the list is cleared
  // or their handles would be lost.
  for (size_t i = cars; i < s.streamer.traffic.size(); ++i) s.scene.graph.remove_node(s.streamer.traffic[i].node);
  s.streamer.traffic.clear();
  for (auto& [key, cell] : s.streamer.cells) unload_cell(s.scene, std::move(cell));
  s.streamer.cells.clear();
  EXPECT_EQ(s.scene.graph.node_count(), empty + car_nodes) << "the cars with their shadows are all that is left";
}

TEST(CellStreaming, TraceLines) {
  Streaming s;
  ASSERT_EQ(::setenv("RAVONTA_TRACE", "", 1), 0);
  tesmo::test::LogCapture log;
  s.at(41.7f, 20, 2);
  ::unsetenv("RAVONTA_TRACE");
  EXPECT_EQ(log.count("[INFO]: RAVONTA cell ("), 2u);
  EXPECT_EQ(log.count("[INFO]: RAVONTA cell (0,0) "), 1u);
  for (const std::string& line : log.lines()) {
    // Only the line of (0, 1) can be checked against the final car count. It is the second and
    // last cell built here, while the line of (0, 0) was written before the later cars existed.
    if (!line.starts_with("[INFO]: RAVONTA cell (0,1) ")) continue;
    EXPECT_TRUE(line.ends_with(std::to_string(s.streamer.cells.at({0, 1}).nodes.size()) + " nodes, " +
                               std::to_string(s.streamer.traffic.size()) + " cars"))
        << line;
    EXPECT_NE(line.find(" ms, "), std::string::npos) << line;
  }
  // This builds two more cells, so the unchanged count shows that tracing is off and not that
  // there was nothing to report.
  s.at(41.7f, 20, 2);
  EXPECT_EQ(log.count("RAVONTA cell ("), 2u) << "no line without the variable";
}

TEST(CellStreaming, FarCellsGetThinnerTraffic) {
  // The same cells, built once near the centre and once far from it: far lanes have gaps three
  // times as long, so fewer cars.
  size_t near = 0, far = 0;
  for (int64_t row = 1; row < 30; ++row) {
    tesmo::Scene scene;
    // Both streamers share a seed and start afresh for each row, so the distance to the centre is
    // the only difference between them. Adding up 29 rows evens out the luck of single lanes.
    CityStreamer a(7, false), b(7, false);
    a.centre = tesmo::Vector2(anchor_x(0), anchor_z(row));
    b.centre = tesmo::Vector2(anchor_x(0), anchor_z(row) + 200);
    generate_cell(a, scene, test::game_catalog(), 0, row);
    generate_cell(b, scene, test::game_catalog(), 0, row);
    near += a.traffic.size();
    far += b.traffic.size();
  }
  // The first car of each lane starts within 8 m of the lane's start either way.
  EXPECT_GT(2 * near, 3 * far);
  EXPECT_GT(far, 0u);
}

}  // namespace
}  // namespace ravonta
