// The stored forms of the sound types (the visitor's regions and fields), for code that stores
// them one by one; a scene stores its context through SoundContext::visit.
#pragma once

#include "core/visitor/visitor.hpp"
#include "sound/context.hpp"

namespace tesmo {

VisitResult visit(SoundStatus& status, std::string_view name, Visitor& visitor);
VisitResult visit(DistanceModel& model, std::string_view name, Visitor& visitor);
VisitResult visit(SoundListener& listener, std::string_view name, Visitor& visitor);
VisitResult visit(SoundSource& source, std::string_view name, Visitor& visitor);
VisitResult visit(Biquad& biquad, std::string_view name, Visitor& visitor);
VisitResult visit(Effect& effect, std::string_view name, Visitor& visitor);
VisitResult visit(AudioBus& bus, std::string_view name, Visitor& visitor);
VisitResult visit(AudioBusGraph& graph, std::string_view name, Visitor& visitor);
VisitResult visit(SoundRenderer& renderer, std::string_view name, Visitor& visitor);
VisitResult visit(SoundContextState& state, std::string_view name, Visitor& visitor);

}  // namespace tesmo
