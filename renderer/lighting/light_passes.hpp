// Private to the lighting stage's sources and tests: the passes of each light that
// DeferredLightRenderer::render runs (renderer/lighting/light_passes.cpp), what the frame hands
// them, what one light's passes share, and the steps of a light's turn the tests check alone.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <vector>

#include "core/math/frustum.hpp"
#include "core/math/types.hpp"
#include "core/result.hpp"
#include "graphics/error.hpp"
#include "graphics/pipeline_state.hpp"
#include "graphics/types.hpp"
#include "renderer/statistics.hpp"

namespace tesmo {

struct DeferredLightingContext;
struct LightSource;
struct LightingStatistics;
class DeferredLightRenderer;

namespace lighting {

// The pure rotation nearest to `m`, found by turning from the identity until the turn left is
// below `tolerance`.
Matrix3 nearest_rotation(const Matrix3& m, float tolerance);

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

// What one call computes once and every lighting pass reads.
struct FrameValues {
  IRect viewport;
  Matrix4 frame_matrix{1.0f};
  Frustum frustum;
  Matrix4 inverse_projection{0.0f};
  Matrix4 inverse_view_projection{0.0f};
};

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

}  // namespace lighting
}  // namespace tesmo
