// An unbounded multi-producer, single-consumer channel. Senders are copied freely; a send never
// waits, and fails (handing the value back) once the receiver is gone. The receiver sees the
// end of the channel once every sender is gone and the queue is drained.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "core/function_ref.hpp"
#include "core/result.hpp"

namespace tesmo {

// A send on a channel whose receiver is gone; carries the value that was not sent.
template <class T>
struct SendError {
  T value;
  std::string message() const { return "sending on a closed channel"; }
};

enum class TryRecvError : uint8_t {
  Empty,         // nothing queued, senders remain
  Disconnected,  // nothing queued and every sender is gone
};

namespace channel_detail {
// The receiver's wake-up. Out of line so that every unit that logs (the log holds a sender) does
// not parse <condition_variable>; the wait and the notifications are library calls either way.
class Wakeup {
 public:
  Wakeup();
  Wakeup(const Wakeup&) = delete;
  Wakeup& operator=(const Wakeup&) = delete;
  ~Wakeup();

  // Called with `lock` held on the mutex the senders lock; returns once `ready()` holds.
  void wait(std::unique_lock<std::mutex>& lock, FunctionRef<bool()> ready);
  void notify_one();
  void notify_all();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

template <class T>
struct State {
  std::mutex mutex;
  Wakeup ready;
  std::deque<T> queue;
  // Counted outside the lock: senders are copied far more often than they send (a scene hands
  // each node's fields a copy as it connects them). Only the last one gone takes the lock, so
  // that a receiver about to wait sees the count or is woken.
  std::atomic<size_t> senders = 1;
  bool receiver_alive = true;
};
}  // namespace channel_detail

template <class T>
class Receiver;

template <class T>
class Sender {
 public:
  Sender(const Sender& other) : state_(other.state_) {
    // The copied sender holds a count of its own until this one is made.
    if (state_) state_->senders.fetch_add(1, std::memory_order_relaxed);
  }
  Sender(Sender&& other) noexcept = default;
  Sender& operator=(Sender other) noexcept {
    std::swap(state_, other.state_);
    return *this;
  }
  ~Sender() { release(); }

  Result<void, SendError<T>> send(T value) const {
    {
      std::lock_guard lock(state_->mutex);
      if (!state_->receiver_alive) return Err{SendError<T>{std::move(value)}};
      state_->queue.push_back(std::move(value));
    }
    state_->ready.notify_one();
    return {};
  }
  // The values sent in turn under one lock and with one wake-up, for a sender with several at
  // hand: the receiver sees what a send of each would give it. Once the receiver is gone none is
  // sent, and all are handed back.
  template <size_t N>
  Result<void, SendError<std::array<T, N>>> send_all(std::array<T, N> values) const {
    {
      std::lock_guard lock(state_->mutex);
      if (!state_->receiver_alive) return Err{SendError<std::array<T, N>>{std::move(values)}};
      for (T& value : values) state_->queue.push_back(std::move(value));
    }
    state_->ready.notify_one();
    return {};
  }
  bool same_channel(const Sender& other) const { return state_ == other.state_; }

 private:
  template <class U>
  friend std::pair<Sender<U>, Receiver<U>> make_channel();
  explicit Sender(std::shared_ptr<channel_detail::State<T>> state) : state_(std::move(state)) {}

  void release() {
    if (!state_) return;
    if (state_->senders.fetch_sub(1, std::memory_order_acq_rel) == 1) {
      // A receiver checks the count with the lock held and waits releasing it: taken here, the
      // wake-up cannot fall between its check and its wait.
      { std::lock_guard lock(state_->mutex); }
      state_->ready.notify_all();
    }
    state_.reset();
  }

  std::shared_ptr<channel_detail::State<T>> state_;
};

template <class T>
class Receiver {
 public:
  Receiver(Receiver&&) noexcept = default;
  Receiver& operator=(Receiver&& other) noexcept {
    close();
    state_ = std::move(other.state_);
    return *this;
  }
  ~Receiver() { close(); }

  // Waits for the next value; none once every sender is gone and nothing is queued.
  std::optional<T> recv() {
    std::unique_lock lock(state_->mutex);
    state_->ready.wait(lock, [&] { return !state_->queue.empty() || state_->senders == 0; });
    return pop_locked();
  }

  Result<T, TryRecvError> try_recv() {
    std::lock_guard lock(state_->mutex);
    if (state_->queue.empty()) return Err{state_->senders == 0 ? TryRecvError::Disconnected : TryRecvError::Empty};
    // Built straight from the queued value: a detour through an optional leaves a copy the
    // optimiser cannot follow into a variant message's alternatives.
    Result<T, TryRecvError> value(std::move(state_->queue.front()));
    state_->queue.pop_front();
    return value;
  }

 private:
  template <class U>
  friend std::pair<Sender<U>, Receiver<U>> make_channel();
  explicit Receiver(std::shared_ptr<channel_detail::State<T>> state) : state_(std::move(state)) {}

  std::optional<T> pop_locked() {
    if (state_->queue.empty()) return std::nullopt;
    std::optional<T> value(std::move(state_->queue.front()));
    state_->queue.pop_front();
    return value;
  }

  // Later sends fail; values still queued are dropped here, on the receiver's thread.
  void close() {
    if (!state_) return;
    std::deque<T> dropped;
    {
      std::lock_guard lock(state_->mutex);
      state_->receiver_alive = false;
      dropped.swap(state_->queue);
    }
    state_.reset();
  }

  std::shared_ptr<channel_detail::State<T>> state_;
};

template <class T>
std::pair<Sender<T>, Receiver<T>> make_channel() {
  auto state = std::make_shared<channel_detail::State<T>>();
  return {Sender<T>(state), Receiver<T>(state)};
}

}  // namespace tesmo
