// Visits of primitive values: each is one typed field of the current region, except a file path,
// which is a region of its own, and a text, which also reads that region form.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <glm/fwd.hpp>

#include "core/machine_word.hpp"
#include "core/visitor/visitor.hpp"

namespace tesmo {

#define TESMO_VISIT_PRIMITIVE(T) VisitResult visit(T& value, std::string_view name, Visitor& visitor);
TESMO_VISIT_PRIMITIVE(bool)
TESMO_VISIT_PRIMITIVE(uint8_t)
TESMO_VISIT_PRIMITIVE(int8_t)
TESMO_VISIT_PRIMITIVE(uint16_t)
TESMO_VISIT_PRIMITIVE(int16_t)
TESMO_VISIT_PRIMITIVE(uint32_t)
TESMO_VISIT_PRIMITIVE(int32_t)
TESMO_VISIT_PRIMITIVE(uint64_t)  // also size_t, which is 64-bit here and stored as U64
TESMO_VISIT_PRIMITIVE(int64_t)
TESMO_VISIT_PRIMITIVE(Usize)  // stored as U64, whatever the machine word
TESMO_VISIT_PRIMITIVE(Isize)  // stored as I64
TESMO_VISIT_PRIMITIVE(float)
TESMO_VISIT_PRIMITIVE(double)
TESMO_VISIT_PRIMITIVE(glm::vec2)
TESMO_VISIT_PRIMITIVE(glm::vec3)
TESMO_VISIT_PRIMITIVE(glm::vec4)
TESMO_VISIT_PRIMITIVE(glm::dvec2)
TESMO_VISIT_PRIMITIVE(glm::dvec3)
TESMO_VISIT_PRIMITIVE(glm::dvec4)
TESMO_VISIT_PRIMITIVE(glm::u8vec2)
TESMO_VISIT_PRIMITIVE(glm::u8vec3)
TESMO_VISIT_PRIMITIVE(glm::u8vec4)
TESMO_VISIT_PRIMITIVE(glm::i8vec2)
TESMO_VISIT_PRIMITIVE(glm::i8vec3)
TESMO_VISIT_PRIMITIVE(glm::i8vec4)
TESMO_VISIT_PRIMITIVE(glm::u16vec2)
TESMO_VISIT_PRIMITIVE(glm::u16vec3)
TESMO_VISIT_PRIMITIVE(glm::u16vec4)
TESMO_VISIT_PRIMITIVE(glm::i16vec2)
TESMO_VISIT_PRIMITIVE(glm::i16vec3)
TESMO_VISIT_PRIMITIVE(glm::i16vec4)
TESMO_VISIT_PRIMITIVE(glm::uvec2)
TESMO_VISIT_PRIMITIVE(glm::uvec3)
TESMO_VISIT_PRIMITIVE(glm::uvec4)
TESMO_VISIT_PRIMITIVE(glm::ivec2)
TESMO_VISIT_PRIMITIVE(glm::ivec3)
TESMO_VISIT_PRIMITIVE(glm::ivec4)
TESMO_VISIT_PRIMITIVE(glm::u64vec2)
TESMO_VISIT_PRIMITIVE(glm::u64vec3)
TESMO_VISIT_PRIMITIVE(glm::u64vec4)
TESMO_VISIT_PRIMITIVE(glm::i64vec2)
TESMO_VISIT_PRIMITIVE(glm::i64vec3)
TESMO_VISIT_PRIMITIVE(glm::i64vec4)
TESMO_VISIT_PRIMITIVE(glm::mat2)
TESMO_VISIT_PRIMITIVE(glm::mat3)
TESMO_VISIT_PRIMITIVE(glm::mat4)
TESMO_VISIT_PRIMITIVE(glm::quat)  // a unit quaternion, taken as stored (no renormalising)
TESMO_VISIT_PRIMITIVE(UnitComplex)
TESMO_VISIT_PRIMITIVE(Uuid)
TESMO_VISIT_PRIMITIVE(std::string)
TESMO_VISIT_PRIMITIVE(std::filesystem::path)
#undef TESMO_VISIT_PRIMITIVE

// The values stored as one numeric field whose payload is their memory, components in storage
// order, and the kind of that field. The visits of these types are made from this list, and the
// described records' visits (visit.hpp) write and read such members in place from it.
#define TESMO_INLINE_FIELD_TYPES(X)                                                              \
  X(uint8_t, U8) X(int8_t, I8) X(uint16_t, U16) X(int16_t, I16) X(uint32_t, U32) X(int32_t, I32) \
  X(uint64_t, U64) X(int64_t, I64) X(Usize, U64) X(Isize, I64) X(float, F32) X(double, F64)     \
  X(glm::vec2, Vector2F32) X(glm::vec3, Vector3F32) X(glm::vec4, Vector4F32)                    \
  X(glm::dvec2, Vector2F64) X(glm::dvec3, Vector3F64) X(glm::dvec4, Vector4F64)                 \
  X(glm::u8vec2, Vector2U8) X(glm::u8vec3, Vector3U8) X(glm::u8vec4, Vector4U8)                 \
  X(glm::i8vec2, Vector2I8) X(glm::i8vec3, Vector3I8) X(glm::i8vec4, Vector4I8)                 \
  X(glm::u16vec2, Vector2U16) X(glm::u16vec3, Vector3U16) X(glm::u16vec4, Vector4U16)           \
  X(glm::i16vec2, Vector2I16) X(glm::i16vec3, Vector3I16) X(glm::i16vec4, Vector4I16)           \
  X(glm::uvec2, Vector2U32) X(glm::uvec3, Vector3U32) X(glm::uvec4, Vector4U32)                 \
  X(glm::ivec2, Vector2I32) X(glm::ivec3, Vector3I32) X(glm::ivec4, Vector4I32)                 \
  X(glm::u64vec2, Vector2U64) X(glm::u64vec3, Vector3U64) X(glm::u64vec4, Vector4U64)           \
  X(glm::i64vec2, Vector2I64) X(glm::i64vec3, Vector3I64) X(glm::i64vec4, Vector4I64)           \
  X(glm::mat2, Matrix2) X(glm::mat3, Matrix3) X(glm::mat4, Matrix4) X(UnitComplex, UnitComplex)

template <class T>
struct InlineFieldKind {};
#define TESMO_X(T, TAG)                                 \
  template <>                                           \
  struct InlineFieldKind<T> {                           \
    static constexpr FieldTag tag = FieldTag::TAG;      \
  };
TESMO_INLINE_FIELD_TYPES(TESMO_X)
#undef TESMO_X
template <>
struct InlineFieldKind<bool> {
  static constexpr FieldTag tag = FieldTag::Bool;
};

// The empty record stores nothing.
VisitResult visit(std::monostate& value, std::string_view name, Visitor& visitor);

class ImmutableString;
// Stored as a text field; reading interns the text.
VisitResult visit(ImmutableString& value, std::string_view name, Visitor& visitor);

// The byte list of the region forms: a BinaryBlob field named "Data".
VisitResult visit_byte_list(std::vector<uint8_t>& bytes, Visitor& visitor);

// Byte storage: one PodArray field of bytes; an older region of U8 items reads as well.
VisitResult visit_byte_storage(std::vector<uint8_t>& bytes, std::string_view name, Visitor& visitor);

// A list of plain records stored as one BinaryBlob field, `element_size` bytes each (whole
// elements only; trailing bytes are ignored on reading).
VisitResult visit_blob_bytes(std::vector<uint8_t>& bytes, size_t element_size, std::string_view name,
                             Visitor& visitor);

}  // namespace tesmo
