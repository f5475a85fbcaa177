#include "core/hash.hpp"

#include <cstring>

namespace tesmo {

uint64_t fx_hash_bytes(uint64_t hash, std::string_view bytes) {
  const char* at = bytes.data();
  size_t left = bytes.size();
  // memcpy gives the word in host order; every target we build for is little-endian.
  static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__);
  for (; left >= 8; at += 8, left -= 8) {
    uint64_t word;
    std::memcpy(&word, at, 8);
    hash = fx_mix(hash, word);
  }
  if (left >= 4) {
    uint32_t word;
    std::memcpy(&word, at, 4);
    hash = fx_mix(hash, word);
    at += 4;
    left -= 4;
  }
  for (; left > 0; ++at, --left) hash = fx_mix(hash, static_cast<uint8_t>(*at));
  return hash;
}

}  // namespace tesmo
