// Camera: the node kind a scene is seen from, with its projection, exposure and colour grading.
// Every frame the graph update hands each globally enabled camera the size of the frame it will
// be drawn into; the camera recomputes its view matrix from its global transform (looking along
// its local +Z axis, which is view space's -Z) and its projection matrix from its Projection.
// The renderer draws from every globally enabled camera whose own `enabled` is set.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <variant>

#include "core/math/frustum.hpp"
#include "core/math/rect.hpp"
#include "core/result.hpp"
#include "core/task/task.hpp"
#include "core/variable.hpp"
#include "resource/state.hpp"
#include "scene/base.hpp"
#include "scene/graph/node_kind.hpp"
#include "scene/graph/node_kind.hpp"
#include "texture/texture_resource.hpp"

namespace tesmo {

// ---- Projection.

// Near and far planes that stay equal even after they were moved apart by 1.1920929e-6 give no
// matrix; this is the text a caller reports that with.
inline constexpr std::string_view SUPERIMPOSED_PLANES_MESSAGE = "The near-plane and far-plane must not be superimposed.";

struct PerspectiveProjection {
  float fov = 1.3089969f;  // vertical angle in radians, 75 degrees
  float z_near = 0.025f;
  float z_far = 2048.0f;

  // The right-handed perspective of the frame's aspect, clip depth -1 at the near plane and +1
  // at the far plane. The planes are taken in either order; ones closer than 1.1920929e-6 are
  // moved apart by that much, and none comes back when they still count as equal.
  std::optional<Matrix4> matrix(Vector2 frame_size) const;
  friend bool operator==(const PerspectiveProjection&, const PerspectiveProjection&) = default;
};

struct OrthographicProjection {
  float z_near = 0.0f;
  float z_far = 2048.0f;
  float vertical_size = 5.0f;  // half the height of the view box

  // The box from -w to w and -h to h, h the vertical size and w the aspect times it, each kept
  // at least 1.1920929e-6 away from zero. None only for exactly equal planes after the move.
  std::optional<Matrix4> matrix(Vector2 frame_size) const;
  friend bool operator==(const OrthographicProjection&, const OrthographicProjection&) = default;
};

// The alternatives hold their record as one positional member, so a projection reflects as
// "Perspective@0" or "Orthographic@0" and stores the record in a region "0" beside the "Id".
namespace projection {
struct Perspective {
  PerspectiveProjection value;
  friend bool operator==(const Perspective&, const Perspective&) = default;
};
struct Orthographic {
  OrthographicProjection value;
  friend bool operator==(const Orthographic&, const Orthographic&) = default;
};
}  // namespace projection

using Projection = std::variant<projection::Perspective, projection::Orthographic>;

inline Projection perspective_projection(PerspectiveProjection p = {}) { return projection::Perspective{p}; }
inline Projection orthographic_projection(OrthographicProjection p = {}) { return projection::Orthographic{p}; }
// The held record, or null when the projection is the other one.
inline const PerspectiveProjection* as_perspective(const Projection& p) {
  auto* v = std::get_if<projection::Perspective>(&p);
  return v ? &v->value : nullptr;
}
inline const OrthographicProjection* as_orthographic(const Projection& p) {
  auto* v = std::get_if<projection::Orthographic>(&p);
  return v ? &v->value : nullptr;
}
float projection_z_near(const Projection& p);
float projection_z_far(const Projection& p);
// The held record's matrix for the frame.
std::optional<Matrix4> projection_matrix(const Projection& p, Vector2 frame_size);

// ---- Exposure of the HDR tone mapping.

struct AutoExposure {
  float min_luminance = 0.035f;
  float max_luminance = 10.0f;
  friend bool operator==(const AutoExposure&, const AutoExposure&) = default;
};

// Auto (position 0), or Manual (position 1) with the fixed exposure.
using Exposure = std::variant<AutoExposure, float>;

inline Exposure manual_exposure(float value) { return Exposure(std::in_place_index<1>, value); }
inline const float* as_manual(const Exposure& e) { return std::get_if<1>(&e); }
inline const AutoExposure* as_auto(const Exposure& e) { return std::get_if<0>(&e); }

// ---- Colour grading.

struct ColorGradingLutError {
  // The source failed to load: its load error.
  struct SourceNotLoaded {
    LoadError error;
  };
  // Neither RGB8 nor RGBA8.
  struct UnsupportedPixelKind {
    TexturePixelKind pixel_kind;
  };
  // The byte count a 256 x 16 source of its pixel kind must have (12288 or 16384).
  struct InvalidSize {
    size_t required = 0;
  };
  std::variant<SourceNotLoaded, UnsupportedPixelKind, InvalidSize> value;
};

// A 16 x 16 x 16 colour lookup volume made from a flat 256 x 16 image of sixteen 16 x 16 slices
// side by side. The camera's tone mapping applies it when colour grading is enabled.
struct ColorGradingLut {
  std::optional<TextureResource> unwrapped_lut;
  // Built from the unwrapped source; never stored, so a loaded table has none until it is made
  // again with new_lut.
  std::optional<TextureResource> lut;

