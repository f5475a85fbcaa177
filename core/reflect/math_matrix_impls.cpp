// The tables of the matrices and rotations engine records hold, built once here.
#include "core/reflect/math_reflect.hpp"

TESMO_REFLECT(glm::mat2)
TESMO_REFLECT(glm::mat3)
TESMO_REFLECT(glm::mat4)
TESMO_REFLECT(glm::quat)
