#include "engine/platform/command_line.hpp"

#include <getopt.h>

#include <fstream>
#include <iterator>
#include <mutex>

#include "core/utf8.hpp"

namespace tesmo {

std::optional<std::string> parse_override_scene(const std::vector<std::string>& args) {
  if (args.empty()) return std::nullopt;
  std::vector<std::string> storage = args;  // getopt may reorder the vector it is given
  std::vector<char*> argv;
  for (std::string& arg : storage) argv.push_back(arg.data());
  argv.push_back(nullptr);

  static constexpr option LONG_OPTIONS[] = {{"override-scene", required_argument, nullptr, 'o'},
                                            {nullptr, 0, nullptr, 0}};
  // getopt keeps its position in globals: one parse at a time, started afresh each time.
  static std::mutex getopt_mutex;
  std::lock_guard lock(getopt_mutex);
  opterr = 0;
  optind = 0;
  std::optional<std::string> scene;
  // "+": stop at the first positional argument instead of moving it to the end.
  for (;;) {
    int c = getopt_long(static_cast<int>(storage.size()), argv.data(), "+:o:", LONG_OPTIONS, nullptr);
    if (c == -1) break;
    if (c != 'o' || scene) return std::nullopt;
    scene = std::string(optarg);
  }
  if (optind < static_cast<int>(storage.size())) return std::nullopt;
  if (scene && !is_valid_utf8(*scene)) return std::nullopt;
  return scene;
}

std::vector<std::string> process_command_line() {
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::string> out;
  size_t start = 0;
  while (start < all.size()) {
    size_t end = all.find('\0', start);
    if (end == std::string::npos) end = all.size();
    out.push_back(all.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

}  // namespace tesmo
