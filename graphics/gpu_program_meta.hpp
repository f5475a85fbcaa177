// Descriptions of the shader resource types: reflection, visit and debug text come from these.
// The per-variant records carry the fields of their variant; the variant tag is the position in
// ShaderPropertyKind / ShaderResourceKind. Include only where those are generated.
#pragma once

#include "core/reflect/describe.hpp"
#include "graphics/gpu_program.hpp"

// Doc texts of the variant types and the plain enumerations.
namespace tesmo::gpu_program_docs {
// Handed to TESMO_DESCRIBE_VARIANT at the end of the file as the text for the whole variant; the
// single alternatives are described with an empty text of their own. The constants are inline so
// that every source file including this header shares one definition. The leading space is part of
// the text, as in the other documentation strings and field descriptions here.
inline constexpr const char* SHADER_RESOURCE_KIND = " Shader property with default value.";
// Adjacent literals are joined with nothing between them, so each piece that ends in the middle of
// a sentence has to carry its own trailing space. This text goes to the description of
// ShaderPropertyKind as a whole, while the defaults and array lengths it alludes to are documented
// on the fields of each alternative.
inline constexpr const char* SHADER_PROPERTY_KIND =
    " A data type and default value for a uniform within a shader. When a material supplies the "
    "actual value, it does so with a `MaterialProperty` of the tesmo-material package.";
// Enumerations receive their text through a separate TESMO_DESCRIBE_ENUM_DOC entry after the list
// of values, unlike the variants, which take it as an argument of their description.
inline constexpr const char* SAMPLER_KIND =
    " A sampler represents how the data of a texture is accessed, and different kinds of "
    "samplers are intended for different kinds of textures.";
// The \n\n pairs separate paragraphs, each starting with a space like the first, and the line
// beginning with # is a heading. The `fallback` field of the Texture record further down carries a
// similar but separately written text, which speaks of texture bindings instead of samplers, so a
// change of meaning here has to be repeated there by hand.
inline constexpr const char* SAMPLER_FALLBACK =
    " A fallback value for the sampler.\n\n # Notes\n\n Sometimes you don't want to set a value to "
    "a sampler, or you even don't have the appropriate one. There is fallback value that helps "
    "you with such situations, it defines a values that will be fetched from a sampler when "
    "there is no texture.\n\n For example, standard shader has a lot of samplers defined: "
    "diffuse, normal, height, emission, mask, metallic, roughness, etc. In some situations you "
    "may not have all the textures, you have only diffuse texture, to keep rendering correct, "
    "each other property has appropriate fallback value. Normal sampler - a normal vector "
    "pointing up (+Y), height - zero, emission - zero, etc.\n\n Fallback value is also helpful "
    "to catch missing textures, you'll definitely know the texture is missing by very specific "
    "value in the fallback texture.";
// "Unknown ID for type `{}`: `{}`" limits: the last valid id of each tagged type.
inline constexpr unsigned SHADER_RESOURCE_KIND_LAST_ID = 1;
// Ids are variant indices counted from 0, so the limit is the number of alternatives less one: 20
// property kinds from Float (0) to Color (19) give 19, and Texture and PropertyGroup give 1 above.
// The number is written out, not computed from the variant, so a new kind means raising it as well
// as extending ShaderPropertyKind, the table in shader_property_kind_name and the name list of
// TESMO_DESCRIBE_VARIANT, at the same position in each. Inserting a kind anywhere but at the end
// shifts the ids of those after it.
inline constexpr unsigned SHADER_PROPERTY_KIND_LAST_ID = 19;
}  // namespace tesmo::gpu_program_docs

