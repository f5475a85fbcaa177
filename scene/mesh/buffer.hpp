// Vertex and triangle storage of a surface. A vertex buffer keeps the vertices as raw bytes in a
// layout of its own, checked once when the buffer is built: every attribute gets its offset, the
// buffer knows its vertex size, finds an attribute by its usage in constant time and keeps a
// hash of the layout. Every mutable access counts one modification, so holders of a copy (the
// renderer's GPU geometry) know when to refresh it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/math/types.hpp"
#include "core/math/values.hpp"
#include "core/result.hpp"
#include "core/visitor/error.hpp"

namespace tesmo {

class Visitor;
template <class T>
struct TypeMeta;

// What an attribute means. The id is stored; never reorder.
enum class VertexAttributeUsage : uint32_t {
  Position = 0,
  Normal = 1,
  Tangent = 2,
  TexCoord0 = 3,
  TexCoord1 = 4,
  TexCoord2 = 5,
  TexCoord3 = 6,
  TexCoord4 = 7,
  TexCoord5 = 8,
  TexCoord6 = 9,
  TexCoord7 = 10,
  BoneWeight = 11,
  BoneIndices = 12,
  Color = 13,
  Custom0 = 14,
  Custom1 = 15,
  Custom2 = 16,
  Custom3 = 17,
  Custom4 = 18,
  Custom5 = 19,
  Custom6 = 20,
  Custom7 = 21,
  // The number of real usages; it names no attribute and has no slot in the sparse layout.
  Count = 22,
};

inline constexpr size_t VERTEX_ATTRIBUTE_SLOTS = 22;

// The type of one component. The id is stored; never reorder.
enum class VertexAttributeDataType : uint8_t { F32 = 0, U32 = 1, U16 = 2, U8 = 3 };

// Bytes per component: 4, 4, 2, 1.
size_t data_type_size(VertexAttributeDataType type);
// "Position", "TexCoord0", ... "Count"; "F32" ... "U8".
std::string_view usage_name(VertexAttributeUsage usage);

// One attribute as a caller describes it: the layout before offsets are worked out.
struct VertexAttributeDescriptor {
  VertexAttributeUsage usage = VertexAttributeUsage::Position;
  VertexAttributeDataType data_type = VertexAttributeDataType::F32;
  uint8_t size = 0;             // components, 1 to 4
  uint8_t divisor = 0;          // 0 per vertex, 1 per instance, n per n instances
  uint8_t shader_location = 0;  // layout(location = x)
  bool normalized = false;

  friend bool operator==(const VertexAttributeDescriptor&, const VertexAttributeDescriptor&) = default;
};

// One attribute of a built buffer: the descriptor with the offset the buffer gave it.
struct VertexAttribute {
  VertexAttributeUsage usage = VertexAttributeUsage::Position;
  VertexAttributeDataType data_type = VertexAttributeDataType::F32;
  uint8_t size = 0;
  uint8_t divisor = 0;
  uint8_t offset = 0;
  uint8_t shader_location = 0;
  bool normalized = false;

  size_t byte_size() const { return size * data_type_size(data_type); }
  VertexAttributeDescriptor descriptor() const {
    return {usage, data_type, size, divisor, shader_location, normalized};
  }
  friend bool operator==(const VertexAttribute&, const VertexAttribute&) = default;
};

using SparseLayout = std::array<std::optional<VertexAttribute>, VERTEX_ATTRIBUTE_SLOTS>;

// The error of building a buffer or appending to it.
struct LayoutValidationError {
  enum class Kind : uint8_t {
    InvalidAttributeSize,           // value: the size
    InvalidDataSize,                // expected, actual: byte counts
    InvalidVertexSize,              // expected, actual: vertex sizes
    DuplicatedAttributeDescriptor,
    ConflictingShaderLocations,     // value: the location
    // Kept out of the format: a vertex size is one byte, and Count names no slot.
    VertexSizeOverflow,             // value: the bytes the attributes add up to
    InvalidAttributeUsage,
  };
  Kind kind = Kind::InvalidAttributeSize;
  uint64_t value = 0;
  uint64_t expected = 0;
  uint64_t actual = 0;

  static LayoutValidationError invalid_attribute_size(uint8_t size) { return {Kind::InvalidAttributeSize, size}; }
  static LayoutValidationError invalid_data_size(uint64_t expected, uint64_t actual) {
    return {Kind::InvalidDataSize, 0, expected, actual};
  }
  static LayoutValidationError invalid_vertex_size(uint8_t expected, uint64_t actual) {
    return {Kind::InvalidVertexSize, 0, expected, actual};
  }
  static LayoutValidationError duplicated_attribute_descriptor() { return {Kind::DuplicatedAttributeDescriptor}; }
  static LayoutValidationError conflicting_shader_locations(uint8_t location) {
    return {Kind::ConflictingShaderLocations, location};
  }

