// Descriptions of the vertex and triangle buffer types, from which their reflection, visits and
// debug texts are made. Include only where those are generated; the tables are instantiated
// once, in buffer_reflect.cpp.
#pragma once

#include "core/math/values_meta.hpp"
#include "core/reflect/describe.hpp"
#include "core/reflect/reflect.hpp"
#include "scene/mesh/buffer.hpp"

// Gives each buffer type a type path, a module name, a doc text and a table of its variants or
// fields, from which the generic reflection code works. The enums list value and text pairs, while
// the records list members with options such as a description, `hidden` or `optional`. The two
// buffers name their underscored members through `Self` and publish them without the underscore,
// so `vertex_size_` is known as "vertex_size". The strings are separate from the C++ names, so
// renaming a member leaves its published name as it was. The header ends by declaring the tables
// as instantiated elsewhere.
#define TESMO_USAGE_ENTRY(name) {tesmo::VertexAttributeUsage::name, #name}
// The entry macro makes the text from the enumerator's own spelling, so the two cannot drift
// apart: `TESMO_USAGE_ENTRY(Normal)` becomes `{tesmo::VertexAttributeUsage::Normal, "Normal"}`.
// Renaming an enumerator therefore also changes its text, unlike a record field, whose string is
// written out. The list does not follow the enum by itself: a new usage has to be entered here
// too. `Count` is listed like the rest and so has a name as well. The macro is undefined straight
// after the list to keep it out of the including files. The data types below spell out both halves
// by hand, which must be kept matching.
TESMO_DESCRIBE_ENUM(tesmo::VertexAttributeUsage, "tesmo_impl::scene::mesh::buffer::VertexAttributeUsage", "tesmo-impl",
                    TESMO_USAGE_ENTRY(Position), TESMO_USAGE_ENTRY(Normal), TESMO_USAGE_ENTRY(Tangent),
                    TESMO_USAGE_ENTRY(TexCoord0), TESMO_USAGE_ENTRY(TexCoord1), TESMO_USAGE_ENTRY(TexCoord2),
                    TESMO_USAGE_ENTRY(TexCoord3), TESMO_USAGE_ENTRY(TexCoord4), TESMO_USAGE_ENTRY(TexCoord5),
                    TESMO_USAGE_ENTRY(TexCoord6), TESMO_USAGE_ENTRY(TexCoord7), TESMO_USAGE_ENTRY(BoneWeight),
                    TESMO_USAGE_ENTRY(BoneIndices), TESMO_USAGE_ENTRY(Color), TESMO_USAGE_ENTRY(Custom0),
                    TESMO_USAGE_ENTRY(Custom1), TESMO_USAGE_ENTRY(Custom2), TESMO_USAGE_ENTRY(Custom3),
                    TESMO_USAGE_ENTRY(Custom4), TESMO_USAGE_ENTRY(Custom5), TESMO_USAGE_ENTRY(Custom6),
                    TESMO_USAGE_ENTRY(Custom7), TESMO_USAGE_ENTRY(Count))
#undef TESMO_USAGE_ENTRY
TESMO_DESCRIBE_ENUM_DOC(tesmo::VertexAttributeUsage,
                        " An usage for vertex attribute. It is a fixed set, but there are plenty room for any "
                        "custom data - it may be fit into `TexCoordN` attributes.")

TESMO_DESCRIBE_ENUM(tesmo::VertexAttributeDataType, "tesmo_impl::scene::mesh::buffer::VertexAttributeDataType",
                    "tesmo-impl", {tesmo::VertexAttributeDataType::F32, "F32"},
                    {tesmo::VertexAttributeDataType::U32, "U32"}, {tesmo::VertexAttributeDataType::U16, "U16"},
                    {tesmo::VertexAttributeDataType::U8, "U8"})
TESMO_DESCRIBE_ENUM_DOC(tesmo::VertexAttributeDataType, " Data type for a vertex attribute component.")

