#include "scene/physics/world3d.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <mutex>

#include <btBulletDynamicsCommon.h>
#include <BulletCollision/CollisionDispatch/btCompoundCompoundCollisionAlgorithm.h>
#include <BulletCollision/CollisionShapes/btHeightfieldTerrainShape.h>
#include <HACD/hacdHACD.h>
#include <LinearMath/btConvexHullComputer.h>

#include "core/prefetch.hpp"
#include "scene/graph/node_memory.hpp"
#include "scene/graph/physics.hpp"
#include "scene/physics/native_parts_impl.hpp"

namespace tesmo {

// A primitive shape lies in the node memory beside the others, like the bodies: Bullet reads it
// for its body's bounds at every step and for every contact. Other shapes come from the heap.
struct ShapeRelease {
  std::size_t size = 0;  // of a shape in the node memory; 0 for one from the heap
  void operator()(btCollisionShape* shape) const noexcept {
    if (size == 0) {
      delete shape;
      return;
    }
    shape->~btCollisionShape();
    free_node_memory(shape, size, alignof(btCollisionShape));
  }
};
using ShapePointer = std::unique_ptr<btCollisionShape, ShapeRelease>;

// A collider's Bullet shape and everything it points into.
struct BulletShape {
  ShapePointer shape;
  std::vector<std::unique_ptr<btCollisionShape>> parts;
  std::unique_ptr<btTriangleIndexVertexArray> mesh;
  std::vector<btScalar> vertices;
  std::vector<int> indices;
  std::vector<float> heights;
  std::vector<bool> removed_cells;
  Isometry3 offset;  // of the shape in the collider's frame
  float volume = 0.0f;
  size_t convex_parts = 1;
};

namespace {

constexpr float WORLD3D_PI = 3.14159265358979323846f;
// Bullet's margin rounds boxes, cylinders and cones from inside and grows hulls and triangles
// outward: small margins keep resting heights where the shapes say.
constexpr btScalar DEFAULT_MARGIN = 0.04f;
constexpr btScalar THIN_MARGIN = 0.001f;
// HACD's run time grows fast with the mesh: beyond this one convex hull stands in.
constexpr size_t MAX_DECOMPOSED_TRIANGLES = 5000;
constexpr size_t MAX_CONVEX_PARTS = 1024;
// Shapes this close count as touching when a sleeper's support goes or moves.
constexpr btScalar CONTACT_SLACK = 0.05f;

btVector3 bt(const Vector3& v) { return btVector3(v.x, v.y, v.z); }
Vector3 from_bt(const btVector3& v) { return Vector3(v.x(), v.y(), v.z()); }
btQuaternion bt(const UnitQuaternion& q) { return btQuaternion(q.x, q.y, q.z, q.w); }
UnitQuaternion from_bt(const btQuaternion& q) { return UnitQuaternion(q.w(), q.x(), q.y(), q.z()); }
btTransform bt(const Isometry3& a) { return btTransform(bt(a.rotation), bt(a.translation)); }
Isometry3 from_bt(const btTransform& t) { return Isometry3{from_bt(t.getOrigin()), from_bt(t.getRotation())}; }

using native_parts::native_handle;
using native_parts::pool_handle;
using native_parts::sanitized;

float sanitized_scale(float v) { return sanitize::clamp_or(v, -sanitize::MAX_QUANTITY, sanitize::MAX_QUANTITY, 0.0f); }

bool size_ok(float v) { return sanitize::bounded(v) && v >= 0.0f; }
bool point_ok(const Vector3& v) { return sanitize::bounded(v); }

float margin_for(float smallest) { return std::min(DEFAULT_MARGIN, 0.2f * smallest); }

// The rotation that turns +Y onto `direction` (unit).
UnitQuaternion rotation_from_y(const Vector3& direction) {
  const Vector3 y(0.0f, 1.0f, 0.0f);
  const float c = glm::dot(y, direction);
  if (c > 0.999999f) return UnitQuaternion(1.0f, 0.0f, 0.0f, 0.0f);
  if (c < -0.999999f) return UnitQuaternion(0.0f, 1.0f, 0.0f, 0.0f);
  const Vector3 axis = glm::normalize(glm::cross(y, direction));
  return glm::angleAxis(std::acos(c), axis);
}

// The volume of the convex hull of the points (0 for flat or degenerate sets).
float hull_volume(const std::vector<btVector3>& points) {
  if (points.size() < 4) return 0.0f;
  btConvexHullComputer hull;
  hull.compute(&points[0].x(), sizeof(btVector3), static_cast<int>(points.size()), 0.0f, 0.0f);
  double volume = 0.0;
  for (int f = 0; f < hull.faces.size(); ++f) {
    const btConvexHullComputer::Edge* first = &hull.edges[hull.faces[f]];
    const btVector3& a = hull.vertices[first->getSourceVertex()];
    const btConvexHullComputer::Edge* e = first->getNextEdgeOfFace();
    while (e->getTargetVertex() != first->getSourceVertex()) {
      const btVector3& b = hull.vertices[e->getSourceVertex()];
      const btVector3& c = hull.vertices[e->getTargetVertex()];
      volume += static_cast<double>(a.dot(b.cross(c)));
      e = e->getNextEdgeOfFace();
    }
  }
  return static_cast<float>(std::fabs(volume) / 6.0);
}

std::unique_ptr<btConvexHullShape> make_hull(const std::vector<btVector3>& points) {
  auto hull = std::make_unique<btConvexHullShape>(&points[0].x(), static_cast<int>(points.size()), sizeof(btVector3));
  hull->setMargin(THIN_MARGIN);
  hull->optimizeConvexHull();
  return hull;
}

// A height field whose removed cells give no triangles: the holes of a terrain.
class HoledHeightfield final : public btHeightfieldTerrainShape {
 public:
  HoledHeightfield(int columns, int rows, const float* heights, float min_height, float max_height,
                   const std::vector<bool>* removed)
      : btHeightfieldTerrainShape(columns, rows, heights, min_height, max_height, 1, false), removed_(removed) {}

  void processAllTriangles(btTriangleCallback* callback, const btVector3& aabb_min,
                           const btVector3& aabb_max) const override {
    btVector3 local_min = aabb_min * btVector3(1.0f / m_localScaling.x(), 1.0f, 1.0f / m_localScaling.z());
    btVector3 local_max = aabb_max * btVector3(1.0f / m_localScaling.x(), 1.0f, 1.0f / m_localScaling.z());
    local_min += m_localOrigin;
    local_max += m_localOrigin;
    int q_min[3];
    int q_max[3];
    quantizeWithClamp(q_min, local_min, 0);
    quantizeWithClamp(q_max, local_max, 1);
    // An AABB between two grid points still touches the cells on both sides.
    for (int i = 0; i < 3; ++i) {
      --q_min[i];
      ++q_max[i];
    }
    const int start_x = std::max(q_min[0], 0);
    const int end_x = std::min(q_max[0], m_heightStickWidth - 1);
    const int start_z = std::max(q_min[2], 0);
    const int end_z = std::min(q_max[2], m_heightStickLength - 1);
    const int cells_per_row = m_heightStickWidth - 1;
    for (int z = start_z; z < end_z; ++z) {
      for (int x = start_x; x < end_x; ++x) {
        const size_t cell = static_cast<size_t>(z) * cells_per_row + x;
        if (!removed_->empty() && (*removed_)[cell]) continue;
        btVector3 v[3];
        getVertex(x, z, v[0]);
        getVertex(x, z + 1, v[1]);
        getVertex(x + 1, z + 1, v[2]);
        callback->processTriangle(v, 2 * x, z);
        getVertex(x, z, v[0]);
        getVertex(x + 1, z + 1, v[1]);
        getVertex(x + 1, z, v[2]);
        callback->processTriangle(v, 2 * x + 1, z);
      }
    }
  }

 private:
  const std::vector<bool>* removed_;
};

struct ShapeBuilder {
  BulletShape& out;

  template <class Shape, class... Args>
  Shape& primitive(Args&&... args) {
    static_assert(alignof(Shape) == alignof(btCollisionShape));
    auto* made = new (allocate_node_memory(sizeof(Shape), alignof(Shape))) Shape(std::forward<Args>(args)...);
    out.shape = ShapePointer(made, ShapeRelease{sizeof(Shape)});
    return *made;
  }
  template <class Shape>
  void own(std::unique_ptr<Shape> shape) {
    out.shape = ShapePointer(shape.release());
  }

