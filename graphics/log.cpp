/*
 * Passes each message of the graphics module first to an optional listener and then to the core
 * log, so a listener observes the lines without holding them back.
 */
#include "graphics/log.hpp"

#include "core/log.hpp"

namespace tesmo::graphics_log {

namespace {
// Holds one listener at a time: setting another replaces it, and null means none.
Listener g_listener = nullptr;
}

void set_listener(Listener listener) { g_listener = listener; }

// The listener is handed a view of text, which dies when this call returns, so a listener that
// keeps the line must copy it. The listener stays set while it runs, so one that calls write would
// enter itself again.
void write(Kind kind, std::string text) {
  if (g_listener) g_listener(kind, text);
  // Indexed by the ordinal of Kind, so the entries must follow its declaration order: Information
  // 0, Warning 1, Error 2.
  static constexpr MessageKind KINDS[] = {MessageKind::Information, MessageKind::Warning,
                                          MessageKind::Error};
  Log::writeln(KINDS[static_cast<int>(kind)], text);
}

}  // namespace tesmo::graphics_log
