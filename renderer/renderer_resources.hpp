// The GPU objects every pass may need and that never change: fallback textures, the stub bone
// buffer, five ready samplers, the unit quad and cube full-screen and volume passes draw, and
// the renderer's 27 built-in shaders. Made once with the renderer.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

#include "core/function_ref.hpp"
#include "core/result.hpp"
#include "graphics/error.hpp"
#include "graphics/fwd.hpp"
#include "renderer/cache/shader_cache.hpp"

namespace tesmo {

// The renderer's built-in shaders, compiled from the texts the program carries.
struct RendererShaders {
  ProgramSet decal;
  ProgramSet deferred_spot_light;
  ProgramSet deferred_point_light;
  ProgramSet deferred_directional_light;
  ProgramSet ambient_light;
  ProgramSet volume_marker_lighting;
  ProgramSet pixel_counter;
  ProgramSet debug;
  ProgramSet fxaa;
  ProgramSet spot_volumetric;
  ProgramSet point_volumetric;
  ProgramSet volume_marker_volume;
  ProgramSet visibility_optimizer;
  ProgramSet ssao;
  ProgramSet visibility;
  ProgramSet blit;
  ProgramSet hdr_adaptation;
  ProgramSet hdr_luminance;
  ProgramSet hdr_downscale;
  ProgramSet hdr_map;
  ProgramSet bloom;
  ProgramSet skybox;
  ProgramSet gaussian_blur;
  ProgramSet blur;
  ProgramSet widget;  // the built-in widget material shader's own text
  ProgramSet reflection_cube_map_prefilter;
  ProgramSet irradiance;

  static constexpr std::size_t COUNT = 27;
  // The members in the order they are built.
  static const std::array<ProgramSet RendererShaders::*, COUNT>& members();
  // The definition text of member i, as compiled.
  static std::string_view text(std::size_t i);

  // Builds every member in order, each stage with the shader numbers it names defined
  // (renderer/shader_numbers.hpp); the first failure is returned and nothing survives.
  static Result<RendererShaders, FrameworkError> create(GraphicsServer& server);
  // The same from other texts, member i's from text_of(i) (tests break one on purpose).
  static Result<RendererShaders, FrameworkError> create_from(GraphicsServer& server,
                                                             FunctionRef<std::string_view(std::size_t)> text_of);
};

// The text of one of the renderer's own definition files ("blit.shader"), if there is one.
std::optional<std::string_view> renderer_shader_text(std::string_view file);

// The shader of a built-in definition text, each stage with the shader numbers it names defined
// (renderer/shader_numbers.hpp): what every program of the renderer's own is compiled from. The
// reader's error text on a bad text.
Result<Shader, FrameworkError> renderer_shader(std::string_view text);

struct RendererResources {
  RendererShaders shaders;
  std::shared_ptr<GpuTexture> white_dummy;        // (255, 255, 255, 255)
  std::shared_ptr<GpuTexture> black_dummy;        // (0, 0, 0, 255)
  std::shared_ptr<GpuTexture> environment_dummy;  // a cube, each face (0, 0, 0, 255)
  std::shared_ptr<GpuTexture> normal_dummy;       // (128, 128, 255, 255), a flat tangent-space normal
  std::shared_ptr<GpuTexture> metallic_dummy;     // (0, 0, 0, 0)
  std::shared_ptr<GpuTexture> volume_dummy;       // 1 x 1 x 1, (0, 0, 0, 0)
  // 255 zero matrices: what an instance without bones binds as its bone block, and what an
  // instanced draw of rigid instances binds as their instance block (bind_run_resources).
  std::shared_ptr<GpuBuffer> bone_matrices_stub_uniform_buffer;
  std::shared_ptr<GpuSampler> linear_clamp_sampler;
  std::shared_ptr<GpuSampler> linear_mipmap_linear_clamp_sampler;
  std::shared_ptr<GpuSampler> linear_wrap_sampler;
  std::shared_ptr<GpuSampler> nearest_clamp_sampler;
  std::shared_ptr<GpuSampler> nearest_wrap_sampler;
  std::shared_ptr<GeometryBuffer> quad;  // "UnitQuad": (0, 0) to (1, 1) in the XY plane
  std::shared_ptr<GeometryBuffer> cube;  // "UnitCube": -0.5 to 0.5 on every axis

  static Result<RendererResources, FrameworkError> create(GraphicsServer& server);
};

inline constexpr std::uint64_t BONE_MATRICES_STUB_SIZE = 16320;

}  // namespace tesmo
