/*
 * Carries values from a parent object into the unmodified variables of a child, and marks or
 * clears the modified state that decides this. The propagation walks both objects in step and
 * tries each pair as a variable, then as an array, then as plain fields, calling itself for what
 * lies inside. The first error ends the walk and is handed up through every level; what was
 * inherited before it stays changed.
 */
#include "core/reflect/inheritance.hpp"

#include "core/reflect/path.hpp"

namespace tesmo {

std::string InheritanceError::message() const {
  return "Child type (" + std::string(child_type_name) + ") does not match parent type (" +
         std::string(parent_type_name) + ")";
}

namespace {
bool is_ignored(TypeId id, std::span<const TypeId> ignored) {
  for (const TypeId& i : ignored)
    if (i == id) return true;
  return false;
}
}  // namespace

// Marked variables keep their own values in a later propagate_inheritance.
void mark_all_modified(ReflectRef object, std::span<const TypeId> ignored) {
  reflect_walk_variables_mut(object, [](VariableAccess& v) { v.mark_modified(); }, ignored);
}

void clear_all_modified(ReflectRef object, std::span<const TypeId> ignored) {
  reflect_walk_variables_mut(object, [](VariableAccess& v) { v.clear_modified(); }, ignored);
}

Result<void, InheritanceError> propagate_inheritance(ReflectRef child, ReflectCRef parent,
                                                     std::span<const TypeId> ignored) {
  // Checked before the types are compared, so an ignored type on either side succeeds even where
  // the two differ.
  if (is_ignored(child.type_id(), ignored) || is_ignored(parent.type_id(), ignored)) return {};
  if (child.type_id() != parent.type_id())
    return Err{InheritanceError{child.type_name(), parent.type_name()}};

  // Stays empty until both sides present the same shape, which tells "handled" apart from "try the
  // next shape".
  std::optional<Result<void, InheritanceError>> result;
  child.info->as_inheritable_variable_mut(child.ptr, [&](VariableAccess* child_var) {
    if (!child_var) return;
    parent.info->as_inheritable_variable(parent.ptr, [&](const VariableAccess* parent_var) {
      if (!parent_var) return;
      auto inherited = child_var->inherit_from(*parent_var, ignored);
      if (inherited.is_err()) {
        result = Err{inherited.error()};
        return;
      }
      // The inner values are fetched after inherit_from, which may have replaced the child's. The
      // walk goes on inside a modified variable too, since unmodified ones nested in it can still
      // inherit.
      result = propagate_inheritance(child_var->inner_mut(), parent_var->inner(), ignored);
    });
  });
  if (result) return std::move(*result);

  child.info->as_array_mut(child.ptr, [&](ArrayAccess* child_array) {
    if (!child_array) return;
    parent.info->as_array(parent.ptr, [&](const ArrayAccess* parent_array) {
      if (!parent_array) return;
      // Set to success before the length check, so arrays of 3 and 2 items count as handled and do
      // not fall through to the field walk.
      result.emplace();
      if (child_array->len() != parent_array->len()) return;  // left alone
      for (size_t i = 0, n = child_array->len(); i < n; ++i) {
        std::optional<ReflectRef> c = child_array->item_mut(i);
        std::optional<ReflectCRef> p = parent_array->item(i);
        if (!c || !p) continue;
        auto r = propagate_inheritance(*c, *p, ignored);
        if (r.is_err()) {
          result = std::move(r);
          return;
        }
      }
    });
  });
  if (result) return std::move(*result);

  Result<void, InheritanceError> out;
  child.info->fields_mut(child.ptr, [&](std::span<const FieldEntryMut> child_fields) {
    parent.info->fields(parent.ptr, [&](std::span<const FieldEntry> parent_fields) {
      // Fields pair up by position, and those beyond the shorter list are left untouched.
      size_t n = std::min(child_fields.size(), parent_fields.size());
      for (size_t i = 0; i < n; ++i) {
        auto r = propagate_inheritance(child_fields[i].reflect(), parent_fields[i].reflect(),
                                       ignored);
        if (r.is_err()) {
          out = std::move(r);
          return;
        }
      }
    });
  });
  return out;
}

}  // namespace tesmo
