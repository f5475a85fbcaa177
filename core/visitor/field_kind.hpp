// FieldKind: the value of one visitor field. One table (TESMO_FIELD_KINDS) gives every kind its
// binary type id, text tag, name, element type and component count; the binary and text writers
// and readers, the expected-kind texts and the debug text are all driven from it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/uuid.hpp"
#include "core/visitor/visitor_name.hpp"

namespace tesmo {

// Element types of the numeric kinds, and the payload classes of the others.
enum class FieldElem : uint8_t { Bool, U8, I8, U16, I16, U32, I32, U64, I64, F32, F64, Uuid, Blob, Pod, Text };

// X(Name, binary id, text tag, element, component count), in the declared order of the kinds.
#define TESMO_FIELD_KINDS(X)                      \
  X(Bool, 15, "bool", Bool, 1)                    \
  X(U8, 1, "u8", U8, 1)                           \
  X(I8, 2, "i8", I8, 1)                           \
  X(U16, 3, "u16", U16, 1)                        \
  X(I16, 4, "i16", I16, 1)                        \
  X(U32, 5, "u32", U32, 1)                        \
  X(I32, 6, "i32", I32, 1)                        \
  X(U64, 7, "u64", U64, 1)                        \
  X(I64, 8, "i64", I64, 1)                        \
  X(F32, 9, "f32", F32, 1)                        \
  X(F64, 10, "f64", F64, 1)                       \
  X(UnitQuaternion, 12, "quat", F32, 4)           \
  X(Matrix4, 13, "mat4", F32, 16)                 \
  X(BinaryBlob, 14, "data", Blob, 0)              \
  X(Matrix3, 16, "mat3", F32, 9)                  \
  X(Uuid, 19, "uuid", Uuid, 16)                   \
  X(UnitComplex, 20, "complex", F32, 2)           \
  X(PodArray, 21, "podarray", Pod, 0)             \
  X(Matrix2, 22, "mat2", F32, 4)                  \
  X(Vector2F32, 17, "vec2f32", F32, 2)            \
  X(Vector3F32, 11, "vec3f32", F32, 3)            \
  X(Vector4F32, 18, "vec4f32", F32, 4)            \
  X(Vector2F64, 23, "vec2f64", F64, 2)            \
  X(Vector3F64, 24, "vec3f64", F64, 3)            \
  X(Vector4F64, 25, "vec4f64", F64, 4)            \
  X(Vector2U8, 29, "vec2u8", U8, 2)               \
  X(Vector3U8, 30, "vec3u8", U8, 3)               \
  X(Vector4U8, 31, "vec4u8", U8, 4)               \
  X(Vector2I8, 26, "vec2i8", I8, 2)               \
  X(Vector3I8, 27, "vec3i8", I8, 3)               \
  X(Vector4I8, 28, "vec4i8", I8, 4)               \
  X(Vector2U16, 35, "vec2u16", U16, 2)            \
  X(Vector3U16, 36, "vec3u16", U16, 3)            \
  X(Vector4U16, 37, "vec4u16", U16, 4)            \
  X(Vector2I16, 32, "vec2i16", I16, 2)            \
  X(Vector3I16, 33, "vec3i16", I16, 3)            \
  X(Vector4I16, 34, "vec4i16", I16, 4)            \
  X(Vector2U32, 41, "vec2u32", U32, 2)            \
  X(Vector3U32, 42, "vec3u32", U32, 3)            \
  X(Vector4U32, 43, "vec4u32", U32, 4)            \
  X(Vector2I32, 38, "vec2i32", I32, 2)            \
  X(Vector3I32, 39, "vec3i32", I32, 3)            \
  X(Vector4I32, 40, "vec4i32", I32, 4)            \
  X(Vector2U64, 47, "vec2u64", U64, 2)            \
  X(Vector3U64, 48, "vec3u64", U64, 3)            \
  X(Vector4U64, 49, "vec4u64", U64, 4)            \
  X(Vector2I64, 44, "vec2i64", I64, 2)            \
  X(Vector3I64, 45, "vec3i64", I64, 3)            \
  X(Vector4I64, 46, "vec4i64", I64, 4)            \
  X(String, 50, "str", Text, 0)

enum class FieldTag : uint8_t {
#define TESMO_X(name, id, tag, elem, count) name,
  TESMO_FIELD_KINDS(TESMO_X)
#undef TESMO_X
};

struct FieldKindInfo {
  FieldTag tag;
  uint8_t binary_id;
  std::string_view text_tag;
  std::string_view name;           // "U32"
  std::string_view expected_text;  // "FieldKind::U32"
  FieldElem elem;
  uint8_t count;                   // components of a numeric kind; 16 bytes for a UUID
};

inline constexpr FieldKindInfo FIELD_KIND_INFO[] = {
#define TESMO_X(name, id, tag, elem, count) \
  {FieldTag::name, id, tag, #name, "FieldKind::" #name, FieldElem::elem, count},
    TESMO_FIELD_KINDS(TESMO_X)
#undef TESMO_X
};
inline constexpr size_t FIELD_KIND_COUNT = std::size(FIELD_KIND_INFO);

constexpr const FieldKindInfo& field_kind_info(FieldTag tag) {
  return FIELD_KIND_INFO[static_cast<size_t>(tag)];
}
// The kinds by binary type id, looked up for every field a load reads.
inline constexpr auto FIELD_KINDS_BY_BINARY_ID = [] {
  std::array<const FieldKindInfo*, 256> table{};
  for (const auto& info : FIELD_KIND_INFO) table[info.binary_id] = &info;
  return table;
}();
// The kind of a binary type id; null for an id of no kind.
inline const FieldKindInfo* field_kind_by_binary_id(uint8_t id) { return FIELD_KINDS_BY_BINARY_ID[id]; }
// The kind of a text tag (byte for byte, lower case); null for an unknown tag.
const FieldKindInfo* field_kind_by_text_tag(std::string_view tag);

constexpr size_t field_elem_size(FieldElem elem) {
  switch (elem) {
    case FieldElem::Bool:
    case FieldElem::U8:
    case FieldElem::I8:
    case FieldElem::Uuid: return 1;
    case FieldElem::U16:
    case FieldElem::I16: return 2;
    case FieldElem::U32:
    case FieldElem::I32:
    case FieldElem::F32: return 4;
    case FieldElem::U64:
    case FieldElem::I64:
    case FieldElem::F64: return 8;
    case FieldElem::Blob:
    case FieldElem::Pod:
    case FieldElem::Text: return 0;
  }
  return 0;
}

// The payload bytes of each numeric, UUID and truth kind (0 for the others), by tag: looked up
// for every field a save or load touches.
inline constexpr auto FIELD_INLINE_SIZES = [] {
  std::array<uint8_t, FIELD_KIND_COUNT> sizes{};
  for (size_t i = 0; i < FIELD_KIND_COUNT; ++i)
    sizes[i] = static_cast<uint8_t>(field_elem_size(FIELD_KIND_INFO[i].elem) * FIELD_KIND_INFO[i].count);
  return sizes;
}();

// Element-type codes of a PodArray.
enum class PodElem : uint8_t { U8, I8, U16, I16, U32, I32, U64, I64, F32, F64 };
// "u8" ... "f64"; "Invalid Type" for a code above 9.
std::string_view pod_elem_name(uint8_t type_id);

struct PodArray {
  uint8_t type_id = 0;
  uint32_t element_size = 0;
  std::vector<uint8_t> bytes;
  bool operator==(const PodArray&) const = default;
};

// A 2D rotation as a unit complex number.
struct UnitComplex {
  float re = 1.0f;
  float im = 0.0f;
  bool operator==(const UnitComplex&) const = default;
};

// The value of one field: a kind and its payload. Numeric, UUID and truth payloads of up to 16
// bytes live inside the value, larger ones (matrices, wide vectors), blobs, texts and pod arrays
// on the heap: the common fields stay small to build, move and keep. The heap payload is a list
// held through one pointer rather than in place, so a value is 24 bytes and a field 32: a
// visitor's tree holds one field record per stored field, and every save, load and visit walks
// them all.
class FieldKind {
 public:
  // The largest numeric payload: a 4x4 matrix.
  static constexpr size_t INLINE_BYTES = 64;
  // The largest payload kept inside the value.
  static constexpr size_t SMALL_BYTES = 16;

  FieldKind() {}
  // A numeric, UUID or truth kind whose payload, of the kind's own size and at most SMALL_BYTES,
  // is given as two little-endian words, zero past that size: made with whole-word stores.
  FieldKind(FieldTag tag, uint64_t low, uint64_t high) : tag_(tag) {
    std::memcpy(small_, &low, sizeof low);
    std::memcpy(small_ + sizeof low, &high, sizeof high);
  }
  FieldKind(const FieldKind& other) { take_from(other); }
  FieldKind(FieldKind&& other) noexcept { take_from(std::move(other)); }
  FieldKind& operator=(const FieldKind& other) {
    if (this != &other) {
      drop_bytes();
      take_from(other);
    }
    return *this;
  }
  FieldKind& operator=(FieldKind&& other) noexcept {
    if (this != &other) {
      drop_bytes();
      take_from(std::move(other));
    }
    return *this;
  }
  ~FieldKind() { drop_bytes(); }

  // A numeric (or UUID, or truth value) kind from its components in storage order. `bytes` must
  // hold exactly count * element size bytes of native-endian components.
  static FieldKind from_inline(FieldTag tag, const void* bytes, size_t size) {
    FieldKind kind;
    kind.assign_inline(tag, bytes, size);
    return kind;
  }
  // Makes a default-made value that kind, as from_inline.
  void assign_inline(FieldTag tag, const void* bytes, size_t size) {
    tag_ = tag;
    if (size != inline_size() || size > SMALL_BYTES) {
      set_large(bytes, size);
    } else {
      if (holding_) [[unlikely]]
        drop_bytes();
      large_ = false;
      std::memcpy(small_, bytes, size);
    }
  }
  // assign_inline on a default-made value, for a payload of 1 to SMALL_BYTES bytes that the
  // caller knows to be the kind's own size (a loader's common fields): copied with two
  // overlapping word moves, not a library call.
  void assign_small(FieldTag tag, const uint8_t* bytes, size_t size) {
    tag_ = tag;
    copy_few_bytes(small_, bytes, size);
  }
  // assign_small from the payload as two little-endian words (zero past the kind's size).
  void assign_small_words(FieldTag tag, uint64_t low, uint64_t high) {
    tag_ = tag;
    std::memcpy(small_, &low, sizeof low);
    std::memcpy(small_ + sizeof low, &high, sizeof high);
  }
  template <class T>
  static FieldKind scalar(FieldTag tag, T value) {
    return from_inline(tag, &value, sizeof value);
  }
  static FieldKind blob(std::vector<uint8_t> bytes);
  static FieldKind string(std::string_view text);
  // Makes this value a text whose bytes are copied into `arena` and live as long as it: the
  // texts of a visitor's fields then take no heap block each. A copy of the value owns its
  // bytes; a value moved out of a visitor must not outlive that visitor.
  void assign_text(std::string_view text, RegionArena& arena);
  // assign_text on a default-made value, made inline: the texts of the records a visit writes.
  [[gnu::always_inline]] void assign_new_text(std::string_view text, RegionArena& arena) {
    tag_ = FieldTag::String;
    const char* data = nullptr;
    if (!text.empty()) {
      auto* copy = static_cast<char*>(arena.allocate(text.size(), 1));
      if (text.size() > SMALL_BYTES)
        std::memcpy(copy, text.data(), text.size());
      else
        copy_few_bytes(copy, text.data(), text.size());
      data = copy;
    }
    const size_t size = text.size();
    std::memcpy(small_, &data, sizeof data);
    std::memcpy(small_ + sizeof data, &size, sizeof size);
    large_ = true;
  }
  static FieldKind pod_array(PodArray array);

  FieldTag tag() const { return tag_; }
  // Whether the payload is kept on the heap (a blob, a pod array, a wide numeric payload, a text
  // not in an arena).
  bool holds_heap_bytes() const { return holding_; }
  const FieldKindInfo& info() const { return field_kind_info(tag_); }

  // The payload of numeric, UUID and truth kinds (count * element size bytes).
  const uint8_t* inline_data() const { return large_ ? held_->data() : small_; }
  // inline_data() of a kind whose payload is of at most SMALL_BYTES (numeric, UUID and truth
  // kinds of such a size, which never hold theirs elsewhere): read with no check, and readable
  // for SMALL_BYTES whatever its size.
  const uint8_t* small_data() const { return small_; }
  uint8_t* inline_data() { return large_ ? held_->data() : small_; }
  size_t inline_size() const { return FIELD_INLINE_SIZES[static_cast<size_t>(tag_)]; }
  template <class T>
  T as_scalar() const {
    T value;
    std::memcpy(&value, inline_data(), sizeof value);
    return value;
  }

  // Bytes of a blob or a pod array; UTF-8 bytes of a text. Other kinds have none: their list
  // is empty, and what is put into it is not kept.
  // A text in an arena is given a list of its own the first time its bytes are asked for as one.
  const std::vector<uint8_t>& bytes() const {
    if (in_arena()) [[unlikely]] {
      count_arena_item_taking_memory();
      const_cast<FieldKind*>(this)->hold_bytes();
    }
    return holding_ ? *held_ : no_bytes();
  }
  std::vector<uint8_t>& bytes();
  std::string_view text() const {
    if (in_arena()) return arena_text();
    const std::vector<uint8_t>& b = bytes();
    return {reinterpret_cast<const char*>(b.data()), b.size()};
  }
  uint8_t pod_type_id() const { return pod_type_id_; }
  uint32_t pod_element_size() const { return pod_element_size_; }
  void set_pod_header(uint8_t type_id, uint32_t element_size) {
    pod_type_id_ = type_id;
    pod_element_size_ = element_size;
  }

  // Unit quaternions and complexes are scaled to length 1 when read from either form.
  void normalise_rotation();

  // "F32(1.5)", "String(\"abc\")", "PodArray { type_id: 0, element_size: 1, bytes: [7, 8] }".
  std::string debug_text() const;

  // Compares payloads bit for bit (so NaN equals the same NaN).
  bool operator==(const FieldKind& other) const;

 private:
  // The payloads above SMALL_BYTES (and a payload of the wrong size, which stops the program).
  void set_large(const void* bytes, size_t size);
  static const std::vector<uint8_t>& no_bytes();
  // A text whose bytes lie in an arena: small_ holds their address and length.
  bool in_arena() const { return large_ && !holding_; }
  std::string_view arena_text() const {
    const char* data;
    size_t size;
    std::memcpy(&data, small_, sizeof data);
    std::memcpy(&size, small_ + sizeof data, sizeof size);
    return {data, size};
  }
  // Makes held_ the live member of the payload: empty, or the bytes of a text in an arena.
  void hold_bytes() {
    if (!holding_) {
      if (in_arena()) [[unlikely]] {
        std::string_view text = arena_text();
        held_ = new std::vector<uint8_t>(text.begin(), text.end());
        large_ = false;
      } else {
        held_ = new std::vector<uint8_t>();
      }
      holding_ = true;
    }
  }
  void drop_bytes() {
    if (holding_) {
      delete held_;
      holding_ = false;
      large_ = false;
      std::memset(small_, 0, SMALL_BYTES);
    }
  }
  // Copies or moves `other`'s payload into this value, whose byte list is not live. A move
  // takes the list itself and leaves `other` empty, holding nothing.
  template <class Other>
  void take_from(Other&& other) {
    tag_ = other.tag_;
    pod_type_id_ = other.pod_type_id_;
    large_ = other.large_;
    pod_element_size_ = other.pod_element_size_;
    if (other.holding_) {
      if constexpr (std::is_lvalue_reference_v<Other>) {
        held_ = new std::vector<uint8_t>(*other.held_);
      } else {
        held_ = std::exchange(other.held_, nullptr);
        other.holding_ = false;
        other.large_ = false;
        std::memset(other.small_, 0, SMALL_BYTES);
      }
      holding_ = true;
    } else {
      std::memcpy(small_, other.small_, SMALL_BYTES);
      // A copy does not depend on the arena of the text it was made from.
      if constexpr (std::is_lvalue_reference_v<Other>) {
        if (in_arena()) hold_bytes();
      }
    }
  }

  FieldTag tag_ = FieldTag::Bool;
  uint8_t pod_type_id_ = 0;
  // A numeric payload held in held_; without holding_, a text whose bytes lie in an arena.
  bool large_ = false;
  bool holding_ = false;  // held_, not small_, is the live member of the payload
  uint32_t pod_element_size_ = 0;
  // Small numeric payloads, or the bytes of the others.
  union {
    alignas(8) uint8_t small_[SMALL_BYTES] = {};
    std::vector<uint8_t>* held_;
  };
};
static_assert(sizeof(FieldKind) == 24);

struct VisitorField {
  VisitorName name;
  FieldKind value;

  VisitorField() = default;
  explicit VisitorField(std::string_view name_) : name(name_) {}
  explicit VisitorField(VisitorName&& name_) : name(std::move(name_)) {}
  // A field of a small payload given as words, as FieldKind(tag, low, high) takes it.
  VisitorField(VisitorName&& name_, FieldTag tag, uint64_t low, uint64_t high)
      : name(std::move(name_)), value(tag, low, high) {}
  VisitorField(std::string_view name_, FieldKind value_) : name(name_), value(std::move(value_)) {}
  // A field whose name lives in a visitor's arena.
  VisitorField(std::string_view name_, RegionArena& arena) : name(name_, arena) {}
  VisitorField(std::string_view name_, RegionArena& arena, FieldKind value_)
      : name(name_, arena), value(std::move(value_)) {}
  bool operator==(const VisitorField&) const = default;
};

// Debug text of a float in the kinds' debug form: at least one digit after the point, exponent
// form for magnitudes of at least 1e16 or below 1e-4, "NaN", "inf", "-inf".
std::string float_debug_text(double value, bool single);

}  // namespace tesmo
