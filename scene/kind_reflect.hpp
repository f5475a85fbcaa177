// What the node kinds' reflection tables share: describing a private member under its public
// name, and the checked setter of an inheritable field. Private to scene/; include it only in
// the .cpp files that build tables.
#pragma once

#include <utility>

#include "core/reflect/reflect_impl.hpp"
#include "core/variable.hpp"

// TESMO_MEMBER(color, ...) describes the member `color_` as the field "color".
#define TESMO_MEMBER(m, ...) ::tesmo::make_field(#m, &Self::m##_, ::tesmo::FieldOpts{__VA_ARGS__})

namespace tesmo {

struct KeepValue {
  template <class T>
  T operator()(T value) const {
    return value;
  }
};

// Stores a value of the field's inner type (passed through `adjust` first), marks the field
// MODIFIED and NEED_SYNC and hands back the previous value. A value of any other type changes
// nothing, flags included, and comes back with the inner type's name.
template <class T, class Adjust = KeepValue>
void set_checked(InheritableVariable<T>& field, ReflectBox value, FunctionRef<void(SetFieldResult)> f,
                 Adjust adjust = {}) {
  Result<T, ReflectBox> incoming = take<T>(std::move(value));
  if (incoming.is_err())
    return f(Err{FieldSetError{FieldTypeMismatch{reflect_info<T>().type_name(), std::move(incoming).error()}}});
  T previous = field.set_value_and_mark_modified(adjust(std::move(incoming).value()));
  f(ReflectBox::make(std::move(previous)));
}

}  // namespace tesmo
