/*
 * Checks the debug text of both kinds of mutex and of a channel sender. Printing shows the data of
 * a free mutex and a placeholder for a held one, and it must give back a lock it took. Several
 * tests therefore print first and lock with a short limit afterwards.
 */
#include <gtest/gtest.h>

#include "core/channel_debug.hpp"
#include "core/safelock_debug.hpp"

namespace tesmo {
namespace {

TEST(MutexDebug, ShowsDataOrLockedPlaceholder) {
  Mutex<int32_t> mutex(3);
  EXPECT_EQ(debug_text_of(mutex), "Mutex { data: 3 }");
  // Passing true asks for the long form, with one field per line and a comma after each.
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

TEST(MutexDebug, PoisoningMutexShowsItsFlagAndEndsOpen) {
  PoisonMutex<int32_t> mutex(3);
  EXPECT_EQ(debug_text_of(mutex), "Mutex { data: 3, poisoned: false, .. }");
  EXPECT_EQ(debug_text_of(mutex, true), "Mutex {\n    data: 3,\n    poisoned: false,\n    ..\n}");
  {
    PoisonGuard<int32_t> held = lock_with_timeout(mutex, std::chrono::milliseconds(100));
    // The poison flag stays readable while the data is locked.
    EXPECT_EQ(debug_text_of(mutex), "Mutex { data: <locked>, poisoned: false, .. }");
  }
  // Unwinding out of a holder poisons it; the data still shows.
  try {
    PoisonGuard<int32_t> held = lock_with_timeout(mutex, std::chrono::milliseconds(100));
    *held = 4;
    throw 1;
  } catch (int) {
  }
  // Printing accepts a poisoned mutex, although lock_with_timeout would end the process on it. The
  // 4 written before the throw is kept.
  EXPECT_EQ(debug_text_of(mutex), "Mutex { data: 4, poisoned: true, .. }");
}

TEST(ChannelDebug, SenderShowsNothingOfWhatItHolds) {
  auto [sender, receiver] = make_channel<int32_t>();
  ASSERT_TRUE(sender.send(5).is_ok());
  EXPECT_EQ(debug_text_of(sender), "Sender { .. }");
  // With no field to show, the long form stays on one line too.
  EXPECT_EQ(debug_text_of(sender, true), "Sender { .. }");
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
  // Would end the process if one of the prints above had kept the lock.
  PoisonGuard<int32_t> again = lock_with_timeout(mutex, std::chrono::milliseconds(1));
  EXPECT_EQ(*again, 3);
}

}  // namespace
}  // namespace tesmo
