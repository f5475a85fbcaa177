// Debug text of the draw-call argument types. Include only where those are printed.
#pragma once

#include "graphics/frame_buffer.hpp"

namespace tesmo {

class DebugFormatter;
// Prints as the enumeration it stands for: Full, or Specific { offset: O, count: C }.
void debug_form(DebugFormatter& f, const ElementRange& range);

}  // namespace tesmo
