#include "core/fatal.hpp"

#include <unistd.h>

#include <atomic>
#include <cstdlib>

namespace tesmo {
namespace {
std::atomic<FatalHook> g_hook{nullptr};

void write_all(int fd, const char* data, size_t size) {
  while (size > 0) {
    ssize_t n = ::write(fd, data, size);
    if (n <= 0) return;
    data += n;
    size -= static_cast<size_t>(n);
  }
}
}  // namespace

void set_fatal_hook(FatalHook hook) { g_hook.store(hook); }

void fatal(std::string_view message) {
  if (FatalHook hook = g_hook.exchange(nullptr)) hook(message);
  // Standard error always gets the text, so death tests and crash reports see it.
  write_all(STDERR_FILENO, message.data(), message.size());
  write_all(STDERR_FILENO, "\n", 1);
  std::abort();
}

}  // namespace tesmo
