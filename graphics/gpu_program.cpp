/*
 * Names the alternative a property kind holds, by using the variant's index as a position in a
 * table.
 */
#include "graphics/gpu_program.hpp"

namespace tesmo {

const char* shader_property_kind_name(const ShaderPropertyKind& kind) {
  // The order must match the variant's: index 7 gives "Vector2". The assertion compares only the
  // counts, so it cannot notice two swapped names.
  static constexpr const char* NAMES[] = {
      "Float",        "FloatArray", "Int",          "IntArray",     "UInt",
      "UIntArray",    "Bool",       "Vector2",      "Vector2Array", "Vector3",
      "Vector3Array", "Vector4",    "Vector4Array", "Matrix2",      "Matrix2Array",
      "Matrix3",      "Matrix3Array", "Matrix4",    "Matrix4Array", "Color",
  };
  static_assert(std::size(NAMES) == std::variant_size_v<ShaderPropertyKind>);
  return NAMES[kind.index()];
}

}  // namespace tesmo
