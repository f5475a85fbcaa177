#include "core/task/task_pool.hpp"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <unordered_set>
#include <vector>

namespace tesmo {
namespace task_detail {
namespace {

// Task states. A woken task is queued at most once, and a task woken while it is being polled
// goes back on the queue after that poll, so no task is ever polled on two threads at once.
enum : uint32_t {
  IDLE,       // waiting for a wake
  SCHEDULED,  // on the queue
  RUNNING,    // being polled
  NOTIFIED,   // being polled, and woken meanwhile
  FINISHED,   // finished or dropped
};

}  // namespace

struct Cell {
  std::atomic<uint32_t> refs{1};
  std::atomic<uint32_t> state{SCHEDULED};
  std::unique_ptr<Job> job;  // touched only by the worker that runs it, or at shutdown
  std::shared_ptr<PoolShared> pool;
};

struct PoolShared {
  std::mutex mutex;
  std::condition_variable work;
  std::deque<Cell*> queue;     // each entry holds a reference
  std::unordered_set<Cell*> live;  // unfinished tasks; each holds a reference
  bool stopping = false;
  std::vector<std::thread> workers;
};

namespace {

void add_ref(Cell* c) { c->refs.fetch_add(1, std::memory_order_relaxed); }
void release(Cell* c) {
  if (c->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) delete c;
}

// Takes over one reference of `c`.
void enqueue(Cell* c) {
  PoolShared& pool = *c->pool;
  {
    std::lock_guard lock(pool.mutex);
    if (!pool.stopping) {
      pool.queue.push_back(c);
      c = nullptr;
    }
  }
  if (c)
    release(c);
  else
    pool.work.notify_one();
}

void wake_by_ref(void* data) {
  auto* c = static_cast<Cell*>(data);
  uint32_t s = c->state.load(std::memory_order_acquire);
  for (;;) {
    if (s == IDLE) {
      if (c->state.compare_exchange_weak(s, SCHEDULED, std::memory_order_acq_rel)) {
        add_ref(c);
        enqueue(c);
        return;
      }
    } else if (s == RUNNING) {
      if (c->state.compare_exchange_weak(s, NOTIFIED, std::memory_order_acq_rel)) return;
    } else {
      return;  // already queued or woken, or finished
    }
  }
}

const WakerVTable TASK_VTABLE = {
    [](void* data) -> void* {
      add_ref(static_cast<Cell*>(data));
      return data;
    },
    [](void* data) {
      wake_by_ref(data);
      release(static_cast<Cell*>(data));
    },
    &wake_by_ref,
    [](void* data) { release(static_cast<Cell*>(data)); },
};

// The cell this thread is polling: a pool destroyed from inside that poll must leave its job alone.
thread_local Cell* running_cell = nullptr;

void run(Cell* c) {
  c->state.store(RUNNING, std::memory_order_release);
  add_ref(c);
  const Waker waker(&TASK_VTABLE, c);
  Context cx{waker};
  running_cell = c;
  const bool finished = c->job->poll(cx);
  running_cell = nullptr;
  if (finished) {
    c->state.store(FINISHED, std::memory_order_release);
    c->job.reset();
    bool listed;
    {
      std::lock_guard lock(c->pool->mutex);
      listed = c->pool->live.erase(c) > 0;
    }
    if (listed) release(c);
    return;
  }
  uint32_t expected = RUNNING;
  if (!c->state.compare_exchange_strong(expected, IDLE, std::memory_order_acq_rel)) {
    // Woken during the poll: back on the queue, behind what is already there.
    c->state.store(SCHEDULED, std::memory_order_release);
    add_ref(c);
    enqueue(c);
  }
}

// Holds the shared block: the pool may be destroyed by one of its own tasks (the last reference
// to its owner dropped on this thread), and this worker then still reads it on its way out.
void worker_loop(std::shared_ptr<PoolShared> shared) {
  PoolShared* pool = shared.get();
  for (;;) {
    Cell* c;
    {
      std::unique_lock lock(pool->mutex);
      pool->work.wait(lock, [&] { return pool->stopping || !pool->queue.empty(); });
      if (pool->stopping) return;
      c = pool->queue.front();
      pool->queue.pop_front();
    }
    run(c);
    release(c);
  }
}

}  // namespace
}  // namespace task_detail

size_t TaskPool::default_worker_count() {
  const unsigned n = std::thread::hardware_concurrency();
  return n == 0 ? 1 : n;
}

namespace {
std::pair<Sender<TaskResult>, Receiver<TaskResult>> result_channel() {
  return make_channel<TaskResult>();
}
}  // namespace

TaskPool::TaskPool(size_t workers) : TaskPool(workers, result_channel()) {}

TaskPool::TaskPool(size_t workers, std::pair<Sender<TaskResult>, Receiver<TaskResult>> channel)
    : results_tx_(std::move(channel.first)),
      results_rx_(std::move(channel.second)),
      shared_(std::make_shared<task_detail::PoolShared>()),
      worker_count_(workers == 0 ? default_worker_count() : workers) {
  shared_->workers.reserve(worker_count_);
  for (size_t i = 0; i < worker_count_; ++i)
    shared_->workers.emplace_back(task_detail::worker_loop, shared_);
}

TaskPool::~TaskPool() {
  using namespace task_detail;
  {
    std::lock_guard lock(shared_->mutex);
    shared_->stopping = true;
  }
  shared_->work.notify_all();
  // Destroyed from one of its own workers, the pool cannot wait for that one: it finishes the
  // task it is in and then stops by itself.
  for (std::thread& t : shared_->workers) {
    if (t.get_id() == std::this_thread::get_id())
      t.detach();
    else
      t.join();
  }
  std::deque<Cell*> queued;
  std::unordered_set<Cell*> live;
  {
    std::lock_guard lock(shared_->mutex);
    queued.swap(shared_->queue);
    live.swap(shared_->live);
  }
  // Outside the lock: dropping a future may release or wake other tasks' wakers.
  for (Cell* c : live) {
    // The task this worker is inside of finishes its poll first; run() drops it afterwards.
    if (c == running_cell) continue;
    c->state.store(FINISHED, std::memory_order_release);
    c->job.reset();
  }
  for (Cell* c : queued) release(c);
  // A cell keeps the shared block alive for wakers that outlive the pool; their wakes see
  // FINISHED, or a stopped pool, and do nothing.
  for (Cell* c : live) release(c);
}

std::optional<TaskResult> TaskPool::next_result() {
  auto receiver = lock_with_timeout(results_rx_);
  auto r = receiver->try_recv();
  if (r.is_err()) return std::nullopt;
  return std::move(r).value();
}

void TaskPool::spawn_job(std::unique_ptr<task_detail::Job> job) {
  using namespace task_detail;
  auto* c = new Cell;
  c->job = std::move(job);
  c->pool = shared_;
  {
    std::lock_guard lock(shared_->mutex);
    if (shared_->stopping) {
      delete c;
      return;
    }
    c->refs.store(2, std::memory_order_relaxed);  // the live set and the queue
    shared_->live.insert(c);
    shared_->queue.push_back(c);
  }
  shared_->work.notify_one();
}

}  // namespace tesmo
