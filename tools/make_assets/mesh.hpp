// Geometry of the generated models: faces and simple solids gathered per material, in the
// model's own frame (metres, y up). Faces are flat-shaded unless a solid says otherwise, which
// gives the low-poly look, and every face is wound counter-clockwise seen from outside.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "core/math/types.hpp"

namespace make_assets {

constexpr float PI = 3.14159265358979f;

using tesmo::Matrix4;
using tesmo::UnitQuaternion;
using tesmo::Vector2;
using tesmo::Vector3;
using tesmo::Vector4;

struct Vertex {
  Vector3 position{0.0f};
  Vector3 normal{0.0f, 1.0f, 0.0f};
  Vector2 uv{0.0f};
  uint8_t joint = 0;  // skinned models bind every vertex wholly to one bone
};

struct Primitive {
  int material = 0;
  std::vector<Vertex> vertices;
  std::vector<uint32_t> indices;
};

// How a solid's faces take texture coordinates: u runs along the face, v downwards from
// `v_origin` (image rows go down, heights go up), both in metres divided by the tile size.
struct UvScale {
  float su = 1.0f;
  float sv = 1.0f;
  float v_origin = 0.0f;
  float u_origin = 0.0f;
};

enum BoxFace : unsigned {
  FACE_XP = 1,
  FACE_XN = 2,
  FACE_YP = 4,
  FACE_YN = 8,
  FACE_ZP = 16,
  FACE_ZN = 32,
  FACES_ALL = 63,
  FACES_NO_BOTTOM = 63 & ~8u,
};

class MeshBuilder {
 public:
  MeshBuilder();

  MeshBuilder& use(int material);
  MeshBuilder& joint(uint8_t bone);

  // Transforms apply to everything emitted until the matching pop.
  void push(const Matrix4& m);
  void push_translate(Vector3 t);
  void push_yaw(Vector3 t, float yaw);  // translate, then turn about +y
  void pop();

  void triangle(Vector3 a, Vector3 b, Vector3 c, Vector2 ta = {}, Vector2 tb = {}, Vector2 tc = {});
  // Corners a, b, c, d counter-clockwise from the front; uv of a..d given.
  void quad(Vector3 a, Vector3 b, Vector3 c, Vector3 d, Vector2 ta, Vector2 tb, Vector2 tc, Vector2 td);
  // Same, with texture coordinates in metres along a->b and a->d.
  void quad(Vector3 a, Vector3 b, Vector3 c, Vector3 d, float uv_scale = 1.0f);
  // A quad turned to face `toward` whichever way its corners run (metric uvs).
  void quad_toward(Vector3 a, Vector3 b, Vector3 c, Vector3 d, Vector3 toward, float uv_scale = 1.0f);
  // A flat polygon (convex or not) in one plane, facing `normal`.
  void polygon(std::span<const Vector3> points, Vector3 normal, float uv_scale = 1.0f);

  void box(Vector3 lo, Vector3 hi, UvScale uv = {}, unsigned faces = FACES_ALL);
  // A box along the segment p0..p1, `w` wide and `h` high across it.
  void beam(Vector3 p0, Vector3 p1, float w, float h);

  // Extrudes a simple polygon given in the (u, v) plane through `origin` along `along` (a
  // vector, its length the depth). Any orientation of the outline works.
  void extrude(std::span<const Vector2> outline, Vector3 origin, Vector3 u_axis, Vector3 v_axis, Vector3 along,
               bool caps = true, float uv_scale = 1.0f);
  // Outline in (z, y), extruded along x from x0 to x1; outline in (x, z), extruded up from y0 to y1.
  void prism_x(std::span<const Vector2> zy, float x0, float x1, bool caps = true, float uv_scale = 1.0f);
  void prism_y(std::span<const Vector2> xz, float y0, float y1, bool caps = true, float uv_scale = 1.0f);

  // Upright (about +y) round solids; `smooth` gives rounded side normals instead of facets.
  void frustum(Vector3 base, float r0, float r1, float h, int segments, bool smooth = false, bool cap_bottom = true,
               bool cap_top = true, float phase = 0.0f);
  void cylinder(Vector3 base, float r, float h, int segments, bool smooth = false, bool caps = true) {
    frustum(base, r, r, h, segments, smooth, caps, caps);
  }
  // A cylinder lying along the x axis, centred on `centre`, `length` long.
  void cylinder_x(Vector3 centre, float r, float length, int segments, bool smooth = false);
  void cylinder_z(Vector3 centre, float r, float length, int segments, bool smooth = false);
  // A faceted, lumpy ellipsoid (foliage, bags): a subdivided icosahedron whose corners move
  // by up to `jitter` of the radius, drawn from `seed`.
  void blob(Vector3 centre, Vector3 radii, uint32_t seed, float jitter, int subdivisions = 1);
  // A disc facing +y (before the transform).
  void disc(Vector3 centre, float r, int segments, float phase = 0.0f);
  // A smooth height field over [x0, x1] x [z0, z1] with nx by nz cells.
  void height_field(float x0, float z0, float x1, float z1, int nx, int nz, const std::function<float(float, float)>& y,
                    float uv_scale = 1.0f);

  bool empty() const;
  std::vector<Primitive> take();

 private:
  struct Frame {
    Matrix4 m;
    tesmo::Matrix3 n;
  };
  Primitive& current();
  uint32_t emit(Vector3 p, Vector3 n, Vector2 uv);

  std::vector<Primitive> prims_;
  std::vector<Frame> stack_;
  int material_ = 0;
  uint8_t joint_ = 0;
};

// Rotation about +y by `yaw` radians, as the city turns its models.
Matrix4 yaw_matrix(float yaw);

// Small deterministic random source for jitter and patterns (32-bit xorshift).
class Rng {
 public:
  explicit Rng(uint32_t seed) : x_(seed ? seed : 0x9e3779b9u) {}
  uint32_t next() {
    x_ ^= x_ << 13;
    x_ ^= x_ >> 17;
    x_ ^= x_ << 5;
    return x_;
  }
  // Uniform in [0, 1).
  float unit() { return static_cast<float>(next() >> 8) * (1.0f / 16777216.0f); }
  float range(float lo, float hi) { return lo + (hi - lo) * unit(); }
  int below(int n) { return n <= 0 ? 0 : static_cast<int>(next() % static_cast<uint32_t>(n)); }

 private:
  uint32_t x_;
};

}  // namespace make_assets
