#include "core/task/task_pool.hpp"

#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <mutex>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace tesmo {
namespace {

// A future that waits until opened, keeping each distinct waker once, the way a pending
// resource keeps its waiters.
struct Gate {
  std::mutex mutex;
  bool open = false;
  std::vector<Waker> waiters;
  std::atomic<int> polls{0};

  void open_now() {
    std::vector<Waker> wake;
    {
      std::lock_guard lock(mutex);
      open = true;
      wake.swap(waiters);
    }
    for (Waker& w : wake) std::move(w).wake();
  }
  size_t waiter_count() {
    std::lock_guard lock(mutex);
    return waiters.size();
  }

  struct Wait {
    Gate* gate;
    std::optional<Done> poll(Context& cx) {
      gate->polls++;
      std::lock_guard lock(gate->mutex);
      if (gate->open) return Done{};
      for (const Waker& w : gate->waiters)
        if (w.will_wake(cx.waker)) return std::nullopt;
      gate->waiters.push_back(cx.waker);
      return std::nullopt;
    }
  };
  Wait wait() { return Wait{this}; }
};

Task<int> add_after(Gate& gate, int a, int b) {
  co_await gate.wait();
  co_return a + b;
}

Task<int> nested(Gate& gate) {
  const int x = co_await add_after(gate, 1, 2);
  co_await yield_now();
  const int y = co_await add_after(gate, x, 10);
  co_return y;
}

// Waits on `cond` for up to five seconds.
template <class F>
bool eventually(F cond) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!cond()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

TEST(Task, PollsUntilWokenAndResumesWhereItWaited) {
  Gate gate;
  Task<int> t = nested(gate);
  const Waker waker = Waker::noop();
  Context cx{waker};
  EXPECT_FALSE(t.poll(cx).has_value());
  EXPECT_FALSE(t.poll(cx).has_value());  // still shut: the awaited future is polled, not resumed
  gate.open_now();
  // The first wait finishes; yield_now gives way once, then the second wait passes at once.
  EXPECT_FALSE(t.poll(cx).has_value());
  auto r = t.poll(cx);
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(*r, 13);
}

TEST(Task, BlockOnSleepsUntilWokenFromAnotherThread) {
  Gate gate;
  std::thread opener([&] {
    EXPECT_TRUE(eventually([&] { return gate.waiter_count() == 1; }));
    gate.open_now();
  });
  EXPECT_EQ(block_on(add_after(gate, 2, 3)), 5);
  opener.join();
  Gate open;
  open.open_now();
  EXPECT_EQ(block_on(add_after(open, 4, 4)), 8);
  // A future that wakes itself before block_on sleeps is polled again, not waited on forever.
  EXPECT_EQ(block_on(nested(open)), 13);
}

TEST(Task, BlockOnInsideBlockOnStops) {
  EXPECT_DEATH(block_on([]() -> Task<void> {
                 block_on(yield_now());
                 co_return;
               }()),
               "block_on called from inside");
}

// Polls the gate, and while it is shut wakes itself a few times, so the gate sees the same
// task's waker on every poll.
struct Restless {
  Gate* gate;
  std::atomic<int>* polls;
  std::optional<Done> poll(Context& cx) {
    if (gate->wait().poll(cx)) return Done{};
    if (polls->fetch_add(1) < 20) cx.waker.wake_by_ref();
    return std::nullopt;
  }
};

TEST(Waker, OneTaskPolledOftenIsListedOnceAndTwoTasksTwice) {
  Gate gate;
  std::atomic<int> polls{0};
  TaskPool pool(2);
  pool.spawn_task(Restless{&gate, &polls});
  ASSERT_TRUE(eventually([&] { return polls.load() > 20; }));
  EXPECT_EQ(gate.waiter_count(), 1u);
  pool.spawn_task(Restless{&gate, &polls});
  ASSERT_TRUE(eventually([&] { return gate.waiter_count() == 2; }));
  {
    std::lock_guard lock(gate.mutex);
    EXPECT_FALSE(gate.waiters[0].will_wake(gate.waiters[1]));
    const Waker copy = gate.waiters[0];
    EXPECT_TRUE(copy.will_wake(gate.waiters[0]));
    EXPECT_FALSE(copy.will_wake(Waker::noop()));
  }
  gate.open_now();
}

// The last owner of a pool can be a task's own state: the pool then goes on its worker, which
// cannot wait for itself.
TEST(TaskPool, ATaskMayHoldTheLastReferenceToItsPool) {
  Gate gate;
  std::atomic<bool> destroyed{false};
  std::shared_ptr<TaskPool> pool(new TaskPool(2), [&](TaskPool* p) {
    delete p;
    destroyed = true;
  });
  pool->spawn_task([](Gate& g, std::shared_ptr<TaskPool> owner) -> Task<void> {
    co_await g.wait();
    (void)owner;
  }(gate, pool));
  ASSERT_TRUE(eventually([&] { return gate.waiter_count() == 1; }));
  pool.reset();
  EXPECT_FALSE(destroyed.load());
  gate.open_now();
  ASSERT_TRUE(eventually([&] { return destroyed.load(); }));
}

// The task drops the last reference in the middle of its body and goes on: the pool must not
// destroy the task it is running in under it.
TEST(TaskPool, ATaskThatDropsItsPoolMidwayRunsToItsEnd) {
  // Shared with the task: its end runs on the worker, and may come after this test has seen the
  // pool go.
  struct Flags {
    std::atomic<bool> body_done{false}, cut_short{false}, watch_gone{false};
  };
  struct Watch {
    std::shared_ptr<Flags> flags;
    ~Watch() {
      if (!flags->body_done.load()) flags->cut_short = true;
      flags->watch_gone = true;
    }
  };
  Gate gate;
  auto flags = std::make_shared<Flags>();
  std::atomic<bool> destroyed{false};
  std::shared_ptr<TaskPool> pool(new TaskPool(2), [&](TaskPool* p) {
    delete p;
    destroyed = true;
  });
  pool->spawn_task([](Gate& g, std::shared_ptr<TaskPool> owner, std::shared_ptr<Flags> f) -> Task<void> {
    Watch watch{f};
    co_await g.wait();
    owner.reset();
    f->body_done = true;
  }(gate, pool, flags));
  ASSERT_TRUE(eventually([&] { return gate.waiter_count() == 1; }));
  pool.reset();
  gate.open_now();
  ASSERT_TRUE(eventually([&] { return destroyed.load() && flags->watch_gone.load(); }));
  EXPECT_FALSE(flags->cut_short.load());
}

TEST(TaskPool, OneWorkerPerLogicalProcessorByDefault) {
  TaskPool pool;
  EXPECT_EQ(pool.worker_count(), TaskPool::default_worker_count());
  EXPECT_GE(pool.worker_count(), 1u);
}

TEST(TaskPool, WokenTasksRunAgainOnWorkersNeverInsideWake) {
  constexpr int TASKS = 50;
  Gate gate;
  std::atomic<int> finished{0};
  std::atomic<bool> inline_resume{false};
  TaskPool pool(2);
  thread_local bool in_open = false;
  for (int i = 0; i < TASKS; ++i) {
    pool.spawn_task([](Gate& g, std::atomic<int>& f, std::atomic<bool>& bad) -> Task<void> {
      co_await g.wait();
      if (in_open) bad = true;
      f++;
    }(gate, finished, inline_resume));
  }
  ASSERT_TRUE(eventually([&] { return gate.waiter_count() == TASKS; }));
  EXPECT_EQ(finished.load(), 0);
  in_open = true;
  gate.open_now();
  in_open = false;
  ASSERT_TRUE(eventually([&] { return finished.load() == TASKS; }));
  EXPECT_FALSE(inline_resume.load());
}

TEST(TaskPool, WakeDuringPollRequeuesOnce) {
  std::atomic<int> rounds{0};
  std::atomic<bool> done{false};
  TaskPool pool(1);
  pool.spawn_task([](std::atomic<int>& r, std::atomic<bool>& d) -> Task<void> {
    for (int i = 0; i < 100; ++i) {
      co_await yield_now();
      r++;
    }
    d = true;
  }(rounds, done));
  ASSERT_TRUE(eventually([&] { return done.load(); }));
  EXPECT_EQ(rounds.load(), 100);
}

TEST(TaskPool, ShutdownDropsWorkInFlightAndLateWakesAreHarmless) {
  // Every task frame holds a copy of the token, started or not; after shutdown none may remain.
  auto token = std::make_shared<int>(0);
  auto gate = std::make_unique<Gate>();
  {
    TaskPool pool(3);
    for (int i = 0; i < 10; ++i) {
      pool.spawn_task([](Gate& g, std::shared_ptr<int>) -> Task<void> {
        co_await g.wait();
        ADD_FAILURE() << "a task ran past shutdown";
      }(*gate, token));
    }
    // Busy tasks still queued or running at shutdown.
    for (int i = 0; i < 10; ++i) {
      pool.spawn_task([](std::shared_ptr<int>) -> Task<void> {
        for (;;) co_await yield_now();
      }(token));
    }
    ASSERT_TRUE(eventually([&] { return gate->waiter_count() > 0; }));
  }
  EXPECT_EQ(token.use_count(), 1);
  // The gate may still hold wakers of dropped tasks: waking them does nothing.
  gate->open_now();
  // Spawning after shutdown began is not possible; a new pool works as before.
  TaskPool later(1);
  later.spawn_task(yield_now());
}

}  // namespace
}  // namespace tesmo

