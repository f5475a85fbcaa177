/*
 * Turns a camera's projection settings and its node's global transform into a projection and a
 * view matrix, and describes the camera and its value types to reflection. On each update the
 * frame size is chosen, from the render target if it has a usable one, and calculate_matrices
 * replaces both matrices together or leaves both as they were. The frustum and the debug shapes
 * start from the view-projection matrix, with a fixed frustum to fall back on. Colour grading
 * tables are built apart from this, by unfolding a flat image into a volume texture. Edits by
 * field name go through CameraInfo, which keeps the viewport inside the frame.
 */
#include "scene/camera.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "core/log.hpp"
#include "core/math/debug_forms.hpp"
#include "core/math/saturating.hpp"
#include "core/math/values_meta.hpp"
#include "core/reflect/math_reflect.hpp"
#include "core/reflect/reflect_visit.hpp"
#include "core/variable_visit.hpp"
#include "resource/resource_reflect.hpp"
#include "scene/drawing_context.hpp"
#include "scene/graph/graph.hpp"
#include "scene/kind_reflect.hpp"
#include "texture/texture_meta.hpp"

// Used for the environment setting. The table is instantiated in another source file, so this one
// only refers to it and does not repeat it in the list at the end.
extern template const tesmo::TypeInfo& tesmo::reflect_info<std::optional<tesmo::TextureResource>>();

// The limits given here describe the fields; the matrix code does not count on them. It uses fov
// as it stands, and puts swapped or NaN planes in order for itself.
TESMO_DESCRIBE(tesmo::PerspectiveProjection, "tesmo_impl::scene::camera::PerspectiveProjection", "tesmo-impl",
               " Perspective projection make parallel lines to converge at some point. Objects will be smaller with "
               "increasing distance. This the projection type \"used\" by human eyes, photographic lens and it looks "
               "most realistic.",
               TESMO_FIELD(fov, .description = " Vertical angle at the top of viewing frustum, in radians. Larger "
                                               "values will increase field of view and create fish-eye effect, "
                                               "smaller values could be used to create \"binocular\" effect or "
                                               "scope effect.",
                           .min = 0.0, .max = 6.28, .step = 0.1),
               TESMO_FIELD(z_near, .description = " Location of the near clipping plane. If it is larger than "
                                                  "[`Self::z_far`] then it will be treated like far clipping plane.",
                           .min = 0.0, .step = 0.1),
               TESMO_FIELD(z_far, .description = " Location of the far clipping plane. If it is less than "
                                                 "[`Self::z_near`] then it will be treated like near clipping plane.",
                           .min = 0.0, .step = 0.1))

TESMO_DESCRIBE(tesmo::OrthographicProjection, "tesmo_impl::scene::camera::OrthographicProjection", "tesmo-impl",
               " Parallel projection. Object's size won't be affected by distance from the viewer, it can be used "
               "for 2D games.",
               TESMO_FIELD(z_near, .description = " Location of the near clipping plane. If it is larger than "
                                                  "[`Self::z_far`] then it will be treated like far clipping plane.",
                           .min = 0.0, .step = 0.1),
               TESMO_FIELD(z_far, .description = " Location of the far clipping plane. If it is less than "
                                                 "[`Self::z_near`] then it will be treated like near clipping plane.",
                           .min = 0.0, .step = 0.1),
               TESMO_FIELD(vertical_size,
                           .description = " Vertical size of the \"view box\". Horizontal size is derived value and "
                                          "depends on the aspect ratio of the viewport. Any values very close to "
                                          "zero (from both sides) will be clamped to some minimal value to prevent "
                                          "singularities from occuring.",
                           .step = 0.1))

TESMO_DESCRIBE(tesmo::projection::Perspective, "tesmo_impl::scene::camera::Projection::Perspective", "tesmo-impl", "",
               TESMO_FIELD(value, .name = "0"))
TESMO_DESCRIBE(tesmo::projection::Orthographic, "tesmo_impl::scene::camera::Projection::Orthographic", "tesmo-impl",
               "", TESMO_FIELD(value, .name = "0"))
