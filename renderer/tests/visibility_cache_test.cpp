// The visibility cache over fake GPU queries: states moving Pending, Invisible, Visible as the
// answers arrive, the half-unit cells and their discarding, and the per-scene map of caches.
#include "renderer/visibility_cache.hpp"

#include <gmock/gmock.h>

#include <limits>

#include "renderer/testing/fake_server.hpp"
#include "scene/graph/graph.hpp"
#include "scene/pivot.hpp"
#include "scene/transform.hpp"

namespace tesmo {
namespace {

// No graph is built in the tests that use this handle; it serves only as the key under which a
// cell keeps a light's state.
constexpr Handle<Node> LIGHT{4, 1};

// Fixture for the tests that issue queries: the base class supplies the fake server, query() plays
// the renderer's part, and answer() sets what the next poll will read.
class VisibilityCacheTest : public test::FakeServerTest {
 protected:
  // One frame of the lighting pass for the light: query it unless it is known visible here.
  void query(VisibilityCache& cache, const Vector3& position) {
    const auto state = cache.visibility_state(position, LIGHT);
    // No state and Invisible both go on to a query. Pending returns here as well as Visible, so a
    // light has at most one query in flight per cell through this helper.
    if (state && *state != VisibilityState::Invisible) return;
    // A failed ASSERT returns from this helper only: end_query is skipped, but the calling test
    // carries on.
    ASSERT_TRUE(cache.begin_query(server(), position, LIGHT).is_ok());
    cache.end_query();
  }
  // The values sit in the fake until they are changed, so they apply to whatever poll_queries
  // reads next, whichever query was begun first. Call this before polling.
  void answer(bool available, std::uint32_t samples = 0) {
    fake.query_available = available;
    fake.query_value = samples;
  }
};

TEST_F(VisibilityCacheTest, AnswersMoveTheStateForwardAndOnlyAnsweredQueriesLeave) {
  const Vector3 here(1, 2, 3);
  VisibilityCache cache(here);
  EXPECT_EQ(cache.visibility_state(here, LIGHT), std::nullopt);

  answer(false);
  query(cache, here);
  EXPECT_EQ(cache.visibility_state(here, LIGHT), VisibilityState::Pending);
  // An unavailable answer must leave the query in the pending list; dropping it would strand the
  // cell in Pending.
  cache.poll_queries(here);
  EXPECT_EQ(cache.pending_queries.size(), 1u);
  EXPECT_EQ(cache.visibility_state(here, LIGHT), VisibilityState::Pending);

  answer(true, 0);  // behind a wall
  cache.poll_queries(here);
  EXPECT_TRUE(cache.pending_queries.empty());
  EXPECT_EQ(cache.visibility_state(here, LIGHT), VisibilityState::Invisible);

  // Invisible is asked again every frame; a later answer with samples makes it Visible for good.
  query(cache, here);
  // Asking again does not send the cell back to Pending: the last known answer stands until the
  // new one arrives.
  EXPECT_EQ(cache.visibility_state(here, LIGHT), VisibilityState::Invisible);
  answer(true, 1);
  cache.poll_queries(here);
  EXPECT_EQ(cache.visibility_state(here, LIGHT), VisibilityState::Visible);
  // Clearing the record here makes both counts below cover only the steps that follow.
  fake.clear_calls();
  query(cache, here);
  EXPECT_EQ(calls("glBeginQuery"), 0u);
  // Called directly to get past the helper's early return: the cache itself does not refuse a
  // Visible cell. The zero-sample answer that follows must not take Visible back, and this call is
  // the single one counted at the end.
  EXPECT_TRUE(cache.begin_query(server(), here, LIGHT).is_ok());
  answer(true, 0);
  cache.poll_queries(here);
  EXPECT_EQ(cache.visibility_state(here, LIGHT), VisibilityState::Visible);
  EXPECT_EQ(calls("glBeginQuery(GL_ANY_SAMPLES_PASSED"), 1u);
}

TEST_F(VisibilityCacheTest, AnAnswerForACellThatWasDroppedIsDiscarded) {
  VisibilityCache cache(Vector3(0.0f));
  answer(false);
  query(cache, Vector3(0.0f));
  // The cell goes while its query is still in flight. The poll has to retire the query without
  // creating the cell again.
  cache.cells.clear();
  answer(true, 1);
  cache.poll_queries(Vector3(0.0f));
  EXPECT_TRUE(cache.pending_queries.empty());
  EXPECT_TRUE(cache.cells.empty());
}

TEST_F(VisibilityCacheTest, AQueryThatCannotBeMadeRecordsNothing) {
  VisibilityCache cache(Vector3(0.0f));
  // With query creation failing, begin_query must return the error before it touches either
  // container; otherwise a cell could stay Pending with no query to answer it.
  fake.failing.insert("glGenQueries");
  EXPECT_TRUE(cache.begin_query(server(), Vector3(0.0f), LIGHT).is_err());
  EXPECT_TRUE(cache.pending_queries.empty());
  EXPECT_TRUE(cache.cells.empty());
}

TEST(VisibilityCacheDeathTest, EndingAQueryThatWasNeverBegunStops) {
  VisibilityCache cache(Vector3(0.0f));
  EXPECT_DEATH(cache.end_query(), "begin_query/end_query calls mismatch!");
}

TEST(VisibilityCells, PositionsRoundHalvesAwayFromZeroAndSaturate) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    Vector3 position;
    CellsPerUnit per_unit;
    CellKey cell;
  };
  // The expected cells fit scaling by the cells per unit and then rounding. At 2 per unit, 0.24
  // gives 0.48 and cell 0, 0.26 gives 0.52 and cell 1, and -0.25 gives -0.5 and cell -1. NaN maps
  // to 0, and values beyond the 32-bit range stop at its ends.
  const Case cases[] = {
      {{0.24f, 0.26f, -0.26f}, {2, 2, 2}, {0, 1, -1}},
      {{0.25f, -0.25f, 0.0f}, {2, 2, 2}, {1, -1, 0}},
      {{0.49f, -0.5f, 2.5f}, {1, 1, 1}, {0, -1, 3}},
      {{nan, 1e20f, -1e20f}, {1, 1, 1}, {0, std::numeric_limits<std::int32_t>::max(), std::numeric_limits<std::int32_t>::min()}},
  };
  for (const Case& c : cases) EXPECT_EQ(cell_of(c.position, c.per_unit), c.cell) << c.position.x;
  // The centre is the index divided by the cells per unit: 3 / 2 = 1.5.
  EXPECT_EQ(cell_center({3, -1, 0}, {2, 2, 2}), Vector3(1.5f, -0.5f, 0.0f));
}