  // Waits for the source to finish loading, then builds the volume from it.
  static Task<Result<ColorGradingLut, ColorGradingLutError>> new_lut(TextureResource source);
  // The build alone, for a source that is already loaded (a failed one gives SourceNotLoaded; one
  // still pending is a broken invariant).
  static Result<ColorGradingLut, ColorGradingLutError> from_loaded(TextureResource source);

  VisitResult visit(std::string_view name, Visitor& visitor);
};

// ---- The camera.

class Camera final : public NodeKind<Camera> {
 public:
  static constexpr Uuid KIND_UUID = Uuid::from_u128(0x198d3aca433c4ce1ull, 0xbb253190699b757full);
  static constexpr std::string_view KIND_GROUP = "";

  // The default constructor's camera, the same as the builder's: perspective 75 degrees, planes
  // 0.025 and 2048, the whole frame, enabled, manual exposure 1, adaptation speed 0.5, nothing
  // else, identity matrices.
  Camera();
  Camera(const Camera&) = default;
  Camera& operator=(const Camera&) = default;

  Base base;

  const InheritableVariable<Projection>& projection() const { return projection_; }
  void set_projection(Projection p) { projection_.set_value_and_mark_modified(std::move(p)); }
  // x, y, width, height of the part of the frame drawn into, each a fraction of the frame.
  const InheritableVariable<Rectf>& viewport() const { return viewport_; }
  void set_viewport(Rectf viewport) { viewport_.set_value_and_mark_modified(viewport); }
  const InheritableVariable<bool>& enabled() const { return enabled_; }
  void set_enabled(bool enabled) { enabled_.set_value_and_mark_modified(enabled); }
  const InheritableVariable<std::optional<TextureResource>>& environment() const { return environment_; }
  void set_environment(std::optional<TextureResource> texture) {
    environment_.set_value_and_mark_modified(std::move(texture));
  }
  const InheritableVariable<Exposure>& exposure() const { return exposure_; }
  void set_exposure(Exposure exposure) { exposure_.set_value_and_mark_modified(exposure); }
  const InheritableVariable<std::optional<ColorGradingLut>>& color_grading_lut() const { return color_grading_lut_; }
  void set_color_grading_lut(std::optional<ColorGradingLut> lut) {
    color_grading_lut_.set_value_and_mark_modified(std::move(lut));
  }
  const InheritableVariable<bool>& color_grading_enabled() const { return color_grading_enabled_; }
  void set_color_grading_enabled(bool enabled) { color_grading_enabled_.set_value_and_mark_modified(enabled); }
  const InheritableVariable<float>& hdr_adaptation_speed() const { return hdr_adaptation_speed_; }
  void set_hdr_adaptation_speed(float speed) { hdr_adaptation_speed_.set_value_and_mark_modified(speed); }
  // When it holds a loaded rectangle texture, the camera draws into it at its size.
  const std::optional<TextureResource>& render_target() const { return render_target_; }
  void set_render_target(std::optional<TextureResource> texture) { render_target_ = std::move(texture); }

  // ---- What the renderer reads. The matrices are those of the last update.
  const Matrix4& view_matrix() const { return view_matrix_; }
  const Matrix4& projection_matrix() const { return projection_matrix_; }
  Matrix4 view_projection_matrix() const { return projection_matrix_ * view_matrix_; }
  // The frustum of the view-projection; a degenerate one gives the fallback perspective of 90
  // degrees, aspect 1, planes 0.01 and 1024.
  Frustum frustum() const;
  // The frame the camera draws into: its render target's size when that is a loaded rectangle
  // texture, else the frame size given.
  Vector2 frame_size(Vector2 context_frame_size) const;
  // The viewport in pixels of a frame: x * W, y * H, max(1, width * W), max(1, height * H), each
  // truncated towards zero (saturating, NaN giving 0).
  Rect<int32_t> viewport_pixels(Vector2 frame_size) const;

  // Recomputes both matrices for a frame size, as the update does after choosing the frame.
  // Planes that cannot be separated keep the previous matrices and are reported once per camera.
  void calculate_matrices(Vector2 frame_size);

