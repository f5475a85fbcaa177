// The small values the physics nodes and the physics engines share: how a body moves, how two
// colliders combine their coefficients, which colliders meet, and the handles of native objects.
// Light on purpose: every physics header includes it.
#pragma once

#include <cstdint>
#include <string_view>

#include "core/bit_mask.hpp"
#include "core/pool/handle.hpp"
#include "core/reflect/reflect.hpp"
#include "scene/fwd.hpp"

namespace tesmo {

// The stored "Id" of each variant is its value: never reorder.
enum class RigidBodyType : uint32_t {
  Dynamic = 0,
  Static = 1,
  KinematicPositionBased = 2,
  KinematicVelocityBased = 3,
};

inline bool is_kinematic(RigidBodyType type) {
  return type == RigidBodyType::KinematicPositionBased || type == RigidBodyType::KinematicVelocityBased;
}

// How the friction or restitution coefficients of two colliders in contact combine; of the two
// colliders' rules the one with the larger value wins.
enum class CoefficientCombineRule : uint32_t {
  Average = 0,
  Min = 1,
  Multiply = 2,
  Max = 3,
  ClampedSum = 4,
};

// The coefficient of a contact between two colliders; ClampedSum clamps to [0, 1].
float combine_coefficients(float a, CoefficientCombineRule rule_a, float b, CoefficientCombineRule rule_b);

// Two colliders interact when the memberships of each share a bit with the filter of the other.
struct InteractionGroups {
  BitMask memberships = BitMask::all();
  BitMask filter = BitMask::all();

  constexpr bool test(const InteractionGroups& other) const {
    return memberships.intersects(other.filter) && other.memberships.intersects(filter);
  }
  friend constexpr bool operator==(const InteractionGroups&, const InteractionGroups&) = default;
};

// A variant of an enumeration with data that holds one record: reflected and stored as its one
// positional field "0".
template <class Record>
struct VariantRecord {
  Record value;
  friend bool operator==(const VariantRecord&, const VariantRecord&) = default;
};

// The handle of a native body, collider or joint: its index and generation in the world's set.
// A node without a native object holds none, both halves with every bit set.
template <class Tag>
struct NativeHandle {
  uint32_t index = UINT32_MAX;
  uint32_t generation = UINT32_MAX;

  static constexpr NativeHandle none() { return {}; }
  constexpr bool is_none() const { return (index & generation) == UINT32_MAX; }
  constexpr bool is_valid() const { return !is_none(); }
  friend constexpr bool operator==(const NativeHandle&, const NativeHandle&) = default;
};

struct RigidBodyTag;
struct ColliderTag;
struct ImpulseJointTag;
using RigidBodyHandle = NativeHandle<RigidBodyTag>;
using ColliderHandle = NativeHandle<ColliderTag>;
using ImpulseJointHandle = NativeHandle<ImpulseJointTag>;

// The 128 bits of user data a native body or collider carries: the node's index in bits 0 to 31,
// its generation in bits 32 to 63, the rest zero.
struct NativeUserData {
  uint64_t low = 0;
  uint64_t high = 0;

  static constexpr NativeUserData of(Handle<Node> node) {
    return {uint64_t(node.index) | (uint64_t(node.generation) << 32), 0};
  }
  constexpr Handle<Node> node() const {
    return Handle<Node>(static_cast<uint32_t>(low), static_cast<uint32_t>(low >> 32));
  }
  friend constexpr bool operator==(const NativeUserData&, const NativeUserData&) = default;
};

template <>
struct TypePath<RigidBodyType> {
  static constexpr std::string_view value = "tesmo_impl::scene::rigidbody::RigidBodyType";
};
template <>
struct TypePath<CoefficientCombineRule> {
  static constexpr std::string_view value = "tesmo_impl::scene::graph::physics::CoefficientCombineRule";
};
template <>
struct TypePath<InteractionGroups> {
  static constexpr std::string_view value = "tesmo_impl::scene::collider::InteractionGroups";
};

}  // namespace tesmo

extern template const tesmo::TypeInfo& tesmo::reflect_info<tesmo::RigidBodyType>();
extern template const tesmo::TypeInfo& tesmo::reflect_info<tesmo::CoefficientCombineRule>();
extern template const tesmo::TypeInfo& tesmo::reflect_info<tesmo::InteractionGroups>();
