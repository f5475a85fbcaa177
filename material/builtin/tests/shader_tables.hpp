// Checking a built-in definition against its expected tables: resources by binding, the
// material-editable properties in order with their defaults, the passes with their draw state,
// and the passes the shader declines.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "material/shader/definition.hpp"

namespace tesmo::test {

struct ExpectedTexture {
  std::string name;
  SamplerKind kind = SamplerKind::Sampler2D;
  SamplerFallback fallback = SamplerFallback::White;
};

struct ExpectedPass {
  std::string name;
  DrawParameters draw_parameters;
};

struct ExpectedShader {
  std::string path;  // below the built-in folder
  std::string name;
  std::vector<ExpectedTexture> textures;  // texture bindings 0, 1, ...
  std::vector<std::string> groups;        // property-group bindings 0, 1, ...
  std::vector<ShaderProperty> properties; // the "properties" group, in order
  std::vector<ExpectedPass> passes;
  std::vector<std::string> disabled_passes;
};

// Source-over blending for colour and alpha, with `alpha_mode` combining the alphas.
BlendParameters alpha_blend(BlendMode alpha_mode);

// A pass state with no stencil test, stencil actions Keep and no scissor box.
DrawParameters pass_state(std::optional<CullFace> cull_face, bool color_write, bool depth_write,
                          std::optional<CompareFunc> depth_test,
                          std::optional<BlendParameters> blend);

// The embedded text at `path`, parsed; a missing or broken text is a test failure and gives an
// empty definition.
ShaderDefinition parsed_builtin(std::string_view path);

// Parses the embedded text at expected.path and reports every difference as a test failure.
void expect_matches(const ExpectedShader& expected);

}  // namespace tesmo::test
