/*
 * Builds a camera's orthonormal axes into a view matrix, and wraps a new colour texture in a frame
 * buffer.
 */
#include "renderer/lighting/light_pass_helpers.hpp"

#include <glm/geometric.hpp>

#include "graphics/server.hpp"
#include "renderer/pass_helpers.hpp"

namespace tesmo {

Matrix4 look_at_view_matrix(const Vector3& eye, const Vector3& target, const Vector3& up) {
  // Points from target back to eye: the camera looks down its own -z.
  const Vector3 z = glm::normalize(eye - target);
  const Vector3 x = glm::normalize(glm::cross(up, z));
  // Unit length without normalizing, since z and x are perpendicular unit vectors; `up` itself may
  // be tilted.
  const Vector3 y = glm::cross(z, x);
  return pass_helpers::view_from_axes(x, y, z, eye);
}

Result<std::shared_ptr<GpuFrameBuffer>, FrameworkError> create_blur_frame_buffer(GraphicsServer& server,
                                                                                 std::string_view name,
                                                                                 std::uint64_t width,
                                                                                 std::uint64_t height) {
  // On failure the error returns here, before a frame buffer is requested.
  auto texture = TESMO_TRY(server.create_2d_render_target(name, PixelKind::RGBA16F, width, height));
  return server.create_frame_buffer(std::nullopt, {Attachment::color(std::move(texture))});
}

}  // namespace tesmo
