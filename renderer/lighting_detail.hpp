// Private to the lighting stage's sources: the values every lighting pass shares and the one
// way they draw a built-in shader.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <vector>

#include "core/color.hpp"
#include "core/math/aabb.hpp"
#include "core/math/frustum.hpp"
#include "core/math/types.hpp"
#include "core/result.hpp"
#include "core/sstorage.hpp"
#include "graphics/error.hpp"
#include "graphics/frame_buffer.hpp"
#include "graphics/pipeline_state.hpp"
#include "renderer/cache/material_binding.hpp"
#include "renderer/statistics.hpp"

namespace tesmo {

struct DeferredLightingContext;
struct LightSource;
struct LightingStatistics;
class DeferredLightRenderer;

namespace lighting_detail {

// (c / 255)^2.2 for red, green and blue, clamped to [0, 1]; alpha a / 255: the colour the
// lighting passes and the decals compute with.
Vector4 linear_color(const Color& color);

// The inverse, or all zeros for a matrix that has none.
Matrix4 inverse_or_zero(const Matrix4& m);

// The pure rotation nearest to `m`, found by turning from the identity until the turn left is
// below `tolerance`.
Matrix3 nearest_rotation(const Matrix3& m, float tolerance);

// A full-screen pass's state: no culling, depth or stencil test, no depth write, no blending;
// callers add the stencil test or blending their pass needs.
DrawParameters full_screen_parameters();

// The view whose rows are the axes x, y and z, with `eye` at the origin.
Matrix4 view_from_axes(const Vector3& x, const Vector3& y, const Vector3& z, const Vector3& eye);

// The projection of a cube face: 90 degrees, aspect 1, OpenGL depth.
Matrix4 cube_face_projection(float z_near, float z_far);

// The pixels of `viewport` that a shape inside the unit ball of its own space can cover when
// drawn with `world_view_projection`: the bounds of the part of the ball in front of the near
// plane, one pixel wider for rounding; empty when the ball lies wholly behind that plane, the
// whole viewport when its part in front reaches the eye's plane.
IRect ball_screen_bounds(const Matrix4& world_view_projection, IRect viewport);
// The same for a shape inside the cone with its apex at the origin and its base, of radius
// `base_radius`, at y = -1; the whole viewport unless the cone lies wholly in front of the near
// plane.
IRect cone_screen_bounds(const Matrix4& world_view_projection, float base_radius, IRect viewport);

// The pixels of `viewport` where scene geometry held in `boxes` can lie inside the ball of
// `radius` around `centre` when drawn with `view_projection`: the bounds of the part of each box
// that meets the ball, clipped to the ball's own box and to the front of the near plane, one pixel
// wider for rounding. `bounds` holds them all (empty when no box meets the ball); `pieces`, that
// do not overlap, hold them too: the runs of 64-pixel tiles they touch, cut to `bounds`.
struct ScreenPieces {
  IRect bounds;
  std::vector<IRect> pieces;
};
ScreenPieces boxes_in_ball_screen_pieces(std::span<const AxisAlignedBoundingBox> boxes, const Vector3& centre,
                                         float radius, const Matrix4& view_projection, IRect viewport);
// The pixels both rectangles hold; empty when they share none.
IRect intersect(IRect a, IRect b);
// Whether the whole unit ball of a shape's own space lies in front of the far plane when drawn
// with `world_view_projection`, so that no part of a shape inside it is clipped there.
bool ball_before_far_plane(const Matrix4& world_view_projection);

// One draw of a directional light's full-screen quad: whether it is the near one of a pair, and
// its depth test against the scene with the quad at `quad_depth` (normalised device z).
struct CascadeDraw {
  bool near = false;
  std::optional<CompareFunc> depth_test;
  float quad_depth = 0.0f;
};

// The draws of a directional light. Without `split`, one over every pixel. Else two: the near
// one over the pixels nearer than a little beyond `first_split` (a view distance), the far one
// over those beyond a little before it. A draw is over every pixel where `projection` gives no
// such bound: its depth depends on more than the view depth, or the bound leaves the depth range.
std::vector<CascadeDraw> cascade_draws(bool split, const Matrix4& projection, float first_split);

// Where the stencil of the HDR frame may hold marks during one lighting call. It starts clean;
// marking adds the marked shape's bounds; a pass that zeroes every mark it finds cleans it. A
// stencil-tested pass scissored to it touches exactly the pixels a full-screen one would.
class StencilMarks {
 public:
  void add(IRect bounds);
  void clean() { region_.reset(); }
  // Whether any pixel may hold a mark; none does while the marks are clean.
  bool any() const { return region_.has_value(); }
  // The scissor of a pass over the marks: an empty box when there are none.
  ScissorBox scissor() const;

