#include "core/uuid.hpp"

#include <pthread.h>
#include <sys/random.h>

#include <cerrno>
#include <cstring>

#include <fmt/format.h>

namespace tesmo {
namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Reads 32 hexadecimal digits, skipping "-" exactly at the positions `hyphens` lists.
Result<Uuid, UuidError> parse_digits(std::string_view text, size_t base_offset, bool hyphenated) {
  Uuid u;
  size_t digit = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    bool hyphen_slot = hyphenated && (i == 8 || i == 13 || i == 18 || i == 23);
    if (hyphen_slot) {
      if (c != '-') return Err{UuidError{UuidError::Kind::GroupLayout, base_offset + i}};
      continue;
    }
    int v = hex_value(c);
    if (v < 0) return Err{UuidError{UuidError::Kind::Character, base_offset + i}};
    u.bytes[digit / 2] = static_cast<uint8_t>(u.bytes[digit / 2] | (digit % 2 == 0 ? v << 4 : v));
    ++digit;
  }
  return u;
}

}  // namespace

std::string UuidError::message() const {
  switch (kind) {
    case Kind::Length:
      return fmt::format("invalid length: expected 32 or 36 hexadecimal characters (optionally "
                         "braced or with a urn:uuid: prefix), found {}", position);
    case Kind::Character:
      return fmt::format("invalid character at position {}: expected a hexadecimal digit", position);
    case Kind::GroupLayout:
      return fmt::format("invalid group layout at position {}: expected \"-\"", position);
  }
  return "invalid uuid";
}

namespace {

// Random bytes from the system's source, taken a block at a time: a scene makes an identifier
// for every node it adds or copies, and one system call per identifier was a quarter of the cost
// of building a large graph. Each thread keeps its own block; a forked child drops the block it
// inherited, so parent and child never hand out the same bytes.
struct RandomBlock {
  static constexpr size_t BYTES = 512;
  std::array<uint8_t, BYTES> bytes{};
  size_t used = BYTES;

  void refill() {
    size_t filled = 0;
    while (filled < BYTES) {
      ssize_t n = ::getrandom(bytes.data() + filled, BYTES - filled, 0);
      if (n < 0) {
        if (errno == EINTR) continue;
        fatal("could not retrieve random bytes for uuid");
      }
      filled += static_cast<size_t>(n);
    }
    used = 0;
  }
  void take(uint8_t* out, size_t count) {
    if (BYTES - used < count) refill();
    std::memcpy(out, bytes.data() + used, count);
    used += count;
  }
};

constinit thread_local RandomBlock random_block;

void drop_random_block_in_child() { random_block.used = RandomBlock::BYTES; }
[[maybe_unused]] const int random_fork_handler = ::pthread_atfork(nullptr, nullptr, drop_random_block_in_child);

}  // namespace

Uuid Uuid::new_v4() {
  Uuid u;
  random_block.take(u.bytes.data(), u.bytes.size());
  u.bytes[6] = static_cast<uint8_t>((u.bytes[6] & 0x0f) | 0x40);  // version 4
  u.bytes[8] = static_cast<uint8_t>((u.bytes[8] & 0x3f) | 0x80);  // RFC 4122 variant
  return u;
}

Result<Uuid, UuidError> Uuid::parse(std::string_view text) {
  constexpr std::string_view urn = "urn:uuid:";
  switch (text.size()) {
    case 32:
      return parse_digits(text, 0, false);
    case 36:
      return parse_digits(text, 0, true);
    case 38:
      if (text.front() != '{') return Err{UuidError{UuidError::Kind::Character, 0}};
      if (text.back() != '}') return Err{UuidError{UuidError::Kind::Character, 37}};
      return parse_digits(text.substr(1, 36), 1, true);
    case 45: {
      for (size_t i = 0; i < urn.size(); ++i) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != urn[i]) return Err{UuidError{UuidError::Kind::Character, i}};
      }
      return parse_digits(text.substr(urn.size()), urn.size(), true);
    }
    default:
      return Err{UuidError{UuidError::Kind::Length, text.size()}};
  }
}

void Uuid::write_to(char (&out)[36]) const {
  static constexpr char digits[] = "0123456789abcdef";
  size_t o = 0;
  for (size_t i = 0; i < 16; ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) out[o++] = '-';
    out[o++] = digits[bytes[i] >> 4];
    out[o++] = digits[bytes[i] & 0x0f];
  }
}

std::string Uuid::to_string() const {
  char out[36];
  write_to(out);
  return std::string(out, 36);
}

}  // namespace tesmo
