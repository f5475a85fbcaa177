// The game's own frame, pass by pass: the ride built as the game builds it (its default seed and
// start, its camera, city, lights and HUD), the autopilot riding one 1/60 s step before every
// frame, drawn at 1280 x 720 with the game's window settings. Each effects setting (the default
// and RAVONTA_FX=low) is one benchmark; its iterations are frames. Every measured frame is
// profiled on the GPU (GL timer queries around every debug group of the renderer), and at the
// end a table gives, per pass, the median GPU time per frame, how often it ran, its draw calls
// and the pixels (samples) it touched. RIDE_BENCH_SYNC=1 times the groups with the GPU finished
// at every group boundary instead, for a rasteriser whose timestamps are coarse.
// Run from the repository root (for the assets) under an X server:
//   xvfb-run -a -s "-screen 0 1280x720x24" build/bench/ride_frame_bench
#include <benchmark/benchmark.h>

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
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

#ifndef TESMO_ASSETS_PARENT_DIR
#define TESMO_ASSETS_PARENT_DIR "."
#endif

namespace {

constexpr float STEP = 1.0f / 60.0f;
constexpr int WARM_UP_FRAMES = 20;

// One pass of the table: the path of debug-group names that leads to it.
struct PassFigures {
  std::uint32_t depth = 0;
  std::vector<double> milliseconds, self_milliseconds, cpu_milliseconds;  // per frame, summed over its runs
  std::vector<double> runs, draws, samples, fragments;
};

double median(std::vector<double> values) {
  if (values.empty()) return 0.0;
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 ? values[n / 2] : 0.5 * (values[n / 2 - 1] + values[n / 2]);
}

// Groups named after an object ("Camera 0x55d0...") or a cube face keep their kind only.
std::string kind_of(const std::string& name) {
  for (const char* prefix : {"Camera ", "Reflection Probe ", "Face ", "Cascade "})
    if (name.rfind(prefix, 0) == 0) return std::string(prefix) + "*";
  return name;
}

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
  ~Ride() {
    engine.reset();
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

void print_table(const char* title, const std::map<std::string, PassFigures>& passes, std::size_t frames,
                 double wall_median) {
  std::printf("\n%s: %zu frames, median wall time %.1f ms (%.2f fps)\n", title, frames, wall_median,
              wall_median > 0.0 ? 1000.0 / wall_median : 0.0);
  std::printf("%-48s %5s %9s %9s %9s %7s %10s %10s\n", "pass", "runs", "GPU ms", "self ms", "CPU ms", "draws", "pixels",
              "fragments");
  for (const auto& [path, figures] : passes) {
    const std::string label = std::string(2 * figures.depth, ' ') + path.substr(path.rfind('/') + 1);
    std::printf("%-48s %5.0f %9.2f %9.2f %9.2f %7.0f %10.0f %10.0f\n", label.c_str(), median(figures.runs),
                median(figures.milliseconds), median(figures.self_milliseconds), median(figures.cpu_milliseconds),
                median(figures.draws), median(figures.samples), median(figures.fragments));
  }
  std::fflush(stdout);
}

void BM_RideFrame(benchmark::State& state) {
  const bool effects = state.range(0) != 0;
  Ride ride(effects);
  const char* sync = std::getenv("RIDE_BENCH_SYNC");
  const bool synchronous = sync && std::string(sync) == "1";
  tesmo::GraphicsServer& server = ride.renderer().server();

  // Paths sort so that a group follows its parent: "Frame/Camera */GBuffer" after "Frame/Camera *".
  std::map<std::string, PassFigures> passes;
  std::vector<double> walls;
  std::size_t frames = 0;
  for (auto _ : state) {
    server.begin_pass_profile(synchronous);
    walls.push_back(ride.step_and_draw());
    const std::vector<tesmo::PassProfile> profile = server.end_pass_profile();
    ++frames;
    struct Sum {
      std::uint32_t depth = 0;
      double ms = 0, self = 0, cpu = 0, runs = 0, draws = 0, samples = 0, fragments = 0;
    };
    std::map<std::string, Sum> frame;
    std::vector<std::string> path;
    std::vector<std::string> keys(profile.size());
    std::vector<double> child_ms(profile.size(), 0.0);
    std::vector<std::size_t> parents(profile.size(), 0), open;
    for (std::size_t i = 0; i < profile.size(); ++i) {
      const tesmo::PassProfile& p = profile[i];
      path.resize(p.depth);
      open.resize(p.depth);
      path.push_back(kind_of(p.name));
      open.push_back(i);
      if (p.depth > 0) {
        parents[i] = open[p.depth - 1];
        child_ms[parents[i]] += p.gpu_milliseconds;
      }
      std::string key;
      for (const std::string& part : path) key += (key.empty() ? "" : "/") + part;
      keys[i] = key;
    }
    for (std::size_t i = 0; i < profile.size(); ++i) {
      const tesmo::PassProfile& p = profile[i];
      Sum& sum = frame[keys[i]];
      sum.depth = p.depth;
      sum.ms += p.gpu_milliseconds;
      sum.self += std::max(p.gpu_milliseconds - child_ms[i], 0.0);
      sum.cpu += p.cpu_milliseconds;
      sum.runs += 1;
      sum.draws += static_cast<double>(p.draw_calls);
      sum.samples += static_cast<double>(p.samples_passed);
      sum.fragments += static_cast<double>(p.fragment_invocations);
    }
    for (auto& [key, sum] : passes) {
      if (frame.count(key)) continue;  // a pass that did not run this frame counts as zero
      sum.milliseconds.push_back(0);
      sum.self_milliseconds.push_back(0);
      sum.cpu_milliseconds.push_back(0);
      sum.runs.push_back(0);
      sum.draws.push_back(0);
      sum.samples.push_back(0);
      sum.fragments.push_back(0);
    }
    for (const auto& [key, sum] : frame) {
      PassFigures& figures = passes[key];
      if (figures.milliseconds.empty() && frames > 1)  // first seen now: zeros for the frames before
        for (std::size_t k = 1; k < frames; ++k) {
          figures.milliseconds.push_back(0);
          figures.self_milliseconds.push_back(0);
          figures.cpu_milliseconds.push_back(0);
          figures.runs.push_back(0);
          figures.draws.push_back(0);
          figures.samples.push_back(0);
          figures.fragments.push_back(0);
        }
      figures.depth = sum.depth;
      figures.milliseconds.push_back(sum.ms);
      figures.self_milliseconds.push_back(sum.self);
      figures.cpu_milliseconds.push_back(sum.cpu);
      figures.runs.push_back(sum.runs);
      figures.draws.push_back(sum.draws);
      figures.samples.push_back(sum.samples);
      figures.fragments.push_back(sum.fragments);
    }
  }
  const double wall = median(walls);
  state.counters["wall_ms"] = wall;
  state.counters["fps"] = wall > 0.0 ? 1000.0 / wall : 0.0;
  const tesmo::RenderStatistics statistics = ride.renderer().statistics();
  state.counters["draws"] = static_cast<double>(statistics.geometry.draw_calls);
  state.counters["triangles"] = static_cast<double>(statistics.geometry.triangles_rendered);
  print_table(effects ? "default effects" : "RAVONTA_FX=low", passes, frames, wall);
}

BENCHMARK(BM_RideFrame)->Arg(1)->Arg(0)->Iterations(30)->Unit(benchmark::kMillisecond);

}  // namespace
