#include "graphics/log.hpp"

#include <cstdio>

namespace tesmo::graphics_log {

namespace {
Listener g_listener = nullptr;
}

void set_listener(Listener listener) { g_listener = listener; }

void write(Kind kind, std::string text) {
  if (g_listener) g_listener(kind, text);
  static constexpr const char* PREFIX[] = {"[INFO]: ", "[WARNING]: ", "[ERROR]: "};
  std::fprintf(stderr, "%s%s\n", PREFIX[static_cast<int>(kind)], text.c_str());
}

}  // namespace tesmo::graphics_log