  // "Invalid attribute size 5. Must be either 1, 2, 3 or 4", "Invalid data size. Expected 192, got 191.", ...
  std::string to_string() const;
  // InvalidAttributeSize(5), InvalidDataSize { expected: 192, actual: 191 }, ...
  std::string debug_text() const;
  friend bool operator==(const LayoutValidationError&, const LayoutValidationError&) = default;
};

// The error of reading or writing one attribute of a vertex.
struct AttributeFetchError {
  enum class Kind : uint8_t { NoSuchAttribute, SizeMismatch, Io };
  Kind kind = Kind::NoSuchAttribute;
  VertexAttributeUsage usage = VertexAttributeUsage::Position;  // NoSuchAttribute
  uint8_t expected = 0;                                         // SizeMismatch
  size_t actual = 0;
  std::string io_message;                                       // Io

  static AttributeFetchError no_such_attribute(VertexAttributeUsage usage) {
    AttributeFetchError e;
    e.usage = usage;
    return e;
  }
  static AttributeFetchError size_mismatch(uint8_t expected, size_t actual) {
    AttributeFetchError e;
    e.kind = Kind::SizeMismatch;
    e.expected = expected;
    e.actual = actual;
    return e;
  }

  // "No attribute with such usage: Position", "Size mismatch. Expected 12, got 8", ...
  std::string to_string() const;
  // NoSuchAttribute(Normal), SizeMismatch { expected: 4, actual: 2 }, Io(...)
  std::string debug_text() const;
  friend bool operator==(const AttributeFetchError&, const AttributeFetchError&) = default;
};

// The size and alignment the bytes were allocated for. A typed vertex list adopted as bytes
// records the vertex type's alignment; appending moves the bytes to an alignment-1 buffer first.
struct MemoryLayout {
  size_t size = 0;
  size_t align = 1;
  friend bool operator==(const MemoryLayout&, const MemoryLayout&) = default;
};

// The vertex bytes.
struct BytesStorage {
  std::vector<uint8_t> bytes;
  MemoryLayout layout;

  BytesStorage() = default;
  explicit BytesStorage(std::vector<uint8_t> owned);
  static BytesStorage with_capacity(size_t capacity);
  // The list's bytes, recorded with the vertex type's size and alignment.
  template <class V>
  static BytesStorage from_typed(const std::vector<V>& vertices) {
    BytesStorage storage;
    const auto* first = reinterpret_cast<const uint8_t*>(vertices.data());
    storage.bytes.assign(first, first + vertices.size() * sizeof(V));
    storage.layout = {vertices.capacity() * sizeof(V), alignof(V)};
    return storage;
  }

  size_t size() const { return bytes.size(); }
  const uint8_t* data() const { return bytes.data(); }
  uint8_t* data() { return bytes.data(); }
  void append(std::span<const uint8_t> more);
  void clear() { bytes.clear(); }

  // One PodArray field of bytes under the key; after a read the layout is alignment 1 and the
  // list's capacity.
  VisitResult visit(std::string_view name, Visitor& visitor);

  // The same bytes, however they were allocated.
  friend bool operator==(const BytesStorage& a, const BytesStorage& b) { return a.bytes == b.bytes; }
};

// ---- Vertex types with a fixed layout.

template <class V>
concept VertexType = std::is_trivially_copyable_v<V> && requires {
  { V::layout() } -> std::convertible_to<std::span<const VertexAttributeDescriptor>>;
};

// The vertex of generated geometry: 48 bytes.
struct StaticVertex {
  Vector3 position{0.0f};
  Vector2 tex_coord{0.0f};
  Vector3 normal{0.0f};
  Vector4 tangent{0.0f};

  static std::span<const VertexAttributeDescriptor> layout();
  friend bool operator==(const StaticVertex&, const StaticVertex&) = default;
};
static_assert(sizeof(StaticVertex) == 48);

struct PositionVertex {
  Vector3 position{0.0f};

  static std::span<const VertexAttributeDescriptor> layout();
  friend bool operator==(const PositionVertex&, const PositionVertex&) = default;
};
static_assert(sizeof(PositionVertex) == 12);

struct SkinnedVertex {
  Vector3 position{0.0f};
  Vector2 tex_coord{0.0f};
  Vector3 normal{0.0f};
  Vector4 tangent{0.0f};
  Vector4 bone_weights{0.0f};
  std::array<uint8_t, 4> bone_indices{};

