// Descriptions of the GPU program's resource records (gpu_program_types.hpp), from which their
// reflection, visit and debug text are generated. They go with that header when the graphics
// module provides both.
#pragma once

#include <string_view>

#include "core/reflect/describe.hpp"
#include "material/shader/gpu_program_types.hpp"

namespace tesmo {

// Names and documents the samplers, property kinds and resources of a GPU program for the
// description macros. Doc constants come first, then the enums, the property kinds, the resource
// records, and last the two variants that gather the alternatives. Local macros spare the property
// kinds repetition: one gives a kind the field `value`, another adds `max_len`, and both join the
// kind's token to a fixed prefix, so FloatArray becomes
// "tesmo_graphics::gpu_program::ShaderPropertyKind::FloatArray". Color is written out because it
// holds r, g, b and a instead of one `value`. The macros are undefined after use so they do not
// reach including files.
inline constexpr std::string_view SAMPLER_KIND_DOC =
    " A sampler represents how the data of a texture is accessed, and different"
    " kinds of samplers are intended for different kinds of textures.";
// Continued literals open with a space because adjacent literals are joined as they stand: "want
// to" and " set a value" would otherwise read "want toset a value". Paragraph breaks are written
// as two newline escapes inside a literal, and the space after them keeps the layout of the other
// doc texts, whose lines start with one. The `fallback` field of shader_resource::Texture further
// down has a text of its own on the same subject, worded for texture bindings, so a change of
// meaning has to be made in both. The values meant are White, Normal, Black and Volume; a Texture
// resource starts with White.
inline constexpr std::string_view SAMPLER_FALLBACK_DOC =
    " A fallback value for the sampler.\n\n # Notes\n\n Sometimes you don't want to"
    " set a value to a sampler, or you even don't have the appropriate one. There is"
    " fallback value that helps you with such situations, it defines a values that"
    " will be fetched from a sampler when there is no texture.\n\n For example,"
    " standard shader has a lot of samplers defined: diffuse, normal, height,"
    " emission, mask, metallic, roughness, etc. In some situations you may not have"
    " all the textures, you have only diffuse texture, to keep rendering correct,"
    " each other property has appropriate fallback value. Normal sampler - a normal"
    " vector pointing up (+Y), height - zero, emission - zero, etc.\n\n Fallback"
    " value is also helpful to catch missing textures, you'll definitely know the"
    " texture is missing by very specific value in the fallback texture.";
// ShaderPropertyKind and ShaderResourceKind are variants; each alternative is described below
// on its own and reflects only the variant held, as "<Variant>@<field>".
inline constexpr std::string_view SHADER_PROPERTY_KIND_DOC =
    " A data type and default value for a uniform within a shader. When a material"
    " supplies the actual value, it does so with a `MaterialProperty` of the"
    " tesmo-material package.";
// Covers the variant as a whole; its two alternatives are described below with empty doc texts.
// Their fields differ in shape: Texture keeps the named fields `kind` and `fallback`, giving
// "Texture@kind" and "Texture@fallback", while PropertyGroup has its list renamed, giving
// "PropertyGroup@0". That rename sets .display and .name but not .key, unlike the binding
// alternatives in material_meta.hpp, which set all three. The variant descriptions at the end list
// names in the order of the std::variant alternatives. The static_assert beside
// SHADER_PROPERTY_KIND_NAMES compares only the count, so two swapped names in that array would
// still compile.
inline constexpr std::string_view SHADER_RESOURCE_KIND_DOC = " Shader property with default value.";

}  // namespace tesmo

