/*
 * Builds the six shared shapes and hands out references to them. Each accessor runs one generator
 * with the identity transform and gives the result, a name and a uuid to a common helper, which
 * wraps them as a resource that is already loaded. The records are local statics, so references
 * and list entries stay valid until the program's statics are destroyed.
 */
#include "scene/mesh/builtin_surfaces.hpp"

#include <array>
#include <string>

namespace tesmo {
namespace {

// Takes the data by value so that a generator's result can be moved into the heap object handed to
// the resource.
BuiltInResource make_record(std::string id, Uuid uuid, SurfaceData data) {
  return BuiltInResource{std::move(id), std::nullopt,
                         UntypedResource::new_ok(uuid, ResourceKind::External,
                                                 std::make_unique<SurfaceData>(std::move(data)))};
}

// A matrix made from one scalar has it on the diagonal, so the shapes keep the generators' own
// coordinates.
const Matrix4 IDENTITY(1.0f);

}  // namespace

// Function-local statics: built on first use, exactly once, other callers wait.
const BuiltInResource& builtin_cone_surface() {
  static const BuiltInResource record = make_record(
      "Cone Surface", Uuid::from_u128(0xe4e7940539c54fe4ull, 0xba3ec961f3d7379eull),
      SurfaceData::make_cone(32, 1.0f, 1.0f, IDENTITY));
  return record;
}
const BuiltInResource& builtin_cube_surface() {
  static const BuiltInResource record = make_record(
      "Cube Surface", Uuid::from_u128(0xd3a4604ae1c6430bull, 0xb5248d3213723952ull), SurfaceData::make_cube(IDENTITY));
  return record;
}
const BuiltInResource& builtin_quad_surface() {
  static const BuiltInResource record = make_record(
      "Quad Surface", Uuid::from_u128(0xa124317f640b4c1bull, 0x9fdcaf62f745eebaull), SurfaceData::make_quad(IDENTITY));
  return record;
}
const BuiltInResource& builtin_torus_surface() {
  static const BuiltInResource record = make_record(
      "Torus Surface", Uuid::from_u128(0xd2bb5455c72e475dull, 0x90dae3a7bd5b7d07ull),
      SurfaceData::make_torus(1.0f, 0.25f, 32, 32, IDENTITY));
  return record;
}
const BuiltInResource& builtin_sphere_surface() {
  static const BuiltInResource record = make_record(
      "Sphere Surface", Uuid::from_u128(0xff1811bab9ad4c37ull, 0x89b8503f79aaa4bdull),
      SurfaceData::make_sphere(32, 32, 1.0f, IDENTITY));
  return record;
}
const BuiltInResource& builtin_cylinder_surface() {
  static const BuiltInResource record = make_record(
      "Cylinder Surface", Uuid::from_u128(0x16300ec8444641a7ull, 0x8ad69b45428d0b1bull),
      SurfaceData::make_cylinder(32, 1.0f, 1.0f, true, IDENTITY));
  return record;
}

std::span<const BuiltInResource* const> builtin_surfaces() {
  // The entries point at the accessors' own statics, not at copies. The length is written out and
  // has to grow with a new shape.
  static const std::array<const BuiltInResource*, 6> list{
      &builtin_cone_surface(),   &builtin_cube_surface(),   &builtin_quad_surface(),
      &builtin_torus_surface(),  &builtin_sphere_surface(), &builtin_cylinder_surface()};
  return list;
}

SurfaceResource builtin_surface_resource(const BuiltInResource& record) { return SurfaceResource(record.resource); }

}  // namespace tesmo
