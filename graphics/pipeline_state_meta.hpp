// Descriptions of the pipeline-state types: reflection, visit and debug text come from these.
// Include only where those are generated.
#pragma once

#include "core/reflect/describe.hpp"
#include "graphics/pipeline_state.hpp"

// Pairs the pipeline-state enumerations and structs with the strings that reflection shows for
// them: a type name, variant names, and a display name, description and key for each field. The
// strings are written out separately from the C++ names, as with ref_value, shown as "Ref Value"
// and keyed "RefValue", so renaming a member leaves them unchanged. A variant or field added in
// pipeline_state.hpp needs its own entry here. Types come before the structs that hold them,
// ending with DrawParameters, which gathers the rest. The closing block gives the enumerations
// their descriptions, which the structs carry inline.
TESMO_DESCRIBE_ENUM(tesmo::CullFace, "tesmo_graphics::CullFace", "tesmo-graphics",
                    {tesmo::CullFace::Back, "Back"}, {tesmo::CullFace::Front, "Front"})

TESMO_DESCRIBE_ENUM(tesmo::CompareFunc, "tesmo_graphics::CompareFunc", "tesmo-graphics",
                    {tesmo::CompareFunc::Never, "Never"}, {tesmo::CompareFunc::Less, "Less"},
                    {tesmo::CompareFunc::Equal, "Equal"},
                    {tesmo::CompareFunc::LessOrEqual, "LessOrEqual"},
                    {tesmo::CompareFunc::Greater, "Greater"},
                    {tesmo::CompareFunc::NotEqual, "NotEqual"},
                    {tesmo::CompareFunc::GreaterOrEqual, "GreaterOrEqual"},
                    {tesmo::CompareFunc::Always, "Always"})

TESMO_DESCRIBE_ENUM(tesmo::StencilAction, "tesmo_graphics::StencilAction", "tesmo-graphics",
                    {tesmo::StencilAction::Keep, "Keep"}, {tesmo::StencilAction::Zero, "Zero"},
                    {tesmo::StencilAction::Replace, "Replace"},
                    {tesmo::StencilAction::Incr, "Incr"},
                    {tesmo::StencilAction::IncrWrap, "IncrWrap"},
                    {tesmo::StencilAction::Decr, "Decr"},
                    {tesmo::StencilAction::DecrWrap, "DecrWrap"},
                    {tesmo::StencilAction::Invert, "Invert"})

TESMO_DESCRIBE_ENUM(tesmo::BlendMode, "tesmo_graphics::BlendMode", "tesmo-graphics",
                    {tesmo::BlendMode::Add, "Add"}, {tesmo::BlendMode::Subtract, "Subtract"},
                    {tesmo::BlendMode::ReverseSubtract, "ReverseSubtract"},
                    {tesmo::BlendMode::Min, "Min"}, {tesmo::BlendMode::Max, "Max"})

TESMO_DESCRIBE_ENUM(tesmo::BlendFactor, "tesmo_graphics::BlendFactor", "tesmo-graphics",
                    {tesmo::BlendFactor::Zero, "Zero"}, {tesmo::BlendFactor::One, "One"},
                    {tesmo::BlendFactor::SrcColor, "SrcColor"},
                    {tesmo::BlendFactor::OneMinusSrcColor, "OneMinusSrcColor"},
                    {tesmo::BlendFactor::DstColor, "DstColor"},
                    {tesmo::BlendFactor::OneMinusDstColor, "OneMinusDstColor"},
                    {tesmo::BlendFactor::SrcAlpha, "SrcAlpha"},
                    {tesmo::BlendFactor::OneMinusSrcAlpha, "OneMinusSrcAlpha"},
                    {tesmo::BlendFactor::DstAlpha, "DstAlpha"},
                    {tesmo::BlendFactor::OneMinusDstAlpha, "OneMinusDstAlpha"},
                    {tesmo::BlendFactor::ConstantColor, "ConstantColor"},
                    {tesmo::BlendFactor::OneMinusConstantColor, "OneMinusConstantColor"},
                    {tesmo::BlendFactor::ConstantAlpha, "ConstantAlpha"},
                    {tesmo::BlendFactor::OneMinusConstantAlpha, "OneMinusConstantAlpha"},
                    {tesmo::BlendFactor::SrcAlphaSaturate, "SrcAlphaSaturate"},
                    {tesmo::BlendFactor::Src1Color, "Src1Color"},
                    {tesmo::BlendFactor::OneMinusSrc1Color, "OneMinusSrc1Color"},
                    {tesmo::BlendFactor::Src1Alpha, "Src1Alpha"},
                    {tesmo::BlendFactor::OneMinusSrc1Alpha, "OneMinusSrc1Alpha"})

