// The descriptions of the 3D collider shapes. Private to scene/physics/: include it only in
// .cpp files.
#pragma once

#include "core/reflect/math_reflect.hpp"
#include "core/reflect/reflect_impl.hpp"
#include "scene/base_meta.hpp"
#include "scene/physics/collider_shape.hpp"
#include "scene/physics/shape_describe.hpp"

// Ties each shape struct to the type path, doc text and fields it has in reflection. The paths are
// strings under tesmo_impl::, separate from the C++ names, so renaming a struct does not rename
// its path. The handle of a geometry source goes by "0", not by its member name. Radii and half
// sizes use TESMO_SIZE_FIELD, while points, handles and sources use plain TESMO_FIELD. Sizes are
// halves: a half_height of 0.5 describes a cylinder 1.0 tall. The alternatives are named twice
// further down, in the TESMO_SHAPE_VARIANT lines and in the string list of TESMO_DESCRIBE_VARIANT;
// a new shape has to enter both, in the same place.
TESMO_DESCRIBE(tesmo::GeometrySource, "tesmo_impl::scene::collider::GeometrySource", "tesmo-impl",
               " Geometry source for colliders with complex geometry.\n\n # Notes\n\n Currently there is only one "
               "way to set geometry - using a scene node as a source of data.",
               TESMO_FIELD(handle, .name = "0"))
TESMO_DESCRIBE(tesmo::BallShape, "tesmo_impl::scene::collider::BallShape", "tesmo-impl",
               " Ball is an idea sphere shape defined by a single parameters - its radius.",
               TESMO_SIZE_FIELD(radius, " Radius of the sphere."))
TESMO_DESCRIBE(tesmo::CylinderShape, "tesmo_impl::scene::collider::CylinderShape", "tesmo-impl",
               " Cylinder shape aligned in Y axis.",
               TESMO_SIZE_FIELD(half_height, " Half height of the cylinder, actual height will be 2 times bigger."),
               TESMO_SIZE_FIELD(radius, " Radius of the cylinder."))
TESMO_DESCRIBE(tesmo::ConeShape, "tesmo_impl::scene::collider::ConeShape", "tesmo-impl",
               " Cone shape aligned in Y axis.",
               TESMO_SIZE_FIELD(half_height, " Half height of the cone, actual height will be 2 times bigger."),
               TESMO_SIZE_FIELD(radius, " Radius of the cone base."))
TESMO_DESCRIBE(tesmo::CuboidShape, "tesmo_impl::scene::collider::CuboidShape", "tesmo-impl", " Cuboid shape (box).",
               TESMO_SIZE_FIELD(half_extents, " Half extents of the box. X - half width, Y - half height, Z - half "
                                              "depth. Actual _size_ will be 2 times bigger."))
TESMO_DESCRIBE(tesmo::CapsuleShape, "tesmo_impl::scene::collider::CapsuleShape", "tesmo-impl",
               " Arbitrary capsule shape defined by 2 points (which forms axis) and a radius.",
               TESMO_FIELD(begin, .description = " Begin point of the capsule."),
               TESMO_FIELD(end, .description = " End point of the capsule."),
               TESMO_SIZE_FIELD(radius, " Radius of the capsule."))
TESMO_DESCRIBE(tesmo::SegmentShape, "tesmo_impl::scene::collider::SegmentShape", "tesmo-impl",
               " Arbitrary segment shape defined by two points.",
               TESMO_FIELD(begin, .description = " Begin point of the capsule."),
               TESMO_FIELD(end, .description = " End point of the capsule."))
TESMO_DESCRIBE(tesmo::TriangleShape, "tesmo_impl::scene::collider::TriangleShape", "tesmo-impl",
               " Arbitrary triangle shape.", TESMO_FIELD(a, .description = " First point of the triangle shape."),
               TESMO_FIELD(b, .description = " Second point of the triangle shape."),
               TESMO_FIELD(c, .description = " Third point of the triangle shape."))
TESMO_DESCRIBE(tesmo::TrimeshShape, "tesmo_impl::scene::collider::TrimeshShape", "tesmo-impl",
               " Arbitrary triangle mesh shape.",
               TESMO_FIELD(sources, .description = " Geometry sources for the shape."))
TESMO_DESCRIBE(tesmo::HeightfieldShape, "tesmo_impl::scene::collider::HeightfieldShape", "tesmo-impl",
               " Arbitrary height field shape.",
               TESMO_FIELD(geometry_source, .description = " A handle to terrain scene node."))
TESMO_DESCRIBE(tesmo::ConvexPolyhedronShape, "tesmo_impl::scene::collider::ConvexPolyhedronShape", "tesmo-impl",
               " Arbitrary convex polyhedron shape.",
               TESMO_FIELD(geometry_source, .description = " A handle to a mesh node."))

TESMO_SHAPE_VARIANT(tesmo::collider_shape, Ball, "tesmo_impl::scene::collider::ColliderShape")
TESMO_SHAPE_VARIANT(tesmo::collider_shape, Cylinder, "tesmo_impl::scene::collider::ColliderShape")
TESMO_SHAPE_VARIANT(tesmo::collider_shape, Cone, "tesmo_impl::scene::collider::ColliderShape")
TESMO_SHAPE_VARIANT(tesmo::collider_shape, Cuboid, "tesmo_impl::scene::collider::ColliderShape")
TESMO_SHAPE_VARIANT(tesmo::collider_shape, Capsule, "tesmo_impl::scene::collider::ColliderShape")
TESMO_SHAPE_VARIANT(tesmo::collider_shape, Segment, "tesmo_impl::scene::collider::ColliderShape")
TESMO_SHAPE_VARIANT(tesmo::collider_shape, Triangle, "tesmo_impl::scene::collider::ColliderShape")
TESMO_SHAPE_VARIANT(tesmo::collider_shape, Trimesh, "tesmo_impl::scene::collider::ColliderShape")
TESMO_SHAPE_VARIANT(tesmo::collider_shape, Heightfield, "tesmo_impl::scene::collider::ColliderShape")
TESMO_SHAPE_VARIANT(tesmo::collider_shape, Polyhedron, "tesmo_impl::scene::collider::ColliderShape")

TESMO_DESCRIBE_VARIANT(tesmo::ColliderShape, "tesmo_impl::scene::collider::ColliderShape", "tesmo-impl",
                       " Possible collider shapes.", "Ball", "Cylinder", "Cone", "Cuboid", "Capsule", "Segment",
                       "Triangle", "Trimesh", "Heightfield", "Polyhedron")

extern template const tesmo::TypeInfo& tesmo::reflect_info<tesmo::ColliderShape>();
// An extern template line stops the including .cpp files from instantiating this function for
// themselves; they link to one explicit instantiation instead. Exactly one .cpp of the program has
// to hold that definition: with none, a use ends in an unresolved symbol, and a second one breaks
// the one-definition rule. Only the variant and the geometry source are declared this way, so the
// single shape structs get no such promise here. The declarations come after the descriptions, and
// a type added to them needs its matching definition as well.
extern template const tesmo::TypeInfo& tesmo::reflect_info<tesmo::GeometrySource>();
