// 128-bit identifiers of nodes, resources and node kinds.
#pragma once

#include <array>
#include <bit>
#include <compare>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace tesmo {

struct UuidError {
  enum class Kind : uint8_t { Length, Character, GroupLayout };
  Kind kind = Kind::Length;
  size_t position = 0;  // byte offset of the offending character, or the length for Kind::Length

  std::string message() const;
  bool operator==(const UuidError&) const = default;
};

struct Uuid {
  // The bytes in their standard order, the order of the hexadecimal text.
  std::array<uint8_t, 16> bytes{};

  static constexpr Uuid nil() { return Uuid{}; }
  // A random version-4 identifier from the system's random source. A source that cannot give
  // bytes stops the program.
  static Uuid new_v4();
  // 32 hexadecimal digits; or 36 characters with "-" after the 8th, 12th, 16th and 20th digit;
  // or those 36 between "{" and "}"; or "urn:uuid:" and those 36. Either case.
  static Result<Uuid, UuidError> parse(std::string_view text);
  static constexpr Uuid from_u128(uint64_t high, uint64_t low) {
    Uuid u;
    for (int i = 0; i < 8; ++i) {
      u.bytes[i] = static_cast<uint8_t>(high >> (56 - 8 * i));
      u.bytes[8 + i] = static_cast<uint8_t>(low >> (56 - 8 * i));
    }
    return u;
  }

  bool is_nil() const { return *this == Uuid{}; }
  // 36 lower-case hexadecimal characters in groups of 8, 4, 4, 4 and 12 joined by "-".
  std::string to_string() const;
  // Writes the 36 characters of to_string() into out.
  void write_to(char (&out)[36]) const;

  auto operator<=>(const Uuid&) const = default;
};

}  // namespace tesmo

template <>
struct std::hash<tesmo::Uuid> {
  // The two halves read as big-endian words (the bytes' own order), mixed. Hash tables of UUIDs
  // keep no hash and compute it again for every key a lookup passes, so it is two loads, not a
  // loop over the bytes.
  size_t operator()(const tesmo::Uuid& u) const noexcept {
    uint64_t a, b;
    std::memcpy(&a, u.bytes.data(), 8);
    std::memcpy(&b, u.bytes.data() + 8, 8);
    if constexpr (std::endian::native == std::endian::little) {
      a = __builtin_bswap64(a);
      b = __builtin_bswap64(b);
    }
    return static_cast<size_t>(a ^ (b * 0x9e3779b97f4a7c15ull));
  }
};
