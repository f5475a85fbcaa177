// The tables of the vectors engine records hold, built once here (matrices and rotations in
// math_matrix_impls.cpp, so the two build side by side).
#include "core/reflect/math_reflect.hpp"

namespace tesmo {

const FieldDescriptor k_math_data_descriptor = [] {
  FieldDescriptor d;
  d.name = "data";
  d.display_name = "Data";
  return d;
}();
const FieldDescriptor k_math_columns_descriptor = [] {
  FieldDescriptor d;
  d.name = "0";
  d.display_name = "0";
  return d;
}();

}  // namespace tesmo

TESMO_REFLECT(glm::vec2)
TESMO_REFLECT(glm::vec3)
TESMO_REFLECT(glm::vec4)
TESMO_REFLECT(glm::ivec2)
TESMO_REFLECT(glm::uvec2)
TESMO_REFLECT(glm::i16vec2)
