// The rider's body rig: twenty named bones of the rider model bound once at start, with their
// place in the rig's hierarchy and their rest pose, and the forward-kinematics step the body
// pose bends them with. A rider model without all twenty bones has no rig and rides rigid.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "core/math/types.hpp"
#include "core/pool/handle.hpp"
#include "scene/fwd.hpp"

namespace ravonta::game {

inline constexpr size_t BONE_COUNT = 20;

// The bone names in rig order; the limbs come in a front (".F") and a back (".B") set.
extern const std::array<std::string_view, BONE_COUNT> BONE_NAMES;

struct BoneBinding {
  // The first rig bone whose node is this bone's parent node; none when the parent is no rig bone.
  std::optional<uint8_t> parent;
  tesmo::Handle<tesmo::Node> node;
  tesmo::UnitQuaternion rest_rotation{1.0f, 0.0f, 0.0f, 0.0f};  // local, at bind time
  // Relative to the rider model's root, at bind time; the parent's also when it is no rig bone.
  tesmo::UnitQuaternion rest_model_rotation{1.0f, 0.0f, 0.0f, 0.0f};
  tesmo::UnitQuaternion parent_rest_model_rotation{1.0f, 0.0f, 0.0f, 0.0f};
  tesmo::Vector3 rest_position{0.0f};        // local, at bind time
  tesmo::Vector3 rest_model_position{0.0f};  // relative to the rider model's root
};

// Rig indices of one side's leg and arm.
struct LegRoles {
  uint8_t thigh = 0, shin = 0, foot = 0;
};
struct ArmRoles {
  uint8_t upper_arm = 0, forearm = 0, hand = 0;
};

// The rig index of each bone the body pose drives.
struct BoneRoles {
  uint8_t hips = 0;
  LegRoles leg_f, leg_b;
  ArmRoles arm_f, arm_b;
  uint8_t spine = 0, chest = 0, neck = 0, head = 0, cape1 = 0, cape2 = 0, cape3 = 0;
};

struct BodyRig {
  std::array<BoneBinding, BONE_COUNT> bones;
  BoneRoles roles;
};

using BoneRotations = std::array<tesmo::UnitQuaternion, BONE_COUNT>;
using BonePositions = std::array<tesmo::Vector3, BONE_COUNT>;

// Binds the twenty bones found by name anywhere below the rider model's root. Without one of
// them there is no rig, and one warning says the body stays rigid.
std::optional<BodyRig> bind(const tesmo::Graph& graph, tesmo::Handle<tesmo::Node> model_root);

// The node's transform relative to an ancestor: the product of the local matrices from the node
// up to the ancestor (left out), or up to the graph's root when the ancestor is never met.
tesmo::Matrix4 relative_transform(const tesmo::Graph& graph, tesmo::Handle<tesmo::Node> ancestor,
                                  tesmo::Handle<tesmo::Node> node);

// The rig index of one of the twenty names; any other name stops the program.
size_t bone_index(std::string_view name);

// One forward-kinematics step for bone i, whose parent in the rig is already posed: its model
// rotation is the parent's followed by q, and its joint keeps its rest offset from the parent's
// joint, carried round by the parent's rotation. A bone without a rig parent, or an index past
// the rig, stops the program.
void pose_bone(const std::array<BoneBinding, BONE_COUNT>& bindings, BoneRotations& rotations,
               BonePositions& positions, size_t i, const tesmo::UnitQuaternion& q);

}  // namespace ravonta::game
