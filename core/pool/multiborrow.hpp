// BorrowScope: shared and exclusive borrows of several objects of one pool at once, with every
// conflict reported as a PoolError instead of being ruled out up front. Borrows are counted in
// the records' borrow_count; the scope and its guards live on one thread.
//
// The scope holds the pool for its whole life: nothing else may use the pool meanwhile, and no
// guard may outlive the scope.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "core/pool/pool.hpp"
#include "core/result.hpp"
#include "core/type_id.hpp"

namespace tesmo {

// An object a typed borrow can ask for a component (or its own concrete type) by type id.
template <class T>
concept ComponentQuery = requires(T& object, const T& shared, const TypeId& id) {
  { shared.find_component(id) } -> std::convertible_to<const void*>;
  { object.find_component_mut(id) } -> std::convertible_to<void*>;
};

// A shared borrow; releasing it gives the borrow back.
template <class U>
class [[nodiscard]] BorrowRef {
 public:
  BorrowRef(BorrowRef&& other) noexcept
      : count_(std::exchange(other.count_, nullptr)), object_(other.object_) {}
  BorrowRef& operator=(BorrowRef&&) = delete;
  ~BorrowRef() {
    if (count_) --*count_;
  }

  const U& operator*() const { return *object_; }
  const U* operator->() const { return object_; }
  const U* get() const { return object_; }

 private:
  template <class, class>
  friend class BorrowScope;
  BorrowRef(int32_t* count, const U* object) : count_(count), object_(object) {}

  int32_t* count_;
  const U* object_;
};

// An exclusive borrow; releasing it gives the borrow back.
template <class U>
class [[nodiscard]] BorrowMut {
 public:
  BorrowMut(BorrowMut&& other) noexcept
      : count_(std::exchange(other.count_, nullptr)), object_(other.object_) {}
  BorrowMut& operator=(BorrowMut&&) = delete;
  ~BorrowMut() {
    if (count_) *count_ = 0;
  }

  U& operator*() const { return *object_; }
  U* operator->() const { return object_; }
  U* get() const { return object_; }

 private:
  template <class, class>
  friend class BorrowScope;
  BorrowMut(int32_t* count, U* object) : count_(count), object_(object) {}

  int32_t* count_;
  U* object_;
};

template <class T, class Payload>
class BorrowScope {
 public:
  using PoolType = Pool<T, Payload>;
  using Record = typename PoolType::Record;

  explicit BorrowScope(PoolType& pool) : pool_(pool) {}
  // Guards point into the scope's pool; the scope stays where it was made.
  BorrowScope(const BorrowScope&) = delete;
  BorrowScope& operator=(const BorrowScope&) = delete;
  ~BorrowScope() { end(); }

  Result<BorrowRef<T>, PoolError> try_get(Handle<T> handle) {
    Record* record = TESMO_TRY(shared_record(handle));
    ++record->borrow_count;
    return BorrowRef<T>(&record->borrow_count, record->payload.get());
  }

  Result<BorrowMut<T>, PoolError> try_get_mut(Handle<T> handle) {
    Record* record = TESMO_TRY(exclusive_record(handle));
    record->borrow_count = -1;
    return BorrowMut<T>(&record->borrow_count, record->payload.get());
  }

  // Typed forms: the borrow as above, then the object's own query for a component of type C.
  // An object without one gives the borrow straight back and the result is WrongType.
  template <class C>
    requires ComponentQuery<T>
  Result<BorrowRef<C>, PoolError> try_get_component(Handle<T> handle) {
    Record* record = TESMO_TRY(shared_record(handle));
    const void* component = std::as_const(*record->payload.get()).find_component(type_id_of<C>());
    if (!component) return Err{PoolError::of(PoolErrorKind::WrongType, handle)};
    ++record->borrow_count;
    return BorrowRef<C>(&record->borrow_count, static_cast<const C*>(component));
  }

  template <class C>
    requires ComponentQuery<T>
  Result<BorrowMut<C>, PoolError> try_get_component_mut(Handle<T> handle) {
    Record* record = TESMO_TRY(exclusive_record(handle));
    void* component = record->payload.get()->find_component_mut(type_id_of<C>());
    if (!component) return Err{PoolError::of(PoolErrorKind::WrongType, handle)};
    record->borrow_count = -1;
    return BorrowMut<C>(&record->borrow_count, static_cast<C*>(component));
  }

  // Frees the object, keeping its record out of reuse until the scope ends. A borrowed object
  // cannot be freed: its guard would be left pointing at nothing.
  Result<T, PoolError> free(Handle<T> handle) {
    Record* record = TESMO_TRY(exclusive_record(handle));
    T object = std::move(*record->payload.take());
    freed_.push_back(handle.index);
    return object;
  }

  // Hands the indices freed through the scope to the pool, in the order they were freed.
  void end() {
    for (uint32_t index : freed_) pool_.push_free_index(index);
    freed_.clear();
  }

 private:
  Result<Record*, PoolError> shared_record(Handle<T> handle) {
    if (handle.index >= pool_.records_.size())
      return Err{PoolError::invalid_index(handle.index)};
    Record& record = pool_.records_[handle.index];
    if (record.generation != handle.generation)
      return Err{PoolError::invalid_generation(handle.generation)};
    if (record.borrow_count < 0)
      return Err{PoolError::of(PoolErrorKind::AlreadyBorrowedMutably, handle)};
    if (!record.payload.is_some()) return Err{PoolError::of(PoolErrorKind::NoObject, handle)};
    if (record.borrow_count == INT32_MAX) [[unlikely]]
      pool_detail::fatal_too_many_shared_borrows(handle.index);
    return &record;
  }

  Result<Record*, PoolError> exclusive_record(Handle<T> handle) {
    if (handle.index >= pool_.records_.size())
      return Err{PoolError::invalid_index(handle.index)};
    Record& record = pool_.records_[handle.index];
    if (record.generation != handle.generation)
      return Err{PoolError::invalid_generation(handle.generation)};
    if (record.borrow_count > 0)
      return Err{PoolError::of(PoolErrorKind::AlreadyBorrowedImmutably, handle)};
    if (record.borrow_count < 0)
      return Err{PoolError::of(PoolErrorKind::AlreadyBorrowedMutably, handle)};
    if (!record.payload.is_some()) return Err{PoolError::of(PoolErrorKind::NoObject, handle)};
    return &record;
  }

  PoolType& pool_;
  std::vector<uint32_t> freed_;
};

template <class T, class Payload>
BorrowScope<T, Payload> Pool<T, Payload>::begin_borrow_scope() {
  return BorrowScope<T, Payload>(*this);
}

}  // namespace tesmo