TESMO_DESCRIBE_ENUM(tesmo::PolygonFillMode, "tesmo_graphics::PolygonFillMode", "tesmo-graphics",
                    {tesmo::PolygonFillMode::Point, "Point"},
                    {tesmo::PolygonFillMode::Line, "Line"},
                    {tesmo::PolygonFillMode::Fill, "Fill"})

TESMO_DESCRIBE(tesmo::ColorMask, "tesmo_graphics::ColorMask", "tesmo-graphics",
               " A mask that defines which colors will be stored in a frame buffer during "
               "rendering operation. By default, all colors are stored (every field is set to "
               "`true`).",
               TESMO_FIELD(red, .display = "Red",
                           .description = " A flag, that defines whether the red channel is "
                                          "written or not in a frame buffer.",
                           .key = "Red"),
               TESMO_FIELD(green, .display = "Green",
                           .description = " A flag, that defines whether the green channel is "
                                          "written or not in a frame buffer.",
                           .key = "Green"),
               TESMO_FIELD(blue, .display = "Blue",
                           .description = " A flag, that defines whether the blue channel is "
                                          "written or not in a frame buffer.",
                           .key = "Blue"),
               TESMO_FIELD(alpha, .display = "Alpha",
                           .description = " A flag, that defines whether the alpha channel is "
                                          "written or not in a frame buffer.",
                           .key = "Alpha"))

TESMO_DESCRIBE(
    tesmo::StencilFunc, "tesmo_graphics::StencilFunc", "tesmo-graphics",
    " Defines a function that used in a stencil test by comparing the `ref_value` to the stencil "
    "buffer.",
    TESMO_FIELD(func, .display = "Func",
                .description =
                    " The function that is used to compare the stencil buffer value against "
                    "`ref_value`. In this case the incoming value is `ref_value` and the stored "
                    "value is the stencil buffer value for the pixel. So [`CompareFunc::Less`] "
                    "which means `ref_value` must be less than the stencil buffer value or else "
                    "the pixel will not draw. Default value is [`CompareFunc::Always`], which "
                    "means draw every pixel.",
                .key = "Func"),
    TESMO_FIELD(ref_value, .display = "Ref Value",
                .description = " Reference value that is used to compare against the current "
                               "value in the stencil buffer. Default value is 0.",
                .key = "RefValue"),
    TESMO_FIELD(mask, .display = "Mask",
                .description =
                    " A mask value that is used to filter out some bits (using logical AND "
                    "operation) of a value in the stencil buffer and the ref value (for example "
                    "if a [`CompareFunc::Less`] is used then the entire equation will look like "
                    "`(ref & mask) < (stencil & mask)`). Default value is `0xFFFFFFFF`.",
                .key = "Mask"))

TESMO_DESCRIBE(
    tesmo::StencilOp, "tesmo_graphics::StencilOp", "tesmo-graphics",
    " A set of actions that will be performed with the stencil buffer during various testing "
    "stages.",
    TESMO_FIELD(fail, .display = "Fail",
                .description = " An action that happens when the stencil test has failed.",
                .key = "Fail"),
    TESMO_FIELD(zfail, .display = "Zfail",
                .description = " An action that happens when the depth test has failed.",
                .key = "Zfail"),
    TESMO_FIELD(zpass, .display = "Zpass",
                .description = " An action that happens when the depth test has passed.",
                .key = "Zpass"),
    TESMO_FIELD(write_mask, .display = "Write Mask",
                .description =
                    " Specifies a bit mask to enable and disable writing of individual bits in "
                    "the stencil planes. Initially, the mask is all 1's, which means that all "
                    "bits of the stencil buffer may be written by the stencil operations "
                    "specified in `stencil_op`. 0 bits protect the corresponding bits of the "
                    "stencil from changing.",
                .key = "WriteMask"))

TESMO_DESCRIBE(
    tesmo::BlendFunc, "tesmo_graphics::BlendFunc", "tesmo-graphics",
    " Blending function defines factors for both operands in blending equation (separately for "
    "RGB and Alpha parts). Default blending function is replacing destination values with the "
    "source ones.",
    TESMO_FIELD(sfactor, .display = "Sfactor",
                .description = " Factor for the source (the value that is produced by a shader) "
                               "in the blending equation (RGB part).",
                .key = "Sfactor"),
    TESMO_FIELD(dfactor, .display = "Dfactor",
                .description = " Factor for the destination (the value that is already in a "
                               "frame buffer) in the blending equation (RGB part).",
                .key = "Dfactor"),
    TESMO_FIELD(alpha_sfactor, .display = "Alpha Sfactor",
                .description = " Factor for the source (the value that is produced by a shader) "
                               "in the blending equation (alpha part).",
                .key = "AlphaSfactor"),
    TESMO_FIELD(alpha_dfactor, .display = "Alpha Dfactor",
                .description = " Factor for the destination (the value that is already in a "
                               "frame buffer) in the blending equation (alpha part).",
                .key = "AlphaDfactor"))