TEST_F(VisibilityCacheTest, CellsAtTheDiscardDistanceOrBeyondAreForgotten) {
  VisibilityCache cache(Vector3(0.0f));
  answer(false);
  // All three positions lie on cell centres. Against a threshold of 100, the ones at distance 100
  // and 100.5 go and the one at 99.5 stays.
  for (float x : {100.0f, 99.5f, -100.5f}) query(cache, {x, 0, 0});
  cache.poll_queries(Vector3(0.0f));
  EXPECT_EQ(cache.cells.size(), 1u);
  // 99.5 is cell 199. The 99.76 below scales to 199.52 and rounds to cell 200, the one that 100.0
  // filled and the poll dropped.
  EXPECT_EQ(cache.visibility_state({99.5f, 0, 0}, LIGHT), VisibilityState::Pending);
  // Moving a quarter unit changes the cell: the new one starts empty.
  EXPECT_EQ(cache.visibility_state({99.76f, 0, 0}, LIGHT), std::nullopt);
  // Distances to a NaN observer are NaN and compare false with everything, so a cell may stay only
  // by passing a "closer than" test. Testing for "too far" instead would keep them all.
  cache.poll_queries(Vector3(std::numeric_limits<float>::quiet_NaN()));
  EXPECT_TRUE(cache.cells.empty());
}

