/*
 * Turns typed shader values into std140 bytes at the end of a fixed-capacity staging block. The
 * shape of a value drives everything: its size, alignment and array stride come from it, and the
 * push functions use them to align the block, reserve bytes and copy the components in. The same
 * rules also give the size of a whole property group without writing it, so that sum and the
 * writers must change together. Writers share the block's length and its finite flag, and a write
 * that does not fit ends in a fatal error.
 */
#include "renderer/cache/uniform_block.hpp"

#include <cmath>
#include <cstring>
#include <variant>

#include "core/fatal.hpp"

namespace tesmo {

namespace {

struct ShapeInfo {
  std::uint32_t rows;     // components per column
  std::uint32_t columns;  // 1 for scalars and vectors
};

// By Std140Shape, in its order.
constexpr ShapeInfo SHAPES[] = {{1, 1}, {2, 1}, {3, 1}, {4, 1}, {2, 2}, {3, 3}, {4, 4}};

ShapeInfo info(Std140Shape shape) {
  const auto index = static_cast<std::size_t>(shape);
  // A value outside the enum is treated as a scalar instead of reading past the table.
  return index < std::size(SHAPES) ? SHAPES[index] : ShapeInfo{1, 1};
}

// One value of the shape from its packed components: a matrix's columns each padded to 16
// bytes, a vector or scalar as it stands.
void write_shape(std::uint8_t* out, ShapeInfo s, const std::uint8_t* source) {
  const std::uint32_t column_bytes = 4 * s.rows;
  // A mat4 column is already 16 bytes, so its packed form can be copied whole, as a lone vector's
  // can.
  if (s.columns == 1 || column_bytes == 16) {
    std::memcpy(out, source, column_bytes * s.columns);
    return;
  }
  // A mat3 has 12-byte columns: they land at 0, 16 and 32, each followed by 4 zero bytes, since
  // reserved memory is not cleared beforehand.
  for (std::uint32_t c = 0; c < s.columns; ++c) {
    std::memcpy(out + 16 * c, source + column_bytes * c, column_bytes);
    std::memset(out + 16 * c + column_bytes, 0, 16 - column_bytes);
  }
}

std::uint32_t align_up(std::uint32_t value, std::uint32_t alignment) {
  return (value + alignment - 1) / alignment * alignment;
}

}  // namespace

std::uint32_t std140_size(Std140Shape shape) {
  const ShapeInfo s = info(shape);
  // Matrix columns are padded to 16 bytes each; a lone vector or scalar is not.
  return s.columns == 1 ? 4 * s.rows : 16 * s.columns;
}

std::uint32_t std140_alignment(Std140Shape shape) {
  switch (shape) {
    case Std140Shape::Scalar: return 4;
    case Std140Shape::Vec2: return 8;
    // A vec3 aligns like a vec4 although it takes 12 bytes, and matrices align like their padded
    // columns.
    default: return 16;
  }
}

std::uint32_t std140_array_stride(Std140Shape shape) { return align_up(std140_size(shape), 16); }

Std140Shape std140_shape(const ShaderPropertyKind& kind) {
  namespace p = shader_property;
  // Every kind not named here, array or not, counts as a scalar of 4 bytes.
  return std::visit(
      [](const auto& k) {
        using K = std::decay_t<decltype(k)>;
        if constexpr (std::is_same_v<K, p::Vector2> || std::is_same_v<K, p::Vector2Array>) return Std140Shape::Vec2;
        else if constexpr (std::is_same_v<K, p::Vector3> || std::is_same_v<K, p::Vector3Array>) return Std140Shape::Vec3;
        else if constexpr (std::is_same_v<K, p::Vector4> || std::is_same_v<K, p::Vector4Array> ||
                           std::is_same_v<K, p::Color>)
          return Std140Shape::Vec4;
        else if constexpr (std::is_same_v<K, p::Matrix2> || std::is_same_v<K, p::Matrix2Array>) return Std140Shape::Mat2;
        else if constexpr (std::is_same_v<K, p::Matrix3> || std::is_same_v<K, p::Matrix3Array>) return Std140Shape::Mat3;
        else if constexpr (std::is_same_v<K, p::Matrix4> || std::is_same_v<K, p::Matrix4Array>) return Std140Shape::Mat4;
        else return Std140Shape::Scalar;
      },
      kind);
}

// Follows the steps of push_property_values without writing. A float and then a vec3 give 4,
// aligned to 16, plus 12 is 28, padded to 32; in the other order the float fits behind the vec3
// and the total is 16.
std::uint64_t std140_group_size(std::span<const ShaderProperty> properties) {
  // Computed in 64 bits: a declared array length can be far larger than any block.
  std::uint64_t len = 0;
  auto align = [&](std::uint64_t a) { len = (len + a - 1) / a * a; };
  for (const ShaderProperty& property : properties) {
    const Std140Shape shape = std140_shape(property.kind);
    const std::uint64_t max_len = std::visit(
        [](const auto& k) -> std::uint64_t {
          if constexpr (requires { k.max_len; }) return k.max_len;
          else return UINT64_MAX;  // not an array
        },
        property.kind);
    if (max_len == UINT64_MAX) {
      align(std140_alignment(shape));
      len += std140_size(shape);
    } else {
      align(16);
      const std::uint64_t stride = std140_array_stride(shape);
      // Tested by division, because the product itself could wrap; the largest value then stands
      // for a group that fits no block.
      if (max_len > (UINT64_MAX - len) / stride) return UINT64_MAX;
      len += max_len * stride;
    }
  }
  align(16);
  return len;
}

void UniformStagingBlockBase::fatal_capacity() { fatal("assertion failed: new_len <= self.capacity()"); }

void UniformStagingBlockBase::zero_fill(std::uint32_t count) { std::memset(reserve(count), 0, count); }

void UniformStagingBlockBase::push_bytes(std::span<const std::uint8_t> bytes) {
  // Compared before the size is narrowed to 32 bits below, which could otherwise turn a huge span
  // into a small one.
  if (bytes.size() > capacity_ - len_) fatal_capacity();
  std::uint8_t* at = reserve(static_cast<std::uint32_t>(bytes.size()));
  if (!bytes.empty()) std::memcpy(at, bytes.data(), bytes.size());
}

std::uint32_t UniformStagingBlockBase::push_value(Std140Shape shape, const void* components) {
  align(std140_alignment(shape));
  // Read after aligning, so the offset is where the value starts and not where its padding does.
  const std::uint32_t offset = len_;
  const ShapeInfo s = info(shape);
  std::uint8_t* out = reserve(s.columns == 1 ? 4 * s.rows : 16 * s.columns);
  write_shape(out, s, static_cast<const std::uint8_t*>(components));
  return offset;
}

std::uint32_t UniformStagingBlockBase::push_color(std::uint8_t r, std::uint8_t g, std::uint8_t b,
                                                  std::uint8_t a) {
  // Each quotient lies between 0 and 1, so these floats need no finiteness check.
  const float v[4] = {r / 255.0f, g / 255.0f, b / 255.0f, a / 255.0f};
  return push_value(Std140Shape::Vec4, v);
}

std::uint32_t UniformStagingBlockBase::push_array(Std140Shape shape, const void* elements,
                                                  std::uint64_t count, std::uint64_t max_len) {
  align(16);
  const std::uint32_t offset = len_;
  const ShapeInfo s = info(shape);
  const std::uint64_t written = std::min(count, max_len);
  const std::uint32_t stride = std140_array_stride(shape);
  // Declared lengths can be far beyond any block: the whole array is checked before any of it
  // is written.
  if (max_len > (capacity_ - len_) / stride) fatal_capacity();
  std::uint8_t* out = reserve(static_cast<std::uint32_t>(max_len * stride));
  const auto* source = static_cast<const std::uint8_t*>(elements);
  const std::uint32_t element_bytes = 4 * s.rows * s.columns;
  // A mat2 also packs into 16 bytes, but its stride is 32, so it takes the loop.
  if (written > 0 && element_bytes == stride) {
    // vec4 and mat4 elements are their own std140 form.
    std::memcpy(out, source, static_cast<std::size_t>(written) * stride);
  } else {
    const std::uint32_t value_bytes = s.columns == 1 ? 4 * s.rows : 16 * s.columns;
    for (std::uint64_t i = 0; i < written; ++i) {
      write_shape(out + i * stride, s, source + i * element_bytes);
      // A scalar leaves 12 bytes to clear and a vec2 8; matrices fill their stride and leave none.
      std::memset(out + i * stride + value_bytes, 0, stride - value_bytes);
    }
  }
  // With 3 of 8 scalars given, the last 80 of the 128 bytes are cleared here.
  std::memset(out + written * stride, 0, static_cast<std::size_t>((max_len - written) * stride));
  return offset;
}

void UniformStagingBlockBase::note_floats(const float* values, std::size_t count) {
  // A float is not finite exactly when its exponent bits are all set.
  std::uint32_t all_set = 0;
  for (std::size_t i = 0; i < count; ++i) {
    std::uint32_t bits;
    std::memcpy(&bits, values + i, sizeof bits);
    all_set |= (bits & 0x7f800000u) == 0x7f800000u;
  }
  // The flag is only ever lowered here, so a later run of good floats does not hide an earlier bad
  // one.
  if (all_set) finite_ = false;
}

std::uint32_t UniformStagingBlockBase::push_float_array(Std140Shape shape, const float* values, std::uint64_t count,
                                                        std::size_t per_element, std::uint64_t max_len) {
  // Elements past max_len are never written, so they are not checked either.
  if (count > 0) note_floats(values, static_cast<std::size_t>(std::min(count, max_len)) * per_element);
  return push_array(shape, values, count, max_len);
}

std::uint32_t UniformStagingBlockBase::push_property_value(const ShaderPropertyKind& kind) {
  namespace p = shader_property;
  const Std140Shape shape = std140_shape(kind);
  return std::visit(
      [&](const auto& k) -> std::uint32_t {
        using K = std::decay_t<decltype(k)>;
        if constexpr (std::is_same_v<K, p::Color>) return push_color(k.r, k.g, k.b, k.a);
        else if constexpr (std::is_same_v<K, p::Bool>) return push_bool(k.value);
        else if constexpr (requires { k.max_len; })
          return push_array(shape, k.value.data(), k.value.size(), k.max_len);
        else if constexpr (std::is_array_v<decltype(k.value)> || requires { k.value.data(); })
          return push_value(shape, k.value.data());
        else
          return push_value(shape, &k.value);
      },
      kind);
}

void UniformStagingBlockBase::push_property_values(std::span<const ShaderProperty> properties) {
  for (const ShaderProperty& property : properties) push_property_value(property.kind);
}

}  // namespace tesmo
