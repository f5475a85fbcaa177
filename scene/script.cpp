#include "scene/script.hpp"

#include "core/reflect/debug.hpp"
#include "core/reflect/reflect_impl.hpp"

namespace tesmo {

std::string Script::summary_text() const {
  std::string out;
  if (initialized_) out += "init ";
  if (started_) out += "start ";
  out += instance_->text();
  return out;
}

ScriptRecord::ScriptRecord(const ScriptRecord& other)
    : script(other.script ? std::optional<Script>(other.script->clone()) : std::nullopt),
      should_be_deleted(other.should_be_deleted) {}

ScriptRecord& ScriptRecord::operator=(const ScriptRecord& other) {
  if (this != &other) *this = ScriptRecord(other);
  return *this;
}

std::optional<ScriptConstructorContainer::Entry> ScriptConstructorContainer::add(Uuid type_uuid,
                                                                                 Entry entry) {
  auto entries = lock_with_timeout(entries_);
  std::optional<Entry> previous;
  if (auto it = entries->find(type_uuid); it != entries->end()) previous = std::move(it->second);
  (*entries)[type_uuid] = std::move(entry);
  return previous;
}

std::unique_ptr<ScriptTrait> ScriptConstructorContainer::try_create(const Uuid& type_uuid) const {
  auto entries = lock_with_timeout(entries_);
  auto it = entries->find(type_uuid);
  if (it == entries->end()) return nullptr;
  return it->second.constructor();
}

size_t ScriptConstructorContainer::len() const { return lock_with_timeout(entries_)->size(); }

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
