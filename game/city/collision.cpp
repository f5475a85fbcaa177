/*
 * Moves the rider out of walls, decides whether a contact is a crash, and collects slices near the
 * rider. Contacts come from obstacle_contact, are answered by changing the rider in place, and are
 * queried again from the new position. A crash returns at once, before the pickup.
 */
#include "game/city/collision.hpp"

#include <cmath>

#include "game/city/queries.hpp"
#include "game/city/streamer.hpp"
#include "scene/scene_record.hpp"

namespace ravonta {

std::string_view crash_label(ObstacleKind kind) {
  switch (kind) {
    case ObstacleKind::Cone: return "CONED!";
    case ObstacleKind::Barrier: return "JERSEY'D!";
    case ObstacleKind::Taxi: return "TAXI'D!";
    case ObstacleKind::Suv: return "SUV'D!";
    case ObstacleKind::Sedan: return "DOORED!";
    case ObstacleKind::Bus: return "BUSSED!";
    case ObstacleKind::Wall: return "FACEPLANT!";
    case ObstacleKind::Prop: return "WIPEOUT!";
    case ObstacleKind::Tree: return "TREED!";
  }
  return "WIPEOUT!";
}

CollisionOutcome classify_collision(CityStreamer& streamer, tesmo::Scene& scene, CollisionRider& rider) {
  CollisionOutcome outcome;
  // Leaving one wall can press the rider into another, as in a corner, hence the repeated query.
  for (int pass = 0; pass < 3; ++pass) {
    const std::optional<ObstacleHit> hit =
        obstacle_contact(streamer, rider.pos.x, rider.pos.z, rider.pos.y, 0.3f, rider.tunnel);
    if (!hit) break;
    if (hit->kind != ObstacleKind::Wall) {
      outcome.bail = crash_label(hit->kind);
      return outcome;
    }
    const tesmo::Vector2 n = hit->normal;
    tesmo::Vector2 v(rider.speed * std::sin(rider.heading), rider.speed * std::cos(rider.heading));
    const float vn = n.x * v.x + n.y * v.y;
    // vn is the speed along the wall's normal, negative when moving into it. Head-on at 10 it is
    // -10, a crash; at 30 degrees to the wall it is -5, and the rider slides on at 0.93 * 8.66,
    // about 8.05.
    if (vn < -6.5f) {
      outcome.bail = "FACEPLANT!";
      return outcome;
    }
    rider.pos.x += n.x * (hit->depth + 0.01f);
    rider.pos.z += n.y * (hit->depth + 0.01f);
    if (vn < 0) {
      v -= n * vn;
      const float length = std::sqrt(v.x * v.x + v.y * v.y);
      rider.speed = 0.93f * length;
      // Near standstill the direction means little, so the old heading stays.
      if (length > 0.2f) rider.heading = std::atan2(v.x, v.y);
    }
  }

  const tesmo::Vector3 p(rider.pos.x, rider.pos.y + 0.9f, rider.pos.z);
  for (auto& [key, cell] : streamer.cells) {
    if (ground_distance(cell.anchor.x, cell.anchor.y, rider.pos.x, rider.pos.z) > 90.0f) continue;
    for (SliceItem& slice : cell.slices) {
      if (slice.collected) continue;
      const tesmo::Vector3 d = slice.position - p;
      if (std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z) >= 1.1f) continue;
      slice.collected = true;
      if (tesmo::NodeInterface* node = scene.graph.try_node(slice.node)) node->base_mut().set_visibility(false);
      ++outcome.slices;
    }
  }
  return outcome;
}

}  // namespace ravonta
