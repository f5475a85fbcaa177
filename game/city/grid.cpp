/*
 * Hashes a seed, column, row and salt into repeatable 64-bit values. cell_hash folds the inputs in
 * one after another; its result seeds a CellRng or, in signal_phase, is used directly. An extra
 * draw from a CellRng shifts the later draws of that stream.
 */
#include "game/city/grid.hpp"

namespace ravonta {

namespace {

constexpr uint64_t MIX_MULTIPLIER = 0xbf58476d1ce4e5b9ull;

uint64_t combine(uint64_t h, uint64_t v) { return h ^ (v + GOLDEN_GAMMA + (h << 6) + (h >> 2)); }

uint64_t mix(uint64_t x) {
  const uint64_t y = x * MIX_MULTIPLIER;
  return y ^ (y >> 31);
}

}  // namespace

District district_of_row(int64_t row) {
  // The first bound that holds decides, so negative rows are downtown too.
  if (row <= 14) return District::Downtown;
  if (row <= 32) return District::Midtown;
  if (row <= 50) return District::Uptown;
  if (row <= 53) return District::River;
  return District::Suburbs;
}

std::string_view district_name(District district) {
  switch (district) {
    case District::Downtown: return "DOWNTOWN";
    case District::Midtown: return "MIDTOWN";
    case District::Uptown: return "UPTOWN";
    case District::River: return "THE RIVER";
    case District::Suburbs: return "THE SUBURBS";
  }
  return "DOWNTOWN";
}

uint64_t cell_hash(uint64_t seed, int64_t column, int64_t row, uint64_t salt) {
  const uint64_t h1 = mix(combine(seed ^ GOLDEN_GAMMA, static_cast<uint64_t>(column)));
  const uint64_t h2 = mix(combine(h1, static_cast<uint64_t>(row)));
  return mix(combine(h2, salt));
}

// The set low bit and the odd multiplier give an odd product, hence not zero; xorshift would stay
// at zero forever.
CellRng::CellRng(uint64_t seed, int64_t column, int64_t row, uint64_t salt)
    : state_((cell_hash(seed, column, row, salt) | 1) * GOLDEN_GAMMA) {}

CellRng CellRng::from_state(uint64_t state) {
  CellRng r;
  r.state_ = state == 0 ? 1 : state;
  return r;
}

uint64_t CellRng::next() {
  uint64_t x = state_;
  x ^= x << 13;
  x ^= x >> 7;
  x ^= x << 17;
  state_ = x;
  return x;
}

// The top 24 bits fit a float exactly, so the result cannot round up to 1.
float CellRng::next_float() { return static_cast<float>(next() >> 40) * 5.960464477539063e-08f; }

uint64_t CellRng::next_index(uint64_t n) { return next() % (n == 0 ? 1 : n); }

uint64_t CellRng::next_bits(uint64_t mask) { return next() & mask; }

float signal_phase(uint64_t seed, int64_t column, int64_t row) {
  // An odd number modulo 1000 stays odd: 1 to 999, giving 0.024 to 23.976 s.
  const uint64_t v = (cell_hash(seed, column, row, SALT_SIGNAL) | 1) % 1000;
  return static_cast<float>(v) / 1000.0f * 24.0f;
}

}  // namespace ravonta
