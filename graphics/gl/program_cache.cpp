/*
 * Turns a linked program's binary into a self-checking byte string and back, and keeps one such
 * entry per key in a folder. Storing encodes and writes; finding reads the file whole after
 * bounding its size and hands it to the decoder, which gives a binary only when layout, checksum
 * and complete key agree. The key's hash only picks the file name, so two keys that collide share
 * one file and the later write wins. Failures while reading end in an empty result, so the caller
 * can fall back to compiling.
 */
#include "graphics/gl/program_cache.hpp"

#include <fmt/format.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <limits>
#include <system_error>

#include "core/hash.hpp"
#include "core/save_file.hpp"
#include "graphics/log.hpp"

namespace tesmo::gl {

namespace {

constexpr char MAGIC[4] = {'T', 'P', 'G', 'B'};
constexpr std::uint32_t FORMAT_VERSION = 1;
// No program's binary comes near this; a larger file is not one of ours.
constexpr std::uintmax_t MAX_ENTRY_BYTES = 64u << 20;

// Taking the low byte first fixes the order whatever the host's own: 0x01020304 is written as 04
// 03 02 01.
void put_u32(std::vector<std::uint8_t>& out, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

void put_u64(std::vector<std::uint8_t>& out, std::uint64_t value) {
  for (int i = 0; i < 8; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

void put_bytes(std::vector<std::uint8_t>& out, std::span<const std::uint8_t> bytes) {
  put_u32(out, static_cast<std::uint32_t>(bytes.size()));
  out.insert(out.end(), bytes.begin(), bytes.end());
}

std::span<const std::uint8_t> bytes_of(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// The byte count is mixed in last, so the result depends on the length as well as the content. Any
// change here makes entries already on disk decode as damaged.
std::uint64_t checksum(std::span<const std::uint8_t> bytes) {
  return fx_mix(fx_hash_bytes(0, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size())),
                bytes.size());
}

// Reads the entry front to back; every read checks what is left first.
class Reader {
 public:
  explicit Reader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

  std::optional<std::uint32_t> u32() {
    // The position never passes the end, so the subtraction in left() cannot wrap.
    if (left() < 4) return std::nullopt;
    std::uint32_t value = 0;
    for (int i = 0; i < 4; ++i) value |= static_cast<std::uint32_t>(bytes_[at_ + i]) << (8 * i);
    at_ += 4;
    return value;
  }
  std::optional<std::uint64_t> u64() {
    auto low = u32();
    auto high = u32();
    if (!low || !high) return std::nullopt;
    return static_cast<std::uint64_t>(*high) << 32 | *low;
  }
  std::optional<std::span<const std::uint8_t>> counted() {
    auto length = u32();
    // Comparing the length with what is left, instead of adding it to the position first, leaves
    // no sum that could overflow.
    if (!length || *length > left()) return std::nullopt;
    auto out = bytes_.subspan(at_, *length);
    at_ += *length;
    return out;
  }
  std::size_t left() const { return bytes_.size() - at_; }
  std::size_t position() const { return at_; }

 private:
  // Only a view: the bytes must outlive the reader and the spans that counted() hands out.
  std::span<const std::uint8_t> bytes_;
  std::size_t at_ = 0;
};

bool same(std::span<const std::uint8_t> bytes, std::string_view text) {
  return bytes.size() == text.size() && std::memcmp(bytes.data(), text.data(), text.size()) == 0;
}

std::optional<std::filesystem::path> absolute_env(const char* name) {
  const char* value = std::getenv(name);
  if (!value || !*value) return std::nullopt;
  std::filesystem::path path(value);
  // A relative value is to be ignored, as if it were unset.
  if (!path.is_absolute()) return std::nullopt;
  return path;
}

}  // namespace

// The 0xFF mixed in after each part marks where it ends, so "ab" then "c" is hashed differently
// from "a" then "bc".
std::uint64_t ProgramKey::hash() const {
  std::uint64_t h = fx_hash_bytes(0, driver);
  h = fx_mix(h, 0xFF);
  h = fx_hash_bytes(h, vertex);
  h = fx_mix(h, 0xFF);
  h = fx_hash_bytes(h, fragment);
  return fx_mix(h, 0xFF);
}

std::vector<std::uint8_t> encode_program_entry(const ProgramKey& key, const ProgramBinary& binary) {
  std::vector<std::uint8_t> out(std::begin(MAGIC), std::end(MAGIC));
  out.reserve(32 + key.driver.size() + key.vertex.size() + key.fragment.size() + binary.bytes.size());
  put_u32(out, FORMAT_VERSION);
  put_bytes(out, bytes_of(key.driver));
  put_bytes(out, bytes_of(key.vertex));
  put_bytes(out, bytes_of(key.fragment));
  put_u32(out, binary.format);
  put_bytes(out, binary.bytes);
  // The sum is computed before put_u64 appends anything, so it covers all bytes up to here and not
  // itself.
  put_u64(out, checksum(out));
  return out;
}

Result<ProgramBinary, std::string> decode_program_entry(std::span<const std::uint8_t> bytes, const ProgramKey& key) {
  if (bytes.size() < sizeof MAGIC || std::memcmp(bytes.data(), MAGIC, sizeof MAGIC) != 0)
    return Err{std::string("not a program cache entry")};
  Reader reader(bytes.subspan(sizeof MAGIC));
  const auto version = reader.u32();
  if (!version) return Err{std::string("cut short")};
  if (*version != FORMAT_VERSION) return Err{fmt::format("entry format {} is not {}", *version, FORMAT_VERSION)};
  // Each read runs only if the one before it succeeded, so a field cut off anywhere leaves all
  // later ones empty and the single test of the stored checksum covers them.
  const auto driver = reader.counted();
  const auto vertex = driver ? reader.counted() : std::nullopt;
  const auto fragment = vertex ? reader.counted() : std::nullopt;
  const auto format = fragment ? reader.u32() : std::nullopt;
  const auto binary = format ? reader.counted() : std::nullopt;
  // Taken before the checksum is read, and with the magic added back because the reader starts
  // after it. With a driver text of 5 bytes, stages of 10 and 20 and a binary of 100, the reader
  // stands at 159 and 163 bytes are summed.
  const std::size_t summed = sizeof MAGIC + reader.position();
  const auto stored = binary ? reader.u64() : std::nullopt;
  if (!stored) return Err{std::string("cut short")};
  if (reader.left() != 0) return Err{std::string("bytes after the end")};
  // Tested before the key, so a flipped byte in a key text is reported as damage and not as
  // another driver.
  if (*stored != checksum(bytes.first(summed))) return Err{std::string("damaged (checksum)")};
  if (!same(*driver, key.driver)) return Err{std::string("written by another driver")};
  if (!same(*vertex, key.vertex) || !same(*fragment, key.fragment)) return Err{std::string("of other sources")};
  if (binary->empty()) return Err{std::string("empty binary")};
  return ProgramBinary{*format, std::vector<std::uint8_t>(binary->begin(), binary->end())};
}

std::filesystem::path ProgramBinaryCache::path_of(const ProgramKey& key) const {
  return folder_ / fmt::format("{:016x}.program", key.hash());
}

std::optional<ProgramBinary> ProgramBinaryCache::find(const ProgramKey& key, std::string_view program_name) const {
  const std::filesystem::path path = path_of(key);
  std::error_code error;
  const std::uintmax_t size = std::filesystem::file_size(path, error);
  if (error) return std::nullopt;
  auto unusable = [&](std::string_view why) -> std::optional<ProgramBinary> {
    graphics_log::info(fmt::format("Program cache entry {} of {} is not used ({}); it is built again",
                                   path.string(), program_name, why));
    return std::nullopt;
  };
  // Refused before the buffer is allocated, so an oversized file costs no memory.
  if (size > MAX_ENTRY_BYTES) return unusable("too large");
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
  std::ifstream in(path, std::ios::binary);
  // A file that shrank since its size was taken fails the read; one that grew fails the test for
  // the end.
  if (!in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size())) ||
      in.peek() != std::ifstream::traits_type::eof())
    return unusable("unreadable");
  auto decoded = decode_program_entry(bytes, key);
  if (decoded.is_err()) return unusable(decoded.error());
  return std::move(decoded).value();
}

void ProgramBinaryCache::store(const ProgramKey& key, const ProgramBinary& binary) {
  // The decoder refuses an empty binary, and a larger one would not fit the 32-bit length prefix.
  if (binary.bytes.empty() || binary.bytes.size() > std::numeric_limits<std::uint32_t>::max()) return;
  std::error_code error;
  std::filesystem::create_directories(folder_, error);
  Result<void, std::string> saved = error ? Result<void, std::string>(Err{error.message()})
                                          : save_file(path_of(key), encode_program_entry(key, binary));
  // The exchange runs only after a failure, so the flag is set by the first one and later failures
  // of this object stay silent.
  if (saved.is_err() && !std::exchange(write_failure_reported_, true))
    graphics_log::warning(fmt::format("Program cache {} cannot be written ({}); programs are compiled at every start",
                                      folder_.string(), saved.error()));
}

std::optional<std::filesystem::path> default_program_cache_folder() {
  if (auto cache = absolute_env("XDG_CACHE_HOME")) return *cache / "tesmo" / "programs";
  if (auto home = absolute_env("HOME")) return *home / ".cache" / "tesmo" / "programs";
  return std::nullopt;
}

}  // namespace tesmo::gl
