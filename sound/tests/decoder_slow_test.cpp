// Decoding long files: seeks whose cost must not grow with the length of the sound.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <random>

#include "sound/testing/fixtures.hpp"

namespace tesmo {
namespace {

// Yamaha ADPCM has no block headers: a sample depends on every one before it. A seek into ten
// minutes of it starts from a state noted when the file opened, so it and the decoding of the
// block after it take well under the mixing block they must fit in (a quarter of one; decoding
// from the start took longer than the whole block), and it gives what a decode from the start
// gives there, sample for sample.
TEST(YamahaAdpcmSlow, SeeksIntoTenMinutesWithinAMixingBlock) {
  constexpr uint32_t RATE = 44100;
  constexpr int64_t SECONDS = 600;
  for (size_t channels : {1u, 2u}) {
    SCOPED_TRACE(std::to_string(channels) + " channels");
    std::mt19937 rng(static_cast<unsigned>(channels));
    std::vector<uint8_t> data(static_cast<size_t>(SECONDS * RATE * channels / 2));
    for (uint8_t& b : data) b = static_cast<uint8_t>(rng());
    const std::vector<uint8_t> file = test::yamaha_adpcm_wav(data, channels, RATE);

    // Seek targets in no order, each from where the one before left the stream.
    std::vector<size_t> frames;
    for (int i = 0; i < 16; ++i) frames.push_back(static_cast<size_t>(rng() % (SECONDS * RATE)));
    frames.push_back(static_cast<size_t>(SECONDS * RATE - 3));
    const size_t block = MIXING_BLOCK_FRAMES * channels;

    // What a decode from the start holds at each, read through once.
    std::vector<size_t> sorted = frames;
    std::sort(sorted.begin(), sorted.end());
    std::vector<std::vector<float>> expected(sorted.size());
    {
      auto whole = Decoder::open(SoundDataSource::memory(file));
      ASSERT_TRUE(whole.is_ok()) << whole.error().message();
      std::vector<float> chunk;
      size_t at = 0;  // frames read so far
      for (size_t k = 0; k < sorted.size(); ++k) {
        chunk.clear();
        (*whole)->read_into(chunk, (sorted[k] - at) * channels);
        at = sorted[k];
        chunk.clear();
        (*whole)->read_into(chunk, block);
        at += chunk.size() / channels;
        expected[k] = chunk;
        // The next target may lie inside this block.
        if (k + 1 < sorted.size() && sorted[k + 1] < at) {
          ASSERT_TRUE((*whole)->time_seek(std::chrono::nanoseconds(0)).is_ok());
          at = 0;
        }
      }
    }

    auto decoder = Decoder::open(SoundDataSource::memory(file));
    ASSERT_TRUE(decoder.is_ok());
    std::vector<double> ms;
    for (size_t frame : frames) {
      const auto start = std::chrono::steady_clock::now();
      ASSERT_TRUE((*decoder)->time_seek(std::chrono::nanoseconds((frame * 1'000'000'000ull + 500'000'000ull) / RATE)).is_ok());
      std::vector<float> after;
      (*decoder)->read_into(after, block);
      ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
      const size_t k = static_cast<size_t>(std::find(sorted.begin(), sorted.end(), frame) - sorted.begin());
      EXPECT_TRUE(after == expected[k]) << "after a seek to frame " << frame;
    }
    std::sort(ms.begin(), ms.end());
    const double block_ms = 1000.0 * MIXING_BLOCK_FRAMES / RATE;
    EXPECT_LT(ms[ms.size() / 2], block_ms / 4) << "the median seek and one block's decoding, in ms";
    std::printf("%zu channels: seek and one block %.3f ms (median), %.3f ms (worst)\n", channels, ms[ms.size() / 2],
                ms.back());
  }
}

}  // namespace
}  // namespace tesmo
