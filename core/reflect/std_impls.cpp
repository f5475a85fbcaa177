// The tables of the plain types, built once here for the whole program.
#include "core/reflect/reflect_impl.hpp"

namespace tesmo {

// The name follows the form VariantTableBase gives a positional alternative: the alternative's
// name, "@" and "0", hence "Some@0" with "0" as display name.
const FieldDescriptor k_some_field_descriptor = [] {
  FieldDescriptor d;
  d.name = "Some@0";
  d.display_name = "0";
  return d;
}();

// Index comes first and Generation second; code that pairs these entries with values by position
// relies on that order.
const FieldDescriptor k_handle_field_descriptors[2] = {
    [] {
      FieldDescriptor d;
      d.name = "Index";
      d.display_name = "Index";
      return d;
    }(),
    [] {
      FieldDescriptor d;
      d.name = "Generation";
      d.display_name = "Generation";
      return d;
    }(),
};

}  // namespace tesmo

TESMO_REFLECT(float)
TESMO_REFLECT(double)
TESMO_REFLECT(int8_t)
TESMO_REFLECT(int16_t)
TESMO_REFLECT(int32_t)
TESMO_REFLECT(int64_t)
TESMO_REFLECT(uint8_t)
TESMO_REFLECT(uint16_t)
TESMO_REFLECT(uint32_t)
TESMO_REFLECT(uint64_t)
TESMO_REFLECT(tesmo::Usize)
TESMO_REFLECT(tesmo::Isize)
TESMO_REFLECT(bool)
TESMO_REFLECT(char32_t)
TESMO_REFLECT(std::monostate)
