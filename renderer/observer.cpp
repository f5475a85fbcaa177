/*
 * Turns the enabled cameras and the probes awaiting capture in a scene graph into observers, the
 * self-contained descriptions a frame is rendered from. ObserversCollection::from_scene walks the
 * nodes and calls from_camera once per camera or from_probe_face once per cube face. Listing a
 * probe also sets its updated flag, so building the collection changes the graph and a second call
 * skips that probe until the flag is cleared.
 */
#include "renderer/observer.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include <glm/gtc/matrix_transform.hpp>

#include "core/hash.hpp"
#include "core/log.hpp"
#include "scene/graph/graph.hpp"
#include "scene/probe.hpp"

namespace tesmo {

namespace {

constexpr float PLANE_EPSILON = 1.19209e-6f;

struct FaceView {
  CubeMapFace face;
  Vector3 look, up;
};
// from_probe_face finds its row by casting the face to an index, so the rows must stay in the
// order of the enumerators' values.
constexpr std::array<FaceView, 6> FACES{{
    {CubeMapFace::PositiveX, {1, 0, 0}, {0, -1, 0}},
    {CubeMapFace::NegativeX, {-1, 0, 0}, {0, -1, 0}},
    {CubeMapFace::PositiveY, {0, 1, 0}, {0, 0, 1}},
    {CubeMapFace::NegativeY, {0, -1, 0}, {0, 0, -1}},
    {CubeMapFace::PositiveZ, {0, 0, 1}, {0, -1, 0}},
    {CubeMapFace::NegativeZ, {0, 0, -1}, {0, -1, 0}},
}};

// A matrix that yields no valid frustum falls back to the default one, so an observer always has a
// frustum to cull with.
Frustum frustum_or_default(const Matrix4& view_projection) {
  if (auto frustum = Frustum::from_view_projection(view_projection)) return *frustum;
  return Frustum::default_frustum();
}

// Without the limit, a resolution of 3000000000 would become a negative size in the cast; here it
// becomes 2147483647.
std::int32_t saturating_i32(std::uint64_t v) {
  return static_cast<std::int32_t>(std::min<std::uint64_t>(v, std::numeric_limits<std::int32_t>::max()));
}

}  // namespace

Observer Observer::from_camera(Handle<Node> handle, const Camera& camera, Vector2 frame_size) {
  const Vector2 frame = camera.frame_size(frame_size);
  const Matrix4 view_projection = camera.view_projection_matrix();
  // The viewport is measured in the frame size the camera returned, which need not be the one
  // passed in.
  const Rect<int32_t> viewport = camera.viewport_pixels(frame);
  Observer out;
  out.color_grading_lut = *camera.color_grading_lut();
  out.projection = *camera.projection();
  out.handle = handle;
  out.render_target = camera.render_target();
  out.environment_map = *camera.environment();
  out.viewport = IRect{viewport.position.x, viewport.position.y, viewport.size.x, viewport.size.y};
  out.frustum = frustum_or_default(view_projection);
  out.exposure = *camera.exposure();
  out.observer_info = ObserverInfo{camera.view_matrix(), camera.projection_matrix(), view_projection,
                                   camera.base.global_position(), projection_z_near(out.projection),
                                   projection_z_far(out.projection)};
  out.render_mask = camera.base.render_mask()->bits;
  out.hdr_adaptation_speed = *camera.hdr_adaptation_speed();
  out.color_grading_enabled = *camera.color_grading_enabled();
  return out;
}

std::optional<Observer> Observer::from_probe_face(Handle<Node> handle, const NodeInterface& node,
                                                  const ReflectionProbeProperties& probe, CubeMapFace face) {
  // Planes given in reverse are put in order: 10 and 1 become near 1 and far 10. If just one of
  // them is NaN, both take the other's value, and the next step moves them apart.
  float near = std::isnan(probe.z_near) ? probe.z_far : std::min(probe.z_near, probe.z_far);
  float far = std::isnan(probe.z_near) ? probe.z_far : std::max(probe.z_near, probe.z_far);
  if (far - near < PLANE_EPSILON) far += PLANE_EPSILON;
  // The planes can still be equal here, because a small addend is lost in a large float: at 1 it
  // moves far, but at 100 neighbouring floats are about 7.6e-6 apart and far stays 100.
  if (probe.resolution == 0 || !(far != near)) return std::nullopt;

  const FaceView& view = FACES[static_cast<std::size_t>(face)];
  Matrix4 projection(0.0f);  // column-major: [column][row]
  // Both scales are 1 / tan(45 degrees), which agrees with the 90 degree field of view, 1.5707964
  // radians, stored in the observer's projection below.
  projection[0][0] = 1.0f;
  projection[1][1] = 1.0f;
  projection[2][2] = (near + far) / (near - far);
  projection[3][2] = 2.0f * near * far / (near - far);
  projection[2][3] = -1.0f;
  // The offset is added in world space, so the node's rotation and scale do not turn or stretch
  // it.
  const Vector3 eye = node.base().global_position() + probe.rendering_position;
  const Matrix4 view_matrix = glm::lookAtRH(eye, eye + view.look, view.up);
  const Matrix4 view_projection = projection * view_matrix;

  Observer out;
  out.projection = perspective_projection(PerspectiveProjection{1.5707964f, probe.z_near, probe.z_far});
  out.handle = handle;
  out.render_target = probe.render_target;
  out.viewport = IRect{0, 0, saturating_i32(probe.resolution), saturating_i32(probe.resolution)};
  out.frustum = frustum_or_default(view_projection);
  out.exposure = manual_exposure(1.0f);
  out.observer_info = ObserverInfo{view_matrix, projection, view_projection, eye, probe.z_near, probe.z_far};
  out.render_mask = node.base().render_mask()->bits;
  out.hdr_adaptation_speed = 1.0f;
  // Camera observers leave this empty, so its presence tells the two kinds apart.
  out.reflection_probe_data =
      ReflectionProbeData{probe.environment_lighting_source, face, probe.ambient_lighting_color};
  out.color_grading_enabled = false;
  return out;
}

ObserversCollection ObserversCollection::from_scene(Graph& graph, Vector2 frame_size) {
  ObserversCollection out;
  std::vector<Handle<Node>> handles;
  // Handles are gathered first so that the pool is not being iterated while the loop below takes
  // mutable access to its nodes.
  for (auto [handle, node] : graph.pool().iter()) handles.push_back(handle);
  for (Handle<Node> handle : handles) {
    NodeInterface& node = graph.node(handle);
    // A disabled probe is skipped before its flag is touched, so it is still captured once it is
    // enabled.
    if (!node.base().global_enabled()) continue;
    if (const Camera* camera = node.component<Camera>()) {
      if (*camera->enabled()) out.cameras.push_back(Observer::from_camera(handle, *camera, frame_size));
      continue;
    }
    auto* probe = node.component_mut<ReflectionProbe>();
    if (!probe || probe->updated()) continue;
    // Set before the faces are built, so a probe with an invalid projection is not tried again
    // every frame.
    probe->set_updated(true);
    const std::optional<ReflectionProbeProperties> properties = probe->reflection_probe_properties();
    for (const FaceView& face : FACES) {
      std::optional<Observer> observer = Observer::from_probe_face(handle, node, *properties, face.face);
      if (!observer) {
        // The key depends on the node's index, so a report about one probe does not silence those
        // about others.
        Log::err_once(fx_mix(0, handle.index) ^ 0x70726f6265ull,
                      "A reflection probe without a valid projection (a resolution of 0, or planes that "
                      "coincide) is not captured.");
        // Validity depends on the resolution and planes, which the six faces share, so failure
        // shows at the first face and a probe adds either six observers or none.
        break;
      }
      out.reflection_probes.push_back(std::move(*observer));
    }
  }
  return out;
}

}  // namespace tesmo
