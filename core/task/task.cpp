/*
 * Puts a thread to sleep between polls of a future. The waiter and its waker's clones share one
 * reference-counted Parker. A wake sets its flag, and wait() sleeps until then and clears it.
 */
#include "core/task/task.hpp"

#include <atomic>
#include <condition_variable>
#include <mutex>

namespace tesmo {
namespace {

const WakerVTable NOOP_VTABLE = {
    [](void* data) { return data; },
    [](void*) {},
    [](void*) {},
    [](void*) {},
};

// Shared between the blocked thread and every waker cloned from it.
struct Parker {
  std::atomic<uint32_t> refs{1};
  std::mutex mutex;
  std::condition_variable cv;
  // Keeps a wake that comes before wait(), which then returns at once; several such wakes count as
  // one.
  bool woken = false;

  void unpark() {
    {
      std::lock_guard lock(mutex);
      woken = true;
    }
    cv.notify_one();
  }
  static void release(void* data) {
    auto* p = static_cast<Parker*>(data);
    if (p->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) delete p;
  }
};

const WakerVTable PARKER_VTABLE = {
    [](void* data) -> void* {
      static_cast<Parker*>(data)->refs.fetch_add(1, std::memory_order_relaxed);
      return data;
    },
    [](void* data) {
      static_cast<Parker*>(data)->unpark();
      // Waking by value uses up the waker's reference, so it goes only after unpark() is done with
      // the Parker.
      Parker::release(data);
    },
    [](void* data) { static_cast<Parker*>(data)->unpark(); },
    &Parker::release,
};

// Counted per thread, so different threads may each be in block_on.
thread_local int block_on_depth = 0;

}  // namespace

Waker Waker::noop() { return Waker(&NOOP_VTABLE, nullptr); }

namespace detail {

BlockingWaiter::BlockingWaiter() : waker_(&PARKER_VTABLE, new Parker) {
  if (block_on_depth++ > 0) fatal("block_on called from inside a future that block_on runs");
}

BlockingWaiter::~BlockingWaiter() { --block_on_depth; }

void BlockingWaiter::wait() {
  auto* p = static_cast<Parker*>(const_cast<void*>(waker_.data()));
  std::unique_lock lock(p->mutex);
  p->cv.wait(lock, [p] { return p->woken; });
  p->woken = false;
}

}  // namespace detail
}  // namespace tesmo
