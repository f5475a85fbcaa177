#include "core/safelock.hpp"

#include <gtest/gtest.h>

#include <chrono>

namespace tesmo {
namespace {

using Clock = std::chrono::steady_clock;

// The one test that waits out the real timeout.
TEST(SafeLockSlowDeathTest, RelockingFromTheOwnerStopsAfterTenSeconds) {
  auto relock = [] {
    Mutex<int> mutex(0);
    auto first = lock_with_timeout(mutex);
    auto second = lock_with_timeout(mutex);
  };
  auto start = Clock::now();
  EXPECT_DEATH(relock(), "^lock timeout\n$");
  auto waited = Clock::now() - start;
  EXPECT_GE(waited, std::chrono::seconds(10));
  EXPECT_LT(waited, std::chrono::seconds(14));
}

}  // namespace
}  // namespace tesmo
