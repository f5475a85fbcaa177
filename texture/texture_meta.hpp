// Descriptions of the texture types, from which reflection, visit and debug text are made.
// Include only where those are generated; the texture's own visit is custom (its keys are not in
// field order), so the keys here serve the generated debug text and reflection. The tables
// themselves are instantiated once, in texture_meta.cpp.
#pragma once

#include <string_view>

#include "core/reflect/describe.hpp"
#include "core/reflect/reflect.hpp"
#include "texture/error.hpp"
#include "texture/import_options.hpp"
#include "texture/texture_data.hpp"

// Each entry ties an enumerator to the name that reflection and debug text show. A texture's
// stored form does not use these names: visit_pixel_kind in texture_resource.cpp writes the bare
// number under "KindId" and, on reading, refuses any number not below TEXTURE_PIXEL_KIND_COUNT.
// Renaming an entry here therefore leaves saved textures readable, whereas renumbering the
// enumerators would change what their pixels mean. A new pixel kind needs its own entry in this
// list as well as its place in the enumeration and the count.
TESMO_DESCRIBE_ENUM(tesmo::TexturePixelKind, "tesmo_texture::TexturePixelKind", "tesmo-texture",
                    {tesmo::TexturePixelKind::R8, "R8"}, {tesmo::TexturePixelKind::RGB8, "RGB8"},
                    {tesmo::TexturePixelKind::RGBA8, "RGBA8"}, {tesmo::TexturePixelKind::RG8, "RG8"},
                    {tesmo::TexturePixelKind::R16, "R16"}, {tesmo::TexturePixelKind::RG16, "RG16"},
                    {tesmo::TexturePixelKind::BGR8, "BGR8"}, {tesmo::TexturePixelKind::BGRA8, "BGRA8"},
                    {tesmo::TexturePixelKind::RGB16, "RGB16"}, {tesmo::TexturePixelKind::RGBA16, "RGBA16"},
                    {tesmo::TexturePixelKind::DXT1RGB, "DXT1RGB"}, {tesmo::TexturePixelKind::DXT1RGBA, "DXT1RGBA"},
                    {tesmo::TexturePixelKind::DXT3RGBA, "DXT3RGBA"}, {tesmo::TexturePixelKind::DXT5RGBA, "DXT5RGBA"},
                    {tesmo::TexturePixelKind::R8RGTC, "R8RGTC"}, {tesmo::TexturePixelKind::RG8RGTC, "RG8RGTC"},
                    {tesmo::TexturePixelKind::RGB32F, "RGB32F"}, {tesmo::TexturePixelKind::RGBA32F, "RGBA32F"},
                    {tesmo::TexturePixelKind::Luminance8, "Luminance8"},
                    {tesmo::TexturePixelKind::LuminanceAlpha8, "LuminanceAlpha8"},
                    {tesmo::TexturePixelKind::Luminance16, "Luminance16"},
                    {tesmo::TexturePixelKind::LuminanceAlpha16, "LuminanceAlpha16"},
                    {tesmo::TexturePixelKind::RGB16F, "RGB16F"}, {tesmo::TexturePixelKind::R32F, "R32F"},
                    {tesmo::TexturePixelKind::R16F, "R16F"}, {tesmo::TexturePixelKind::SRGBA8, "SRGBA8"},
                    {tesmo::TexturePixelKind::SRGB8, "SRGB8"})

TESMO_DESCRIBE_ENUM(tesmo::TextureMinificationFilter, "tesmo_texture::TextureMinificationFilter", "tesmo-texture",
                    {tesmo::TextureMinificationFilter::Nearest, "Nearest"},
                    {tesmo::TextureMinificationFilter::NearestMipMapNearest, "NearestMipMapNearest"},
                    {tesmo::TextureMinificationFilter::NearestMipMapLinear, "NearestMipMapLinear"},
                    {tesmo::TextureMinificationFilter::Linear, "Linear"},
                    {tesmo::TextureMinificationFilter::LinearMipMapNearest, "LinearMipMapNearest"},
                    {tesmo::TextureMinificationFilter::LinearMipMapLinear, "LinearMipMapLinear"})

