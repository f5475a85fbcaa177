// Incremental convex hull: start from a tetrahedron, then add each point, replacing the faces it
// sees by a fan from the point to their horizon. Points within a small distance of a face's plane
// do not see it, so coplanar rings (the lowest ring of a measurement set) close cleanly.
#include "tools/sofa2hrir/hull.hpp"

#include <cmath>
#include <map>
#include <utility>

namespace sofa2hrir {
namespace {

Point sub(Point a, Point b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
Point cross(Point a, Point b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
double dot(Point a, Point b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

struct Face {
  std::array<uint32_t, 3> v;
  Point normal;
  double offset;
  bool alive = true;
};

Face make_face(const std::vector<Point>& p, uint32_t a, uint32_t b, uint32_t c, Point inside) {
  Face f{{a, b, c}, cross(sub(p[b], p[a]), sub(p[c], p[a])), 0.0};
  f.offset = dot(f.normal, p[a]);
  if (dot(f.normal, inside) - f.offset > 0) {  // wind outwards
    std::swap(f.v[1], f.v[2]);
    f.normal = {-f.normal.x, -f.normal.y, -f.normal.z};
    f.offset = -f.offset;
  }
  const double len = std::sqrt(dot(f.normal, f.normal));
  if (len > 0) {
    f.normal = {f.normal.x / len, f.normal.y / len, f.normal.z / len};
    f.offset /= len;
  }
  return f;
}

}  // namespace

std::vector<std::array<uint32_t, 3>> convex_hull(const std::vector<Point>& p) {
  // Far below the height of any measured direction over its neighbours' plane, far above rounding.
  constexpr double EPS = 1e-5;
  const uint32_t n = static_cast<uint32_t>(p.size());
  if (n < 4) return {};
  // A first tetrahedron spread as wide as the points allow: the extreme point along x, the point
  // farthest from it, the one farthest from their line, the one farthest from their plane.
  auto farthest = [&](auto&& distance) {
    uint32_t best = 0;
    double best_d = -1;
    for (uint32_t i = 0; i < n; ++i)
      if (const double d = distance(p[i]); d > best_d) best_d = d, best = i;
    return std::pair(best, best_d);
  };
  const uint32_t i0 = farthest([](Point a) { return -a.x; }).first;
  const uint32_t i1 = farthest([&](Point a) { return dot(sub(a, p[i0]), sub(a, p[i0])); }).first;
  const auto [i2, line_d] = farthest([&](Point a) {
    const Point c = cross(sub(p[i1], p[i0]), sub(a, p[i0]));
    return dot(c, c);
  });
  const auto [i3, plane_d] = farthest([&, i2 = i2](Point a) {
    return std::fabs(dot(cross(sub(p[i1], p[i0]), sub(p[i2], p[i0])), sub(a, p[i0])));
  });
  if (line_d < EPS || plane_d < EPS) return {};
  const Point inside{(p[i0].x + p[i1].x + p[i2].x + p[i3].x) / 4, (p[i0].y + p[i1].y + p[i2].y + p[i3].y) / 4,
                     (p[i0].z + p[i1].z + p[i2].z + p[i3].z) / 4};
  std::vector<Face> faces{make_face(p, i0, i1, i2, inside), make_face(p, i0, i1, i3, inside),
                          make_face(p, i0, i2, i3, inside), make_face(p, i1, i2, i3, inside)};

  // A fixed shuffle: adding the points of one ring after another would build long slivers first.
  std::vector<uint32_t> order(n);
  for (uint32_t i = 0; i < n; ++i) order[i] = i;
  uint64_t state = 0x9E3779B97F4A7C15ull;
  for (uint32_t i = n - 1; i > 0; --i) {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    std::swap(order[i], order[(state >> 33) % (i + 1)]);
  }
  for (uint32_t k : order) {
    if (k == i0 || k == i1 || k == i2 || k == i3) continue;
    std::vector<size_t> visible;
    for (size_t f = 0; f < faces.size(); ++f)
      if (faces[f].alive && dot(faces[f].normal, p[k]) - faces[f].offset > EPS) visible.push_back(f);
    if (visible.empty()) continue;  // inside, or on the hull's surface
    // Directed edges of the visible faces; an edge whose twin is not among them is on the horizon.
    std::map<std::pair<uint32_t, uint32_t>, int> edges;
    for (size_t f : visible) {
      faces[f].alive = false;
      const auto& v = faces[f].v;
      for (int e = 0; e < 3; ++e) edges[{v[e], v[(e + 1) % 3]}]++;
    }
    for (const auto& [edge, count] : edges) {
      if (edges.count({edge.second, edge.first})) continue;
      faces.push_back(make_face(p, edge.first, edge.second, k, inside));
    }
  }
  std::vector<std::array<uint32_t, 3>> out;
  for (const Face& f : faces)
    if (f.alive) out.push_back(f.v);
  return out;
}

}  // namespace sofa2hrir
