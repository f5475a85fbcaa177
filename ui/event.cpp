/*
 * Turns key codes into names and back through a table expanded from the same macro list as the
 * enum, so a code's value is its index in the table.
 */
#include "ui/event.hpp"

#include <array>

namespace tesmo::ui {
namespace {
constexpr std::array KEY_NAMES = {
#define TESMO_UI_KEY_NAME(name) std::string_view(#name),
    TESMO_UI_KEY_CODES(TESMO_UI_KEY_NAME)
#undef TESMO_UI_KEY_NAME
};
}  // namespace

std::string_view key_code_name(KeyCode code) {
  const auto index = size_t(code);
  return index < KEY_NAMES.size() ? KEY_NAMES[index] : std::string_view();
}

std::optional<KeyCode> key_code_from_name(std::string_view name) {
  for (size_t i = 0; i < KEY_NAMES.size(); ++i)
    if (KEY_NAMES[i] == name) return KeyCode(i);
  return std::nullopt;
}

}  // namespace tesmo::ui
