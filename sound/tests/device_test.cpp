// The SDL output device: what it writes, its one feed thread, and the main thread editing
// sources while the device mixes (run under ThreadSanitizer too).
#include <gtest/gtest.h>

#include <dirent.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>

#include "resource/testing/fakes.hpp"
#include "sound/testing/fixtures.hpp"

namespace tesmo {
namespace {

using namespace std::chrono_literals;

size_t feed_threads() {
  size_t count = 0;
  DIR* dir = opendir("/proc/self/task");
  while (dirent* e = readdir(dir)) {
    if (e->d_name[0] == '.') continue;
    std::ifstream comm(std::string("/proc/self/task/") + e->d_name + "/comm");
    std::string name;
    std::getline(comm, name);
    if (name.rfind("SDLAudio", 0) == 0) ++count;
  }
  closedir(dir);
  return count;
}

SoundSource constant(float value, float gain = 1.0f, size_t frames = 44100) {
  SoundSource s = SoundSourceBuilder()
                      .with_buffer(test::raw_buffer(std::vector<float>(frames, value), 1, 44100))
                      .with_status(SoundStatus::Playing)
                      .with_spatial_blend(0.0f)
                      .with_looping(true)
                      .with_gain(gain)
                      .build()
                      .value();
  return s;
}

template <class F>
bool wait_for(F&& done, std::chrono::milliseconds limit = 5000ms) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

TEST(AudioOutput, DiskDriverWritesTheMixInSixteenBits) {
  test::ScratchFolder folder;
  setenv("SDL_AUDIODRIVER", "disk", 1);
  setenv("SDL_DISKAUDIOFILE", "mix.raw", 1);
  setenv("SDL_DISKAUDIODELAY", "1", 1);
  SoundEngine engine;
  SoundContext context;
  // Ten seconds: the driver writes a block about every millisecond, and the position read at the
  // end must not have wrapped round while the test looked away.
  context.state()->add_source(constant(0.25f, 1.0f, 441000));
  engine.add_context(context);
  auto opened = engine.initialize_audio_output_device();
  ASSERT_TRUE(opened.is_ok()) << opened.error();
  EXPECT_TRUE(wait_for([] { return test::file_size("mix.raw") >= 8 * 2052 * 4; }));
  engine.destroy_audio_output_device();
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  const auto bytes = test::read_file("mix.raw");
  const auto* samples = reinterpret_cast<const int16_t*>(bytes.data());
  const size_t count = bytes.size() / 2;
  // SDL may write silence while the device starts unpaused; then the mix, block after block.
  size_t first = 0;
  while (first < count && samples[first] == 0) ++first;
  ASSERT_LE(first + 4 * 2052 * 2, count);
  EXPECT_EQ(first % (2052 * 2), 0u);
  for (size_t i = first; i < first + 4 * 2052 * 2; ++i) ASSERT_EQ(samples[i], 8191) << i;  // 0.25 x 32767
  // The source advanced only as far as it was mixed.
  EXPECT_GT(context.state()->source_mut(Handle<SoundSource>(0, 1)).playback_pos, 4.0 * 2052 - 1);
}

void open(SoundEngine& engine) {
  auto opened = engine.initialize_audio_output_device();
  ASSERT_TRUE(opened.is_ok()) << opened.error();
}

TEST(AudioOutput, OpeningTwiceLeavesOneFeedThreadAndClosingTwiceIsHarmless) {
  SoundEngine engine;
  const size_t before = feed_threads();
  open(engine);
  open(engine);
  EXPECT_TRUE(wait_for([&] { return feed_threads() == before + 1; }));
  engine.destroy_audio_output_device();
  EXPECT_TRUE(wait_for([&] { return feed_threads() == before; }));
  engine.destroy_audio_output_device();
}

TEST(AudioOutput, MainThreadEditsSourcesWhileTheDeviceMixes) {
  SoundEngine engine;
  SoundContext context;
  engine.add_context(context);
  std::atomic<int> blocks{0};
  {
    auto s = context.state();
    AudioBus fx("Fx");
    fx.effects = {Reverb(), LowPassFilterEffect()};
    s->bus_graph.add_bus(std::move(fx), s->bus_graph.root());
  }
  open(engine);
  // At least 400 ms of edits and at least 20 of them: on a loaded machine a round can wait long
  // for the mixing thread, so the count, not the clock, decides (up to a generous cap).
  const auto start = std::chrono::steady_clock::now();
  auto going = [&](int rounds) {
    const auto now = std::chrono::steady_clock::now();
    return now < start + 10s && (now < start + 400ms || rounds < 20);
  };
  std::vector<Handle<SoundSource>> live;
  int round = 0;
  while (going(round)) {
    {
      auto s = context.state();
      if (live.size() < 8) {
        SoundSource src = constant(0.1f, 0.5f);
        src.bus = round % 2 ? "Fx" : "Primary";
        src.spatial_blend = 1.0f;
        live.push_back(s->add_source(std::move(src)));
      } else {
        s->remove_source(live.front());
        live.erase(live.begin());
      }
      for (Handle<SoundSource> h : live) s->source_mut(h).gain = static_cast<float>(round % 10) / 10.0f;
      s->listener.position = Vector3(static_cast<float>(round % 7), 0, 0);
      blocks = static_cast<int>(s->render_duration.count() > 0) + blocks;
    }
    ++round;
    std::this_thread::sleep_for(1ms);
  }
  engine.destroy_audio_output_device();
  EXPECT_GE(round, 20);
  EXPECT_GT(blocks.load(), 0);  // the device did mix meanwhile
}

}  // namespace
}  // namespace tesmo
