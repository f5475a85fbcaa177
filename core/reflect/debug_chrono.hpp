// Debug text of durations, shared by every module that prints timings.
#pragma once

#include <chrono>

namespace tesmo {

class DebugFormatter;

// A duration as its whole nanoseconds: "1500ns".
void debug_form(DebugFormatter& f, const std::chrono::nanoseconds& duration);

}  // namespace tesmo
