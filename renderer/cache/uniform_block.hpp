// Uniform data written on the CPU in the OpenGL std140 layout, into a fixed-capacity block that
// lives on the writer's stack, before it goes into a uniform buffer. Arrays are always written
// to their declared length, zero-filled, so a shader never reads stale elements.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <span>
#include <type_traits>

#include "core/color.hpp"
#include "core/math/types.hpp"
#include "graphics/gpu_program.hpp"

namespace tesmo {

// The std140 shape of one value or array element; components are 4 bytes each.
enum class Std140Shape : std::uint8_t { Scalar, Vec2, Vec3, Vec4, Mat2, Mat3, Mat4 };

// Bytes one std140 value of the shape takes (a vec3 takes 12, a mat3 48) and its alignment.
std::uint32_t std140_size(Std140Shape shape);
std::uint32_t std140_alignment(Std140Shape shape);
// Bytes one array element takes: the size rounded up to 16.
std::uint32_t std140_array_stride(Std140Shape shape);

// The shape of a property kind's values or elements.
Std140Shape std140_shape(const ShaderPropertyKind& kind);
// Bytes a property group takes in std140 form, padded to 16.
std::uint64_t std140_group_size(std::span<const ShaderProperty> properties);

// The writers of every capacity. Writing past the capacity is a broken invariant: users size
// their blocks for their data, and property groups too large for their block are refused when
// their shader is compiled.
class UniformStagingBlockBase {
 public:
  UniformStagingBlockBase(const UniformStagingBlockBase&) = delete;
  UniformStagingBlockBase& operator=(const UniformStagingBlockBase&) = delete;

  std::uint32_t len() const { return len_; }
  std::uint32_t capacity() const { return capacity_; }
  bool empty() const { return len_ == 0; }
  std::span<const std::uint8_t> bytes() const { return {data_, len_}; }
  void clear() {
    len_ = 0;
    finite_ = true;
  }
  // False once a float that is not a finite number was written since the last clear: such a
  // value must not reach a draw (a software rasteriser can spin on it for minutes).
  bool finite() const { return finite_; }
  // Checks `count` floats; the typed writers below do it themselves.
  void note_floats(const float* values, std::size_t count);

  // Raw bytes at the end, unaligned.
  void push_bytes(std::span<const std::uint8_t> bytes);
  // Zero bytes up to the next multiple of `alignment`.
  void align(std::uint32_t alignment) {
    const std::uint32_t rest = len_ % alignment;
    if (rest != 0) zero_fill(alignment - rest);
  }
  // Pads the length with zeros to a multiple of 16.
  void finish() { align(16); }

  // One value: aligned, then written. Each gives the offset the value starts at. `components`
  // holds the shape's floats (matrices column after column, unpadded); integers are written as
  // their 4 bytes through the same path.
  std::uint32_t push_value(Std140Shape shape, const void* components);
  std::uint32_t push_float(float v) {
    note_floats(&v, 1);
    return push_value(Std140Shape::Scalar, &v);
  }
  std::uint32_t push_int(std::int32_t v) { return push_value(Std140Shape::Scalar, &v); }
  std::uint32_t push_uint(std::uint32_t v) { return push_value(Std140Shape::Scalar, &v); }
  std::uint32_t push_bool(bool v) { return push_uint(v ? 1u : 0u); }
  std::uint32_t push_vec2(const Vector2& v) { return push_floats(Std140Shape::Vec2, &v[0], 2); }
  std::uint32_t push_vec3(const Vector3& v) { return push_floats(Std140Shape::Vec3, &v[0], 3); }
  std::uint32_t push_vec4(const Vector4& v) { return push_floats(Std140Shape::Vec4, &v[0], 4); }
  std::uint32_t push_mat2(const Matrix2& m) { return push_floats(Std140Shape::Mat2, &m[0][0], 4); }
  std::uint32_t push_mat3(const Matrix3& m) { return push_floats(Std140Shape::Mat3, &m[0][0], 9); }
  std::uint32_t push_mat4(const Matrix4& m) { return push_floats(Std140Shape::Mat4, &m[0][0], 16); }
  // Four floats, each 8-bit channel divided by 255.
  std::uint32_t push_color(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a);
  std::uint32_t push_color(const Color& c) { return push_color(c.r, c.g, c.b, c.a); }