  // ---- Node interface.
  VisitResult visit(std::string_view name, Visitor& visitor) override;
  void update(NodeUpdateContext& context) override;
  // A green pyramid from the frustum's centre to the four corners of its far plane.
  void draw_debug_shapes(SceneDrawingContext& context) const override;

 private:
  template <class>
  friend struct TypeMeta;
  friend class CameraInfo;
  friend class CameraBuilder;

  InheritableVariable<Projection> projection_;
  InheritableVariable<Rectf> viewport_;
  InheritableVariable<bool> enabled_;
  InheritableVariable<std::optional<TextureResource>> environment_;
  InheritableVariable<Exposure> exposure_;
  InheritableVariable<std::optional<ColorGradingLut>> color_grading_lut_;
  InheritableVariable<bool> color_grading_enabled_;
  InheritableVariable<float> hdr_adaptation_speed_;
  std::optional<TextureResource> render_target_;
  Matrix4 view_matrix_{1.0f};
  Matrix4 projection_matrix_{1.0f};
  bool reported_superimposed_planes_ = false;
};

class CameraBuilder {
 public:
  explicit CameraBuilder(BaseBuilder base_builder) : base_builder_(std::move(base_builder)) {}

  CameraBuilder& with_projection(Projection projection) {
    projection_ = std::move(projection);
    return *this;
  }
  CameraBuilder& with_viewport(Rectf viewport) {
    viewport_ = viewport;
    return *this;
  }
  CameraBuilder& with_enabled(bool enabled) {
    enabled_ = enabled;
    return *this;
  }
  CameraBuilder& with_environment(std::optional<TextureResource> texture) {
    environment_ = std::move(texture);
    return *this;
  }
  CameraBuilder& with_exposure(Exposure exposure) {
    exposure_ = exposure;
    return *this;
  }
  // Drops a held lookup table and holds the given one.
  CameraBuilder& with_color_grading_lut(ColorGradingLut lut) {
    color_grading_lut_ = std::move(lut);
    return *this;
  }
  CameraBuilder& with_color_grading_enabled(bool enabled) {
    color_grading_enabled_ = enabled;
    return *this;
  }
  CameraBuilder& with_hdr_adaptation_speed(float speed) {
    hdr_adaptation_speed_ = speed;
    return *this;
  }
  CameraBuilder& with_render_target(std::optional<TextureResource> texture) {
    render_target_ = std::move(texture);
    return *this;
  }

  Camera build_camera();
  Node build_node() { return Node::make(build_camera()); }
  // Adds the camera to the graph at its next free handle.
  Handle<Node> build(Graph& graph);

 private:
  BaseBuilder base_builder_;
  Projection projection_ = perspective_projection();
  Rectf viewport_{0.0f, 0.0f, 1.0f, 1.0f};
  bool enabled_ = true;
  std::optional<TextureResource> environment_;
  Exposure exposure_ = manual_exposure(1.0f);
  std::optional<ColorGradingLut> color_grading_lut_;
  bool color_grading_enabled_ = false;
  float hdr_adaptation_speed_ = 0.5f;
  std::optional<TextureResource> render_target_;
};

// The registry's default constructor and ready-made cameras: "Camera" (a node named so, with the
// builder's defaults).
Node new_default_camera();
std::span<const NodeKindVariant> camera_variants();

template <>
struct TypePath<Camera> {
  static constexpr std::string_view value = "tesmo_impl::scene::camera::Camera";
};
template <>
struct TypePath<Projection> {
  static constexpr std::string_view value = "tesmo_impl::scene::camera::Projection";
};
template <>
struct TypePath<PerspectiveProjection> {
  static constexpr std::string_view value = "tesmo_impl::scene::camera::PerspectiveProjection";
};
template <>
struct TypePath<OrthographicProjection> {
  static constexpr std::string_view value = "tesmo_impl::scene::camera::OrthographicProjection";
};
template <>
struct TypePath<Exposure> {
  static constexpr std::string_view value = "tesmo_impl::scene::camera::Exposure";
};
template <>
struct TypePath<ColorGradingLut> {
  static constexpr std::string_view value = "tesmo_impl::scene::camera::ColorGradingLut";
};

}  // namespace tesmo

extern template const tesmo::TypeInfo& tesmo::reflect_info<tesmo::Camera>();
extern template const tesmo::TypeInfo& tesmo::reflect_info<tesmo::Projection>();
extern template const tesmo::TypeInfo& tesmo::reflect_info<tesmo::Exposure>();
extern template const tesmo::TypeInfo& tesmo::reflect_info<tesmo::ColorGradingLut>();
extern template const tesmo::TypeInfo& tesmo::reflect_info<tesmo::PerspectiveProjection>();
extern template const tesmo::TypeInfo& tesmo::reflect_info<tesmo::OrthographicProjection>();
