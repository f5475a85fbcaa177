/*
 * Turns positions and model names into the solid boxes, ramps and scene nodes a city cell is made
 * of. Spawning is layered: spawn_scaled_model calls spawn_catalog_model, which looks the name up
 * and calls spawn_model, which creates the node and hands it to place. The catalogue version
 * records its node in the cell, and spawn_slice keeps its own list. After a direct call to
 * spawn_model or spawn_point_light the caller has to record the handle itself.
 */
#include "game/city/cell.hpp"

#include <algorithm>
#include <cmath>

#include "core/fatal.hpp"
#include "game/city/catalog.hpp"
#include "import/model/instantiate.hpp"
#include "scene/decal.hpp"
#include "scene/light/point.hpp"
#include "scene/pivot.hpp"
#include "scene/scene_record.hpp"

namespace ravonta {

// Sorting each axis keeps min <= max, which the overlap tests rely on, so mirrored callers can
// pass corners as they come: x1 = 5 and x2 = 2 give min_x 2 and max_x 5. The final 0 is the
// street-level layer.
Obstacle box_between(float x1, float z1, float x2, float z2, float top, ObstacleKind kind) {
  return Obstacle{std::min(x1, x2), std::min(z1, z2), std::max(x1, x2), std::max(z1, z2), top, kind, 0};
}

Obstacle box_around(float x, float z, float hx, float hz, float top, ObstacleKind kind) {
  return box_between(x - hx, z - hz, x + hx, z + hz, top, kind);
}

// Like the other two factories, this sets the parameters of its own kind and leaves the rest at
// zero, so two ramps built from equal arguments compare equal.
Ramp Ramp::funbox(float x, float z, float ramp, float h, float top_hx, float top_hz) {
  Ramp r;
  r.kind = RampKind::Funbox;
  r.x = x;
  r.z = z;
  r.ramp = ramp;
  r.h = h;
  r.top_hx = top_hx;
  r.top_hz = top_hz;
  return r;
}

Ramp Ramp::bowl(float x, float z, float radius, float depth) {
  Ramp r;
  r.kind = RampKind::Bowl;
  r.x = x;
  r.z = z;
  r.r = radius;
  r.depth = depth;
  return r;
}

Ramp Ramp::kicker(float x, float z, float dx, float dz, float len, float w, float h) {
  Ramp r;
  r.kind = RampKind::Kicker;
  r.x = x;
  r.z = z;
  r.dx = dx;
  r.dz = dz;
  r.len = len;
  r.w = w;
  r.h = h;
  return r;
}

// A quaternion holds the half angle: yaw = pi gives w = 0 and y = 1, up to rounding. At yaw 0 a
// model's +z stays +z, and a quarter turn takes it to +x.
tesmo::UnitQuaternion yaw_rotation(float yaw) {
  // glm's constructor takes w first.
  return tesmo::UnitQuaternion(std::cos(yaw / 2.0f), 0.0f, std::sin(yaw / 2.0f), 0.0f);
}

namespace {

tesmo::NodeInterface& checked_node(tesmo::Scene& scene, NodeHandle handle) {
  tesmo::NodeInterface* node = scene.graph.try_node(handle);
  if (!node) tesmo::fatal("The handle must be valid!");
  return *node;
}

// A quaternion and its negation describe the same turn, so both signs count as equal. The
// comparison is exact, without a tolerance.
bool same_rotation(const tesmo::UnitQuaternion& a, const tesmo::UnitQuaternion& b) {
  return (a.x == b.x && a.y == b.y && a.z == b.z && a.w == b.w) ||
         (a.x == -b.x && a.y == -b.y && a.z == -b.z && a.w == -b.w);
}

// Writes only what differs, so an unchanged instance is not marked changed.
void place(tesmo::Scene& scene, NodeHandle handle, tesmo::Vector3 position, float yaw) {
  tesmo::Base& base = checked_node(scene, handle).base_mut();
  const tesmo::UnitQuaternion rotation = yaw_rotation(yaw);
  if (*base.local_transform().position() != position) base.local_transform_mut().set_position(position);
  if (!same_rotation(*base.local_transform().rotation(), rotation)) base.local_transform_mut().set_rotation(rotation);
}

}  // namespace

NodeHandle spawn_model(tesmo::Scene& scene, const std::optional<ModelResource>& model, tesmo::Vector3 position,
                       float yaw) {
  NodeHandle handle;
  if (model) handle = tesmo::instantiate(*model, scene);
  // This covers both a missing model and an instantiation that gave no node, so place and the
  // caller get a real handle either way.
  if (handle.is_none()) handle = tesmo::PivotBuilder(tesmo::BaseBuilder()).build(scene.graph);
  place(scene, handle, position, yaw);
  return handle;
}

std::optional<NodeHandle> spawn_catalog_model(CellBuilder& b, std::string_view name, tesmo::Vector3 position,
                                              float yaw) {
  const ModelResource* model = b.catalog.model(name);
  // The empty result lets callers leave out the obstacle that belongs to the model, so the rider
  // does not hit something unseen.
  if (!model) return std::nullopt;
  const NodeHandle handle = spawn_model(b.scene, *model, position, yaw);
  b.cell.nodes.push_back(handle);
  return handle;
}

std::optional<NodeHandle> spawn_scaled_model(CellBuilder& b, std::string_view name, tesmo::Vector3 position,
                                             float yaw, tesmo::Vector3 scale) {
  std::optional<NodeHandle> handle = spawn_catalog_model(b, name, position, yaw);
  if (handle) {
    tesmo::Base& base = checked_node(b.scene, *handle).base_mut();
    // The scale replaces the one on the instance's root, and is written only when it differs, as
    // in place.
    if (*base.local_transform().scale() != scale) base.local_transform_mut().set_scale(scale);
  }
  return handle;
}

void spawn_slice(CellBuilder& b, tesmo::Vector3 position) {
  const ModelResource* model = b.catalog.model("slice");
  if (!model) return;
  const NodeHandle handle = spawn_model(b.scene, *model, position, 0.0f);
  // The position is stored beside the handle because the pickup test measures against it rather
  // than against the node.
  b.cell.slices.push_back(SliceItem{handle, position, false});
}

NodeHandle spawn_point_light(tesmo::Scene& scene, tesmo::Vector3 position, tesmo::Color color, float intensity,
                             float radius, std::optional<tesmo::Vector3> scatter) {
  // The light starts invisible. Without a scatter value the factor is zero and scattering is
  // switched off as well.
  tesmo::Transform transform;
  transform.set_position(position);
  tesmo::BaseBuilder base;
  base.with_local_transform(std::move(transform))
      .with_visibility(false)
      .with_frustum_culling(true)
      .with_cast_shadows(false)
      .with_enabled(true);
  tesmo::BaseLightBuilder light(std::move(base));
  light.with_color(color)
      .with_intensity(intensity)
      .with_scatter(scatter.value_or(tesmo::Vector3(0.0f)))
      .with_scatter_enabled(scatter.has_value());
  return tesmo::PointLightBuilder(std::move(light)).with_shadow_bias(0.04f).with_radius(radius).build(scene.graph);
}

void spawn_decal(tesmo::Scene& scene, const std::optional<tesmo::TextureResource>& texture, NodeHandle parent,
                 float half_w, float half_l) {
  if (!texture) return;
  tesmo::Transform transform;
  // The shadow reaches a little past the footprint: half extents of 1.15 and 0.2 give a decal 3.0
  // wide and 1.2 long.
  transform.set_scale(tesmo::Vector3(2.0f * half_w + 0.7f, 0.8f, 2.0f * half_l + 0.8f));
  tesmo::BaseBuilder base;
  base.with_local_transform(std::move(transform));
  const NodeHandle decal = tesmo::DecalBuilder(std::move(base))
                               .with_diffuse_texture(*texture)
                               .with_normal_texture(std::nullopt)
                               .with_color(tesmo::Color(255, 255, 255, 255))
                               .with_layer(1)
                               .build(scene.graph);
  // As a child of the instance the decal takes over its position and yaw, so its own transform
  // holds just the scale.
  scene.graph.link_nodes(decal, parent);
}

}  // namespace ravonta
