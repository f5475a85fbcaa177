/*
 * Checks how object pools look through reflection: how their path is spelled, how the array view,
 * the walk and a clone deal with free records, how the debug text reads, and when two pools count
 * as equal. The tests ask the pool's table from reflect_info and hold its answers against what the
 * pool itself says through borrow, record_count and free_stack. Pools are either grown with spawn
 * and free, or put together with from_raw where a case needs an exact generation, payload or free
 * stack.
 */
#include "core/reflect/pool_reflect.hpp"

#include <gtest/gtest.h>

#include "core/reflect/path.hpp"
#include "core/reflect/tests/fixtures.hpp"

namespace fixture {
// A type whose pools name the container of their records.
struct Boxed {
  uint8_t value = 0;
};
}  // namespace fixture

namespace tesmo {
template <>
struct TypePath<fixture::Boxed> {
  static constexpr std::string_view value = "tesmo_test::Boxed";
};
// With this in place the container path becomes a second argument in the pool's path; Rgba has
// none, so its pool is spelled with the object type alone.
template <>
struct PoolContainerPath<fixture::Boxed> {
  static constexpr std::string_view value = "tesmo_test::container::BoxedContainer";
};

namespace {

using fixture::Rgba;

TEST(PoolReflection, PathNamesTheRecordContainerWhereTheTypeNamesOne) {
  EXPECT_EQ(TypePath<Pool<fixture::Boxed>>::value,
            "tesmo_core::pool::Pool<tesmo_test::Boxed, tesmo_test::container::BoxedContainer>");
  EXPECT_EQ(TypePath<Pool<Rgba>>::value, "tesmo_core::pool::Pool<tesmo_test::Rgba>");
  EXPECT_NE(type_id_of<Pool<fixture::Boxed>>(), type_id_of<Pool<Rgba>>());
}

TEST(PoolReflection, ArrayViewSkipsFreeRecords) {
  Pool<Rgba> pool;
  std::vector<Handle<Rgba>> handles;
  for (uint8_t i = 0; i < 5; ++i) handles.push_back(pool.spawn(Rgba{i, 0, 0, 0}));
  // The five spawns took indices 0 to 4. Freeing 1 and 3 leaves 0, 2 and 4 live, so len stays 5
  // while the walk meets three objects.
  pool.free(handles[1]);
  pool.free(handles[3]);
  EXPECT_EQ(reflect_info<Pool<Rgba>>().type_name(), "tesmo_core::pool::Pool<tesmo_test::Rgba>");
  reflect_info<Pool<Rgba>>().as_array_mut(&pool, [&](ArrayAccess* a) {
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->len(), 5u);
    EXPECT_FALSE(a->item(1).has_value());
    EXPECT_FALSE(a->item_mut(3).has_value());
    // Past the last record the view gives none, the same answer as for a free one.
    EXPECT_FALSE(a->item(5).has_value());
    EXPECT_EQ(a->item_mut(4)->ptr, &pool.borrow(handles[4]));
  });
  int visited = 0;
  // The walk also calls back for the pool itself, hence the filter on the object's id.
  reflect_walk_mut(reflect_ref(pool), [&](ReflectRef v) { visited += v.type_id() == type_id_of<Rgba>(); });
  EXPECT_EQ(visited, 3);

  auto copy = reflect_info<Pool<Rgba>>().clone_boxed(&pool);
  ASSERT_TRUE(copy);
  const auto& cloned = *copy->get().cast<Pool<Rgba>>();
  // Free records and their order of reuse are cloned too, so a handle made by the source pool also
  // fits the clone.
  EXPECT_EQ(cloned.record_count(), 5u);
  EXPECT_EQ(cloned.borrow(handles[2]), pool.borrow(handles[2]));
  EXPECT_EQ(cloned.free_stack(), pool.free_stack());
}

TEST(PoolReflection, DebugTextNamesOccupiedRecords) {
  Pool<int32_t> pool;
  EXPECT_EQ(debug_text_of(pool), "Pool");
  auto a = pool.spawn(7);
  pool.spawn(8);
  pool.free(a);
  // An occupied record reads index:generation: object. Index 0 is free here and is left out.
  EXPECT_EQ(debug_text_of(pool), "Pool { 1:1: 8 }");
  pool.spawn(9);  // reuses index 0 with a raised generation
  EXPECT_EQ(debug_text_of(pool), "Pool { 0:2: 9, 1:1: 8 }");
}

TEST(PoolReflection, PoolsCompareRecordByRecord) {
  using FloatPool = Pool<float>;
  using Record = FloatPool::Record;
  // Records as (generation, object or none).
  auto pool = [](std::vector<std::pair<uint32_t, std::optional<float>>> records,
                 std::vector<uint32_t> free_stack = {}) {
    std::vector<Record> out(records.size());
    for (size_t i = 0; i < records.size(); ++i) {
      out[i].generation = records[i].first;
      // Without an object the payload stays empty, but the record still has its generation.
      if (records[i].second) out[i].payload.replace(float(*records[i].second));
    }
    return FloatPool::from_raw(std::move(out), std::move(free_stack));
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    const char* name;
    FloatPool a, b;
    bool equal;
  };
  Case cases[] = {
      {"same records", pool({{1, 1.0f}, {2, std::nullopt}}), pool({{1, 1.0f}, {2, std::nullopt}}), true},
      {"both empty", pool({}), pool({}), true},
      {"free stack does not count", pool({{1, std::nullopt}, {1, std::nullopt}}, {0, 1}),
       pool({{1, std::nullopt}, {1, std::nullopt}}, {1, 0}), true},
      {"zero and negative zero", pool({{1, 0.0f}}), pool({{1, -0.0f}}), true},
      {"record count", pool({{1, 1.0f}}), pool({{1, 1.0f}, {1, std::nullopt}}), false},
      {"generation", pool({{1, 1.0f}}), pool({{2, 1.0f}}), false},
      {"empty against live", pool({{1, std::nullopt}}), pool({{1, 1.0f}}), false},
      {"objects", pool({{1, 1.0f}}), pool({{1, 2.0f}}), false},
      {"NaN equals nothing", pool({{1, nan}}), pool({{1, nan}}), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(reflect_equal(c.a, c.b), c.equal);
    // Equality must not depend on the side, as when the shorter pool comes first.
    EXPECT_EQ(reflect_equal(c.b, c.a), c.equal);
    // The same through an inheritable variable, as prefab inheritance compares.
    InheritableVariable<FloatPool> variable(c.a);
    // Starts as the wrong answer, so a view callback that never runs fails the check.
    bool via_variable = !c.equal;
    reflect_info<InheritableVariable<FloatPool>>().as_inheritable_variable(
        &variable, [&](const VariableAccess* v) { via_variable = v->equals_value(reflect_ref(c.b)); });
    EXPECT_EQ(via_variable, c.equal);
  }
}

}  // namespace
}  // namespace tesmo
