// Fixed-function pipeline state that a render pass carries. These records belong to the
// graphics server, which applies them when it draws; they live here only until the graphics
// module provides its own, in an inline namespace of their own so they can never be mistaken
// for the graphics module's records when both are linked into one program.
#pragma once

#include <cstdint>
#include <optional>

namespace tesmo {
inline namespace graphics_standin {

enum class CullFace : uint8_t { Back, Front };

enum class CompareFunc : uint8_t {
  Never,
  Less,
  Equal,
  LessOrEqual,
  Greater,
  NotEqual,
  GreaterOrEqual,
  Always,
};

enum class StencilAction : uint8_t { Keep, Zero, Replace, Incr, IncrWrap, Decr, DecrWrap, Invert };

enum class BlendMode : uint8_t { Add, Subtract, ReverseSubtract, Min, Max };

enum class BlendFactor : uint8_t {
  Zero,
  One,
  SrcColor,
  OneMinusSrcColor,
  DstColor,
  OneMinusDstColor,
  SrcAlpha,
  OneMinusSrcAlpha,
  DstAlpha,
  OneMinusDstAlpha,
  ConstantColor,
  OneMinusConstantColor,
  ConstantAlpha,
  OneMinusConstantAlpha,
  SrcAlphaSaturate,
  Src1Color,
  OneMinusSrc1Color,
  Src1Alpha,
  OneMinusSrc1Alpha,
};

struct ColorMask {
  bool red = true, green = true, blue = true, alpha = true;
  bool operator==(const ColorMask&) const = default;
};

struct StencilFunc {
  CompareFunc func = CompareFunc::Always;
  uint32_t ref_value = 0;
  uint32_t mask = 0xFFFF'FFFF;
  bool operator==(const StencilFunc&) const = default;
};

struct StencilOp {
  StencilAction fail = StencilAction::Keep;
  StencilAction zfail = StencilAction::Keep;
  StencilAction zpass = StencilAction::Keep;
  uint32_t write_mask = 0xFFFF'FFFF;
  bool operator==(const StencilOp&) const = default;
};

struct BlendFunc {
  BlendFactor sfactor = BlendFactor::One;
  BlendFactor dfactor = BlendFactor::Zero;
  BlendFactor alpha_sfactor = BlendFactor::One;
  BlendFactor alpha_dfactor = BlendFactor::Zero;
  bool operator==(const BlendFunc&) const = default;
};

struct BlendEquation {
  BlendMode rgb = BlendMode::Add;
  BlendMode alpha = BlendMode::Add;
  bool operator==(const BlendEquation&) const = default;
};

struct BlendParameters {
  BlendFunc func;
  BlendEquation equation;
  bool operator==(const BlendParameters&) const = default;
};

struct ScissorBox {
  int32_t x = 0, y = 0, width = 0, height = 0;
  bool operator==(const ScissorBox&) const = default;
};

struct DrawParameters {
  std::optional<CullFace> cull_face = CullFace::Back;
  ColorMask color_write;
  bool depth_write = true;
  std::optional<StencilFunc> stencil_test;
  std::optional<CompareFunc> depth_test = CompareFunc::Less;
  std::optional<BlendParameters> blend;
  StencilOp stencil_op;
  std::optional<ScissorBox> scissor_box;
  bool operator==(const DrawParameters&) const = default;
};

}  // namespace graphics_standin
}  // namespace tesmo
