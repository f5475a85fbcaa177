// The engine's pool of worker threads. Spawned futures are polled on the workers until they
// finish; a future that waits is polled again only after its waker is woken, on a worker,
// never inside the call that wakes it.
#pragma once

#include <cstddef>
#include <memory>
#include <type_traits>
#include <utility>

#include "core/task/task.hpp"

namespace tesmo {

namespace task_detail {
struct PoolShared;
// A spawned future with its type erased.
class Job {
 public:
  virtual ~Job() = default;
  virtual bool poll(Context& cx) = 0;  // true when finished
};
template <class F>
class FutureJob final : public Job {
 public:
  explicit FutureJob(F&& f) : future_(std::move(f)) {}
  bool poll(Context& cx) override { return future_.poll(cx).has_value(); }

 private:
  F future_;
};
}  // namespace task_detail

class TaskPool {
 public:
  // One worker per logical processor when `workers` is 0 (one when the system reports none).
  explicit TaskPool(size_t workers = 0);
  // Stops the workers after the poll each is in, then drops every unfinished future (queued or
  // waiting); wakers still held elsewhere stay valid and wake nothing.
  ~TaskPool();
  TaskPool(const TaskPool&) = delete;
  TaskPool& operator=(const TaskPool&) = delete;

  // Has `future` polled on the workers until it finishes. Its result is dropped.
  template <class F>
    requires Pollable<std::remove_reference_t<F>>
  void spawn_task(F&& future) {
    spawn_job(std::make_unique<task_detail::FutureJob<std::remove_cvref_t<F>>>(
        std::forward<F>(future)));
  }

  size_t worker_count() const { return worker_count_; }

  // The number of logical processors, at least 1.
  static size_t default_worker_count();

 private:
  void spawn_job(std::unique_ptr<task_detail::Job> job);

  std::shared_ptr<task_detail::PoolShared> shared_;
  size_t worker_count_;
};

}  // namespace tesmo
