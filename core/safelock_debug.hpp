// Debug text of the engine's mutexes: Mutex { data: ... } with the value while the lock can be had
// at once, else Mutex { data: <locked> }. The lock is only tried, so printing a mutex that the
// printing thread itself holds shows the placeholder instead of waiting out the lock timeout.
#pragma once

#include "core/reflect/reflect_impl.hpp"
#include "core/safelock.hpp"

namespace tesmo {

namespace safelock_detail {
// The "data" field: the value while the lock can be had at once, else the placeholder.
template <class Lock, class T>
void debug_data(DebugRecord& record, Lock& lock, const T& value) {
  if (lock.try_lock()) {
    record.field("data", [&](DebugFormatter& g) { debug_value(g, value); });
    lock.unlock();
  } else {
    record.field("data", [](DebugFormatter& g) { g.write("<locked>"); });
  }
}
}  // namespace safelock_detail

template <class T>
void debug_form(DebugFormatter& f, const Mutex<T>& mutex) {
  DebugRecord record(f, "Mutex");
  safelock_detail::debug_data(record, mutex.raw_, mutex.value_);
  record.finish();
}

// Mutex { data: ..., poisoned: false, .. }: a poisoned mutex still shows its data.
template <class T>
void debug_form(DebugFormatter& f, const PoisonMutex<T>& mutex) {
  DebugRecord record(f, "Mutex");
  safelock_detail::debug_data(record, mutex.raw_, mutex.value_);
  record.field("poisoned", [&](DebugFormatter& g) { debug_bool(g, mutex.is_poisoned()); });
  record.finish_non_exhaustive();
}

}  // namespace tesmo
