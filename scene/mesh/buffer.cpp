/*
 * Holds vertices as raw bytes described by a runtime layout, and triangles as index triples, and
 * checks, edits, transforms, hashes and serializes them. build_layout turns descriptors into a
 * dense list with offsets and a table indexed by usage; new buffers and buffers read from a
 * visitor both pass through it. Attribute reads and writes find their offset in that table and
 * copy floats in or out. Most changes go through edit objects whose destructors raise the
 * modification counter, while widening a vertex and loading set the counter themselves. The layout
 * hash depends on the dense list and is worked out again whenever that list changes.
 */
#include "scene/mesh/buffer.hpp"

#include <cstring>

#include <fmt/format.h>

#include "core/fatal.hpp"
#include "core/hash.hpp"
#include "core/visitor/visit.hpp"
#include "scene/mesh/buffer_meta.hpp"

namespace tesmo {

size_t data_type_size(VertexAttributeDataType type) {
  switch (type) {
    case VertexAttributeDataType::F32:
    case VertexAttributeDataType::U32: return 4;
    case VertexAttributeDataType::U16: return 2;
    case VertexAttributeDataType::U8: return 1;
  }
  // A value outside the enum counts as 0 bytes, so an attribute of such a type adds nothing to the
  // vertex size.
  return 0;
}

std::string_view usage_name(VertexAttributeUsage usage) {
  if (auto name = enum_name(usage)) return *name;
  return "Unknown";
}

// ---- Errors.

std::string LayoutValidationError::to_string() const {
  switch (kind) {
    case Kind::InvalidAttributeSize: return fmt::format("Invalid attribute size {}. Must be either 1, 2, 3 or 4", value);
    case Kind::InvalidDataSize: return fmt::format("Invalid data size. Expected {}, got {}.", expected, actual);
    case Kind::InvalidVertexSize: return fmt::format("Invalid vertex size. Expected {}, got {}.", expected, actual);
    case Kind::DuplicatedAttributeDescriptor: return "A duplicate of a descriptor was found.";
    case Kind::ConflictingShaderLocations: return fmt::format("Duplicate shader locations were found {}.", value);
    case Kind::VertexSizeOverflow:
      return fmt::format("The attributes of the layout take {} bytes, but a vertex holds at most 255.", value);
    case Kind::InvalidAttributeUsage: return "The attribute usage Count names no attribute.";
  }
  // Reached only by a kind outside the enum. With no default case, compilers can warn when a new
  // kind lacks a text.
  return {};
}

std::string LayoutValidationError::debug_text() const {
  switch (kind) {
    case Kind::InvalidAttributeSize: return fmt::format("InvalidAttributeSize({})", value);
    // fmt prints a doubled brace as a single literal one.
    case Kind::InvalidDataSize: return fmt::format("InvalidDataSize {{ expected: {}, actual: {} }}", expected, actual);
    case Kind::InvalidVertexSize:
      return fmt::format("InvalidVertexSize {{ expected: {}, actual: {} }}", expected, actual);
    case Kind::DuplicatedAttributeDescriptor: return "DuplicatedAttributeDescriptor";
    case Kind::ConflictingShaderLocations: return fmt::format("ConflictingShaderLocations({})", value);
    case Kind::VertexSizeOverflow: return fmt::format("VertexSizeOverflow({})", value);
    case Kind::InvalidAttributeUsage: return "InvalidAttributeUsage";
  }
  return {};
}

std::string AttributeFetchError::to_string() const {
  switch (kind) {
    case Kind::NoSuchAttribute: return "No attribute with such usage: " + std::string(usage_name(usage));
    case Kind::SizeMismatch: return fmt::format("Size mismatch. Expected {}, got {}", expected, actual);
    case Kind::Io: return "An i/o error has occurred " + io_message;
  }
  return {};
}

std::string AttributeFetchError::debug_text() const {
  switch (kind) {
    case Kind::NoSuchAttribute: return "NoSuchAttribute(" + std::string(usage_name(usage)) + ")";
    case Kind::SizeMismatch: return fmt::format("SizeMismatch {{ expected: {}, actual: {} }}", expected, actual);
    case Kind::Io: return "Io(" + io_message + ")";
  }
  return {};
}

// ---- Bytes.

BytesStorage::BytesStorage(std::vector<uint8_t> owned) : bytes(std::move(owned)), layout{bytes.capacity(), 1} {}

BytesStorage BytesStorage::with_capacity(size_t capacity) {
  BytesStorage storage;
  storage.bytes.reserve(capacity);
  // Records the capacity the vector really got, which may be larger than the one asked for; the
  // storage still holds 0 bytes.
  storage.layout = {storage.bytes.capacity(), 1};
  return storage;
}

// An empty span is allowed and still performs the move to a plain buffer, which reserve_bytes
// relies on. The span must not point into this storage, since growing the list can free the bytes
// it reads.
void BytesStorage::append(std::span<const uint8_t> more) {
  // Bytes adopted from a typed list belong to an allocation of the vertex type's alignment;
  // they move to a plain byte buffer of their own length before the list grows.
  if (layout.align != 1) std::vector<uint8_t>(bytes.begin(), bytes.end()).swap(bytes);
  bytes.insert(bytes.end(), more.begin(), more.end());
  // The recorded size is the capacity, not the bytes in use, so it is refreshed after an insert
  // that may have reallocated.
  layout = {bytes.capacity(), 1};
}

VisitResult BytesStorage::visit(std::string_view name, Visitor& visitor) {
  TESMO_TRY_VOID(visit_byte_storage(bytes, name, visitor));
  // Writing leaves the record alone, so bytes adopted from a typed list keep their alignment
  // through a save.
  if (visitor.is_reading()) layout = {bytes.capacity(), 1};
  return {};
}

// ---- Vertex types.

namespace {
using U = VertexAttributeUsage;
using D = VertexAttributeDataType;

// Rows follow the member order of StaticVertex, not the usage ids, because offsets are summed in
// list order over the struct's raw bytes: 0, 12, 20 and 32, ending at 48. Reordering either side
// alone would make attributes read each other's bytes.
constexpr VertexAttributeDescriptor STATIC_LAYOUT[] = {
    {U::Position, D::F32, 3, 0, 0, false},
    {U::TexCoord0, D::F32, 2, 0, 1, false},
    {U::Normal, D::F32, 3, 0, 2, false},
    {U::Tangent, D::F32, 4, 0, 3, false},
};
constexpr VertexAttributeDescriptor POSITION_LAYOUT[] = {{U::Position, D::F32, 3, 0, 0, false}};
// The first four rows match the static layout; bone weights then start at byte 48 and bone indices
// at 64, which gives the 68 bytes of SkinnedVertex.
constexpr VertexAttributeDescriptor SKINNED_LAYOUT[] = {
    {U::Position, D::F32, 3, 0, 0, false},   {U::TexCoord0, D::F32, 2, 0, 1, false},
    {U::Normal, D::F32, 3, 0, 2, false},     {U::Tangent, D::F32, 4, 0, 3, false},
    {U::BoneWeight, D::F32, 4, 0, 4, false}, {U::BoneIndices, D::U8, 4, 0, 5, false},
};
}  // namespace

// The spans refer to constant arrays of static storage, so they stay valid for the whole run.
std::span<const VertexAttributeDescriptor> StaticVertex::layout() { return STATIC_LAYOUT; }
std::span<const VertexAttributeDescriptor> PositionVertex::layout() { return POSITION_LAYOUT; }
std::span<const VertexAttributeDescriptor> SkinnedVertex::layout() { return SKINNED_LAYOUT; }

// ---- Attribute access.

namespace {

// The attribute's bytes when `floats` floats fit in it, else the error.
Result<size_t, AttributeFetchError> locate(const SparseLayout& layout, size_t available, VertexAttributeUsage usage,
                                           size_t floats) {
  const auto slot = static_cast<size_t>(usage);
  // Count has the value 22, equal to the number of slots, so the range test must come before the
  // table is indexed.
  if (slot >= VERTEX_ATTRIBUTE_SLOTS || !layout[slot]) return Err{AttributeFetchError::no_such_attribute(usage)};
  const VertexAttribute& attribute = *layout[slot];
  // The comparison is in bytes. Three floats want 12, so an attribute of two floats fails with
  // expected 12, got 8, while one of four floats passes and yields its first three.
  const size_t wanted = floats * 4;
  size_t have = attribute.byte_size();
  // A view over bytes shorter than the layout (a foreign view) is held to what it has.
  if (attribute.offset + have > available) have = available > attribute.offset ? available - attribute.offset : 0;
  if (have < wanted) return Err{AttributeFetchError::size_mismatch(static_cast<uint8_t>(wanted), have)};
  return static_cast<size_t>(attribute.offset);
}

template <class V>
Result<V, AttributeFetchError> read_floats(std::span<const uint8_t> bytes, const SparseLayout& layout,
                                           VertexAttributeUsage usage) {
  // The number of floats comes from the vector type: 12 bytes of Vector3 give 3.
  constexpr size_t n = sizeof(V) / 4;
  size_t offset = TESMO_TRY(locate(layout, bytes.size(), usage, n));
  V value;
  // memcpy because an attribute may start at any byte offset, where a direct float access could be
  // misaligned.
  std::memcpy(&value[0], bytes.data() + offset, n * 4);
  return value;
}

template <class V>
Result<void, AttributeFetchError> write_floats(std::span<uint8_t> bytes, const SparseLayout& layout,
                                               VertexAttributeUsage usage, const V& value) {
  constexpr size_t n = sizeof(V) / 4;
  size_t offset = TESMO_TRY(locate(layout, bytes.size(), usage, n));
  // Writes exactly the floats of V and nothing on an error above. Three floats written to an
  // attribute of four leave the fourth as it was.
  std::memcpy(bytes.data() + offset, &value[0], n * 4);
  return {};
}

}  // namespace

Result<Vector2, AttributeFetchError> VertexView::read_f32x2(VertexAttributeUsage usage) const {
  return read_floats<Vector2>(bytes_, *layout_, usage);
}
Result<Vector3, AttributeFetchError> VertexView::read_f32x3(VertexAttributeUsage usage) const {
  return read_floats<Vector3>(bytes_, *layout_, usage);
}
Result<Vector4, AttributeFetchError> VertexView::read_f32x4(VertexAttributeUsage usage) const {
  return read_floats<Vector4>(bytes_, *layout_, usage);
}
Result<Vector2, AttributeFetchError> VertexViewMut::read_f32x2(VertexAttributeUsage usage) const {
  return read_floats<Vector2>(bytes_, *layout_, usage);
}
Result<Vector3, AttributeFetchError> VertexViewMut::read_f32x3(VertexAttributeUsage usage) const {
  return read_floats<Vector3>(bytes_, *layout_, usage);
}
Result<Vector4, AttributeFetchError> VertexViewMut::read_f32x4(VertexAttributeUsage usage) const {
  return read_floats<Vector4>(bytes_, *layout_, usage);
}
// const covers the view alone; the vertex bytes it points at do change.
Result<void, AttributeFetchError> VertexViewMut::write_f32x3(VertexAttributeUsage usage, const Vector3& value) const {
  return write_floats(bytes_, *layout_, usage, value);
}
Result<void, AttributeFetchError> VertexViewMut::write_f32x4(VertexAttributeUsage usage, const Vector4& value) const {
  return write_floats(bytes_, *layout_, usage, value);
}

// ---- Layout.

namespace {
// One word per field in declaration order; descriptors have no offset to mix.
uint64_t mix_attribute(uint64_t hash, const VertexAttributeDescriptor& d, const uint8_t* offset) {
  hash = fx_mix(hash, static_cast<uint64_t>(d.usage));
  hash = fx_mix(hash, static_cast<uint64_t>(d.data_type));
  hash = fx_mix(hash, d.size);
  hash = fx_mix(hash, d.divisor);
  // An attribute feeds seven words and a descriptor six. The offset sits between divisor and
  // shader location, so moving it would change the hashes of attribute lists.
  if (offset) hash = fx_mix(hash, *offset);
  hash = fx_mix(hash, d.shader_location);
  return fx_mix(hash, d.normalized ? 1 : 0);
}
}  // namespace

// The hash parameter lets a caller continue an earlier hash. Attributes are mixed in list order,
// so their order is part of the result.
uint64_t hash_vertex_attributes(std::span<const VertexAttribute> layout, uint64_t hash) {
  hash = fx_mix(hash, layout.size());
  for (const VertexAttribute& a : layout) hash = mix_attribute(hash, a.descriptor(), &a.offset);
  return hash;
}

uint64_t hash_vertex_descriptors(std::span<const VertexAttributeDescriptor> layout, uint64_t hash) {
  hash = fx_mix(hash, layout.size());
  for (const VertexAttributeDescriptor& d : layout) hash = mix_attribute(hash, d, nullptr);
  return hash;
}

namespace {

// The same attributes in two forms: dense in the caller's order, sparse by usage id. vertex_size
// is the sum of their byte sizes.
struct BuiltLayout {
  std::vector<VertexAttribute> dense;
  SparseLayout sparse{};
  uint8_t vertex_size = 0;
};

// Packs the attributes without padding, each offset being the sum of the sizes before it. Position
// with three floats, TexCoord0 with two and BoneIndices with four bytes get offsets 0, 12 and 20
// and a vertex size of 24. An empty list is accepted and gives a vertex size of 0.
Result<BuiltLayout, LayoutValidationError> build_layout(std::span<const VertexAttributeDescriptor> layout) {
  // Every pair first, so a shared usage is reported before a bad size further on.
  for (size_t i = 0; i < layout.size(); ++i) {
    // Starting at i + 1 compares each pair once and no descriptor with itself. Once this passes,
    // usages are unique, so no slot is filled twice further down.
    for (size_t j = i + 1; j < layout.size(); ++j) {
      if (layout[i].usage == layout[j].usage) return Err{LayoutValidationError::duplicated_attribute_descriptor()};
      if (layout[i].shader_location == layout[j].shader_location)
        return Err{LayoutValidationError::conflicting_shader_locations(layout[i].shader_location)};
    }
  }
  BuiltLayout built;
  built.dense.reserve(layout.size());
  size_t offset = 0;
  for (const VertexAttributeDescriptor& d : layout) {
    if (d.size < 1 || d.size > 4) return Err{LayoutValidationError::invalid_attribute_size(d.size)};
    const auto slot = static_cast<size_t>(d.usage);
    // Guards the indexing of the sparse table a few lines below.
    if (slot >= VERTEX_ATTRIBUTE_SLOTS) return Err{LayoutValidationError{LayoutValidationError::Kind::InvalidAttributeUsage}};
    // Offsets beyond one byte only occur in layouts refused below.
    VertexAttribute attribute{d.usage,  d.data_type, d.size, d.divisor, static_cast<uint8_t>(offset),
                              d.shader_location, d.normalized};
    built.dense.push_back(attribute);
    built.sparse[slot] = attribute;
    offset += attribute.byte_size();
  }
  // The sum is kept in size_t so that a total past one byte shows up instead of wrapping. Fifteen
  // attributes of four floats take 240 bytes and pass; sixteen take 256 and are refused.
  if (offset > 255) return Err{LayoutValidationError{LayoutValidationError::Kind::VertexSizeOverflow, offset}};
  built.vertex_size = static_cast<uint8_t>(offset);
  return built;
}

// attribute() returns a reference, so the empty answer for a usage without a slot needs an object
// that outlives the call.
const std::optional<VertexAttribute> NO_ATTRIBUTE;

}  // namespace

Result<VertexBuffer, LayoutValidationError> VertexBuffer::new_with_layout(
    std::span<const VertexAttributeDescriptor> layout, uint32_t vertex_count, BytesStorage bytes) {
  BuiltLayout built = TESMO_TRY(build_layout(layout));
  // Multiplied in 64 bits: 90,000,000 vertices of 48 bytes need 4,320,000,000 bytes, which would
  // wrap in 32.
  const uint64_t expected = uint64_t{vertex_count} * built.vertex_size;
  if (bytes.size() != expected) return Err{LayoutValidationError::invalid_data_size(expected, bytes.size())};
  VertexBuffer buffer;
  // Hashed before the next line moves the dense list away and leaves it empty.
  buffer.layout_hash_ = hash_vertex_attributes(built.dense);
  buffer.dense_layout_ = std::move(built.dense);
  buffer.sparse_layout_ = built.sparse;
  buffer.vertex_size_ = built.vertex_size;
  buffer.vertex_count_ = vertex_count;
  buffer.data_ = std::move(bytes);
  return buffer;
}

// Returns a reference into this buffer, so a later change of the layout shows through it.
const std::optional<VertexAttribute>& VertexBuffer::attribute(VertexAttributeUsage usage) const {
  const auto slot = static_cast<size_t>(usage);
  return slot < VERTEX_ATTRIBUTE_SLOTS ? sparse_layout_[slot] : NO_ATTRIBUTE;
}

std::vector<VertexAttributeDescriptor> VertexBuffer::layout_descriptors() const {
  std::vector<VertexAttributeDescriptor> out;
  out.reserve(dense_layout_.size());
  for (const VertexAttribute& a : dense_layout_) out.push_back(a.descriptor());
  return out;
}

VertexView VertexBuffer::vertex(uint32_t i) const {
  // An index equal to the count is refused too, so an empty buffer has no valid index.
  if (i >= vertex_count_) fatal(fmt::format("vertex {} is out of range of {} vertices", i, vertex_count_));
  // Vertex 3 of 48 bytes starts at byte 144. The view borrows both the bytes and the layout table,
  // so it must not outlive the buffer or a reallocation of its bytes.
  return VertexView(std::span<const uint8_t>(data_.data() + size_t{i} * vertex_size_, vertex_size_), sparse_layout_);
}

// The temporary edit is destroyed at the end of the statement, which counts the modification.
void VertexBuffer::clear() { edit().clear(); }

Result<void, LayoutValidationError> VertexBuffer::push_vertex_bytes(std::span<const uint8_t> bytes) {
  // The edit ends whether or not the push succeeds, so a refused vertex raises the counter as
  // well.
  return edit().push_vertex_bytes(bytes);
}

// All checks come before the first member is touched, which is what lets a refusal change nothing.
Result<void, LayoutValidationError> VertexBuffer::append_zeroed_attribute(const VertexAttributeDescriptor& d) {
  if (d.size < 1 || d.size > 4) return Err{LayoutValidationError::invalid_attribute_size(d.size)};
  const auto slot = static_cast<size_t>(d.usage);
  if (slot >= VERTEX_ATTRIBUTE_SLOTS) return Err{LayoutValidationError{LayoutValidationError::Kind::InvalidAttributeUsage}};
  if (sparse_layout_[slot]) return Err{LayoutValidationError::duplicated_attribute_descriptor()};
  const size_t old_size = vertex_size_;
  // The new attribute starts where the old vertex ended; that size is itself stored in one byte,
  // so the cast loses nothing.
  VertexAttribute attribute{d.usage, d.data_type, d.size, d.divisor, static_cast<uint8_t>(old_size),
                            d.shader_location, d.normalized};
  const size_t new_size = old_size + attribute.byte_size();
  if (new_size > 255) return Err{LayoutValidationError{LayoutValidationError::Kind::VertexSizeOverflow, new_size}};

  // Built zero-filled, with only the old bytes of each vertex copied in, so each tail stays zero.
  // Two vertices going from 12 to 16 bytes take 32: the second moves from byte 12 to byte 16, and
  // bytes 12 to 15 and 28 to 31 are the new attribute.
  std::vector<uint8_t> widened(size_t{vertex_count_} * new_size, 0);
  for (size_t i = 0; i < vertex_count_; ++i)
    std::memcpy(widened.data() + i * new_size, data_.bytes.data() + i * old_size, old_size);
  data_ = BytesStorage(std::move(widened));
  dense_layout_.push_back(attribute);
  sparse_layout_[slot] = attribute;
  vertex_size_ = static_cast<uint8_t>(new_size);
  // Must follow the push into the dense list, or the hash would describe the old layout.
  layout_hash_ = hash_vertex_attributes(dense_layout_);
  // Raised by hand because no edit object is involved here.
  ++modifications_counter_;
  return {};
}

VertexBuffer VertexBuffer::clone_layout_empty(size_t capacity) const {
  VertexBuffer copy;
  copy.dense_layout_ = dense_layout_;
  copy.sparse_layout_ = sparse_layout_;
  copy.vertex_size_ = vertex_size_;
  // The hash covers the layout and no vertex data, so it can be copied as it is.
  copy.layout_hash_ = layout_hash_;
  copy.data_ = BytesStorage::with_capacity(capacity);
  return copy;
}

void VertexBuffer::transform_positions(VertexViewMut vertex, const Matrix4& m) {
  // One vertex is a run of one: the length of the view serves as both the byte count and the
  // vertex size.
  transform_vertices(vertex.bytes(), vertex.bytes().size(), vertex.layout(), m);
}

// Finds the offsets once for the whole run and then walks the vertices in steps of vertex_size,
// changing the bytes in place. All the vertices must therefore share the given layout.
void VertexBuffer::transform_vertices(std::span<uint8_t> bytes, size_t vertex_size, const SparseLayout& layout,
                                      const Matrix4& m) {
  // The attribute's offset when it holds exactly `size` bytes that lie inside the vertex.
  auto offset_of = [&](VertexAttributeUsage usage, size_t size) -> std::optional<size_t> {
    const auto& a = layout[static_cast<size_t>(usage)];
    // The size must match exactly: a Position of two floats (8 bytes) or of four (16) is left
    // unmoved.
    if (!a || a->byte_size() != size || a->offset + size > vertex_size) return std::nullopt;
    return a->offset;
  };
  const auto position = offset_of(VertexAttributeUsage::Position, 12);
  const auto normal = offset_of(VertexAttributeUsage::Normal, 12);
  const auto tangent = offset_of(VertexAttributeUsage::Tangent, 16);
  // A vertex size of 0 has to leave here, because the loop below would never advance.
  if (vertex_size == 0 || (!position && !normal && !tangent)) return;
  // Directions take the 3x3 part alone: a projective bottom row means nothing for them.
  const Matrix3 basis(m);
  // Stops before a partial vertex: in 100 bytes of 48-byte vertices, those at 0 and 48 are moved
  // and the last 4 bytes stay untouched.
  for (size_t at = 0; at + vertex_size <= bytes.size(); at += vertex_size) {
    uint8_t* vertex = bytes.data() + at;
    if (position) {
      Vector3 p;
      std::memcpy(&p[0], vertex + *position, 12);
      // The w of 1 makes the matrix's translation apply to the point.
      const Vector4 q = m * Vector4(p, 1.0f);
      Vector3 moved(q);
      // An affine matrix gives w = 1 and the division changes nothing. A projective one may give
      // (2, 4, 6) with w = 2, which becomes (1, 2, 3); w = 0 skips the division and keeps x, y and
      // z.
      if (q.w != 0.0f) moved /= q.w;
      std::memcpy(vertex + *position, &moved[0], 12);
    }
    if (normal) {
      Vector3 n;
      std::memcpy(&n[0], vertex + *normal, 12);
      // The 3x3 part carries no translation, so a normal turns and scales with the surface but
      // does not shift.
      n = basis * n;
      std::memcpy(vertex + *normal, &n[0], 12);
    }
    if (tangent) {
      Vector3 t;
      std::memcpy(&t[0], vertex + *tangent, 12);  // the handedness after it stays
      t = basis * t;
      std::memcpy(vertex + *tangent, &t[0], 12);
    }
  }
}

namespace {

// Returns the first disagreement between the stored fields and a layout rebuilt from the stored
// attributes, or an empty text when they agree. The rebuilt layout is handed out through the last
// parameter.
std::string stored_layout_error(const std::vector<VertexAttribute>& dense, const SparseLayout& sparse,
                                uint8_t vertex_size, uint32_t vertex_count, size_t byte_count,
                                BuiltLayout& rebuilt) {
  std::vector<VertexAttributeDescriptor> descriptors;
  descriptors.reserve(dense.size());
  // descriptor() drops the stored offset, so build_layout has to work it out independently and the
  // comparison below means something.
  for (const VertexAttribute& a : dense) descriptors.push_back(a.descriptor());
  auto built = build_layout(descriptors);
  if (built.is_err()) return "Invalid vertex buffer layout: " + built.error().to_string();
  rebuilt = std::move(built).value();
  // The rebuilt list has one entry per stored attribute in the same order, so one index serves
  // both. If Position and Normal of three floats are stored at 0 and 16, attribute 1 is refused
  // because its layout puts it at 12.
  for (size_t i = 0; i < dense.size(); ++i)
    if (dense[i].offset != rebuilt.dense[i].offset)
      return fmt::format("Vertex attribute {} is stored at offset {}, but its layout puts it at {}.", i,
                         dense[i].offset, rebuilt.dense[i].offset);
  if (vertex_size != rebuilt.vertex_size)
    return fmt::format("Stored vertex size {} differs from the {} bytes of its layout.", vertex_size,
                       rebuilt.vertex_size);
  // Compares whole optionals, so a slot filled on one side and empty on the other is a mismatch as
  // well.
  for (size_t slot = 0; slot < VERTEX_ATTRIBUTE_SLOTS; ++slot)
    if (sparse[slot] != rebuilt.sparse[slot])
      return fmt::format("Sparse layout slot {} disagrees with the dense layout.", slot);
  // The stored vertex size has already been matched to the layout, so it can be used here; the
  // product is taken in 64 bits.
  const uint64_t expected = uint64_t{vertex_count} * vertex_size;
  if (byte_count != expected)
    return "Invalid vertex buffer data: " + LayoutValidationError::invalid_data_size(expected, byte_count).to_string();
  return {};
}

}  // namespace

VisitResult VertexBuffer::visit(std::string_view name, Visitor& visitor) {
  auto region = TESMO_TRY(visitor.enter_region(name));
  // Writing visits the members directly. The key names must stay equal to those of the reading
  // half below, or saved buffers could not be read back.
  if (!visitor.is_reading()) {
    TESMO_TRY_VOID(tesmo::visit(dense_layout_, "DenseLayout", visitor));
    TESMO_TRY_VOID(tesmo::visit(sparse_layout_, "SparseLayout", visitor));
    TESMO_TRY_VOID(tesmo::visit(vertex_size_, "VertexSize", visitor));
    TESMO_TRY_VOID(tesmo::visit(vertex_count_, "VertexCount", visitor));
    TESMO_TRY_VOID(data_.visit("Data", visitor));
    TESMO_TRY_VOID(tesmo::visit(layout_hash_, "LayoutHash", visitor));
    return tesmo::visit(modifications_counter_, "ModificationsCounter", visitor);
  }
  // Reading goes into locals, so an early return on an error drops them and the members keep their
  // values.
  std::vector<VertexAttribute> dense;
  SparseLayout sparse = sparse_layout_;  // slots past a shorter stored list keep their values
  uint8_t vertex_size = 0;
  uint32_t vertex_count = 0;
  BytesStorage data;
  TESMO_TRY_VOID(tesmo::visit(dense, "DenseLayout", visitor));
  TESMO_TRY_VOID(tesmo::visit(sparse, "SparseLayout", visitor));
  TESMO_TRY_VOID(tesmo::visit(vertex_size, "VertexSize", visitor));
  TESMO_TRY_VOID(tesmo::visit(vertex_count, "VertexCount", visitor));
  TESMO_TRY_VOID(data.visit("Data", visitor));
  // The stored hash is only a copy of what the layout gives: it is worked out again below.
  uint64_t stored_hash = 0;
  (void)tesmo::visit(stored_hash, "LayoutHash", visitor);
  // The results of this visit and of the hash visit are discarded, so a failure in either does not
  // refuse the buffer.
  uint64_t counter = modifications_counter_;
  (void)tesmo::visit(counter, "ModificationsCounter", visitor);

  // Nothing of the file is trusted key by key: the stored layout must be what the checks of a
  // new buffer make of it, and the bytes must fill exactly the stored vertices.
  BuiltLayout rebuilt;
  std::string error = stored_layout_error(dense, sparse, vertex_size, vertex_count, data.size(), rebuilt);
  if (!error.empty()) return Err{VisitError::user(std::move(error))};
  // The members are replaced only once the last check has passed. The hash below reads the new
  // dense list, so it has to come after this move.
  dense_layout_ = std::move(dense);
  sparse_layout_ = sparse;
  vertex_size_ = vertex_size;
  vertex_count_ = vertex_count;
  data_ = std::move(data);
  layout_hash_ = hash_vertex_attributes(dense_layout_);
  modifications_counter_ = counter;
  return {};
}

// ---- Editing.

VertexBufferEdit::~VertexBufferEdit() {
  // An edit that was moved from holds null and counts nothing, so one modification is counted
  // however often the edit is handed on.
  if (buffer_) ++buffer_->modifications_counter_;
}
// The accessors use the buffer pointer without a null check: an edit that was moved from must not
// be used again.
uint32_t VertexBufferEdit::vertex_count() const { return buffer_->vertex_count_; }
uint8_t VertexBufferEdit::vertex_size() const { return buffer_->vertex_size_; }
const SparseLayout& VertexBufferEdit::sparse_layout() const { return buffer_->sparse_layout_; }

// The view borrows the bytes, so fetch it again after a push or reserve_bytes, either of which may
// reallocate them.
VertexViewMut VertexBufferEdit::vertex(uint32_t i) const {
  VertexBuffer& b = *buffer_;
  if (i >= b.vertex_count_) fatal(fmt::format("vertex {} is out of range of {} vertices", i, b.vertex_count_));
  return VertexViewMut(std::span<uint8_t>(b.data_.data() + size_t{i} * b.vertex_size_, b.vertex_size_),
                       b.sparse_layout_);
}

// Covers the bytes in use, not the reserved capacity, and becomes stale once the storage
// reallocates.
std::span<uint8_t> VertexBufferEdit::raw_data() const { return buffer_->data_.bytes; }

Result<void, LayoutValidationError> VertexBufferEdit::push_vertex_bytes(std::span<const uint8_t> bytes) const {
  VertexBuffer& b = *buffer_;
  // Checked before the append, so a refused vertex leaves bytes and count in step.
  if (bytes.size() != b.vertex_size_) return Err{LayoutValidationError::invalid_vertex_size(b.vertex_size_, bytes.size())};
  b.data_.append(bytes);
  ++b.vertex_count_;
  return {};
}

Result<void, LayoutValidationError> VertexBufferEdit::push_vertices_bytes(std::span<const uint8_t> bytes,
                                                                         uint8_t vertex_size) const {
  VertexBuffer& b = *buffer_;
  // Refuses another vertex size, bytes for a vertex of size 0, and a partial vertex. With 48-byte
  // vertices, 96 bytes pass and 100 do not, since 4 are left over.
  if (vertex_size != b.vertex_size_ || (vertex_size == 0 && !bytes.empty()) ||
      (vertex_size != 0 && bytes.size() % vertex_size != 0))
    return Err{LayoutValidationError::invalid_vertex_size(b.vertex_size_, vertex_size)};
  // Also protects the division below: a vertex size of 0 gets this far only with no bytes.
  if (bytes.empty()) return {};
  b.data_.append(bytes);
  // Bytes and count must grow together, since the count times the vertex size has to equal the
  // byte count: 96 bytes of 48 add 2.
  b.vertex_count_ += static_cast<uint32_t>(bytes.size() / vertex_size);
  return {};
}

void VertexBufferEdit::reserve_bytes(size_t capacity) const {
  BytesStorage& data = buffer_->data_;
  // Appending nothing moves typed bytes into a plain buffer first, so that the reserve acts on
  // alignment-1 storage.
  if (data.layout.align != 1) data.append({});
  // The capacity is a total in bytes, not an addition, and a value below the current capacity does
  // nothing.
  data.bytes.reserve(capacity);
  data.layout = {data.bytes.capacity(), 1};
}

void VertexBufferEdit::clear() const {
  // Drops the bytes but keeps the layout of the buffer, so vertices of the same size can be pushed
  // again right away.
  buffer_->data_.clear();
  buffer_->vertex_count_ = 0;
}

TriangleBufferEdit::~TriangleBufferEdit() {
  // As with vertices, an edit that was moved from counts nothing.
  if (buffer_) ++buffer_->modifications_counter_;
}
// Gives the list itself, so whatever is changed through the reference is counted once, when the
// edit ends.
std::vector<TriangleDefinition>& TriangleBufferEdit::triangles() const { return buffer_->triangles_; }
void TriangleBufferEdit::push(const TriangleDefinition& triangle) const { buffer_->triangles_.push_back(triangle); }
// Reserving through an edit counts as a modification when the edit ends, unlike
// TriangleBuffer::reserve.
void TriangleBufferEdit::reserve(size_t triangles) const { buffer_->triangles_.reserve(triangles); }

void TriangleBuffer::clear() { edit().triangles().clear(); }

VisitResult TriangleBuffer::visit(std::string_view name, Visitor& visitor) {
  // Triangles are saved and loaded as raw memory, which needs exactly three 4-byte indices with no
  // padding.
  static_assert(sizeof(TriangleDefinition) == 12);
  auto region = TESMO_TRY(visitor.enter_region(name));
  std::vector<uint8_t> bytes;
  if (!visitor.is_reading()) {
    const auto* first = reinterpret_cast<const uint8_t*>(triangles_.data());
    // Two triangles give 24 bytes; an empty list gives an empty byte vector.
    bytes.assign(first, first + triangles_.size() * sizeof(TriangleDefinition));
  }
  TESMO_TRY_VOID(visit_blob_bytes(bytes, sizeof(TriangleDefinition), "Data", visitor));
  if (visitor.is_reading()) {
    // Sized before the copy so that the memory exists: 24 bytes make 2 triangles. The division
    // rounds down, and the copy takes its length from the resized list, so it does not read past
    // the bytes.
    triangles_.resize(bytes.size() / sizeof(TriangleDefinition));
    // An empty list has no storage: memcpy takes no null pointer, also for no bytes.
    if (!triangles_.empty())
      std::memcpy(triangles_.data(), bytes.data(), triangles_.size() * sizeof(TriangleDefinition));
  }
  return {};
}

}  // namespace tesmo
