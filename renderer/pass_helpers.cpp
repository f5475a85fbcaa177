/*
 * Supplies the small steps around a pass's draw call: colour and matrix maths, pipeline state,
 * attachment lookup, named bindings and the draw of a shader's "Primary" pass. Nothing is kept
 * between calls except constant name strings. Failures take two routes: a missing attachment stops
 * the program through fatal, while a failed draw comes back to the caller as an error.
 */
#include "renderer/pass_helpers.hpp"

#include <algorithm>
#include <cmath>
#include <span>
#include <utility>
#include <glm/geometric.hpp>
#include <glm/matrix.hpp>

#include "core/fatal.hpp"
#include "renderer/cache/shader_cache.hpp"

namespace tesmo::pass_helpers {

Vector4 linear_color(const Color& color) {
  // Worked value: 128 gives (128 / 255)^2.2, about 0.22, while an alpha of 128 skips the curve and
  // stays at about 0.50.
  auto channel = [](std::uint8_t c) { return std::clamp(std::pow(static_cast<float>(c) / 255.0f, 2.2f), 0.0f, 1.0f); };
  return {channel(color.r), channel(color.g), channel(color.b), static_cast<float>(color.a) / 255.0f};
}

Matrix4 inverse_or_zero(const Matrix4& m) {
  const float det = glm::determinant(m);
  // The test is for exactly zero, so a tiny determinant still passes; its inverse can overflow to
  // infinity, which the loop over the elements below catches.
  if (det == 0.0f || !std::isfinite(det)) return Matrix4(0.0f);
  const Matrix4 inverse = glm::inverse(m);
  for (int c = 0; c < 4; ++c)
    for (int r = 0; r < 4; ++r)
      if (!std::isfinite(inverse[c][r])) return Matrix4(0.0f);
  return inverse;
}

DrawParameters primary_parameters(const ProgramSet& shader) {
  static const ImmutableString PRIMARY("Primary");
  const RenderPassData* pass = shader.find_pass(PRIMARY);
  // A shader without a "Primary" pass gets the full-screen state instead of an error.
  return pass ? pass->draw_parameters : full_screen_parameters();
}

DrawParameters full_screen_parameters() {
  DrawParameters p;
  p.cull_face = std::nullopt;
  p.depth_write = false;
  p.depth_test = std::nullopt;
  p.stencil_test = std::nullopt;
  p.blend = std::nullopt;
  return p;
}

Matrix4 view_from_axes(const Vector3& x, const Vector3& y, const Vector3& z, const Vector3& eye) {
  Matrix4 m(1.0f);
  // GLM stores columns, so each column takes one component from all three axes; that is what makes
  // the axes the rows.
  m[0] = Vector4(x.x, y.x, z.x, 0.0f);
  m[1] = Vector4(x.y, y.y, z.y, 0.0f);
  m[2] = Vector4(x.z, y.z, z.z, 0.0f);
  // Moves the eye to the origin: with z = (0, 0, 1) and eye = (0, 0, 5) the entry is -5, and the
  // eye's own depth becomes 5 - 5 = 0.
  m[3] = Vector4(-glm::dot(x, eye), -glm::dot(y, eye), -glm::dot(z, eye), 1.0f);
  return m;
}

Matrix4 cube_face_projection(float z_near, float z_far) {
  const float n = z_near, f = z_far;
  Matrix4 m(0.0f);
  m[0][0] = 1.0f;
  m[1][1] = 1.0f;
  // With n = 1 and f = 3 this is -2 and the term below is -3: a point at z = -1 gets depth (2 - 3)
  // / 1 = -1, one at z = -3 gets (6 - 3) / 3 = 1. The two distances must differ, since both terms
  // divide by n - f.
  m[2][2] = (f + n) / (n - f);
  m[2][3] = -1.0f;
  m[3][2] = 2.0f * f * n / (n - f);
  return m;
}

std::shared_ptr<GpuTexture> depth_texture_of(const GpuFrameBuffer& frame_buffer) {
  const auto& depth = frame_buffer.depth_attachment();
  if (!depth) fatal("A lighting target has no depth attachment!");
  return depth->texture;
}

std::shared_ptr<GpuTexture> color_texture_of(const GpuFrameBuffer& frame_buffer, std::size_t index) {
  const auto& colors = frame_buffer.color_attachments();
  if (index >= colors.size()) fatal("A lighting target lacks a colour attachment!");
  return colors[index].texture;
}

NamedProperty property(std::string_view name, PropertyRef value) { return {ImmutableString(name), value}; }

NamedBinding texture(std::string_view name, std::shared_ptr<GpuTexture> texture, std::shared_ptr<GpuSampler> sampler) {
  return NamedBinding::texture(ImmutableString(name), std::move(texture), std::move(sampler));
}

Result<RenderPassStatistics, FrameworkError> draw_primary(const ProgramSet& shader, GpuFrameBuffer& frame_buffer,
                                                          const GeometryBuffer& geometry, IRect viewport,
                                                          std::vector<NamedBinding> textures,
                                                          std::vector<NamedProperty> properties,
                                                          UniformBufferCache& uniform_buffer_cache, ElementRange range,
                                                          const DrawParameters* draw_parameters) {
  static const ImmutableString PRIMARY("Primary");
  static const ImmutableString PROPERTIES("properties");
  // The order matters: the properties are sorted before the group is made from them, and the group
  // joins the textures before those are sorted, so that it too lands at its place by hash.
  sort_by_name_hash(std::span<NamedProperty>(properties));
  textures.push_back(NamedBinding::group(PROPERTIES, properties));
  sort_by_name_hash(std::span<NamedBinding>(textures));
  const DrawCallStatistics drawn = TESMO_TRY(shader.draw_pass(1, PRIMARY, frame_buffer, geometry, viewport, textures,
                                                              uniform_buffer_cache, range, draw_parameters));
  return RenderPassStatistics{1, drawn.triangles};
}

}  // namespace tesmo::pass_helpers