  bool operator()(const shape3d::Ball& s) {
    if (!size_ok(s.radius)) return false;
    primitive<btSphereShape>(s.radius);
    out.volume = 4.0f / 3.0f * WORLD3D_PI * s.radius * s.radius * s.radius;
    return true;
  }
  bool operator()(const shape3d::Cylinder& s) {
    if (!size_ok(s.half_height) || !size_ok(s.radius)) return false;
    primitive<btCylinderShape>(btVector3(s.radius, s.half_height, s.radius))
        .setMargin(margin_for(std::min(s.radius, s.half_height)));
    out.volume = WORLD3D_PI * s.radius * s.radius * 2.0f * s.half_height;
    return true;
  }
  bool operator()(const shape3d::Cone& s) {
    if (!size_ok(s.half_height) || !size_ok(s.radius)) return false;
    primitive<btConeShape>(s.radius, 2.0f * s.half_height).setMargin(margin_for(std::min(s.radius, s.half_height)));
    out.volume = WORLD3D_PI * s.radius * s.radius * 2.0f * s.half_height / 3.0f;
    return true;
  }
  bool operator()(const shape3d::Cuboid& s) {
    const Vector3& h = s.half_extents;
    if (!size_ok(h.x) || !size_ok(h.y) || !size_ok(h.z)) return false;
    const float smallest = std::min({h.x, h.y, h.z});
    // The margin sits inside a box: set it before the extents are taken again.
    primitive<btBoxShape>(btVector3(h.x, h.y, h.z)).setMargin(margin_for(smallest));
    out.volume = 8.0f * h.x * h.y * h.z;
    return true;
  }
  bool operator()(const shape3d::Capsule& s) {
    if (!point_ok(s.a) || !point_ok(s.b) || !size_ok(s.radius)) return false;
    const Vector3 axis = s.b - s.a;
    const float length = glm::length(axis);
    out.offset.translation = (s.a + s.b) * 0.5f;
    if (length < 1.0e-6f) {
      primitive<btSphereShape>(s.radius);
    } else {
      out.offset.rotation = rotation_from_y(axis / length);
      primitive<btCapsuleShape>(s.radius, length);
    }
    out.volume = WORLD3D_PI * s.radius * s.radius * length + 4.0f / 3.0f * WORLD3D_PI * s.radius * s.radius * s.radius;
    return true;
  }
  bool operator()(const shape3d::Segment& s) {
    if (!point_ok(s.a) || !point_ok(s.b)) return false;
    own(make_hull({bt(s.a), bt(s.b)}));
    return true;
  }
  bool operator()(const shape3d::Triangle& s) {
    if (!point_ok(s.a) || !point_ok(s.b) || !point_ok(s.c)) return false;
    own(make_hull({bt(s.a), bt(s.b), bt(s.c)}));
    return true;
  }
  bool operator()(const shape3d::TriMesh& s) {
    if (s.vertices.empty() || s.triangles.empty()) return false;
    for (const Vector3& v : s.vertices)
      if (!point_ok(v)) return false;
    out.vertices.reserve(s.vertices.size() * 3);
    for (const Vector3& v : s.vertices) out.vertices.insert(out.vertices.end(), {v.x, v.y, v.z});
    out.indices.reserve(s.triangles.size() * 3);
    for (const auto& t : s.triangles) {
      for (uint32_t i : t) {
        if (i >= s.vertices.size()) return false;
        out.indices.push_back(static_cast<int>(i));
      }
    }
    out.mesh = std::make_unique<btTriangleIndexVertexArray>(
        static_cast<int>(s.triangles.size()), out.indices.data(), 3 * static_cast<int>(sizeof(int)),
        static_cast<int>(s.vertices.size()), out.vertices.data(), 3 * static_cast<int>(sizeof(btScalar)));
    own(std::make_unique<btBvhTriangleMeshShape>(out.mesh.get(), true));
    return true;
  }
  bool operator()(const shape3d::HeightField& s) {
    const uint32_t rows = s.rows;
    const uint32_t columns = s.columns;
    if (rows < 2 || columns < 2 || static_cast<uint64_t>(rows) * columns != s.heights.size()) return false;
    if (!s.removed_cells.empty() && s.removed_cells.size() != static_cast<uint64_t>(rows - 1) * (columns - 1))
      return false;
    if (!sanitize::bounded(s.scale) || s.scale.x == 0.0f || s.scale.z == 0.0f) return false;
    if (rows > (1u << 24) / columns) return false;
    // Negative spans mirror the grid; Bullet takes positive spacings only.
    const bool flip_x = s.scale.x < 0.0f;
    const bool flip_z = s.scale.z < 0.0f;
    out.heights.resize(s.heights.size());
    float lowest = 0.0f;
    float highest = 0.0f;
    for (uint32_t r = 0; r < rows; ++r) {
      for (uint32_t c = 0; c < columns; ++c) {
        const uint32_t sr = flip_z ? rows - 1 - r : r;
        const uint32_t sc = flip_x ? columns - 1 - c : c;
        const float h = s.heights[static_cast<size_t>(sr) * columns + sc] * s.scale.y;
        if (!sanitize::bounded(h)) return false;
        out.heights[static_cast<size_t>(r) * columns + c] = h;
        if (r == 0 && c == 0) lowest = highest = h;
        lowest = std::min(lowest, h);
        highest = std::max(highest, h);
      }
    }
    if (!s.removed_cells.empty()) {
      out.removed_cells.resize(s.removed_cells.size());
      for (uint32_t r = 0; r + 1 < rows; ++r)
        for (uint32_t c = 0; c + 1 < columns; ++c) {
          const uint32_t sr = flip_z ? rows - 2 - r : r;
          const uint32_t sc = flip_x ? columns - 2 - c : c;
          out.removed_cells[static_cast<size_t>(r) * (columns - 1) + c] =
              s.removed_cells[static_cast<size_t>(sr) * (columns - 1) + sc];
        }
    }
    auto field = std::make_unique<HoledHeightfield>(static_cast<int>(columns), static_cast<int>(rows),
                                                    out.heights.data(), lowest, highest, &out.removed_cells);
    field->setLocalScaling(btVector3(std::fabs(s.scale.x) / static_cast<float>(columns - 1), 1.0f,
                                     std::fabs(s.scale.z) / static_cast<float>(rows - 1)));
    // Bullet centres the field on the middle of its height range.
    out.offset.translation = Vector3(0.0f, (lowest + highest) * 0.5f, 0.0f);
    own(std::move(field));
    return true;
  }
  bool operator()(const shape3d::ConvexDecomposition& s) {
    if (s.vertices.empty() || s.triangles.empty()) return false;
    for (const Vector3& v : s.vertices)
      if (!point_ok(v)) return false;
    for (const auto& t : s.triangles)
      for (uint32_t i : t)
        if (i >= s.vertices.size()) return false;
    std::vector<std::vector<btVector3>> hulls = decompose(s);
    if (hulls.empty()) return false;
    auto compound = std::make_unique<btCompoundShape>(false, static_cast<int>(hulls.size()));
    for (const auto& points : hulls) {
      out.volume += hull_volume(points);
      auto hull = make_hull(points);
      compound->addChildShape(btTransform::getIdentity(), hull.get());
      out.parts.push_back(std::move(hull));
    }
    out.convex_parts = hulls.size();
    own(std::move(compound));
    return true;
  }

  // HACD's parts; one hull of every point when HACD cannot take the mesh.
  static std::vector<std::vector<btVector3>> decompose(const shape3d::ConvexDecomposition& s) {
    std::vector<std::vector<btVector3>> hulls;
    std::vector<HACD::Vec3<HACD::Real>> points;
    points.reserve(s.vertices.size());
    for (const Vector3& v : s.vertices) points.emplace_back(v.x, v.y, v.z);
    // Degenerate triangles (a corner repeated) break HACD's mesh graph.
    std::vector<HACD::Vec3<long>> triangles;
    for (const auto& t : s.triangles)
      if (t[0] != t[1] && t[1] != t[2] && t[0] != t[2]) triangles.emplace_back(t[0], t[1], t[2]);
    const bool usable = points.size() >= 4 && triangles.size() >= 4 && triangles.size() <= MAX_DECOMPOSED_TRIANGLES &&
                        hull_volume(all_points(s)) > 1.0e-9f;
    if (usable) {
      HACD::HACD hacd;
      hacd.SetPoints(points.data());
      hacd.SetNPoints(points.size());
      hacd.SetTriangles(triangles.data());
      hacd.SetNTriangles(triangles.size());
      // HACD works on the mesh scaled to this size: the concavity 0.01 of the whole size.
      hacd.SetScaleFactor(1000.0);
      hacd.SetConcavity(0.01 * 1000.0);
      hacd.SetCompacityWeight(0.05);
      hacd.SetVolumeWeight(0.05);
      hacd.SetNClusters(1);
      hacd.SetNVerticesPerCH(64);
      // Without the extra points a low-poly mesh measures no concavity and stays one hull.
      hacd.SetAddExtraDistPoints(true);
      hacd.SetAddNeighboursDistPoints(false);
      hacd.SetAddFacesPoints(true);
      if (hacd.Compute()) {
        const size_t count = std::min(hacd.GetNClusters(), MAX_CONVEX_PARTS);
        for (size_t c = 0; c < count; ++c) {
          const size_t n_points = hacd.GetNPointsCH(c);
          const size_t n_triangles = hacd.GetNTrianglesCH(c);
          if (n_points == 0) continue;
          std::vector<HACD::Vec3<HACD::Real>> hull_points(n_points);
          std::vector<HACD::Vec3<long>> hull_triangles(std::max<size_t>(n_triangles, 1));
          hacd.GetCH(c, hull_points.data(), hull_triangles.data());
          std::vector<btVector3> hull;
          hull.reserve(n_points);
          for (const auto& p : hull_points)
            hull.emplace_back(static_cast<btScalar>(p.X()), static_cast<btScalar>(p.Y()), static_cast<btScalar>(p.Z()));
          hulls.push_back(std::move(hull));
        }
      }
    }
    if (hulls.empty()) hulls.push_back(all_points(s));
    return hulls;
  }

