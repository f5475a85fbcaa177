// The 64-bit text hash (FxHash over little-endian words, with the 0xFF end marker that text
// hashing adds). Interned strings are found by it, so its values are fixed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <type_traits>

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

// A fast, non-cryptographic hasher for the engine's maps, the third type argument of their
// std::unordered_map: plain keys (integers, handles, grid positions, UUIDs) hash by their bytes,
// other keys by their own std::hash, mixed once more.
struct FxHasher {
  template <class K>
  size_t operator()(const K& key) const noexcept {
    if constexpr (std::is_integral_v<K> || std::is_enum_v<K>) {
      return static_cast<size_t>(fx_mix(0, static_cast<uint64_t>(key)));
    } else if constexpr (std::has_unique_object_representations_v<K>) {
      return static_cast<size_t>(
          fx_hash_bytes(0, std::string_view(reinterpret_cast<const char*>(&key), sizeof key)));
    } else {
      return static_cast<size_t>(fx_mix(0, std::hash<K>{}(key)));
    }
  }
};

}  // namespace tesmo
