/*
 * Blocks and wakes a channel's receiver through a condition variable that stays private to this
 * unit.
 */
#include "core/channel.hpp"

#include <condition_variable>

namespace tesmo::channel_detail {

struct Wakeup::Impl {
  std::condition_variable condition;
};

Wakeup::Wakeup() : impl_(std::make_unique<Impl>()) {}
// Defaulted here, where Impl is complete, because unique_ptr must be able to delete it.
Wakeup::~Wakeup() = default;

void Wakeup::wait(std::unique_lock<std::mutex>& lock, FunctionRef<bool()> ready) {
  // The predicate is tested before sleeping and after each wake-up, so spurious wake-ups do no
  // harm.
  impl_->condition.wait(lock, [&] { return ready(); });
}

void Wakeup::notify_one() { impl_->condition.notify_one(); }
void Wakeup::notify_all() { impl_->condition.notify_all(); }

}  // namespace tesmo::channel_detail