  static std::vector<btVector3> all_points(const shape3d::ConvexDecomposition& s) {
    std::vector<btVector3> out;
    out.reserve(s.vertices.size());
    for (const Vector3& v : s.vertices) out.push_back(bt(v));
    return out;
  }
};

std::unique_ptr<BulletShape> build_shape(const ShapeDescription3D& description, NativeColliderInfo* info) {
  auto out = std::make_unique<BulletShape>();
  if (!std::visit(ShapeBuilder{*out}, description)) return nullptr;
  out->shape->setUserPointer(info);
  return out;
}

const NativeColliderInfo* info_of(const btCollisionObjectWrapper* wrapper) {
  // A body that is one collider's own shape carries that collider's information itself.
  if (void* p = wrapper->getCollisionObject()->getUserPointer()) return static_cast<const NativeColliderInfo*>(p);
  for (; wrapper; wrapper = wrapper->m_parent)
    if (void* p = wrapper->getCollisionShape()->getUserPointer()) return static_cast<const NativeColliderInfo*>(p);
  return nullptr;
}

// Sensors touch nothing, and two colliders meet only when both their groups pass both ways.
bool colliders_meet(const NativeColliderInfo* ia, const NativeColliderInfo* ib) {
  if (!ia || !ib) return true;
  return !ia->sensor && !ib->sensor && ia->collision_groups.test(ib->collision_groups) &&
         ia->solver_groups.test(ib->solver_groups);
}

// A body that is one collider's own shape carries a summary of that collider's information
// beside its user pointer, in its third user index, and the collider's friction and restitution
// as its own: the dispatcher and the contact callback then read no collider record, which lies
// apart from the bodies and would cost a cache miss each for every pair at every step. The
// filter bit is set also for a body without collider information, which meets everything.
constexpr int FILTER_OPEN = 1;        // no sensor, and groups of every bit both ways
constexpr int MATERIAL_ON_BODY = 2;   // the body's friction and restitution are the collider's
constexpr int FRICTION_RULE_SHIFT = 4;
constexpr int RESTITUTION_RULE_SHIFT = 8;
constexpr int RULE_MASK = 0xf;
// Bullet's own friction and restitution of a body, which it combines by product before the
// contact callback overrides them; a body that carries no collider material keeps them.
constexpr btScalar BULLET_FRICTION = 0.5f;
constexpr btScalar BULLET_RESTITUTION = 0.0f;

bool filter_open(const NativeColliderInfo* info) {
  if (!info) return true;
  const InteractionGroups all{BitMask::all(), BitMask::all()};
  return !info->sensor && info->collision_groups == all && info->solver_groups == all;
}

void set_filter_source(btCollisionObject& body, NativeColliderInfo* info) {
  body.setUserPointer(info);
  int summary = filter_open(info) ? FILTER_OPEN : 0;
  const auto fits = [](CoefficientCombineRule rule) { return static_cast<uint32_t>(rule) <= RULE_MASK; };
  if (info && fits(info->material.friction_combine_rule) && fits(info->material.restitution_combine_rule)) {
    summary |= MATERIAL_ON_BODY | (static_cast<int>(info->material.friction_combine_rule) << FRICTION_RULE_SHIFT) |
               (static_cast<int>(info->material.restitution_combine_rule) << RESTITUTION_RULE_SHIFT);
    body.setFriction(info->material.friction);
    body.setRestitution(info->material.restitution);
  } else {
    body.setFriction(BULLET_FRICTION);
    body.setRestitution(BULLET_RESTITUTION);
  }
  body.setUserIndex3(summary);
}

bool material_on_body(const btCollisionObject* o) { return (o->getUserIndex3() & MATERIAL_ON_BODY) != 0; }
CoefficientCombineRule rule_at(const btCollisionObject* o, int shift) {
  return static_cast<CoefficientCombineRule>((o->getUserIndex3() >> shift) & RULE_MASK);
}

// Shapes without collider information (a body's compound, the hulls of a decomposition) leave
// the test to their children or their parent.
bool child_pair_allowed(const btCollisionShape* a, const btCollisionShape* b) {
  return colliders_meet(static_cast<const NativeColliderInfo*>(a->getUserPointer()),
                        static_cast<const NativeColliderInfo*>(b->getUserPointer()));
}

bool contact_added(btManifoldPoint& point, const btCollisionObjectWrapper* a, int, int,
                   const btCollisionObjectWrapper* b, int, int) {
  const btCollisionObject* oa = a->getCollisionObject();
  const btCollisionObject* ob = b->getCollisionObject();
  if (material_on_body(oa) && material_on_body(ob)) {
    point.m_combinedFriction = combine_coefficients(oa->getFriction(), rule_at(oa, FRICTION_RULE_SHIFT),
                                                    ob->getFriction(), rule_at(ob, FRICTION_RULE_SHIFT));
    point.m_combinedRestitution = combine_coefficients(oa->getRestitution(), rule_at(oa, RESTITUTION_RULE_SHIFT),
                                                       ob->getRestitution(), rule_at(ob, RESTITUTION_RULE_SHIFT));
    return true;
  }
  const NativeColliderInfo* ia = info_of(a);
  const NativeColliderInfo* ib = info_of(b);
  if (!ia || !ib) {
    // Bullet combined the bodies' own values, which are the colliders' on a body that carries
    // them: the contact keeps what Bullet's defaults give.
    if (material_on_body(oa) || material_on_body(ob)) {
      point.m_combinedFriction = BULLET_FRICTION * BULLET_FRICTION;
      point.m_combinedRestitution = BULLET_RESTITUTION * BULLET_RESTITUTION;
    }
    return false;
  }
  point.m_combinedFriction = combine_coefficients(ia->material.friction, ia->material.friction_combine_rule,
                                                  ib->material.friction, ib->material.friction_combine_rule);
  point.m_combinedRestitution =
      combine_coefficients(ia->material.restitution, ia->material.restitution_combine_rule, ib->material.restitution,
                           ib->material.restitution_combine_rule);
  return true;
}

void install_callbacks() {
  static std::once_flag once;
  std::call_once(once, [] {
    gContactAddedCallback = &contact_added;
    gCompoundChildShapePairCallback = &child_pair_allowed;
    gCompoundCompoundChildShapePairCallback = &child_pair_allowed;
  });
}

// Every element finite and at most 1e18 in size: Bullet's quaternion of such a basis is
// finite (the root it takes is of at least 1, and nothing it divides or multiplies overflows).
bool moderate(const btMatrix3x3& m) {
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c)
      if (!(std::fabs(m[r][c]) <= 1.0e18f)) return false;
  return true;
}

Matrix3 from_bt(const btMatrix3x3& m) {
  Matrix3 out;
  for (int c = 0; c < 3; ++c)
    for (int r = 0; r < 3; ++r) out[c][r] = m[r][c];
  return out;
}

}  // namespace

// Two colliders that are each their body's whole shape (see BodyOps3D::choose_shape) meet
// here only: the compound callbacks that test the children of compounds never see them.
class ColliderDispatcher final : public btCollisionDispatcher {
 public:
  using btCollisionDispatcher::btCollisionDispatcher;

  bool needsCollision(const btCollisionObject* a, const btCollisionObject* b) override {
    if (!btCollisionDispatcher::needsCollision(a, b)) return false;
    if ((a->getUserIndex3() & b->getUserIndex3() & FILTER_OPEN) != 0) return true;
    return colliders_meet(static_cast<const NativeColliderInfo*>(a->getUserPointer()),
                          static_cast<const NativeColliderInfo*>(b->getUserPointer()));
  }
};

