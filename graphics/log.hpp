// The graphics module's one way into the log, so the sink can be re-pointed in one place.
#pragma once

#include <string>
#include <string_view>

namespace tesmo::graphics_log {

enum class Kind { Information, Warning, Error };

void write(Kind kind, std::string text);
inline void info(std::string text) { write(Kind::Information, std::move(text)); }
inline void warning(std::string text) { write(Kind::Warning, std::move(text)); }
inline void error(std::string text) { write(Kind::Error, std::move(text)); }

// Tests capture the lines the module writes. Passing nullptr removes the listener.
using Listener = void (*)(Kind kind, std::string_view text);
void set_listener(Listener listener);

}  // namespace tesmo::graphics_log
