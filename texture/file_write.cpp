/*
 * Builds the new content under a unique temporary name and renames it as the last step, so the
 * path never names a partly written file.
 */
#include "texture/file_write.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

namespace tesmo {

Result<void, std::string> write_file_atomically(const std::string& path, std::span<const uint8_t> bytes) {
  // mkstemp overwrites the X characters in place and needs a terminated, writable buffer; sizeof
  // suffix includes the zero.
  std::vector<char> temp(path.begin(), path.end());
  const char suffix[] = ".tmp-XXXXXX";
  temp.insert(temp.end(), suffix, suffix + sizeof suffix);
  const int fd = mkstemp(temp.data());
  if (fd < 0) return Err{std::string(std::strerror(errno))};
  // Takes the error by value because close and unlink may change errno.
  const auto fail = [&](int error) -> Result<void, std::string> {
    ::close(fd);
    ::unlink(temp.data());
    return Err{std::string(std::strerror(error))};
  };
  size_t written = 0;
  while (written < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(errno);
    }
    // write may accept fewer bytes than asked, so the loop resumes behind them.
    written += size_t(n);
  }
  // mkstemp makes the file private to its owner; saved assets are meant to be shared.
  if (::fchmod(fd, 0644) != 0 || ::fsync(fd) != 0) return fail(errno);
  // The descriptor must not be closed twice, so fail is not used from here on.
  if (::close(fd) != 0) {
    const int error = errno;
    ::unlink(temp.data());
    return Err{std::string(std::strerror(error))};
  }
  if (std::rename(temp.data(), path.c_str()) != 0) {
    const int error = errno;
    ::unlink(temp.data());
    return Err{std::string(std::strerror(error))};
  }
  return {};
}

}  // namespace tesmo
