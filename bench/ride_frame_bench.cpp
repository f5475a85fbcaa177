// The game's own frame, pass by pass: the ride built as the game builds it (its default seed and
// start, its camera, city, lights and HUD), the autopilot riding one 1/60 s step before every
// frame, drawn at 1280 x 720 with the game's window settings. Each effects setting (the default
// and RAVONTA_FX=low) is one benchmark; its iterations are frames, timed whole (wall time and the
// processor time of every thread of the process, which on a software rasteriser is the GPU's
// work too and holds when other programs load the machine). Then further frames are profiled
// per debug group of the renderer and a table gives, per pass, the median per frame of its GPU
// time, of the work of all threads, of the main thread's time, of the busiest single thread's
// time (near the GPU time where one rasteriser thread holds the pass up), its runs, draw calls,
// the pixels (samples) it touched and its fragment shader runs. The profile finishes the GPU at
// every group boundary, as llvmpipe bins a whole batch before drawing it and stamps every timer
// query of one batch alike; RIDE_BENCH_TIMERS=1 uses GL timer queries instead (for a real GPU),
// where the work column stays empty.
// With a reflection probe (default effects) a second table profiles frames that each capture it:
// the game asks for a capture every half second of game time, so at a low frame rate every frame
// holds one, while one 1/60 s step in 30 does here.
// Run from the repository root (for the assets) under an X server:
//   xvfb-run -a -s "-screen 0 1280x720x24" build/bench/ride_frame_bench
#include <benchmark/benchmark.h>

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/log.hpp"
#include "engine/engine.hpp"
#include "engine/frame_renderer.hpp"
#include "engine/graphics_context.hpp"
#include "engine/platform/event_loop.hpp"
#include "game/game/plugin.hpp"
#include "graphics/server.hpp"
#include "scene/probe.hpp"

#ifndef TESMO_ASSETS_PARENT_DIR
#define TESMO_ASSETS_PARENT_DIR "."
#endif