 private:
  std::optional<IRect> region_;
};

// The draw parameters of a built-in shader's "Primary" pass.
DrawParameters primary_parameters(const ProgramSet& shader);

// What one call computes once and every lighting pass reads.
struct FrameValues {
  IRect viewport;
  Matrix4 frame_matrix{1.0f};
  Frustum frustum;
  Matrix4 inverse_projection{0.0f};
  Matrix4 inverse_view_projection{0.0f};
};

ImmutableString name(std::string_view text);

// A frame buffer the renderer made with these attachments; one without them stops the program.
std::shared_ptr<GpuTexture> depth_texture_of(const GpuFrameBuffer& frame_buffer);
std::shared_ptr<GpuTexture> color_texture_of(const GpuFrameBuffer& frame_buffer, std::size_t index);

NamedProperty property(std::string_view name, PropertyRef value);
NamedBinding texture(std::string_view name, std::shared_ptr<GpuTexture> texture, std::shared_ptr<GpuSampler> sampler);

// The "Primary" pass of a built-in shader with the bindings (sorted here) and "properties" (the
// group, sorted here too); one draw call counted.
Result<RenderPassStatistics, FrameworkError> draw_primary(const ProgramSet& shader, GpuFrameBuffer& frame_buffer,
                                                          const GeometryBuffer& geometry, IRect viewport,
                                                          std::vector<NamedBinding> textures,
                                                          std::vector<NamedProperty> properties,
                                                          UniformBufferCache& uniform_buffer_cache,
                                                          ElementRange range = ElementRange::all(),
                                                          const DrawParameters* draw_parameters = nullptr);

// What one light's passes share.
struct LightValues {
  float distance_to_camera = 0.0f;  // d
  float range = 0.0f;
  float radius = 0.0f;            // r: the range times the largest scale
  Vector3 emission{0.0f, 0.0f, 1.0f};  // e
  bool shadows = false;
  float shadow_distance = 0.0f;    // D
  float fade_out_range = 0.0f;     // F
  std::size_t cascade = 0;
  float shadow_alpha = 1.0f;
  Matrix4 shape_matrix{1.0f};
  Vector4 color{1.0f};
};

// Which of the three cascades a light at distance d from the camera uses.
std::size_t shadow_cascade_index(float d, float light_radius, float shadow_distance);
// 1 up to D - F, fading to 0 at D; with no fade range, 1 up to D and 0 beyond. Always in [0, 1].
float shadow_alpha(float d, float shadow_distance, float fade_out_range);

// What the lighting drew before any pass reads the G-buffer: a rasteriser that bins on the
// calling thread and shades on others bins these while the G-buffer is still being shaded, where
// a pass that reads a map drawn right before it would wait for everything drawn so far. (llvmpipe
// still holds back a pass that samples a depth map drawn into a few targets earlier, so the
// light's pass may wait all the same; the binning is what is gained.)
struct LeadingShadowMaps {
  // The first directional light that draws cascades: its place in the observer's light list.
  std::optional<std::size_t> cascades;
  // Per spot-light map (one per cascade size), the first spot light that draws into it.
  std::array<std::optional<std::size_t>, 3> spot_maps;

  // Whether the light at `index` in the list had its shadow map drawn ahead.
  bool drawn_for(std::size_t index) const;
};

// Culling, marking, the query, the shadow map, the light pass and the scattering of one light.
// With shadow_map_drawn the light's cascades or spot map were drawn by render_leading_shadow_maps
// this frame, so they are not drawn again.
Result<RenderPassStatistics, FrameworkError> render_light(DeferredLightRenderer& renderer,
                                                          DeferredLightingContext& context, const FrameValues& frame,
                                                          const LightSource& light, LightingStatistics& counters,
                                                          StencilMarks& marks, bool shadow_map_drawn = false);

// The cascades of the first directional light that will draw them and the map of the first spot
// light that will draw into each spot map, drawn before any pass reads the G-buffer. No other
// light draws into those maps before that light's own pass, so it lights with the same maps as
// when they are drawn right before it. Spot maps lead only without light occlusion queries,
// whose answers decide later whether a spot light draws its map at all.
Result<LeadingShadowMaps, FrameworkError> render_leading_shadow_maps(DeferredLightRenderer& renderer,
                                                                     DeferredLightingContext& context,
                                                                     const FrameValues& frame,
                                                                     LightingStatistics& counters,
                                                                     RenderPassStatistics& stats);

}  // namespace lighting_detail
}  // namespace tesmo
