// How a mesh hands its geometry to the renderer: the path that draws it, and how it is grouped.
// Both ids are stored; never reorder.
#pragma once

#include <cstdint>

#include "core/reflect/reflect.hpp"

namespace tesmo {

enum class RenderPath : uint32_t {
  Deferred = 0,  // drawn into the G-buffer
  Forward = 1,   // drawn by the forward pass
};

enum class BatchingMode : uint32_t {
  None = 0,
  // The geometry of every descendant is baked, once, into the mesh's own batches.
  Static = 1,
  // Small surfaces of the mesh are merged, every frame, into shared per-frame geometry.
  Dynamic = 2,
};

}  // namespace tesmo

// The tables are instantiated in scene/mesh/surface_reflect.cpp, and declared here, beside their
// types, so that unit has seen every declaration before it: a unit of the same batch that came
// after it with one of its own would declare them extern after their definition.
extern template const tesmo::TypeInfo& tesmo::reflect_info<tesmo::RenderPath>();
extern template const tesmo::TypeInfo& tesmo::reflect_info<tesmo::BatchingMode>();
