// Debug text of a channel's sending end: Sender { .. }; what it holds is not shown.
#pragma once

#include "core/channel.hpp"
#include "core/reflect/debug.hpp"

namespace tesmo {

template <class T>
void debug_form(DebugFormatter& f, const Sender<T>&) {
  DebugRecord(f, "Sender").finish_non_exhaustive();
}

}  // namespace tesmo
