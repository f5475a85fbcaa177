#include "core/pool/multiborrow.hpp"

#include <gtest/gtest.h>

#include <string>

namespace tesmo {
namespace {

// A stand-in for a scene node: it answers the component query for its own type and for the
// one component it may carry.
struct Light {
  float intensity = 1;
};
struct Thing {
  std::string name;
  std::optional<Light> light;

  const void* find_component(const TypeId& id) const;
  void* find_component_mut(const TypeId& id) {
    return const_cast<void*>(std::as_const(*this).find_component(id));
  }
};
struct Sound {};

}  // namespace

template <>
struct TypeIdOf<Thing> {
  static constexpr TypeId value{1, 1};
};
template <>
struct TypeIdOf<Light> {
  static constexpr TypeId value{2, 2};
};
template <>
struct TypeIdOf<Sound> {
  static constexpr TypeId value{3, 3};
};

namespace {

const void* Thing::find_component(const TypeId& id) const {
  if (id == type_id_of<Thing>()) return this;
  if (id == type_id_of<Light>() && light) return &*light;
  return nullptr;
}

using ThingPool = Pool<Thing>;
using ThingHandle = Handle<Thing>;

struct BorrowScopeTest : ::testing::Test {
  void SetUp() override {
    a = pool.spawn(Thing{"a", Light{5}});
    b = pool.spawn(Thing{"b", std::nullopt});
  }
  int64_t count(ThingHandle h) const { return pool.records()[h.index].borrow_count; }

  ThingPool pool;
  ThingHandle a, b;
};

TEST_F(BorrowScopeTest, SharedAndExclusiveConflicts) {
  auto scope = pool.begin_borrow_scope();
  {
    auto first = scope.try_get(a);
    auto second = scope.try_get(a);
    ASSERT_TRUE(first.is_ok() && second.is_ok());
    EXPECT_EQ(first.value()->name, "a");
    EXPECT_EQ(count(a), 2);
    EXPECT_EQ(scope.try_get_mut(a).error(),
              PoolError::of(PoolErrorKind::AlreadyBorrowedImmutably, a));
    EXPECT_EQ(count(a), 2);  // a failed borrow changes no counter
    // Another object of the pool is free to borrow meanwhile.
    auto other = scope.try_get_mut(b);
    ASSERT_TRUE(other.is_ok());
    other.value()->name = "B";
  }
  EXPECT_EQ(count(a), 0);
  EXPECT_EQ(count(b), 0);
  {
    auto exclusive = scope.try_get_mut(a);
    ASSERT_TRUE(exclusive.is_ok());
    EXPECT_EQ(count(a), -1);
    EXPECT_EQ(scope.try_get_mut(a).error(),
              PoolError::of(PoolErrorKind::AlreadyBorrowedMutably, a));
    EXPECT_EQ(scope.try_get(a).error(), PoolError::of(PoolErrorKind::AlreadyBorrowedMutably, a));
    // Moving a guard moves the borrow with it.
    BorrowMut<Thing> moved = std::move(exclusive).value();
    EXPECT_EQ(count(a), -1);
  }
  EXPECT_EQ(count(a), 0);
  EXPECT_EQ(pool.borrow(b).name, "B");
}

TEST_F(BorrowScopeTest, AccessChecks) {
  auto scope = pool.begin_borrow_scope();
  EXPECT_EQ(scope.try_get(ThingHandle(9, 1)).error(), PoolError::invalid_index(9));
  EXPECT_EQ(scope.try_get_mut(ThingHandle(0, 4)).error(), PoolError::invalid_generation(4));
  auto freed = scope.free(b);
  ASSERT_TRUE(freed.is_ok());
  EXPECT_EQ(freed.value().name, "b");
  EXPECT_EQ(scope.try_get(b).error(), PoolError::of(PoolErrorKind::NoObject, b));
  EXPECT_EQ(scope.try_get_mut(b).error(), PoolError::of(PoolErrorKind::NoObject, b));
}

TEST_F(BorrowScopeTest, TypedBorrows) {
  auto scope = pool.begin_borrow_scope();
  {
    auto light = scope.try_get_component<Light>(a);
    ASSERT_TRUE(light.is_ok());
    EXPECT_EQ(light.value()->intensity, 5);
    EXPECT_EQ(count(a), 1);
    auto itself = scope.try_get_component_mut<Thing>(b);
    ASSERT_TRUE(itself.is_ok());
    EXPECT_EQ(itself.value()->name, "b");
  }
  // Nothing of the asked type: WrongType, and the borrow is given back at once.
  EXPECT_EQ(scope.try_get_component_mut<Light>(b).error(),
            PoolError::of(PoolErrorKind::WrongType, b));
  EXPECT_EQ(scope.try_get_component<Sound>(a).error(),
            PoolError::of(PoolErrorKind::WrongType, a));
  EXPECT_EQ(count(a), 0);
  EXPECT_EQ(count(b), 0);
  EXPECT_TRUE(scope.try_get_mut(b).is_ok());
  EXPECT_TRUE(scope.try_get_mut(a).is_ok());

  // The borrow conflicts are checked before the query.
  auto held = scope.try_get_mut(a);
  EXPECT_EQ(scope.try_get_component<Light>(a).error(),
            PoolError::of(PoolErrorKind::AlreadyBorrowedMutably, a));
}

TEST_F(BorrowScopeTest, FreedRecordsWaitForTheEndOfTheScope) {
  ThingHandle c = pool.spawn(Thing{"c", std::nullopt});
  pool.free(c);  // on the free stack before the scope
  {
    auto scope = pool.begin_borrow_scope();
    ASSERT_TRUE(scope.free(b).is_ok());
    ASSERT_TRUE(scope.free(a).is_ok());
    EXPECT_EQ(pool.free_stack(), (std::vector<uint32_t>{2}));
  }
  // Appended in the order freed: the next spawn reuses the index freed last.
  EXPECT_EQ(pool.free_stack(), (std::vector<uint32_t>{2, 1, 0}));
  EXPECT_EQ(pool.spawn(Thing{"x", std::nullopt}), ThingHandle(0, 2));
  EXPECT_EQ(pool.spawn(Thing{"y", std::nullopt}), ThingHandle(1, 2));
}

TEST_F(BorrowScopeTest, BorrowedObjectsCannotBeFreed) {
  auto scope = pool.begin_borrow_scope();
  {
    auto shared = scope.try_get(a);
    EXPECT_EQ(scope.free(a).error(), PoolError::of(PoolErrorKind::AlreadyBorrowedImmutably, a));
  }
  {
    auto exclusive = scope.try_get_mut(a);
    EXPECT_EQ(scope.free(a).error(), PoolError::of(PoolErrorKind::AlreadyBorrowedMutably, a));
  }
  EXPECT_TRUE(scope.free(a).is_ok());
}

}  // namespace
}  // namespace tesmo
