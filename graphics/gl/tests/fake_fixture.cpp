/*
 * Collects the text of graphics log messages in one process-wide list for tests: constructing a
 * CapturedLog empties the list and installs the listener, destroying it removes the listener.
 */
#include "fake_fixture.hpp"

namespace tesmo::gl {

std::vector<std::string>& CapturedLog::lines() {
  static std::vector<std::string> lines;
  return lines;
}

CapturedLog::CapturedLog() {
  lines().clear();
  graphics_log::set_listener([](graphics_log::Kind kind, std::string_view text) {
    // Indexed by the numeric value of the kind, so the order here must follow the enum.
    static constexpr const char* PREFIX[] = {"[INFO]: ", "[WARNING]: ", "[ERROR]: "};
    lines().push_back(std::string(PREFIX[static_cast<int>(kind)]) + std::string(text));
  });
}

CapturedLog::~CapturedLog() { graphics_log::set_listener(nullptr); }

}  // namespace tesmo::gl
