/*
 * Writes a node's local position and rotation where given and different from what it holds.
 */
#include "game/game/nodes.hpp"

#include "scene/graph/graph.hpp"
#include "scene/scene_record.hpp"

namespace ravonta::game {

void write_pose(tesmo::Scene& scene, tesmo::Handle<tesmo::Node> handle, std::optional<tesmo::Vector3> position,
                std::optional<tesmo::UnitQuaternion> rotation) {
  tesmo::NodeInterface* node = scene.graph.try_node(handle);
  if (!node) return;
  const tesmo::Transform& current = node->base().local_transform();
  const bool move = position && *current.position() != *position;
  // Compared component by component, so a rotation given as its negation counts as a turn, unlike
  // in write_bones of pose.cpp.
  const bool turn = rotation && *current.rotation() != *rotation;
  if (!move && !turn) return;
  tesmo::Transform& t = node->base_mut().local_transform_mut();
  if (move) t.set_position(*position);
  if (turn) t.set_rotation(*rotation);
}

}  // namespace ravonta::game
