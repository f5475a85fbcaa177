// What a GPU program expects from outside its source: its textures and uniform blocks, each
// with a name and a binding point, and the typed properties of every block with their defaults.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "core/math/types.hpp"

namespace tesmo {

// The engine's float vectors and column-major matrices: stored as vector and matrix fields,
// printed column by column, and laid out as the shader reads them.
using Vec2f = Vector2;
using Vec3f = Vector3;
using Vec4f = Vector4;
using Mat2f = Matrix2;
using Mat3f = Matrix3;
using Mat4f = Matrix4;

enum class SamplerKind : std::uint8_t {
  Sampler1D,
  Sampler2D,
  Sampler3D,
  SamplerCube,
  USampler1D,
  USampler2D,
  USampler3D,
  USamplerCube,
};

enum class SamplerFallback : std::uint8_t { White, Normal, Black, Volume };

// One alternative per property kind, each holding the default value; arrays also the length
// they are declared with in the shader (the default list may be shorter).
namespace shader_property {
struct Float {
  float value{};
  bool operator==(const Float&) const = default;
};
struct FloatArray {
  std::vector<float> value;
  std::uint64_t max_len = 0;
  bool operator==(const FloatArray&) const = default;
};
struct Int {
  std::int32_t value{};
  bool operator==(const Int&) const = default;
};
struct IntArray {
  std::vector<std::int32_t> value;
  std::uint64_t max_len = 0;
  bool operator==(const IntArray&) const = default;
};
struct UInt {
  std::uint32_t value{};
  bool operator==(const UInt&) const = default;
};
struct UIntArray {
  std::vector<std::uint32_t> value;
  std::uint64_t max_len = 0;
  bool operator==(const UIntArray&) const = default;
};
struct Bool {
  bool value{};
  bool operator==(const Bool&) const = default;
};
struct Vector2 {
  Vec2f value{};
  bool operator==(const Vector2&) const = default;
};
struct Vector2Array {
  std::vector<Vec2f> value;
  std::uint64_t max_len = 0;
  bool operator==(const Vector2Array&) const = default;
};
struct Vector3 {
  Vec3f value{};
  bool operator==(const Vector3&) const = default;
};
struct Vector3Array {
  std::vector<Vec3f> value;
  std::uint64_t max_len = 0;
  bool operator==(const Vector3Array&) const = default;
};
struct Vector4 {
  Vec4f value{};
  bool operator==(const Vector4&) const = default;
};
struct Vector4Array {
  std::vector<Vec4f> value;
  std::uint64_t max_len = 0;
  bool operator==(const Vector4Array&) const = default;
};
struct Matrix2 {
  Mat2f value{};
  bool operator==(const Matrix2&) const = default;
};
struct Matrix2Array {
  std::vector<Mat2f> value;
  std::uint64_t max_len = 0;
  bool operator==(const Matrix2Array&) const = default;
};
struct Matrix3 {
  Mat3f value{};
  bool operator==(const Matrix3&) const = default;
};
struct Matrix3Array {
  std::vector<Mat3f> value;
  std::uint64_t max_len = 0;
  bool operator==(const Matrix3Array&) const = default;
};
struct Matrix4 {
  Mat4f value{};
  bool operator==(const Matrix4&) const = default;
};
struct Matrix4Array {
  std::vector<Mat4f> value;
  std::uint64_t max_len = 0;
  bool operator==(const Matrix4Array&) const = default;
};
struct Color {
  std::uint8_t r = 0, g = 0, b = 0, a = 0;
  bool operator==(const Color&) const = default;
};
}  // namespace shader_property

// The variant's index is the kind's id.
using ShaderPropertyKind = std::variant<
    shader_property::Float, shader_property::FloatArray, shader_property::Int,
    shader_property::IntArray, shader_property::UInt, shader_property::UIntArray,
    shader_property::Bool, shader_property::Vector2, shader_property::Vector2Array,
    shader_property::Vector3, shader_property::Vector3Array, shader_property::Vector4,
    shader_property::Vector4Array, shader_property::Matrix2, shader_property::Matrix2Array,
    shader_property::Matrix3, shader_property::Matrix3Array, shader_property::Matrix4,
    shader_property::Matrix4Array, shader_property::Color>;

// Variant name of a property kind ("Float", "Matrix4Array", ...).
const char* shader_property_kind_name(const ShaderPropertyKind& kind);

struct ShaderProperty {
  std::string name;
  ShaderPropertyKind kind = shader_property::Float{};
  bool operator==(const ShaderProperty&) const = default;
};

namespace shader_resource {
struct Texture {
  SamplerKind kind = SamplerKind::Sampler2D;
  SamplerFallback fallback = SamplerFallback::White;
  bool operator==(const Texture&) const = default;
};
// The members of one uniform block, in declaration order.
struct PropertyGroup {
  std::vector<ShaderProperty> properties;
  bool operator==(const PropertyGroup&) const = default;
};
}  // namespace shader_resource

// Index 0 Texture, 1 PropertyGroup.
using ShaderResourceKind = std::variant<shader_resource::Texture, shader_resource::PropertyGroup>;

struct ShaderResourceDefinition {
  // The uniform's name in the source; a name starting with `tesmo_` is a value the engine
  // generates itself.
  std::string name;
  ShaderResourceKind kind = shader_resource::PropertyGroup{};
  // The texture unit of a texture, the uniform-buffer binding point of a property group.
  std::uint64_t binding = 0;
  bool operator==(const ShaderResourceDefinition&) const = default;

  bool is_texture() const { return kind.index() == 0; }
};

}  // namespace tesmo
