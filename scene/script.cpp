/*
 * Copies, prints and reflects the scripts held in node slots. A ScriptRecord copy clones the
 * script object through Script::clone, which drops the progress flags, and reflection treats a
 * Script as one opaque value inside an ordinary record.
 */
#include "scene/script.hpp"

#include "core/reflect/debug.hpp"
#include "core/reflect/reflect_impl.hpp"

namespace tesmo {

// Needs a live instance, so it must not be called on a moved-from script. With both flags set and
// the text "Foo", the result is "init start Foo".
std::string Script::summary_text() const {
  std::string out;
  if (initialized_) out += "init ";
  if (started_) out += "start ";
  out += instance_->text();
  return out;
}

// Script can only be moved, so the optional can't be copied directly. The deletion mark is kept,
// unlike the script's flags.
ScriptRecord::ScriptRecord(const ScriptRecord& other)
    : script(other.script ? std::optional<Script>(other.script->clone()) : std::nullopt),
      should_be_deleted(other.should_be_deleted) {}

ScriptRecord& ScriptRecord::operator=(const ScriptRecord& other) {
  // The self-check matters: without it, assigning a slot to itself would swap a running script for
  // a fresh, unstarted clone. The copy is complete before the move, so a throwing clone leaves the
  // slot as it was.
  if (this != &other) *this = ScriptRecord(other);
  return *this;
}

void debug_form(DebugFormatter& f, const Script& script) {
  DebugRecord(f, "Script")
      .field("instance", [&](DebugFormatter& g) { g.write(script.instance().text()); })
      .field("initialized", [&](DebugFormatter& g) { debug_bool(g, script.initialized()); })
      .field("started", [&](DebugFormatter& g) { debug_bool(g, script.started()); })
      .finish();
}

// A script is replaced whole: its object is reached through the script interface, not by name.
template <>
struct InfoOf<Script> {
  using type = OpaqueInfo<Script>;
};

}  // namespace tesmo

TESMO_DESCRIBE(tesmo::ScriptRecord, "tesmo_impl::scene::base::ScriptRecord", "tesmo-impl",
               " A script container record.", TESMO_FIELD(script),
               TESMO_FIELD(should_be_deleted, .hidden = true))

namespace tesmo {
void debug_form(DebugFormatter& f, const ScriptRecord& record) { debug_record(f, record); }
}  // namespace tesmo

TESMO_REFLECT(tesmo::Script)
TESMO_REFLECT(std::optional<tesmo::Script>)
TESMO_REFLECT(tesmo::ScriptRecord)
TESMO_REFLECT(std::vector<tesmo::ScriptRecord>)
