// The tables of the plain types, built once here for the whole program.
#include "core/reflect/reflect_impl.hpp"

namespace tesmo {

const FieldDescriptor k_some_field_descriptor = [] {
  FieldDescriptor d;
  d.name = "Some@0";
  d.display_name = "0";
  return d;
}();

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
TESMO_REFLECT(bool)
TESMO_REFLECT(char32_t)
TESMO_REFLECT(std::string)
TESMO_REFLECT(std::filesystem::path)
TESMO_REFLECT(tesmo::Uuid)
TESMO_REFLECT(tesmo::ErasedHandle)

// The maths types engine records hold.
TESMO_REFLECT(glm::vec2)
TESMO_REFLECT(glm::vec3)
TESMO_REFLECT(glm::vec4)
TESMO_REFLECT(glm::ivec2)
TESMO_REFLECT(glm::uvec2)
TESMO_REFLECT(glm::i16vec2)
TESMO_REFLECT(glm::mat3)
TESMO_REFLECT(glm::mat4)
TESMO_REFLECT(glm::quat)
