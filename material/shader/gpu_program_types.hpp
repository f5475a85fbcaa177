// Resources a GPU program binds by name: textures with their sampler kind and fallback, and
// property groups (uniform blocks) with their typed properties and defaults. These records
// belong to the graphics server; they live here only until the graphics module provides them,
// and sit in an inline namespace of their own so they can never be mistaken for the graphics
// module's records when both are linked into one program.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include <glm/mat2x2.hpp>
#include <glm/mat3x3.hpp>
#include <glm/mat4x4.hpp>
#include <glm/vec2.hpp>
#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

#include "core/sstorage.hpp"

namespace tesmo {
inline namespace graphics_standin {

// Names of resources and properties are interned: they are compared and looked up far more
// often than they are made.
using ShaderName = ImmutableString;

// The value kinds of a shader property: its data type and default value. Matrices are stored
// column by column. Array kinds carry the element count the shader declares (`max_len`); the
// list itself may be shorter or longer.
namespace shader_property {
struct Float { float value = 0.0f; bool operator==(const Float&) const = default; };
struct FloatArray {
  std::vector<float> value;
  uint64_t max_len = 0;
  bool operator==(const FloatArray&) const = default;
};
struct Int { int32_t value = 0; bool operator==(const Int&) const = default; };
struct IntArray {
  std::vector<int32_t> value;
  uint64_t max_len = 0;
  bool operator==(const IntArray&) const = default;
};
struct UInt { uint32_t value = 0; bool operator==(const UInt&) const = default; };
struct UIntArray {
  std::vector<uint32_t> value;
  uint64_t max_len = 0;
  bool operator==(const UIntArray&) const = default;
};
struct Bool { bool value = false; bool operator==(const Bool&) const = default; };
struct Vector2 { glm::vec2 value{0.0f}; bool operator==(const Vector2&) const = default; };
struct Vector2Array {
  std::vector<glm::vec2> value;
  uint64_t max_len = 0;
  bool operator==(const Vector2Array&) const = default;
};
struct Vector3 { glm::vec3 value{0.0f}; bool operator==(const Vector3&) const = default; };
struct Vector3Array {
  std::vector<glm::vec3> value;
  uint64_t max_len = 0;
  bool operator==(const Vector3Array&) const = default;
};
struct Vector4 { glm::vec4 value{0.0f}; bool operator==(const Vector4&) const = default; };
struct Vector4Array {
  std::vector<glm::vec4> value;
  uint64_t max_len = 0;
  bool operator==(const Vector4Array&) const = default;
};
// A default matrix is all zeros, not the identity: that is what a property without a value gets.
struct Matrix2 { glm::mat2 value{0.0f}; bool operator==(const Matrix2&) const = default; };
struct Matrix2Array {
  std::vector<glm::mat2> value;
  uint64_t max_len = 0;
  bool operator==(const Matrix2Array&) const = default;
};
struct Matrix3 { glm::mat3 value{0.0f}; bool operator==(const Matrix3&) const = default; };
struct Matrix3Array {
  std::vector<glm::mat3> value;
  uint64_t max_len = 0;
  bool operator==(const Matrix3Array&) const = default;
};
struct Matrix4 { glm::mat4 value{0.0f}; bool operator==(const Matrix4&) const = default; };
struct Matrix4Array {
  std::vector<glm::mat4> value;
  uint64_t max_len = 0;
  bool operator==(const Matrix4Array&) const = default;
};
struct Color {
  uint8_t r = 255, g = 255, b = 255, a = 255;
  bool operator==(const Color&) const = default;
};
}  // namespace shader_property

// The variant index is the kind's tag.
using ShaderPropertyKind = std::variant<
    shader_property::Float, shader_property::FloatArray, shader_property::Int,
    shader_property::IntArray, shader_property::UInt, shader_property::UIntArray,
    shader_property::Bool, shader_property::Vector2, shader_property::Vector2Array,
    shader_property::Vector3, shader_property::Vector3Array, shader_property::Vector4,
    shader_property::Vector4Array, shader_property::Matrix2, shader_property::Matrix2Array,
    shader_property::Matrix3, shader_property::Matrix3Array, shader_property::Matrix4,
    shader_property::Matrix4Array, shader_property::Color>;

inline constexpr std::array<std::string_view, 20> SHADER_PROPERTY_KIND_NAMES{
    "Float",        "FloatArray", "Int",          "IntArray",   "UInt",
    "UIntArray",    "Bool",       "Vector2",      "Vector2Array", "Vector3",
    "Vector3Array", "Vector4",    "Vector4Array", "Matrix2",    "Matrix2Array",
    "Matrix3",      "Matrix3Array", "Matrix4",    "Matrix4Array", "Color"};
static_assert(SHADER_PROPERTY_KIND_NAMES.size() == std::variant_size_v<ShaderPropertyKind>);

inline std::string_view shader_property_kind_name_of(const ShaderPropertyKind& kind) {
  return SHADER_PROPERTY_KIND_NAMES[kind.index()];
}

struct ShaderProperty {
  ShaderName name;
  ShaderPropertyKind kind;

  ShaderProperty() = default;
  ShaderProperty(ShaderName name, ShaderPropertyKind kind) : name(name), kind(std::move(kind)) {}
  ShaderProperty(std::string_view name, ShaderPropertyKind kind)
      : name(name), kind(std::move(kind)) {}
  bool operator==(const ShaderProperty&) const = default;
};

// The GLSL sampler type of a texture resource.
enum class SamplerKind : uint8_t {
  Sampler1D,
  Sampler2D,
  Sampler3D,
  SamplerCube,
  USampler1D,
  USampler2D,
  USampler3D,
  USamplerCube,
};

// The texture bound when a material supplies none for the resource.
enum class SamplerFallback : uint8_t { White, Normal, Black, Volume };

namespace shader_resource {
struct Texture {
  SamplerKind kind = SamplerKind::Sampler2D;
  SamplerFallback fallback = SamplerFallback::White;
  bool operator==(const Texture&) const = default;
};
// A uniform block.
struct PropertyGroup {
  std::vector<ShaderProperty> properties;
  bool operator==(const PropertyGroup&) const = default;
};
}  // namespace shader_resource

using ShaderResourceKind = std::variant<shader_resource::Texture, shader_resource::PropertyGroup>;

inline constexpr std::array<std::string_view, 2> SHADER_RESOURCE_KIND_NAMES{"Texture",
                                                                             "PropertyGroup"};

// One resource the shader reads, bound by name. Textures and property groups count their
// binding points separately, each from 0.
struct ShaderResourceDefinition {
  ShaderName name;
  ShaderResourceKind kind;
  uint64_t binding = 0;

  ShaderResourceDefinition() = default;
  ShaderResourceDefinition(ShaderName name, ShaderResourceKind kind, uint64_t binding)
      : name(name), kind(std::move(kind)), binding(binding) {}
  ShaderResourceDefinition(std::string_view name, ShaderResourceKind kind, uint64_t binding)
      : name(name), kind(std::move(kind)), binding(binding) {}
  bool operator==(const ShaderResourceDefinition&) const = default;
};

}  // namespace graphics_standin
}  // namespace tesmo
