// Handles a layer must resolve: one that does not is a broken invariant of the machine, and stops
// the program with the pool's fixed text. Private to the machine's .cpp files.
#pragma once

#include "core/fatal.hpp"
#include "core/pool/pool.hpp"

namespace tesmo {

template <class T>
T& must_resolve(Pool<T>& pool, Handle<T> handle) {
  auto r = pool.try_borrow_mut(handle);
  if (r.is_err()) fatal("The handle must be valid!");
  return *r.value();
}

template <class T>
const T& must_resolve(const Pool<T>& pool, Handle<T> handle) {
  auto r = pool.try_borrow(handle);
  if (r.is_err()) fatal("The handle must be valid!");
  return *r.value();
}

}  // namespace tesmo