TESMO_DESCRIBE_VARIANT(tesmo::Projection, "tesmo_impl::scene::camera::Projection", "tesmo-impl",
                       " A method of projection. Different projection types suitable for different purposes:\n\n 1) "
                       "Perspective projection most useful for 3D games, it makes a scene to look most natural, "
                       "objects will look smaller with increasing distance. 2) Orthographic projection most useful "
                       "for 2D games, objects won't look smaller with increasing distance.",
                       "Perspective", "Orthographic")

TESMO_DESCRIBE(tesmo::AutoExposure, "tesmo_impl::scene::camera::Exposure::Auto", "tesmo-impl", "",
               TESMO_FIELD(min_luminance,
                           .description = " A min luminance value. The lower the value, the higher exposure values "
                                          "will be used for dark images. The default value is 0.035.",
                           .min = 0.0, .step = 0.1),
               TESMO_FIELD(max_luminance,
                           .description = " A max luminance value. The higher the value, the lower exposure values "
                                          "will be used for bright images. The default value is 10.0.",
                           .min = 0.0, .step = 0.1))
TESMO_DESCRIBE_VARIANT(tesmo::Exposure, "tesmo_impl::scene::camera::Exposure", "tesmo-impl",
                       " Exposure is a parameter that describes how many light should be collected for one frame. The "
                       "higher the value, the more brighter the final frame will be and vice versa.",
                       "Auto", "Manual")

TESMO_DESCRIBE(tesmo::ColorGradingLut, "tesmo_impl::scene::camera::ColorGradingLut", "tesmo-impl",
               " Color grading look up table (LUT). Color grading is used to modify color space of the rendered "
               "frame; it maps one color space to another. It is widely used effect in games, you've probably "
               "noticed either \"warmness\" or \"coldness\" in colors in various scenes in games - this is achieved "
               "by color grading.\n\n The table is made from a 256 x 16 image of sixteen 16 x 16 slices laid side "
               "by side, slice z holding blue level z; paint it over a neutral table in an image editor to make a "
               "grade of your own.",
               TESMO_FIELD(unwrapped_lut), TESMO_FIELD(lut, .hidden = true, .skip_visit = true))

TESMO_DESCRIBE(
    tesmo::Camera, "tesmo_impl::scene::camera::Camera", "tesmo-impl",
    " Camera allows you to see world from specific point in world. You must have at least one camera in your scene "
    "to see anything.\n\n ## Projection\n\n There are two main projection modes supported by Camera node: "
    "perspective and orthogonal projections. Perspective projection is used primarily to display 3D scenes, while "
    "orthogonal projection could be used for both 3D and 2D. Orthogonal projection could also be used in CAD "
    "software.\n\n ## Skybox\n\n Skybox is a cube around the camera with six textures forming seamless \"sky\". It "
    "could be anything, starting from simple blue sky and ending with outer space.\n\n ## Multiple cameras\n\n Tesmo "
    "supports multiple cameras per scene, it means that you can create split screen games, make picture-in-picture "
    "insertions in your main camera view and any other combinations you need.\n\n ## Performance\n\n Each camera "
    "forces engine to re-render same scene one more time, which may cause almost double load of your GPU.",
    TESMO_FIELD(base), TESMO_MEMBER(projection), TESMO_MEMBER(viewport), TESMO_MEMBER(enabled),
    TESMO_MEMBER(environment), TESMO_MEMBER(exposure), TESMO_MEMBER(color_grading_lut),
    TESMO_MEMBER(color_grading_enabled), TESMO_MEMBER(hdr_adaptation_speed),
    TESMO_MEMBER(render_target, .skip_visit = true), TESMO_MEMBER(view_matrix, .hidden = true, .skip_visit = true),
    TESMO_MEMBER(projection_matrix, .hidden = true, .skip_visit = true))

TESMO_NODE_KIND_DERIVED_TYPES(tesmo::Camera)

