#include "engine/platform/command_line.hpp"

#include <fstream>
#include <iterator>

#include "core/utf8.hpp"

namespace tesmo {

std::optional<std::string> parse_override_scene(const std::vector<std::string>& args) {
  if (args.empty()) return std::nullopt;
  constexpr std::string_view LONG = "--override-scene";
  std::optional<std::string> scene;
  // The value of the option, as getopt takes it: glued to the option, or the next argument
  // whatever it holds. Long names match whole; getopt_long would also take any abbreviation.
  for (size_t i = 1; i < args.size(); ++i) {
    const std::string_view arg = args[i];
    if (arg == "--") {
      if (i + 1 < args.size()) return std::nullopt;  // positional arguments
      break;
    }
    std::optional<std::string_view> glued;
    if (arg.starts_with(LONG) && arg.size() > LONG.size() && arg[LONG.size()] == '=')
      glued = arg.substr(LONG.size() + 1);
    else if (arg.starts_with("-o") && arg.size() > 2)
      glued = arg.substr(2);
    else if (arg != LONG && arg != "-o")
      return std::nullopt;  // an option of no meaning here, or a positional argument
    if (scene) return std::nullopt;
    if (glued) {
      scene = std::string(*glued);
    } else {
      if (++i == args.size()) return std::nullopt;
      scene = args[i];
    }
  }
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
