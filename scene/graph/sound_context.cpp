#include "scene/graph/sound_context.hpp"

#include "core/reflect/debug.hpp"
#include "core/visitor/visitor.hpp"
#include "sound/debug.hpp"

namespace tesmo {

SceneSoundContext SceneSoundContext::deep_clone() const {
  SceneSoundContext copy;
  copy.native_ = native_.deep_clone();
  return copy;
}

VisitResult SceneSoundContext::visit(std::string_view name, Visitor& visitor) {
  if (!visitor.is_reading() || !native_.has_state()) return native_.visit(name, visitor);
  const SerializationOptions options = state()->serialization_options;
  VisitResult result = native_.visit(name, visitor);
  if (native_.has_state()) state()->serialization_options = options;
  return result;
}

void debug_form(DebugFormatter& f, const SceneSoundContext& context) {
  DebugRecord(f, "SoundContext").field("native", [&](DebugFormatter& g) { debug_form(g, context.native()); }).finish();
}

}  // namespace tesmo