// ---- The engine and the sets.

struct NativeWorld3D::Engine {
  std::unique_ptr<btDefaultCollisionConfiguration> configuration;
  std::unique_ptr<ColliderDispatcher> dispatcher;
  std::unique_ptr<btDbvtBroadphase> broadphase;
  std::unique_ptr<btSequentialImpulseConstraintSolver> solver;
  std::unique_ptr<btDiscreteDynamicsWorld> world;
  Vector3 gravity{0.0f};
  // The dynamic bodies of the step under way and where each was before it; kept so a step
  // allocates nothing.
  struct Before {
    btRigidBody* body;
    btTransform transform;
  };
  std::vector<Before> before;
  std::vector<NativeRigidBody3D*> velocity_based;

  Engine() {
    install_callbacks();
    btDefaultCollisionConstructionInfo info;
    // The pools grow on demand: small ones keep an idle world cheap.
    info.m_defaultMaxPersistentManifoldPoolSize = 1024;
    info.m_defaultMaxCollisionAlgorithmPoolSize = 1024;
    configuration = std::make_unique<btDefaultCollisionConfiguration>(info);
    dispatcher = std::make_unique<ColliderDispatcher>(configuration.get());
    broadphase = std::make_unique<btDbvtBroadphase>();
    solver = std::make_unique<btSequentialImpulseConstraintSolver>();
    world = std::make_unique<btDiscreteDynamicsWorld>(dispatcher.get(), broadphase.get(), solver.get(),
                                                      configuration.get());
    world->setGravity(btVector3(0, 0, 0));
  }

  // Drops every cached contact of the body, so changed filters and shapes take effect at once.
  void forget_contacts(btRigidBody* body) {
    if (body->getBroadphaseHandle())
      world->getPairCache()->cleanProxyFromPairs(body->getBroadphaseHandle(), dispatcher.get());
  }

  // Wakes every sleeping body that `probe` touches where it stands now (`own` aside). With
  // `sleepers_only` false every other body is tested, and the result tells whether any touches.
  bool wake_touching(btCollisionObject& probe, const btCollisionObject* own, bool sleepers_only) {
    struct Touching final : btCollisionWorld::ContactResultCallback {
      const btCollisionObject* self = nullptr;
      const btCollisionObject* own = nullptr;
      bool sleepers_only = true;
      bool any = false;

      bool other(const btCollisionObject* o) const { return o != self && o != own; }
      static bool sleeper(const btCollisionObject* o) {
        return !o->isStaticObject() && o->getActivationState() == ISLAND_SLEEPING;
      }
      bool needsCollision(btBroadphaseProxy* proxy) const override {
        const auto* o = static_cast<const btCollisionObject*>(proxy->m_clientObject);
        return ContactResultCallback::needsCollision(proxy) && other(o) && (!sleepers_only || sleeper(o));
      }
      btScalar addSingleResult(btManifoldPoint&, const btCollisionObjectWrapper* a, int, int,
                               const btCollisionObjectWrapper* b, int, int) override {
        // A body that is one collider's own shape meets the probe without the compound
        // callbacks in between.
        if (!colliders_meet(info_of(a), info_of(b))) return 0.0f;
        for (const btCollisionObjectWrapper* w : {a, b}) {
          auto* o = const_cast<btCollisionObject*>(w->getCollisionObject());
          if (!other(o)) continue;
          any = true;
          if (sleeper(o)) o->activate(true);
        }
        return 0.0f;
      }
    } touching;
    touching.self = &probe;
    touching.own = own;
    touching.sleepers_only = sleepers_only;
    touching.m_closestDistanceThreshold = CONTACT_SLACK;
    world->contactTest(&probe, touching);
    return touching.any;
  }
};

// ---- Bodies.

struct BodyOps3D {
  // What the step reads of each body it goes through: the type and forces that the shared parts
  // keep last, then Bullet's body and the damping that ours keep first. The step fetches them
  // ahead as two lines, those of the type and of Bullet's body, in a body that starts a line as
  // those of the node memory do: the run must stay whole and on those two lines.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
  static constexpr size_t STEP_READ_FIRST = offsetof(NativeRigidBody3D, type_);
  static constexpr size_t FORCES_END = offsetof(NativeRigidBody3D, user_torque_) + sizeof(NativeRigidBody3D::user_torque_);
  static constexpr size_t STEP_READ_BULLET = offsetof(NativeRigidBody3D, body_);
  static constexpr size_t STEP_READ_END = offsetof(NativeRigidBody3D, angular_damping_) + sizeof(float);
  static_assert(STEP_READ_BULLET == (FORCES_END + alignof(btRigidBody*) - 1) / alignof(btRigidBody*) * alignof(btRigidBody*),
                "Bullet's body must follow the forces with nothing between");
  static_assert(offsetof(NativeRigidBody3D, linear_damping_) == STEP_READ_BULLET + sizeof(NativeRigidBody3D::body_) &&
                offsetof(NativeRigidBody3D, angular_damping_) == offsetof(NativeRigidBody3D, linear_damping_) + sizeof(float));
  static_assert(STEP_READ_BULLET / CACHE_LINE_BYTES - STEP_READ_FIRST / CACHE_LINE_BYTES <= 1 &&
                    (STEP_READ_END - 1) / CACHE_LINE_BYTES == STEP_READ_BULLET / CACHE_LINE_BYTES,
                "what the step reads of a body must lie on the lines of its type and of its Bullet body");
#pragma GCC diagnostic pop

  static btDiscreteDynamicsWorld& world(const NativeRigidBody3D& b) { return *b.world_->engine_->world; }

  static void apply_flags(NativeRigidBody3D& b) {
    btRigidBody& body = *b.body_;
    int flags = body.getCollisionFlags() & ~(btCollisionObject::CF_STATIC_OBJECT | btCollisionObject::CF_KINEMATIC_OBJECT);
    flags |= btCollisionObject::CF_CUSTOM_MATERIAL_CALLBACK;
    if (b.type_ == RigidBodyType::Static) flags |= btCollisionObject::CF_STATIC_OBJECT;
    if (is_kinematic(b.type_)) flags |= btCollisionObject::CF_KINEMATIC_OBJECT;
    body.setCollisionFlags(flags);
    if (is_kinematic(b.type_)) {
      body.forceActivationState(DISABLE_DEACTIVATION);
    } else if (b.type_ == RigidBodyType::Dynamic) {
      if (!b.can_sleep_) {
        body.forceActivationState(DISABLE_DEACTIVATION);
      } else if (body.getActivationState() == DISABLE_DEACTIVATION) {
        body.forceActivationState(ACTIVE_TAG);
      }
    }
  }

  static void apply_factors(NativeRigidBody3D& b) {
    auto free_on = [&](uint8_t bit) { return (b.locked_axes_ & bit) ? 0.0f : 1.0f; };
    b.body_->setLinearFactor(btVector3(free_on(locked_axes::TRANSLATION_X), free_on(locked_axes::TRANSLATION_Y),
                                       free_on(locked_axes::TRANSLATION_Z)));
    b.body_->setAngularFactor(btVector3(free_on(locked_axes::ROTATION_X), free_on(locked_axes::ROTATION_Y),
                                        free_on(locked_axes::ROTATION_Z)));
  }

  static void apply_gravity(NativeRigidBody3D& b) {
    b.body_->setGravity(bt(b.world_->engine_->gravity * b.gravity_scale_));
  }

  static void apply_ccd(NativeRigidBody3D& b) {
    if (!b.ccd_enabled_ || b.compound_->getNumChildShapes() == 0) {
      b.body_->setCcdMotionThreshold(0.0f);
      b.body_->setCcdSweptSphereRadius(0.0f);
      return;
    }
    btVector3 center;
    btScalar radius = 0.0f;
    b.compound_->getBoundingSphere(center, radius);
    b.body_->setCcdMotionThreshold(radius * 0.5f);
    b.body_->setCcdSweptSphereRadius(radius * 0.2f);
  }

