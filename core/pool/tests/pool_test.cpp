#include "core/pool/pool.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

namespace tesmo {
namespace {

using StrPool = Pool<std::string>;
using H = Handle<std::string>;

std::vector<uint32_t> free_stack(const StrPool& pool) { return pool.free_stack(); }

TEST(Handle, NoneSomeErasedHashAndText) {
  EXPECT_TRUE(H().is_none());
  EXPECT_TRUE(H::none().is_none());
  EXPECT_TRUE(H(0, 1).is_some());  // only both fields 0 is none
  EXPECT_TRUE(H(1, 0).is_some());

  ErasedHandle erased = H(3, 2);
  EXPECT_EQ(erased, ErasedHandle(3, 2));
  EXPECT_EQ(H(erased), H(3, 2));
  EXPECT_EQ(debug_text(H(3, 2)), "[Idx: 3; Gen: 2]");
  EXPECT_EQ(debug_text(erased), "ErasedHandle { index: 3, generation: 2 }");
  EXPECT_EQ(short_text(erased), "3:2");

  // Hashing and equality look at both fields.
  std::unordered_set<H> set{H(1, 1), H(1, 2), H(2, 1)};
  EXPECT_EQ(set.size(), 3u);
  EXPECT_TRUE(set.contains(H(1, 2)));
  EXPECT_FALSE(set.contains(H(2, 2)));
  static_assert(sizeof(H) == 8);
}

TEST(PoolError, MessagesByKind) {
  const ErasedHandle h(3, 2);
  struct Case {
    PoolError error;
    const char* message;
  } cases[] = {
      {PoolError::invalid_index(5),
       "The index 5 of the handle is invalid and does not point to any object!"},
      {PoolError::invalid_generation(1),
       "The generation 1 of the handle is invalid! It means that the object at the handle was "
       "freed and it position was taken by some other object."},
      {PoolError::of(PoolErrorKind::WrongType, h),
       "The type of the object at the handle 3:2 is different from what was requested!"},
      {PoolError::of(PoolErrorKind::NoObject, h), "There's no object at 3:2 handle."},
      {PoolError::of(PoolErrorKind::NoComponent, h),
       "An object at 3:2 handle does not have such component."},
      {PoolError::of(PoolErrorKind::AlreadyBorrowedMutably, h),
       "An object at 3:2 handle cannot be borrowed immutably, because it is already borrowed "
       "mutably."},
      {PoolError::of(PoolErrorKind::AlreadyBorrowedImmutably, h),
       "An object at 3:2 handle cannot be borrowed mutably, because it is already borrowed "
       "immutably."},
      {PoolError::of(PoolErrorKind::InvalidDependency, h),
       "Unable to fetch the dependent object by handle 3:2, because the handle is invalid!"},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(static_cast<size_t>(cases[i].error.kind), i);
    EXPECT_EQ(cases[i].error.message(), cases[i].message);
  }
}

TEST(Pool, SpawnFreeAndReuseLastFreedFirst) {
  StrPool pool;
  EXPECT_EQ(pool.peek_next_handle(), H(0, 1));
  H a = pool.spawn("a"), b = pool.spawn("b"), c = pool.spawn("c");
  EXPECT_EQ(a, H(0, 1));
  EXPECT_EQ(b, H(1, 1));
  EXPECT_EQ(c, H(2, 1));

  EXPECT_EQ(pool.free(b), "b");
  EXPECT_EQ(pool.peek_next_handle(), H(1, 2));
  H b2 = pool.spawn("B");
  EXPECT_EQ(b2, H(1, 2));
  EXPECT_EQ(pool.try_borrow(b).error(), PoolError::invalid_generation(1));
  EXPECT_EQ(pool.borrow(b2), "B");

  pool.free(a);
  pool.free(c);
  EXPECT_EQ(pool.spawn("x"), H(2, 2));
  EXPECT_EQ(pool.spawn("y"), H(0, 2));
  EXPECT_EQ(pool.spawn("z"), H(3, 1));
  EXPECT_EQ(pool.alive_count(), 4u);
  EXPECT_EQ(pool.record_count(), 4u);
}

TEST(Pool, AccessChecksInOrder) {
  StrPool pool;
  // On an empty pool even the none handle is out of range.
  EXPECT_EQ(pool.try_borrow(H::none()).error(), PoolError::invalid_index(0));
  H a = pool.spawn("a");
  pool.spawn("b");
  pool.spawn("c");
  EXPECT_EQ(pool.try_borrow(H(5, 1)).error().message(),
            "The index 5 of the handle is invalid and does not point to any object!");
  EXPECT_EQ(pool.try_borrow(H::none()).error(), PoolError::invalid_generation(0));
  EXPECT_FALSE(pool.is_valid(H::none()));

  pool.free(a);
  auto freed = pool.try_borrow_mut(a);
  ASSERT_TRUE(freed.is_err());
  EXPECT_EQ(freed.error().message(), "There's no object at 0:1 handle.");
  EXPECT_FALSE(pool.is_valid(a));
  pool.spawn("again");
  EXPECT_EQ(pool.try_borrow(a).error(), PoolError::invalid_generation(1));

  *pool.try_borrow_mut(H(1, 1)).value() = "changed";
  EXPECT_EQ(pool.borrow(H(1, 1)), "changed");
}

TEST(Pool, SpawnAt) {
  StrPool pool;
  EXPECT_EQ(pool.spawn_at(H(5, 0), "five").value(), H(5, 1));
  EXPECT_EQ(free_stack(pool), (std::vector<uint32_t>{0, 1, 2, 3, 4}));
  EXPECT_EQ(pool.record_count(), 6u);
  EXPECT_EQ(pool.alive_count(), 1u);
  EXPECT_EQ(pool.peek_next_handle(), H(4, 2));
  EXPECT_EQ(pool.spawn("four"), H(4, 2));

  // Taken out of the middle of the free stack; the rest keeps its order.
  EXPECT_EQ(pool.spawn_at(H(2, 7), "two").value(), H(2, 7));
  EXPECT_EQ(free_stack(pool), (std::vector<uint32_t>{0, 1, 3}));
  // Generation 0 means "one more than the record had".
  EXPECT_EQ(pool.spawn_at(H(1, 0), "one").value(), H(1, 2));

  // A live record gives the object back and nothing changes.
  auto refused = pool.spawn_at(H(5, 3), "other");
  ASSERT_TRUE(refused.is_err());
  EXPECT_EQ(refused.error(), "other");
  EXPECT_EQ(pool.borrow(H(5, 1)), "five");
  EXPECT_EQ(free_stack(pool), (std::vector<uint32_t>{0, 3}));

  // A peeked handle is exactly what spawn_at then gives.
  H next = pool.peek_next_handle();
  EXPECT_EQ(pool.spawn_at(next, "peeked").value(), next);
}

// Places, spawns, frees, take-outs and forgotten tickets in a random mix, checked at every step
// against a plain model of the free stack: an index placed from below the top leaves the others
// in their order, also across the sweeps of the pool's holes.
TEST(Pool, SpawnAtBelowTheTopKeepsTheFreeStackOrder) {
  StrPool pool;
  std::vector<uint32_t> model;
  std::vector<H> live;
  std::vector<Ticket<std::string>> tickets;
  uint32_t seed = 12345;
  auto next = [&] { return seed = seed * 1664525u + 1013904223u; };
  // Many gaps at once, then each filled from anywhere in the stack.
  EXPECT_TRUE(pool.spawn_at(H(300, 0), "far").is_ok());
  for (uint32_t gap = 0; gap < 300; ++gap) model.push_back(gap);
  live.push_back(H(300, 1));
  for (int step = 0; step < 3000; ++step) {
    const uint32_t pick = next() >> 8;
    switch (pick % 5) {
      case 0:
      case 1:
        if (!model.empty()) {
          const size_t at = pick / 5 % model.size();
          const uint32_t index = model[at];
          model.erase(model.begin() + static_cast<std::ptrdiff_t>(at));
          auto placed = pool.spawn_at(H(index, 0), "placed");
          ASSERT_TRUE(placed.is_ok());
          live.push_back(placed.value());
        }
        break;
      case 2: {
        const uint32_t expected = model.empty() ? pool.record_count() : model.back();
        if (!model.empty()) model.pop_back();
        live.push_back(pool.spawn("spawned"));
        ASSERT_EQ(live.back().index, expected);
        break;
      }
      case 3:
        if (!live.empty()) {
          const size_t at = pick / 5 % live.size();
          model.push_back(live[at].index);
          pool.free(live[at]);
          live.erase(live.begin() + static_cast<std::ptrdiff_t>(at));
        }
        break;
      case 4:
        if (!live.empty() && tickets.size() < 8) {
          auto [ticket, object] = pool.take_out(live.back());
          live.pop_back();
          tickets.push_back(std::move(ticket));
        } else if (!tickets.empty()) {
          model.push_back(tickets.back().index());
          pool.forget_ticket(std::move(tickets.back()));
          tickets.pop_back();
        }
        break;
    }
    ASSERT_EQ(free_stack(pool), model) << "step " << step;
    if (!model.empty()) {
      ASSERT_EQ(pool.peek_next_handle().index, model.back());
    }
  }
  // A record reserved by a ticket is in no free stack, holes or not.
  if (!tickets.empty()) {
    EXPECT_DEATH((void)pool.spawn_at(H(tickets.back().index(), 0), "x"), "free_stack must contain the index");
    for (auto& ticket : tickets) pool.forget_ticket(std::move(ticket));
  }
}

TEST(Pool, TakeOutAndBringBack) {
  StrPool pool;
  H a = pool.spawn("a");
  auto [ticket, object] = pool.take_out(a);
  EXPECT_EQ(object, "a");
  EXPECT_EQ(ticket.index(), 0u);
  EXPECT_EQ(pool.try_borrow(a).error(), PoolError::of(PoolErrorKind::NoObject, a));
  // The reserved record is not reused.
  EXPECT_EQ(pool.spawn("b"), H(1, 1));
  pool.bring_back(std::move(ticket), std::move(object));
  EXPECT_EQ(pool.borrow(a), "a");

  // A forgotten ticket frees its record for reuse.
  auto [ticket2, object2] = pool.take_out(a);
  pool.forget_ticket(std::move(ticket2));
  EXPECT_EQ(pool.spawn("c"), H(0, 2));
}

TEST(Pool, BorrowPairIterAndDebugText) {
  StrPool pool;
  H a = pool.spawn("a");
  H b = pool.spawn("b");
  H c = pool.spawn("c");
  auto [x, y] = pool.borrow_pair_mut(a, c);
  std::swap(x, y);
  EXPECT_EQ(pool.borrow(a), "c");
  EXPECT_EQ(pool.borrow(c), "a");

  pool.free(b);
  pool.free(c);
  EXPECT_EQ(pool.spawn_at(H(2, 3), "z").value(), H(2, 3));
  std::vector<std::pair<H, std::string>> seen;
  for (auto [handle, object] : pool.iter()) seen.emplace_back(handle, object);
  EXPECT_EQ(seen, (std::vector<std::pair<H, std::string>>{{H(0, 1), "c"}, {H(2, 3), "z"}}));
  for (auto [handle, object] : pool.iter_mut()) object += "!";
  EXPECT_EQ(pool_debug_text(pool, [](const std::string& s) { return '"' + s + '"'; }),
            R"(Pool { 0:1: "c!", 2:3: "z!" })");
  EXPECT_EQ(pool_debug_text(StrPool(), [](const std::string& s) { return s; }), "Pool");

  // A copy keeps handles, generations and the free stack.
  StrPool copy = pool;
  EXPECT_EQ(copy.borrow(H(2, 3)), "z!");
  EXPECT_EQ(copy.spawn("next"), pool.peek_next_handle());
}

// A move-only object in a boxed payload: the pool works the same over either container.
struct Big {
  std::unique_ptr<int> value;
};

TEST(Pool, BoxedPayloadOfMoveOnlyObjects) {
  Pool<Big, BoxedPayload<Big>> pool;
  auto a = pool.spawn(Big{std::make_unique<int>(1)});
  auto b = pool.spawn(Big{std::make_unique<int>(2)});
  const int* address = pool.borrow(b).value.get();
  for (int i = 0; i < 100; ++i) pool.spawn(Big{std::make_unique<int>(i)});
  EXPECT_EQ(pool.borrow(b).value.get(), address);
  Big out = pool.free(a);
  EXPECT_EQ(*out.value, 1);
  auto c = pool.spawn(Big{std::make_unique<int>(3)});
  EXPECT_EQ(c, decltype(c)(0, 2));
  EXPECT_EQ(*pool.borrow(c).value, 3);
}

// Records appended empty and made live in place, as a loader places many at once, for both
// payloads: the objects are reached through their handles, the free stack is not touched, and the
// records no object took are dropped.
template <class P>
void check_spawn_in_empty(P& pool, auto make, auto read) {
  auto kept = pool.spawn(make(7));
  pool.free(kept);
  const auto live = pool.spawn(make(8));  // reuses record 0
  pool.append_empty_records(5);
  EXPECT_EQ(pool.record_count(), 6u);
  EXPECT_EQ(pool.alive_count(), 1u);
  const auto a = pool.spawn_in_empty(1, make(1));
  const auto b = pool.spawn_in_empty(2, make(2));
  EXPECT_EQ(a, decltype(a)(1, 1));
  EXPECT_EQ(b, decltype(b)(2, 1));
  EXPECT_EQ(read(pool.borrow(a)), 1);
  EXPECT_EQ(read(pool.borrow(b)), 2);
  EXPECT_EQ(read(pool.borrow(live)), 8);
  EXPECT_FALSE(pool.is_valid(decltype(a)(3, 1)));
  pool.drop_empty_records_from(3);
  EXPECT_EQ(pool.record_count(), 3u);
  EXPECT_EQ(pool.alive_count(), 3u);
  // Spawning goes on past them as before.
  EXPECT_EQ(pool.spawn(make(4)), decltype(a)(3, 1));
}

TEST(Pool, SpawnInEmptyRecords) {
  StrPool strings;
  check_spawn_in_empty(strings, [](int i) { return std::to_string(i); }, [](const std::string& s) { return std::stoi(s); });
  Pool<Big, BoxedPayload<Big>> boxed;
  check_spawn_in_empty(boxed, [](int i) { return Big{std::make_unique<int>(i)}; }, [](const Big& big) { return *big.value; });
}

// The inline payload's layout differs with the object's size and alignment: the presence word
// may need padding to end the payload, and over-aligned objects leave the record too loose for
// the one-word check. Every path that moves records or makes objects present (growth, copies,
// from_raw, reuse, take-out) must keep handles reaching exactly their objects on each.
struct Plain28 {  // no padding, the common case
  float position[3] = {};
  float velocity[3] = {};
  uint32_t id = 0;
};
struct Wide24 {  // 8-aligned: four bytes of padding before the presence word
  double a = 0;
  uint64_t b = 0;
  uint32_t id = 0;
};
struct alignas(16) Aligned16 {  // the record has slack after the generation
  uint32_t id = 0;
};
struct Text {  // not trivially copyable
  std::string text;
  uint32_t id = 0;
};

template <class O>
class InlinePayloadLayouts : public ::testing::Test {};
using Layouts = ::testing::Types<Plain28, Wide24, Aligned16, Text>;
TYPED_TEST_SUITE(InlinePayloadLayouts, Layouts);

template <class O>
O make(uint32_t id) {
  O object{};
  object.id = id;
  if constexpr (std::is_same_v<O, Text>) object.text = "object number " + std::to_string(id);
  return object;
}

template <class O>
void expect_reaches(const Pool<O>& pool, const std::vector<Handle<O>>& handles,
                    const std::vector<uint32_t>& ids) {
  ASSERT_EQ(handles.size(), ids.size());
  for (size_t i = 0; i < handles.size(); ++i) {
    auto object = pool.try_borrow(handles[i]);
    ASSERT_TRUE(object.is_ok()) << i << ": " << object.error().message();
    EXPECT_EQ(object.value()->id, ids[i]) << i;
    if constexpr (std::is_same_v<O, Text>) {
      EXPECT_EQ(object.value()->text, "object number " + std::to_string(ids[i]));
    }
  }
}

TYPED_TEST(InlinePayloadLayouts, HandlesReachTheirObjectsThroughEveryChange) {
  using O = TypeParam;
  Pool<O> pool;
  std::vector<Handle<O>> handles;
  std::vector<uint32_t> ids;
  // Enough spawns that the records move several times.
  for (uint32_t i = 0; i < 100; ++i) {
    handles.push_back(pool.spawn(make<O>(i)));
    ids.push_back(i);
  }
  expect_reaches(pool, handles, ids);

  // Freed records answer NoObject, then InvalidGeneration once reused.
  const Handle<O> freed = handles[7];
  EXPECT_EQ(pool.free(freed).id, 7u);
  EXPECT_EQ(pool.try_borrow(freed).error(), PoolError::of(PoolErrorKind::NoObject, freed));
  EXPECT_FALSE(pool.records()[7].payload.is_some());
  handles[7] = pool.spawn(make<O>(1007));
  ids[7] = 1007;
  EXPECT_EQ(handles[7], Handle<O>(7, 2));
  EXPECT_EQ(pool.try_borrow(freed).error(), PoolError::invalid_generation(1));
  EXPECT_EQ(pool.try_borrow(Handle<O>(100, 1)).error(), PoolError::invalid_index(100));
  // A handle naming a live record's generation at another index reaches nothing.
  EXPECT_EQ(pool.try_borrow(Handle<O>(8, 2)).error(), PoolError::invalid_generation(2));

  // Taken out and brought back, then placed at chosen indices.
  auto [ticket, object] = pool.take_out(handles[3]);
  EXPECT_EQ(pool.try_borrow(handles[3]).error(), PoolError::of(PoolErrorKind::NoObject, handles[3]));
  pool.bring_back(std::move(ticket), std::move(object));
  pool.free(handles[5]);
  handles[5] = pool.spawn_at(Handle<O>(5, 9), make<O>(505)).value();
  ids[5] = 505;
  handles.push_back(pool.spawn_at(Handle<O>(103, 0), make<O>(103)).value());
  ids.push_back(103);
  expect_reaches(pool, handles, ids);
  EXPECT_FALSE(pool.is_valid(Handle<O>(101, 1)));  // a gap left free by spawn_at

  // Copies, moves and assignments keep every handle.
  Pool<O> copy = pool;
  expect_reaches(copy, handles, ids);
  Pool<O> assigned;
  assigned.spawn(make<O>(0));
  assigned = copy;
  expect_reaches(assigned, handles, ids);
  Pool<O> moved = std::move(copy);
  expect_reaches(moved, handles, ids);

  // Records rebuilt from outside, as a loader makes them.
  std::vector<typename Pool<O>::Record> records(pool.records().size());
  for (size_t i = 0; i < records.size(); ++i) {
    records[i].generation = pool.records()[i].generation;
    if (const O* live = pool.records()[i].payload.get()) records[i].payload.replace(O(*live));
  }
  Pool<O> rebuilt = Pool<O>::from_raw(std::move(records), pool.free_stack());
  expect_reaches(rebuilt, handles, ids);
  EXPECT_EQ(rebuilt.alive_count(), pool.alive_count());
  EXPECT_EQ(rebuilt.spawn(make<O>(9)), pool.peek_next_handle());
}

// Plain objects keep byte-wise record moves, and a 28-byte object's record stays 40 bytes.
static_assert(std::is_trivially_copyable_v<InlinePayload<Plain28>>);
static_assert(std::is_trivially_copyable_v<Pool<Plain28>::Record>);
static_assert(sizeof(Pool<Plain28>::Record) == 40);
static_assert(sizeof(Pool<Wide24>::Record) == 40);
static_assert(std::is_nothrow_move_constructible_v<InlinePayload<std::string>>);
static_assert(!std::is_copy_constructible_v<InlinePayload<std::unique_ptr<int>>>);

using PoolDeathTest = ::testing::Test;

TEST_F(PoolDeathTest, StoppingAccessesGiveTheErrorMessage) {
  StrPool pool;
  H a = pool.spawn("a");
  pool.free(a);
  EXPECT_DEATH(pool.borrow(a), "There's no object at 0:1 handle\\.");
  EXPECT_DEATH(pool.borrow_mut(H(4, 1)), "The index 4 of the handle is invalid");
  EXPECT_DEATH(pool.free(a), "There's no object at 0:1 handle\\.");
  EXPECT_DEATH((void)pool.take_out(a), "There's no object at 0:1 handle\\.");
}

TEST_F(PoolDeathTest, BrokenInvariantsStop) {
  StrPool pool;
  H a = pool.spawn("a");
  H b = pool.spawn("b");
  EXPECT_DEATH(pool.borrow_pair_mut(a, H(0, 7)), "assertion failed");
  pool.free(b);
  EXPECT_DEATH(pool.borrow_pair_mut(a, b), "There's no object at 1:1 handle\\.");

  EXPECT_DEATH({ auto taken = pool.take_out(a); }, "An object at index 0 must be returned to a "
               "pool it was taken from! Call Pool::forget_ticket if you don't need the object "
               "anymore\\.");

  // A reserved record cannot be spawned at.
  auto spawn_at_reserved = [&] {
    auto taken = pool.take_out(a);
    (void)pool.spawn_at(a, "x");
  };
  EXPECT_DEATH(spawn_at_reserved(),
               "free_stack must contain the index of the empty record \\(most likely attempting "
               "to spawn at a reserved index\\)!");

  // Tickets brought to a pool they do not belong to.
  auto bring_back_to_empty_pool = [&] {
    auto taken = pool.take_out(a);
    StrPool other;
    other.bring_back(std::move(taken.first), std::move(taken.second));
  };
  EXPECT_DEATH(bring_back_to_empty_pool(),
               "Ticket index was invalid: The index 0 of the handle is invalid");
  auto bring_back_into_live = [&] {
    StrPool other;
    other.spawn("live");
    auto taken = pool.take_out(a);
    other.bring_back(std::move(taken.first), std::move(taken.second));
  };
  EXPECT_DEATH(bring_back_into_live(), "assertion failed");
}

TEST_F(PoolDeathTest, SpawnInEmptyMisuseStops) {
  StrPool pool;
  pool.spawn("a");
  H b = pool.spawn("b");
  EXPECT_DEATH((void)pool.spawn_in_empty(0, "x"), "Attempt to spawn an object at pool record with payload! Record index is 0");
  pool.append_empty_records(2);
  EXPECT_DEATH(pool.drop_empty_records_from(1), "Record index is 1");
  pool.free(b);
  EXPECT_DEATH(pool.drop_empty_records_from(1), "free stack contained invalid index");
}

TEST_F(PoolDeathTest, CorruptedFreeStackStops) {
  using Record = StrPool::Record;
  auto live = [] {
    std::vector<Record> records(2);
    records[0].payload.replace("live");
    return records;
  };
  // Both operations that take the next free index stop alike on either fault.
  struct Case {
    std::vector<uint32_t> free_stack;
    const char* message;
  };
  const Case cases[] = {
      {{7}, "free stack contained invalid index: The index 7 of the handle is invalid"},
      {{0}, "Attempt to spawn an object at pool record with payload! Record index is 0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    EXPECT_DEATH(StrPool::from_raw(live(), c.free_stack).spawn("x"), c.message);
    EXPECT_DEATH(StrPool::from_raw(live(), c.free_stack).peek_next_handle(), c.message);
  }
}

}  // namespace
}  // namespace tesmo
