// The particle systems' generator: the ChaCha core against libsodium's crypto_stream_chacha20,
// the 12-round stream keyed from a seed, the range draw and the stored seed.
#include "scene/particle_system/rng.hpp"

#include <gtest/gtest.h>
#include <sodium.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "core/visitor/visitor.hpp"

namespace tesmo {
namespace {

std::array<uint32_t, 8> key_words(const std::array<uint8_t, 32>& bytes) {
  std::array<uint32_t, 8> words{};
  std::memcpy(words.data(), bytes.data(), 32);  // little-endian words, as the cipher reads its key
  return words;
}

TEST(ChaChaCore, TwentyRoundsMatchLibsodiumsStream) {
  ASSERT_GE(sodium_init(), 0);
  struct Case {
    uint8_t key_seed;
    uint64_t nonce;
  };
  for (const Case& c : {Case{0, 0}, Case{1, 0x0706050403020100ull}, Case{0xA5, 0xFFFFFFFFFFFFFFFFull}}) {
    std::array<uint8_t, 32> key{};
    for (size_t i = 0; i < key.size(); ++i) key[i] = static_cast<uint8_t>(c.key_seed * 37 + i * 11);
    std::array<uint8_t, 8> nonce{};
    std::memcpy(nonce.data(), &c.nonce, 8);
    // Three blocks: the counter starts at 0 and goes up by one a block.
    std::vector<uint8_t> expected(64 * 3);
    ASSERT_EQ(crypto_stream_chacha20(expected.data(), expected.size(), nonce.data(), key.data()), 0);
    std::vector<uint8_t> actual;
    for (uint64_t counter = 0; counter < 3; ++counter) {
      const auto block = chacha_block(key_words(key), counter, c.nonce, 20);
      const auto* bytes = reinterpret_cast<const uint8_t*>(block.data());
      actual.insert(actual.end(), bytes, bytes + 64);
    }
    EXPECT_EQ(actual, expected) << int(c.key_seed);
  }
}

TEST(ChaChaCore, TheCounterCarriesIntoItsHighWordLikeLibsodiums) {
  ASSERT_GE(sodium_init(), 0);
  std::array<uint8_t, 32> key{};
  key[0] = 9;
  std::array<uint8_t, 8> nonce = {1, 2, 3, 4, 5, 6, 7, 8};
  uint64_t nonce_word = 0;
  std::memcpy(&nonce_word, nonce.data(), 8);
  // Blocks 2^32 - 1 and 2^32 through the counter-taking form of the same stream.
  std::vector<uint8_t> expected(128, 0);
  ASSERT_EQ(crypto_stream_chacha20_xor_ic(expected.data(), expected.data(), expected.size(), nonce.data(),
                                          0xFFFFFFFFull, key.data()),
            0);
  std::vector<uint8_t> actual;
  for (uint64_t counter : {0xFFFFFFFFull, 0x100000000ull}) {
    const auto block = chacha_block(key_words(key), counter, nonce_word, 20);
    actual.insert(actual.end(), reinterpret_cast<const uint8_t*>(block.data()),
                  reinterpret_cast<const uint8_t*>(block.data()) + 64);
  }
  EXPECT_EQ(actual, expected);
}

TEST(ParticleSystemRng, TwelveRoundBlocksInOrderKeyedFromTheSeed) {
  ParticleSystemRng rng(42);
  const auto key = pcg_key_words(42);
  for (uint64_t counter = 0; counter < 3; ++counter) {
    const auto block = chacha_block(key, counter, 0, 12);
    for (uint32_t word : block) EXPECT_EQ(rng.next_u32(), word) << counter;
  }
  // Another seed, another key; the same seed, the same sequence in another run.
  EXPECT_NE(pcg_key_words(43), key);
  ParticleSystemRng again(42);
  ParticleSystemRng other(42);
  for (int i = 0; i < 100; ++i) EXPECT_EQ(again.next_u32(), other.next_u32());
  EXPECT_EQ(ParticleSystemRng().seed(), 0xDEADBEEFu);
}

TEST(ParticleSystemRng, ALoadStartsTheSequenceAgainFromTheSeed) {
  ParticleSystemRng rng(7);
  std::vector<uint32_t> first;
  for (int i = 0; i < 20; ++i) first.push_back(rng.next_u32());
  for (bool binary : {true, false}) {
    Visitor writer;
    ASSERT_TRUE(rng.visit("Rng", writer).is_ok());
    std::vector<uint8_t> bytes;
    if (binary) {
      bytes = save_binary_to_vec(writer).value();
    } else {
      std::string text = save_ascii_to_string(writer);
      bytes.assign(text.begin(), text.end());
    }
    Visitor reader = load_from_bytes(bytes).value();
    ParticleSystemRng loaded(99);
    ASSERT_TRUE(loaded.visit("Rng", reader).is_ok());
    EXPECT_EQ(loaded.seed(), 7u);
    for (uint32_t word : first) EXPECT_EQ(loaded.next_u32(), word);
  }
  // Setting the seed keeps the running state.
  ParticleSystemRng running(7);
  running.set_seed(8);
  EXPECT_EQ(running.next_u32(), first[0]);
}

TEST(ParticleSystemRng, RangeDraws) {
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  ParticleSystemRng reference(5);
  const uint32_t u = reference.next_u32();
  const float f = static_cast<float>(u >> 9) * (1.0f / 8388608.0f);

  // Bounds in either order draw from [lo, hi) by one output: f * scale + lo.
  for (auto [start, end] : {std::pair{-1.0f, 1.0f}, {1.0f, -1.0f}}) {
    ParticleSystemRng rng(5);
    const float v = rng.draw(start, end);
    EXPECT_EQ(v, f * 2.0f + -1.0f);
    EXPECT_GE(v, -1.0f);
    EXPECT_LT(v, 1.0f);
  }
  // Ranges drawn without an output: the next output is the first one.
  struct NoDraw {
    float start, end, result;
  };
  for (const NoDraw& c : {NoDraw{2.5f, 2.5f, 2.5f}, NoDraw{0.0f, inf, 0.0f}, NoDraw{-inf, 3.0f, -inf},
                          NoDraw{nan, 4.0f, 4.0f}, NoDraw{-3e38f, 3e38f, -3e38f}}) {
    ParticleSystemRng rng(5);
    EXPECT_EQ(rng.draw(c.start, c.end), c.result) << c.start << ".." << c.end;
    EXPECT_EQ(rng.next_u32(), u) << c.start << ".." << c.end;
  }
  EXPECT_TRUE(is_drawable_range({-1.0f, 1.0f}));
  EXPECT_FALSE(is_drawable_range({0.0f, nan}));
  EXPECT_FALSE(is_drawable_range({-inf, 0.0f}));

  // Many draws stay inside a narrow range.
  ParticleSystemRng rng(11);
  for (int i = 0; i < 10000; ++i) {
    const float v = rng.draw(0.1f, 0.10000001f);
    ASSERT_GE(v, 0.1f);
    ASSERT_LT(v, 0.10000001f);
  }
}

}  // namespace
}  // namespace tesmo
