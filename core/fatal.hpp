// fatal(): the stop for a broken invariant. Writes the fixed message and aborts the process.
#pragma once

#include <string_view>

namespace tesmo {

// Logs `message` at error level (through the hook the log installs, else to standard error)
// and aborts. Tested with death tests.
[[noreturn]] void fatal(std::string_view message);

// The log installs a hook so a fatal message also reaches its file and listeners. The hook must
// not call fatal() itself. Passing nullptr removes it.
using FatalHook = void (*)(std::string_view message);
void set_fatal_hook(FatalHook hook);

}  // namespace tesmo