class VisibilityCacheMapTest : public ::testing::Test {
 protected:
  // The root is built first, so an observer is never the root, and two graphs filled in the same
  // order hand out equal handles. The graph update runs before returning so that the position is
  // in effect when the map reads it.
  static Handle<Node> add_observer(Graph& graph, Vector3 position) {
    if (graph.root().is_none()) PivotBuilder(BaseBuilder()).build(graph);
    const auto handle = PivotBuilder(std::move(BaseBuilder().with_local_transform(
                                         TransformBuilder().with_local_position(position).build())))
                            .build(graph);
    graph.update(Vector2(1.0f), 0.0f, GraphUpdateOptions{});
    return handle;
  }

  VisibilityCacheMap map;
  Graph first, second;
  const Handle<Scene> first_scene{1, 1}, second_scene{2, 1};
};

TEST_F(VisibilityCacheMapTest, ACacheFollowsItsObserverAndGoesWithIt) {
  const auto camera = add_observer(first, {1, 2, 3});
  VisibilityCache& cache = map.get_or_insert(first_scene, first, camera);
  EXPECT_EQ(cache.observer_position, Vector3(1, 2, 3));
  EXPECT_EQ(cache.granularity, (CellsPerUnit{2, 2, 2}));
  EXPECT_EQ(cache.distance_discard_threshold, 100.0f);
  // The same address shows that a second call finds the existing cache instead of replacing it.
  EXPECT_EQ(&map.get_or_insert(first_scene, first, camera), &cache);

  first.node(camera).base_mut().local_transform_mut().set_position({5, 0, 0});
  first.update(Vector2(1.0f), 0.0f, GraphUpdateOptions{});
  // The map does not watch the graph: the new position reaches the cache only through this call,
  // made after the graph's own update.
  map.update(first_scene, first);
  EXPECT_EQ(map.find(first_scene, camera)->observer_position, Vector3(5, 0, 0));

  first.remove_node(camera);
  // This drops the cache, so the reference taken above must not be used from here on.
  map.update(first_scene, first);
  EXPECT_EQ(map.find(first_scene, camera), nullptr);
}

TEST_F(VisibilityCacheMapTest, ScenesWhoseObserversShareAHandleKeepTheirOwnCaches) {
  const auto in_first = add_observer(first, {1, 0, 0});
  const auto in_second = add_observer(second, {2, 0, 0});
  ASSERT_EQ(in_first, in_second);  // the same index and generation in two graphs
  // The odd threshold marks this cache. If the map were keyed by the observer alone, the second
  // scene would read 1 below instead of 100.
  map.get_or_insert(first_scene, first, in_first).distance_discard_threshold = 1.0f;
  const auto only_in_second = add_observer(second, {3, 0, 0});
  map.get_or_insert(second_scene, second, in_second);
  map.get_or_insert(second_scene, second, only_in_second);
  EXPECT_EQ(map.size(), 3u);
  EXPECT_EQ(map.find(second_scene, in_second)->distance_discard_threshold, 100.0f);

  // The first scene's update leaves the second scene's caches alone, even the one whose
  // observer its own graph does not hold.
  map.update(first_scene, first);
  EXPECT_EQ(map.size(), 3u);
  map.update(second_scene, second);
  EXPECT_EQ(map.find(second_scene, in_second)->observer_position, Vector3(2, 0, 0));
  EXPECT_EQ(map.find(first_scene, in_first)->observer_position, Vector3(1, 0, 0));

  // Both caches of the second scene go, leaving one of the three.
  map.remove_scene(second_scene);
  EXPECT_EQ(map.size(), 1u);
}

// The graph is empty, so the handle names nothing; the map stops the program instead of making a
// cache without a position.
TEST(VisibilityCacheMapDeathTest, AnObserverThatNamesNoNodeStops) {
  VisibilityCacheMap map;
  Graph graph;
  EXPECT_DEATH(map.get_or_insert(Handle<Scene>(1, 1), graph, Handle<Node>(3, 1)), "The handle must be valid!");
}

}  // namespace
}  // namespace tesmo
