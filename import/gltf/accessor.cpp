/*
 * Reads the elements of a glTF accessor one by one from the loaded buffers. AccessorReader::open
 * does the range checks: place turns a view, offset and count into a start pointer and stride, or
 * refuses them. After that next_element only steps forward, choosing between the dense data, a
 * block of zeros and the sparse values, and the next overloads decode the bytes it points at. An
 * overload trusts the caller to have opened the reader with a kind whose element it fits, as the
 * size checked in open comes from the kind.
 */
#include "import/gltf/accessor.hpp"

#include <algorithm>
#include <cstring>

namespace tesmo::gltf {

namespace {

// Stands in for the elements of an accessor without a view. 64 bytes cover the largest element, a
// matrix of 16 floats.
constexpr uint8_t ZEROS[64] = {};

// Rejecting a component type here lets the decoding switches further down treat their default case
// as the one type left over.
bool accepts(ReadKind kind, ComponentType t) {
  switch (kind) {
    case ReadKind::Vec3:
    case ReadKind::Vec4:
    case ReadKind::Matrix: return true;
    case ReadKind::TexCoord:
    case ReadKind::Weight:
      return t == ComponentType::UnsignedByte || t == ComponentType::UnsignedShort || t == ComponentType::Float;
    case ReadKind::Joint: return t == ComponentType::UnsignedByte || t == ComponentType::UnsignedShort;
    case ReadKind::Index:
      return t == ComponentType::UnsignedByte || t == ComponentType::UnsignedShort || t == ComponentType::UnsignedInt;
    case ReadKind::Time: return t == ComponentType::Float;
    case ReadKind::Rotation:
    case ReadKind::MorphWeight: return t != ComponentType::UnsignedInt;
  }
  return false;
}

// The bytes of a view, when the lookup has them and the range lies inside.
std::optional<std::span<const uint8_t>> view_bytes(const Document& d, uint32_t view, const BufferData& data) {
  // The view index is not checked here; it must already be valid for the document.
  const BufferView& v = d.buffer_views[view];
  auto buffer = data.get(v.buffer);
  if (!buffer) return std::nullopt;
  // Written as a subtraction so that huge values cannot wrap: with a 100-byte buffer and offset
  // 90, a length of 10 passes and 11 does not.
  if (v.byte_offset > buffer->size() || v.byte_length > buffer->size() - v.byte_offset) return std::nullopt;
  return buffer->subspan(v.byte_offset, v.byte_length);
}

// Where `count` elements of `size` bytes start at `offset` in a view, by the view's stride.
struct Placed {
  const uint8_t* first;
  size_t stride;
};
std::optional<Placed> place(const Document& d, uint32_t view, uint64_t offset, uint64_t count, size_t size,
                            const BufferData& data) {
  auto bytes = view_bytes(d, view, data);
  if (!bytes) return std::nullopt;
  const auto& stride_field = d.buffer_views[view].byte_stride;
  // No stride, or a stride of 0, means tightly packed elements.
  const uint64_t stride = stride_field && *stride_field != 0 ? *stride_field : size;
  // offset + (count - 1) * stride + size <= length, without overflow (count >= 1, stride <= 252).
  if (count == 0) return std::nullopt;
  const uint64_t length = bytes->size();
  if (offset > length) return std::nullopt;
  const uint64_t room = length - offset;
  if (size > room) return std::nullopt;
  // Example: length 100, offset 4, size 12 and stride 16 leave room for 96 bytes, and (96 - 12) /
  // 16 = 5, so 6 elements fit and 7 are refused.
  if ((count - 1) > (room - size) / stride) return std::nullopt;
  return Placed{bytes->data() + offset, static_cast<size_t>(stride)};
}

float f32_at(const uint8_t* p) {
  float f;
  // Copied rather than cast, because an element may start at an address not aligned for a float.
  std::memcpy(&f, p, 4);
  return f;
}
uint16_t u16_at(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
uint32_t u32_at(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

// A normalised or float component i of an element; a signed one is clamped at -1, as the
// smallest integer lies below it.
float unit_component(const uint8_t* e, ComponentType t, size_t i) {
  // The index i counts components, not bytes, hence the factors 2 and 4 on the wider types. For
  // example, byte 255 gives 1.0, and the signed byte -128 gives about -1.008 before the clamp.
  switch (t) {
    case ComponentType::UnsignedByte: return static_cast<float>(e[i]) * (1.0f / 255.0f);
    case ComponentType::UnsignedShort: return static_cast<float>(u16_at(e + 2 * i)) * (1.0f / 65535.0f);
    case ComponentType::Byte: return std::max(static_cast<float>(static_cast<int8_t>(e[i])) / 127.0f, -1.0f);
    case ComponentType::Short:
      return std::max(static_cast<float>(static_cast<int16_t>(u16_at(e + 2 * i))) / 32767.0f, -1.0f);
    default: return f32_at(e + 4 * i);
  }
}

}  // namespace

// The fixed sizes belong to kinds that read 32-bit floats whatever the declared type. The others
// scale with it: four unsigned short weights take 8 bytes.
size_t element_size(ReadKind kind, ComponentType type) {
  switch (kind) {
    case ReadKind::Vec3: return 12;
    case ReadKind::Vec4: return 16;
    case ReadKind::Matrix: return 64;
    case ReadKind::TexCoord: return 2 * component_size(type);
    case ReadKind::Joint:
    case ReadKind::Weight: return 4 * component_size(type);
    case ReadKind::Index: return component_size(type);
    case ReadKind::Time: return 4;
    case ReadKind::Rotation: return 4 * component_size(type);
    case ReadKind::MorphWeight: return component_size(type);
  }
  return 0;
}

std::optional<AccessorReader> AccessorReader::open(const Document& d, uint32_t index, const BufferData& data,
                                                   ReadKind kind) {
  if (index >= d.accessors.size()) return std::nullopt;
  const Accessor& a = d.accessors[index];
  if (!accepts(kind, a.component_type)) return std::nullopt;
  const size_t size = element_size(kind, a.component_type);
  AccessorReader r;
  r.count_ = a.count;
  r.type_ = a.component_type;
  r.kind_ = kind;
  if (a.buffer_view) {
    // The dense range is checked for the whole count at once, so next_element needs no check per
    // element.
    auto placed = place(d, *a.buffer_view, a.byte_offset, a.count, size, data);
    if (!placed) return std::nullopt;
    r.base_ = placed->first;
    r.stride_ = placed->stride;
  } else if (!a.sparse) {
    // With neither a view nor sparse values there is nothing to read.
    return std::nullopt;
  } else if (a.count > data.total_bytes() + 4096) {
    return std::nullopt;
  }
  if (a.sparse) {
    const Sparse& s = *a.sparse;
    // Indices and values are separate runs with the same count but their own strides; the values
    // have the size of a full element.
    auto indices = place(d, s.indices_view, s.indices_offset, s.count, component_size(s.indices_type), data);
    auto values = place(d, s.values_view, s.values_offset, s.count, size, data);
    if (!indices || !values) return std::nullopt;
    r.sparse_count_ = s.count;
    r.sparse_indices_ = indices->first;
    r.sparse_index_stride_ = indices->stride;
    r.sparse_index_type_ = s.indices_type;
    r.sparse_values_ = values->first;
    r.sparse_value_stride_ = values->stride;
    r.next_sparse_index_ = 0;
    r.s_ = 0;
    // The first index, read ahead.
    const uint8_t* p = r.sparse_indices_;
    // Reading the first index needs no count check, as place has refused a sparse count of 0.
    switch (r.sparse_index_type_) {
      case ComponentType::UnsignedByte: r.next_sparse_index_ = p[0]; break;
      case ComponentType::UnsignedShort: r.next_sparse_index_ = u16_at(p); break;
      default: r.next_sparse_index_ = u32_at(p); break;
    }
  }
  return r;
}

// Returns the bytes of element k_ and moves on, or null at the end. Sparse indices are expected in
// ascending order, since only the one read ahead is compared: with indices 2 and 5, element 2
// comes from the first sparse value, then 5 is read ahead and waits for k_ to reach it.
const uint8_t* AccessorReader::next_element() {
  if (k_ >= count_) return nullptr;
  const uint8_t* e = base_ ? base_ + size_t{k_} * stride_ : ZEROS;
  if (s_ < sparse_count_ && next_sparse_index_ == k_) {
    e = sparse_values_ + size_t{s_} * sparse_value_stride_;
    ++s_;
    // After the last sparse value there is no further index; reading one would run past the index
    // data.
    if (s_ < sparse_count_) {
      const uint8_t* p = sparse_indices_ + size_t{s_} * sparse_index_stride_;
      switch (sparse_index_type_) {
        case ComponentType::UnsignedByte: next_sparse_index_ = p[0]; break;
        case ComponentType::UnsignedShort: next_sparse_index_ = u16_at(p); break;
        default: next_sparse_index_ = u32_at(p); break;
      }
    }
  }
  ++k_;
  return e;
}

bool AccessorReader::next(Vector2& out) {
  const uint8_t* e = next_element();
  if (!e) return false;
  out = Vector2(unit_component(e, type_, 0), unit_component(e, type_, 1));
  return true;
}

bool AccessorReader::next(Vector3& out) {
  const uint8_t* e = next_element();
  if (!e) return false;
  out = Vector3(f32_at(e), f32_at(e + 4), f32_at(e + 8));
  return true;
}

bool AccessorReader::next(float& out) {
  const uint8_t* e = next_element();
  if (!e) return false;
  out = unit_component(e, type_, 0);
  return true;
}

bool AccessorReader::next(Vector4& out) {
  const uint8_t* e = next_element();
  if (!e) return false;
  // The two kinds that may hold normalised integers go through unit_component; Vec4 is read as raw
  // floats.
  if (kind_ == ReadKind::Weight || kind_ == ReadKind::Rotation) {
    out = Vector4(unit_component(e, type_, 0), unit_component(e, type_, 1), unit_component(e, type_, 2),
                  unit_component(e, type_, 3));
  } else {
    out = Vector4(f32_at(e), f32_at(e + 4), f32_at(e + 8), f32_at(e + 12));
  }
  return true;
}

bool AccessorReader::next(std::array<uint16_t, 4>& out) {
  const uint8_t* e = next_element();
  if (!e) return false;
  // Joint numbers stay integers; bytes are widened to 16 bits and not normalised.
  for (size_t i = 0; i < 4; ++i) out[i] = type_ == ComponentType::UnsignedByte ? e[i] : u16_at(e + 2 * i);
  return true;
}

bool AccessorReader::next(uint32_t& out) {
  const uint8_t* e = next_element();
  if (!e) return false;
  switch (type_) {
    case ComponentType::UnsignedByte: out = e[0]; break;
    case ComponentType::UnsignedShort: out = u16_at(e); break;
    default: out = u32_at(e); break;
  }
  return true;
}

bool AccessorReader::next(Matrix4& out) {
  const uint8_t* e = next_element();
  if (!e) return false;
  float m[16];
  std::memcpy(m, e, 64);
  // The file stores matrices column by column, and out is indexed by column first as well.
  for (int c = 0; c < 4; ++c)
    for (int r = 0; r < 4; ++r) out[c][r] = m[c * 4 + r];
  return true;
}

}  // namespace tesmo::gltf
