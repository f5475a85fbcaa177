// Descriptions of the surface-data types, from which their reflection, visits and debug texts are
// made. Include only where those are generated; the tables are instantiated once, in
// surface_data_reflect.cpp.
#pragma once

#include "core/reflect/describe.hpp"
#include "core/reflect/reflect.hpp"
#include "scene/mesh/buffer_meta.hpp"
#include "scene/mesh/surface_data.hpp"

// These descriptions run from the element to its holder: a shape, the container that lists shapes,
// then the surface data that may own a container. A weight is limited to 0 to 100 in steps of 1,
// and a shape's name is marked read-only, so of the two only the weight is meant for editing.
TESMO_DESCRIBE(tesmo::BlendShape, "tesmo_impl::scene::mesh::surface::BlendShape", "tesmo-impl",
               " A target shape for blending.",
               TESMO_FIELD(weight, .description = " Weight of the shape.", .min = 0.0, .max = 100.0, .step = 1.0),
               TESMO_FIELD(name, .description = " A name of the shape.", .read_only = true))

TESMO_DESCRIBE(tesmo::BlendShapesContainer, "tesmo_impl::scene::mesh::surface::BlendShapesContainer", "tesmo-impl",
               " A container for multiple blend shapes.",
               TESMO_FIELD(blend_shapes, .description = " A list of blend shapes."),
               TESMO_FIELD(blend_shape_storage,
                           .description = " A volume texture that stores all blend shapes at once."))

TESMO_DESCRIBE(tesmo::SurfaceData, "tesmo_impl::scene::mesh::surface::SurfaceData", "tesmo-impl",
               " Data source of a surface. Surfaces share one data source to draw many instances of the same "
               "model at different places: the geometry is stored once in memory and once on the GPU.",
               TESMO_FIELD(vertex_buffer, .description = " Current vertex buffer."),
               TESMO_FIELD(geometry_buffer, .description = " Current geometry buffer."),
               TESMO_FIELD(blend_shapes_container, .description = " A container for blend shapes."),
               TESMO_FIELD(cache_index, .hidden = true, .skip_visit = true, .skip_debug = true))

extern template const tesmo::TypeInfo& tesmo::reflect_info<tesmo::BlendShape>();
extern template const tesmo::TypeInfo& tesmo::reflect_info<tesmo::BlendShapesContainer>();
// The same declaration stands in surface_data.hpp; repeating it is allowed. In the description
// behind this table, cache_index is hidden and skipped by visits and debug texts, because a place
// in the renderer's cache means nothing outside the running process.
extern template const tesmo::TypeInfo& tesmo::reflect_info<tesmo::SurfaceData>();
