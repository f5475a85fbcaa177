#include "core/math/triangulator.hpp"

#include <cmath>

namespace tesmo {
namespace {

constexpr float k_epsilon = 1.1920929e-7f;
constexpr float k_pi = 3.1415927f;

float length(const Vector3& v) { return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z); }
float dot(const Vector3& a, const Vector3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
float dot(const Vector2& a, const Vector2& b) { return a.x * b.x + a.y * b.y; }

// Corner a of a quadrilateral passes when the two angles it makes with its opposite corner
// add up to more than a half turn: cutting along that diagonal keeps a reflex corner whole.
bool quad_corner_passes(std::span<const Vector3> q, size_t a) {
  const Vector3 &pa = q[a], &pp = q[(a + 3) % 4], &po = q[(a + 2) % 4], &pq = q[(a + 1) % 4];
  Vector3 dp = pp - pa, dq = pq - pa, d_o = po - pa;
  float lp = length(dp), lo = length(d_o), lq = length(dq);
  if (lp <= k_epsilon || lo <= k_epsilon || lq <= k_epsilon) return false;
  Vector3 ep(dp.x / lp, dp.y / lp, dp.z / lp);
  Vector3 eo(d_o.x / lo, d_o.y / lo, d_o.z / lo);
  Vector3 eq(dq.x / lq, dq.y / lq, dq.z / lq);
  // A dot product pushed past [-1, 1] by rounding makes acos NaN, and the comparison false.
  return std::acos(dot(ep, eo)) + std::acos(dot(eq, eo)) > k_pi;
}

void triangulate_quad(std::span<const Vector3> q, std::vector<PolygonTriangle>& out) {
  size_t a = 0;
  for (size_t i = 0; i < 4; ++i) {
    if (quad_corner_passes(q, i)) {
      a = i;
      break;
    }
  }
  out.push_back({a, (a + 1) % 4, (a + 2) % 4});
  out.push_back({a, (a + 2) % 4, (a + 3) % 4});
}

struct RingVertex {
  Vector2 position;
  size_t prev;
  size_t index;
  size_t next;
};

// Inside the triangle (p, c, q) by barycentric coordinates: the edges p-c and p-q count as
// inside, the edge c-q as outside; a degenerate triangle contains nothing.
bool inside(const Vector2& p, const Vector2& c, const Vector2& q, const Vector2& m) {
  Vector2 e0 = c - p, e1 = q - p, d = m - p;
  float d00 = dot(e0, e0), d01 = dot(e0, e1), d11 = dot(e1, e1);
  float d02 = dot(e0, d), d12 = dot(e1, d);
  float w = 1.0f / (d00 * d11 - d01 * d01);
  float v = (d00 * d12 - d01 * d02) * w;
  if (v < 0.0f) return false;
  float u = (d11 * d02 - d01 * d12) * w;
  if (u < 0.0f) return false;
  return u + v < 1.0f;
}

Vector2 project(const Vector3& p, int axis, bool positive) {
  switch (axis) {
    case 2: return positive ? Vector2(p.x, p.y) : Vector2(p.y, p.x);
    case 0: return positive ? Vector2(p.y, p.z) : Vector2(p.z, p.y);
    default: return positive ? Vector2(p.z, p.x) : Vector2(p.x, p.z);
  }
}

void ear_clip(std::span<const Vector3> points, std::vector<PolygonTriangle>& out) {
  const size_t n = points.size();
  float nx = 0, ny = 0, nz = 0;
  for (size_t i = 0; i < n; ++i) {
    const Vector3& a = points[i];
    const Vector3& b = points[(i + 1) % n];
    nx += (a.y - b.y) * (a.z + b.z);
    ny += (a.z - b.z) * (a.x + b.x);
    nz += (a.x - b.x) * (a.y + b.y);
  }
  float len = std::sqrt(nx * nx + ny * ny + nz * nz);
  if (len <= k_epsilon) return;
  nx /= len, ny /= len, nz /= len;

  int axis = 0;
  float s = nx;
  if (std::fabs(nz) > std::fabs(nx) && std::fabs(nz) > std::fabs(ny)) {
    axis = 2, s = nz;
  } else if (std::fabs(ny) > std::fabs(nx)) {
    axis = 1, s = ny;
  }

  std::vector<RingVertex> ring(n);
  for (size_t i = 0; i < n; ++i)
    ring[i] = {project(points[i], axis, s >= 0.0f), i == 0 ? n - 1 : i - 1, i, i + 1 == n ? 0 : i + 1};

  size_t remaining = n, head = 0, candidate = 0;
  // Self-intersecting boundaries and repeated corners can leave no ear at all. After as many
  // refusals in a row as corners remain, the candidate is clipped anyway (a forced ear), so the
  // polygon still ends as n - 2 triangles.
  size_t refusals = 0;
  while (remaining > 3) {
    const RingVertex& c = ring[candidate];
    size_t p = c.prev, q = c.next;
    bool blocked = false;
    if (refusals < remaining) {
      size_t m = head;
      do {
        const RingVertex& rm = ring[m];
        if (rm.index != ring[p].index && rm.index != c.index && rm.index != ring[q].index &&
            inside(ring[p].position, c.position, ring[q].position, rm.position)) {
          blocked = true;
          break;
        }
        m = rm.next;
      } while (m != head);
    }
    if (blocked) {
      ++refusals;
      candidate = q;
      continue;
    }
    refusals = 0;
    out.push_back({ring[p].index, c.index, ring[q].index});
    ring[p].next = q;
    ring[q].prev = p;
    --remaining;
    if (candidate == head) head = q;
    candidate = p;
  }
  size_t second = ring[head].next;
  out.push_back({ring[head].index, ring[second].index, ring[ring[second].next].index});
}

}  // namespace

void triangulate_polygon(std::span<const Vector3> points, std::vector<PolygonTriangle>& triangles) {
  triangles.clear();
  if (points.size() == 3) {
    triangles.push_back({0, 1, 2});
  } else if (points.size() == 4) {
    triangulate_quad(points, triangles);
  } else {
    ear_clip(points, triangles);
  }
}

}  // namespace tesmo