  static std::span<const VertexAttributeDescriptor> layout();
  friend bool operator==(const SkinnedVertex&, const SkinnedVertex&) = default;
};
static_assert(sizeof(SkinnedVertex) == 68);

// ---- Reading and writing attributes of one vertex. Components are taken as 32-bit
// little-endian floats whatever the declared data type; an attribute whose bytes end before the
// floats asked for is a SizeMismatch.

class VertexView {
 public:
  VertexView(std::span<const uint8_t> bytes, const SparseLayout& layout) : bytes_(bytes), layout_(&layout) {}
  std::span<const uint8_t> bytes() const { return bytes_; }
  const SparseLayout& layout() const { return *layout_; }

  Result<Vector2, AttributeFetchError> read_f32x2(VertexAttributeUsage usage) const;
  Result<Vector3, AttributeFetchError> read_f32x3(VertexAttributeUsage usage) const;
  Result<Vector4, AttributeFetchError> read_f32x4(VertexAttributeUsage usage) const;

 private:
  std::span<const uint8_t> bytes_;
  const SparseLayout* layout_;
};

class VertexViewMut {
 public:
  VertexViewMut(std::span<uint8_t> bytes, const SparseLayout& layout) : bytes_(bytes), layout_(&layout) {}
  operator VertexView() const { return VertexView(bytes_, *layout_); }
  std::span<uint8_t> bytes() const { return bytes_; }
  const SparseLayout& layout() const { return *layout_; }

  Result<Vector2, AttributeFetchError> read_f32x2(VertexAttributeUsage usage) const;
  Result<Vector3, AttributeFetchError> read_f32x3(VertexAttributeUsage usage) const;
  Result<Vector4, AttributeFetchError> read_f32x4(VertexAttributeUsage usage) const;
  Result<void, AttributeFetchError> write_f32x3(VertexAttributeUsage usage, const Vector3& value) const;
  Result<void, AttributeFetchError> write_f32x4(VertexAttributeUsage usage, const Vector4& value) const;

 private:
  std::span<uint8_t> bytes_;
  const SparseLayout* layout_;
};

// ---- The vertex buffer.

class VertexBuffer;

// Mutable access to the vertices: one modification when it ends, whatever was done inside.
class [[nodiscard]] VertexBufferEdit {
 public:
  explicit VertexBufferEdit(VertexBuffer& buffer) : buffer_(&buffer) {}
  VertexBufferEdit(VertexBufferEdit&& other) noexcept : buffer_(std::exchange(other.buffer_, nullptr)) {}
  VertexBufferEdit& operator=(VertexBufferEdit&&) = delete;
  ~VertexBufferEdit();

  uint32_t vertex_count() const;
  uint8_t vertex_size() const;
  const SparseLayout& sparse_layout() const;
  // The bytes of vertex i; i must be below the vertex count.
  VertexViewMut vertex(uint32_t i) const;
  std::span<uint8_t> raw_data() const;
  // Appends one vertex; a byte count other than the vertex size is refused (InvalidVertexSize).
  Result<void, LayoutValidationError> push_vertex_bytes(std::span<const uint8_t> bytes) const;
  // Appends whole vertices at once; `vertex_size` must be the buffer's (InvalidVertexSize).
  Result<void, LayoutValidationError> push_vertices_bytes(std::span<const uint8_t> bytes, uint8_t vertex_size) const;
  void reserve_bytes(size_t capacity) const;
  void clear() const;

 private:
  VertexBuffer* buffer_;
};

class VertexBuffer {
 public:
  // No attributes, no vertices, no bytes, hash 0, counter 0.
  VertexBuffer() = default;

  // Checks the layout in this order: every ordered pair of descriptors (a shared usage, then a
  // shared shader location), then each descriptor's size and usage, the total vertex size, and
  // last the byte count against vertex_count x vertex size. The bytes are taken either way.
  static Result<VertexBuffer, LayoutValidationError> new_with_layout(
      std::span<const VertexAttributeDescriptor> layout, uint32_t vertex_count, BytesStorage bytes);
  // The typed form: the vertex type's own layout over the list's bytes.
  template <VertexType V>
  static Result<VertexBuffer, LayoutValidationError> new_typed(uint32_t vertex_count,
                                                               const std::vector<V>& vertices) {
    return new_with_layout(V::layout(), vertex_count, BytesStorage::from_typed(vertices));
  }

  uint32_t vertex_count() const { return vertex_count_; }
  uint8_t vertex_size() const { return vertex_size_; }
  std::span<const VertexAttribute> layout() const { return dense_layout_; }
  const SparseLayout& sparse_layout() const { return sparse_layout_; }
  // The attribute of a usage, or none (always none for Count).
  const std::optional<VertexAttribute>& attribute(VertexAttributeUsage usage) const;
  bool has_attribute(VertexAttributeUsage usage) const { return attribute(usage).has_value(); }
  std::span<const uint8_t> raw_data() const { return data_.bytes; }
  const BytesStorage& data() const { return data_; }
  uint64_t layout_hash() const { return layout_hash_; }
  uint64_t modifications_counter() const { return modifications_counter_; }
  // The dense layout without offsets, in layout order.
  std::vector<VertexAttributeDescriptor> layout_descriptors() const;

