// The tables of the wrappers many records hold (lists, optionals and fixed arrays of the core
// types), built once here so the modules' table units do not build them again.
#include "core/reflect/math_reflect.hpp"

TESMO_REFLECT(std::vector<float>)
TESMO_REFLECT(std::vector<int32_t>)
TESMO_REFLECT(std::vector<uint32_t>)
TESMO_REFLECT(std::optional<int32_t>)
TESMO_REFLECT(std::array<float, 2>)
TESMO_REFLECT(std::array<float, 3>)
TESMO_REFLECT(std::array<float, 4>)
TESMO_REFLECT(std::array<uint32_t, 3>)
TESMO_REFLECT(tesmo::InheritableVariable<float>)

TESMO_REFLECT(std::vector<glm::vec2>)
TESMO_REFLECT(std::vector<glm::vec3>)
TESMO_REFLECT(std::vector<glm::vec4>)
TESMO_REFLECT(std::vector<glm::mat2>)
TESMO_REFLECT(std::vector<glm::mat3>)
TESMO_REFLECT(std::vector<glm::mat4>)
