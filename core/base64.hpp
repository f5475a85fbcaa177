// Base64 with the standard alphabet of RFC 4648 and "=" padding, no line breaks.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"

namespace tesmo {

struct Base64Error {
  enum class Kind : uint8_t { InvalidSymbol, InvalidLength, InvalidPadding, InvalidLastSymbol };
  Kind kind = Kind::InvalidSymbol;
  size_t offset = 0;

  std::string message() const;
  bool operator==(const Base64Error&) const = default;
};

std::string base64_encode(std::span<const uint8_t> bytes);
// The characters base64_encode gives for `size` bytes.
constexpr size_t base64_encoded_size(size_t size) { return (size + 2) / 3 * 4; }
// base64_encode written at `out` (room for base64_encoded_size characters); gives the end.
char* base64_encode_to(std::span<const uint8_t> bytes, char* out);
// Strict: only the alphabet, exactly the padding the encoder writes, and zero unused low bits in
// the last symbol. The empty text decodes to no bytes.
Result<std::vector<uint8_t>, Base64Error> base64_decode(std::string_view text);

}  // namespace tesmo
