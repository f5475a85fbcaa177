// The timed lock for shared engine state. lock_with_timeout never waits for ever: a lock not
// had within the lock timeout (10 s) stops the program with "lock timeout", so a deadlock ends
// with a clear cause instead of a frozen process.
//
// Two mutex kinds, one lock_with_timeout form each:
//   Mutex<T>        the engine's own mutex; an uncontended lock is one compare-and-swap and
//                   reads no clock, a contended one sleeps until unlocked or the deadline.
//   PoisonMutex<T>  remembers that a holder was unwound by an exception; only ever tried, with
//                   yields between tries. The sound engine's state uses it.
// Neither is reentrant: locking a mutex the thread already holds waits out the timeout.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <exception>
#include <mutex>
#include <utility>

namespace tesmo {

class DebugFormatter;

inline constexpr std::chrono::seconds LOCK_TIMEOUT{10};

// The timeout every lock_with_timeout without an explicit one uses; LOCK_TIMEOUT unless a test
// shortens it. Read only on the contended path.
std::chrono::nanoseconds lock_timeout();
void set_lock_timeout(std::chrono::nanoseconds timeout);

// Sets the lock timeout for a scope and restores the previous one after.
class ScopedLockTimeout {
 public:
  explicit ScopedLockTimeout(std::chrono::nanoseconds timeout) : previous_(lock_timeout()) {
    set_lock_timeout(timeout);
  }
  ~ScopedLockTimeout() { set_lock_timeout(previous_); }
  ScopedLockTimeout(const ScopedLockTimeout&) = delete;
  ScopedLockTimeout& operator=(const ScopedLockTimeout&) = delete;

 private:
  std::chrono::nanoseconds previous_;
};

// Lock word over a futex: 0 free, 1 held, 2 held with possible sleepers.
class RawMutex {
 public:
  using Clock = std::chrono::steady_clock;

  RawMutex() = default;
  RawMutex(const RawMutex&) = delete;
  RawMutex& operator=(const RawMutex&) = delete;

  bool try_lock() {
    uint32_t expected = 0;
    return word_.compare_exchange_strong(expected, 1, std::memory_order_acquire,
                                         std::memory_order_relaxed);
  }
  // Spins briefly, then sleeps until the lock is had (true) or the deadline passes (false).
  bool try_lock_until(Clock::time_point deadline);
  void unlock() {
    if (word_.exchange(0, std::memory_order_release) == 2) wake_one();
  }

  // How many locks have gone past the fast path since the process started (for tests that
  // check the uncontended path stays on it).
  static uint64_t contended_count();

 private:
  void wake_one();

  std::atomic<uint32_t> word_{0};
};

// Stops the program with "lock timeout".
[[noreturn]] void fatal_lock_timeout();
[[noreturn]] void fatal_lock_poisoned();

namespace lock_detail {
// The contended path of lock_with_timeout: reads the clock once and waits up to `timeout`.
void lock_slow(RawMutex& raw, std::chrono::nanoseconds timeout);
// The retry loop of the poisoning mutex's lock_with_timeout.
void lock_poison_slow(std::mutex& raw, std::chrono::nanoseconds timeout);
}  // namespace lock_detail

template <class T>
class Mutex;
template <class T>
class MutexGuard;
template <class T>
MutexGuard<T> lock_with_timeout(Mutex<T>& mutex, std::chrono::nanoseconds timeout);
template <class T>
MutexGuard<T> lock_with_timeout(Mutex<T>& mutex);

template <class T>
class Mutex {
 public:
  template <class... Args>
  explicit Mutex(Args&&... args) : value_(std::forward<Args>(args)...) {}
  Mutex(const Mutex&) = delete;
  Mutex& operator=(const Mutex&) = delete;

 private:
  template <class U>
  friend MutexGuard<U> lock_with_timeout(Mutex<U>& mutex, std::chrono::nanoseconds timeout);
  template <class U>
  friend MutexGuard<U> lock_with_timeout(Mutex<U>& mutex);
  friend class MutexGuard<T>;
  template <class U>
  friend void debug_form(DebugFormatter& f, const Mutex<U>& mutex);