namespace tesmo {

namespace {

// Ten times the float epsilon: how far apart the planes are moved, and the least aspect ratio.
constexpr float SEPARATION = 1.1920929e-6f;
// A tenth of SEPARATION, so planes near 1 that were moved apart by SEPARATION still pass the
// perspective matrix's closeness test.
constexpr float CAMERA_EPSILON = std::numeric_limits<float>::epsilon();

// Width over height, so 1920 by 1080 gives about 1.78. Zero and negative ratios take the least
// value too, which keeps the perspective matrix from dividing by a zero aspect.
float aspect_of(Vector2 frame_size) {
  const float aspect = frame_size.x / frame_size.y;
  return aspect >= SEPARATION ? aspect : SEPARATION;  // a NaN aspect takes the least as well
}

// A pair as ordered_planes returns it, near not above far unless both inputs were NaN. The two can
// still be equal, because the separation is lost in rounding for large values, so users test for
// that.
struct Planes {
  float near_plane;
  float far_plane;
};

// Either order; a NaN plane takes the other's value; planes closer than the separation are moved
// apart by it.
Planes ordered_planes(float z_near, float z_far) {
  // The NaN checks come before min and max, whose result with a NaN depends on the order of the
  // arguments. A NaN near with a far of 1 gives 1 and 1, and the far plane then moves to about
  // 1.0000012.
  if (std::isnan(z_near)) z_near = z_far;
  if (std::isnan(z_far)) z_far = z_near;
  Planes p{std::min(z_near, z_far), std::max(z_near, z_far)};
  // Only the far plane moves, so the near plane stays where the settings put it.
  if (p.far_plane - p.near_plane < SEPARATION) p.far_plane += SEPARATION;
  return p;
}

// Away from zero by at least the separation, keeping the side.
float away_from_zero(float v) {
  // For example -1e-9 becomes -SEPARATION and 0 becomes +SEPARATION. Negative zero fails the first
  // test and passes the second, so it goes to the positive side. A NaN passes both tests by and is
  // returned as it is.
  if (v > -SEPARATION && v < 0.0f) return -SEPARATION;
  if (v >= 0.0f && v < SEPARATION) return SEPARATION;
  return v;
}

}  // namespace

// Gives an OpenGL-style projection with depth from -1 to 1, looking down negative z, or nothing
// when the planes cannot be told apart. Matrix4 is indexed by column and then row.
std::optional<Matrix4> PerspectiveProjection::matrix(Vector2 frame_size) const {
  const Planes p = ordered_planes(z_near, z_far);
  const float n = p.near_plane, f = p.far_plane;
  // Still possible after ordering: with both planes at 1000, neighbouring floats lie about 0.00006
  // apart, so adding 0.0000012 changes nothing and the division by n - f would be by zero.
  if (n == f) return std::nullopt;
  if (!std::isinf(n) && !std::isinf(f)) {
    const float d = std::abs(f - n);
    // The second bound grows with the planes. Both at 8 end one float step apart, about 9.5e-7,
    // which is over the fixed epsilon but not over 8 times it, so no matrix is given. Both at 1
    // end about 1.2e-6 apart and are accepted.
    if (d <= CAMERA_EPSILON || d <= CAMERA_EPSILON * std::max(std::abs(n), std::abs(f))) return std::nullopt;
  }
  const float aspect = aspect_of(frame_size);
  // fov is the full vertical angle, so half of it gives the slope of the upper edge. At 90 degrees
  // t is 1 and m[1][1] is 1; with an aspect of 2, m[0][0] is 0.5.
  const float t = std::tan(fov / 2.0f);
  Matrix4 m(0.0f);
  m[0][0] = 1.0f / t / aspect;
  m[1][1] = 1.0f / t;
  // With n = 1 and f = 3 this is -2 and m[3][2] is -3. A point at z = -1 gets depth -1 over w = 1,
  // and one at z = -3 gets 3 over w = 3, so the planes land on -1 and 1.
  m[2][2] = (n + f) / (n - f);
  // Puts -z into w, which makes the later division shrink things with distance. m[3][3] has to
  // stay 0 for that.
  m[2][3] = -1.0f;
  m[3][2] = 2.0f * n * f / (n - f);
  return m;
}

// Gives a box centred on the view axis. Unlike the perspective case it refuses only planes that
// are exactly equal, which would make the divisions by f - n fail.
std::optional<Matrix4> OrthographicProjection::matrix(Vector2 frame_size) const {
  const float aspect = aspect_of(frame_size);
  // Used as the distance from the centre to the top edge, so the box is twice as high: a
  // vertical_size of 10 with an aspect of 2 gives a box 20 high and 40 wide. A negative size keeps
  // its sign and mirrors both axes.
  const float h = away_from_zero(vertical_size);
  // Pushed away from zero a second time, because a small aspect times a small h can fall below the
  // separation even though h does not.
  const float w = away_from_zero(aspect * h);
  const Planes p = ordered_planes(z_near, z_far);
  const float n = p.near_plane, f = p.far_plane;
  if (n == f) return std::nullopt;
  const float left = -w, right = w, bottom = -h, top = h;
  Matrix4 m(0.0f);
  m[0][0] = 2.0f / (right - left);
  m[1][1] = 2.0f / (top - bottom);
  // With n = 1 and f = 3 this is -1 and m[3][2] is -2, so z = -1 goes to -1 and z = -3 goes to 1.
  m[2][2] = -2.0f / (f - n);
  // The edges lie evenly about zero, so this offset and the next one come to zero. They would
  // matter only for a box off the axis.
  m[3][0] = -(right + left) / (right - left);
  m[3][1] = -(top + bottom) / (top - bottom);
  m[3][2] = -(f + n) / (f - n);
  m[3][3] = 1.0f;
  return m;
}

// Returns the setting as stored, which may be NaN or larger than z_far, since the ordering happens
// only inside the matrix functions. Each alternative of Projection must hold a value with this
// field, or the visit does not compile.
float projection_z_near(const Projection& p) {
  return std::visit([](const auto& held) { return held.value.z_near; }, p);
}
float projection_z_far(const Projection& p) {
  return std::visit([](const auto& held) { return held.value.z_far; }, p);
}
// Empty when the chosen projection cannot separate its planes; calculate_matrices depends on that
// answer to keep its old matrices.
std::optional<Matrix4> projection_matrix(const Projection& p, Vector2 frame_size) {
  return std::visit([&](const auto& held) { return held.value.matrix(frame_size); }, p);
}

// ---- Colour grading.

namespace {

// The flat image is LUT_SIDE squared pixels wide, 16 x 16 = 256. That width is written out as 256
// in from_loaded, so the two have to change together.
constexpr uint32_t LUT_SIDE = 16;

}  // namespace

// Waits until the source has finished loading, because from_loaded may not be called on a texture
// that is still pending. The source is taken by value, so it lives in the coroutine across the
// wait and can then be moved on.
Task<Result<ColorGradingLut, ColorGradingLutError>> ColorGradingLut::new_lut(TextureResource source) {
  Result<UntypedResource, LoadError> loaded = co_await source.untyped();
  if (loaded.is_err()) co_return Err{ColorGradingLutError{ColorGradingLutError::SourceNotLoaded{loaded.error()}}};
  co_return from_loaded(std::move(source));
}

// Cuts the flat image into slices and stacks them as a 16 x 16 x 16 RGB8 volume. The result keeps
// the source beside the volume made from it. A failed load, another pixel kind or a wrong byte
// count comes back as an error.
Result<ColorGradingLut, ColorGradingLutError> ColorGradingLut::from_loaded(TextureResource source) {
  std::vector<uint8_t> volume;
  {
    // The block ends this reference, and those taken from it, before source is moved into the
    // result at the end.
    auto ref = source.data_ref();
    // The state is looked at before get(), so that a failed load becomes an error value and does
    // not stop the program. The index 2 is the error alternative and holds only after
    // is_load_error has said so.
    const ResourceState& state = ref.header().state;
    if (state.is_load_error())
      return Err{ColorGradingLutError{ColorGradingLutError::SourceNotLoaded{std::get<2>(state.variant()).error}}};
    const Texture& texture = ref.get();  // anything but Ok stops here: the caller waits first
    size_t bytes_per_pixel = 0;
    if (texture.pixel_kind == TexturePixelKind::RGB8) {
      bytes_per_pixel = 3;
    } else if (texture.pixel_kind == TexturePixelKind::RGBA8) {
      bytes_per_pixel = 4;
    } else {
      return Err{ColorGradingLutError{ColorGradingLutError::UnsupportedPixelKind{texture.pixel_kind}}};
    }
    // 12288 bytes for RGB8 and 16384 for RGBA8. The exact match keeps each offset in the loops
    // below within the pixel data.
    const size_t required = size_t{256} * LUT_SIDE * bytes_per_pixel;
    const std::vector<uint8_t>& pixels = texture.bytes.bytes;
    if (pixels.size() != required) return Err{ColorGradingLutError{ColorGradingLutError::InvalidSize{required}}};
    // Three bytes for each of the 4096 texels, 12288 in all, whichever kind the source has, since
    // alpha is not carried over.
    volume.reserve(size_t{LUT_SIDE} * LUT_SIDE * LUT_SIDE * 3);
    for (uint32_t z = 0; z < LUT_SIDE; ++z)
      for (uint32_t y = 0; y < LUT_SIDE; ++y)
        for (uint32_t x = 0; x < LUT_SIDE; ++x) {
          // Column 16 z + x, row y of the flat image.
          const size_t at = (size_t{x} + LUT_SIDE * z + 256 * y) * bytes_per_pixel;
          // Appending with x innermost puts texel (x, y, z) at x + 16 y + 256 z. For (1, 2, 3) the
          // source pixel is 49 + 512 = 561, at byte 1683 for RGB8 or 2244 for RGBA8, and it
          // becomes texel 801. Taking three bytes drops the alpha of RGBA8.
          volume.insert(volume.end(), pixels.begin() + at, pixels.begin() + at + 3);
        }
  }
  // Each call draws a new random id, so two tables made from the same source are separate
  // resources.
  std::optional<TextureResource> lut =
      texture_resource::from_bytes(Uuid::new_v4(), TextureKind::Volume{LUT_SIDE, LUT_SIDE, LUT_SIDE},
                                   TexturePixelKind::RGB8, std::move(volume), ResourceKind::Embedded);
  // The sizes are fixed by the loops above, so a failure here cannot come from the user's image
  // and is not returned as an error.
  if (!lut) fatal("a colour-grading volume of 16 x 16 x 16 RGB8 texels must make a texture");
  {
    // Repeat wrapping would let filtering blend the first entry of an axis with its last, so the
    // darkest red could pick up some of the brightest. The modes are written directly to the
    // fields, so the modification count is raised by hand with each. The block ends the reference
    // before lut is moved.
    auto ref = lut->data_ref();
    Texture& texture = ref.get_mut();
    texture.s_wrap_mode = TextureWrapMode::ClampToEdge;
    ++texture.sampler_properties_modifications;
    texture.t_wrap_mode = TextureWrapMode::ClampToEdge;
    ++texture.sampler_properties_modifications;
  }
  return ColorGradingLut{std::move(source), std::move(lut)};
}

// The description marks lut as skip_visit, so the fields visited come down to the unwrapped
// source, and the volume is not part of the visited data. The region has to stay alive until the
// fields are done, hence the named local.
VisitResult ColorGradingLut::visit(std::string_view name, Visitor& visitor) {
  auto region = TESMO_TRY(visitor.enter_region(name));
  return visit_fields(*this, visitor);
}

// ---- The camera.

Camera::Camera()
    : projection_(InheritableVariable<Projection>::new_modified(perspective_projection())),
      viewport_(InheritableVariable<Rectf>::new_modified(Rectf(0.0f, 0.0f, 1.0f, 1.0f))),
      enabled_(InheritableVariable<bool>::new_modified(true)),
      environment_(InheritableVariable<std::optional<TextureResource>>::new_modified(std::nullopt)),
      exposure_(InheritableVariable<Exposure>::new_modified(manual_exposure(1.0f))),
      color_grading_lut_(InheritableVariable<std::optional<ColorGradingLut>>::new_modified(std::nullopt)),
      color_grading_enabled_(InheritableVariable<bool>::new_modified(false)),
      hdr_adaptation_speed_(InheritableVariable<float>::new_modified(0.5f)) {}

// Always gives a usable frustum, even when none can be derived from the current matrices. The
// fallback is built once, on first need, and has no view part, so it sits at the world origin and
// does not follow the node.
Frustum Camera::frustum() const {
  if (std::optional<Frustum> f = Frustum::from_view_projection(view_projection_matrix())) return *f;
  // 90 degrees, aspect 1, planes 0.01 and 1024.
  static const Frustum fallback = [] {
    // From the planes, (0.01 + 1024) / (0.01 - 1024) is -1.0000195 and 2 x 0.01 x 1024 / (0.01 -
    // 1024) is -0.0200002. The values are constants, so the result is dereferenced without a test.
    Matrix4 m(0.0f);
    m[0][0] = 1.0f;
    m[1][1] = 1.0f;
    m[2][2] = -1.0000195f;
    m[2][3] = -1.0f;
    m[3][2] = -0.0200002f;
    return *Frustum::from_view_projection(m);
  }();
  return fallback;
}

// The size the projection should be shaped for. A 512 x 256 render target gives an aspect of 2
// whatever the window measures. A target without data, of another resource type or not a rectangle
// falls back to the context's size.
Vector2 Camera::frame_size(Vector2 context_frame_size) const {
  if (!render_target_) return context_frame_size;
  auto ref = render_target_->data_ref();
  const ResourceData* data = ref.header().state.data();
  // The null test has to come first, and the type id must match before the static_cast below,
  // which checks nothing itself.
  if (!data || data->type_uuid() != Texture::TYPE_UUID) return context_frame_size;
  const auto* rectangle = static_cast<const Texture*>(data)->kind.get_if<TextureKind::Rectangle>();
  if (!rectangle) return context_frame_size;
  return Vector2(static_cast<float>(rectangle->width), static_cast<float>(rectangle->height));
}

namespace {

// At least one pixel; a NaN product takes the one pixel too.
float at_least_one(float v) { return v >= 1.0f ? v : 1.0f; }

}  // namespace

// Scales the viewport's fractions by the frame. In a 1920 x 1080 frame, a viewport at (0.5, 0) of
// size (0.5, 1) starts at (960, 0) and measures 960 x 1080. Only the size has a floor of one
// pixel; a position may be zero or negative.
Rect<int32_t> Camera::viewport_pixels(Vector2 frame) const {
  const Rectf& v = *viewport_;
  return Rect<int32_t>(saturating_i32(v.position.x * frame.x), saturating_i32(v.position.y * frame.y),
                       saturating_i32(at_least_one(v.size.x * frame.x)),
                       saturating_i32(at_least_one(v.size.y * frame.y)));
}

// The projection is worked out before anything is stored, so a failure leaves the previous pair of
// matrices in place and the two always come from the same call.
void Camera::calculate_matrices(Vector2 frame) {
  const std::optional<Matrix4> projection = tesmo::projection_matrix(*projection_, frame);
  if (!projection) {
    // The flag keeps a camera that fails on each update from filling the log. It is not lowered
    // here when the projection works again, so later failures stay quiet.
    if (!reported_superimposed_planes_) Log::err(SUPERIMPOSED_PLANES_MESSAGE);
    reported_superimposed_planes_ = true;
    return;
  }
  // A right-handed look-at along the node's local Z axis, its local Y axis up; scale does not
  // enter.
  const Matrix4& g = base.global_transform();
  // The columns of the global transform are the node's axes in world space, with the position in
  // column 3.
  const Vector3 eye(g[3]);
  const Vector3 target = eye + Vector3(g[2]);
  const Vector3 up(g[1]);
  // Points backwards, since a view looks down its own negative z. For an identity transform z is
  // (0, 0, -1), x is (-1, 0, 0) and y is (0, 1, 0), so a point at (0, 0, 5) lands at view z = -5,
  // in front of the camera.
  const Vector3 z = glm::normalize(eye - target);
  // Normalizing takes out the scale, and y is worked out again from z and x, so the axes are at
  // right angles even if the node's are skewed. The node's Y and Z axes must be neither zero nor
  // parallel, or there is no direction to normalize.
  const Vector3 x = glm::normalize(glm::cross(up, z));
  const Vector3 y = glm::cross(z, x);
  Matrix4 view(1.0f);
  // The axes go into the rows, which is the transpose of the camera's rotation and, for
  // perpendicular unit axes, its inverse.
  for (int c = 0; c < 3; ++c) {
    view[c][0] = x[c];
    view[c][1] = y[c];
    view[c][2] = z[c];
  }
  // Minus the eye measured along each axis, so the eye itself ends up at the origin of view space.
  view[3][0] = -glm::dot(x, eye);
  view[3][1] = -glm::dot(y, eye);
  view[3][2] = -glm::dot(z, eye);
  view_matrix_ = view;
  projection_matrix_ = *projection;
}

// Reads the global transform as it stands at this moment, so a move of the node has to be worked
// into that transform before the update to show in the matrices.
void Camera::update(NodeUpdateContext& context) { calculate_matrices(frame_size(context.frame_size)); }

// Draws from frustum(), so a camera whose matrices give no frustum shows the fixed fallback shape
// at the origin.
void Camera::draw_debug_shapes(SceneDrawingContext& context) const {
  const Frustum f = frustum();
  const auto& corners = f.corners();
  // The corners are in world space already: the pyramid is drawn as it stands.
  context.draw_pyramid(f.center(), corners[3], corners[0], corners[1], corners[2], Color(0, 255, 0, 255),
                       Matrix4(1.0f));
}

// The two matrices and the render target are marked skip_visit in the description, so a camera
// that was just read needs an update before its matrices match its settings.
VisitResult Camera::visit(std::string_view name, Visitor& visitor) {
  auto region = TESMO_TRY(visitor.enter_region(name));
  return visit_fields(*this, visitor);
}

// Moves the base, projection, environment, table and render target out of the builder, so a
// builder serves for one camera. Each inheritable setting is wrapped as modified, including those
// left at their defaults, just as the constructor does.
Camera CameraBuilder::build_camera() {
  Camera camera;
  camera.base = std::move(base_builder_).build_base();
  camera.projection_ = InheritableVariable<Projection>::new_modified(std::move(projection_));
  camera.viewport_ = InheritableVariable<Rectf>::new_modified(viewport_);
  camera.enabled_ = InheritableVariable<bool>::new_modified(enabled_);
  camera.environment_ = InheritableVariable<std::optional<TextureResource>>::new_modified(std::move(environment_));
  camera.exposure_ = InheritableVariable<Exposure>::new_modified(exposure_);
  camera.color_grading_lut_ =
      InheritableVariable<std::optional<ColorGradingLut>>::new_modified(std::move(color_grading_lut_));
  camera.color_grading_enabled_ = InheritableVariable<bool>::new_modified(color_grading_enabled_);
  camera.hdr_adaptation_speed_ = InheritableVariable<float>::new_modified(hdr_adaptation_speed_);
  // The render target is a plain member and not an inheritable one, so it is moved across without
  // a wrapper.
  camera.render_target_ = std::move(render_target_);
  return camera;
}

// The graph takes over the node, and the caller keeps just the handle.
Handle<Node> CameraBuilder::build(Graph& graph) { return graph.add_node(build_node()); }

namespace {

// The entries hold functions, so no camera is built until one is called, and each call gives a new
// node.
constexpr std::array<NodeKindVariant, 1> CAMERA_VARIANTS = {{
    {"Camera", [] { return CameraBuilder(BaseBuilder().with_name("Camera")).build_node(); }},
}};

}  // namespace

// The span points at a table that lasts for the whole program, so callers may keep it.
std::span<const NodeKindVariant> camera_variants() { return CAMERA_VARIANTS; }

// Sets no name, unlike the entry in the table above, which names its node Camera.
Node new_default_camera() { return CameraBuilder(BaseBuilder()).build_node(); }

// The inheritable settings refuse a value of another type untouched; the viewport is kept in
// the frame.
class CameraInfo final : public RecordInfo<Camera> {
 public:
  // Sends the inheritable settings to set_checked by name. The names have to match those in the
  // description above: a setting missing from this list would take the general path. Each branch
  // returns, so value is moved at most once.
  void set_field(void* self, std::string_view name, ReflectBox value,
                 FunctionRef<void(SetFieldResult)> f) const override {
    Camera& camera = *static_cast<Camera*>(self);
    // The one setting passed with an adjusting function. The clamp applies to writes by field
    // name; the constructor and the builder store the viewport they are given.
    if (name == "viewport") return set_checked(camera.viewport_, std::move(value), f, clamp_to_frame);
    if (name == "projection") return set_checked(camera.projection_, std::move(value), f);
    if (name == "enabled") return set_checked(camera.enabled_, std::move(value), f);
    if (name == "environment") return set_checked(camera.environment_, std::move(value), f);
    if (name == "exposure") return set_checked(camera.exposure_, std::move(value), f);
    if (name == "color_grading_lut") return set_checked(camera.color_grading_lut_, std::move(value), f);
    if (name == "color_grading_enabled") return set_checked(camera.color_grading_enabled_, std::move(value), f);
    if (name == "hdr_adaptation_speed") return set_checked(camera.hdr_adaptation_speed_, std::move(value), f);
    // The remaining fields, such as base and render_target, take the general path.
    RecordInfo<Camera>::set_field(self, name, std::move(value), f);
  }

