// The stored forms of the sound types (the visitor's regions and fields). Include only in the
// .cpp files that visit sound types.
#pragma once

#include "core/visitor/visitor.hpp"
#include "sound/context.hpp"

namespace tesmo {

VisitResult visit(SoundListener& listener, std::string_view name, Visitor& visitor);
VisitResult visit(SoundSource& source, std::string_view name, Visitor& visitor);
VisitResult visit(Biquad& biquad, std::string_view name, Visitor& visitor);
VisitResult visit(Effect& effect, std::string_view name, Visitor& visitor);
VisitResult visit(AudioBus& bus, std::string_view name, Visitor& visitor);
VisitResult visit(AudioBusGraph& graph, std::string_view name, Visitor& visitor);
VisitResult visit(SoundRenderer& renderer, std::string_view name, Visitor& visitor);
VisitResult visit(SoundContextState& state, std::string_view name, Visitor& visitor);

}  // namespace tesmo
