// Fixed UUIDs written in their usual hyphenated text, turned into bytes by the compiler: the
// tables of built-ins then read exactly as the identifiers saved files hold. Private to the
// built-in resources.
#pragma once

#include <string_view>

#include "core/uuid.hpp"

namespace tesmo::builtin_detail {

consteval int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  throw "not a lower-case hexadecimal digit";  // a compile error in a constant evaluation
}

// "8-4-4-4-12" lower-case hexadecimal digits.
consteval Uuid uuid_text(std::string_view text) {
  if (text.size() != 36) throw "a UUID text has 36 characters";
  Uuid uuid;
  std::size_t at = 0;
  for (auto& byte : uuid.bytes) {
    if (at == 8 || at == 13 || at == 18 || at == 23) {
      if (text[at] != '-') throw "groups of 8, 4, 4, 4 and 12 digits";
      ++at;
    }
    byte = static_cast<uint8_t>(hex_digit(text[at]) * 16 + hex_digit(text[at + 1]));
    at += 2;
  }
  return uuid;
}

}  // namespace tesmo::builtin_detail
