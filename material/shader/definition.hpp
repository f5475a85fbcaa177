// The records of a shader definition: the resources its GLSL code binds (textures and property
// groups with their typed default values), the passes it declines, and its render passes with
// their draw parameters and sources.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "graphics/gpu_program.hpp"
#include "graphics/pipeline_state.hpp"

namespace tesmo {

// Variant names of the property kinds, by tag.
inline constexpr std::array<std::string_view, 20> SHADER_PROPERTY_KIND_NAMES{
    "Float",        "FloatArray", "Int",          "IntArray",   "UInt",
    "UIntArray",    "Bool",       "Vector2",      "Vector2Array", "Vector3",
    "Vector3Array", "Vector4",    "Vector4Array", "Matrix2",    "Matrix2Array",
    "Matrix3",      "Matrix3Array", "Matrix4",    "Matrix4Array", "Color"};
static_assert(SHADER_PROPERTY_KIND_NAMES.size() == std::variant_size_v<ShaderPropertyKind>);

inline constexpr std::array<std::string_view, 2> SHADER_RESOURCE_KIND_NAMES{"Texture",
                                                                             "PropertyGroup"};

// GLSL source of one stage; in the text it is a plain string.
struct ShaderSourceCode {
  std::string code;
  bool operator==(const ShaderSourceCode&) const = default;
};

// What a pass gets when its text has no draw parameters: back faces culled, every colour
// channel and depth written, depth tested with Less, no stencil test, blending or scissor.
DrawParameters default_pass_draw_parameters();

struct RenderPassDefinition {
  std::string name;
  DrawParameters draw_parameters = default_pass_draw_parameters();
  ShaderSourceCode vertex_shader;
  // Line of the definition text on which the source string opens, so that compiler messages
  // can point into the definition; 0 when unknown.
  int64_t vertex_shader_line = 0;
  ShaderSourceCode fragment_shader;
  int64_t fragment_shader_line = 0;
  bool operator==(const RenderPassDefinition&) const = default;
};

struct ShaderDefinition {
  std::string name;
  std::vector<RenderPassDefinition> passes;
  std::vector<ShaderResourceDefinition> resources;
  // Render passes this shader does not provide.
  std::vector<std::string> disabled_passes;
  bool operator==(const ShaderDefinition&) const = default;
};

}  // namespace tesmo
