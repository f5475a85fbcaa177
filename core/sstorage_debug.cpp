/*
 * Formats an ImmutableString by handing debug_quoted a view of its text.
 */
#include "core/reflect/debug.hpp"
#include "core/sstorage.hpp"

namespace tesmo {

void debug_form(DebugFormatter& f, const ImmutableString& s) { debug_quoted(f, s.view()); }

}  // namespace tesmo