// Each pair ties an enumerator to the name it is described by, so a value added to SamplerKind
// needs a pair here too. The entries below follow one pattern: the C++ type, its full path as
// text, the package name, then the values or fields. Property kinds with a single value describe
// just `value`, array kinds also `max_len`, and Color its four channels. A field has both a
// display name and a key, which can differ, as in "Max Len" and "MaxLen".
TESMO_DESCRIBE_ENUM(tesmo::SamplerKind, "tesmo_graphics::gpu_program::SamplerKind", "tesmo-graphics",
                    {tesmo::SamplerKind::Sampler1D, "Sampler1D"},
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

TESMO_DESCRIBE_ENUM_DOC(tesmo::SamplerKind, tesmo::gpu_program_docs::SAMPLER_KIND)
TESMO_DESCRIBE_ENUM_DOC(tesmo::SamplerFallback, tesmo::gpu_program_docs::SAMPLER_FALLBACK)

TESMO_DESCRIBE(tesmo::shader_property::Float, "tesmo_graphics::gpu_program::ShaderPropertyKind::Float",
               "tesmo-graphics", "",
               TESMO_FIELD(value, .display = "Value", .description = " Default value", .key = "Value"))

TESMO_DESCRIBE(tesmo::shader_property::FloatArray, "tesmo_graphics::gpu_program::ShaderPropertyKind::FloatArray",
               "tesmo-graphics", "",
               TESMO_FIELD(value, .display = "Value", .description = " Default value", .key = "Value"),
               TESMO_FIELD(max_len, .display = "Max Len",
                           .description = " `max_len` defines the maximum number of elements in the shader.",
                           .key = "MaxLen"))

TESMO_DESCRIBE(tesmo::shader_property::Int, "tesmo_graphics::gpu_program::ShaderPropertyKind::Int",
               "tesmo-graphics", "",
               TESMO_FIELD(value, .display = "Value", .description = " Default value", .key = "Value"))

TESMO_DESCRIBE(tesmo::shader_property::IntArray, "tesmo_graphics::gpu_program::ShaderPropertyKind::IntArray",
               "tesmo-graphics", "",
               TESMO_FIELD(value, .display = "Value", .description = " Default value", .key = "Value"),
               TESMO_FIELD(max_len, .display = "Max Len",
                           .description = " `max_len` defines the maximum number of elements in the shader.",
                           .key = "MaxLen"))

TESMO_DESCRIBE(tesmo::shader_property::UInt, "tesmo_graphics::gpu_program::ShaderPropertyKind::UInt",
               "tesmo-graphics", "",
               TESMO_FIELD(value, .display = "Value", .description = " Default value", .key = "Value"))

TESMO_DESCRIBE(tesmo::shader_property::UIntArray, "tesmo_graphics::gpu_program::ShaderPropertyKind::UIntArray",
               "tesmo-graphics", "",
               TESMO_FIELD(value, .display = "Value", .description = " Default value", .key = "Value"),
               TESMO_FIELD(max_len, .display = "Max Len",
                           .description = " `max_len` defines the maximum number of elements in the shader.",
                           .key = "MaxLen"))

TESMO_DESCRIBE(tesmo::shader_property::Bool, "tesmo_graphics::gpu_program::ShaderPropertyKind::Bool",
               "tesmo-graphics", "",
               TESMO_FIELD(value, .display = "Value", .description = " Default value", .key = "Value"))

TESMO_DESCRIBE(tesmo::shader_property::Vector2, "tesmo_graphics::gpu_program::ShaderPropertyKind::Vector2",
               "tesmo-graphics", "",
               TESMO_FIELD(value, .display = "Value", .description = " Default value", .key = "Value"))

TESMO_DESCRIBE(tesmo::shader_property::Vector2Array, "tesmo_graphics::gpu_program::ShaderPropertyKind::Vector2Array",
               "tesmo-graphics", "",
               TESMO_FIELD(value, .display = "Value", .description = " Default value", .key = "Value"),
               TESMO_FIELD(max_len, .display = "Max Len",
                           .description = " `max_len` defines the maximum number of elements in the shader.",
                           .key = "MaxLen"))

TESMO_DESCRIBE(tesmo::shader_property::Vector3, "tesmo_graphics::gpu_program::ShaderPropertyKind::Vector3",
               "tesmo-graphics", "",
               TESMO_FIELD(value, .display = "Value", .description = " Default value", .key = "Value"))

TESMO_DESCRIBE(tesmo::shader_property::Vector3Array, "tesmo_graphics::gpu_program::ShaderPropertyKind::Vector3Array",
               "tesmo-graphics", "",
               TESMO_FIELD(value, .display = "Value", .description = " Default value", .key = "Value"),
               TESMO_FIELD(max_len, .display = "Max Len",
                           .description = " `max_len` defines the maximum number of elements in the shader.",
                           .key = "MaxLen"))

TESMO_DESCRIBE(tesmo::shader_property::Vector4, "tesmo_graphics::gpu_program::ShaderPropertyKind::Vector4",
               "tesmo-graphics", "",
               TESMO_FIELD(value, .display = "Value", .description = " Default value", .key = "Value"))

TESMO_DESCRIBE(tesmo::shader_property::Vector4Array, "tesmo_graphics::gpu_program::ShaderPropertyKind::Vector4Array",
               "tesmo-graphics", "",
               TESMO_FIELD(value, .display = "Value", .description = " Default value", .key = "Value"),
               TESMO_FIELD(max_len, .display = "Max Len",
                           .description = " `max_len` defines the maximum number of elements in the shader.",
                           .key = "MaxLen"))

TESMO_DESCRIBE(tesmo::shader_property::Matrix2, "tesmo_graphics::gpu_program::ShaderPropertyKind::Matrix2",
               "tesmo-graphics", "",
               TESMO_FIELD(value, .display = "Value", .description = " Default value", .key = "Value"))

TESMO_DESCRIBE(tesmo::shader_property::Matrix2Array, "tesmo_graphics::gpu_program::ShaderPropertyKind::Matrix2Array",
               "tesmo-graphics", "",
               TESMO_FIELD(value, .display = "Value", .description = " Default value", .key = "Value"),
               TESMO_FIELD(max_len, .display = "Max Len",
                           .description = " `max_len` defines the maximum number of elements in the shader.",
                           .key = "MaxLen"))

TESMO_DESCRIBE(tesmo::shader_property::Matrix3, "tesmo_graphics::gpu_program::ShaderPropertyKind::Matrix3",
               "tesmo-graphics", "",
               TESMO_FIELD(value, .display = "Value", .description = " Default value", .key = "Value"))

TESMO_DESCRIBE(tesmo::shader_property::Matrix3Array, "tesmo_graphics::gpu_program::ShaderPropertyKind::Matrix3Array",
               "tesmo-graphics", "",
               TESMO_FIELD(value, .display = "Value", .description = " Default value", .key = "Value"),
               TESMO_FIELD(max_len, .display = "Max Len",
                           .description = " `max_len` defines the maximum number of elements in the shader.",
                           .key = "MaxLen"))

TESMO_DESCRIBE(tesmo::shader_property::Matrix4, "tesmo_graphics::gpu_program::ShaderPropertyKind::Matrix4",
               "tesmo-graphics", "",
               TESMO_FIELD(value, .display = "Value", .description = " Default value", .key = "Value"))

TESMO_DESCRIBE(tesmo::shader_property::Matrix4Array, "tesmo_graphics::gpu_program::ShaderPropertyKind::Matrix4Array",
               "tesmo-graphics", "",
               TESMO_FIELD(value, .display = "Value", .description = " Default value", .key = "Value"),
               TESMO_FIELD(max_len, .display = "Max Len",
                           .description = " `max_len` defines the maximum number of elements in the shader.",
                           .key = "MaxLen"))

TESMO_DESCRIBE(tesmo::shader_property::Color, "tesmo_graphics::gpu_program::ShaderPropertyKind::Color",
               "tesmo-graphics", "",
               TESMO_FIELD(r, .display = "R", .description = " Default Red.", .key = "R"),
               TESMO_FIELD(g, .display = "G", .description = " Default Green.", .key = "G"),
               TESMO_FIELD(b, .display = "B", .description = " Default Blue.", .key = "B"),
               TESMO_FIELD(a, .display = "A", .description = " Default Alpha.", .key = "A"))

TESMO_DESCRIBE(
    tesmo::shader_resource::Texture, "tesmo_graphics::gpu_program::ShaderResourceKind::Texture",
    "tesmo-graphics", "",
    TESMO_FIELD(kind, .display = "Kind", .description = " Kind of the texture.", .key = "Kind"),
    TESMO_FIELD(fallback, .display = "Fallback",
                .description =
                    " Fallback value.\n\n Sometimes you don't want to set a value to a texture "
                    "binding, or you even don't have the appropriate one. There is fallback value "
                    "that helps you with such situations, it defines a set of values that will be "
                    "fetched from a texture binding point when there is no actual texture.\n\n "
                    "For example, standard shader has a lot "
                    "of samplers defined: diffuse, normal, height, emission, mask, metallic, "
                    "roughness, etc. In some situations you may not have all the textures, you "
                    "have only diffuse texture, to keep rendering correct, each other property "
                    "has appropriate fallback value. Normal sampler - a normal vector pointing "
                    "up (+Y), height - zero, emission - zero, etc.\n\n Fallback value is also "
                    "helpful to catch missing textures, you'll definitely know the texture is "
                    "missing by very specific value in the fallback texture.",
                .key = "Fallback"))

// The property list is the group's one positional value: it reflects as "PropertyGroup@0",
// prints as PropertyGroup([...]) and is stored under "0".
TESMO_DESCRIBE(tesmo::shader_resource::PropertyGroup,
               "tesmo_graphics::gpu_program::ShaderResourceKind::PropertyGroup", "tesmo-graphics",
               "", TESMO_FIELD(properties, .display = "0", .key = "0", .name = "0"))

TESMO_DESCRIBE(tesmo::ShaderProperty, "tesmo_graphics::gpu_program::ShaderProperty",
               "tesmo-graphics", " A uniform value that is supplied to a shader by a material.",
               TESMO_FIELD(name, .display = "Name",
                           .description = " The name of the value in the shader and when editing "
                                          "the value in the material.",
                           .key = "Name"),
               TESMO_FIELD(kind, .display = "Kind",
                           .description = " The property's data type and default value.",
                           .key = "Kind"))

TESMO_DESCRIBE(
    tesmo::ShaderResourceDefinition, "tesmo_graphics::gpu_program::ShaderResourceDefinition",
    "tesmo-graphics", " Shader resource definition.",
    TESMO_FIELD(name, .display = "Name",
                .description =
                    " The name of the uniform as it appears in the source code, ready to be passed "
                    "to `glGetUniformLocation`. If the name begins with \"tesmo_\" then Tesmo will "
                    "treat it specially and try to automatically generate the uniform's value "
                    "based on its name, such as \"tesmo_sceneDepth\".",
                .key = "Name"),
    TESMO_FIELD(kind, .display = "Kind", .description = " A kind of resource.", .key = "Kind"),
    TESMO_FIELD(binding, .display = "Binding",
                .description =
                    " Each of a program's active uniform blocks has a corresponding uniform "
                    "buffer binding point. Binding points for active uniform blocks are assigned "
                    "using `glUniformBlockBinding`. For textures, `glUniform1i` is used to assign "
                    "the texture's binding point to the texture uniform.",
                .key = "Binding"))

// ShaderPropertyKind and ShaderResourceKind are variants; each alternative is described above on
// its own and reflects only the variant held, as "<Variant>@<field>".
TESMO_DESCRIBE_VARIANT(tesmo::ShaderPropertyKind, "tesmo_graphics::gpu_program::ShaderPropertyKind",
                       "tesmo-graphics", tesmo::gpu_program_docs::SHADER_PROPERTY_KIND, "Float",
                       "FloatArray", "Int", "IntArray", "UInt", "UIntArray", "Bool", "Vector2",
                       "Vector2Array", "Vector3", "Vector3Array", "Vector4", "Vector4Array",
                       "Matrix2", "Matrix2Array", "Matrix3", "Matrix3Array", "Matrix4",
                       "Matrix4Array", "Color")

TESMO_DESCRIBE_VARIANT(tesmo::ShaderResourceKind, "tesmo_graphics::gpu_program::ShaderResourceKind",
                       "tesmo-graphics", tesmo::gpu_program_docs::SHADER_RESOURCE_KIND, "Texture",
                       "PropertyGroup")
