#include "core/variable.hpp"

namespace tesmo {

std::string variable_flags_text(VariableFlags flags) {
  auto bits = static_cast<uint8_t>(flags);
  if (bits == 0) return "NONE";
  std::string out;
  bool first = true;
  auto add = [&](std::string_view text) {
    if (!first) out += '|';
    first = false;
    out += text;
  };
  if (bits & 1) add("MOD");
  if (bits & 2) add("SYNC");
  if (bits & ~3) add("");  // the other bits print as one nameless item
  return out;
}

}  // namespace tesmo