TESMO_DESCRIBE_ENUM(tesmo::TextureMagnificationFilter, "tesmo_texture::TextureMagnificationFilter",
                    "tesmo-texture", {tesmo::TextureMagnificationFilter::Nearest, "Nearest"},
                    {tesmo::TextureMagnificationFilter::Linear, "Linear"})

TESMO_DESCRIBE_ENUM(tesmo::TextureWrapMode, "tesmo_texture::TextureWrapMode", "tesmo-texture",
                    {tesmo::TextureWrapMode::Repeat, "Repeat"}, {tesmo::TextureWrapMode::ClampToEdge, "ClampToEdge"},
                    {tesmo::TextureWrapMode::ClampToBorder, "ClampToBorder"},
                    {tesmo::TextureWrapMode::MirroredRepeat, "MirroredRepeat"},
                    {tesmo::TextureWrapMode::MirrorClampToEdge, "MirrorClampToEdge"})

TESMO_DESCRIBE_ENUM(tesmo::CompressionOptions, "tesmo_texture::CompressionOptions", "tesmo-texture",
                    {tesmo::CompressionOptions::NoCompression, "NoCompression"},
                    {tesmo::CompressionOptions::Speed, "Speed"}, {tesmo::CompressionOptions::Quality, "Quality"})

TESMO_DESCRIBE_ENUM(tesmo::MipFilter, "tesmo_texture::MipFilter", "tesmo-texture",
                    {tesmo::MipFilter::Nearest, "Nearest"}, {tesmo::MipFilter::Bilinear, "Bilinear"},
                    {tesmo::MipFilter::Hamming, "Hamming"}, {tesmo::MipFilter::CatmullRom, "CatmullRom"},
                    {tesmo::MipFilter::Lanczos, "Lanczos"})

TESMO_DESCRIBE_ENUM(tesmo::TextureError::Kind, "tesmo_texture::TextureError", "tesmo-texture",
                    {tesmo::TextureError::Kind::UnsupportedFormat, "UnsupportedFormat"},
                    {tesmo::TextureError::Kind::Io, "Io"}, {tesmo::TextureError::Kind::Image, "Image"},
                    {tesmo::TextureError::Kind::FileLoadError, "FileLoadError"})

// The enumerations' type descriptions.
TESMO_DESCRIBE_ENUM_DOC(tesmo::TexturePixelKind, " Texture kind defines pixel format of texture.")
TESMO_DESCRIBE_ENUM_DOC(tesmo::TextureMinificationFilter,
                        " The texture minifying function is used whenever the pixel being textured maps to "
                        "an area greater than one texture element.")
TESMO_DESCRIBE_ENUM_DOC(tesmo::TextureMagnificationFilter,
                        " The texture magnification function is used when the pixel being textured maps to "
                        "an area less than or equal to one texture element.")
TESMO_DESCRIBE_ENUM_DOC(tesmo::TextureWrapMode, " Defines a law of texture coordinate modification.")
TESMO_DESCRIBE_ENUM_DOC(tesmo::MipFilter, " A filter for mip-map generation.")
TESMO_DESCRIBE_ENUM_DOC(tesmo::CompressionOptions,
                        " Texture compression options.\n\n # Notes\n\n Try to avoid using compression for "
                        "normal maps, normals maps usually has smooth gradients, but compression algorithms "
                        "used by Tesmo cannot preserve good quality of such gradients.")

// The variants of TextureKind; reflected as "<Variant>@<field>" of the active variant only.
TESMO_DESCRIBE_VARIANT(tesmo::TextureKind, "tesmo_texture::TextureKind", "tesmo-texture", " Texture kind.", "Line",
                       "Rectangle", "Cube", "Volume")
