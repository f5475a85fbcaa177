// The engine's pool of worker threads. Spawned futures are polled on the workers until they
// finish; a future that waits is polled again only after its waker is woken, on a worker,
// never inside the call that wakes it.
#pragma once

#include <cstddef>
#include <memory>
#include <type_traits>
#include <utility>

#include "core/channel.hpp"
#include "core/safelock.hpp"
#include "core/task/task.hpp"
#include "core/task/task_result.hpp"
#include "core/uuid.hpp"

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
// A future whose value goes back to the pool's owner as a TaskResult.
template <class F>
class ResultJob final : public Job {
 public:
  ResultJob(F&& f, Uuid id, Sender<TaskResult> results)
      : future_(std::move(f)), id_(id), results_(std::move(results)) {}
  bool poll(Context& cx) override {
    auto value = future_.poll(cx);
    if (!value) return false;
    // A receiver that is gone (the pool shutting down) drops the result.
    (void)results_.send(TaskResult{id_, TaskPayload::make(std::move(*value))});
    return true;
  }

 private:
  F future_;
  Uuid id_;
  Sender<TaskResult> results_;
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

  // As spawn_task; when the future finishes, its value is sent on the result channel as a
  // TaskResult under the returned id (a void future's value is Done).
  template <class F>
    requires Pollable<std::remove_reference_t<F>>
  Uuid spawn_with_result(F&& future) {
    const Uuid id = Uuid::new_v4();
    spawn_job(std::make_unique<task_detail::ResultJob<std::remove_cvref_t<F>>>(
        std::forward<F>(future), id, results_tx_));
    return id;
  }

  // The next finished task's result, without waiting for one: none when nothing is waiting.
  // The receiving end sits behind the timed lock, so several threads may ask.
  std::optional<TaskResult> next_result();

  size_t worker_count() const { return worker_count_; }

  // The number of logical processors, at least 1.
  static size_t default_worker_count();

 private:
  TaskPool(size_t workers, std::pair<Sender<TaskResult>, Receiver<TaskResult>> channel);
  void spawn_job(std::unique_ptr<task_detail::Job> job);

  // Declared before the workers' state: jobs hold sender copies, and results still queued are
  // dropped only after every job is gone.
  Sender<TaskResult> results_tx_;
  Mutex<Receiver<TaskResult>> results_rx_;
  std::shared_ptr<task_detail::PoolShared> shared_;
  size_t worker_count_;
};

}  // namespace tesmo
