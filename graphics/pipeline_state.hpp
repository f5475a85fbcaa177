// How one draw call treats its fragments: culling, colour mask, depth, stencil, blending and the
// scissor box. Every enumeration stands one for one for an OpenGL value (see the back end's
// translation); the numeric value of each variant is its declaration position.
#pragma once

#include <cstdint>
#include <optional>

namespace tesmo {

enum class CullFace : std::uint8_t { Back, Front };

enum class CompareFunc : std::uint8_t {
  Never,
  Less,
  Equal,
  LessOrEqual,
  Greater,
  NotEqual,
  GreaterOrEqual,
  Always,
};
// A CompareFunc made by default. The DrawParameters default depth test differs (Less).
inline constexpr CompareFunc COMPARE_FUNC_DEFAULT = CompareFunc::LessOrEqual;

enum class StencilAction : std::uint8_t { Keep, Zero, Replace, Incr, IncrWrap, Decr, DecrWrap, Invert };

enum class BlendMode : std::uint8_t { Add, Subtract, ReverseSubtract, Min, Max };

enum class BlendFactor : std::uint8_t {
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

enum class PolygonFillMode : std::uint8_t { Point, Line, Fill };

// Numbered the other way round from CullFace. Only an argument; not reflected or stored.
enum class PolygonFace : std::uint8_t { Front, Back, FrontAndBack };

struct ColorMask {
  bool red = true;
  bool green = true;
  bool blue = true;
  bool alpha = true;
  bool operator==(const ColorMask&) const = default;
};

struct StencilFunc {
  CompareFunc func = CompareFunc::Always;
  std::uint32_t ref_value = 0;
  std::uint32_t mask = 0xFFFF'FFFF;
  bool operator==(const StencilFunc&) const = default;
};

struct StencilOp {
  StencilAction fail = StencilAction::Keep;
  StencilAction zfail = StencilAction::Keep;
  StencilAction zpass = StencilAction::Keep;
  std::uint32_t write_mask = 0xFFFF'FFFF;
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

// Origin at the bottom-left corner, in pixels.
struct ScissorBox {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::int32_t width = 0;
  std::int32_t height = 0;
  bool operator==(const ScissorBox&) const = default;
};

// The whole pipeline state of one draw. An absent optional switches its test or stage off.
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

}  // namespace tesmo