TESMO_DESCRIBE(tesmo::BlendEquation, "tesmo_graphics::BlendEquation", "tesmo-graphics",
               " An equation used for blending a source pixel color with the destination color "
               "(the one that is already in a frame buffer). This equation has different modes "
               "for rgb/alpha parts.",
               TESMO_FIELD(rgb, .display = "Rgb", .description = " An operation for RGB part.",
                           .key = "Rgb"),
               TESMO_FIELD(alpha, .display = "Alpha",
                           .description = " An operation for alpha part.", .key = "Alpha"))

TESMO_DESCRIBE(tesmo::BlendParameters, "tesmo_graphics::BlendParameters", "tesmo-graphics",
               " Blending parameters (such as blending function and its equation).",
               TESMO_FIELD(func, .display = "Func",
                           .description = " Blending function, see [`BlendFunc`] for more info.",
                           .key = "Func"),
               TESMO_FIELD(equation, .display = "Equation",
                           .description = " Blending equation, see [`BlendEquation`] for more "
                                          "info.",
                           .key = "Equation"))

TESMO_DESCRIBE(tesmo::ScissorBox, "tesmo_graphics::ScissorBox", "tesmo-graphics",
               " A rectangular area that defines which pixels will be rendered in a frame buffer "
               "or not.",
               TESMO_FIELD(x, .display = "X", .description = " X coordinate of the box's origin.",
                           .key = "X"),
               TESMO_FIELD(y, .display = "Y",
                           .description = " Y coordinate of the box's origin. Located at the "
                                          "bottom of the rectangle.",
                           .key = "Y"),
               TESMO_FIELD(width, .display = "Width", .description = " Width of the box.",
                           .key = "Width"),
               TESMO_FIELD(height, .display = "Height", .description = " Height of the box.",
                           .key = "Height"))

TESMO_DESCRIBE(
    tesmo::DrawParameters, "tesmo_graphics::DrawParameters", "tesmo-graphics",
    " A set of drawing parameters, that are used during draw call. It defines pretty much all "
    "pipeline settings all at once.",
    TESMO_FIELD(cull_face, .display = "Cull Face",
                .description = " An optional cull face. If [`None`], then the culling is "
                               "disabled.",
                .key = "CullFace"),
    TESMO_FIELD(color_write, .display = "Color Write", .description = " Color write mask.",
                .key = "ColorWrite"),
    TESMO_FIELD(depth_write, .display = "Depth Write",
                .description = " A flag, that defines whether the depth values should be "
                               "written to the depth buffer or not.",
                .key = "DepthWrite"),
    TESMO_FIELD(stencil_test, .display = "Stencil Test",
                .description = " Stencil test options. If [`None`], then the stencil test is "
                               "disabled.",
                .key = "StencilTest"),
    TESMO_FIELD(depth_test, .display = "Depth Test",
                .description = " Depth test options. If [`None`], then the depth test is "
                               "disabled.",
                .key = "DepthTest"),
    TESMO_FIELD(blend, .display = "Blend",
                .description = " Blending options. If [`None`], then the blending is disabled.",
                .key = "Blend"),
    TESMO_FIELD(stencil_op, .display = "Stencil Op", .description = " Stencil operation.",
                .key = "StencilOp"),
    TESMO_FIELD(scissor_box, .display = "Scissor Box",
                .description = " Optional scissor box. If [`None`], then the scissor test is "
                               "disabled.",
                .key = "ScissorBox"))

TESMO_DESCRIBE_ENUM_DOC(tesmo::CullFace, " A face side to cull.")
TESMO_DESCRIBE_ENUM_DOC(tesmo::CompareFunc,
                        " A function used to compare two values. Usually it is used for depth and "
                        "stencil testing.")
TESMO_DESCRIBE_ENUM_DOC(tesmo::StencilAction,
                        " An action with the stencil value in the stencil buffer is the stencil "
                        "test passed.")
TESMO_DESCRIBE_ENUM_DOC(tesmo::BlendMode, " Defines an operation used in blending equation.")
TESMO_DESCRIBE_ENUM_DOC(
    tesmo::BlendFactor,
    " Defines how some color will be multiplied before being blended. The destination color is "
    "the color that is currently in the frame buffer, and the source color is the color that is "
    "produced by the fragment shader. See [`BlendFunc`] for more about how to use these.")
TESMO_DESCRIBE_ENUM_DOC(tesmo::PolygonFillMode, " A set of possible polygon filling modes.")