// Each enumerator is written in a pair with its text name, so the link can be read from the pair
// and not from its position, as in the variant lists. The eight pairs cover SamplerKind
// completely, and a new enumerator needs a pair here to get a name. Braces do not shield commas
// from the preprocessor: a pair reaches the macro as two arguments, split after the enumerator,
// and is whole again only when they are put back side by side. The U kinds correspond to GLSL's
// usampler types, which return unsigned integers where the plain ones return floats.
TESMO_DESCRIBE_ENUM(tesmo::SamplerKind, "tesmo_graphics::gpu_program::SamplerKind",
                    "tesmo-graphics", {tesmo::SamplerKind::Sampler1D, "Sampler1D"},
                    {tesmo::SamplerKind::Sampler2D, "Sampler2D"},
                    {tesmo::SamplerKind::Sampler3D, "Sampler3D"},
                    {tesmo::SamplerKind::SamplerCube, "SamplerCube"},
                    {tesmo::SamplerKind::USampler1D, "USampler1D"},
                    {tesmo::SamplerKind::USampler2D, "USampler2D"},
                    {tesmo::SamplerKind::USampler3D, "USampler3D"},
                    {tesmo::SamplerKind::USamplerCube, "USamplerCube"})

TESMO_DESCRIBE_ENUM(tesmo::SamplerFallback, "tesmo_graphics::gpu_program::SamplerFallback",
                    "tesmo-graphics", {tesmo::SamplerFallback::White, "White"},
                    {tesmo::SamplerFallback::Normal, "Normal"},
                    {tesmo::SamplerFallback::Black, "Black"},
                    {tesmo::SamplerFallback::Volume, "Volume"})

#define TESMO_PROPERTY_KIND_PATH(K) "tesmo_graphics::gpu_program::ShaderPropertyKind::" #K
#define TESMO_PROPERTY_KIND_VALUE(K)                                                        \
  TESMO_DESCRIBE(tesmo::shader_property::K, TESMO_PROPERTY_KIND_PATH(K), "tesmo-graphics", \
                 "", TESMO_FIELD(value, .description = " Default value"))
#define TESMO_PROPERTY_KIND_ARRAY(K)                                                        \
  TESMO_DESCRIBE(tesmo::shader_property::K, TESMO_PROPERTY_KIND_PATH(K), "tesmo-graphics", \
                 "", TESMO_FIELD(value, .description = " Default value"),                 \
                 TESMO_FIELD(max_len, .description = " `max_len` defines the maximum number " \
                                                     "of elements in the shader."))

TESMO_PROPERTY_KIND_VALUE(Float)
TESMO_PROPERTY_KIND_ARRAY(FloatArray)
TESMO_PROPERTY_KIND_VALUE(Int)
TESMO_PROPERTY_KIND_ARRAY(IntArray)
TESMO_PROPERTY_KIND_VALUE(UInt)
TESMO_PROPERTY_KIND_ARRAY(UIntArray)
TESMO_PROPERTY_KIND_VALUE(Bool)
TESMO_PROPERTY_KIND_VALUE(Vector2)
TESMO_PROPERTY_KIND_ARRAY(Vector2Array)
TESMO_PROPERTY_KIND_VALUE(Vector3)
TESMO_PROPERTY_KIND_ARRAY(Vector3Array)
TESMO_PROPERTY_KIND_VALUE(Vector4)
TESMO_PROPERTY_KIND_ARRAY(Vector4Array)
TESMO_PROPERTY_KIND_VALUE(Matrix2)
TESMO_PROPERTY_KIND_ARRAY(Matrix2Array)
TESMO_PROPERTY_KIND_VALUE(Matrix3)
TESMO_PROPERTY_KIND_ARRAY(Matrix3Array)
TESMO_PROPERTY_KIND_VALUE(Matrix4)
TESMO_PROPERTY_KIND_ARRAY(Matrix4Array)

TESMO_DESCRIBE(tesmo::shader_property::Color, TESMO_PROPERTY_KIND_PATH(Color), "tesmo-graphics",
               "", TESMO_FIELD(r, .description = " Default Red."),
               TESMO_FIELD(g, .description = " Default Green."),
               TESMO_FIELD(b, .description = " Default Blue."),
               TESMO_FIELD(a, .description = " Default Alpha."))

