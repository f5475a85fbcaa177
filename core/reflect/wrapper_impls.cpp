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

// Inheritable fields and optionals of the core types that many records hold: built here alone,
// without the start-up registration of TESMO_REFLECT, so each is still registered when it is
// first asked for, as before.
#define TESMO_WRAPPER_TABLE(...) template const ::tesmo::TypeInfo& ::tesmo::reflect_info<__VA_ARGS__>();
TESMO_WRAPPER_TABLE(tesmo::InheritableVariable<bool>)
TESMO_WRAPPER_TABLE(tesmo::InheritableVariable<double>)
TESMO_WRAPPER_TABLE(tesmo::InheritableVariable<int8_t>)
TESMO_WRAPPER_TABLE(tesmo::InheritableVariable<int32_t>)
TESMO_WRAPPER_TABLE(tesmo::InheritableVariable<std::string>)
TESMO_WRAPPER_TABLE(std::optional<float>)
TESMO_WRAPPER_TABLE(tesmo::InheritableVariable<std::optional<float>>)
TESMO_WRAPPER_TABLE(tesmo::InheritableVariable<glm::vec2>)
TESMO_WRAPPER_TABLE(tesmo::InheritableVariable<glm::vec3>)
TESMO_WRAPPER_TABLE(tesmo::InheritableVariable<glm::quat>)
#undef TESMO_WRAPPER_TABLE
