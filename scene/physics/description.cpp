/*
 * Does the arithmetic of rigid placements in space and in the plane, turns masses into the
 * inverses an engine adds, mixes the coefficients of two touching colliders, and keeps the two-way
 * table between native joints and nodes. Placements act as rotation first, translation second, and
 * the products and inverses rely on unit rotations, which nothing here renormalises. The joint
 * table holds two maps that are written together and must be erased together.
 */
#include "scene/physics/description.hpp"

#include <algorithm>
#include <cmath>

#include "scene/physics/joint_map.hpp"

namespace tesmo {

float Isometry2::angle() const { return std::atan2(rotation.im, rotation.re); }

Isometry2 Isometry2::from_angle(Vector2 translation, float angle) {
  return Isometry2{translation, UnitComplex{std::cos(angle), std::sin(angle)}};
}

// Solves p = r * q + t for q, giving translation -(r⁻¹ * t). The conjugate equals the inverse only
// for a unit quaternion.
Isometry3 inverse(const Isometry3& a) {
  const UnitQuaternion r = glm::conjugate(a.rotation);
  return Isometry3{r * -a.translation, r};
}

// The product applies b first, then a, so the order of the operands matters.
Isometry3 operator*(const Isometry3& a, const Isometry3& b) {
  return Isometry3{a.translation + a.rotation * b.translation, a.rotation * b.rotation};
}

Vector3 transform_point(const Isometry3& a, const Vector3& p) { return a.translation + a.rotation * p; }

Matrix4 to_matrix(const Isometry3& a) {
  Matrix4 m = glm::mat4_cast(a.rotation);
  m[3] = Vector4(a.translation, 1.0f);
  return m;
}

Vector2 rotate(const UnitComplex& r, const Vector2& v) {
  return Vector2(r.re * v.x - r.im * v.y, r.im * v.x + r.re * v.y);
}

Isometry2 inverse(const Isometry2& a) {
  const UnitComplex r{a.rotation.re, -a.rotation.im};
  return Isometry2{rotate(r, -a.translation), r};
}

Isometry2 operator*(const Isometry2& a, const Isometry2& b) {
  const UnitComplex r{a.rotation.re * b.rotation.re - a.rotation.im * b.rotation.im,
                      a.rotation.re * b.rotation.im + a.rotation.im * b.rotation.re};
  return Isometry2{a.translation + rotate(a.rotation, b.translation), r};
}

Vector2 transform_point(const Isometry2& a, const Vector2& p) { return a.translation + rotate(a.rotation, p); }

// A zero means no mass or a locked moment and stays zero instead of becoming infinity: mass 4
// gives 0.25, mass 0 gives 0.
MassProperties3D MassProperties3D::from_mass(const Vector3& center, float mass, const Vector3& principal_inertia) {
  auto inv = [](float v) { return v != 0.0f ? 1.0f / v : 0.0f; };
  return MassProperties3D{center, inv(mass),
                          Vector3(inv(principal_inertia.x), inv(principal_inertia.y), inv(principal_inertia.z))};
}

// The rule with the larger enumerator value decides for both sides, so reordering the enum changes
// contacts. With ClampedSum, 0.8 and 0.6 give 1.0, not 1.4.
float combine_coefficients(float a, CoefficientCombineRule rule_a, float b, CoefficientCombineRule rule_b) {
  switch (std::max(rule_a, rule_b)) {
    case CoefficientCombineRule::Average: return (a + b) * 0.5f;
    case CoefficientCombineRule::Min: return std::min(a, b);
    case CoefficientCombineRule::Multiply: return a * b;
    case CoefficientCombineRule::Max: return std::max(a, b);
    case CoefficientCombineRule::ClampedSum: return std::clamp(a + b, 0.0f, 1.0f);
  }
  return (a + b) * 0.5f;
}

void JointMap::insert(ImpulseJointHandle joint, Handle<Node> node) {
  by_joint_[key(joint.index, joint.generation)] = node;
  by_node_[key(node.index, node.generation)] = joint;
}

bool JointMap::remove_by_key(ImpulseJointHandle joint) {
  auto it = by_joint_.find(key(joint.index, joint.generation));
  if (it == by_joint_.end()) return false;
  auto back = by_node_.find(key(it->second.index, it->second.generation));
  // The node may have been given a newer joint since: after inserting J1 and then J2 for one node,
  // removing J1 must leave the node's entry for J2.
  if (back != by_node_.end() && back->second == joint) by_node_.erase(back);
  by_joint_.erase(it);
  return true;
}

std::optional<Handle<Node>> JointMap::value_of(ImpulseJointHandle joint) const {
  auto it = by_joint_.find(key(joint.index, joint.generation));
  if (it == by_joint_.end()) return std::nullopt;
  return it->second;
}

std::optional<ImpulseJointHandle> JointMap::key_of(Handle<Node> node) const {
  auto it = by_node_.find(key(node.index, node.generation));
  if (it == by_node_.end()) return std::nullopt;
  return it->second;
}

}  // namespace tesmo