  // Total mass, centre of mass and principal frame from the colliders and the additional mass;
  // the children are placed in the new principal frame and the body frame stays where it was.
  static void recompute_mass(NativeRigidBody3D& b) {
    const Isometry3 frame = b.position();
    struct Part {
      float mass;
      Vector3 inertia;  // principal, in the part's own frame
      Isometry3 pose;   // in the body frame
    };
    std::vector<Part> parts;
    float collider_mass = 0.0f;
    for (ColliderHandle h : b.colliders_) {
      const NativeCollider3D* c = b.world_->collider(h);
      if (!c) continue;
      const Isometry3 pose = c->position_ * c->native_->offset;
      const float m = c->mass();
      btVector3 inertia(0, 0, 0);
      if (m > 0.0f && !c->native_->shape->isConcave()) c->native_->shape->calculateLocalInertia(m, inertia);
      parts.push_back({m, from_bt(inertia), pose});
      collider_mass += m;
    }
    if (const float* extra = std::get_if<float>(&b.additional_mass_)) {
      const float added = std::max(*extra, 0.0f);
      if (collider_mass > 0.0f) {
        const float factor = (collider_mass + added) / collider_mass;
        for (Part& p : parts) {
          p.mass *= factor;
          p.inertia *= factor;
        }
      } else if (added > 0.0f) {
        parts.push_back({added, Vector3(0.0f), Isometry3{}});
      }
    } else {
      const MassProperties3D& props = std::get<MassProperties3D>(b.additional_mass_);
      auto inv = [](float v) { return v > 0.0f ? 1.0f / v : 0.0f; };
      const float m = inv(props.inv_mass);
      const Vector3 inertia(inv(props.inv_principal_inertia.x), inv(props.inv_principal_inertia.y),
                            inv(props.inv_principal_inertia.z));
      if (m > 0.0f || inertia != Vector3(0.0f))
        parts.push_back({m, inertia, Isometry3{props.local_center_of_mass, UnitQuaternion(1, 0, 0, 0)}});
    }
    double total = 0.0;
    Vector3 center(0.0f);
    for (const Part& p : parts) {
      total += p.mass;
      center += p.pose.translation * p.mass;
    }
    if (total > 0.0) center /= static_cast<float>(total);
    btMatrix3x3 tensor(0, 0, 0, 0, 0, 0, 0, 0, 0);
    for (const Part& p : parts) {
      btMatrix3x3 r(bt(p.pose.rotation));
      btMatrix3x3 d(p.inertia.x, 0, 0, 0, p.inertia.y, 0, 0, 0, p.inertia.z);
      btMatrix3x3 local = r * d * r.transpose();
      const btVector3 o = bt(p.pose.translation - center);
      btMatrix3x3 shift(o.dot(o) - o.x() * o.x(), -o.x() * o.y(), -o.x() * o.z(), -o.y() * o.x(),
                        o.dot(o) - o.y() * o.y(), -o.y() * o.z(), -o.z() * o.x(), -o.z() * o.y(),
                        o.dot(o) - o.z() * o.z());
      for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) tensor[i][j] += local[i][j] + p.mass * shift[i][j];
    }
    btMatrix3x3 axes;
    axes.setIdentity();
    tensor.diagonalize(axes, 1.0e-6f, 20);
    btQuaternion principal;
    axes.getRotation(principal);
    Vector3 inertia(std::max(tensor[0][0], 0.0f), std::max(tensor[1][1], 0.0f), std::max(tensor[2][2], 0.0f));
    if (!sanitize::finite(inertia) || !sanitize::finite(from_bt(principal)) || !sanitize::finite(center)) {
      inertia = Vector3(0.0f);
      principal = btQuaternion::getIdentity();
      center = Vector3(0.0f);
    }
    b.com_frame_ = Isometry3{center, sanitize::unit_or_identity(from_bt(principal))};
    const Isometry3 to_com = inverse(b.com_frame_);
    for (ColliderHandle h : b.colliders_) {
      NativeCollider3D* c = b.world_->collider(h);
      if (!c) continue;
      const int index = child_index(b, c->native_->shape.get());
      if (index >= 0) b.compound_->updateChildTransform(index, bt(to_com * c->position_ * c->native_->offset), false);
    }
    b.compound_->recalculateLocalAabb();
    choose_shape(b);
    const bool moves = b.type_ == RigidBodyType::Dynamic;
    b.mass_ = moves ? static_cast<float>(std::min<double>(total, sanitize::MAX_QUANTITY)) : 0.0f;
    b.body_->setMassProps(b.mass_, moves ? bt(inertia) : btVector3(0, 0, 0));
    // Bullet calls a body without mass static; ours keeps its type.
    if (b.type_ != RigidBodyType::Static)
      b.body_->setCollisionFlags(b.body_->getCollisionFlags() & ~btCollisionObject::CF_STATIC_OBJECT);
    b.body_->updateInertiaTensor();
    place(b, frame);
    apply_gravity(b);
    apply_ccd(b);
    for (ImpulseJointHandle j : b.joints_)
      if (NativeJoint3D* joint = b.world_->joint(j)) joint->rebuild();
  }

  // A body of one collider that sits at its centre of mass, unturned in its principal frame,
  // hands Bullet that collider's own shape: two such bodies then meet on Bullet's direct path
  // (box against box), not through the compounds' trees and their per-child manifolds. The
  // compound keeps the child either way, so a change of the colliders starts from it. A
  // collider whose shape is a compound (a decomposition) stays inside the body's: the compound
  // callbacks find its collider information only there.
  static void choose_shape(NativeRigidBody3D& b) {
    btCollisionShape* shape = b.compound_.get();
    if (b.compound_->getNumChildShapes() == 1) {
      btCollisionShape* only = b.compound_->getChildShape(0);
      const btTransform& t = b.compound_->getChildTransform(0);
      if (!only->isCompound() && t.getOrigin() == btVector3(0, 0, 0) && t.getBasis() == btMatrix3x3::getIdentity())
        shape = only;
    }
    if (b.body_->getCollisionShape() == shape) return;
    b.body_->setCollisionShape(shape);
    // The dispatcher and the contact callback read the collider's information from the body.
    set_filter_source(*b.body_,
                      shape == b.compound_.get() ? nullptr : static_cast<NativeColliderInfo*>(shape->getUserPointer()));
    // The cached pairs hold algorithms made for the other shape.
    b.world_->engine_->forget_contacts(b.body_.get());
  }

  // Bullet runs no contact between two resting bodies, and the contacts it cached go whenever a
  // collider changes, so a sleeper never notices that what it rests on went or moved: wakes the
  // sleepers that the body's colliders (or its child shape `only`) touch where they stand now.
  // With `sleepers_only` false it tells whether they touch any other body at all. Each child is
  // tested on its own: Bullet's contact test of one body's compound against another's reports
  // nothing.
  static bool wake_touching(NativeRigidBody3D& b, int only, bool sleepers_only) {
    bool touched = false;
    for (int i = 0; i < b.compound_->getNumChildShapes(); ++i) {
      if (only >= 0 && i != only) continue;
      btCollisionObject probe;
      probe.setCollisionShape(b.compound_->getChildShape(i));
      probe.setWorldTransform(b.body_->getWorldTransform() * b.compound_->getChildTransform(i));
      touched = b.world_->engine_->wake_touching(probe, b.body_.get(), sleepers_only) || touched;
    }
    return touched;
  }

  static int child_index(const NativeRigidBody3D& b, const btCollisionShape* shape) {
    for (int i = 0; i < b.compound_->getNumChildShapes(); ++i)
      if (b.compound_->getChildShape(i) == shape) return i;
    return -1;
  }

  static void place(NativeRigidBody3D& b, const Isometry3& frame) {
    const btTransform t = bt(frame * b.com_frame_);
    b.body_->setWorldTransform(t);
    b.body_->setInterpolationWorldTransform(t);
    if (b.body_->getBroadphaseHandle()) world(b).updateSingleAabb(b.body_.get());
  }

  static void readd(NativeRigidBody3D& b) {
    world(b).removeRigidBody(b.body_.get());
    world(b).addRigidBody(b.body_.get());
    // Re-adding sets the world's gravity; ours is per body.
    apply_gravity(b);
  }

  // A dynamic body's damping and forces, before a step of dt seconds. A body without damping or
  // forces, the common case, has nothing to change: its activation state lies on a line of its
  // own, not read then.
  static void damp_and_push(NativeRigidBody3D& b, btRigidBody& rb, float dt) {
    const bool changes = b.linear_damping_ != 0.0f || b.angular_damping_ != 0.0f || b.user_force_ != Vector3(0.0f) ||
                         b.user_torque_ != Vector3(0.0f);
    if (!(dt > 0.0f && changes && rb.isActive())) return;
    // Without damping the factor is one and leaves the velocity as it is.
    if (b.linear_damping_ != 0.0f) rb.setLinearVelocity(rb.getLinearVelocity() * (1.0f / (1.0f + dt * b.linear_damping_)));
    if (b.angular_damping_ != 0.0f)
      rb.setAngularVelocity(rb.getAngularVelocity() * (1.0f / (1.0f + dt * b.angular_damping_)));
    if (b.user_force_ != Vector3(0.0f)) rb.applyCentralForce(bt(b.user_force_));
    if (b.user_torque_ != Vector3(0.0f)) rb.applyTorque(bt(b.user_torque_));
  }

  // A kinematic body moved to its target for a step of dt seconds (at once for none): the
  // position asked for, or where its velocities take it.
  static void move_kinematic(NativeRigidBody3D& b, btRigidBody& rb, float dt) {
    const Isometry3 current = b.position();
    Isometry3 target = current;
    if (b.type_ == RigidBodyType::KinematicPositionBased) {
      if (b.next_position_) target = *b.next_position_;
    } else if (dt > 0.0f) {
      target.translation += b.kinematic_linvel_ * dt;
      const float angle = glm::length(b.kinematic_angvel_) * dt;
      if (angle > 0.0f)
        target.rotation = glm::normalize(glm::angleAxis(angle, glm::normalize(b.kinematic_angvel_)) * current.rotation);
    }
    const btTransform from = bt(current * b.com_frame_);
    const btTransform to = bt(target * b.com_frame_);
    if (dt > 0.0f) {
      rb.setInterpolationWorldTransform(from);
      rb.setWorldTransform(to);
    } else {
      place(b, target);
    }
    b.next_position_.reset();
  }
};

