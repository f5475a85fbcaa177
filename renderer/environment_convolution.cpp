/*
 * Renders an environment cube into two further cubes, one filtered per roughness level and one for
 * irradiance. In both classes create wraps a new cube texture in a frame buffer, render draws its
 * faces through the shared draw_face, and cube_map hands the texture out for sampling. render and
 * cube_map dereference the frame buffer, so create has to have succeeded first.
 */
#include "renderer/environment_convolution.hpp"

#include <cmath>

#include "graphics/server.hpp"
#include "renderer/cache/material_binding.hpp"
#include "renderer/lighting/light_pass_helpers.hpp"
#include "renderer/pass_helpers.hpp"
#include "renderer/renderer_resources.hpp"

namespace tesmo {

// Counts the halvings down to an edge of 1: 256 gives 8 + 1 = 9 levels, and 100 gives 6 + 1 = 7
// (100, 50, 25, 12, 6, 3, 1). Zero is raised to 1 first, because log2(0) is minus infinity and has
// no valid conversion to an unsigned count.
std::uint32_t specular_convolution_mip_count(std::uint32_t size) {
  const float levels = std::floor(std::log2(static_cast<float>(std::max(size, 1u)))) + 1.0f;
  return static_cast<std::uint32_t>(std::max(levels, 1.0f));
}

namespace {

Result<std::shared_ptr<GpuFrameBuffer>, FrameworkError> make_cube_target(GraphicsServer& server, const char* name,
                                                                        std::uint32_t size, std::uint32_t levels) {
  GpuTextureDescriptor desc;
  desc.name = name;
  desc.kind = GpuTextureKind::cube(size);
  desc.pixel_kind = PixelKind::RGB8;
  desc.mip_count = levels;
  desc.base_level = 0;
  desc.max_level = levels;
  auto cube = TESMO_TRY(server.create_texture(desc));
  // The texture is moved into the attachment and not returned separately; cube_map later fetches
  // it back from colour slot 0.
  return server.create_frame_buffer(std::nullopt, {Attachment::color(std::move(cube))});
}

}  // namespace

Result<EnvironmentMapSpecularConvolution, FrameworkError> EnvironmentMapSpecularConvolution::create(
    GraphicsServer& server, std::uint32_t size) {
  EnvironmentMapSpecularConvolution convolution;
  // render derives each level's edge and roughness from size and mip_count, so these public fields
  // must keep the values the texture was made with.
  convolution.size = size;
  convolution.mip_count = specular_convolution_mip_count(size);
  convolution.framebuffer =
      TESMO_TRY(make_cube_target(server, "EnvironmentMapSpecularConvolution", size, convolution.mip_count));
  return convolution;
}

std::shared_ptr<GpuTexture> EnvironmentMapSpecularConvolution::cube_map() const {
  return pass_helpers::color_texture_of(*framebuffer, 0);
}

namespace {

// Same order as the matrices of cube_face_view_projections: draw_face indexes both with one face
// number, and a mismatch would put a view into the wrong face.
constexpr CubeMapFace CONVOLUTION_FACES[6] = {CubeMapFace::PositiveX, CubeMapFace::NegativeX, CubeMapFace::PositiveY,
                                  CubeMapFace::NegativeY, CubeMapFace::PositiveZ, CubeMapFace::NegativeZ};

// One face of one level: selected, cleared to white, drawn with the unit cube.
Result<RenderPassStatistics, FrameworkError> draw_face(GpuFrameBuffer& frame_buffer, std::size_t face,
                                                       std::uint32_t level, std::uint32_t edge,
                                                       const ProgramSet& shader,
                                                       const std::shared_ptr<GpuTexture>& environment,
                                                       std::vector<NamedProperty> properties,
                                                       UniformBufferCache& uniform_buffer_cache,
                                                       const RendererResources& resources) {
  using namespace pass_helpers;
  const IRect viewport{0, 0, static_cast<std::int32_t>(edge), static_cast<std::int32_t>(edge)};
  // The face and level must be selected before the clear, which would otherwise wipe the face
  // drawn just before.
  frame_buffer.set_cubemap_face(0, CONVOLUTION_FACES[face], level);
  frame_buffer.clear(viewport, Rgba8{255, 255, 255, 255}, std::nullopt, std::nullopt);
  // The list was passed by value, so adding this face's matrix leaves the caller's properties
  // alone.
  properties.push_back(property("worldViewProjection", cube_face_view_projections()[face]));
  return draw_primary(shader, frame_buffer, *resources.cube, viewport,
                      {texture("environmentMap", environment, resources.linear_clamp_sampler)}, std::move(properties),
                      uniform_buffer_cache);
}

}  // namespace

Result<RenderPassStatistics, FrameworkError> EnvironmentMapSpecularConvolution::render(
    GraphicsServer& server, const std::shared_ptr<GpuTexture>& environment, UniformBufferCache& uniform_buffer_cache,
    const RendererResources& resources) {
  auto scope = server.begin_scope("EnvironmentMapSpecularConvolution");
  RenderPassStatistics stats;
  for (std::uint32_t level = 0; level < mip_count; ++level) {
    // Spreads roughness evenly from 0 to 1: with 9 levels, level 4 gets 4 / 8 = 0.5 and level 8
    // gets 1. A single level is handled apart, as it would divide 0 by 0.
    const float roughness = mip_count == 1 ? 0.0f : static_cast<float>(level) / static_cast<float>(mip_count - 1);
    // Halves with rounding down, as mip sizes do: 100 at level 3 is 12. The lower bound keeps the
    // viewport from being empty when size is 0.
    const std::uint32_t edge = std::max(size >> level, 1u);
    for (std::size_t face = 0; face < 6; ++face)
      stats += TESMO_TRY(draw_face(*framebuffer, face, level, edge, resources.shaders.reflection_cube_map_prefilter,
                                   environment, {pass_helpers::property("roughness", roughness)},
                                   uniform_buffer_cache, resources));
  }
  return stats;
}

Result<EnvironmentMapIrradianceConvolution, FrameworkError> EnvironmentMapIrradianceConvolution::create(
    GraphicsServer& server, std::uint32_t size) {
  EnvironmentMapIrradianceConvolution convolution;
  convolution.size = size;
  convolution.framebuffer = TESMO_TRY(make_cube_target(server, "EnvironmentMapIrradianceConvolution", size, 1));
  return convolution;
}

std::shared_ptr<GpuTexture> EnvironmentMapIrradianceConvolution::cube_map() const {
  return pass_helpers::color_texture_of(*framebuffer, 0);
}

Result<RenderPassStatistics, FrameworkError> EnvironmentMapIrradianceConvolution::render(
    GraphicsServer& server, const std::shared_ptr<GpuTexture>& environment, UniformBufferCache& uniform_buffer_cache,
    const RendererResources& resources) {
  auto scope = server.begin_scope("EnvironmentMapIrradianceConvolution");
  RenderPassStatistics stats;
  // Only level 0 exists here, so each face is drawn at the full edge and the shader gets no
  // roughness.
  for (std::size_t face = 0; face < 6; ++face)
    stats += TESMO_TRY(draw_face(*framebuffer, face, 0, size, resources.shaders.irradiance, environment, {},
                                 uniform_buffer_cache, resources));
  return stats;
}

const std::array<Matrix4, 6>& cube_face_view_projections() {
  // Built on the first call and kept for the life of the program, so the returned reference stays
  // valid; C++ makes this initialisation thread-safe.
  static const std::array<Matrix4, 6> matrices = [] {
    const Matrix4 projection = pass_helpers::cube_face_projection(0.0125f, 32.0f);
    const Vector3 looks[6] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
    // The side faces use -Y as up to match the cube map convention for face orientation. The Y
    // faces need a Z axis instead, since an up vector parallel to the view direction leaves
    // look-at without a sideways axis.
    const Vector3 ups[6] = {{0, -1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}, {0, -1, 0}, {0, -1, 0}};
    std::array<Matrix4, 6> out{};
    for (std::size_t i = 0; i < 6; ++i)
      out[i] = projection * look_at_view_matrix(Vector3(0.0f), looks[i], ups[i]);
    return out;
  }();
  return matrices;
}

}  // namespace tesmo