  // Mutable so that printing a shared mutex can try its lock.
  mutable RawMutex raw_;
  T value_;
};

template <class T>
class [[nodiscard]] MutexGuard {
 public:
  MutexGuard(MutexGuard&& other) noexcept : mutex_(std::exchange(other.mutex_, nullptr)) {}
  MutexGuard& operator=(MutexGuard&&) = delete;
  ~MutexGuard() {
    if (mutex_) mutex_->raw_.unlock();
  }

  T& operator*() const { return mutex_->value_; }
  T* operator->() const { return &mutex_->value_; }

 private:
  template <class U>
  friend MutexGuard<U> lock_with_timeout(Mutex<U>& mutex, std::chrono::nanoseconds timeout);
  template <class U>
  friend MutexGuard<U> lock_with_timeout(Mutex<U>& mutex);
  explicit MutexGuard(Mutex<T>& mutex) : mutex_(&mutex) {}

  Mutex<T>* mutex_;
};

template <class T>
MutexGuard<T> lock_with_timeout(Mutex<T>& mutex, std::chrono::nanoseconds timeout) {
  if (!mutex.raw_.try_lock()) lock_detail::lock_slow(mutex.raw_, timeout);
  return MutexGuard<T>(mutex);
}

template <class T>
MutexGuard<T> lock_with_timeout(Mutex<T>& mutex) {
  if (!mutex.raw_.try_lock()) lock_detail::lock_slow(mutex.raw_, lock_timeout());
  return MutexGuard<T>(mutex);
}

template <class T>
class PoisonGuard;

template <class T>
class PoisonMutex {
 public:
  template <class... Args>
  explicit PoisonMutex(Args&&... args) : value_(std::forward<Args>(args)...) {}
  PoisonMutex(const PoisonMutex&) = delete;
  PoisonMutex& operator=(const PoisonMutex&) = delete;

  bool is_poisoned() const { return poisoned_.load(std::memory_order_relaxed); }

 private:
  template <class U>
  friend PoisonGuard<U> lock_with_timeout(PoisonMutex<U>& mutex,
                                          std::chrono::nanoseconds timeout);
  friend class PoisonGuard<T>;
  template <class U>
  friend void debug_form(DebugFormatter& f, const PoisonMutex<U>& mutex);

  // Mutable so that printing a shared mutex can try its lock.
  mutable std::mutex raw_;
  std::atomic<bool> poisoned_{false};
  T value_;
};

template <class T>
class [[nodiscard]] PoisonGuard {
 public:
  PoisonGuard(PoisonGuard&& other) noexcept
      : mutex_(std::exchange(other.mutex_, nullptr)), exceptions_(other.exceptions_) {}
  PoisonGuard& operator=(PoisonGuard&&) = delete;
  ~PoisonGuard() {
    if (!mutex_) return;
    // Released by unwinding: the value may be half-changed, so later lockers are told.
    if (std::uncaught_exceptions() > exceptions_)
      mutex_->poisoned_.store(true, std::memory_order_relaxed);
    mutex_->raw_.unlock();
  }

  T& operator*() const { return mutex_->value_; }
  T* operator->() const { return &mutex_->value_; }

 private:
  template <class U>
  friend PoisonGuard<U> lock_with_timeout(PoisonMutex<U>& mutex,
                                          std::chrono::nanoseconds timeout);
  explicit PoisonGuard(PoisonMutex<T>& mutex)
      : mutex_(&mutex), exceptions_(std::uncaught_exceptions()) {}

  PoisonMutex<T>* mutex_;
  int exceptions_;
};

template <class T>
PoisonGuard<T> lock_with_timeout(PoisonMutex<T>& mutex, std::chrono::nanoseconds timeout) {
  lock_detail::lock_poison_slow(mutex.raw_, timeout);
  if (mutex.is_poisoned()) {
    mutex.raw_.unlock();
    fatal_lock_poisoned();
  }
  return PoisonGuard<T>(mutex);
}

template <class T>
PoisonGuard<T> lock_with_timeout(PoisonMutex<T>& mutex) {
  return lock_with_timeout(mutex, lock_timeout());
}

}  // namespace tesmo
