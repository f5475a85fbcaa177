/*
 * Ties named skeleton nodes to fixed indices, keeps their rest pose, and turns per-bone rotations
 * into model-space joints. bind reads the scene graph once: it collects the nodes, then takes
 * their rest transforms through relative_transform, whose matrices rotation_of turns into
 * quaternions. pose_bone works from those bindings alone and does not touch the graph. It reads
 * the parent's entries in the caller's arrays, so bones without a rig parent must be filled in
 * first and the others posed parent before child.
 */
#include "game/game/rig.hpp"

#include <cmath>
#include <string>

#include "core/fatal.hpp"
#include "core/log.hpp"
#include "scene/graph/graph.hpp"

namespace ravonta::game {

using tesmo::Handle;
using tesmo::Matrix4;
using tesmo::Node;
using tesmo::UnitQuaternion;

const std::array<std::string_view, BONE_COUNT> BONE_NAMES = {
    "hips",        "spine",     "chest",  "neck",        "head",      "cape1",  "cape2",
    "cape3",       "thigh.F",   "shin.F", "foot.F",      "thigh.B",   "shin.B", "foot.B",
    "upper_arm.F", "forearm.F", "hand.F", "upper_arm.B", "forearm.B", "hand.B"};

namespace {

// The rotation of the matrix's upper-left 3 x 3 block; m[c][r] is row r of column c.
UnitQuaternion rotation_of(const Matrix4& m) {
  const float m00 = m[0][0], m11 = m[1][1], m22 = m[2][2];
  const float m01 = m[1][0], m02 = m[2][0], m10 = m[0][1], m12 = m[2][1], m20 = m[0][2], m21 = m[1][2];
  const float t = m00 + m11 + m22;
  float x, y, z, w;
  // With a positive trace w is above 0.5, so the division by s = 4w stays well away from zero. The
  // identity has t = 3, giving s = 4, w = 1 and x = y = z = 0.
  if (t > 0.0f) {
    const float s = 2.0f * std::sqrt(t + 1.0f);
    w = 0.25f * s;
    x = (m21 - m12) / s;
    y = (m02 - m20) / s;
    z = (m10 - m01) / s;
  } else if (m00 > m11 && m00 > m22) {
    // Otherwise the largest diagonal element picks the component to divide by. A half turn about x
    // has the diagonal 1, -1, -1: s = 4, x = 1, w = 0.
    const float s = 2.0f * std::sqrt(1.0f + m00 - m11 - m22);
    w = (m21 - m12) / s;
    x = 0.25f * s;
    y = (m01 + m10) / s;
    z = (m02 + m20) / s;
  } else if (m11 > m22) {
    const float s = 2.0f * std::sqrt(1.0f + m11 - m00 - m22);
    w = (m02 - m20) / s;
    x = (m01 + m10) / s;
    y = 0.25f * s;
    z = (m12 + m21) / s;
  } else {
    const float s = 2.0f * std::sqrt(1.0f + m22 - m00 - m11);
    w = (m10 - m01) / s;
    x = (m02 + m20) / s;
    y = (m12 + m21) / s;
    z = 0.25f * s;
  }
  return UnitQuaternion(w, x, y, z);
}

}  // namespace

Matrix4 relative_transform(const tesmo::Graph& graph, Handle<Node> ancestor, Handle<Node> node) {
  Matrix4 m(1.0f);
  for (Handle<Node> h = node; !h.is_none() && h != ancestor;) {
    const tesmo::Base& base = graph.node(h).base();
    // The parent goes on the left: a point passes through the node's own transform first, then
    // through those above it.
    m = base.local_transform().matrix() * m;
    h = base.parent();
  }
  return m;
}

size_t bone_index(std::string_view name) {
  for (size_t i = 0; i < BONE_COUNT; ++i)
    if (BONE_NAMES[i] == name) return i;
  tesmo::fatal("not a bone of the body rig: " + std::string(name));
}

std::optional<BodyRig> bind(const tesmo::Graph& graph, Handle<Node> model_root) {
  // The handles are gathered before any binding is filled, because the parent search below
  // compares against the whole list, bones later in it included.
  std::array<Handle<Node>, BONE_COUNT> nodes;
  for (size_t i = 0; i < BONE_COUNT; ++i) {
    const auto found = graph.find_by_name(model_root, BONE_NAMES[i]);
    if (!found) {
      tesmo::Log::warn("RAVONTA: rider.glb has no skeleton; the body will stay rigid");
      return std::nullopt;
    }
    nodes[i] = found->handle;
  }
  BodyRig rig;
  for (size_t i = 0; i < BONE_COUNT; ++i) {
    BoneBinding& b = rig.bones[i];
    const tesmo::Base& base = graph.node(nodes[i]).base();
    b.node = nodes[i];
    for (size_t p = 0; p < BONE_COUNT && !b.parent; ++p)
      if (nodes[p] == base.parent()) b.parent = static_cast<uint8_t>(p);
    b.rest_rotation = *base.local_transform().rotation();
    b.rest_position = *base.local_transform().position();
    const Matrix4 model = relative_transform(graph, model_root, nodes[i]);
    b.rest_model_rotation = rotation_of(model);
    b.rest_model_position = tesmo::Vector3(model[3]);
    // When the parent is the model root itself, the walk ends at once and this is the identity.
    b.parent_rest_model_rotation = rotation_of(relative_transform(graph, model_root, base.parent()));
  }
  auto at = [](std::string_view name) { return static_cast<uint8_t>(bone_index(name)); };
  BoneRoles& r = rig.roles;
  r.hips = at("hips");
  r.leg_f = {at("thigh.F"), at("shin.F"), at("foot.F")};
  r.leg_b = {at("thigh.B"), at("shin.B"), at("foot.B")};
  r.arm_f = {at("upper_arm.F"), at("forearm.F"), at("hand.F")};
  r.arm_b = {at("upper_arm.B"), at("forearm.B"), at("hand.B")};
  r.spine = at("spine");
  r.chest = at("chest");
  r.neck = at("neck");
  r.head = at("head");
  r.cape1 = at("cape1");
  r.cape2 = at("cape2");
  r.cape3 = at("cape3");
  return rig;
}

void pose_bone(const std::array<BoneBinding, BONE_COUNT>& bindings, BoneRotations& rotations,
               BonePositions& positions, size_t i, const UnitQuaternion& q) {
  if (i >= BONE_COUNT) tesmo::fatal("pose_bone: the bone index must be below 20");
  const std::optional<uint8_t> parent = bindings[i].parent;
  if (!parent) tesmo::fatal("pose_bone: the bone must have a parent in the rig");
  const size_t p = *parent;
  rotations[i] = rotations[p] * q;
  // The offset is in model space, so rotations[p] is a turn away from the rest pose, not the
  // bone's own orientation. A child 0.5 above its parent, with the parent turned 90 degrees about
  // z, ends up 0.5 to the -x side of it.
  positions[i] = positions[p] + rotations[p] * (bindings[i].rest_model_position - bindings[p].rest_model_position);
}

}  // namespace ravonta::game