void* NativeRigidBody3D::operator new(std::size_t size) { return allocate_node_memory(size, alignof(NativeRigidBody3D)); }
void NativeRigidBody3D::operator delete(void* pointer, std::size_t size) noexcept {
  free_node_memory(pointer, size, alignof(NativeRigidBody3D));
}

void NativeRigidBody3D::BulletBodyRelease::operator()(btRigidBody* body) const noexcept {
  body->~btRigidBody();
  free_node_memory(body, sizeof(btRigidBody), alignof(btRigidBody));
}

NativeRigidBody3D::NativeRigidBody3D() = default;
NativeRigidBody3D::NativeRigidBody3D(NativeRigidBody3D&&) noexcept = default;
NativeRigidBody3D& NativeRigidBody3D::operator=(NativeRigidBody3D&&) noexcept = default;
// The Bullet body goes before the compound it points at, whatever the order of the members.
NativeRigidBody3D::~NativeRigidBody3D() { body_.reset(); }

void NativeRigidBody3D::set_body_type(RigidBodyType type, bool wake) {
  if (type == type_) return;
  type_ = type;
  if (type == RigidBodyType::Static) {
    body_->setLinearVelocity(btVector3(0, 0, 0));
    body_->setAngularVelocity(btVector3(0, 0, 0));
  }
  next_position_.reset();
  BodyOps3D::apply_flags(*this);
  BodyOps3D::recompute_mass(*this);
  BodyOps3D::readd(*this);
  if (wake) wake_up(true);
}

Isometry3 NativeRigidBody3D::position() const {
  const Isometry3 at_center = from_bt(body_->getWorldTransform());
  // Most bodies have their centre of mass at their origin, unturned: the two frames are one,
  // and the product with the identity would change nothing but the signs of zeros.
  if (com_frame_ == Isometry3{}) return at_center;
  return at_center * inverse(com_frame_);
}

void NativeRigidBody3D::set_position(const Isometry3& position, bool wake) {
  next_position_.reset();
  BodyOps3D::wake_touching(*this, -1, true);
  BodyOps3D::place(*this, sanitized(position));
  if (wake) wake_up(true);
}

Vector3 NativeRigidBody3D::linvel() const {
  return type_ == RigidBodyType::KinematicVelocityBased ? kinematic_linvel_ : from_bt(body_->getLinearVelocity());
}
Vector3 NativeRigidBody3D::angvel() const {
  return type_ == RigidBodyType::KinematicVelocityBased ? kinematic_angvel_ : from_bt(body_->getAngularVelocity());
}

void NativeRigidBody3D::set_linvel(const Vector3& velocity, bool wake) {
  const Vector3 v = sanitized(velocity);
  kinematic_linvel_ = v;
  body_->setLinearVelocity(bt(v));
  if (wake) wake_up(true);
}

void NativeRigidBody3D::set_angvel(const Vector3& velocity, bool wake) {
  const Vector3 v = sanitized(velocity);
  kinematic_angvel_ = v;
  body_->setAngularVelocity(bt(v));
  if (wake) wake_up(true);
}

void NativeRigidBody3D::set_additional_mass(float mass, bool wake) {
  additional_mass_ = sanitize::clamp_or(mass, 0.0f, sanitize::MAX_QUANTITY, 0.0f);
  BodyOps3D::recompute_mass(*this);
  if (wake) wake_up(true);
}

void NativeRigidBody3D::set_additional_mass_properties(const MassProperties3D& properties, bool wake) {
  MassProperties3D p;
  p.local_center_of_mass = sanitized(properties.local_center_of_mass);
  p.inv_mass = sanitize::clamp_or(properties.inv_mass, 0.0f, sanitize::MAX_QUANTITY, 0.0f);
  for (int i = 0; i < 3; ++i)
    p.inv_principal_inertia[i] = sanitize::clamp_or(properties.inv_principal_inertia[i], 0.0f, sanitize::MAX_QUANTITY, 0.0f);
  additional_mass_ = p;
  BodyOps3D::recompute_mass(*this);
  if (wake) wake_up(true);
}

Vector3 NativeRigidBody3D::world_center_of_mass() const { return from_bt(body_->getCenterOfMassPosition()); }

Vector3 NativeRigidBody3D::effective_inv_mass() const {
  return from_bt(body_->getLinearFactor()) * body_->getInvMass();
}

Matrix3 NativeRigidBody3D::effective_world_inv_inertia() const {
  const btVector3 f = body_->getAngularFactor();
  btMatrix3x3 lock(f.x(), 0, 0, 0, f.y(), 0, 0, 0, f.z());
  return from_bt(lock * body_->getInvInertiaTensorWorld() * lock);
}

void NativeRigidBody3D::set_linear_damping(float damping) {
  linear_damping_ = sanitize::clamp_or(damping, -sanitize::MAX_QUANTITY, sanitize::MAX_QUANTITY, 0.0f);
}
void NativeRigidBody3D::set_angular_damping(float damping) {
  angular_damping_ = sanitize::clamp_or(damping, -sanitize::MAX_QUANTITY, sanitize::MAX_QUANTITY, 0.0f);
}

void NativeRigidBody3D::set_gravity_scale(float scale, bool wake) {
  gravity_scale_ = sanitized_scale(scale);
  BodyOps3D::apply_gravity(*this);
  if (wake) wake_up(true);
}

void NativeRigidBody3D::enable_ccd(bool enabled) {
  ccd_enabled_ = enabled;
  BodyOps3D::apply_ccd(*this);
}

void NativeRigidBody3D::set_can_sleep(bool can_sleep) {
  can_sleep_ = can_sleep;
  BodyOps3D::apply_flags(*this);
  body_->setDeactivationTime(0.0f);
  if (body_->getActivationState() != DISABLE_DEACTIVATION) body_->setActivationState(ACTIVE_TAG);
}

void NativeRigidBody3D::set_locked_axes(uint8_t axes, bool wake) {
  locked_axes_ = axes & (locked_axes::TRANSLATIONS | locked_axes::ROTATIONS);
  BodyOps3D::apply_factors(*this);
  if (wake) wake_up(true);
}

bool NativeRigidBody3D::is_sleeping() const { return body_->getActivationState() == ISLAND_SLEEPING; }

void NativeRigidBody3D::wake_up(bool strong) {
  if (type_ == RigidBodyType::Static) return;
  body_->activate(strong);
}

// ---- Colliders.

NativeCollider3D::NativeCollider3D() = default;
NativeCollider3D::NativeCollider3D(NativeCollider3D&&) noexcept = default;
NativeCollider3D& NativeCollider3D::operator=(NativeCollider3D&&) noexcept = default;
NativeCollider3D::~NativeCollider3D() = default;

void NativeCollider3D::changed(bool mass_changed) {
  NativeRigidBody3D* body = world_->body(parent_);
  if (!body) return;
  if (mass_changed) BodyOps3D::recompute_mass(*body);
  world_->engine_->forget_contacts(body->body_.get());
}

void NativeCollider3D::wake_touching() {
  NativeRigidBody3D* body = world_->body(parent_);
  if (!body) return;
  const int index = BodyOps3D::child_index(*body, native_->shape.get());
  if (index >= 0 && BodyOps3D::wake_touching(*body, index, false)) body->wake_up(true);
}

void NativeCollider3D::set_position_wrt_parent(const Isometry3& position) {
  wake_touching();
  position_ = sanitized(position);
  changed(true);
}

