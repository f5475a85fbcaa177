// The sounds: the four effects and five district loops the game loads, each an Ogg Vorbis
// stream that decodes to its full length at 44.1 kHz, loud enough to hear and never clipping,
// and the loops without a jump where they wrap.
#include <cmath>
#include <cstring>
#include <optional>
#include <set>

#include <gtest/gtest.h>
#include <vorbis/vorbisfile.h>

#include "tools/make_assets/sound.hpp"
#include "tools/make_assets/tests/glb_file.hpp"

namespace make_assets::testing {
namespace {

struct Decoded {
  int channels = 0;
  long rate = 0;
  int64_t total = -1;          // what the stream declares
  std::vector<float> samples;  // interleaved, as decoded
};

// A read cursor over bytes it does not own, so the vector must outlive every call made through it.
// The cursor stays between 0 and the vector's size, which keeps the subtraction in mem_read from
// wrapping.
struct Memory {
  const std::vector<uint8_t>* bytes;
  size_t at = 0;
};

// Follows fread's contract: the result counts whole items, not bytes, and comes up short near the
// end. With 100 bytes left, a request for 4096 items of size 1 copies 100 and returns 100; the
// next returns 0, which vorbisfile takes as the end of the stream.
size_t mem_read(void* ptr, size_t size, size_t n, void* source) {
  auto* m = static_cast<Memory*>(source);
  const size_t want = size * n;
  const size_t got = std::min(want, m->bytes->size() - m->at);
  std::memcpy(ptr, m->bytes->data() + m->at, got);
  m->at += got;
  return size ? got / size : 0;
}

// Follows fseek's contract. A target equal to the size is allowed, since vorbisfile seeks to the
// end to learn the length; one outside the data returns -1 and leaves the cursor where it was.
int mem_seek(void* source, ogg_int64_t offset, int whence) {
  auto* m = static_cast<Memory*>(source);
  const int64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? static_cast<int64_t>(m->at) : static_cast<int64_t>(m->bytes->size());
  const int64_t to = base + offset;
  if (to < 0 || to > static_cast<int64_t>(m->bytes->size())) return -1;
  m->at = static_cast<size_t>(to);
  return 0;
}

long mem_tell(void* source) { return static_cast<long>(static_cast<Memory*>(source)->at); }

std::optional<Decoded> decode(const std::vector<uint8_t>& bytes) {
  Memory mem{&bytes};
  OggVorbis_File vf;
  // The close callback is null because the caller keeps the bytes and there is nothing to close.
  const ov_callbacks callbacks = {mem_read, mem_seek, nullptr, mem_tell};
  if (ov_open_callbacks(&mem, &vf, nullptr, 0, callbacks) != 0) return std::nullopt;
  Decoded d;
  const vorbis_info* info = ov_info(&vf, -1);
  d.channels = info->channels;
  d.rate = info->rate;
  d.total = ov_pcm_total(&vf, -1);
  for (;;) {
    float** pcm = nullptr;
    int section = 0;
    // Gives at most 4096 frames, often fewer. The channel buffers belong to the decoder and hold
    // only until the next call, so they are copied at once.
    const long n = ov_read_float(&vf, &pcm, 4096, &section);
    // A negative count reports a gap or damaged data; giving up here makes a broken file fail the
    // test instead of passing with a piece skipped.
    if (n < 0) {
      ov_clear(&vf);
      return std::nullopt;
    }
    if (n == 0) break;
    for (long i = 0; i < n; ++i) {
      // In stereo, frame i lands at samples 2i and 2i + 1.
      for (int c = 0; c < d.channels; ++c) d.samples.push_back(pcm[c][i]);
    }
  }
  ov_clear(&vf);
  return d;
}

TEST(Sounds, TheGameFindsEveryEffectAndTrack) {
  std::set<std::string> paths;
  for (const auto& s : sound_recipes()) paths.insert(s.path);
  for (const char* p : {"sfx/slice.ogg", "sfx/land.ogg", "sfx/crash.ogg", "sfx/trick.ogg", "music/downtown.ogg",
                        "music/midtown.ogg", "music/uptown.ogg", "music/river.ogg", "music/suburbs.ogg"}) {
    EXPECT_TRUE(paths.count(p)) << p;
    EXPECT_TRUE(std::filesystem::exists(assets_dir() / p)) << p;
  }
}

TEST(Sounds, EachDecodesToItsFullLength) {
  for (const auto& recipe : sound_recipes()) {
    SCOPED_TRACE(recipe.path);
    const auto d = decode(read_file(assets_dir() / recipe.path));
    ASSERT_TRUE(d.has_value());
    EXPECT_EQ(d->channels, recipe.channels);
    EXPECT_EQ(d->rate, SAMPLE_RATE);
    EXPECT_EQ(d->total, recipe.frames);
    // The declared total and the number of samples really decoded are checked apart, as a header
    // can promise more than the data holds.
    ASSERT_EQ(static_cast<int64_t>(d->samples.size()), recipe.frames * recipe.channels);
    float peak = 0.0f;
    double energy = 0.0;
    for (float v : d->samples) {
      peak = std::max(peak, std::abs(v));
      energy += static_cast<double>(v) * v;
    }
    EXPECT_GT(peak, 0.3f);
    EXPECT_LE(peak, 1.0f);
    // A lone click can pass the peak test but not this one: a single 0.5 sample among 44100 silent
    // ones has an RMS of about 0.0024.
    EXPECT_GT(std::sqrt(energy / d->samples.size()), 0.02);
    // Effects are short; loops run long enough not to tire.
    const double seconds = static_cast<double>(recipe.frames) / SAMPLE_RATE;
    if (recipe.path.rfind("sfx/", 0) == 0) {
      EXPECT_LT(seconds, 1.5);
    } else {
      EXPECT_GT(seconds, 10.0);
      EXPECT_LT(seconds, 30.0);
    }
  }
}

TEST(Sounds, LoopsWrapWithoutAJump) {
  for (const auto& recipe : sound_recipes()) {
    if (recipe.path.rfind("music/", 0) != 0) continue;
    SCOPED_TRACE(recipe.path);
    const auto d = decode(read_file(assets_dir() / recipe.path));
    ASSERT_TRUE(d.has_value());
    const int c = d->channels;
    const size_t frames = d->samples.size() / c;
    ASSERT_GT(frames, 1000u);
    // The step from the last frame back to the first is no larger than the steps inside.
    for (int ch = 0; ch < c; ++ch) {
      double sum = 0.0;
      float largest = 0.0f;
      for (size_t i = 1; i < frames; ++i) {
        const float step = std::abs(d->samples[i * c + ch] - d->samples[(i - 1) * c + ch]);
        sum += step;
        largest = std::max(largest, step);
      }
      const float seam = std::abs(d->samples[ch] - d->samples[(frames - 1) * c + ch]);
      // The limit is eight average steps or half the largest one, whichever is greater. With an
      // average of 0.01 and a largest of 0.3, a seam up to 0.15 passes.
      EXPECT_LE(seam, std::max(8.0 * sum / (frames - 1), 0.5 * largest)) << "channel " << ch;
    }
  }
}

}  // namespace
}  // namespace make_assets::testing
