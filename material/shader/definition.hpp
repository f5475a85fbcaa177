// The records of a shader definition: the resources its GLSL code binds (textures and property
// groups with their typed default values), the passes it declines, and its render passes with
// their draw parameters and sources.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "material/shader/gpu_program_types.hpp"
#include "material/shader/pipeline_state.hpp"

namespace tesmo {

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