bool NativeCollider3D::set_shape(ShapeDescription3D shape) {
  std::unique_ptr<BulletShape> built = build_shape(shape, info_.get());
  if (!built) return false;
  wake_touching();
  NativeRigidBody3D* body = world_->body(parent_);
  if (body) {
    const int index = BodyOps3D::child_index(*body, native_->shape.get());
    if (index >= 0) body->compound_->removeChildShapeByIndex(index);
    body->compound_->addChildShape(btTransform::getIdentity(), built->shape.get());
    // Bullet must not hold the old shape once it goes.
    BodyOps3D::choose_shape(*body);
  }
  native_ = std::move(built);
  shape_ = std::move(shape);
  changed(true);
  return true;
}

void NativeCollider3D::set_density(float density) {
  density_ = sanitize::clamp_or(density, 0.0f, sanitize::MAX_QUANTITY, 0.0f);
  changed(true);
}

float NativeCollider3D::mass() const {
  return std::min(density_ * native_->volume, sanitize::MAX_QUANTITY);
}

// The body whose whole shape is this collider keeps the filter's summary beside its user pointer.
void NativeCollider3D::info_changed() {
  NativeRigidBody3D* body = world_->body(parent_);
  if (body && body->body_->getUserPointer() == info_.get()) set_filter_source(*body->body_, info_.get());
}

void NativeCollider3D::set_collision_groups(const InteractionGroups& groups) {
  wake_touching();
  info_->collision_groups = groups;
  info_changed();
  changed(false);
}
void NativeCollider3D::set_solver_groups(const InteractionGroups& groups) {
  wake_touching();
  info_->solver_groups = groups;
  info_changed();
  changed(false);
}
void NativeCollider3D::set_sensor(bool sensor) {
  wake_touching();
  info_->sensor = sensor;
  info_changed();
  changed(false);
}
size_t NativeCollider3D::convex_part_count() const { return native_->convex_parts; }

// ---- Joints.

NativeJoint3D::NativeJoint3D() = default;
NativeJoint3D::NativeJoint3D(NativeJoint3D&&) noexcept = default;
NativeJoint3D& NativeJoint3D::operator=(NativeJoint3D&&) noexcept = default;
NativeJoint3D::~NativeJoint3D() = default;

void NativeJoint3D::detach() {
  if (constraint_) {
    world_->engine_->world->removeConstraint(constraint_.get());
    constraint_.reset();
  }
}

void NativeJoint3D::rebuild() {
  detach();
  NativeRigidBody3D* a = world_->body(body1_);
  NativeRigidBody3D* b = world_->body(body2_);
  if (!a || !b || a == b) return;
  const btTransform frame_a = bt(inverse(a->com_frame_) * sanitized(data_.local_frame1));
  const btTransform frame_b = bt(inverse(b->com_frame_) * sanitized(data_.local_frame2));
  constraint_ = std::make_unique<btGeneric6DofSpring2Constraint>(*a->body_, *b->body_, frame_a, frame_b, RO_XYZ);
  for (int axis = 0; axis < 6; ++axis) {
    const uint8_t bit = axis_bit(static_cast<size_t>(axis));
    const bool angular = axis >= 3;
    if (data_.locked_axes & bit) {
      constraint_->setLimit(axis, 0.0f, 0.0f);
      constraint_->setParam(BT_CONSTRAINT_STOP_ERP, 0.9f, axis);
    } else if (data_.limit_axes & bit) {
      const JointLimits& l = data_.limits[static_cast<size_t>(axis)];
      float lo = sanitize::clamp_or(l.min, -sanitize::MAX_MAGNITUDE, sanitize::MAX_MAGNITUDE, -sanitize::MAX_MAGNITUDE);
      float hi = sanitize::clamp_or(l.max, -sanitize::MAX_MAGNITUDE, sanitize::MAX_MAGNITUDE, sanitize::MAX_MAGNITUDE);
      if (lo > hi) std::swap(lo, hi);
      // A range that covers the whole turn limits nothing.
      if (angular && lo <= -WORLD3D_PI && hi >= WORLD3D_PI) {
        constraint_->setLimit(axis, 1.0f, -1.0f);
      } else {
        constraint_->setLimit(axis, lo, hi);
        // Stiff stops: the default error reduction lets a swinging body run well past them.
        constraint_->setParam(BT_CONSTRAINT_STOP_ERP, 0.9f, axis);
      }
    } else {
      constraint_->setLimit(axis, 1.0f, -1.0f);
    }
    const JointMotor& m = data_.motors[static_cast<size_t>(axis)];
    const bool motorised = (data_.motor_axes & bit) && !(data_.locked_axes & bit);
    const float max_force = sanitize::clamp_or(m.max_force, 0.0f, sanitize::MAX_QUANTITY, 0.0f);
    const float stiffness = sanitize::clamp_or(m.stiffness, 0.0f, sanitize::MAX_QUANTITY, 0.0f);
    const float damping = sanitize::clamp_or(m.damping, 0.0f, sanitize::MAX_QUANTITY, 0.0f);
    const bool spring = motorised && max_force > 0.0f && stiffness > 0.0f;
    const bool velocity = motorised && max_force > 0.0f && stiffness == 0.0f && damping > 0.0f;
    constraint_->enableSpring(axis, spring);
    if (spring) {
      constraint_->setStiffness(axis, stiffness, false);
      constraint_->setDamping(axis, damping, false);
      constraint_->setEquilibriumPoint(axis, sanitize::clamp_or(m.target_pos, -sanitize::MAX_MAGNITUDE,
                                                                sanitize::MAX_MAGNITUDE, 0.0f));
    }
    constraint_->enableMotor(axis, velocity);
    if (velocity) {
      // Bullet's angular motors turn the first frame against the second: the opposite sign.
      const float target = sanitize::clamp_or(m.target_vel, -sanitize::MAX_MAGNITUDE, sanitize::MAX_MAGNITUDE, 0.0f);
      constraint_->setTargetVelocity(axis, angular ? -target : target);
      constraint_->setMaxMotorForce(axis, max_force);
    }
  }
  world_->engine_->world->addConstraint(constraint_.get(), !data_.contacts_enabled);
}

// ---- The world.

NativeWorld3D::NativeWorld3D() : engine_(std::make_unique<Engine>()) {}

NativeWorld3D::~NativeWorld3D() {
  // Bullet holds pointers to everything: its world lets go first, then the objects go.
  for (auto [handle, joint] : sets_->joints.iter_mut()) joint.detach();
  for (auto [handle, body] : sets_->bodies.iter_mut()) engine_->world->removeRigidBody(body.body_.get());
  sets_.reset();
  engine_.reset();
}

RigidBodyHandle NativeWorld3D::insert_body(const RigidBodyDescription3D& d) {
  NativeRigidBody3D record;
  record.world_ = this;
  record.type_ = d.body_type;
  record.compound_ = std::make_unique<btCompoundShape>(true, 0);
  btRigidBody::btRigidBodyConstructionInfo info(0.0f, nullptr, record.compound_.get(), btVector3(0, 0, 0));
  record.body_.reset(new (allocate_node_memory(sizeof(btRigidBody), alignof(btRigidBody))) btRigidBody(info));
  record.body_->setFlags(record.body_->getFlags() | BT_DISABLE_WORLD_GRAVITY);
  // Bullet's user indices start at -1, every bit set: a body starts as a compound of nothing.
  set_filter_source(*record.body_, nullptr);
  record.body_->setDamping(0.0f, 0.0f);
  record.user_data_ = d.user_data;
  const Handle<Node> node = d.user_data.node();
  record.body_->setUserIndex(static_cast<int>(node.index));
  record.body_->setUserIndex2(static_cast<int>(node.generation));
  record.linear_damping_ = sanitize::clamp_or(d.linear_damping, -sanitize::MAX_QUANTITY, sanitize::MAX_QUANTITY, 0.0f);
  record.angular_damping_ = sanitize::clamp_or(d.angular_damping, -sanitize::MAX_QUANTITY, sanitize::MAX_QUANTITY, 0.0f);
  record.gravity_scale_ = sanitized_scale(d.gravity_scale);
  record.can_sleep_ = d.can_sleep;
  record.ccd_enabled_ = d.ccd_enabled;
  record.dominance_ = d.dominance;
  record.locked_axes_ = d.locked_axes & (locked_axes::TRANSLATIONS | locked_axes::ROTATIONS);
  record.additional_mass_ = d.additional_mass;
  Handle<NativeRigidBody3D> h = sets_->bodies.spawn(std::move(record));
  NativeRigidBody3D& body = sets_->bodies.borrow_mut(h);
  if (const float* m = std::get_if<float>(&body.additional_mass_)) {
    body.additional_mass_ = sanitize::clamp_or(*m, 0.0f, sanitize::MAX_QUANTITY, 0.0f);
  } else {
    body.set_additional_mass_properties(std::get<MassProperties3D>(body.additional_mass_), false);
  }
  BodyOps3D::apply_flags(body);
  BodyOps3D::apply_factors(body);
  BodyOps3D::recompute_mass(body);
  BodyOps3D::place(body, sanitized(d.position));
  engine_->world->addRigidBody(body.body_.get());
  BodyOps3D::apply_gravity(body);
  if (body.type_ != RigidBodyType::Static) {
    body.set_linvel(d.linvel, false);
    body.set_angvel(d.angvel, false);
  }
  return native_handle<RigidBodyTag>(h);
}

