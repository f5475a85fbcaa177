#include "core/visitor/impls.hpp"

#include <cstdio>
#include <cstring>
#include <utility>

#include <glm/gtc/quaternion.hpp>
#include <glm/mat2x2.hpp>
#include <glm/mat3x3.hpp>
#include <glm/mat4x4.hpp>
#include <glm/vec2.hpp>
#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

#include "core/sstorage.hpp"
#include "core/utf8.hpp"

namespace tesmo {

namespace {

// The visits below write with one call and read out of line: the registers and the room for an
// error the reading takes are then not set up for every field written.
template <class T>
[[gnu::noinline]] VisitResult read_inline(T& value, FieldTag tag, std::string_view name, const Visitor& visitor) {
  // The field found of its kind is the common case; the error texts are made only otherwise.
  if (const VisitorField* field = visitor.current_node().find_field(name); field && field->value.tag() == tag) {
    std::memcpy(&value, field->value.inline_data(), sizeof value);
    return {};
  }
  return Err{visitor.find_field_of(name, tag).error()};
}

// Values whose memory is their components in storage order.
template <class T>
VisitResult visit_inline(T& value, FieldTag tag, std::string_view name, Visitor& visitor) {
  static_assert(std::is_trivially_copyable_v<T>);
  if (!visitor.is_reading()) return visitor.add_inline_field(name, tag, &value, sizeof value);
  return read_inline(value, tag, name, visitor);
}

[[gnu::noinline]] VisitResult read_bool(bool& value, std::string_view name, const Visitor& visitor) {
  if (const VisitorField* field = visitor.current_node().find_field(name); field && field->value.tag() == FieldTag::Bool) {
    value = field->value.inline_data()[0] != 0;
    return {};
  }
  return Err{visitor.find_field_of(name, FieldTag::Bool).error()};
}

}  // namespace

#define TESMO_VISIT_INLINE(T, TAG)                                         \
  VisitResult visit(T& value, std::string_view name, Visitor& visitor) {   \
    return visit_inline(value, FieldTag::TAG, name, visitor);              \
  }
TESMO_INLINE_FIELD_TYPES(TESMO_VISIT_INLINE)
VisitResult visit(std::monostate&, std::string_view, Visitor&) { return {}; }
#undef TESMO_VISIT_INLINE

static_assert(sizeof(glm::mat4) == 64 && sizeof(glm::vec3) == 12 && sizeof(UnitComplex) == 8);

VisitResult visit(bool& value, std::string_view name, Visitor& visitor) {
  if (!visitor.is_reading()) return visitor.add_inline_field(name, FieldTag::Bool, &value, sizeof value);
  return read_bool(value, name, visitor);
}

VisitResult visit(glm::quat& value, std::string_view name, Visitor& visitor) {
  // Stored as the vector part first, then the scalar part, whatever glm's member order.
  float c[4] = {value.x, value.y, value.z, value.w};
  TESMO_TRY_VOID(visit_inline(c, FieldTag::UnitQuaternion, name, visitor));
  if (visitor.is_reading()) {
    value.x = c[0];
    value.y = c[1];
    value.z = c[2];
    value.w = c[3];
  }
  return {};
}

VisitResult visit(Uuid& value, std::string_view name, Visitor& visitor) {
  return visit_inline(value.bytes, FieldTag::Uuid, name, visitor);
}

VisitResult visit_byte_list(std::vector<uint8_t>& bytes, Visitor& visitor) {
  if (!visitor.is_reading()) return visitor.add_field("Data", FieldKind::blob(bytes));
  const FieldKind* field = TESMO_TRY(visitor.find_field_of("Data", FieldTag::BinaryBlob));
  bytes = field->bytes();
  return {};
}

namespace {

// The region form of a text: "Length" (U32, not compared with the data) and "Data".
VisitResult visit_text_region(std::string& text, std::string_view name, Visitor& visitor) {
  auto region = TESMO_TRY(visitor.enter_region(name));
  uint32_t length = static_cast<uint32_t>(text.size());
  TESMO_TRY_VOID(visit(length, "Length", visitor));
  std::vector<uint8_t> bytes(text.begin(), text.end());
  TESMO_TRY_VOID(visit_byte_list(bytes, visitor));
  if (visitor.is_reading()) {
    std::string decoded(bytes.begin(), bytes.end());
    if (!is_valid_utf8(decoded)) return Err{VisitError::invalid_name()};
    text = std::move(decoded);
  }
  return {};
}

// As read_inline.
[[gnu::noinline]] VisitResult read_text(std::string& value, std::string_view name, Visitor& visitor) {
  // Most texts are fields: the region form is tried only where a region of that name exists,
  // so a field read builds no error of a missing region.
  std::string from_region;
  if (visitor.has_region(name) && visit_text_region(from_region, name, visitor).is_ok()) {
    value = std::move(from_region);
    return {};
  }
  if (const VisitorField* field = std::as_const(visitor).current_node().find_field(name);
      field && field->value.tag() == FieldTag::String) {
    value.assign(field->value.text());
    return {};
  }
  return Err{visitor.find_field_of(name, FieldTag::String).error()};
}
}  // namespace

VisitResult visit(std::string& value, std::string_view name, Visitor& visitor) {
  if (!visitor.is_reading()) return visitor.add_text_field(name, value);
  return read_text(value, name, visitor);
}

VisitResult visit(ImmutableString& value, std::string_view name, Visitor& visitor) {
  if (!visitor.is_reading()) return visitor.add_text_field(name, value.view());
  // As read_text, but a field's text is interned where it lies, with no string made of it, and
  // an empty one (every unnamed node's) is the empty text, found without the storage's lock.
  if (!visitor.has_region(name)) {
    if (const VisitorField* field = std::as_const(visitor).current_node().find_field(name);
        field && field->value.tag() == FieldTag::String) {
      std::string_view text = field->value.text();
      value = text.empty() ? ImmutableString() : ImmutableString(text);
      return {};
    }
    return Err{visitor.find_field_of(name, FieldTag::String).error()};
  }
  std::string text;
  TESMO_TRY_VOID(read_text(text, name, visitor));
  value = ImmutableString(std::move(text));
  return {};
}

VisitResult visit(std::filesystem::path& value, std::string_view name, Visitor& visitor) {
  std::string text;
  if (!visitor.is_reading()) {
    text = value.string();
    // Paths are stored with forward slashes on every platform; ill-formed sequences become U+FFFD.
    std::string checked = decode_utf8_lossy(std::string_view(text));
    for (char& c : checked)
      if (c == '\\') c = '/';
    text = std::move(checked);
  }
  TESMO_TRY_VOID(visit_text_region(text, name, visitor));
  if (visitor.is_reading()) value = std::filesystem::path(text);
  return {};
}

VisitResult visit_byte_storage(std::vector<uint8_t>& bytes, std::string_view name, Visitor& visitor) {
  if (!visitor.is_reading()) {
    if (!std::as_const(visitor).current_node().find_field(name))
      return visitor.add_field(name, FieldKind::pod_array(PodArray{0, 1, bytes}));
  } else {
    auto field = visitor.find_field_of(name, FieldTag::PodArray);
    if (field.is_ok()) {
      const FieldKind& pod = *field.value();
      // An element size of 0 gives no element count: refused outright rather than falling back.
      if (pod.pod_type_id() == 0 && pod.pod_element_size() == 0)
        return Err{VisitError::user("pod array with element size 0")};
      if (pod.pod_type_id() == 0) {
        size_t count = pod.bytes().size() / pod.pod_element_size();
        bytes.assign(pod.bytes().begin(), pod.bytes().begin() + count * pod.pod_element_size());
        return {};
      }
    }
  }
  // The older form: a region of U8 items.
  auto region = TESMO_TRY(visitor.enter_region(name));
  uint32_t length = static_cast<uint32_t>(bytes.size());
  TESMO_TRY_VOID(visit(length, "Length", visitor));
  if (visitor.is_reading()) {
    bytes.clear();
    bytes.reserve(std::min<size_t>(length, std::as_const(visitor).current_node().fields.size()));
  }
  char item[16];
  for (uint32_t i = 0; i < length; ++i) {
    std::snprintf(item, sizeof item, "Item%u", i);
    uint8_t b = visitor.is_reading() ? 0 : bytes[i];
    TESMO_TRY_VOID(visit(b, item, visitor));
    if (visitor.is_reading()) bytes.push_back(b);
  }
  return {};
}

VisitResult visit_blob_bytes(std::vector<uint8_t>& bytes, size_t element_size, std::string_view name,
                             Visitor& visitor) {
  if (!visitor.is_reading()) return visitor.add_field(name, FieldKind::blob(bytes));
  const FieldKind* field = TESMO_TRY(visitor.find_field_of(name, FieldTag::BinaryBlob));
  size_t whole = element_size ? field->bytes().size() / element_size * element_size : 0;
  bytes.assign(field->bytes().begin(), field->bytes().begin() + whole);
  return {};
}

}  // namespace tesmo
