// Typed readers of glTF accessors, dense and sparse, over the loaded buffers. A reader walks the
// bytes in place, one element at a time; it is made only when the accessor's data can be reached
// (views and elements inside the bytes), so reading never runs past a buffer.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "core/math/types.hpp"
#include "import/gltf/document.hpp"

namespace tesmo::gltf {

// The loaded buffers in document order.
struct BufferData {
  std::span<const std::span<const uint8_t>> buffers;

  // The bytes of buffer `index`, or none past the list.
  std::optional<std::span<const uint8_t>> get(uint32_t index) const {
    if (index >= buffers.size()) return std::nullopt;
    return buffers[index];
  }
  uint64_t total_bytes() const {
    uint64_t n = 0;
    for (const auto& b : buffers) n += b.size();
    return n;
  }
};

// What the element is read as: the float readers take little-endian f32 whatever the declared
// component type; the others accept only the component types glTF allows for them. Time is a
// float scalar (key times); Rotation and MorphWeight are float or normalised integers, signed or
// not (an animation's rotations and morph weights).
enum class ReadKind : uint8_t { Vec3, Vec4, TexCoord, Joint, Weight, Index, Matrix, Time, Rotation, MorphWeight };

class AccessorReader {
 public:
  // None when the data cannot be reached or the component type is not one the kind accepts.
  // A sparse accessor without a view (all zeros but the sparse values) may not claim more
  // elements than there are buffer bytes plus 4096, so a few bytes cannot make a huge sequence.
  static std::optional<AccessorReader> open(const Document& document, uint32_t accessor, const BufferData& data,
                                            ReadKind kind);

  uint32_t count() const { return count_; }
  ComponentType component_type() const { return type_; }

  // Each gives the next element, or false after the last.
  bool next(Vector2& out);
  bool next(Vector3& out);
  bool next(float& out);                    // Time and MorphWeight
  bool next(Vector4& out);                  // Vec4, Weight and Rotation
  bool next(std::array<uint16_t, 4>& out);  // Joint
  bool next(uint32_t& out);                 // Index
  bool next(Matrix4& out);

 private:
  AccessorReader() = default;
  const uint8_t* next_element();

  uint32_t count_ = 0;
  ComponentType type_ = ComponentType::Float;
  ReadKind kind_ = ReadKind::Vec3;
  const uint8_t* base_ = nullptr;  // null: zeros
  size_t stride_ = 0;
  uint32_t k_ = 0;
  uint32_t sparse_count_ = 0;
  uint32_t s_ = 0;
  const uint8_t* sparse_indices_ = nullptr;
  size_t sparse_index_stride_ = 0;
  ComponentType sparse_index_type_ = ComponentType::UnsignedInt;
  const uint8_t* sparse_values_ = nullptr;
  size_t sparse_value_stride_ = 0;
  uint64_t next_sparse_index_ = UINT64_MAX;
};

// The element size a kind reads from an accessor of the given component type.
size_t element_size(ReadKind kind, ComponentType type);

}  // namespace tesmo::gltf
