/*
 * Turns a 64-bit seed into a repeatable sequence of floats for particle emission. The seed is
 * stretched into a 256-bit key, the key and a block counter give blocks of sixteen words, and the
 * stream hands those words out one by one to draw, which scales them into a range. Any change to
 * the arithmetic, or to how many words a draw takes, shifts every later value of a given seed.
 * Just the seed is stored, so loading starts the sequence again from its first block.
 */
#include "scene/particle_system/rng.hpp"

#include <cmath>

#include "core/visitor/visit.hpp"

namespace tesmo {

namespace {

// n must lie in 1 to 31, since n = 0 would shift a 32-bit value by 32, which is undefined; the
// callers use 16, 12, 8 and 7.
constexpr uint32_t rotl(uint32_t v, unsigned n) { return (v << n) | (v >> (32 - n)); }

// The four indices must differ, and the steps cannot be reordered, because each reads the word the
// previous one wrote.
void quarter_round(std::array<uint32_t, 16>& x, size_t a, size_t b, size_t c, size_t d) {
  x[a] += x[b];
  x[d] = rotl(x[d] ^ x[a], 16);
  x[c] += x[d];
  x[b] = rotl(x[b] ^ x[c], 12);
  x[a] += x[b];
  x[d] = rotl(x[d] ^ x[a], 8);
  x[c] += x[d];
  x[b] = rotl(x[b] ^ x[c], 7);
}

}  // namespace

std::array<uint32_t, 16> chacha_block(const std::array<uint32_t, 8>& key, uint64_t counter, uint64_t nonce,
                                      unsigned rounds) {
  // "expand 32-byte k", the key, then the counter and the nonce, low words first.
  std::array<uint32_t, 16> input = {0x61707865u,
                                    0x3320646eu,
                                    0x79622d32u,
                                    0x6b206574u,
                                    key[0],
                                    key[1],
                                    key[2],
                                    key[3],
                                    key[4],
                                    key[5],
                                    key[6],
                                    key[7],
                                    static_cast<uint32_t>(counter),
                                    static_cast<uint32_t>(counter >> 32),
                                    static_cast<uint32_t>(nonce),
                                    static_cast<uint32_t>(nonce >> 32)};
  std::array<uint32_t, 16> x = input;
  // Each pass is two rounds, four columns and then four diagonals, so 12 rounds take six passes
  // and an odd count such as 5 would run as 6.
  for (unsigned i = 0; i < rounds; i += 2) {
    quarter_round(x, 0, 4, 8, 12);
    quarter_round(x, 1, 5, 9, 13);
    quarter_round(x, 2, 6, 10, 14);
    quarter_round(x, 3, 7, 11, 15);
    quarter_round(x, 0, 5, 10, 15);
    quarter_round(x, 1, 6, 11, 12);
    quarter_round(x, 2, 7, 8, 13);
    quarter_round(x, 3, 4, 9, 14);
  }
  // Without adding the input back, the rounds could be run in reverse from the output to the key.
  for (size_t i = 0; i < 16; ++i) x[i] += input[i];
  return x;
}

std::array<uint32_t, 8> pcg_key_words(uint64_t seed) {
  constexpr uint64_t MULTIPLIER = 6364136223846793005ull;
  constexpr uint64_t INCREMENT = 11634580027462260723ull;
  std::array<uint32_t, 8> words{};
  uint64_t state = seed;
  for (uint32_t& word : words) {
    state = state * MULTIPLIER + INCREMENT;
    const auto xorshifted = static_cast<uint32_t>(((state >> 18) ^ state) >> 27);
    const auto rotation = static_cast<unsigned>(state >> 59);
    // The mask covers a rotation of 0: the left shift becomes 32 & 31 = 0 instead of an undefined
    // shift by 32, and the word stays as it is.
    word = (xorshifted >> rotation) | (xorshifted << ((32 - rotation) & 31));
  }
  return words;
}

uint32_t ChaChaStream::next_u32() {
  // A new stream starts with used_ at 16, so its first call makes block 0 and the 17th makes block
  // 1.
  if (used_ == 16) {
    block_ = chacha_block(key_, counter_++, stream_, ParticleSystemRng::ROUNDS);
    used_ = 0;
  }
  return block_[used_++];
}

ParticleSystemRng::ParticleSystemRng(uint64_t seed) : rng_seed_(seed), rng_(pcg_key_words(seed)) {}

float ParticleSystemRng::draw(float start, float end) {
  if (start == end) return start;
  const float lo = std::fmin(start, end);
  const float hi = std::fmax(start, end);
  // fmin ignores a single NaN, so a range from NaN to 5 gives 5.
  if (!std::isfinite(start) || !std::isfinite(end)) return lo;
  const float scale = hi - lo;
  // Two finite ends can still be too far apart: -3e38 to 3e38 has an infinite distance and gives
  // -3e38.
  if (!std::isfinite(scale)) return lo;
  for (;;) {
    const uint32_t u = next_u32();
    // The top 23 bits become a multiple of 2^-23 in [0, 1), exact in a float. For u = 0x80000000
    // this is 0.5, so the range 5 to 10 gives 7.5.
    const float f = static_cast<float>(u >> 9) * (1.0f / 8388608.0f);
    // A product and a separate sum: the build never contracts them into one fused step.
    const float scaled = f * scale;
    const float v = scaled + lo;
    // Rounding in the sum can land on hi, which the range excludes. The loop then draws again, so
    // one call may use more than one output.
    if (v < hi) return v;
  }
}

VisitResult ParticleSystemRng::visit(std::string_view name, Visitor& visitor) {
  auto region = TESMO_TRY(visitor.enter_region(name));
  uint64_t seed = rng_seed_;
  TESMO_TRY_VOID(tesmo::visit(seed, "Seed", visitor));
  // Replacing the whole generator also resets the block counter and drops the words left in the
  // current block; changing the seed alone would let the old sequence run on.
  if (visitor.is_reading()) *this = ParticleSystemRng(seed);
  return {};
}

bool is_drawable_range(const Range<float>& range) { return std::isfinite(range.start) && std::isfinite(range.end); }

}  // namespace tesmo