TESMO_DESCRIBE(tesmo::TextureKind::Line, "tesmo_texture::TextureKind::Line", "tesmo-texture", " Texture kind.",
               TESMO_FIELD(length, .description = " Length of the texture.", .key = "Length"))
TESMO_DESCRIBE(tesmo::TextureKind::Rectangle, "tesmo_texture::TextureKind::Rectangle", "tesmo-texture",
               " Texture kind.", TESMO_FIELD(width, .description = " Width of the texture.", .key = "Width"),
               TESMO_FIELD(height, .description = " Height of the texture.", .key = "Height"))
TESMO_DESCRIBE(tesmo::TextureKind::Cube, "tesmo_texture::TextureKind::Cube", "tesmo-texture", " Texture kind.",
               TESMO_FIELD(size, .description = " Width and height of the cube face.", .key = "Width"))
TESMO_DESCRIBE(tesmo::TextureKind::Volume, "tesmo_texture::TextureKind::Volume", "tesmo-texture", " Texture kind.",
               TESMO_FIELD(width, .description = " Width of the volume.", .key = "Width"),
               TESMO_FIELD(height, .description = " Height of the volume.", .key = "Height"),
               TESMO_FIELD(depth, .description = " Depth of the volume.", .key = "Depth"))

TESMO_DESCRIBE(tesmo::TextureBytes, "tesmo_texture::TextureBytes", "tesmo-texture", " Data storage of a texture.",
               ::tesmo::make_field("0", &Self::bytes, ::tesmo::FieldOpts{.display = "0"}))

TESMO_DESCRIBE(tesmo::Texture, "tesmo_texture::Texture", "tesmo-texture", " Actual texture data.",
               TESMO_FIELD(kind, .key = "Kind"), TESMO_FIELD(bytes, .key = "Data"),
               TESMO_FIELD(pixel_kind, .key = "KindId"), TESMO_FIELD(minification_filter),
               TESMO_FIELD(magnification_filter), TESMO_FIELD(s_wrap_mode, .key = "SWrapMode"),
               TESMO_FIELD(t_wrap_mode, .key = "TWrapMode"), TESMO_FIELD(r_wrap_mode, .key = "RWrapMode"),
               TESMO_FIELD(base_level), TESMO_FIELD(max_level), TESMO_FIELD(min_lod), TESMO_FIELD(max_lod),
               TESMO_FIELD(lod_bias), TESMO_FIELD(mip_count), TESMO_FIELD(anisotropy),
               TESMO_FIELD(modifications_counter, .skip_visit = true),
               TESMO_FIELD(sampler_properties_modifications, .skip_visit = true),
               TESMO_FIELD(is_render_target, .skip_visit = true),
               TESMO_FIELD(cache_index, .hidden = true, .skip_visit = true))

TESMO_DESCRIBE(tesmo::TextureImportOptions, "tesmo_texture::TextureImportOptions", "tesmo-texture",
               " Allows you to define a set of parameters for a texture resource.\n\n # Details\n\n Usually the "
               "content of this structure is stored in a separate file with .options extension. Typical content of "
               "a settings file should look like this:\n\n ```text (\n     minification_filter: Linear,\n     "
               "magnification_filter: Linear,\n     s_wrap_mode: Repeat,\n     t_wrap_mode: ClampToEdge,\n     "
               "anisotropy: 8.0,\n     compression: NoCompression, ) ```",
               TESMO_FIELD(minification_filter), TESMO_FIELD(magnification_filter), TESMO_FIELD(s_wrap_mode),
               TESMO_FIELD(t_wrap_mode), TESMO_FIELD(r_wrap_mode), TESMO_FIELD(anisotropy), TESMO_FIELD(compression),
               TESMO_FIELD(mip_filter), TESMO_FIELD(flip_green_channel), TESMO_FIELD(base_level),
               TESMO_FIELD(max_level), TESMO_FIELD(min_lod), TESMO_FIELD(max_lod), TESMO_FIELD(lod_bias))

