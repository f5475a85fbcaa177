// The 64-bit text hash (FxHash over little-endian words, with the 0xFF end marker that text
// hashing adds). Interned strings are found by it, so its values are fixed.
#pragma once

#include <cstdint>
#include <string_view>

namespace tesmo {

inline constexpr uint64_t FX_SEED = 0x517cc1b727220a95ULL;

constexpr uint64_t fx_mix(uint64_t hash, uint64_t word) {
  return ((hash << 5 | hash >> 59) ^ word) * FX_SEED;
}

// Mixes the bytes in 8-byte words, then one 4-byte word, then single bytes, into `hash`.
uint64_t fx_hash_bytes(uint64_t hash, std::string_view bytes);

// The hash of a text: its bytes, then the end marker 0xFF.
inline uint64_t fx_hash_text(std::string_view text) {
  return fx_mix(fx_hash_bytes(0, text), 0xFF);
}

}  // namespace tesmo
