/*
 * Checks locking with a time limit on both kinds of mutex. When the limit passes,
 * lock_with_timeout ends the process, while try_lock_for returns an empty optional. Where a second
 * thread holds the lock, it sets an atomic flag after locking and the main thread spins on that
 * flag, so the main thread asks only once the lock is taken.
 */
#include "core/safelock.hpp"

#include "core/fatal.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace tesmo {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

TEST(SafeLock, UncontendedLockStaysOnTheFastPath) {
  Mutex<int> mutex(1);
  // The counter belongs to the class and not to this mutex, so only its change is compared.
  uint64_t before = RawMutex::contended_count();
  for (int i = 0; i < 1000; ++i) {
    auto guard = lock_with_timeout(mutex);
    ++*guard;
  }
  EXPECT_EQ(RawMutex::contended_count(), before);
  EXPECT_EQ(*lock_with_timeout(mutex), 1001);
}

TEST(SafeLock, WaitsForAHolderThatLetsGoInTime) {
  Mutex<std::string> mutex("before");
  std::atomic<bool> held{false};
  std::thread holder([&] {
    auto guard = lock_with_timeout(mutex);
    held = true;
    std::this_thread::sleep_for(300ms);
    *guard = "after";
  });
  while (!held) std::this_thread::yield();
  auto start = Clock::now();
  auto guard = lock_with_timeout(mutex, 5s);
  auto waited = Clock::now() - start;
  EXPECT_EQ(*guard, "after");
  // Less than the holder's 300 ms, because part of that sleep may pass before the clock is read.
  EXPECT_GE(waited, 250ms);
  EXPECT_LT(waited, 3s);
  holder.join();
}

TEST(SafeLock, TryLockForGivesUpOnAHolderThatStays) {
  Mutex<int> mutex(7);
  {
    // The block frees the lock before the holder starts; otherwise the holder could not take it
    // and the flag would stay unset.
    auto free = try_lock_for(mutex, 1ms);
    ASSERT_TRUE(free.has_value());
    EXPECT_EQ(**free, 7);
  }
  std::atomic<bool> held{false}, release{false};
  std::thread holder([&] {
    auto guard = lock_with_timeout(mutex);
    held = true;
    while (!release) std::this_thread::yield();
  });
  while (!held) std::this_thread::yield();
  auto start = Clock::now();
  EXPECT_FALSE(try_lock_for(mutex, 20ms).has_value());
  EXPECT_GE(Clock::now() - start, 15ms);
  // Has to come before the join, since the holder spins until it sees this flag.
  release = true;
  holder.join();
  EXPECT_TRUE(try_lock_for(mutex, 1ms).has_value());
}

TEST(SafeLock, ExcludesUnderContention) {
  Mutex<int64_t> counter(0);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 20000; ++i) {
        auto guard = lock_with_timeout(counter);
        // A read-modify-write split in two, so a lost exclusion shows as a lost count.
        int64_t value = *guard;
        *guard = value + 1;
      }
    });
  for (auto& t : threads) t.join();
  // Four threads add 20000 each, which makes 80000 if no update is lost.
  EXPECT_EQ(*lock_with_timeout(counter), 80000);
}

TEST(SafeLock, PoisonMutexLocksAndWaits) {
  PoisonMutex<int> mutex(0);
  std::atomic<bool> held{false};
  std::thread holder([&] {
    auto guard = lock_with_timeout(mutex);
    held = true;
    std::this_thread::sleep_for(200ms);
    *guard = 7;
  });
  while (!held) std::this_thread::yield();
  EXPECT_EQ(*lock_with_timeout(mutex, 5s), 7);
  holder.join();
  // Poisoning comes from unwinding; a holder that returns normally leaves the flag clear.
  EXPECT_FALSE(mutex.is_poisoned());
}

class SafeLockDeathTest : public ::testing::Test {
 protected:
  // In this style the child process starts the test binary anew instead of going on from a bare
  // fork, which matters for tests that run threads.
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_F(SafeLockDeathTest, RelockingFromTheOwnerTimesOut) {
  auto relock = [] {
    // Lowers the limit for calls that pass none. It is declared first so that it is still in force
    // at both locks.
    ScopedLockTimeout short_timeout(100ms);
    Mutex<int> mutex(0);
    auto first = lock_with_timeout(mutex);
    auto second = lock_with_timeout(mutex);
  };
  // The anchors demand that the message is the entire output, with nothing before or after it.
  EXPECT_DEATH(relock(), "^lock timeout\n$");
}

TEST_F(SafeLockDeathTest, HolderThatKeepsTheLockStopsTheWaiterAfterTheTimeout) {
  auto wait_out = [] {
    Mutex<int> mutex(0);
    std::atomic<bool> held{false};
    std::thread holder([&] {
      auto guard = lock_with_timeout(mutex);
      held = true;
      // Far longer than the waiter's 200 ms, so the limit passes while the lock is still held.
      std::this_thread::sleep_for(10s);
    });
    while (!held) std::this_thread::yield();
    auto start = Clock::now();
    {
      auto guard = lock_with_timeout(mutex, 200ms);
    }
    // Not reached; if it were, the message would say how long the lock took.
    fatal("locked after " + std::to_string((Clock::now() - start) / 1ms) + " ms");
  };
  auto start = Clock::now();
  EXPECT_DEATH(wait_out(), "^lock timeout\n$");
  // Only a lower bound is checked, as the measured time also includes starting the child process.
  EXPECT_GE(Clock::now() - start, 200ms);
}

TEST_F(SafeLockDeathTest, PoisonMutexTimesOutAndStopsWhenPoisoned) {
  auto relock = [] {
    PoisonMutex<int> mutex(0);
    auto first = lock_with_timeout(mutex, 100ms);
    auto second = lock_with_timeout(mutex, 100ms);
  };
  EXPECT_DEATH(relock(), "^lock timeout\n$");

  PoisonMutex<int> mutex(0);
  try {
    // The exception destroys the guard during unwinding, and this is what poisons the mutex.
    auto guard = lock_with_timeout(mutex);
    throw 1;
  } catch (int) {
  }
  ASSERT_TRUE(mutex.is_poisoned());
  // Stops at once: a 10 s timeout would be far past the death test's patience otherwise.
  auto start = Clock::now();
  EXPECT_DEATH((void)lock_with_timeout(mutex), "poisoned lock");
  EXPECT_LT(Clock::now() - start, 5s);
}

}  // namespace
}  // namespace tesmo
