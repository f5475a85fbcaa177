// The generated shapes and the built-in surfaces.
#include <gtest/gtest.h>

#include <cmath>

#include "scene/mesh/builtin_surfaces.hpp"
#include "scene/mesh/tests/fixtures.hpp"

namespace tesmo {
namespace {

// Builds the generated shapes, copies their vertices back out as StaticVertex values and compares
// counts, positions, normals and tangents with worked numbers. The first test also pins the vertex
// layout, which the copying helper relies on. The built-in surface records are then held to fixed
// ids and to the counts of the matching shapes. Shapes that take a transform get the identity,
// except one lifted cube that tests the transform itself.
const Matrix4 IDENTITY(1.0f);

// Each vertex is copied out with memcpy, so the buffer must really hold StaticVertex data; another
// layout would yield wrong values rather than an error.
std::vector<StaticVertex> vertices_of(const SurfaceData& data) {
  std::vector<StaticVertex> out;
  for (uint32_t i = 0; i < data.vertex_buffer.vertex_count(); ++i) out.push_back(test::read_static(data.vertex_buffer, i));
  return out;
}

TEST(Generators, MergedCounts) {
  struct Case {
    const char* name;
    SurfaceData data;
    uint32_t vertices;
    size_t triangles;
  };
  // The 32 x 32 sphere has 31 * 33 + 64 = 1087 vertices and 64 * 31 = 1984 triangles. The formula
  // holds from two stacks up: one stack makes no triangle, and then no vertex is kept either. A
  // torus repeats its seam both ways, so 32 x 32 gives 33 * 33 = 1089 vertices and 3 x 5 gives 4 *
  // 6 = 24.
  const Case cases[] = {
      // 2 slices (stacks - 1) triangles; (stacks - 1)(slices + 1) + 2 slices vertices: the
      // poles and the seam are never shared.
      {"sphere 32 x 32", SurfaceData::make_sphere(32, 32, 1.0f, IDENTITY), 1087, 1984},
      {"sphere 8 x 4", SurfaceData::make_sphere(8, 4, 1.0f, IDENTITY), 3 * 9 + 16, 48},
      {"sphere of one stack", SurfaceData::make_sphere(8, 1, 1.0f, IDENTITY), 0, 0},
      {"cylinder 32 with caps", SurfaceData::make_cylinder(32, 1.0f, 1.0f, true, IDENTITY), 134, 128},
      {"cylinder 16 without caps", SurfaceData::make_cylinder(16, 1.0f, 2.0f, false, IDENTITY), 34, 32},
      {"cone 32", SurfaceData::make_cone(32, 1.0f, 1.0f, IDENTITY), 130, 64},
      {"cone 16", SurfaceData::make_cone(16, 0.5f, 2.0f, IDENTITY), 66, 32},
      {"torus 32 x 32", SurfaceData::make_torus(1.0f, 0.25f, 32, 32, IDENTITY), 1089, 2048},
      {"torus 3 x 5", SurfaceData::make_torus(2.0f, 0.5f, 3, 5, IDENTITY), 24, 30},
      {"cube", SurfaceData::make_cube(IDENTITY), 24, 12},
      {"quad", SurfaceData::make_quad(IDENTITY), 4, 2},
      {"unit quad", SurfaceData::make_unit_xy_quad(), 4, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.data.vertex_buffer.vertex_count(), c.vertices);
    EXPECT_EQ(c.data.geometry_buffer.size(), c.triangles);
    // A buffer with no vertices serves as the reference, because the hash depends on the layout
    // and not on the count.
    EXPECT_EQ(c.data.vertex_buffer.layout_hash(), VertexBuffer::new_typed(0, std::vector<StaticVertex>{})->layout_hash());
    EXPECT_FALSE(c.data.blend_shapes_container.has_value());
    EXPECT_EQ(c.data.cache_index->load(), GEOMETRY_CACHE_INDEX_UNASSIGNED);
    for (const TriangleDefinition& t : c.data.geometry_buffer.triangles())
      for (uint32_t i : t.indices) ASSERT_LT(i, c.vertices);
  }
}

TEST(Generators, ShapesAndTheirFrames) {
  // Torus: vertex (0, 0) on the outer equator.
  const auto torus = vertices_of(SurfaceData::make_torus(1.0f, 0.25f, 32, 32, IDENTITY));
  // The ring radius plus the tube radius: 1 + 0.25 = 1.25.
  EXPECT_EQ(torus[0].position, Vector3(1.25f, 0, 0));
  EXPECT_EQ(torus[0].tex_coord, Vector2(0, 0));
  EXPECT_EQ(torus[0].normal, Vector3(1, 0, 0));

  // Cube: face normals, the first triangle (2, 1, 0), unit tangents with a handedness.
  const SurfaceData cube = SurfaceData::make_cube(IDENTITY);
  EXPECT_EQ(cube.geometry_buffer.triangles()[0], TriangleDefinition(2, 1, 0));
  EXPECT_EQ(cube.geometry_buffer.triangles()[11], TriangleDefinition(20, 22, 23));
  // Four vertices in a row belong to one face, so i / 4 picks the normal: vertex 13 belongs to
  // face 3 and must face +X.
  const Vector3 face_normals[6] = {{0, 0, 1}, {0, 0, -1}, {-1, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, -1, 0}};
  const auto cube_vertices = vertices_of(cube);
  for (size_t i = 0; i < 24; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(cube_vertices[i].normal, face_normals[i / 4]);
    EXPECT_NEAR(glm::length(Vector3(cube_vertices[i].tangent)), 1.0f, 1e-6f);
    EXPECT_TRUE(std::abs(cube_vertices[i].tangent.w) == 1.0f);
    EXPECT_NEAR(glm::dot(Vector3(cube_vertices[i].tangent), cube_vertices[i].normal), 0.0f, 1e-6f);
  }
  // The centred quad faces -Z; the unit quad +Z with tangents left zero.
  for (const StaticVertex& v : vertices_of(SurfaceData::make_quad(IDENTITY))) EXPECT_EQ(v.normal, Vector3(0, 0, -1));
  const auto unit = vertices_of(SurfaceData::make_unit_xy_quad());
  // The corner at the top right has v = 0, so texture v grows downward while y grows upward.
  EXPECT_EQ(unit[2].position, Vector3(1, 1, 0));
  EXPECT_EQ(unit[2].tex_coord, Vector2(1, 0));
  for (const StaticVertex& v : unit) EXPECT_EQ(v.tangent, Vector4(0.0f));

  // Sphere and cylinder normals are as long as the radius.
  for (const StaticVertex& v : vertices_of(SurfaceData::make_sphere(8, 6, 2.0f, IDENTITY)))
    EXPECT_NEAR(glm::length(v.normal), 2.0f, 1e-5f);
  for (const StaticVertex& v : vertices_of(SurfaceData::make_cylinder(16, 3.0f, 1.0f, false, IDENTITY)))
    EXPECT_NEAR(glm::length(v.normal), 3.0f, 1e-5f);

  // The built-in sphere: every first-stack triangle touches the pole (0, 0, 1), every last-stack
  // one (0, 0, -1) up to the rounding of sin pi; the first stack comes first.
  const SurfaceData sphere = SurfaceData::make_sphere(32, 32, 1.0f, IDENTITY);
  const auto points = vertices_of(sphere);
  const auto& triangles = sphere.geometry_buffer.triangles();
  // A pole stack has one triangle per slice, 32 here. Counting t from both ends checks triangles 0
  // to 31 against one pole and 1983 down to 1952 against the other.
  for (size_t t = 0; t < 32; ++t) {
    bool north = false, south = false;
    for (uint32_t i : triangles[t].indices) north |= points[i].position == Vector3(0, 0, 1);
    for (uint32_t i : triangles[triangles.size() - 1 - t].indices)
      south |= glm::length(points[i].position - Vector3(0, 0, -1)) < 1e-6f;
    EXPECT_TRUE(north && south) << t;
  }
  // 8 slices and 4 stacks span the whole sphere.
  float lowest = 1.0f;
  // The search starts at the top of the unit sphere, so it can only go down; a shape that stopped
  // at the equator would leave it near 0.
  for (const StaticVertex& v : vertices_of(SurfaceData::make_sphere(8, 4, 1.0f, IDENTITY))) lowest = std::min(lowest, v.position.z);
  EXPECT_NEAR(lowest, -1.0f, 1e-6f);

  // A cone side is flat: its three corners share one normal.
  const SurfaceData cone = SurfaceData::make_cone(16, 1.0f, 1.0f, IDENTITY);
  const auto cone_points = vertices_of(cone);
  // A cone has two triangles per slice, and the sides sit at the odd places. Their first corner is
  // the apex, so the apex is stored once per side with that side's normal.
  for (size_t t = 1; t < cone.geometry_buffer.size(); t += 2) {
    const TriangleDefinition side = cone.geometry_buffer.triangles()[t];
    EXPECT_EQ(cone_points[side[0]].normal, cone_points[side[1]].normal);
    EXPECT_EQ(cone_points[side[0]].normal, cone_points[side[2]].normal);
    EXPECT_EQ(cone_points[side[0]].position, Vector3(0, 1, 0));
  }

  // The transform moves the finished shape.
  Matrix4 lifted(1.0f);
  // Matrices are stored by column, so the fourth column is the translation. It takes the corner's
  // y from -0.5 to 4.5 and must leave the normal alone.
  lifted[3] = Vector4(0, 5, 0, 1);
  const auto moved = vertices_of(SurfaceData::make_cube(lifted));
  EXPECT_EQ(moved[0].position, Vector3(-0.5f, 4.5f, 0.5f));
  EXPECT_EQ(moved[0].normal, Vector3(0, 0, 1));
}

// Stored scenes can name these ids, so a changed id or name would break the link to the shape.
TEST(BuiltinSurfaces, FixedIdsAndOneRecordEach) {
  struct Case {
    const BuiltInResource& record;
    const char* name;
    const char* uuid;
    uint32_t vertices;
    size_t triangles;
  };
  // The rows stand in the order of builtin_surfaces(), because the loop compares the two lists by
  // index and by the address of the record.
  const Case cases[] = {
      {builtin_cone_surface(), "Cone Surface", "e4e79405-39c5-4fe4-ba3e-c961f3d7379e", 130, 64},
      {builtin_cube_surface(), "Cube Surface", "d3a4604a-e1c6-430b-b524-8d3213723952", 24, 12},
      {builtin_quad_surface(), "Quad Surface", "a124317f-640b-4c1b-9fdc-af62f745eeba", 4, 2},
      {builtin_torus_surface(), "Torus Surface", "d2bb5455-c72e-475d-90da-e3a7bd5b7d07", 1089, 2048},
      {builtin_sphere_surface(), "Sphere Surface", "ff1811ba-b9ad-4c37-89b8-503f79aaa4bd", 1087, 1984},
      {builtin_cylinder_surface(), "Cylinder Surface", "16300ec8-4446-41a7-8ad6-9b45428d0b1b", 134, 128},
  };
  ASSERT_EQ(builtin_surfaces().size(), 6u);
  for (size_t i = 0; i < 6; ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.name);
    EXPECT_EQ(builtin_surfaces()[i], &c.record);
    EXPECT_EQ(c.record.id, c.name);
    EXPECT_EQ(c.record.resource.resource_uuid().to_string(), c.uuid);
    EXPECT_EQ(c.record.resource.kind(), ResourceKind::External);
    SurfaceResource surface = builtin_surface_resource(c.record);
    EXPECT_TRUE(surface.is_ok());
    EXPECT_EQ(surface.data_ref()->vertex_buffer.vertex_count(), c.vertices);
    EXPECT_EQ(surface.data_ref()->geometry_buffer.size(), c.triangles);
    // Asking again gives an equal resource, so users of one record share its geometry.
    EXPECT_EQ(builtin_surface_resource(c.record), surface);
  }
}

}  // namespace
}  // namespace tesmo
