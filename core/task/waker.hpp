// Wakers: the handle by which a waiting task is scheduled to be polled again. A waker is a
// wake-operation table and a data pointer; two wakers are the same waker when both are equal,
// so a list of waiters can keep each task once however often it polls.
#pragma once

namespace tesmo {

struct WakerVTable {
  // Gives a data pointer for a new waker of the same task (usually the same pointer with one
  // more reference).
  void* (*clone)(void* data);
  // Wakes and releases this waker's reference.
  void (*wake)(void* data);
  void (*wake_by_ref)(void* data);
  void (*release)(void* data);
};

class Waker {
 public:
  // Takes over one reference to `data`.
  Waker(const WakerVTable* vtable, void* data) : vtable_(vtable), data_(data) {}
  Waker(const Waker& other) : vtable_(other.vtable_), data_(other.vtable_->clone(other.data_)) {}
  Waker(Waker&& other) noexcept : vtable_(other.vtable_), data_(other.data_) {
    other.vtable_ = nullptr;
  }
  Waker& operator=(Waker other) noexcept {
    swap(other);
    return *this;
  }
  ~Waker() {
    if (vtable_) vtable_->release(data_);
  }

  // Schedules the task; never polls it on the calling thread.
  void wake() && {
    const WakerVTable* vt = vtable_;
    vtable_ = nullptr;
    vt->wake(data_);
  }
  void wake_by_ref() const { vtable_->wake_by_ref(data_); }

  // Whether waking this waker and `other` wakes the same task.
  bool will_wake(const Waker& other) const {
    return vtable_ == other.vtable_ && data_ == other.data_;
  }
  const WakerVTable* vtable() const { return vtable_; }
  const void* data() const { return data_; }

  // A waker that does nothing, for polling outside any executor.
  static Waker noop();

 private:
  void swap(Waker& other) noexcept {
    const WakerVTable* vt = vtable_;
    void* d = data_;
    vtable_ = other.vtable_;
    data_ = other.data_;
    other.vtable_ = vt;
    other.data_ = d;
  }
  const WakerVTable* vtable_;
  void* data_;
};

// What a future is polled with: the waker to keep when it cannot finish yet.
struct Context {
  const Waker& waker;
};

}  // namespace tesmo
