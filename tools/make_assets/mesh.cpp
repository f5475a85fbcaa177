/*
 * Builds triangle meshes from simple shapes and sorts them into one primitive per material. Larger
 * shapes are mostly broken down into triangle() and quad(); smooth frustums and height fields
 * write their own vertices because they bring their own normals. Either way each corner passes
 * through emit(), which applies the top frame of the matrix stack and stamps the current bone.
 * Material, bone and frame are state that affects later shapes only, so they must be set before
 * drawing. Front faces run counter-clockwise seen from outside, and index order is flipped under
 * mirroring frames to keep that true. take() hands over the result at the end.
 */
#include "tools/make_assets/mesh.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <map>

#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/quaternion.hpp>

#include "core/math/triangulator.hpp"

namespace make_assets {

namespace {

// Shoelace sum, positive for a counter-clockwise outline with x to the right and y up: the square
// (0,0), (1,0), (1,1), (0,1) gives +1, and the same points reversed give -1.
float signed_area(std::span<const Vector2> pts) {
  float a = 0.0f;
  for (size_t i = 0; i < pts.size(); ++i) {
    const Vector2 p = pts[i];
    const Vector2 q = pts[(i + 1) % pts.size()];
    a += p.x * q.y - q.x * p.y;
  }
  return 0.5f * a;
}

// Any unit vector at right angles to n, and a second one completing the basis.
void basis_for(Vector3 n, Vector3& u, Vector3& v) {
  // The helper changes before n gets close to the y axis, where the cross product would shrink to
  // zero and could not be normalised. For n = +y this gives u = +z and v = +x.
  const Vector3 helper = std::abs(n.y) < 0.9f ? Vector3(0, 1, 0) : Vector3(1, 0, 0);
  u = glm::normalize(glm::cross(helper, n));
  v = glm::cross(n, u);
}

}  // namespace

// The angle is in radians; a positive yaw turns +x towards -z.
Matrix4 yaw_matrix(float yaw) { return glm::rotate(Matrix4(1.0f), yaw, Vector3(0, 1, 0)); }

// The identity frame at the bottom is never popped, so stack_.back() is valid at all times.
MeshBuilder::MeshBuilder() { stack_.push_back({Matrix4(1.0f), tesmo::Matrix3(1.0f)}); }

MeshBuilder& MeshBuilder::use(int material) {
  material_ = material;
  return *this;
}

MeshBuilder& MeshBuilder::joint(uint8_t bone) {
  joint_ = bone;
  return *this;
}

// The new matrix acts first and the enclosing frames after it. Normals use the inverse transpose
// to stay perpendicular under uneven scaling: with scale (2, 1, 1) the direction (1, 1, 0) becomes
// (0.5, 1, 0). The matrix must therefore be invertible, so no axis may be scaled to zero.
void MeshBuilder::push(const Matrix4& m) {
  const Matrix4 total = stack_.back().m * m;
  stack_.push_back({total, glm::transpose(glm::inverse(tesmo::Matrix3(total)))});
}

void MeshBuilder::push_translate(Vector3 t) { push(glm::translate(Matrix4(1.0f), t)); }

void MeshBuilder::push_yaw(Vector3 t, float yaw) { push(glm::translate(Matrix4(1.0f), t) * yaw_matrix(yaw)); }

void MeshBuilder::pop() {
  if (stack_.size() > 1) stack_.pop_back();
}

// Going back to an earlier material continues its primitive, so shapes in materials 1, 2, 1 leave
// two primitives, in order of first use.
Primitive& MeshBuilder::current() {
  for (auto& p : prims_) {
    if (p.material == material_) return p;
  }
  prims_.push_back(Primitive{material_, {}, {}});
  return prims_.back();
}

// Returns the vertex's index within the current material's primitive, not within the whole mesh,
// so the material must stay the same until the caller has written its indices. Vertices are not
// merged; each call adds one.
uint32_t MeshBuilder::emit(Vector3 p, Vector3 n, Vector2 uv) {
  const Frame& f = stack_.back();
  Primitive& prim = current();
  Vertex v;
  v.position = Vector3(f.m * Vector4(p, 1.0f));
  const Vector3 tn = f.n * n;
  const float len = glm::length(tn);
  // A zero normal cannot be normalised and falls back to straight up.
  v.normal = len > 0.0f ? tn / len : Vector3(0, 1, 0);
  v.uv = uv;
  v.joint = joint_;
  prim.vertices.push_back(v);
  return static_cast<uint32_t>(prim.vertices.size() - 1);
}

namespace {

// The cross product's length is twice the triangle's area, so coinciding or collinear corners are
// caught. The test uses the corners as passed in, before the frame's transform.
bool degenerate(Vector3 a, Vector3 b, Vector3 c) { return glm::length(glm::cross(b - a, c - a)) < 1e-9f; }

}  // namespace

// The flat normal follows from the order a, b, c, counter-clockwise seen from the front.
void MeshBuilder::triangle(Vector3 a, Vector3 b, Vector3 c, Vector2 ta, Vector2 tb, Vector2 tc) {
  if (degenerate(a, b, c)) return;
  const Vector3 n = glm::normalize(glm::cross(b - a, c - a));
  // A negative determinant means the frame mirrors: the transformed normal still points outward,
  // but the corners now run the other way round. Swapping the last two indices restores the front
  // side.
  const bool mirrored = glm::determinant(tesmo::Matrix3(stack_.back().m)) < 0.0f;
  const uint32_t i0 = emit(a, n, ta);
  const uint32_t i1 = emit(b, n, tb);
  const uint32_t i2 = emit(c, n, tc);
  auto& idx = current().indices;
  idx.insert(idx.end(), {i0, mirrored ? i2 : i1, mirrored ? i1 : i2});
}

// Split along a-c into a, b, c and a, c, d. When two corners coincide, one half collapses and is
// left out, and the normal comes from the half that remains. Both halves share that normal, so the
// four corners should lie in one plane.
void MeshBuilder::quad(Vector3 a, Vector3 b, Vector3 c, Vector3 d, Vector2 ta, Vector2 tb, Vector2 tc, Vector2 td) {
  const bool first = !degenerate(a, b, c);
  const bool second = !degenerate(a, c, d);
  if (!first && !second) return;
  const Vector3 n = glm::normalize(first ? glm::cross(b - a, c - a) : glm::cross(c - a, d - a));
  const bool mirrored = glm::determinant(tesmo::Matrix3(stack_.back().m)) < 0.0f;
  const uint32_t i0 = emit(a, n, ta);
  const uint32_t i1 = emit(b, n, tb);
  const uint32_t i2 = emit(c, n, tc);
  const uint32_t i3 = emit(d, n, td);
  auto& idx = current().indices;
  if (first) idx.insert(idx.end(), {i0, mirrored ? i2 : i1, mirrored ? i1 : i2});
  if (second) idx.insert(idx.end(), {i0, mirrored ? i3 : i2, mirrored ? i2 : i3});
}

// Texture coordinates follow the edge lengths, with s repeats per unit; v goes negative upward
// because glTF counts v down the image. A quad 4 wide and 3 high at s = 0.5 gives corner c (2,
// -1.5).
void MeshBuilder::quad(Vector3 a, Vector3 b, Vector3 c, Vector3 d, float s) {
  const float w = glm::length(b - a) * s;
  const float h = glm::length(d - a) * s;
  quad(a, b, c, d, Vector2(0, 0), Vector2(w, 0), Vector2(w, -h), Vector2(0, -h));
}

// Only the sign of the dot product matters, so the direction need not be a unit vector. Swapping b
// and d turns the face over while a stays the texture's origin, which means u then runs along a-d
// instead of a-b.
void MeshBuilder::quad_toward(Vector3 a, Vector3 b, Vector3 c, Vector3 d, Vector3 toward, float s) {
  const Vector3 n = degenerate(a, b, c) ? glm::cross(c - a, d - a) : glm::cross(b - a, c - a);
  if (glm::dot(n, toward) < 0.0f) {
    quad(a, d, c, b, s);
  } else {
    quad(a, b, c, d, s);
  }
}

// The normal picks the front side and the texture plane; it may have any length but zero. Texture
// coordinates are the points projected onto that plane, so neighbouring triangles line up without
// sharing vertices.
void MeshBuilder::polygon(std::span<const Vector3> points, Vector3 normal, float s) {
  if (points.size() < 3) return;
  std::vector<tesmo::PolygonTriangle> tris;
  tesmo::triangulate_polygon(points, tris);
  Vector3 u, v;
  basis_for(glm::normalize(normal), u, v);
  for (const auto& t : tris) {
    Vector3 p[3] = {points[t[0]], points[t[1]], points[t[2]]};
    if (degenerate(p[0], p[1], p[2])) continue;
    // Each triangle is turned to face the given normal, so the outline may run in either
    // direction.
    if (glm::dot(glm::cross(p[1] - p[0], p[2] - p[0]), normal) < 0.0f) std::swap(p[1], p[2]);
    triangle(p[0], p[1], p[2], Vector2(glm::dot(p[0], u), -glm::dot(p[0], v)) * s,
             Vector2(glm::dot(p[1], u), -glm::dot(p[1], v)) * s, Vector2(glm::dot(p[2], u), -glm::dot(p[2], v)) * s);
  }
}

// The corners may come in any order. Texture coordinates come from positions rather than from the
// box's size, so boxes side by side in the same frame carry one pattern on without a break.
void MeshBuilder::box(Vector3 lo, Vector3 hi, UvScale uv, unsigned faces) {
  const Vector3 a = glm::min(lo, hi);
  const Vector3 b = glm::max(lo, hi);
  lo = a;
  hi = b;
  // With u_origin = 1 and su = 2, a coordinate of 5 lands at u = 2. The +x and -z faces pass
  // negated coordinates, so that u grows from left to right seen from outside and lettering is not
  // mirrored.
  auto U = [&](float c) { return (c - uv.u_origin) / uv.su; };
  auto V = [&](float y) { return -(y - uv.v_origin) / uv.sv; };
  const float vb = V(lo.y);
  const float vt = V(hi.y);
  if (faces & FACE_XP) {
    quad({hi.x, lo.y, hi.z}, {hi.x, lo.y, lo.z}, {hi.x, hi.y, lo.z}, {hi.x, hi.y, hi.z}, {U(-hi.z), vb}, {U(-lo.z), vb},
         {U(-lo.z), vt}, {U(-hi.z), vt});
  }
  if (faces & FACE_XN) {
    quad({lo.x, lo.y, lo.z}, {lo.x, lo.y, hi.z}, {lo.x, hi.y, hi.z}, {lo.x, hi.y, lo.z}, {U(lo.z), vb}, {U(hi.z), vb},
         {U(hi.z), vt}, {U(lo.z), vt});
  }
  if (faces & FACE_ZP) {
    quad({lo.x, lo.y, hi.z}, {hi.x, lo.y, hi.z}, {hi.x, hi.y, hi.z}, {lo.x, hi.y, hi.z}, {U(lo.x), vb}, {U(hi.x), vb},
         {U(hi.x), vt}, {U(lo.x), vt});
  }
  if (faces & FACE_ZN) {
    quad({hi.x, lo.y, lo.z}, {lo.x, lo.y, lo.z}, {lo.x, hi.y, lo.z}, {hi.x, hi.y, lo.z}, {U(-hi.x), vb}, {U(-lo.x), vb},
         {U(-lo.x), vt}, {U(-hi.x), vt});
  }
  // Top and bottom use su in both directions and leave the origins out.
  auto T = [&](float x, float z) { return Vector2(x / uv.su, z / uv.su); };
  if (faces & FACE_YP) {
    quad({lo.x, hi.y, hi.z}, {hi.x, hi.y, hi.z}, {hi.x, hi.y, lo.z}, {lo.x, hi.y, lo.z}, T(lo.x, hi.z), T(hi.x, hi.z),
         T(hi.x, lo.z), T(lo.x, lo.z));
  }
  if (faces & FACE_YN) {
    quad({lo.x, lo.y, lo.z}, {hi.x, lo.y, lo.z}, {hi.x, lo.y, hi.z}, {lo.x, lo.y, hi.z}, T(lo.x, lo.z), T(hi.x, lo.z),
         T(hi.x, hi.z), T(lo.x, hi.z));
  }
}

// Builds a frame with x along the beam and draws an ordinary box in it, from 0 to the beam's
// length. h is measured along y, the side nearest to up, and w across it. From (0,0,0) to (3,0,0)
// the frame is the identity and the box spans x = 0..3. Ends that nearly coincide give no
// direction, so nothing is drawn.
void MeshBuilder::beam(Vector3 p0, Vector3 p1, float w, float h) {
  const Vector3 d = p1 - p0;
  const float len = glm::length(d);
  if (len < 1e-6f) return;
  const Vector3 x = d / len;
  // A nearly vertical beam takes +x as its reference, since a cross product with a parallel up
  // vector would vanish.
  const Vector3 up = std::abs(x.y) < 0.95f ? Vector3(0, 1, 0) : Vector3(1, 0, 0);
  const Vector3 z = glm::normalize(glm::cross(x, up));
  const Vector3 y = glm::cross(z, x);
  Matrix4 m(1.0f);
  m[0] = Vector4(x, 0);
  m[1] = Vector4(y, 0);
  m[2] = Vector4(z, 0);
  m[3] = Vector4(p0, 1);
  push(m);
  box({0, -h / 2, -w / 2}, {len, h / 2, w / 2});
  pop();
}

void MeshBuilder::extrude(std::span<const Vector2> outline, Vector3 origin, Vector3 u_axis, Vector3 v_axis,
                          Vector3 along, bool caps, float s) {
  if (outline.size() < 3) return;
  std::vector<Vector2> pts(outline.begin(), outline.end());
  // A counter-clockwise outline has its outside to the right of each edge, which the outward
  // vector below depends on.
  if (signed_area(pts) < 0.0f) std::reverse(pts.begin(), pts.end());
  const size_t n = pts.size();
  std::vector<Vector3> ring0(n), ring1(n);
  for (size_t i = 0; i < n; ++i) {
    ring0[i] = origin + pts[i].x * u_axis + pts[i].y * v_axis;
    ring1[i] = ring0[i] + along;
  }
  const float depth = glm::length(along) * s;
  // Carries the texture on around the outline: a square of side 2 at s = 0.5 starts its sides at u
  // = 0, 1, 2 and 3.
  float run = 0.0f;
  for (size_t i = 0; i < n; ++i) {
    const size_t j = (i + 1) % n;
    const Vector2 e = pts[j] - pts[i];
    const float len = glm::length(e) * s;
    // The edge turned a quarter to the right: the bottom edge of a square, e = (1, 0), gives
    // -v_axis.
    const Vector3 outward = e.y * u_axis - e.x * v_axis;
    Vector3 a = ring0[i], b = ring0[j], c = ring1[j], d = ring1[i];
    Vector2 ta(run, 0), tb(run + len, 0), tc(run + len, -depth), td(run, -depth);
    // The axes and the extrusion may form a left- or right-handed set, so the winding is checked
    // instead of assumed. Texture coordinates are swapped along with their corners and stay
    // attached to the same points.
    if (glm::dot(glm::cross(b - a, c - a), outward) < 0.0f) {
      std::swap(a, b);
      std::swap(c, d);
      std::swap(ta, tb);
      std::swap(tc, td);
    }
    quad(a, b, c, d, ta, tb, tc, td);
    run += len;
  }
  if (caps) {
    polygon(ring0, -along, s);
    polygon(ring1, along, s);
  }
}

// Outline points are (z, y) pairs, so (2, 1) with x0 = 5 lies at (5, 1, 2). x0 may be larger than
// x1, since extrude() orients the faces itself.
void MeshBuilder::prism_x(std::span<const Vector2> zy, float x0, float x1, bool caps, float s) {
  extrude(zy, {x0, 0, 0}, {0, 0, 1}, {0, 1, 0}, {x1 - x0, 0, 0}, caps, s);
}

void MeshBuilder::prism_y(std::span<const Vector2> xz, float y0, float y1, bool caps, float s) {
  extrude(xz, {0, y0, 0}, {1, 0, 0}, {0, 0, 1}, {0, y1 - y0, 0}, caps, s);
}

// r0 is the radius at the base and r1 the one at height h; an r1 below 1e-6 makes a cone. h is
// taken as positive, as the side faces are wound for a top above the base. The phase turns the
// ring, which matters when there are few segments.
void MeshBuilder::frustum(Vector3 base, float r0, float r1, float h, int segments, bool smooth, bool cap_bottom,
                          bool cap_top, float phase) {
  segments = std::max(segments, 3);
  std::vector<Vector3> bottom(segments), top(segments);
  std::vector<Vector3> radial(segments);
  for (int k = 0; k < segments; ++k) {
    const float t = phase + 2.0f * PI * static_cast<float>(k) / static_cast<float>(segments);
    radial[k] = Vector3(std::cos(t), 0, std::sin(t));
    bottom[k] = base + r0 * radial[k];
    top[k] = base + Vector3(0, h, 0) + r1 * radial[k];
  }
  const Vector3 apex = base + Vector3(0, h, 0);
  // The wider ring sets the texture's length around the side, so the pattern narrows towards the
  // smaller end.
  const float circumference = 2.0f * PI * std::max(r0, r1);
  for (int k = 0; k < segments; ++k) {
    const int j = (k + 1) % segments;
    const float u0 = circumference * static_cast<float>(k) / static_cast<float>(segments);
    const float u1 = circumference * static_cast<float>(k + 1) / static_cast<float>(segments);
    // Walking the ring towards decreasing angle keeps the faces outward (the angle grows from
    // +x towards +z, which is clockwise seen from above).
    if (!smooth) {
      if (r1 < 1e-6f) {
        triangle(bottom[j], bottom[k], apex, {u1, 0}, {u0, 0}, {(u0 + u1) / 2, -h});
      } else {
        quad(bottom[j], bottom[k], top[k], top[j], {u1, 0}, {u0, 0}, {u0, -h}, {u1, -h});
      }
      continue;
    }
    auto normal_at = [&](int i) {
      // Perpendicular to the sloping side: with r0 = 2, r1 = 1 and h = 1 it leans up by 45
      // degrees, and with equal radii it is horizontal.
      return glm::normalize(Vector3(radial[i].x * h, r0 - r1, radial[i].z * h));
    };
    const Vector3 nk = normal_at(k);
    const Vector3 nj = normal_at(j);
    const Vector3 tk = r1 < 1e-6f ? apex : top[k];
    const Vector3 tj = r1 < 1e-6f ? apex : top[j];
    // Written through emit() because quad() would give the whole face one flat normal.
    // Neighbouring segments repeat the vertices on their common edge with equal normals, so
    // shading runs on smoothly while u can jump at the closing seam.
    const uint32_t a = emit(bottom[j], nj, {u1, 0});
    const uint32_t b = emit(bottom[k], nk, {u0, 0});
    const uint32_t c = emit(tk, nk, {u0, -h});
    const uint32_t d = emit(tj, nj, {u1, -h});
    const bool mirrored = glm::determinant(tesmo::Matrix3(stack_.back().m)) < 0.0f;
    auto& idx = current().indices;
    idx.insert(idx.end(), {a, mirrored ? c : b, mirrored ? b : c});
    // On a cone c and d are both the apex, so the second triangle would have no area.
    if (r1 >= 1e-6f) idx.insert(idx.end(), {a, mirrored ? d : c, mirrored ? c : d});
  }
  if (cap_bottom && r0 > 1e-6f) polygon(bottom, {0, -1, 0});
  if (cap_top && r1 > 1e-6f) polygon(top, {0, 1, 0});
}

void MeshBuilder::cylinder_x(Vector3 centre, float r, float length, int segments, bool smooth) {
  // The rotation acts first and lays +y onto +x; the shift by half the length then centres the
  // cylinder.
  push(glm::translate(Matrix4(1.0f), centre - Vector3(length / 2, 0, 0)) *
       glm::rotate(Matrix4(1.0f), -PI / 2, Vector3(0, 0, 1)));
  cylinder({0, 0, 0}, r, length, segments, smooth);
  pop();
}

void MeshBuilder::cylinder_z(Vector3 centre, float r, float length, int segments, bool smooth) {
  // As for cylinder_x, but a positive quarter turn about x lays +y onto +z.
  push(glm::translate(Matrix4(1.0f), centre - Vector3(0, 0, length / 2)) *
       glm::rotate(Matrix4(1.0f), PI / 2, Vector3(1, 0, 0)));
  cylinder({0, 0, 0}, r, length, segments, smooth);
  pop();
}

// Starts from an icosahedron on the unit sphere and splits each face into four per subdivision:
// 20, 80, 320 triangles. Each triangle keeps its flat normal, which gives a faceted look.
void MeshBuilder::blob(Vector3 centre, Vector3 radii, uint32_t seed, float jitter, int subdivisions) {
  const float t = (1.0f + std::sqrt(5.0f)) / 2.0f;
  std::vector<Vector3> verts = {{-1, t, 0}, {1, t, 0},  {-1, -t, 0}, {1, -t, 0}, {0, -1, t},  {0, 1, t},
                                {0, -1, -t}, {0, 1, -t}, {t, 0, -1},  {t, 0, 1},  {-t, 0, -1}, {-t, 0, 1}};
  std::vector<std::array<uint32_t, 3>> faces = {{0, 11, 5}, {0, 5, 1},  {0, 1, 7},   {0, 7, 10}, {0, 10, 11},
                                                {1, 5, 9},  {5, 11, 4}, {11, 10, 2}, {10, 7, 6}, {7, 1, 8},
                                                {3, 9, 4},  {3, 4, 2},  {3, 2, 6},   {3, 6, 8},  {3, 8, 9},
                                                {4, 9, 5},  {2, 4, 11}, {6, 2, 10},  {8, 6, 7},  {9, 8, 1}};
  for (auto& v : verts) v = glm::normalize(v);
  for (int s = 0; s < subdivisions; ++s) {
    std::map<std::pair<uint32_t, uint32_t>, uint32_t> mid;
    auto midpoint = [&](uint32_t a, uint32_t b) {
      // The sorted pair makes edge a-b and edge b-a one key, so the two triangles on an edge share
      // its midpoint. Separate copies would be jittered differently and open cracks.
      const auto key = std::minmax(a, b);
      auto it = mid.find(key);
      if (it != mid.end()) return it->second;
      verts.push_back(glm::normalize(verts[a] + verts[b]));
      const uint32_t i = static_cast<uint32_t>(verts.size() - 1);
      mid.emplace(key, i);
      return i;
    };
    std::vector<std::array<uint32_t, 3>> next;
    for (const auto& f : faces) {
      const uint32_t ab = midpoint(f[0], f[1]);
      const uint32_t bc = midpoint(f[1], f[2]);
      const uint32_t ca = midpoint(f[2], f[0]);
      next.push_back({f[0], ab, ca});
      next.push_back({f[1], bc, ab});
      next.push_back({f[2], ca, bc});
      next.push_back({ab, bc, ca});
    }
    faces = std::move(next);
  }
  Rng rng(seed);
  // Moves whole shared vertices, so the surface stays closed. With jitter 0.2 a draw of 0 scales
  // by 0.8 and a draw of 1 by 1.2. Draws follow vertex order, so reordering the construction
  // changes the shape a seed gives.
  for (auto& v : verts) v = centre + v * radii * (1.0f + jitter * (2.0f * rng.unit() - 1.0f));
  for (const auto& f : faces) {
    Vector3 a = verts[f[0]], b = verts[f[1]], c = verts[f[2]];
    triangle(a, b, c, {a.x, -a.y}, {b.x, -b.y}, {c.x, -c.y});
  }
}

// A flat polygon facing up, with at least three corners.
void MeshBuilder::disc(Vector3 centre, float r, int segments, float phase) {
  std::vector<Vector3> ring(std::max(segments, 3));
  for (size_t k = 0; k < ring.size(); ++k) {
    const float t = phase + 2.0f * PI * static_cast<float>(k) / static_cast<float>(ring.size());
    ring[k] = centre + Vector3(r * std::cos(t), 0, r * std::sin(t));
  }
  polygon(ring, {0, 1, 0});
}

// Unlike the flat shapes, grid cells share their vertices, which makes the shading smooth. x1 and
// z1 should be greater than x0 and z0, or the winding no longer matches the upward normals.
void MeshBuilder::height_field(float x0, float z0, float x1, float z1, int nx, int nz,
                               const std::function<float(float, float)>& y, float s) {
  nx = std::max(nx, 1);
  nz = std::max(nz, 1);
  const float dx = (x1 - x0) / static_cast<float>(nx);
  const float dz = (z1 - z0) / static_cast<float>(nz);
  std::vector<uint32_t> ids((nx + 1) * (nz + 1));
  const float e = 0.01f;
  for (int j = 0; j <= nz; ++j) {
    for (int i = 0; i <= nx; ++i) {
      const float x = x0 + dx * static_cast<float>(i);
      const float z = z0 + dz * static_cast<float>(j);
      // Slopes are central differences, so the height function is also called 0.01 outside the
      // rectangle and must give sensible values there. A slope of 0.5 along x yields the normal
      // (-0.5, 1, 0) before normalising.
      const float gx = (y(x + e, z) - y(x - e, z)) / (2 * e);
      const float gz = (y(x, z + e) - y(x, z - e)) / (2 * e);
      // Stored row by row with nx + 1 vertices each: for nx = 2 the second row begins at entry 3.
      ids[j * (nx + 1) + i] = emit({x, y(x, z), z}, glm::normalize(Vector3(-gx, 1, -gz)), Vector2(x, z) * s);
    }
  }
  const bool mirrored = glm::determinant(tesmo::Matrix3(stack_.back().m)) < 0.0f;
  auto& idx = current().indices;
  for (int j = 0; j < nz; ++j) {
    for (int i = 0; i < nx; ++i) {
      const uint32_t p00 = ids[j * (nx + 1) + i];
      const uint32_t p10 = ids[j * (nx + 1) + i + 1];
      const uint32_t p01 = ids[(j + 1) * (nx + 1) + i];
      const uint32_t p11 = ids[(j + 1) * (nx + 1) + i + 1];
      if (!mirrored) {
        idx.insert(idx.end(), {p01, p11, p10, p01, p10, p00});
      } else {
        idx.insert(idx.end(), {p01, p10, p11, p01, p00, p10});
      }
    }
  }
}

bool MeshBuilder::empty() const {
  for (const auto& p : prims_) {
    if (!p.indices.empty()) return false;
  }
  return true;
}

// Moves out the primitives that have indices and empties the list, so the builder can start
// another mesh. Material, bone and matrix stack carry over to it.
std::vector<Primitive> MeshBuilder::take() {
  std::vector<Primitive> out;
  for (auto& p : prims_) {
    if (!p.indices.empty()) out.push_back(std::move(p));
  }
  prims_.clear();
  return out;
}

}  // namespace make_assets
