/*
 * Gives the lighting passes their shared maths, fixed draw states and one route for drawing a
 * shader's "Primary" pass. A box can go through screen_bounds to become a pixel rectangle, which
 * StencilMarks::add merges into one region and scissor hands back for a later pass. draw_primary
 * takes loose bindings and properties, puts them in name-hash order and runs the draw. Apart from
 * the region in StencilMarks and a few constant names, nothing here keeps state between calls.
 */
#include "renderer/lighting_detail.hpp"

#include <algorithm>
#include <cmath>
#include <glm/geometric.hpp>
#include <glm/gtc/quaternion.hpp>
#include <glm/matrix.hpp>

#include "core/fatal.hpp"
#include "renderer/cache/shader_cache.hpp"

namespace tesmo::lighting_detail {

Vector4 linear_color(const Color& color) {
  // Only the colour channels go through the power curve, alpha stays linear: a byte of 128 gives
  // about 0.22 as red but 0.50 as alpha.
  auto channel = [](std::uint8_t c) { return std::clamp(std::pow(static_cast<float>(c) / 255.0f, 2.2f), 0.0f, 1.0f); };
  return {channel(color.r), channel(color.g), channel(color.b), static_cast<float>(color.a) / 255.0f};
}

Matrix4 inverse_or_zero(const Matrix4& m) {
  const float det = glm::determinant(m);
  if (det == 0.0f || !std::isfinite(det)) return Matrix4(0.0f);
  const Matrix4 inverse = glm::inverse(m);
  // A finite determinant is not enough: a scale of 1e-13 on three axes has one near 1e-39, whose
  // reciprocal exceeds the float range, so every element is checked as well.
  for (int c = 0; c < 4; ++c)
    for (int r = 0; r < 4; ++r)
      if (!std::isfinite(inverse[c][r])) return Matrix4(0.0f);
  return inverse;
}

Matrix3 nearest_rotation(const Matrix3& m, float tolerance) {
  // Turn a rotation, from the identity, towards the columns of `m` until the turn that is left
  // is below the tolerance; a singular basis (a node scaled to zero) still gives a rotation.
  glm::quat q(1.0f, 0.0f, 0.0f, 0.0f);
  // The cap bounds the work when the turn does not settle below the tolerance; the rotation
  // reached so far is then the result.
  for (int iteration = 0; iteration < 100; ++iteration) {
    const Matrix3 r = glm::mat3_cast(q);
    // Each cross product is an axis that turns a column of r towards its column of m, so the sum
    // vanishes once they line up. For m a 30 degree turn about z, the torque is 2 sin 30 = 1 and
    // the alignment 1 + 2 cos 30 = 2.73, so the first step covers 0.37 of the 0.52 radians and
    // later ones close the rest.
    const Vector3 torque = glm::cross(r[0], m[0]) + glm::cross(r[1], m[1]) + glm::cross(r[2], m[2]);
    // The small addend keeps the division below finite when the columns are perpendicular or zero.
    const float alignment = std::abs(glm::dot(r[0], m[0]) + glm::dot(r[1], m[1]) + glm::dot(r[2], m[2])) + 1.0e-9f;
    const Vector3 omega = torque / alignment;
    const float angle = glm::length(omega);
    if (!(angle >= tolerance)) break;  // also stops on NaN
    // The step goes on the left because its axis is in the same space as the columns of m, not in
    // the space q has already turned. Normalising stops rounding from building up over the steps.
    q = glm::normalize(glm::angleAxis(angle, omega / angle) * q);
  }
  return glm::mat3_cast(q);
}

ImmutableString name(std::string_view text) { return ImmutableString(text); }

IRect screen_bounds(const Matrix4& world_view_projection, const Vector3& box_min, const Vector3& box_max,
                    IRect viewport) {
  // The range starts inverted so that corners widen it. A box wholly off to the right keeps x0 at
  // 1, which leaves a strip one pixel wide at the viewport's edge.
  float x0 = 1.0f, y0 = 1.0f, x1 = -1.0f, y1 = -1.0f;
  for (int corner = 0; corner < 8; ++corner) {
    // The three bits of the index pick the maximum or minimum per axis: corner 5 (binary 101) is
    // max x, min y, max z.
    const Vector3 p((corner & 1) ? box_max.x : box_min.x, (corner & 2) ? box_max.y : box_min.y,
                    (corner & 4) ? box_max.z : box_min.z);
    const Vector4 clip = world_view_projection * Vector4(p, 1.0f);
    // A corner at or behind the eye projects anywhere; so does one that is not a number.
    if (!(clip.w > 1.0e-6f) || !std::isfinite(clip.x) || !std::isfinite(clip.y)) return viewport;
    const float x = clip.x / clip.w, y = clip.y / clip.w;
    x0 = std::min(x0, x);
    y0 = std::min(y0, y);
    x1 = std::max(x1, x);
    y1 = std::max(y1, y);
  }
  auto to_pixels = [](float ndc, std::int32_t origin, std::int32_t size, float margin) {
    const float at = static_cast<float>(origin) + (ndc * 0.5f + 0.5f) * static_cast<float>(size) + margin;
    // Clamping happens while the value is still a float, since converting one outside the int32
    // range is undefined.
    return static_cast<std::int32_t>(std::clamp(std::floor(at), static_cast<float>(origin),
                                                static_cast<float>(origin) + static_cast<float>(size)));
  };
  if (x1 < x0 || y1 < y0) return {viewport.x, viewport.y, 0, 0};
  const std::int32_t left = to_pixels(x0, viewport.x, viewport.w, -1.0f);
  // The right and top edges are exclusive, so after the floor they need one pixel to include the
  // last one and one more for rounding. With x from -0.5 to 0.5 in a viewport 800 wide at 0, left
  // is 199 and right 602.
  const std::int32_t right = to_pixels(x1, viewport.x, viewport.w, 2.0f);
  const std::int32_t bottom = to_pixels(y0, viewport.y, viewport.h, -1.0f);
  const std::int32_t top = to_pixels(y1, viewport.y, viewport.h, 2.0f);
  return {left, bottom, std::max(right - left, 0), std::max(top - bottom, 0)};
}

void StencilMarks::add(IRect bounds) {
  // An empty rectangle marks no pixel, and merging it would stretch the region to its corner.
  if (bounds.w <= 0 || bounds.h <= 0) return;
  if (!region_) {
    region_ = bounds;
    return;
  }
  // The union is taken on edges, not sizes: {10, 10, 20, 20} with {50, 0, 10, 10} gives {10, 0,
  // 50, 30}, gap included.
  const std::int32_t left = std::min(region_->x, bounds.x), bottom = std::min(region_->y, bounds.y);
  const std::int32_t right = std::max(region_->x + region_->w, bounds.x + bounds.w);
  const std::int32_t top = std::max(region_->y + region_->h, bounds.y + bounds.h);
  region_ = IRect{left, bottom, right - left, top - bottom};
}

ScissorBox StencilMarks::scissor() const {
  if (!region_) return ScissorBox{0, 0, 0, 0};
  return ScissorBox{region_->x, region_->y, region_->w, region_->h};
}

DrawParameters primary_parameters(const ProgramSet& shader) {
  static const ImmutableString PRIMARY("Primary");
  const RenderPassData* pass = shader.find_pass(PRIMARY);
  // A shader without that pass gets the full-screen state instead of an error.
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
  // glm indexes columns first, so each column gathers one component of all three axes, which makes
  // the axes the rows. They are used as given, so the caller must pass them at unit length and
  // perpendicular for a rigid view.
  m[0] = Vector4(x.x, y.x, z.x, 0.0f);
  m[1] = Vector4(x.y, y.y, z.y, 0.0f);
  m[2] = Vector4(x.z, y.z, z.z, 0.0f);
  m[3] = Vector4(-glm::dot(x, eye), -glm::dot(y, eye), -glm::dot(z, eye), 1.0f);
  return m;
}

Matrix4 cube_face_projection(float z_near, float z_far) {
  const float n = z_near, f = z_far;
  Matrix4 m(0.0f);
  m[0][0] = 1.0f;
  m[1][1] = 1.0f;
  // View z of -n must land on -1 and -f on 1 after the division by w = -z. With n = 1 and f = 3
  // the terms are -2 and -3: z = -1 gives -1 / 1 and z = -3 gives 3 / 3. The planes must differ,
  // or this divides by zero.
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
  // The properties are sorted before the group is built from them, and the group joins the
  // textures before those are sorted, so it takes its own place in the order. Both vectors are
  // by-value parameters: the caller's lists stay as they were, and these live until the draw
  // returns.
  sort_by_name_hash(std::span<NamedProperty>(properties));
  textures.push_back(NamedBinding::group(PROPERTIES, properties));
  sort_by_name_hash(std::span<NamedBinding>(textures));
  const DrawCallStatistics drawn = TESMO_TRY(shader.draw_pass(1, PRIMARY, frame_buffer, geometry, viewport, textures,
                                                              uniform_buffer_cache, range, draw_parameters));
  return RenderPassStatistics{1, drawn.triangles};
}

}  // namespace tesmo::lighting_detail