void NativeWorld3D::remove_body(RigidBodyHandle h) {
  // Before its colliders go: Bullet's shape still points at theirs.
  if (NativeRigidBody3D* b = body(h)) {
    BodyOps3D::wake_touching(*b, -1, true);
    // Nor may Bullet hold a collider's own shape while it lets go of the body.
    b->body_->setCollisionShape(b->compound_.get());
    set_filter_source(*b->body_, nullptr);
  }
  remove_body_with(h, [&](NativeRigidBody3D& b) { engine_->world->removeRigidBody(b.body_.get()); });
}

ColliderHandle NativeWorld3D::insert_collider(const ColliderDescription3D& d, RigidBodyHandle parent) {
  NativeRigidBody3D* b = body(parent);
  if (!b) fatal("Parent rigid body not found.");
  NativeCollider3D record;
  record.describe(*this, parent, d);
  record.native_ = build_shape(d.shape, record.info_.get());
  if (!record.native_) return ColliderHandle::none();
  record.shape_ = d.shape;
  b->compound_->addChildShape(btTransform::getIdentity(), record.native_->shape.get());
  Handle<NativeCollider3D> h = sets_->colliders.spawn(std::move(record));
  const ColliderHandle handle = native_handle<ColliderTag>(h);
  b->colliders_.push_back(handle);
  sets_->colliders.borrow_mut(h).changed(true);
  return handle;
}

void NativeWorld3D::remove_collider(ColliderHandle h, bool wake) {
  NativeCollider3D* c = collider(h);
  if (!c) return;
  if (NativeRigidBody3D* b = body(c->parent_)) {
    const int index = BodyOps3D::child_index(*b, c->native_->shape.get());
    c->wake_touching();
    if (index >= 0) b->compound_->removeChildShapeByIndex(index);
    b->colliders_.erase(std::remove(b->colliders_.begin(), b->colliders_.end(), h), b->colliders_.end());
    BodyOps3D::recompute_mass(*b);
    engine_->forget_contacts(b->body_.get());
    if (wake) b->wake_up(true);
  }
  sets_->colliders.free(pool_handle<NativeCollider3D>(h));
}

namespace {

// The step's passes over the bodies wait on lines that the last step's collision and solver
// pushed out of the near caches: our body a record's pointer away, Bullet's body one more pointer
// away. Each body costs them little besides that wait, so they fetch what they read some bodies
// ahead: ours twice as far as Bullet's, so that ours has come when Bullet's is asked for. At
// 10,000 boxes the two passes took about 0.45 ms a step instead of 0.73.
constexpr size_t RECORD_PREFETCH_AHEAD = 16;
constexpr size_t BULLET_BODY_PREFETCH_AHEAD = 8;
constexpr size_t CHECK_PREFETCH_AHEAD = 8;

// What the pass before the step reads of Bullet's body: its transform.
[[gnu::always_inline]] inline void prefetch_transform(const btRigidBody& rb) {
  const char* transform = reinterpret_cast<const char*>(&rb.getWorldTransform());
  prefetch(transform);
  prefetch(transform + sizeof(btTransform) - 1);
}
// What the check after the step reads: the transform and both velocities.
[[gnu::always_inline]] inline void prefetch_motion(const btRigidBody& rb) {
  prefetch_transform(rb);
  prefetch(&rb.getLinearVelocity());
  prefetch(&rb.getAngularVelocity());
}

// A basis of moderate elements gives a finite rotation: the quaternion is made only to test one
// that is not.
bool finite_motion(const btRigidBody& rb) {
  const btTransform& t = rb.getWorldTransform();
  return sanitize::finite(from_bt(t.getOrigin())) && (moderate(t.getBasis()) || sanitize::finite(from_bt(t.getRotation()))) &&
         sanitize::finite(from_bt(rb.getLinearVelocity())) && sanitize::finite(from_bt(rb.getAngularVelocity()));
}

}  // namespace

void NativeWorld3D::step(float dt_in, const IntegrationParameters& parameters, const Vector3& gravity_in) {
  const float dt = sanitize::step_length(dt_in);
  use_gravity(sanitize::clamp_or(gravity_in, sanitize::MAX_MAGNITUDE));
  use_solver_parameters(parameters);
  move_bodies_before_step(dt);
  if (dt > 0.0f) engine_->world->stepSimulation(dt, 0, dt);
  hold_bodies_thrown_off();
  keep_kinematic_velocities();
}

void NativeWorld3D::use_gravity(const Vector3& gravity) {
  if (gravity == engine_->gravity) return;
  engine_->gravity = gravity;
  for (auto [handle, body] : sets_->bodies.iter_mut()) BodyOps3D::apply_gravity(body);
}

void NativeWorld3D::use_solver_parameters(const IntegrationParameters& parameters) {
  btContactSolverInfo& solver = engine_->world->getSolverInfo();
  const uint64_t iterations =
      std::max<uint64_t>(parameters.num_solver_iterations, 1) * std::max<uint64_t>(parameters.num_internal_pgs_iterations, 1);
  solver.m_numIterations = static_cast<int>(std::min<uint64_t>(iterations * 5, 256));
  solver.m_warmstartingFactor = sanitize::clamp_or(parameters.warmstart_coefficient, 0.0f, 1.0f, 1.0f);
  solver.m_linearSlop = sanitize::clamp_or(parameters.allowed_linear_error, 0.0f, 1.0f, 0.0f);
}

// Notes each dynamic body's transform before the step, for hold_bodies_thrown_off, and applies
// its damping and forces; moves each kinematic body to its target.
void NativeWorld3D::move_bodies_before_step(float dt) {
  std::vector<Engine::Before>& dynamic = engine_->before;
  std::vector<NativeRigidBody3D*>& velocity_based = engine_->velocity_based;
  dynamic.clear();
  velocity_based.clear();
  const auto& records = sets_->bodies.records();
  for (auto [handle, b] : sets_->bodies.iter_mut()) {
    if (const size_t ahead = handle.index + RECORD_PREFETCH_AHEAD; ahead < records.size())
      if (const NativeRigidBody3D* next = records[ahead].payload.get()) {
        prefetch(&next->type_);
        prefetch(&next->body_);
      }
    if (const size_t ahead = handle.index + BULLET_BODY_PREFETCH_AHEAD; ahead < records.size())
      if (const NativeRigidBody3D* next = records[ahead].payload.get()) prefetch_transform(*next->body_);
    btRigidBody& rb = *b.body_;
    if (b.type_ == RigidBodyType::Dynamic) {
      dynamic.push_back({&rb, rb.getWorldTransform()});
      BodyOps3D::damp_and_push(b, rb, dt);
    } else if (is_kinematic(b.type_)) {
      if (b.type_ == RigidBodyType::KinematicVelocityBased) velocity_based.push_back(&b);
      BodyOps3D::move_kinematic(b, rb, dt);
    }
  }
}

// A body the step threw off to infinity stays where it was, at rest.
void NativeWorld3D::hold_bodies_thrown_off() {
  const std::vector<Engine::Before>& dynamic = engine_->before;
  for (size_t i = 0; i < dynamic.size(); ++i) {
    if (i + CHECK_PREFETCH_AHEAD < dynamic.size()) prefetch_motion(*dynamic[i + CHECK_PREFETCH_AHEAD].body);
    const Engine::Before& before = dynamic[i];
    btRigidBody& rb = *before.body;
    if (finite_motion(rb)) continue;
    rb.setWorldTransform(before.transform);
    rb.setInterpolationWorldTransform(before.transform);
    rb.setLinearVelocity(btVector3(0, 0, 0));
    rb.setAngularVelocity(btVector3(0, 0, 0));
  }
}

// A velocity-based kinematic body moves at its own velocities, whatever the step made of them.
void NativeWorld3D::keep_kinematic_velocities() {
  for (NativeRigidBody3D* b : engine_->velocity_based) {
    b->body_->setLinearVelocity(bt(b->kinematic_linvel_));
    b->body_->setAngularVelocity(bt(b->kinematic_angvel_));
  }
}

template class NativeRigidBodyParts<PhysicsDim3>;
template class NativeColliderParts<PhysicsDim3>;
template class NativeJointParts<PhysicsDim3>;
template class NativeWorldParts<PhysicsDim3>;

}  // namespace tesmo