namespace tesmo {
namespace {

TEST(TaskPool, ResultsComeBackOverTheChannelWithTheirIds) {
  Gate gate;
  TaskPool pool(2);
  EXPECT_FALSE(pool.next_result().has_value());
  std::vector<Uuid> ids;
  for (int i = 0; i < 20; ++i) ids.push_back(pool.spawn_with_result(add_after(gate, i, 100)));
  const Uuid done_id = pool.spawn_with_result([]() -> Task<void> { co_return; }());
  const Uuid text_id = pool.spawn_with_result([]() -> Task<std::string> { co_return "text"; }());
  std::map<Uuid, int> sums;
  int voids = 0;
  std::string text;
  gate.open_now();
  ASSERT_TRUE(eventually([&] {
    while (auto r = pool.next_result()) {
      if (r->id == done_id) {
        EXPECT_TRUE(r->payload.is<Done>());
        ++voids;
      } else if (r->id == text_id) {
        EXPECT_EQ(r->payload.take<int>(), nullptr);  // another type leaves the payload alone
        text = *r->payload.take<std::string>();
        EXPECT_TRUE(r->payload.empty());
      } else {
        sums[r->id] = *r->payload.take<int>();
      }
    }
    return sums.size() == ids.size() && voids == 1 && !text.empty();
  }));
  for (int i = 0; i < 20; ++i) EXPECT_EQ(sums[ids[i]], i + 100);
  EXPECT_EQ(text, "text");
  EXPECT_FALSE(pool.next_result().has_value());
}

TEST(TaskPool, UncollectedResultsAreDroppedWithThePool) {
  auto token = std::make_shared<int>(0);
  {
    TaskPool pool(2);
    for (int i = 0; i < 8; ++i)
      (void)pool.spawn_with_result([](std::shared_ptr<int> t) -> Task<std::shared_ptr<int>> {
        co_return t;
      }(token));
    ASSERT_TRUE(eventually([&] { return token.use_count() == 9; }));
  }
  EXPECT_EQ(token.use_count(), 1);
}

}  // namespace
}  // namespace tesmo
