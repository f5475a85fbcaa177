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