TESMO_DESCRIBE(
    tesmo::VertexAttribute, "tesmo_impl::scene::mesh::buffer::VertexAttribute", "tesmo-impl",
    " Vertex attribute is a simple \"bridge\" between raw data and its interpretation. In other words it defines "
    "how to treat raw data in vertex shader.",
    TESMO_FIELD(usage, .description = " Claimed usage of the attribute. It could be Position, Normal, etc."),
    TESMO_FIELD(data_type,
                .description = " Data type of every component of the attribute. It could be F32, U32, U16, etc."),
    TESMO_FIELD(size, .description = " Size of attribute expressed in components. For example, for `Position` it "
                                     "could be 3 - which means there are 3 components in attribute of `data_type`."),
    TESMO_FIELD(divisor, .description = " Sets a \"fetch rate\" for vertex shader at which it will read vertex "
                                        "attribute:\n  0 - per vertex (default)\n  1 - per instance\n  2 - per 2 "
                                        "instances and so on."),
    TESMO_FIELD(offset, .description = " Offset in bytes from beginning of the vertex."),
    TESMO_FIELD(shader_location,
                .description = " Defines location of the attribute in a shader (`layout(location = x) attrib;`)"),
    // Older files carry no "Normalized": the flag then keeps its value.
    TESMO_FIELD(normalized,
                .description =
                    " Whether the attribute values should be normalized into `0.0..1.0` range or not. If this field "
                    "is set to `false`, then the numbers will appear \"as-is\" when fetching them in a shader. On the "
                    "other hand, if it is `true`, then any numeric value will be normalized by applying `normalized "
                    "= num / T::max()` equation. This way all numbers will always stay in `0.0..1.0` range.\n\n For "
                    "example, normalization could be useful for RGB colors that expressed as three bytes (u8). In "
                    "this case normalization will turn the color into `0.0..1.0` range.",
                .optional = true))

TESMO_DESCRIBE(tesmo::BytesStorage, "tesmo_impl::scene::mesh::buffer::BytesStorage", "tesmo-impl",
               " Bytes storage of a vertex buffer.", TESMO_FIELD(bytes), TESMO_FIELD(layout, .hidden = true))

TESMO_DESCRIBE(tesmo::VertexBuffer, "tesmo_impl::scene::mesh::buffer::VertexBuffer", "tesmo-impl",
               " Vertex buffer with dynamic layout. It holds the vertices of one surface as raw bytes in the layout "
               "its attributes describe, so that a vertex carries only what its surface needs: a bare position, or "
               "everything a skinned, textured and lit mesh is drawn with.",
               ::tesmo::make_field("dense_layout", &Self::dense_layout_, {}),
               ::tesmo::make_field("sparse_layout", &Self::sparse_layout_, {}),
               ::tesmo::make_field("vertex_size", &Self::vertex_size_, {}),
               ::tesmo::make_field("vertex_count", &Self::vertex_count_, {}),
               ::tesmo::make_field("data", &Self::data_, {}),
               ::tesmo::make_field("layout_hash", &Self::layout_hash_, {}),
               ::tesmo::make_field("modifications_counter", &Self::modifications_counter_, {}))

TESMO_DESCRIBE(tesmo::TriangleBuffer, "tesmo_impl::scene::mesh::buffer::TriangleBuffer", "tesmo-impl",
               " A buffer for data that defines connections between vertices.",
               ::tesmo::make_field("triangles", &Self::triangles_, {}),
               ::tesmo::make_field("modifications_counter", &Self::modifications_counter_, {}))

namespace tesmo {
// A forward declaration is enough here because the formatter is only passed by reference.
// `MemoryLayout` has no description in this header, so its debug text is written by hand in
// buffer_reflect.cpp. The function has to stay in this namespace: an unqualified `debug_form` call
// is resolved through the namespace of its `DebugFormatter` argument.
class DebugFormatter;
// Layout { size: 4096, align: 1 }
void debug_form(DebugFormatter& f, const MemoryLayout& layout);
}  // namespace tesmo

// These lines stop an including file from instantiating the tables implicitly, so it links against
// the one copy instead. A type added to this header needs three things that go together: its
// description above, a line here and its macro line in buffer_reflect.cpp. With the last one left
// out, a use of its table compiles but ends in an undefined symbol at link time.
extern template const tesmo::TypeInfo& tesmo::reflect_info<tesmo::VertexAttributeUsage>();
extern template const tesmo::TypeInfo& tesmo::reflect_info<tesmo::VertexAttributeDataType>();
extern template const tesmo::TypeInfo& tesmo::reflect_info<tesmo::VertexAttribute>();
extern template const tesmo::TypeInfo& tesmo::reflect_info<tesmo::BytesStorage>();
extern template const tesmo::TypeInfo& tesmo::reflect_info<tesmo::VertexBuffer>();
extern template const tesmo::TypeInfo& tesmo::reflect_info<tesmo::TriangleBuffer>();
