// The visit of an inheritable variable. Only a value changed on this object is saved (or every
// value, when the visitor carries WRITE_INHERITED), in a region holding "Value" and the "Flags"
// byte; an absent region on reading means "not modified, keep what you inherit". Values saved
// before they became inheritable (the plain value under the key) still read.
//
// Include it in the .cpp that instantiates visits of records holding variables.
#pragma once

#include "core/variable.hpp"
#include "core/visitor/visit.hpp"

namespace tesmo {

namespace visit_detail {
// The forms of reading a variable other than the usual one of a value of a field kind, one body
// for every value type (core/visitor/visit.cpp): each reaches the value through `visit_value` and
// reads and writes the variable's `flags`.
// In the variable's region: its "Flags" and "Value" found by name; false when it holds no flags.
bool read_variable_by_name(Visitor& visitor, void* value, ErasedMemberVisit visit_value, VariableFlags& flags);
// The plain form, written before the value became inheritable: a stored value counts as set.
VisitResult read_variable_plain(Visitor& visitor, std::string_view name, void* value, ErasedMemberVisit visit_value,
                                VariableFlags& flags);
}  // namespace visit_detail

template <class T>
VisitResult visit(InheritableVariable<T>& variable, std::string_view name, Visitor& visitor) {
  if (!visitor.is_reading()) {
    if (!variable.is_modified() && !contains(visitor.flags(), VisitorFlags::WRITE_INHERITED))
      return {};
    auto region = TESMO_TRY(visitor.enter_region(name));
    // A value stored as one field of its kind is added as its visit adds it, with one call less.
    if constexpr (requires { InlineFieldKind<T>::tag; }) {
      T& value = variable.get_value_mut_silent();
      TESMO_TRY_VOID(visitor.add_inline_field("Value", InlineFieldKind<T>::tag, &value, sizeof value));
    } else {
      TESMO_TRY_VOID(visit(variable.get_value_mut_silent(), "Value", visitor));
    }
    // NEED_SYNC describes this run only; it is never stored.
    auto flags = static_cast<uint8_t>(variable.flags() & ~VariableFlags::NEED_SYNC);
    return visitor.add_inline_field("Flags", FieldTag::U8, &flags, sizeof flags);
  }

  VariableFlags flags = variable.flags();
  if (auto region = visitor.enter_region_if_present(name)) {
    // The usual form: the region is entered once for both of its fields. The flags byte is read
    // as visit(uint8_t&) reads it, here where it is read for every variable.
    if constexpr (requires { InlineFieldKind<T>::tag; }) {
      // As written, the value first and then the flags: both taken with one look, as their own
      // visits would take them.
      const ArenaList<VisitorField>& fields = std::as_const(visitor).current_node().fields;
      if (fields.size() >= 2 && fields[0].value.tag() == InlineFieldKind<T>::tag &&
          fields[1].value.tag() == FieldTag::U8 && visitor_name_equals(fields[0].name, "Value") &&
          visitor_name_equals(fields[1].name, "Flags")) {
        T& value = variable.get_value_mut_silent();
        if constexpr (std::is_same_v<T, bool>)
          value = fields[0].value.inline_data()[0] != 0;
        else
          std::memcpy(&value, fields[0].value.inline_data(), sizeof value);
        variable.set_flags(static_cast<VariableFlags>(fields[1].value.as_scalar<uint8_t>()));
        return {};
      }
    }
    if (visit_detail::read_variable_by_name(visitor, &variable.get_value_mut_silent(),
                                            &visit_detail::erased_member_visit<T>, flags)) {
      variable.set_flags(flags);
      return {};
    }
  }
  VisitResult read = visit_detail::read_variable_plain(visitor, name, &variable.get_value_mut_silent(),
                                                       &visit_detail::erased_member_visit<T>, flags);
  variable.set_flags(flags);
  return read;
}

}  // namespace tesmo
