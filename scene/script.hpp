// The script side that nodes carry: the interface of a script object, the slot record a node
// keeps it in, and the constructors that make scripts by type UUID when a scene is read.
//
// The full script interface (its hooks and the processor that runs them) belongs to the engine
// runtime; a node only needs what copying, saving, loading and printing a script take.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/reflect/reflect.hpp"
#include "core/uuid.hpp"
#include "core/visitor/error.hpp"

namespace tesmo {

class Visitor;
class DebugFormatter;

class ScriptTrait {
 public:
  virtual ~ScriptTrait() = default;
  // The fixed UUID of the script's type, the key of its constructor.
  virtual Uuid type_uuid() const = 0;
  virtual std::unique_ptr<ScriptTrait> clone_box() const = 0;
  // The script's own data, as the region `name`.
  virtual VisitResult visit(std::string_view name, Visitor& visitor) = 0;
  // The script's own text form.
  virtual std::string text() const = 0;
};

// A script attached to a node, with the processor's two progress flags. A copy is a fresh
// script: the instance cloned, neither initialised nor started.
class Script {
 public:
  explicit Script(std::unique_ptr<ScriptTrait> instance) : instance_(std::move(instance)) {}
  Script(Script&&) noexcept = default;
  Script& operator=(Script&&) noexcept = default;

  Script clone() const { return Script(instance_->clone_box()); }

  ScriptTrait& instance() { return *instance_; }
  const ScriptTrait& instance() const { return *instance_; }
  bool initialized() const { return initialized_; }
  bool started() const { return started_; }
  void set_initialized(bool value) { initialized_ = value; }
  void set_started(bool value) { started_ = value; }

  // "init " when initialised, "start " when started, then the instance's own text.
  std::string summary_text() const;

 private:
  std::unique_ptr<ScriptTrait> instance_;
  bool initialized_ = false;
  bool started_ = false;
};

// One script slot of a node. Copying a slot copies the script as Script::clone does.
struct ScriptRecord {
  std::optional<Script> script;
  bool should_be_deleted = false;

  ScriptRecord() = default;
  explicit ScriptRecord(Script s) : script(std::move(s)) {}
  ScriptRecord(const ScriptRecord& other);
  ScriptRecord& operator=(const ScriptRecord& other);
  ScriptRecord(ScriptRecord&&) noexcept = default;
  ScriptRecord& operator=(ScriptRecord&&) noexcept = default;
};

// "Script { instance: <the instance's own text>, initialized: .., started: .. }"
void debug_form(DebugFormatter& f, const Script& script);
// "ScriptRecord { script: .., should_be_deleted: .. }"
void debug_form(DebugFormatter& f, const ScriptRecord& record);

template <>
struct TypePath<Script> {
  static constexpr std::string_view value = "tesmo_impl::script::Script";
};
template <>
struct TypePath<ScriptRecord> {
  static constexpr std::string_view value = "tesmo_impl::scene::base::ScriptRecord";
};

}  // namespace tesmo

extern template const tesmo::TypeInfo& tesmo::reflect_info<tesmo::Script>();
extern template const tesmo::TypeInfo& tesmo::reflect_info<std::optional<tesmo::Script>>();
extern template const tesmo::TypeInfo& tesmo::reflect_info<tesmo::ScriptRecord>();
extern template const tesmo::TypeInfo& tesmo::reflect_info<std::vector<tesmo::ScriptRecord>>();