#undef TESMO_PROPERTY_KIND_VALUE
#undef TESMO_PROPERTY_KIND_ARRAY
#undef TESMO_PROPERTY_KIND_PATH

TESMO_DESCRIBE(tesmo::ShaderProperty, "tesmo_graphics::gpu_program::ShaderProperty",
               "tesmo-graphics", " A uniform value that is supplied to a shader by a material.",
               TESMO_FIELD(name, .description = " The name of the value in the shader and when "
                                                "editing the value in the material."),
               TESMO_FIELD(kind, .description = " The property's data type and default value."))

TESMO_DESCRIBE(tesmo::shader_resource::Texture,
               "tesmo_graphics::gpu_program::ShaderResourceKind::Texture", "tesmo-graphics", "",
               TESMO_FIELD(kind, .description = " Kind of the texture."),
               TESMO_FIELD(fallback, .description =
    " Fallback value.\n\n Sometimes you don't want to set a value to a texture"
    " binding, or you even don't have the appropriate one. There is fallback value"
    " that helps you with such situations, it defines a set of values that will be"
    " fetched from a texture binding point when there is no actual texture.\n\n For"
    " example, standard shader has a lot of samplers defined: diffuse, normal,"
    " height, emission, mask, metallic, roughness, etc. In some situations you may"
    " not have all the textures, you have only diffuse texture, to keep rendering"
    " correct, each other property has appropriate fallback value. Normal sampler -"
    " a normal vector pointing up (+Y), height - zero, emission - zero, etc.\n\n"
    " Fallback value is also helpful to catch missing textures, you'll definitely"
    " know the texture is missing by very specific value in the fallback texture."))

// A one-value variant: its payload is field "0".
TESMO_DESCRIBE(tesmo::shader_resource::PropertyGroup,
               "tesmo_graphics::gpu_program::ShaderResourceKind::PropertyGroup", "tesmo-graphics",
               "", TESMO_FIELD(properties, .display = "0", .name = "0"))

TESMO_DESCRIBE(tesmo::ShaderResourceDefinition,
               "tesmo_graphics::gpu_program::ShaderResourceDefinition", "tesmo-graphics",
               " Shader resource definition.",
               TESMO_FIELD(name, .description =
    " The name of the uniform as it appears in the source code, ready to be passed"
    " to `glGetUniformLocation`. If the name begins with \"tesmo_\" then Tesmo will"
    " treat it specially and try to automatically generate the uniform's value based"
    " on its name, such as \"tesmo_sceneDepth\"."),
               TESMO_FIELD(kind, .description = " A kind of resource."),
               TESMO_FIELD(binding, .description =
    " Each of a program's active uniform blocks has a corresponding uniform buffer"
    " binding point. Binding points for active uniform blocks are assigned using"
    " `glUniformBlockBinding`. For textures, `glUniform1i` is used to assign the"
    " texture's binding point to the texture uniform."))


TESMO_DESCRIBE_VARIANT(tesmo::ShaderPropertyKind, "tesmo_graphics::gpu_program::ShaderPropertyKind",
                       "tesmo-graphics", tesmo::SHADER_PROPERTY_KIND_DOC, "Float", "FloatArray",
                       "Int", "IntArray", "UInt", "UIntArray", "Bool", "Vector2", "Vector2Array",
                       "Vector3", "Vector3Array", "Vector4", "Vector4Array", "Matrix2",
                       "Matrix2Array", "Matrix3", "Matrix3Array", "Matrix4", "Matrix4Array",
                       "Color")

TESMO_DESCRIBE_VARIANT(tesmo::ShaderResourceKind, "tesmo_graphics::gpu_program::ShaderResourceKind",
                       "tesmo-graphics", tesmo::SHADER_RESOURCE_KIND_DOC, "Texture",
                       "PropertyGroup")
