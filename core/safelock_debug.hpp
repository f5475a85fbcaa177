// Debug text of the engine's mutexes: Mutex { data: ... } with the value while the lock can be
// had at once, else Mutex { data: <locked> }; the poisoning mutex adds its flag and ends in "..":
// Mutex { data: 3, poisoned: false, .. }. The lock is only tried, so printing a mutex that the
// printing thread itself holds shows the placeholder instead of waiting out the lock timeout.
#pragma once

#include "core/reflect/reflect_impl.hpp"
#include "core/safelock.hpp"

namespace tesmo {

namespace lock_detail {
// The "data" field: the value while `raw` can be locked at once, else the placeholder.
template <class Raw, class T>
void debug_locked_data(DebugRecord& record, Raw& raw, const T& value) {
  if (raw.try_lock()) {
    record.field("data", [&](DebugFormatter& g) { debug_value(g, value); });
    raw.unlock();
  } else {
    record.field("data", [](DebugFormatter& g) { g.write("<locked>"); });
  }
}
}  // namespace lock_detail

template <class T>
void debug_form(DebugFormatter& f, const Mutex<T>& mutex) {
  DebugRecord record(f, "Mutex");
  lock_detail::debug_locked_data(record, mutex.raw_, mutex.value_);
  record.finish();
}

template <class T>
void debug_form(DebugFormatter& f, const PoisonMutex<T>& mutex) {
  DebugRecord record(f, "Mutex");
  // A poisoned lock still shows its data.
  lock_detail::debug_locked_data(record, mutex.raw_, mutex.value_);
  bool poisoned = mutex.is_poisoned();
  record.field("poisoned", [&](DebugFormatter& g) { debug_value(g, poisoned); });
  record.finish_non_exhaustive();
}

}  // namespace tesmo