  VertexView vertex(uint32_t i) const;

  VertexBufferEdit edit() { return VertexBufferEdit(*this); }
  // No vertices and no bytes; one modification.
  void clear();
  // One modification.
  Result<void, LayoutValidationError> push_vertex_bytes(std::span<const uint8_t> bytes);
  // The same layout, hash and vertex size, no vertices, `capacity` bytes reserved, counter 0.
  VertexBuffer clone_layout_empty(size_t capacity) const;
  // Widens every vertex by a new attribute at its end (offset: the old vertex size), its bytes
  // zero, and recomputes the hash; one modification. The shader location is taken as given. A
  // usage the layout has already (DuplicatedAttributeDescriptor), a bad size or usage, or a vertex
  // past 255 bytes is refused and changes nothing.
  Result<void, LayoutValidationError> append_zeroed_attribute(const VertexAttributeDescriptor& descriptor);

  // Moves one vertex by a matrix: a Position of three floats as a point (divided by w when w is
  // not 0); a Normal of three floats and the first three floats of a Tangent of four by the
  // matrix's upper-left 3x3 part. Nothing is renormalised; other attributes are left alone.
  static void transform_positions(VertexViewMut vertex, const Matrix4& matrix);
  // The same for consecutive vertices of one layout.
  static void transform_vertices(std::span<uint8_t> bytes, size_t vertex_size, const SparseLayout& layout,
                                 const Matrix4& matrix);

  // Reading rebuilds the stored layout through the checks above and refuses a file whose
  // offsets, vertex size, sparse slots or byte count disagree with it; the hash is recomputed.
  // A refused read leaves the buffer as it was.
  VisitResult visit(std::string_view name, Visitor& visitor);

  bool operator==(const VertexBuffer&) const = default;

 private:
  friend class VertexBufferEdit;
  template <class>
  friend struct TypeMeta;

  std::vector<VertexAttribute> dense_layout_;
  SparseLayout sparse_layout_{};
  uint8_t vertex_size_ = 0;
  uint32_t vertex_count_ = 0;
  BytesStorage data_;
  uint64_t layout_hash_ = 0;
  uint64_t modifications_counter_ = 0;
};

// The layout hash: FxHash of the attribute count, then per attribute its usage id, data-type
// id, size, divisor, offset, shader location and normalized flag, one word each.
uint64_t hash_vertex_attributes(std::span<const VertexAttribute> layout, uint64_t hash = 0);
// The same over descriptors (no offset); descriptor and attribute lists of one layout differ.
uint64_t hash_vertex_descriptors(std::span<const VertexAttributeDescriptor> layout, uint64_t hash = 0);

// ---- The triangle buffer.

class TriangleBuffer;

// Mutable access to the triangles: one modification when it ends.
class [[nodiscard]] TriangleBufferEdit {
 public:
  explicit TriangleBufferEdit(TriangleBuffer& buffer) : buffer_(&buffer) {}
  TriangleBufferEdit(TriangleBufferEdit&& other) noexcept : buffer_(std::exchange(other.buffer_, nullptr)) {}
  TriangleBufferEdit& operator=(TriangleBufferEdit&&) = delete;
  ~TriangleBufferEdit();

  std::vector<TriangleDefinition>& triangles() const;
  void push(const TriangleDefinition& triangle) const;
  void reserve(size_t triangles) const;

 private:
  TriangleBuffer* buffer_;
};

class TriangleBuffer {
 public:
  TriangleBuffer() = default;
  explicit TriangleBuffer(std::vector<TriangleDefinition> triangles) : triangles_(std::move(triangles)) {}

  const std::vector<TriangleDefinition>& triangles() const { return triangles_; }
  size_t size() const { return triangles_.size(); }
  uint64_t modifications_counter() const { return modifications_counter_; }

  TriangleBufferEdit edit() { return TriangleBufferEdit(*this); }
  // One modification.
  void clear();
  // Room for more triangles; the triangles stay, so no modification.
  void reserve(size_t triangles) { triangles_.reserve(triangles); }

  // One BinaryBlob field "Data", three little-endian u32 a triangle; the counter is not stored.
  VisitResult visit(std::string_view name, Visitor& visitor);

  bool operator==(const TriangleBuffer&) const = default;

 private:
  friend class TriangleBufferEdit;
  template <class>
  friend struct TypeMeta;

  std::vector<TriangleDefinition> triangles_;
  uint64_t modifications_counter_ = 0;
};

}  // namespace tesmo
