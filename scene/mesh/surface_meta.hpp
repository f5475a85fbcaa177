// Descriptions of the surface, its vertex weights and the mesh's two enumerations, from which
// their reflection, visits and debug texts are made. Include only where those are generated; the
// tables are instantiated once, in mesh_reflect.cpp.
#pragma once

#include "core/reflect/describe.hpp"
#include "core/reflect/handle_reflect.hpp"
#include "core/reflect/reflect.hpp"
#include "resource/resource_reflect.hpp"
#include "scene/graph/node_interface.hpp"
#include "scene/mesh/render_path.hpp"
#include "scene/mesh/surface.hpp"
#include "scene/mesh/surface_data_meta.hpp"

// Each enumerator is paired by hand with its text name. An enumerator added to RenderPath or
// BatchingMode therefore needs a pair here as well, or the description will not know it.
TESMO_DESCRIBE_ENUM(tesmo::RenderPath, "tesmo_impl::scene::mesh::RenderPath", "tesmo-impl",
                    {tesmo::RenderPath::Deferred, "Deferred"}, {tesmo::RenderPath::Forward, "Forward"})
TESMO_DESCRIBE_ENUM_DOC(tesmo::RenderPath, " Defines a path that should be used to render a mesh.")

TESMO_DESCRIBE_ENUM(tesmo::BatchingMode, "tesmo_impl::scene::mesh::BatchingMode", "tesmo-impl",
                    {tesmo::BatchingMode::None, "None"}, {tesmo::BatchingMode::Static, "Static"},
                    {tesmo::BatchingMode::Dynamic, "Dynamic"})
TESMO_DESCRIBE_ENUM_DOC(tesmo::BatchingMode,
                        " Batching mode defines how the mesh data will be grouped before rendering.")

TESMO_DESCRIBE(tesmo::VertexWeight, "tesmo_impl::scene::mesh::surface::VertexWeight", "tesmo-impl", "",
               TESMO_FIELD(value), TESMO_FIELD(effector))
TESMO_DESCRIBE(tesmo::VertexWeightSet, "tesmo_impl::scene::mesh::surface::VertexWeightSet", "tesmo-impl", "",
               TESMO_FIELD(weights), TESMO_FIELD(count))

TESMO_DESCRIBE(
    tesmo::Surface, "tesmo_impl::scene::mesh::surface::Surface", "tesmo-impl",
    " Surface is a set of triangles with a single material. Such arrangement makes GPU rendering very "
    "efficient.\n\n Surfaces can use the same data source across many instances, this is a memory "
    "optimization for being able to re-use data when you need to draw the same mesh in many places. It "
    "guarantees, that the data will be in single instance on your GPU.\n\n # Examples\n\n A triangle: build "
    "a vertex buffer of three `StaticVertex` and a triangle buffer of one `TriangleDefinition`, wrap them in "
    "`SurfaceData::new` and a surface-data resource, and hand it to `SurfaceBuilder`.\n\n A cone: "
    "`SurfaceBuilder(new_surface_resource(SurfaceData::make_cone(16, 1.0, 1.0, identity))).build()`.",
    ::tesmo::make_field("data", &Self::data_, {}), ::tesmo::make_field("material", &Self::material_, {}),
    ::tesmo::make_field("bones", &Self::bones_,
                        {.description = " Array of handles to scene nodes which are used as bones."}),
    ::tesmo::make_field(
        "unique_material", &Self::unique_material_,
        {.description = " If true, then the current material will become a unique instance when cloning the "
                        "surface. Could be useful if you need to have unique materials per on every instance. "
                        "Keep in mind that this option might affect performance!"}),
    ::tesmo::make_field("vertex_weights", &Self::vertex_weights_, {.hidden = true, .skip_visit = true}))

extern template const tesmo::TypeInfo& tesmo::reflect_info<tesmo::RenderPath>();
// The definitions behind these declarations come from the TESMO_REFLECT lines of
// surface_reflect.cpp, which also instantiates the table for a std::vector of surfaces.
extern template const tesmo::TypeInfo& tesmo::reflect_info<tesmo::BatchingMode>();
// The description of Surface calls make_field directly because its members end in an underscore:
// data_ is published as "data" and bones_ as "bones", where TESMO_FIELD takes just the member.
// Renaming a member thus leaves the published name alone, while changing the string changes what
// users of the table look up. The field vertex_weights is hidden and skipped by visits but, unlike
// the cache_index of SurfaceData, carries no skip_debug, so the flags do not keep it out of debug
// texts.
extern template const tesmo::TypeInfo& tesmo::reflect_info<tesmo::Surface>();
