/*
 * Converts bytes to padded base64 text and back, three bytes to four symbols at a time through a
 * 24-bit value. The decoding table is derived from the encoding alphabet at compile time, so the
 * two can't disagree. Decoding is strict and stops at the first fault, returning its kind and an
 * offset instead of partial output.
 */
#include "core/base64.hpp"

#include <array>

#include <fmt/format.h>

namespace tesmo {
namespace {

constexpr char ALPHABET[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Inverts the alphabet: 'A' gives 0, '/' gives 63, and -1 marks every other byte, '=' included.
constexpr std::array<int8_t, 256> make_decode_table() {
  std::array<int8_t, 256> t{};
  for (auto& v : t) v = -1;
  for (int i = 0; i < 64; ++i) t[static_cast<uint8_t>(ALPHABET[i])] = static_cast<int8_t>(i);
  return t;
}
constexpr auto DECODE = make_decode_table();

}  // namespace

// For InvalidLength the offset field carries the whole text's length, not a position.
std::string Base64Error::message() const {
  switch (kind) {
    case Kind::InvalidSymbol:
      return fmt::format("Invalid symbol at offset {}.", offset);
    case Kind::InvalidLength:
      return fmt::format("Invalid input length {}.", offset);
    case Kind::InvalidPadding:
      return "Invalid padding";
    case Kind::InvalidLastSymbol:
      return fmt::format("Invalid last symbol at offset {}.", offset);
  }
  return "Invalid base64";
}

// The caller provides room for four characters per started group of three bytes. No terminator is
// written; the result points just past the last character.
char* base64_encode_to(std::span<const uint8_t> bytes, char* out) {
  size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    // "Man" is 0x4D616E, which splits into 19, 22, 5 and 46: "TWFu".
    uint32_t v = (uint32_t(bytes[i]) << 16) | (uint32_t(bytes[i + 1]) << 8) | bytes[i + 2];
    *out++ = ALPHABET[v >> 18];
    *out++ = ALPHABET[(v >> 12) & 63];
    *out++ = ALPHABET[(v >> 6) & 63];
    *out++ = ALPHABET[v & 63];
  }
  size_t rest = bytes.size() - i;
  if (rest == 1) {
    uint32_t v = uint32_t(bytes[i]) << 16;
    *out++ = ALPHABET[v >> 18];
    *out++ = ALPHABET[(v >> 12) & 63];
    *out++ = '=';
    *out++ = '=';
  } else if (rest == 2) {
    uint32_t v = (uint32_t(bytes[i]) << 16) | (uint32_t(bytes[i + 1]) << 8);
    *out++ = ALPHABET[v >> 18];
    *out++ = ALPHABET[(v >> 12) & 63];
    *out++ = ALPHABET[(v >> 6) & 63];
    *out++ = '=';
  }
  return out;
}

std::string base64_encode(std::span<const uint8_t> bytes) {
  std::string out(base64_encoded_size(bytes.size()), '\0');
  base64_encode_to(bytes, out.data());
  return out;
}

Result<std::vector<uint8_t>, Base64Error> base64_decode(std::string_view text) {
  using K = Base64Error::Kind;
  if (text.size() % 4 != 0) return Err{Base64Error{K::InvalidLength, text.size()}};
  size_t padding = 0;
  // The length check above ensures that non-empty text has at least four characters, so looking
  // two back stays in range.
  if (!text.empty() && text.back() == '=') padding = text[text.size() - 2] == '=' ? 2 : 1;
  std::vector<uint8_t> out;
  out.reserve(text.size() / 4 * 3);
  for (size_t i = 0; i < text.size(); i += 4) {
    bool last = i + 4 == text.size();
    size_t symbols = last ? 4 - padding : 4;
    uint32_t v = 0;
    for (size_t j = 0; j < 4; ++j) {
      char c = text[i + j];
      if (j >= symbols) {
        if (c != '=') return Err{Base64Error{K::InvalidPadding, i + j}};
        // Shifting in zeros keeps the real symbols where a full group has them, so the bytes come
        // out at the same shifts.
        v <<= 6;
        continue;
      }
      int8_t d = DECODE[static_cast<uint8_t>(c)];
      if (d < 0) {
        // A "=" before the final group's padding is a padding fault, not an unknown symbol.
        return Err{Base64Error{c == '=' ? K::InvalidPadding : K::InvalidSymbol, i + j}};
      }
      v = (v << 6) | static_cast<uint32_t>(d);
    }
    out.push_back(static_cast<uint8_t>(v >> 16));
    if (symbols >= 3) out.push_back(static_cast<uint8_t>(v >> 8));
    if (symbols == 4) out.push_back(static_cast<uint8_t>(v));
    // The bits of the last symbol that no byte uses must be zero, so each byte string has one text.
    if (symbols == 2 && (v & 0xffff) != 0) return Err{Base64Error{K::InvalidLastSymbol, i + 1}};
    // "TWE=" gives 0x4D6100 and passes; "TWF=" gives 0x4D6140, whose low byte is not zero, and is
    // refused.
    if (symbols == 3 && (v & 0xff) != 0) return Err{Base64Error{K::InvalidLastSymbol, i + 2}};
  }
  return out;
}

}  // namespace tesmo
