// The GPU figures of every debug group while a frame is profiled. Private to the back end.
#pragma once

#include <chrono>
#include <ctime>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "graphics/gl/functions.hpp"
#include "graphics/server.hpp"

namespace tesmo::gl {

class PassProfiler {
 public:
  bool active() const { return active_; }
  void begin(const GlFunctions& gl, bool synchronous);
  void push(const GlFunctions& gl, std::string_view name);
  void pop(const GlFunctions& gl);
  // Called before every draw: a stretch's sample queries begin at its first draw, as only draws
  // add samples. A query that brackets no work still makes a software rasteriser walk every tile
  // of the frame when the next stamp finishes the GPU, which would be charged to the group.
  void count_draw(const GlFunctions& gl) {
    if (!active_) return;
    ++groups_[open_.back()].draw_calls;
    if (segment_pending_) begin_segment_queries(gl);
  }
  // An occlusion query of the renderer's own holds the samples counter while it runs.
  void suspend_samples(const GlFunctions& gl);
  void resume_samples();
  std::vector<PassProfile> end(const GlFunctions& gl);

 private:
  using Clock = std::chrono::steady_clock;
  // Processor milliseconds of each thread of `thread_clocks_`.
  using ThreadTimes = std::vector<double>;
  struct Group {
    std::string name;
    std::uint32_t depth = 0;
    std::size_t parent = 0;
    GLuint start_query = 0, end_query = 0;
    Clock::time_point start_time, end_time;
    double start_cpu = 0.0, end_cpu = 0.0;          // milliseconds of the calling thread
    double start_process = 0.0, end_process = 0.0;  // of the whole process, synchronous only
    ThreadTimes start_threads, end_threads;         // each thread's, synchronous only
    std::uint64_t draw_calls = 0;         // made while it was the innermost group
    std::vector<GLuint> sample_queries;    // one per stretch in which it was the innermost group
    std::vector<GLuint> fragment_queries;  // the same stretches
    std::vector<GLuint> primitive_queries;  // the same stretches
  };

  // A query name keeps the target it was first used with: timestamps and sample counts are pooled apart.
  enum Pool : std::size_t { TIMESTAMPS, SAMPLES, FRAGMENTS, PRIMITIVES };
  GLuint take_query(const GlFunctions& gl, Pool pool);
  void stamp(const GlFunctions& gl, GLuint& query, Clock::time_point& time, double& cpu, double& process,
             ThreadTimes& threads);
  void open_segment();
  void begin_segment_queries(const GlFunctions& gl);
  void close_segment(const GlFunctions& gl);

  std::vector<Group> groups_;
  std::vector<std::size_t> open_;  // indices into groups_, the frame first
  std::vector<GLuint> free_queries_[4], used_queries_[4];
  std::vector<clockid_t> thread_clocks_;  // every thread of the process, synchronous only
  bool active_ = false;
  bool synchronous_ = false;
  bool timers_ = false;
  bool fragment_counts_ = false;
  bool segment_open_ = false;
  bool segment_pending_ = false;  // a stretch has begun whose queries wait for its first draw
  bool suspended_ = false;
};

}  // namespace tesmo::gl
