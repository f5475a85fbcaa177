// Descriptions and debug forms of the small maths values, the rectangle, the bounding box and
// the octree, for the files that reflect, visit or print records holding them.
#pragma once

#include "core/math/aabb.hpp"
#include "core/math/octree.hpp"
#include "core/math/rect.hpp"
#include "core/math/values.hpp"
#include "core/reflect/describe.hpp"
#include "core/reflect/reflect.hpp"
#include "core/reflect/std_paths.hpp"

namespace tesmo {

class DebugFormatter;
void debug_form(DebugFormatter& f, const TriangleDefinition& t);
void debug_form(DebugFormatter& f, const AxisAlignedBoundingBox& box);
void debug_form(DebugFormatter& f, const OctreeNode& node);
void debug_form(DebugFormatter& f, const Octree& tree);

template <>
struct TypePath<Rectf> {
  static constexpr std::string_view value = "tesmo_math::Rect<f32>";
};

}  // namespace tesmo

TESMO_DESCRIBE(tesmo::TriangleDefinition, "tesmo_math::TriangleDefinition", "tesmo-core", "",
               TESMO_FIELD(indices, .name = "0"))

TESMO_DESCRIBE(tesmo::SmoothAngle, "tesmo_math::SmoothAngle", "tesmo-core", "",
               TESMO_FIELD(angle), TESMO_FIELD(target), TESMO_FIELD(speed))

extern template const tesmo::TypeInfo& tesmo::reflect_info<tesmo::TriangleDefinition>();
extern template const tesmo::TypeInfo& tesmo::reflect_info<tesmo::SmoothAngle>();
extern template const tesmo::TypeInfo& tesmo::reflect_info<tesmo::Rectf>();