namespace {

constexpr float STEP = 1.0f / 60.0f;
constexpr int WARM_UP_FRAMES = 20;
constexpr int PROFILED_FRAMES = 20;
constexpr int CAPTURE_FRAMES = 10;

double median(std::vector<double> values) {
  if (values.empty()) return 0.0;
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 ? values[n / 2] : 0.5 * (values[n / 2 - 1] + values[n / 2]);
}

double process_cpu_milliseconds() {
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

// Groups named after an object ("Camera 0x55d0...") or a cube face keep their kind only.
std::string kind_of(const std::string& name) {
  for (const char* prefix : {"Camera ", "Reflection Probe ", "Scene ", "UI ", "Face "})
    if (name.rfind(prefix, 0) == 0) return std::string(prefix) + "*";
  return name;
}

// Per pass (the path of group names that leads to it), one value per profiled frame of each
// column, summed over the pass's runs in that frame.
class PassTable {
 public:
  enum Column { GPU, SELF, WORK, SELF_WORK, MAIN, BUSIEST, RUNS, DRAWS, PRIMITIVES, PIXELS, FRAGMENTS, COLUMNS };

  void add(const std::vector<tesmo::PassProfile>& profile) {
    std::vector<std::string> keys(profile.size());
    std::vector<double> child_gpu(profile.size(), 0.0), child_work(profile.size(), 0.0);
    std::vector<std::size_t> open;
    std::vector<std::string> path;
    for (std::size_t i = 0; i < profile.size(); ++i) {
      const tesmo::PassProfile& p = profile[i];
      path.resize(p.depth);
      open.resize(p.depth);
      path.push_back(kind_of(p.name));
      open.push_back(i);
      if (p.depth > 0) {
        child_gpu[open[p.depth - 1]] += p.gpu_milliseconds;
        child_work[open[p.depth - 1]] += p.process_cpu_milliseconds;
      }
      for (const std::string& part : path) keys[i] += (keys[i].empty() ? "" : "/") + part;
    }
    std::map<std::string, std::array<double, COLUMNS>> frame;
    for (std::size_t i = 0; i < profile.size(); ++i) {
      const tesmo::PassProfile& p = profile[i];
      auto& sum = frame.try_emplace(keys[i], std::array<double, COLUMNS>{}).first->second;
      depths_[keys[i]] = p.depth;
      sum[GPU] += p.gpu_milliseconds;
      sum[SELF] += std::max(p.gpu_milliseconds - child_gpu[i], 0.0);
      sum[WORK] += p.process_cpu_milliseconds;
      sum[SELF_WORK] += std::max(p.process_cpu_milliseconds - child_work[i], 0.0);
      sum[MAIN] += p.cpu_milliseconds;
      sum[BUSIEST] += p.busiest_thread_milliseconds;
      sum[RUNS] += 1;
      sum[DRAWS] += static_cast<double>(p.draw_calls);
      sum[PRIMITIVES] += static_cast<double>(p.primitives_submitted);
      sum[PIXELS] += static_cast<double>(p.samples_passed);
      sum[FRAGMENTS] += static_cast<double>(p.fragment_invocations);
    }
    // A pass missing from a frame counts zero there.
    for (auto& [key, columns] : passes_) {
      auto it = frame.find(key);
      for (int c = 0; c < COLUMNS; ++c) columns[c].push_back(it == frame.end() ? 0.0 : it->second[c]);
    }
    for (const auto& [key, sum] : frame) {
      if (passes_.count(key)) continue;
      auto& columns = passes_[key];
      for (int c = 0; c < COLUMNS; ++c) {
        columns[c].assign(frames_, 0.0);
        columns[c].push_back(sum[c]);
      }
    }
    ++frames_;
  }

  std::size_t frames() const { return frames_; }

  void print(const char* title) const {
    std::printf("\n%s, per pass, medians of %zu profiled frames\n", title, frames_);
    std::printf("%-40s %4s %8s %8s %8s %8s %8s %8s %6s %8s %9s %9s\n", "pass", "runs", "GPU ms", "self", "work ms",
                "self", "main ms", "busiest", "draws", "prims", "pixels", "fragments");
    // Paths sort so that a group follows its parent: "Frame/Scene */Camera *" after "Frame/Scene *".
    for (const auto& [path, columns] : passes_) {
      const std::string label = std::string(2 * depths_.at(path), ' ') + path.substr(path.rfind('/') + 1);
      auto m = [&columns = columns](Column c) { return median(columns[c]); };
      std::printf("%-40s %4.0f %8.2f %8.2f %8.2f %8.2f %8.2f %8.2f %6.0f %8.0f %9.0f %9.0f\n", label.c_str(),
                  m(RUNS), m(GPU), m(SELF), m(WORK), m(SELF_WORK), m(MAIN), m(BUSIEST), m(DRAWS), m(PRIMITIVES),
                  m(PIXELS), m(FRAGMENTS));
    }
    std::fflush(stdout);
  }

 private:
  std::map<std::string, std::array<std::vector<double>, COLUMNS>> passes_;
  std::map<std::string, std::uint32_t> depths_;
  std::size_t frames_ = 0;
};

struct Ride {
  explicit Ride(bool effects) {
    std::error_code error;
    if (!std::filesystem::is_directory("assets", error)) std::filesystem::current_path(TESMO_ASSETS_PARENT_DIR, error);
    setenv("RAVONTA_FX", effects ? "on" : "low", 1);
    setenv("RAVONTA_AUTOPILOT", "100000", 1);  // rides on for the whole benchmark
    setenv("RAVONTA_FISHEYE", "0.22", 0);
    tesmo::Log::set_console_enabled(false);
    if (auto file = tesmo::LogFile::create("ride_frame_bench.log"); file.is_ok())
      tesmo::Log::set_file(std::move(file).value());

    tesmo::GraphicsContextParams params;
    params.window_attributes.title = "RAVONTA";
    params.window_attributes.inner_size = tesmo::WindowSize{1280, 720};
    params.vsync = false;  // the display's rate is not the frame's cost
    params.multisample_count = 4;
    params.named_objects = false;
    engine = std::make_unique<tesmo::Engine>(std::move(params));
    engine->resource_manager.load_registry();
    while (!engine->resource_manager.registry_is_loaded()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    engine->add_plugin(std::make_unique<ravonta::game::Game>());
    engine->enable_plugins(std::nullopt, true, controller());
    if (auto made = engine->initialize_graphics_context(loop); made.is_err()) {
      std::fprintf(stderr, "no graphics context: %s\n", made.error().message().c_str());
      std::abort();
    }
    engine->notify_graphics_context_initialized(STEP, controller(), lag);
    // Every texture the assets brought reaches the GPU before the first measured frame.
    for (int i = 0; i < 400; ++i) renderer().update(engine->resource_manager, 0.0f);
    for (int i = 0; i < WARM_UP_FRAMES; ++i) step_and_draw();
  }

  // Asks the reflection probe of each scene (the game has one) for a capture at the next frame;
  // false when there is none.
  bool request_probe_captures() {
    bool any = false;
    const auto is_probe = [](const tesmo::NodeInterface& node) {
      return dynamic_cast<const tesmo::ReflectionProbe*>(&node) != nullptr;
    };
    for (auto handle : engine->scenes.handles()) {
      tesmo::Graph& graph = engine->scenes[handle].graph;
      if (auto found = graph.find(graph.root(), is_probe)) {
        graph.typed_component<tesmo::ReflectionProbe>(found->handle)->request_capture();
        any = true;
      }
    }
    return any;
  }

  tesmo::LoopController controller() { return tesmo::LoopController::headless(running); }
  tesmo::FrameRenderer& renderer() { return *engine->graphics_context.initialized()->renderer; }

  // One update of the ride and one frame, waited for; the frame's wall time in milliseconds.
  double step_and_draw() {
    engine->update(STEP, controller(), lag);
    std::vector<tesmo::Renderer::SceneEntry> scenes;
    for (auto handle : engine->scenes.handles()) scenes.push_back({handle, &engine->scenes[handle]});
    const auto start = std::chrono::steady_clock::now();
    auto drawn = renderer().render_frame(scenes, engine->resource_manager, engine->elapsed_time, engine->user_interfaces);
    renderer().server().finish();
    if (drawn.is_err()) {
      std::fprintf(stderr, "frame failed: %s\n", drawn.error().message().c_str());
      std::abort();
    }
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  }

  tesmo::ActiveEventLoop loop;
  bool running = true;
  float lag = 0.0f;
  std::unique_ptr<tesmo::Engine> engine;
};

void BM_RideFrame(benchmark::State& state) {
  const bool effects = state.range(0) != 0;
  Ride ride(effects);
  std::vector<double> walls, works;
  for (auto _ : state) {
    const double before = process_cpu_milliseconds();
    walls.push_back(ride.step_and_draw());
    works.push_back(process_cpu_milliseconds() - before);
  }
  const double wall = median(walls);
  state.counters["wall_ms"] = wall;
  state.counters["fps"] = wall > 0.0 ? 1000.0 / wall : 0.0;
  state.counters["work_ms"] = median(works);
  const tesmo::RenderStatistics statistics = ride.renderer().statistics();
  state.counters["draws"] = static_cast<double>(statistics.geometry.draw_calls);
  state.counters["triangles"] = static_cast<double>(statistics.geometry.triangles_rendered);

  const char* timers = std::getenv("RIDE_BENCH_TIMERS");
  const bool synchronous = !(timers && std::string(timers) == "1");
  tesmo::GraphicsServer& server = ride.renderer().server();
  PassTable table;
  for (int i = 0; i < PROFILED_FRAMES; ++i) {
    server.begin_pass_profile(synchronous);
    ride.step_and_draw();
    table.add(server.end_pass_profile());
  }
  const char* title = effects ? "default effects" : "RAVONTA_FX=low";
  std::printf("\n%s: %zu frames, median wall %.1f ms (%.2f fps), median work of all threads %.1f ms\n", title,
              walls.size(), wall, wall > 0.0 ? 1000.0 / wall : 0.0, median(works));
  table.print(title);

  PassTable captures;
  for (int i = 0; i < CAPTURE_FRAMES; ++i) {
    if (!ride.request_probe_captures()) break;
    server.begin_pass_profile(synchronous);
    ride.step_and_draw();
    captures.add(server.end_pass_profile());
  }
  if (captures.frames() > 0) captures.print(fmt::format("{}, every frame capturing the probe", title).c_str());
}

BENCHMARK(BM_RideFrame)->Arg(1)->Arg(0)->Iterations(30)->Unit(benchmark::kMillisecond);

}  // namespace
