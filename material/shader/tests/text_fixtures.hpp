// Texts and records shared by the shader-definition tests.
#pragma once

#include <string>
#include <string_view>

#include "material/shader/definition.hpp"

namespace tesmo::test {

// The goldens are kept with LF line ends for legibility; the engine writes CR LF.
inline std::string crlf(std::string_view text) {
  // Puts a CR before each LF, so "a\nb" grows from three to four characters. The input must have
  // bare LF line ends: an existing CR LF would come out as CR CR LF.
  std::string out;
  for (char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

// One pass, a texture and a property group, no disabled passes, line fields 0.
inline ShaderDefinition example_definition() {
  ShaderDefinition d;
  d.name = "ExampleShader";
  // The draw parameters are left at their defaults, which the example text spells out in full,
  // such as cull_face Some(Back) and depth_test Some(Less). A changed default therefore needs a
  // changed text.
  RenderPassDefinition pass;
  pass.name = "Forward";
  // These are real line ends. In the raw string of the example text the same source appears as a
  // backslash and an n, so crlf() leaves it alone there.
  pass.vertex_shader.code = "\nvoid main()\n{\n}\n";
  pass.fragment_shader.code = "\nvoid main()\n{\n}\n";
  d.passes.push_back(pass);
  // The values are name, kind and binding, in that order. Order in this list is also the order in
  // the written text.
  d.resources.push_back({"diffuseTexture",
                         shader_resource::Texture{SamplerKind::Sampler2D, SamplerFallback::White}, 0});
  d.resources.push_back(
      {"properties",
       shader_resource::PropertyGroup{{{"diffuseColor", shader_property::Color{255, 255, 255, 255}}}},
       0});
  return d;
}

// Must stay in step with example_definition(): it is the writer's expected output and also the
// input of the parsing and loading tests. It begins with the bracket and ends with it, without a
// line end on either side, because the writer's output is compared byte for byte. Inserting a line
// above a shader source changes the line the parser records for it.
inline constexpr std::string_view EXAMPLE_TEXT = R"((
    name: "ExampleShader",
    passes: [
        (
            name: "Forward",
            draw_parameters: (
                cull_face: Some(Back),
                color_write: (
                    red: true,
                    green: true,
                    blue: true,
                    alpha: true,
                ),
                depth_write: true,
                stencil_test: None,
                depth_test: Some(Less),
                blend: None,
                stencil_op: (
                    fail: Keep,
                    zfail: Keep,
                    zpass: Keep,
                    write_mask: 4294967295,
                ),
                scissor_box: None,
            ),
            vertex_shader: "\nvoid main()\n{\n}\n",
            vertex_shader_line: 0,
            fragment_shader: "\nvoid main()\n{\n}\n",
            fragment_shader_line: 0,
        ),
    ],
    resources: [
        (
            name: "diffuseTexture",
            kind: Texture(
                kind: Sampler2D,
                fallback: White,
            ),
            binding: 0,
        ),
        (
            name: "properties",
            kind: PropertyGroup([
                (
                    name: "diffuseColor",
                    kind: Color(
                        r: 255,
                        g: 255,
                        b: 255,
                        a: 255,
                    ),
                ),
            ]),
            binding: 0,
        ),
    ],
    disabled_passes: [],
))";

// Draw parameters with every optional field present, as written at the depth of a pass's fields.
inline DrawParameters full_draw_parameters() {
  DrawParameters p;
  p.cull_face = CullFace::Front;
  // The order is red, green, blue, alpha. A single false in the last place shows up a swapped
  // channel.
  p.color_write = {true, true, true, false};
  p.depth_write = false;
  p.stencil_test = StencilFunc{CompareFunc::Equal, 1, 255};
  p.depth_test = CompareFunc::LessOrEqual;
  // The first group is source and destination factor for colour, then the same pair for alpha. The
  // second group is the equation for colour, then for alpha. Add and Max differ so that a swap is
  // noticed.
  p.blend = BlendParameters{
      {BlendFactor::SrcAlpha, BlendFactor::OneMinusSrcAlpha, BlendFactor::One, BlendFactor::Zero},
      {BlendMode::Add, BlendMode::Max}};
  // The order is fail, zfail, zpass, write mask, with zpass the one action that differs.
  p.stencil_op = {StencilAction::Keep, StencilAction::Keep, StencilAction::Replace, 255};
  p.scissor_box = ScissorBox{0, 0, 640, 480};
  return p;
}

// This is a piece to be searched for inside a whole document, so it keeps its first indentation
// and its last line end. The twelve spaces are three levels of four: the document's record, the
// list of passes and the pass.
inline constexpr std::string_view FULL_DRAW_PARAMETERS_TEXT = R"(            draw_parameters: (
                cull_face: Some(Front),
                color_write: (
                    red: true,
                    green: true,
                    blue: true,
                    alpha: false,
                ),
                depth_write: false,
                stencil_test: Some((
                    func: Equal,
                    ref_value: 1,
                    mask: 255,
                )),
                depth_test: Some(LessOrEqual),
                blend: Some((
                    func: (
                        sfactor: SrcAlpha,
                        dfactor: OneMinusSrcAlpha,
                        alpha_sfactor: One,
                        alpha_dfactor: Zero,
                    ),
                    equation: (
                        rgb: Add,
                        alpha: Max,
                    ),
                )),
                stencil_op: (
                    fail: Keep,
                    zfail: Keep,
                    zpass: Replace,
                    write_mask: 255,
                ),
                scissor_box: Some((
                    x: 0,
                    y: 0,
                    width: 640,
                    height: 480,
                )),
            ),
)";

}  // namespace tesmo::test
