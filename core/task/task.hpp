// Futures and coroutine tasks. A future is anything with `poll(Context&)` giving
// std::optional<T>: a value when ready, nothing while it waits (after keeping the context's
// waker to wake when it can go on). Task<T> is a C++20 coroutine that is such a future and can
// co_await any other. Tasks run on the TaskPool (task_pool.hpp) or, for the few blocking
// callers, under block_on.
#pragma once

#include <concepts>
#include <coroutine>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>

#include "core/fatal.hpp"
#include "core/task/waker.hpp"

namespace tesmo {

// The value of a void task.
using Done = std::monostate;

template <class T>
using Poll = std::optional<std::conditional_t<std::is_void_v<T>, Done, T>>;

template <class F>
concept Pollable = requires(F& f, Context& cx) {
  { f.poll(cx) };
};

template <Pollable F>
using PollOutput = typename decltype(std::declval<F&>().poll(std::declval<Context&>()))::value_type;

template <class T>
class Task;

namespace detail {

// The future a suspended task waits on, polled again before the task is resumed.
struct AwaitSlot {
  void* awaiter = nullptr;
  bool (*poll)(void* awaiter, Context& cx) = nullptr;
};

template <class T>
struct PromiseResult {
  std::optional<T> result;
  template <class U>
  void return_value(U&& v) {
    result.emplace(std::forward<U>(v));
  }
};
template <>
struct PromiseResult<void> {
  std::optional<Done> result;
  void return_void() { result.emplace(); }
};

template <class F>
struct PollAwaiter {
  F future;  // the future itself when awaited as a temporary, a reference otherwise
  std::optional<PollOutput<std::remove_reference_t<F>>> result;
  AwaitSlot* slot;
  Context* cx;

  bool await_ready() const noexcept { return false; }
  template <class P>
  bool await_suspend(std::coroutine_handle<P>) {
    if ((result = future.poll(*cx))) return false;
    *slot = AwaitSlot{this, [](void* self, Context& c) {
                        auto* a = static_cast<PollAwaiter*>(self);
                        return (a->result = a->future.poll(c)).has_value();
                      }};
    return true;
  }
  auto await_resume() { return std::move(*result); }
};

}  // namespace detail

template <class T>
class [[nodiscard]] Task {
 public:
  struct promise_type : detail::PromiseResult<T> {
    detail::AwaitSlot awaited;
    Context* cx = nullptr;

    Task get_return_object() {
      return Task(std::coroutine_handle<promise_type>::from_promise(*this));
    }
    std::suspend_always initial_suspend() noexcept { return {}; }
    std::suspend_always final_suspend() noexcept { return {}; }
    void unhandled_exception() { fatal("unhandled exception in a task"); }

    template <class F>
      requires Pollable<std::remove_reference_t<F>>
    auto await_transform(F&& f) {
      using Held = std::conditional_t<std::is_lvalue_reference_v<F>, F, std::remove_cvref_t<F>>;
      return detail::PollAwaiter<Held>{std::forward<F>(f), std::nullopt, &awaited, cx};
    }
  };

  Task(Task&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}
  Task& operator=(Task&& other) noexcept {
    if (this != &other) {
      destroy();
      handle_ = std::exchange(other.handle_, nullptr);
    }
    return *this;
  }
  Task(const Task&) = delete;
  Task& operator=(const Task&) = delete;
  ~Task() { destroy(); }

  // Runs the task until it finishes or waits. Polling a finished task is a broken invariant.
  Poll<T> poll(Context& cx) {
    if (!handle_ || handle_.done()) fatal("a finished task was polled again");
    promise_type& p = handle_.promise();
    if (p.awaited.poll) {
      if (!p.awaited.poll(p.awaited.awaiter, cx)) return std::nullopt;
      p.awaited = {};
    }
    p.cx = &cx;
    handle_.resume();
    p.cx = nullptr;
    if (handle_.done()) return std::move(p.result);
    return std::nullopt;
  }

 private:
  explicit Task(std::coroutine_handle<promise_type> h) : handle_(h) {}
  void destroy() {
    if (handle_) handle_.destroy();
    handle_ = nullptr;
  }
  std::coroutine_handle<promise_type> handle_;
};

// Waits one round: wakes its own waker and gives way, so other tasks run before it goes on.
class YieldNow {
 public:
  std::optional<Done> poll(Context& cx) {
    if (yielded_) return Done{};
    yielded_ = true;
    cx.waker.wake_by_ref();
    return std::nullopt;
  }

 private:
  bool yielded_ = false;
};
inline YieldNow yield_now() { return {}; }

namespace detail {
// Parks the calling thread until its waker is woken. Wakers made from it stay valid after it
// is gone (waking them then does nothing).
class BlockingWaiter {
 public:
  BlockingWaiter();
  ~BlockingWaiter();
  BlockingWaiter(const BlockingWaiter&) = delete;
  BlockingWaiter& operator=(const BlockingWaiter&) = delete;
  const Waker& waker() const { return waker_; }
  void wait();

 private:
  Waker waker_;
};
}  // namespace detail

// Polls `future` on the calling thread until it is ready, sleeping while it waits. Calling it
// again from inside a future it is running would never finish: that stops the program.
template <class F>
  requires Pollable<std::remove_reference_t<F>>
auto block_on(F&& future) {
  detail::BlockingWaiter waiter;
  Context cx{waiter.waker()};
  for (;;) {
    if (auto r = future.poll(cx)) return std::move(*r);
    waiter.wait();
  }
}

}  // namespace tesmo