 private:
  // Each component into [0, 1]; a NaN one stays NaN.
  static Rectf clamp_to_frame(Rectf r) {
    // Each component is limited on its own, so (-0.5, 0.2) with size (2, 1) becomes (0, 0.2) with
    // size (1, 1). Position and size are not weighed together, and their sum may still go past 1.
    // A NaN fails both comparisons and comes through.
    auto clamp = [](float v) { return v < 0.0f ? 0.0f : v > 1.0f ? 1.0f : v; };
    return Rectf(clamp(r.position.x), clamp(r.position.y), clamp(r.size.x), clamp(r.size.y));
  }
};

// Has to stand before the reflection lines below, which need to find CameraInfo and not the
// general record info, or writes by name would lose the viewport clamp.
template <>
struct InfoOf<Camera> {
  using type = CameraInfo;
};

}  // namespace tesmo

// These lines name their types in full because they stand outside the namespace. The alternatives
// of a variant and the values inside them have their own lines, so a new projection kind needs one
// here besides its description.
TESMO_REFLECT_VISIT(tesmo::PerspectiveProjection)
TESMO_REFLECT_VISIT(tesmo::OrthographicProjection)
TESMO_REFLECT_VISIT(tesmo::projection::Perspective)
TESMO_REFLECT_VISIT(tesmo::projection::Orthographic)
TESMO_REFLECT_VISIT(tesmo::Projection)
TESMO_REFLECT_VISIT(tesmo::AutoExposure)
TESMO_REFLECT_VISIT(tesmo::Exposure)
TESMO_REFLECT_VISIT(tesmo::ColorGradingLut)
TESMO_REFLECT_VISIT(tesmo::Camera)
