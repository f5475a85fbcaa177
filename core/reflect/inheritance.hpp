// Reflection of inheritable variables: the VariableAccess view, prefab inheritance of values
// that were not changed on the instance, and the walks that mark or clear every variable inside
// an object.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "core/reflect/reflect.hpp"
#include "core/variable.hpp"

namespace tesmo {

struct InheritanceError {
  std::string_view child_type_name;
  std::string_view parent_type_name;
  // "Child type (...) does not match parent type (...)"
  std::string message() const;
};

// What an InheritableVariable offers through as_inheritable_variable(_mut).
class VariableAccess {
 public:
  // Succeeds with the replaced value, or none when this variable is modified (kept as it is).
  virtual Result<std::optional<ReflectBox>, InheritanceError> inherit_from(
      const VariableAccess& parent, std::span<const TypeId> ignored) = 0;
  virtual void clear_modified() = 0;
  virtual VariableFlags get_flags() const = 0;
  virtual void put_flags(VariableFlags flags) = 0;
  virtual bool is_modified() const = 0;
  // True when other presents a value of the inner type equal to this variable's value.
  virtual bool equals_value(ReflectCRef other) const = 0;
  virtual ReflectBox clone_inner() const = 0;
  virtual void mark_modified() = 0;
  virtual ReflectRef inner_mut() = 0;
  virtual ReflectCRef inner() const = 0;

  // The variable itself (its own table).
  ReflectCRef reflect() const { return self_; }
  ReflectRef reflect_mut() { return self_; }

 protected:
  explicit VariableAccess(ReflectRef self) : self_(self) {}
  ~VariableAccess() = default;
  ReflectRef self_;
};

void mark_all_modified(ReflectRef object, std::span<const TypeId> ignored = {});
void clear_all_modified(ReflectRef object, std::span<const TypeId> ignored = {});

// Carries the values of the child's variables that are not modified over from the parent, at
// every depth; excluded types are skipped with everything inside them.
Result<void, InheritanceError> propagate_inheritance(ReflectRef child, ReflectCRef parent,
                                                     std::span<const TypeId> ignored = {});

}  // namespace tesmo
