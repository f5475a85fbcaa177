// What tracks produce and where it goes: the sampled value (TrackValue), the binding that names
// the property a track drives (ValueBinding, with the actual type of a reflected property in
// ValueType), and a value with its binding (BoundValue) as poses hold them. Their descriptions
// (reflection, visits, debug forms) are in animation/value_meta.hpp.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "core/math/types.hpp"
#include "core/reflect/reflect.hpp"
#include "core/sstorage.hpp"

namespace tesmo {

// The value types in id order: ids 0 to 43 are 11 * dimension group + element type.
#define TESMO_ANIMATION_VALUE_TYPES(X)                                                          \
  X(Bool) X(F32) X(F64) X(U64) X(I64) X(U32) X(I32) X(U16) X(I16) X(U8) X(I8)                   \
  X(Vector2Bool) X(Vector2F32) X(Vector2F64) X(Vector2U64) X(Vector2I64) X(Vector2U32)          \
  X(Vector2I32) X(Vector2U16) X(Vector2I16) X(Vector2U8) X(Vector2I8)                          \
  X(Vector3Bool) X(Vector3F32) X(Vector3F64) X(Vector3U64) X(Vector3I64) X(Vector3U32)          \
  X(Vector3I32) X(Vector3U16) X(Vector3I16) X(Vector3U8) X(Vector3I8)                          \
  X(Vector4Bool) X(Vector4F32) X(Vector4F64) X(Vector4U64) X(Vector4I64) X(Vector4U32)          \
  X(Vector4I32) X(Vector4U16) X(Vector4I16) X(Vector4U8) X(Vector4I8)                          \
  X(UnitQuaternionF32) X(UnitQuaternionF64)

// The actual type of a bound property.
enum class ValueType : uint8_t {
#define TESMO_VALUE_TYPE_ENTRY(name) name,
  TESMO_ANIMATION_VALUE_TYPES(TESMO_VALUE_TYPE_ENTRY)
#undef TESMO_VALUE_TYPE_ENTRY
};
inline constexpr size_t VALUE_TYPE_COUNT = 46;

// "Vector3F32"
std::string_view value_type_name(ValueType type);
// The full name of the type a value type names: "f32", "glm::vec<3, f32>", "glm::qua<f64>".
std::string_view value_type_type_name(ValueType type);

// One sampled value; the alternatives are Real, Vector2, Vector3, Vector4 and UnitQuaternion.
using TrackValue = std::variant<float, Vector2, Vector3, Vector4, UnitQuaternion>;

// Components compare as floats (NaN never equal); q and -q are the same rotation.
bool track_values_equal(const TrackValue& a, const TrackValue& b);
// a becomes a * (1 - w) + b * w; rotations by normalised interpolation with sign correction.
// Values of different kinds are left alone.
void blend_track_value(TrackValue& a, const TrackValue& b, float weight);

struct PropertyBinding {
  // A reflection path: dotted field names, bracketed indices, "@Variant" selectors.
  ImmutableString name;
  ValueType value_type = ValueType::F32;

  friend bool operator==(const PropertyBinding&, const PropertyBinding&) = default;
};

// Position, Scale and Rotation (ids 0, 1, 2) are the node's local transform; Property (id 3)
// any numeric property reached through reflection.
using ValueBinding = std::variant<std::monostate, std::monostate, std::monostate, PropertyBinding>;

enum class ValueBindingKind : uint8_t { Position = 0, Scale = 1, Rotation = 2, Property = 3 };

inline ValueBindingKind binding_kind(const ValueBinding& binding) {
  return static_cast<ValueBindingKind>(binding.index());
}
inline ValueBinding position_binding() { return ValueBinding(std::in_place_index<0>); }
inline ValueBinding scale_binding() { return ValueBinding(std::in_place_index<1>); }
inline ValueBinding rotation_binding() { return ValueBinding(std::in_place_index<2>); }
inline ValueBinding property_binding(ImmutableString name, ValueType type) {
  return ValueBinding(std::in_place_index<3>, PropertyBinding{std::move(name), type});
}

struct BoundValue {
  ValueBinding binding;
  TrackValue value;

  // Writes the value into a property whose actual type is `type`; true when it was written. A
  // value of a kind that does not fit the type is skipped silently; a property of another type
  // than `type` logs "Animation: unable to set value of type <type>! Types mismatch!".
  bool apply_to_property(ReflectRef property, ValueType type) const;

  friend bool operator==(const BoundValue& a, const BoundValue& b) {
    return a.binding == b.binding && track_values_equal(a.value, b.value);
  }
};

struct BoundValueCollection {
  std::vector<BoundValue> values;

  // Each value blends with the first value of `other` that has its binding, by the weight;
  // values only `other` has are not added. Nothing happens when either side is empty.
  void blend_with(const BoundValueCollection& other, float weight);

  friend bool operator==(const BoundValueCollection&, const BoundValueCollection&) = default;
};

}  // namespace tesmo
