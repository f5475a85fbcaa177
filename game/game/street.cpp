/*
 * Animates the parts of the city the rider sees. Each street_step sets the signals, moves the
 * nearby slices, updates the sounds and carries the reflection probe along in front of the rider.
 * Two jobs run on countdown timers instead: the lamp ranking every 0.3 seconds and the probe
 * capture every 0.5 seconds. The ranking orders the lights of all loaded cells by lamp_score and
 * hands out visibility, shadows and scattering from the best score down.
 */
#include "game/game/street.hpp"

#include <algorithm>
#include <cmath>

#include "game/game/nodes.hpp"
#include "game/game/numeric.hpp"
#include "game/game/sounds.hpp"
#include "scene/graph/graph.hpp"
#include "scene/light/point.hpp"
#include "scene/probe.hpp"
#include "scene/scene_record.hpp"

namespace ravonta::game {

namespace {

void set_visible(tesmo::Scene& scene, NodeHandle handle, bool visible) {
  if (tesmo::NodeInterface* node = scene.graph.try_node(handle))
    if (node->base().visibility() != visible) node->base_mut().set_visibility(visible);
}

void lamp_budget(GameState& s, tesmo::Scene& scene) {
  const RiderState& r = s.rider;
  tesmo::Vector2 f{0.0f, 1.0f};
  // At a near standstill or outside the ride, +z stands in for the direction of travel.
  if (s.phase == RidePhase::Riding && r.speed > 0.5f) f = {std::sin(r.heading), std::cos(r.heading)};
  struct Ranked {
    const CityLight* light;
    float distance, score;
  };
  std::vector<Ranked> ranked;
  for (const auto& [key, cell] : s.city.cells)
    for (const CityLight& light : cell.lights) {
      const tesmo::Vector3 d = light.position - r.pos;
      // Height counts half in the squared distance: a lamp 8 units straight above is ranked as
      // about 5.7 away.
      ranked.push_back({&light, std::sqrt(d.x * d.x + d.z * d.z + 0.5f * d.y * d.y),
                        lamp_score(light.position, r.pos, f, light.decorative)});
    }
  std::stable_sort(ranked.begin(), ranked.end(), [](const Ranked& a, const Ranked& b) { return a.score < b.score; });
  uint64_t shadows_used = 0;
  for (size_t i = 0; i < ranked.size(); ++i) {
    const Ranked& entry = ranked[i];
    // The order comes from the score but the cut-off from the plain distance, so a lamp behind the
    // rider can still be lit when fewer than 44 lights rank ahead of it.
    const bool enabled = i < 44 && entry.distance < 170.0f;
    set_visible(scene, entry.light->node, enabled);
    // Decorative lights take up places among the 44 but get no shadow or scatter settings here.
    if (entry.light->decorative) continue;
    tesmo::NodeInterface* node = scene.graph.try_node(entry.light->node);
    if (!node) continue;
    // The loop runs in score order, so the best-ranked street lamps claim the limited shadows
    // first.
    const bool shadows = shadows_used < s.city.shadow_lamps && entry.distance < 40.0f && enabled;
    if (*node->base().cast_shadows() != shadows) node->base_mut().set_cast_shadows(shadows);
    if (shadows) ++shadows_used;
    if (auto* point = node->component_mut<tesmo::PointLight>()) {
      const bool scatter = enabled && s.city.volumetric && entry.distance < 60.0f;
      if (*point->base_light.scatter_enabled() != scatter) point->base_light.set_scatter_enabled(scatter);
    }
  }
}

}  // namespace

// From 10.5 to 12 and from 22.5 to 24 seconds neither direction is green. red_signal in
// traffic.cpp is the exact opposite of this and must change with it, or cars would disobey the
// lamps.
bool signal_green(float t, bool along_z) { return along_z ? t < 10.5f : (t >= 12.0f && t < 22.5f); }

float lamp_score(tesmo::Vector3 light, tesmo::Vector3 rider, tesmo::Vector2 f, bool decorative) {
  const tesmo::Vector3 d = light - rider;
  const float dist = std::sqrt(d.x * d.x + d.z * d.z + 0.5f * d.y * d.y);
  float score = dist;
  // A street lamp 20 units straight behind scores 20 * 2.5 * 0.85 = 42.5, and the same lamp ahead
  // scores 17. Within 1 unit there is no penalty, which also avoids dividing by a distance of
  // zero.
  if (dist > 1.0f) score = dist * (1.0f + 1.5f * std::max(-(d.x * f.x + d.z * f.y) / dist, 0.0f));
  return decorative ? score : 0.85f * score;
}

void street_step(GameState& s, tesmo::Scene& scene, float throttle, float dt) {
  const RiderState& r = s.rider;
  for (auto& [key, cell] : s.city.cells) {
    for (const TrafficSignal& signal : cell.signals) {
      float t = std::fmod(signal.phase + s.clock, 24.0f);
      // std::fmod keeps the sign of its input, so a negative time is lifted back into the cycle.
      if (t < 0.0f) t += 24.0f;
      const bool green = signal_green(t, signal.along_z);
      set_visible(scene, signal.green, green);
      set_visible(scene, signal.red, !green);
    }
    // Distant cells skip only the slices; their signals have already been set above.
    if (std::hypot(cell.anchor.x - r.pos.x, cell.anchor.y - r.pos.z) > 120.0f) continue;
    const float half = 1.25f * s.clock;
    // A fixed tilt of -0.9 radians about x, followed by a spin about the vertical axis at 2.5
    // radians per second, twice the rate of the half angle.
    const tesmo::UnitQuaternion turn(0.900447f * std::cos(half), -0.434966f * std::cos(half), 0.900447f * std::sin(half),
                                     0.434966f * std::sin(half));
    for (size_t i = 0; i < cell.slices.size(); ++i) {
      const SliceItem& slice = cell.slices[i];
      if (slice.collected) continue;
      // The index shifts each slice by one radian, so neighbours do not bob together.
      const float bob = 0.08f * std::sin(3.0f * s.clock + static_cast<float>(i));
      write_pose(scene, slice.node, slice.position + tesmo::Vector3{0.0f, bob, 0.0f}, turn);
    }
  }
  s.city.lamp_timer -= dt;
  if (s.city.lamp_timer <= 0.0f) {
    s.city.lamp_timer = 0.3f;
    lamp_budget(s, scene);
  }
  sound_step(s, scene, throttle, dt);
  if (auto* probe = scene.graph.typed_component<tesmo::ReflectionProbe>(s.probe)) {
    (void)probe;
    write_pose(scene, s.probe, tesmo::Vector3{r.pos.x + 3.0f * std::sin(r.heading), r.pos.y, r.pos.z + 3.0f * std::cos(r.heading)},
          glm::angleAxis(r.heading, tesmo::Vector3{0, 1, 0}));
    s.probe_timer -= dt;
    if (s.probe_timer <= 0.0f) {
      s.probe_timer = 0.5f;
      if (auto* again = scene.graph.typed_component<tesmo::ReflectionProbe>(s.probe)) again->request_capture();
    }
  }
}

}  // namespace ravonta::game
