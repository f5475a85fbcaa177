#include "core/reflect/pool_reflect.hpp"

#include <gtest/gtest.h>

#include "core/reflect/path.hpp"
#include "core/reflect/tests/fixtures.hpp"

namespace tesmo {
namespace {

using fixture::Rgba;

TEST(PoolReflection, ArrayViewSkipsFreeRecords) {
  Pool<Rgba> pool;
  std::vector<Handle<Rgba>> handles;
  for (uint8_t i = 0; i < 5; ++i) handles.push_back(pool.spawn(Rgba{i, 0, 0, 0}));
  pool.free(handles[1]);
  pool.free(handles[3]);
  EXPECT_EQ(reflect_info<Pool<Rgba>>().type_name(), "tesmo_core::pool::Pool<tesmo_test::Rgba>");
  reflect_info<Pool<Rgba>>().as_array_mut(&pool, [&](ArrayAccess* a) {
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->len(), 5u);
    EXPECT_FALSE(a->item(1).has_value());
    EXPECT_FALSE(a->item_mut(3).has_value());
    EXPECT_FALSE(a->item(5).has_value());
    EXPECT_EQ(a->item_mut(4)->ptr, &pool.borrow(handles[4]));
  });
  int visited = 0;
  reflect_walk_mut(reflect_ref(pool), [&](ReflectRef v) { visited += v.type_id() == type_id_of<Rgba>(); });
  EXPECT_EQ(visited, 3);

  auto copy = reflect_info<Pool<Rgba>>().clone_boxed(&pool);
  ASSERT_TRUE(copy);
  const auto& cloned = *copy->get().cast<Pool<Rgba>>();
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
  EXPECT_EQ(debug_text_of(pool), "Pool { 1:1: 8 }");
  pool.spawn(9);  // reuses index 0 with a raised generation
  EXPECT_EQ(debug_text_of(pool), "Pool { 0:2: 9, 1:1: 8 }");
}

}  // namespace
}  // namespace tesmo
