// Descriptions of the material types, from which their reflection, visit and debug text are
// generated. Include only where those are built. The material's own visit is written by hand
// (its shader is read through a placeholder handle); the keys here serve the rest.
#pragma once

#include <string_view>
#include <type_traits>

#include "core/color_meta.hpp"
#include "core/fwd.hpp"
#include "core/reflect/describe.hpp"
#include "material/material_data.hpp"

namespace tesmo::material_docs {
// Supplies the type names, doc texts and field keys that the description macros take for a
// material and the values it holds. The texts in material_docs come first because the macro calls
// after the namespace use them as doc arguments. Those calls go from the inside out: the two
// binding records, the two binding alternatives, the variant over them, colour, the property
// variant, and last Material itself. The closing specialization marks Material as a type whose
// visit needs a context; it must be seen before anything instantiates VisitNeedsContext for
// Material.
inline constexpr std::string_view MATERIAL =
    " Material defines a set of resource bindings for a shader. It could be textures and"
    " property groups. Textures contain graphical information (such as diffuse, normal, height,"
    " emission, etc. maps), while property groups contain numerical values (matrices, vectors,"
    " numbers, colours, etc.).\n"
    "\n"
    " Each resource binding can be changed at run time, giving you the ability to create"
    " animated materials (a pulsing emission strength, a scrolling texture offset). However, in"
    " practice most materials are static: their textures and property groups are set once, when"
    " the material is made or loaded, and never changed afterwards.\n"
    "\n"
    " Keep in mind that the material does not define how it will be rendered: the rules of"
    " drawing (render passes, draw parameters and shader sources) are defined in the shader. The"
    " material is only a storage for a specific use of a shader. Multiple materials can share"
    " the same shader, and one material can be shared across multiple objects (through a shared"
    " material resource), which makes it possible to change the look of all of them at once.\n"
    "\n"
    " # Performance\n"
    "\n"
    " It is very important to re-use materials as much as possible, because the amount of"
    " materials used per frame significantly correlates with the time needed to render a frame."
    " Every distinct material costs state changes, texture bindings and uniform uploads, and the"
    " fewer distinct materials a frame uses, the more objects the renderer can batch together"
    " into a single draw. Share one material resource between objects that look the same instead"
    " of making a copy for each of them; make a deep copy only for an object that really needs"
    " values of its own. Two materials that differ in a single number are still two distinct"
    " materials for the renderer.\n"
    "\n"
    " # Examples\n"
    "\n"
    " A material can only be created with a shader. The engine ships a set of standard shaders"
    " (see the built-in shaders), and any other shader can be loaded as a resource. A new"
    " material binds nothing: every resource the shader declares keeps its default until the"
    " material binds a value under the same name.\n"
    "\n"
    " ## Standard material\n"
    "\n"
    " The most common use case is a material made with the standard shader with a diffuse"
    " texture requested from the resource manager:\n"
    "\n"
    " ```cpp\n"
    " Material build_material(const ResourceManager& resource_manager) {\n"
    "     auto shader = ShaderResource::adopt(builtin_standard_shader().resource);\n"
    "     Material material = Material::from_shader(std::move(shader));\n"
    "     if (auto texture = resource_manager.request<Texture>(\"path/to/diffuse.png\");"
    " texture.is_ok())\n"
    "         material.bind(\"diffuseTexture\", std::optional(std::move(texture).value()));\n"
    "     return material;\n"
    " }\n"
    " ```\n"
    "\n"
    " ## Custom material\n"
    "\n"
    " A custom material is made from a shader of your own: request the shader through the"
    " resource manager, create the material from it and set its properties. A property is put"
    " into the property group named \"properties\", which is created on first use; setting a"
    " property replaces whatever value the name held before:\n"
    "\n"
    " ```cpp\n"
    " Result<Material, std::string> build_material(const ResourceManager& resource_manager) {\n"
    "     ShaderResource shader ="
    " TESMO_TRY(resource_manager.request<Shader>(\"my_custom.shader\"));\n"
    "     Material material = Material::from_shader(std::move(shader));\n"
    "     (void)material.set_property(\"windDirection\", Vector3(1.0f, 0.0f, 0.5f));\n"
    "     return material;\n"
    " }\n"
    " ```\n"
    "\n"
    " Property values are checked against nothing: the renderer looks each binding up by name"
    " when it binds the material to a compiled pass of the shader, and a name that the material"
    " does not bind falls back to what the shader's definition declares (the fallback texture of"
    " a sampler or the default value of a property). Keep the names and kinds of the values in"
    " step with the shader. Names are compared exactly, so \"diffuseTexture\" and"
    " \"DiffuseTexture\" are two different bindings, and a value of another kind than the shader"
    " declares is not converted.";
// Doc text of the variant as a whole; its two alternatives in material_binding are described
// further down with empty doc texts. Adjacent literals are joined with nothing between them, so
// the space that ends "just " is what keeps it apart from "simple" on the following line. MATERIAL
// puts that space at the front of the continued literal instead.
inline constexpr std::string_view MATERIAL_RESOURCE_BINDING =
    " A value of a resource binding that will be used for rendering.\n"
    "\n"
    " # Limitations\n"
    "\n"
    " There is a limited set of possible types that can be passed to a shader, most of them are just "
    "simple data types.";
// Belongs to the record around the optional texture, not to the alternative
// material_binding::Texture, which is a type of its own with an empty doc text. None is a legal
// value of the record: the shader's fallback is then used, for example White for a resource that
// keeps the default of shader_resource::Texture.
inline constexpr std::string_view MATERIAL_TEXTURE_BINDING = " A texture binding.";
// Goes to MaterialPropertyGroup, the named values themselves, while
// material_binding::PropertyGroup, the alternative that wraps a group, gets an empty doc text. The
// wrapper's member `group` has its key fixed as "0", so renaming that member in C++ leaves the
// stored key alone; `properties` has no such override.
inline constexpr std::string_view MATERIAL_PROPERTY_GROUP =
    " Property group stores a bunch of named values of a fixed set of types, that will be used for "
    "rendering with some shader.";
// The names listed for this variant near the end run in another order than
// SHADER_PROPERTY_KIND_NAMES, although both hold the same twenty. Bool follows the matrices here,
// at index 18, but is at index 6 there, which shifts everything between: Vector2 is 6 here and 7
// there, Matrix4Array 17 and 18. The first six names and Color, 19 in both, agree. Match a
// material value to a shader's declared kind by name or type, never by index.
inline constexpr std::string_view MATERIAL_PROPERTY = " A set of possible material property types.";
}  // namespace tesmo::material_docs