namespace tesmo {
// A forward declaration is enough, since both functions take the formatter by reference and their
// bodies are in texture_meta.cpp. A 4x4 RGBA8 texture, whose level 0 takes 4 * 4 * 4 = 64 bytes,
// prints its storage as TextureBytes([64 bytes]). The second overload takes a plain alias of a
// shared pointer to an atomic, so it serves any pointer of that type, not just a texture's. It
// reads the cell with relaxed ordering: the number is a snapshot for printing and must not be used
// to order access to other data.
class DebugFormatter;
// A texture's storage is far too long to print: its byte count stands in for it.
void debug_form(DebugFormatter& f, const TextureBytes& bytes);
// AtomicIndex { index: I }, the slot the cell holds now.
void debug_form(DebugFormatter& f, const TextureCacheIndex& index);
}  // namespace tesmo

// These declarations stop each including file from instantiating the tables again; every one needs
// its matching TESMO_REFLECT or TESMO_REFLECT_VISIT line in texture_meta.cpp, or users of the
// table fail to link. They must stay below the descriptions, from which the tables are made.
extern template const tesmo::TypeInfo& tesmo::reflect_info<tesmo::TexturePixelKind>();
// Shared by Texture and TextureImportOptions, which both have a field of this type. Four of the
// six values use mip maps, and is_mip_map_filter has to be kept in step when a value is added.
extern template const tesmo::TypeInfo& tesmo::reflect_info<tesmo::TextureMinificationFilter>();
// Magnification has no mip-mapped values, so this enumeration is separate from the minification
// one even though Nearest and Linear occur in both. Their positions differ too: Linear is 1 here
// but 3 there, so a stored id cannot be carried from one to the other.
extern template const tesmo::TypeInfo& tesmo::reflect_info<tesmo::TextureMagnificationFilter>();
// One table serves three fields, the s, t and r wrap modes, in both the texture and its import
// options.
extern template const tesmo::TypeInfo& tesmo::reflect_info<tesmo::TextureWrapMode>();
// Used by the import options alone: Texture has no field of this type, so a texture does not
// record which compression option was asked for.
extern template const tesmo::TypeInfo& tesmo::reflect_info<tesmo::CompressionOptions>();
// Like the compression option, the mip filter is a field of the import options and not of Texture;
// changing it on the options does not alter a texture already made.
extern template const tesmo::TypeInfo& tesmo::reflect_info<tesmo::MipFilter>();
// The four alternatives have tables of their own in texture_meta.cpp. The field keys in their
// descriptions matter beyond debug text: visit_texture_kind hands the active alternative to
// visit_fields, which is how a cube's size comes to be stored under "Width". Changing such a key
// changes the stored form of textures, and a new alternative also needs a case for its id in that
// function's switch.
extern template const tesmo::TypeInfo& tesmo::reflect_info<tesmo::TextureKind>();
// The single field is named "0", as in a tuple with one unnamed member.
extern template const tesmo::TypeInfo& tesmo::reflect_info<tesmo::TextureBytes>();
// The four fields marked skip_visit are also absent from Texture::visit, so reading a texture
// leaves the two counters, the render target flag and the cache cell as they were. A new field
// that must be saved needs a line in Texture::visit as well as one in the description, because the
// description alone does not store it. The orders differ: the description begins with kind, the
// stored form with "KindId".
extern template const tesmo::TypeInfo& tesmo::reflect_info<tesmo::Texture>();
// Eleven of the fourteen fields have a namesake in Texture; compression, mip_filter and
// flip_green_channel do not, so they cannot be read back from a finished texture. The table for
// TextureResource is declared in texture_resource.hpp instead, beside the handle's alias.
extern template const tesmo::TypeInfo& tesmo::reflect_info<tesmo::TextureImportOptions>();
