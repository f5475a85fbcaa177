// Debug texts of the sound types, for logs and diagnostics.
#pragma once

#include <string>

#include "sound/context.hpp"

namespace tesmo {

class DebugFormatter;

std::string debug_text(const SoundContext& context, bool alternate = false);
// The same inside another record's debug text.
void debug_form(DebugFormatter& f, const SoundContext& context);
std::string debug_text(const SoundContextState& state, bool alternate = false);
std::string debug_text(const SoundSource& source, bool alternate = false);
std::string debug_text(const Effect& effect, bool alternate = false);
std::string debug_text(const SoundRenderer& renderer, bool alternate = false);
std::string debug_text(const AudioBusGraph& graph, bool alternate = false);
std::string debug_text(const SoundBuffer& buffer, bool alternate = false);

}  // namespace tesmo
