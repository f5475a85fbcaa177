/*
 * Measures the time, processor use and sample counts of nested groups of GL work within a frame.
 * begin opens the root group, push and pop nest others inside it, and end returns one profile per
 * group in opening order. Times come from a stamp at each edge of a group, while counts come from
 * segments cut at each edge, because GL allows one active query per target. Opening a segment only
 * marks it pending; begin_segment_queries starts the real queries. Query names are pooled and go
 * back to the free lists once end has read them.
 */
#include "graphics/gl/pass_profiler.hpp"

#include <dirent.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>

namespace tesmo::gl {

// Reuses the latest freed name, or generates one if the pool is empty. Pools are separate because
// a GL query name keeps the type of its first use.
GLuint PassProfiler::take_query(const GlFunctions& gl, Pool pool) {
  GLuint id = 0;
  if (!free_queries_[pool].empty()) {
    id = free_queries_[pool].back();
    free_queries_[pool].pop_back();
  } else {
    gl.glGenQueries(1, &id);
  }
  used_queries_[pool].push_back(id);
  return id;
}

namespace {

double cpu_milliseconds(clockid_t clock) {
  // Zeroed so that a clock that cannot be read gives 0, which busiest_thread_milliseconds relies
  // on.
  timespec now{};
  clock_gettime(clock, &now);
  return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

// The processor-time clock of every thread of the process, taken from /proc/self/task. A
// thread's clock is the one pthread_getcpuclockid gives, made from its id (Linux's layout): the
// rasteriser's threads are not ours to ask by pthread handle.
std::vector<clockid_t> thread_clocks() {
  std::vector<clockid_t> clocks;
  DIR* tasks = opendir("/proc/self/task");
  if (!tasks) return clocks;
  while (const dirent* entry = readdir(tasks)) {
    char* end = nullptr;
    const long id = std::strtol(entry->d_name, &end, 10);
    if (end == entry->d_name || *end != '\0') continue;  // "." and ".."
    constexpr clockid_t PER_THREAD = 4, SCHEDULED_TIME = 2;
    // For thread 1000, ~1000 is -1001, shifted by 3 it is -8008, and the low bits 4 and 2 make it
    // -8002. The shift is done unsigned to avoid shifting a negative number.
    clocks.push_back(static_cast<clockid_t>((~static_cast<unsigned long>(id) << 3) | PER_THREAD | SCHEDULED_TIME));
  }
  closedir(tasks);
  return clocks;
}

// The largest time one thread spent between two readings. The clock of a thread that ended in
// between reads 0, so that thread counts nothing.
double busiest_thread_milliseconds(const std::vector<double>& start, const std::vector<double>& end) {
  double busiest = 0.0;
  // Starts of 10 and 40 with ends of 25 and 0 give 15 and -40, so the result is 15.
  for (std::size_t i = 0; i < std::min(start.size(), end.size()); ++i) busiest = std::max(busiest, end[i] - start[i]);
  return busiest;
}

}  // namespace

void PassProfiler::stamp(const GlFunctions& gl, GLuint& query, Clock::time_point& time, double& cpu,
                         double& process, ThreadTimes& threads) {
  // Read before glFinish, so the finish that closes a group stays out of that group's own thread
  // time.
  cpu = cpu_milliseconds(CLOCK_THREAD_CPUTIME_ID);
  if (synchronous_) {
    // Drains the commands sent so far; without it the wall clock would measure submission, not
    // execution.
    gl.glFinish();
    time = Clock::now();
    process = cpu_milliseconds(CLOCK_PROCESS_CPUTIME_ID);
    threads.resize(thread_clocks_.size());
    for (std::size_t i = 0; i < thread_clocks_.size(); ++i) threads[i] = cpu_milliseconds(thread_clocks_[i]);
  } else if (timers_) {
    query = take_query(gl, TIMESTAMPS);
    // GL records this time when the earlier commands complete, so the processor need not wait.
    gl.glQueryCounter(query, GL_TIMESTAMP);
  }
}

// Needs no GL call, and a segment closed while still pending costs no query.
void PassProfiler::open_segment() {
  if (!segment_open_ && !suspended_) segment_pending_ = true;
}

// Expects an open group and no running segment: the names are filed under the innermost group, and
// a second glBeginQuery on an active target is an error.
void PassProfiler::begin_segment_queries(const GlFunctions& gl) {
  segment_pending_ = false;
  const GLuint query = take_query(gl, SAMPLES);
  gl.glBeginQuery(GL_SAMPLES_PASSED, query);
  groups_[open_.back()].sample_queries.push_back(query);
  if (fragment_counts_) {
    const GLuint fragments = take_query(gl, FRAGMENTS);
    gl.glBeginQuery(GL_FRAGMENT_SHADER_INVOCATIONS_ARB, fragments);
    groups_[open_.back()].fragment_queries.push_back(fragments);
    const GLuint primitives = take_query(gl, PRIMITIVES);
    gl.glBeginQuery(GL_PRIMITIVES_SUBMITTED_ARB, primitives);
    groups_[open_.back()].primitive_queries.push_back(primitives);
  }
  segment_open_ = true;
}

void PassProfiler::close_segment(const GlFunctions& gl) {
  segment_pending_ = false;
  if (!segment_open_) return;
  gl.glEndQuery(GL_SAMPLES_PASSED);
  if (fragment_counts_) {
    gl.glEndQuery(GL_FRAGMENT_SHADER_INVOCATIONS_ARB);
    gl.glEndQuery(GL_PRIMITIVES_SUBMITTED_ARB);
  }
  segment_open_ = false;
}

void PassProfiler::begin(const GlFunctions& gl, bool synchronous) {
  // The unfinished profile is dropped, but ending it stops its queries and recycles their names.
  if (active_) end(gl);
  active_ = true;
  synchronous_ = synchronous;
  timers_ = gl.available(GlReq::Desktop);
  // Read once a profile: a clock per stamp is cheap, a walk of /proc is not. A thread started
  // later in the frame is counted from the next profile.
  if (synchronous) thread_clocks_ = thread_clocks();
  fragment_counts_ = timers_ && gl.has_extension("GL_ARB_pipeline_statistics_query");
  suspended_ = false;
  groups_.clear();
  open_.clear();
  Group frame;
  frame.name = "Frame";
  groups_.push_back(std::move(frame));
  // Frame stays at the bottom of the stack until end, so open_.back() is valid throughout an
  // active profile.
  open_.push_back(0);
  stamp(gl, groups_[0].start_query, groups_[0].start_time, groups_[0].start_cpu, groups_[0].start_process,
        groups_[0].start_threads);
  open_segment();
}

void PassProfiler::push(const GlFunctions& gl, std::string_view name) {
  if (!active_) return;
  // The parent's segment ends here and a new one opens after pop, so a parent drawing before and
  // after a child holds two queries, summed in end.
  close_segment(gl);
  Group group;
  group.name = std::string(name);
  // Taken before the group joins the stack: Frame has depth 0, its children 1.
  group.depth = static_cast<std::uint32_t>(open_.size());
  group.parent = open_.back();
  groups_.push_back(std::move(group));
  // Stored as an index because growing groups_ may move its elements.
  open_.push_back(groups_.size() - 1);
  Group& opened = groups_.back();
  stamp(gl, opened.start_query, opened.start_time, opened.start_cpu, opened.start_process, opened.start_threads);
  open_segment();
}

void PassProfiler::pop(const GlFunctions& gl) {
  // A group opened before the profile began closes outside it.
  if (!active_ || open_.size() < 2) return;
  close_segment(gl);
  Group& closed = groups_[open_.back()];
  stamp(gl, closed.end_query, closed.end_time, closed.end_cpu, closed.end_process, closed.end_threads);
  open_.pop_back();
  open_segment();
}

void PassProfiler::suspend_samples(const GlFunctions& gl) {
  if (!active_) return;
  close_segment(gl);
  // Pushes and pops still stamp times while this is set, but open_segment no longer marks
  // anything.
  suspended_ = true;
}

void PassProfiler::resume_samples() {
  if (!active_) return;
  suspended_ = false;
  open_segment();
}

std::vector<PassProfile> PassProfiler::end(const GlFunctions& gl) {
  if (!active_) return {};
  while (open_.size() > 1) pop(gl);
  close_segment(gl);
  stamp(gl, groups_[0].end_query, groups_[0].end_time, groups_[0].end_cpu, groups_[0].end_process,
        groups_[0].end_threads);
  active_ = false;

  auto result_of = [&](GLuint query) {
    GLuint64 value = 0;
    // Asking for GL_QUERY_RESULT waits until the value is ready. A zero name means no query was
    // taken, and counts as 0.
    if (query != 0) gl.glGetQueryObjectui64v(query, GL_QUERY_RESULT, &value);
    return value;
  };
  std::vector<PassProfile> profiles(groups_.size());
  for (std::size_t i = 0; i < groups_.size(); ++i) {
    const Group& group = groups_[i];
    PassProfile& profile = profiles[i];
    profile.name = group.name;
    profile.depth = group.depth;
    profile.draw_calls = group.draw_calls;
    profile.cpu_milliseconds = std::max(group.end_cpu - group.start_cpu, 0.0);
    for (GLuint query : group.sample_queries) profile.samples_passed += result_of(query);
    for (GLuint query : group.fragment_queries) profile.fragment_invocations += result_of(query);
    for (GLuint query : group.primitive_queries) profile.primitives_submitted += result_of(query);
    if (synchronous_) {
      profile.gpu_milliseconds = std::chrono::duration<double, std::milli>(group.end_time - group.start_time).count();
      profile.process_cpu_milliseconds = std::max(group.end_process - group.start_process, 0.0);
      profile.busiest_thread_milliseconds = busiest_thread_milliseconds(group.start_threads, group.end_threads);
    } else if (timers_) {
      const GLuint64 start = result_of(group.start_query), stop = result_of(group.end_query);
      // The comparison keeps the unsigned subtraction from wrapping. Stamps of 5000000 and 8500000
      // ns give 3.5 ms.
      profile.gpu_milliseconds = stop > start ? static_cast<double>(stop - start) / 1e6 : 0.0;
    }
  }
  // Children come after their parents: walking back adds each group's totals to its parent.
  for (std::size_t i = groups_.size(); i-- > 1;) {
    // Only counts are added up. A parent's times already span its children, so adding those would
    // count them twice.
    profiles[groups_[i].parent].draw_calls += profiles[i].draw_calls;
    profiles[groups_[i].parent].samples_passed += profiles[i].samples_passed;
    profiles[groups_[i].parent].fragment_invocations += profiles[i].fragment_invocations;
    profiles[groups_[i].parent].primitives_submitted += profiles[i].primitives_submitted;
  }
  for (Pool pool : {TIMESTAMPS, SAMPLES, FRAGMENTS, PRIMITIVES}) {
    free_queries_[pool].insert(free_queries_[pool].end(), used_queries_[pool].begin(), used_queries_[pool].end());
    used_queries_[pool].clear();
  }
  groups_.clear();
  open_.clear();
  return profiles;
}

}  // namespace tesmo::gl
