#include <gtest/gtest.h>

#include "core/safelock_debug.hpp"

namespace tesmo {
namespace {

TEST(MutexDebug, ShowsDataOrLockedPlaceholder) {
  Mutex<int32_t> mutex(3);
  EXPECT_EQ(debug_text_of(mutex), "Mutex { data: 3 }");
  EXPECT_EQ(debug_text_of(mutex, true), "Mutex {\n    data: 3,\n}");
  {
    // Held by this thread: printing must not wait out the lock timeout.
    MutexGuard<int32_t> held = lock_with_timeout(mutex);
    EXPECT_EQ(debug_text_of(mutex), "Mutex { data: <locked> }");
  }
  // Printing released the lock again.
  MutexGuard<int32_t> again = lock_with_timeout(mutex, std::chrono::milliseconds(1));
  EXPECT_EQ(*again, 3);
}

}  // namespace
}  // namespace tesmo

namespace tesmo {
namespace {

TEST(PoisonMutexDebug, ShowsDataPoisonFlagAndLockedPlaceholder) {
  PoisonMutex<int32_t> mutex(3);
  EXPECT_EQ(debug_text_of(mutex), "Mutex { data: 3, poisoned: false, .. }");
  {
    PoisonGuard<int32_t> held = lock_with_timeout(mutex, std::chrono::milliseconds(1));
    EXPECT_EQ(debug_text_of(mutex), "Mutex { data: <locked>, poisoned: false, .. }");
  }
  PoisonGuard<int32_t> again = lock_with_timeout(mutex, std::chrono::milliseconds(1));
  EXPECT_EQ(*again, 3);
}

}  // namespace
}  // namespace tesmo
