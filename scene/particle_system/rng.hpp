// The random generator of a particle system: the ChaCha stream cipher with 12 rounds in its
// original layout (a 64-bit block counter and a 64-bit stream number), keyed from a 64-bit seed
// by eight outputs of a PCG-XSH-RR 64/32 sequence. Its 32-bit outputs are the block words, block
// after block, each used once and in order, so one seed always gives one sequence.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "core/range.hpp"
#include "core/visitor/error.hpp"

namespace tesmo {

class Visitor;

// One ChaCha block: the sixteen output words for a 256-bit key (eight little-endian words), a
// 64-bit block counter and a 64-bit nonce, after `rounds` rounds (an even number).
std::array<uint32_t, 16> chacha_block(const std::array<uint32_t, 8>& key, uint64_t counter, uint64_t nonce,
                                      unsigned rounds);

// The eight key words a seed gives: each the next output of PCG-XSH-RR whose 64-bit state starts
// at the seed and is advanced (multiplier 6364136223846793005, increment 11634580027462260723)
// before the output is taken.
std::array<uint32_t, 8> pcg_key_words(uint64_t seed);

class ChaChaStream {
 public:
  ChaChaStream() = default;
  explicit ChaChaStream(const std::array<uint32_t, 8>& key, uint64_t stream = 0) : key_(key), stream_(stream) {}

  uint32_t next_u32();

  friend bool operator==(const ChaChaStream&, const ChaChaStream&) = default;

 private:
  std::array<uint32_t, 8> key_{};
  uint64_t stream_ = 0;
  uint64_t counter_ = 0;  // the next block to make
  std::array<uint32_t, 16> block_{};
  unsigned used_ = 16;  // words of block_ handed out; 16: empty
};

class ParticleSystemRng {
 public:
  static constexpr uint64_t DEFAULT_SEED = 0xDEADBEEF;
  static constexpr unsigned ROUNDS = 12;

  ParticleSystemRng() : ParticleSystemRng(DEFAULT_SEED) {}
  explicit ParticleSystemRng(uint64_t seed);

  uint64_t seed() const { return rng_seed_; }
  // Changes the stored seed only: the sequence goes on from where it is until the next load.
  void set_seed(uint64_t seed) { rng_seed_ = seed; }

  uint32_t next_u32() { return rng_.next_u32(); }

  // A uniform value in [min(start, end), max(start, end)). Equal bounds give that value and use no
  // output. Bounds that are not finite, and bounds whose distance overflows, cannot be drawn
  // from: they give the smaller bound, also without using an output (owners refuse such ranges
  // where they are set or read, so only a value put in by reflection gets here).
  float draw(float start, float end);
  float draw(const Range<float>& range) { return draw(range.start, range.end); }

  // The region holding "Seed"; reading re-creates the generator from the seed read.
  VisitResult visit(std::string_view name, Visitor& visitor);

  friend bool operator==(const ParticleSystemRng&, const ParticleSystemRng&) = default;

 private:
  template <class>
  friend struct TypeMeta;

  uint64_t rng_seed_ = DEFAULT_SEED;
  ChaChaStream rng_;
};

// Whether a range can be drawn from: both ends finite.
bool is_drawable_range(const Range<float>& range);

}  // namespace tesmo
