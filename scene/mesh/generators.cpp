// The generated shapes. All arithmetic is single precision, counts converted to float first:
// the merged vertex counts depend on it (sin 2pi is not 0 in single precision, so the seams
// never merge).
#include <cmath>
#include <limits>

#include "core/fatal.hpp"
#include "scene/mesh/indexed_mesh.hpp"
#include "scene/mesh/surface_data.hpp"

namespace tesmo {
namespace {

// Makes the basic shapes as vertex and triangle buffers. The torus, the cube and the two quads
// know their indices beforehand and list them directly, while the sphere, cylinder and cone feed
// loose triangle corners to a builder that merges repeated vertices. Vertices start with a zero
// tangent. Except for the unit xy quad, a shape then goes through one last step that computes the
// tangents and applies the caller's transform.
constexpr float GENERATOR_PI = 3.1415927f;
constexpr float GENERATOR_TWO_PI = 6.2831855f;
constexpr float GENERATOR_EPSILON = std::numeric_limits<float>::epsilon();

// A float holds whole numbers exactly up to 16777216; larger counts would be rounded.
float f(uint32_t n) { return static_cast<float>(n); }

StaticVertex vertex(Vector3 position, Vector2 tex_coord, Vector3 normal) {
  return StaticVertex{position, tex_coord, normal, Vector4(0.0f)};
}

// The generators' own output always has the attributes the passes need.
SurfaceData finish(SurfaceData data, const Matrix4& transform) {
  // Tangents come first, from the untransformed shape, and the transform second. If the tangents
  // fail, `||` skips the transform, and either failure is fatal.
  if (data.calculate_tangents().is_err() || data.transform_geometry(transform).is_err())
    fatal("called `Result::unwrap()` on an `Err` value");
  return data;
}

// Nothing is merged here: an index must already be a position in `vertices`.
SurfaceData from_lists(const std::vector<StaticVertex>& vertices, std::vector<TriangleDefinition> triangles) {
  auto buffer = VertexBuffer::new_typed(static_cast<uint32_t>(vertices.size()), vertices);
  if (buffer.is_err()) fatal("called `Result::unwrap()` on an `Err` value");
  return SurfaceData(std::move(buffer).value(), TriangleBuffer(std::move(triangles)));
}

// The order of the three inserts is the winding, so swapping two arguments turns the triangle
// over.
void triangle(IndexedMeshBuilder<StaticVertex>& builder, const StaticVertex& a, const StaticVertex& b,
              const StaticVertex& c) {
  builder.insert(a);
  builder.insert(b);
  builder.insert(c);
}

// Fits the unit circle into the 0..1 square around (0.5, 0.5): angle 0 gives (1, 0.5). The radius
// plays no part, so a cap of any size shows the same disc of the texture.
Vector2 cap_tex_coord(float angle) { return {0.5f * std::cos(angle) + 0.5f, 0.5f * std::sin(angle) + 0.5f}; }

}  // namespace

SurfaceData SurfaceData::make_torus(float major_radius, float minor_radius, uint32_t rings, uint32_t segments,
                                    const Matrix4& transform) {
  const float a = major_radius, b = minor_radius;
  std::vector<StaticVertex> vertices;
  // The grid has one more row and column than cells, because the seam needs the same place twice,
  // with texture coordinate 0 and 1. For 32 x 32 that is 33 * 33 = 1089 vertices and 2048
  // triangles. Both counts must be at least 1, or the divisions below become 0 / 0.
  vertices.reserve(size_t{rings + 1} * (segments + 1));
  for (uint32_t i = 0; i <= rings; ++i) {
    const float v = f(i) / f(rings);
    const float phi = GENERATOR_TWO_PI * v;
    for (uint32_t j = 0; j <= segments; ++j) {
      const float u = f(j) / f(segments);
      const float theta = GENERATOR_TWO_PI * u;
      // `phi` turns round the tube and `theta` round the y axis, so `d` is the distance from that
      // axis: with radii 1 and 0.25 it runs between 0.75 and 1.25.
      const float d = a + b * std::cos(phi);
      const Vector3 position(d * std::cos(theta), b * std::sin(phi), d * std::sin(theta));
      const Vector3 centre(a * std::cos(theta), 0.0f, a * std::sin(theta));
      const Vector3 difference = position - centre;
      const float length = glm::length(difference);
      // With a minor radius of 0 the point lies on the tube's centre line; the test avoids
      // dividing by zero and leaves a zero normal.
      const Vector3 normal = length <= GENERATOR_EPSILON ? Vector3(0.0f) : difference / length;
      vertices.push_back(vertex(position, {u, v}, normal));
    }
  }
  std::vector<TriangleDefinition> triangles;
  triangles.reserve(size_t{2} * rings * segments);
  for (uint32_t i = 1; i <= rings; ++i) {
    // Both loops start at 1 because a cell looks back to the previous row and column. With 32
    // segments, the first cell has `row` 33 and `prev` 0 and gives (34, 0, 33) and (34, 1, 0),
    // which share the diagonal 34 to 0.
    const uint32_t row = i * (segments + 1), prev = (i - 1) * (segments + 1);
    for (uint32_t j = 1; j <= segments; ++j) {
      triangles.emplace_back(row + j, prev + j - 1, row + j - 1);
      triangles.emplace_back(row + j, prev + j, prev + j - 1);
    }
  }
  return finish(from_lists(vertices, std::move(triangles)), transform);
}

SurfaceData SurfaceData::make_sphere(uint32_t slices, uint32_t stacks, float radius, const Matrix4& transform) {
  IndexedMeshBuilder<StaticVertex> builder(size_t{slices} * stacks, size_t{slices} * stacks * 3);
  const float d_theta = GENERATOR_PI / f(stacks), d_phi = GENERATOR_TWO_PI / f(slices);
  const float du = 1.0f / f(slices), dv = 1.0f / f(stacks);
  for (uint32_t i = 0; i < stacks; ++i) {
    for (uint32_t j = 0; j < slices; ++j) {
      // `theta` runs from the pole at +z to the one at -z, and `phi` round the z axis. The far
      // edge is computed as `d_theta * f(i + 1)`, the same expression the next cell uses for its
      // near edge, so shared corners come out equal and can merge. Adding a step to `theta0`
      // instead could differ in the last bit.
      const float theta0 = d_theta * f(i), theta1 = d_theta * f(i + 1);
      const float phi0 = d_phi * f(j), phi1 = d_phi * f(j + 1);
      const float k0 = radius * std::sin(theta0), k3 = radius * std::cos(theta0);
      const float k4 = radius * std::sin(theta1), k7 = radius * std::cos(theta1);
      const float c0 = std::cos(phi0), s0 = std::sin(phi0), c1 = std::cos(phi1), s1 = std::sin(phi1);
      // The normal of every point is the point itself: as long as the radius.
      const Vector3 p00(k0 * c0, k0 * s0, k3), p10(k4 * c0, k4 * s0, k7);
      const Vector3 p11(k4 * c1, k4 * s1, k7), p01(k0 * c1, k0 * s1, k3);
      const StaticVertex v00 = vertex(p00, {du * f(j), dv * f(i)}, p00);
      const StaticVertex v10 = vertex(p10, {du * f(j), dv * f(i + 1)}, p10);
      const StaticVertex v11 = vertex(p11, {du * f(j + 1), dv * f(i + 1)}, p11);
      const StaticVertex v01 = vertex(p01, {du * f(j + 1), dv * f(i)}, p01);
      // At a pole two corners of the cell practically coincide, so the triangle that would have no
      // area is left out: the first in the last stack, the second in the first stack. 32 x 32 thus
      // gives 2048 - 64 = 1984 triangles, and a single stack gives none.
      if (i != stacks - 1) triangle(builder, v00, v10, v11);
      if (i != 0) triangle(builder, v11, v01, v00);
    }
  }
  return finish(from_indexed_mesh(std::move(builder).build()), transform);
}

SurfaceData SurfaceData::make_cylinder(uint32_t sides, float radius, float height, bool caps,
                                       const Matrix4& transform) {
  IndexedMeshBuilder<StaticVertex> builder(sides, size_t{sides} * 3);
  const float d_phi = GENERATOR_TWO_PI / f(sides), dt = 1.0f / f(sides);
  const Vector3 up(0.0f, 1.0f, 0.0f), down(0.0f, -1.0f, 0.0f);
  // The base lies at y = 0 and the top at y = `height`, so the shape is not centred on the origin.
  // A side's `phi1` equals the next side's `phi0`, which lets the wall corners between them merge.
  for (uint32_t i = 0; i < sides; ++i) {
    const float phi0 = d_phi * f(i), phi1 = d_phi * f(i + 1);
    const float x0 = radius * std::cos(phi0), z0 = radius * std::sin(phi0);
    const float x1 = radius * std::cos(phi1), z1 = radius * std::sin(phi1);
    const float t0 = dt * f(i), t1 = dt * f(i + 1);
    if (caps) {
      // The two caps list the rim in opposite orders, so the top faces up and the bottom down.
      triangle(builder, vertex({x1, height, z1}, cap_tex_coord(phi1), up),
               vertex({x0, height, z0}, cap_tex_coord(phi0), up), vertex({0.0f, height, 0.0f}, {0.5f, 0.5f}, up));
      triangle(builder, vertex({x0, 0.0f, z0}, cap_tex_coord(phi0), down),
               vertex({x1, 0.0f, z1}, cap_tex_coord(phi1), down), vertex({0.0f, 0.0f, 0.0f}, {0.5f, 0.5f}, down));
    }
    // Side normals point out from the axis and are as long as the radius.
    const Vector3 n0(x0, 0.0f, z0), n1(x1, 0.0f, z1);
    triangle(builder, vertex({x0, 0.0f, z0}, {t0, 0.0f}, n0), vertex({x0, height, z0}, {t0, 1.0f}, n0),
             vertex({x1, 0.0f, z1}, {t1, 0.0f}, n1));
    triangle(builder, vertex({x1, 0.0f, z1}, {t1, 0.0f}, n1), vertex({x0, height, z0}, {t0, 1.0f}, n0),
             vertex({x1, height, z1}, {t1, 1.0f}, n1));
  }
  return finish(from_indexed_mesh(std::move(builder).build()), transform);
}

SurfaceData SurfaceData::make_cone(uint32_t sides, float radius, float height, const Matrix4& transform) {
  IndexedMeshBuilder<StaticVertex> builder(sides, size_t{sides} * 3);
  const float d_phi = GENERATOR_TWO_PI / f(sides), dt = 1.0f / f(sides);
  const Vector3 down(0.0f, -1.0f, 0.0f);
  for (uint32_t i = 0; i < sides; ++i) {
    const float phi0 = d_phi * f(i), phi1 = d_phi * f(i + 1);
    const float x0 = radius * std::cos(phi0), z0 = radius * std::sin(phi0);
    const float x1 = radius * std::cos(phi1), z1 = radius * std::sin(phi1);
    const float t0 = dt * f(i), t1 = dt * f(i + 1);
    triangle(builder, vertex({0.0f, 0.0f, 0.0f}, {0.5f, 0.5f}, down), vertex({x0, 0.0f, z0}, cap_tex_coord(phi0), down),
             vertex({x1, 0.0f, z1}, cap_tex_coord(phi1), down));
    // One flat normal per side: (apex - A) x (B - A), not normalised; the apex repeats per side.
    const Vector3 n(height * (z1 - z0), x0 * z1 - x1 * z0, -height * (x1 - x0));
    // With four sides, radius 1 and height 1, the first side has A = (1, 0, 0) and B = (0, 0, 1),
    // which gives n = (1, 1, 1), pointing out and up. The corners go apex, B, A to face the same
    // way as `n`.
    triangle(builder, vertex({0.0f, height, 0.0f}, {0.5f, 0.0f}, n), vertex({x1, 0.0f, z1}, {t1, 1.0f}, n),
             vertex({x0, 0.0f, z0}, {t0, 1.0f}, n));
  }
  return finish(from_indexed_mesh(std::move(builder).build()), transform);
}

SurfaceData SurfaceData::make_cube(const Matrix4& transform) {
  struct Face {
    Vector3 normal;
    Vector3 corners[4];
  };
  const Face faces[6] = {
      {{0, 0, 1}, {{-0.5f, -0.5f, 0.5f}, {-0.5f, 0.5f, 0.5f}, {0.5f, 0.5f, 0.5f}, {0.5f, -0.5f, 0.5f}}},
      {{0, 0, -1}, {{-0.5f, -0.5f, -0.5f}, {-0.5f, 0.5f, -0.5f}, {0.5f, 0.5f, -0.5f}, {0.5f, -0.5f, -0.5f}}},
      {{-1, 0, 0}, {{-0.5f, -0.5f, -0.5f}, {-0.5f, 0.5f, -0.5f}, {-0.5f, 0.5f, 0.5f}, {-0.5f, -0.5f, 0.5f}}},
      {{1, 0, 0}, {{0.5f, -0.5f, -0.5f}, {0.5f, 0.5f, -0.5f}, {0.5f, 0.5f, 0.5f}, {0.5f, -0.5f, 0.5f}}},
      {{0, 1, 0}, {{-0.5f, 0.5f, 0.5f}, {-0.5f, 0.5f, -0.5f}, {0.5f, 0.5f, -0.5f}, {0.5f, 0.5f, 0.5f}}},
      {{0, -1, 0}, {{-0.5f, -0.5f, 0.5f}, {-0.5f, -0.5f, -0.5f}, {0.5f, -0.5f, -0.5f}, {0.5f, -0.5f, 0.5f}}},
  };
  const Vector2 tex_coords[4] = {{0, 0}, {0, 1}, {1, 1}, {1, 0}};
  std::vector<StaticVertex> vertices;
  vertices.reserve(24);
  // A cube corner belongs to three faces with different normals, so each face gets its own four
  // vertices, 24 in place of 8. Corner k of face n lands at index 4n + k.
  for (const Face& face : faces)
    for (int k = 0; k < 4; ++k) vertices.push_back(vertex(face.corners[k], tex_coords[k], face.normal));
  // Opposite faces list their corners in the same direction, so one of each pair needs its indices
  // reversed: face 0 starts with 2, 1, 0 but face 1 with 4, 5, 6. This makes all twelve triangles
  // run counter-clockwise seen from outside.
  std::vector<TriangleDefinition> triangles = {{2, 1, 0},    {3, 2, 0},    {4, 5, 6},    {4, 6, 7},
                                               {10, 9, 8},   {11, 10, 8},  {12, 13, 14}, {12, 14, 15},
                                               {18, 17, 16}, {19, 18, 16}, {20, 21, 22}, {20, 22, 23}};
  return finish(from_lists(vertices, std::move(triangles)), transform);
}

SurfaceData SurfaceData::make_quad(const Matrix4& transform) {
  const Vector3 normal(0.0f, 0.0f, -1.0f);
  // The quad faces -z, and from that side +x points left. `u` therefore falls as x grows, so that
  // it rises from left to right for the viewer.
  const std::vector<StaticVertex> vertices = {
      vertex({-0.5f, 0.5f, 0.0f}, {1, 1}, normal),
      vertex({0.5f, 0.5f, 0.0f}, {0, 1}, normal),
      vertex({0.5f, -0.5f, 0.0f}, {0, 0}, normal),
      vertex({-0.5f, -0.5f, 0.0f}, {1, 0}, normal),
  };
  return finish(from_lists(vertices, {{0, 1, 2}, {0, 2, 3}}), transform);
}

SurfaceData SurfaceData::make_unit_xy_quad() {
  const Vector3 normal(0.0f, 0.0f, 1.0f);
  const std::vector<StaticVertex> vertices = {
      vertex({0.0f, 0.0f, 0.0f}, {0, 1}, normal),
      vertex({1.0f, 0.0f, 0.0f}, {1, 1}, normal),
      vertex({1.0f, 1.0f, 0.0f}, {1, 0}, normal),
      vertex({0.0f, 1.0f, 0.0f}, {0, 0}, normal),
  };
  // Skips the last step of the other shapes: the tangents stay zero and no transform applies. Here
  // `v` is 1 at the bottom edge and 0 at the top, the reverse of `make_quad`.
  return from_lists(vertices, {{0, 1, 2}, {0, 2, 3}});
}

}  // namespace tesmo
