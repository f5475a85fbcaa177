#include "core/safelock.hpp"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <thread>

#include "core/fatal.hpp"

namespace tesmo {
namespace {

std::atomic<int64_t> g_timeout_ns{std::chrono::nanoseconds(LOCK_TIMEOUT).count()};
std::atomic<uint64_t> g_contended{0};

// Sleeps while *word == expected, until woken or the absolute monotonic deadline passes.
void futex_wait_until(std::atomic<uint32_t>* word, uint32_t expected,
                      RawMutex::Clock::time_point deadline) {
  auto since_epoch = deadline.time_since_epoch();
  auto secs = std::chrono::duration_cast<std::chrono::seconds>(since_epoch);
  timespec ts{};
  ts.tv_sec = static_cast<time_t>(secs.count());
  ts.tv_nsec = static_cast<long>(std::chrono::nanoseconds(since_epoch - secs).count());
  // FUTEX_WAIT_BITSET takes an absolute CLOCK_MONOTONIC time, which steady_clock reads on Linux.
  syscall(SYS_futex, reinterpret_cast<uint32_t*>(word), FUTEX_WAIT_BITSET | FUTEX_PRIVATE_FLAG,
          expected, &ts, nullptr, FUTEX_BITSET_MATCH_ANY);
}

}  // namespace

std::chrono::nanoseconds lock_timeout() {
  return std::chrono::nanoseconds(g_timeout_ns.load(std::memory_order_relaxed));
}

void set_lock_timeout(std::chrono::nanoseconds timeout) {
  g_timeout_ns.store(timeout.count(), std::memory_order_relaxed);
}

uint64_t RawMutex::contended_count() { return g_contended.load(std::memory_order_relaxed); }

bool RawMutex::try_lock_until(Clock::time_point deadline) {
  g_contended.fetch_add(1, std::memory_order_relaxed);
  // A lock held for a few instructions is usually free again before a sleep would pay off.
  for (int spin = 0; spin < 100; ++spin) {
    uint32_t expected = 0;
    if (word_.load(std::memory_order_relaxed) == 0 &&
        word_.compare_exchange_weak(expected, 1, std::memory_order_acquire,
                                    std::memory_order_relaxed))
      return true;
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
  }
  // From here on the word says 2 while anyone may sleep on it, so unlock knows to wake.
  while (word_.exchange(2, std::memory_order_acquire) != 0) {
    if (Clock::now() >= deadline) return false;
    futex_wait_until(&word_, 2, deadline);
  }
  return true;
}

void RawMutex::wake_one() {
  syscall(SYS_futex, reinterpret_cast<uint32_t*>(&word_), FUTEX_WAKE | FUTEX_PRIVATE_FLAG, 1,
          nullptr, nullptr, 0);
}

void fatal_lock_timeout() { fatal("lock timeout"); }

void fatal_lock_poisoned() {
  fatal("poisoned lock: a thread was unwound while it held this mutex");
}

namespace lock_detail {

void lock_slow(RawMutex& raw, std::chrono::nanoseconds timeout) {
  auto deadline = RawMutex::Clock::now() + timeout;
  if (!raw.try_lock_until(deadline)) fatal_lock_timeout();
}

void lock_poison_slow(std::mutex& raw, std::chrono::nanoseconds timeout) {
  const auto start = RawMutex::Clock::now();
  while (!raw.try_lock()) {
    std::this_thread::yield();
    auto elapsed = RawMutex::Clock::now() - start;
    if (elapsed < RawMutex::Clock::duration::zero()) elapsed = {};
    // Exactly the timeout still gets one more try.
    if (elapsed > timeout) fatal_lock_timeout();
  }
}

}  // namespace lock_detail
}  // namespace tesmo