// The arguments are the C++ type, the name it is reflected under, the package, the doc text and
// then the fields. Type and reflected name are independent: tesmo::MaterialColor further down is
// reflected as tesmo_material::MaterialProperty::Color, so renaming a C++ type does not change the
// string. Field options are designated initialisers, which C++ accepts only in the order their
// struct declares them, hence .display, .key, .name wherever they appear together.
TESMO_DESCRIBE(tesmo::MaterialTextureBinding, "tesmo_material::MaterialTextureBinding", "tesmo-material",
               tesmo::material_docs::MATERIAL_TEXTURE_BINDING,
               TESMO_FIELD(value, .description = " Actual value of the texture binding. Could be [`None`], in "
                                                 "this case fallback value of the shader will be used."))

TESMO_DESCRIBE(tesmo::MaterialPropertyGroup, "tesmo_material::MaterialPropertyGroup", "tesmo-material",
               tesmo::material_docs::MATERIAL_PROPERTY_GROUP, TESMO_FIELD(properties))

// The one positional value of each binding alternative: reflected as "<Variant>@0", stored under
// "0", printed as Texture(...) / PropertyGroup(...).
TESMO_DESCRIBE(tesmo::material_binding::Texture, "tesmo_material::MaterialResourceBinding::Texture",
               "tesmo-material", "", TESMO_FIELD(binding, .display = "0", .key = "0", .name = "0"))
TESMO_DESCRIBE(tesmo::material_binding::PropertyGroup, "tesmo_material::MaterialResourceBinding::PropertyGroup",
               "tesmo-material", "", TESMO_FIELD(group, .display = "0", .key = "0", .name = "0"))

TESMO_DESCRIBE_VARIANT(tesmo::MaterialResourceBinding, "tesmo_material::MaterialResourceBinding",
                       "tesmo-material", tesmo::material_docs::MATERIAL_RESOURCE_BINDING, "Texture",
                       "PropertyGroup")

TESMO_DESCRIBE(tesmo::MaterialColor, "tesmo_material::MaterialProperty::Color", "tesmo-material", "",
               TESMO_FIELD(value, .display = "0", .key = "0", .name = "0"))

TESMO_DESCRIBE_VARIANT(tesmo::MaterialProperty, "tesmo_material::MaterialProperty", "tesmo-material",
                       tesmo::material_docs::MATERIAL_PROPERTY, "Float", "FloatArray", "Int", "IntArray",
                       "UInt", "UIntArray", "Vector2", "Vector2Array", "Vector3", "Vector3Array", "Vector4",
                       "Vector4Array", "Matrix2", "Matrix2Array", "Matrix3", "Matrix3Array", "Matrix4",
                       "Matrix4Array", "Bool", "Color")

// The visit of Material is its own; these keys are what it writes.
TESMO_DESCRIBE(tesmo::Material, "tesmo_material::Material", "tesmo-material", tesmo::material_docs::MATERIAL,
               TESMO_FIELD(shader), TESMO_FIELD(resource_bindings))

// The material's visit saves its shader through the resource manager.
template <>
struct tesmo::VisitNeedsContext<tesmo::Material> : std::true_type {};
