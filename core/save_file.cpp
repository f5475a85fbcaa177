#include "core/save_file.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <system_error>

namespace tesmo {

Result<void, std::string> save_file(const std::filesystem::path& path, std::span<const uint8_t> bytes) {
  std::filesystem::path temporary = path;
  temporary += ".tmp";
  std::FILE* file = std::fopen(temporary.c_str(), "wb");
  if (!file) return Err{std::string(std::strerror(errno))};
  bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  int write_errno = errno;
  bool closed = std::fclose(file) == 0;
  if (!written || !closed) {
    std::error_code ignored;
    std::filesystem::remove(temporary, ignored);
    return Err{std::string(std::strerror(written ? errno : write_errno))};
  }
  std::error_code error;
  std::filesystem::rename(temporary, path, error);
  if (error) {
    std::error_code ignored;
    std::filesystem::remove(temporary, ignored);
    return Err{error.message()};
  }
  return {};
}

}  // namespace tesmo
