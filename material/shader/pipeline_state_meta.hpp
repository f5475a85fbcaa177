// Name tables of the pipeline-state enumerations; they go with pipeline_state.hpp when the
// graphics module provides both.
#pragma once

#include "core/reflect/describe.hpp"
#include "material/shader/pipeline_state.hpp"

// Pairs the enumerators of five pipeline enumerations with the text names used for them and
// registers each table under a type name and a module name. The shader text reader turns enum
// entries of this kind into a name array and casts the position of a matched name straight back to
// the enumeration. The entries must therefore follow declaration order, starting at value 0 and
// without gaps: BlendMode::Subtract stands second, so its value has to be 1. An enumerator added
// or moved in the enumeration needs the same change here, and renaming a string changes which
// shader texts can be read.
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
