// The two-way map of a world between its native joints and the joint nodes that own them.
#pragma once

#include <cstdint>
#include <optional>
#include <unordered_map>

#include "core/pool/handle.hpp"
#include "scene/physics/values.hpp"

namespace tesmo {

class JointMap {
 public:
  void insert(ImpulseJointHandle joint, Handle<Node> node);
  // False when the joint had no entry.
  bool remove_by_key(ImpulseJointHandle joint);
  std::optional<Handle<Node>> value_of(ImpulseJointHandle joint) const;
  std::optional<ImpulseJointHandle> key_of(Handle<Node> node) const;
  size_t size() const { return by_joint_.size(); }

 private:
  static uint64_t key(uint32_t index, uint32_t generation) { return uint64_t(index) | (uint64_t(generation) << 32); }
  std::unordered_map<uint64_t, Handle<Node>> by_joint_;
  std::unordered_map<uint64_t, ImpulseJointHandle> by_node_;
};

// The text a world stops with when a joint it removes has no entry in the map.
inline constexpr std::string_view MISSING_JOINT_ENTRY =
    "assertion failed: self.joints.map.remove_by_key(&handle).is_some()";

}  // namespace tesmo
