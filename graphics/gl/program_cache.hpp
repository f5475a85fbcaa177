// Linked programs kept from one run to the next: the driver's own binary of each program, in a
// file per program under the user's cache folder. An entry is keyed by the driver (vendor,
// renderer and version) and by the full text of both stages, and is read like any file from
// outside: every length is checked against the bytes left, the whole entry against its
// checksum, the key against the one asked for. An entry that fails any of that, or that the
// driver refuses, is built again from the sources and written anew. Private to the graphics
// module.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/result.hpp"

namespace tesmo::gl {

struct ProgramBinary {
  std::uint32_t format = 0;  // the driver's binary format (a GLenum)
  std::vector<std::uint8_t> bytes;
  friend bool operator==(const ProgramBinary&, const ProgramBinary&) = default;
};

struct ProgramKey {
  std::string driver;  // vendor, renderer and version, a line each
  std::string vertex;  // the full text the driver compiles
  std::string fragment;
  // The entry's file name comes from it; the entry itself holds the whole key.
  std::uint64_t hash() const;
};

// An entry: the magic "TPGB", a format version, the key, the binary's format and bytes, and a
// checksum of everything before it; lengths are 32-bit, all little-endian.
std::vector<std::uint8_t> encode_program_entry(const ProgramKey& key, const ProgramBinary& binary);
// The binary of an entry written for `key`; an error text for anything else.
Result<ProgramBinary, std::string> decode_program_entry(std::span<const std::uint8_t> bytes, const ProgramKey& key);

class ProgramBinaryCache {
 public:
  explicit ProgramBinaryCache(std::filesystem::path folder) : folder_(std::move(folder)) {}

  const std::filesystem::path& folder() const { return folder_; }
  std::filesystem::path path_of(const ProgramKey& key) const;
  // The binary stored for the key. A missing entry is silent; one that cannot be used is
  // reported once as information and gives none.
  std::optional<ProgramBinary> find(const ProgramKey& key, std::string_view program_name) const;
  // Writes the entry (a temporary file renamed over the old one). A folder that cannot be
  // written is reported once; the programs still work, they are only compiled again next time.
  void store(const ProgramKey& key, const ProgramBinary& binary);

 private:
  std::filesystem::path folder_;
  bool write_failure_reported_ = false;
};

// Where the engine keeps program binaries: "tesmo/programs" under $XDG_CACHE_HOME when it is an
// absolute path, otherwise under $HOME/.cache; none when neither is known.
std::optional<std::filesystem::path> default_program_cache_folder();

}  // namespace tesmo::gl
