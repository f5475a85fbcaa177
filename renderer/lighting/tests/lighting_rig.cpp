/*
 * Builds the state a deferred lighting call takes and the lights to shine on it. The constructor
 * creates the render targets, the SSAO and irradiance objects and a default view, and context()
 * then hands these members over together with the caches and graph the caller supplies. look() may
 * be called again to move the observer. The light functions work apart from the rig: each builds a
 * transform, and light_of() reads the light's position and axes back out of it.
 */
#include "renderer/lighting/tests/lighting_rig.hpp"

#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtx/quaternion.hpp>

namespace tesmo::test {

namespace {

std::shared_ptr<GpuTexture> target(GraphicsServer& server, PixelKind kind, std::uint32_t w, std::uint32_t h) {
  return server.create_2d_render_target("Target", kind, w, h).value();
}

// The rotation taking +Y to `up`, with the rest of the light's axes following.
Matrix4 oriented(Vector3 position, Vector3 up) {
  // glm::rotation expects unit vectors, so any non-zero length is accepted here; a zero vector has
  // no direction and would give NaNs.
  const Vector3 y = glm::normalize(up);
  const glm::quat turn = glm::rotation(Vector3(0, 1, 0), y);
  // The turn applies first and the move second, so the last column stays exactly `position`.
  return glm::translate(Matrix4(1.0f), position) * glm::mat4_cast(turn);
}

// GLM matrices are indexed by column: 0, 1 and 2 are the turned X, Y and Z axes, 3 the
// translation. The axes are taken as they are, so `transform` must carry no scale for them to be
// unit length.
LightSource light_of(LightKindProperties kind, const Matrix4& transform) {
  LightSource light;
  light.kind = std::move(kind);
  light.global_transform = transform;
  light.position = Vector3(transform[3]);
  light.up_vector = Vector3(transform[1]);
  light.side_vector = Vector3(transform[0]);
  light.look_vector = Vector3(transform[2]);
  light.color = Color{255, 255, 255, 255};
  light.cast_shadows = false;
  light.scatter_enabled = false;
  return light;
}

}  // namespace

LightingRig::LightingRig(const SharedGraphicsServer& server, std::uint32_t width, std::uint32_t height)
    : server(server), width(width), height(height) {
  GraphicsServer& s = *server;
  std::vector<Attachment> colors;
  // The order fixes the attachment indices: 0 diffuse, 1 normal, 2 ambient, 3 material, 4 decal
  // mask.
  for (PixelKind kind : {PixelKind::RGBA8, PixelKind::RGB10A2, PixelKind::RGBA16F, PixelKind::RGBA8, PixelKind::R8UI})
    colors.push_back(Attachment::color(target(s, kind, width, height)));
  gbuffer = s.create_frame_buffer(Attachment::depth_stencil(target(s, PixelKind::D24S8, width, height)), colors).value();
  // A separate depth-stencil of the same format and size as the G-buffer's, so that one can be
  // copied into the other.
  hdr = s.create_frame_buffer(Attachment::depth_stencil(target(s, PixelKind::D24S8, width, height)),
                              {Attachment::color(target(s, PixelKind::RGBA16F, width, height))})
            .value();
  ssao.emplace(SsaoRenderer::create(s, width, height).value());
  irradiance.emplace(EnvironmentMapIrradianceConvolution::create(s, 32).value());
  // Switched off in the settings only; the SSAO object must still exist because context()
  // dereferences it.
  settings.use_ssao = false;
  settings.light_scatter_enabled = false;
  // Must come before the visibility cache, which is built from the observer position set here.
  look(Vector3(0.0f), Vector3(0, 0, -1));
  visibility.emplace(observer.info.observer_position);
}

// `eye` and `target` must differ and the view must not run straight up or down, or lookAt has no
// side axis to derive from +Y.
void LightingRig::look(Vector3 eye, Vector3 target) {
  ObserverInfo& info = observer.info;
  info.view_matrix = glm::lookAt(eye, target, Vector3(0, 1, 0));
  // The cast keeps the aspect ratio from being an integer division: 100 by 200 gives 0.5, not 0.
  info.projection_matrix = glm::perspective(glm::radians(90.0f), static_cast<float>(width) / height, 0.1f, 100.0f);
  info.view_projection_matrix = info.projection_matrix * info.view_matrix;
  info.observer_position = eye;
  info.z_near = 0.1f;
  info.z_far = 100.0f;
  // Repeats the angle and depth range of the matrix above; change them together.
  PerspectiveProjection projection;
  projection.fov = glm::radians(90.0f);
  projection.z_near = 0.1f;
  projection.z_far = 100.0f;
  observer.projection = perspective_projection(projection);
}

DeferredLightingContext LightingRig::context(const ResourceManager& manager, const RendererResources& resources,
                                             TextureCache& textures, GeometryCache& geometry, ShaderCache& shaders,
                                             UniformMemoryAllocator& memory, UniformBufferCache& buffers,
                                             Graph& graph) {
  // The values are matched by position, so their order must follow the struct's fields. `sky_box`
  // and `specular` go in as optionals and may be empty, while the dereferenced members must hold a
  // value.
  return DeferredLightingContext{*server,
                                 graph,
                                 1.0f,
                                 sky_box,
                                 observer,
                                 LightingGBuffer{*gbuffer, width, height},
                                 storage,
                                 settings,
                                 textures,
                                 geometry,
                                 shaders,
                                 memory,
                                 dynamic_surfaces,
                                 buffers,
                                 manager,
                                 resources,
                                 *hdr,
                                 *visibility,
                                 *ssao,
                                 specular,
                                 *irradiance,
                                 recalculate_convolution,
                                 0.0f,
                                 ambient_color,
                                 environment_source};
}

LightSource point_light(Vector3 position, float radius, Color color) {
  LightSource light = light_of(PointLightProperties{0.05f, radius}, glm::translate(Matrix4(1.0f), position));
  light.color = color;
  return light;
}

LightSource spot_light(Vector3 position, Vector3 shine_direction, float cone_angle, float distance) {
  SpotLightProperties spot;
  spot.hotspot_cone_angle = cone_angle;
  spot.falloff_angle_delta = 0.1f;
  spot.shadow_bias = 0.00005f;
  spot.distance = distance;
  // Light shines against its up axis, hence the negation: shining along (1, 0, 0) gives up (-1, 0,
  // 0), a quarter turn about Z that takes the side axis to (0, 1, 0).
  return light_of(spot, oriented(position, -shine_direction));
}

LightSource directional_light(Vector3 shine_direction) {
  return light_of(DirectionalLightProperties{}, oriented(Vector3(0.0f), -shine_direction));
}

}  // namespace tesmo::test