  // The first min(count, max_len) elements, then zero elements up to max_len; every element
  // starts on 16 bytes and is padded to 16. Gives the array's offset.
  std::uint32_t push_array(Std140Shape shape, const void* elements, std::uint64_t count, std::uint64_t max_len);
  template <class T>
  std::uint32_t push_scalar_array(std::span<const T> values, std::uint64_t max_len) {
    static_assert(sizeof(T) == 4);
    if constexpr (std::is_same_v<T, float>) note_floats(values.data(), std::min<std::size_t>(values.size(), max_len));
    return push_array(Std140Shape::Scalar, values.data(), values.size(), max_len);
  }
  std::uint32_t push_vec2_array(std::span<const Vector2> v, std::uint64_t max_len) {
    return push_float_array(Std140Shape::Vec2, reinterpret_cast<const float*>(v.data()), v.size(), 2, max_len);
  }
  std::uint32_t push_vec3_array(std::span<const Vector3> v, std::uint64_t max_len) {
    return push_float_array(Std140Shape::Vec3, reinterpret_cast<const float*>(v.data()), v.size(), 3, max_len);
  }
  std::uint32_t push_vec4_array(std::span<const Vector4> v, std::uint64_t max_len) {
    return push_float_array(Std140Shape::Vec4, reinterpret_cast<const float*>(v.data()), v.size(), 4, max_len);
  }
  std::uint32_t push_mat2_array(std::span<const Matrix2> v, std::uint64_t max_len) {
    return push_float_array(Std140Shape::Mat2, reinterpret_cast<const float*>(v.data()), v.size(), 4, max_len);
  }
  std::uint32_t push_mat3_array(std::span<const Matrix3> v, std::uint64_t max_len) {
    return push_float_array(Std140Shape::Mat3, reinterpret_cast<const float*>(v.data()), v.size(), 9, max_len);
  }
  std::uint32_t push_mat4_array(std::span<const Matrix4> v, std::uint64_t max_len) {
    return push_float_array(Std140Shape::Mat4, reinterpret_cast<const float*>(v.data()), v.size(), 16, max_len);
  }

  // The value a property kind holds (its default), as the shader declares it. Gives its offset.
  std::uint32_t push_property_value(const ShaderPropertyKind& kind);
  // The values of a property group, in list order.
  void push_property_values(std::span<const ShaderProperty> properties);

 protected:
  UniformStagingBlockBase(std::uint8_t* data, std::uint32_t capacity) : data_(data), capacity_(capacity) {}
  ~UniformStagingBlockBase() = default;

 private:
  // `count` more bytes at the end, uninitialised.
  std::uint8_t* reserve(std::uint32_t count) {
    if (count > capacity_ - len_) fatal_capacity();
    std::uint8_t* at = data_ + len_;
    len_ += count;
    return at;
  }
  void zero_fill(std::uint32_t count);
  [[noreturn]] static void fatal_capacity();
  std::uint32_t push_floats(Std140Shape shape, const float* values, std::size_t count) {
    note_floats(values, count);
    return push_value(shape, values);
  }
  std::uint32_t push_float_array(Std140Shape shape, const float* values, std::uint64_t count, std::size_t per_element,
                                 std::uint64_t max_len);

  std::uint8_t* data_;
  std::uint32_t capacity_;
  std::uint32_t len_ = 0;
  bool finite_ = true;
};

// Capacities in use: 256, 512, 1024, 2048, 16320 and 16384 bytes. Material and shader property
// groups go into the largest.
namespace uniform_block_detail {
// The bytes come first among the bases, so they exist before the writer is pointed at them.
template <std::uint32_t N>
struct Storage {
  std::array<std::uint8_t, N> storage;
};
}  // namespace uniform_block_detail

template <std::uint32_t N>
class UniformStagingBlock final : private uniform_block_detail::Storage<N>, public UniformStagingBlockBase {
  static_assert(N % 16 == 0);

 public:
  UniformStagingBlock() : UniformStagingBlockBase(this->storage.data(), N) {}
};

inline constexpr std::uint32_t PROPERTY_GROUP_BLOCK_CAPACITY = 16384;
using PropertyGroupBlock = UniformStagingBlock<PROPERTY_GROUP_BLOCK_CAPACITY>;

}  // namespace tesmo
