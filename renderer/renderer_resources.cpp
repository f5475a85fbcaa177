/*
 * Makes the renderer's fixed resources: one-texel dummy textures, a zeroed bone buffer, samplers,
 * a quad, a cube and the built-in shaders. One table ties each shader field to its definition
 * file, and the row number is the key shared by the field list, the text lookup and the creation
 * loop. A shader goes from its text through parsing and the adding of shader numbers to a program
 * set stored in its field. The first error ends the work and is returned in place of the partly
 * filled result.
 */
#include "renderer/renderer_resources.hpp"

#include <algorithm>
#include <vector>

#include "graphics/server.hpp"
#include "material/builtin/builtin_shaders.hpp"
#include "material/builtin/embedded.hpp"
#include "material/shader/shader.hpp"
#include "renderer/cache/geometry_cache.hpp"
#include "renderer/shader_numbers.hpp"

namespace tesmo {

// The entries must be sorted by path, because renderer_shader_text finds them by binary search.
extern const EmbeddedFile RENDERER_SHADER_FILES[];
extern const std::size_t RENDERER_SHADER_FILES_COUNT;

namespace {

using S = RendererShaders;

// Member, definition file; the widget member (no file) takes the built-in widget shader's text.
struct Member {
  // A pointer to a member names the field without an object, so the same row serves whichever
  // RendererShaders is being filled.
  ProgramSet S::*field;
  std::string_view file;
};
// The row order defines the index that members(), text() and the text_of callback of create_from()
// share. Moving a row changes all of them together, but a caller that stored an index would then
// get another shader.
constexpr Member MEMBERS[] = {
    {&S::decal, "decal.shader"},
    {&S::deferred_spot_light, "deferred_spot_light.shader"},
    {&S::deferred_point_light, "deferred_point_light.shader"},
    {&S::deferred_directional_light, "deferred_directional_light.shader"},
    {&S::ambient_light, "ambient_light.shader"},
    {&S::volume_marker_lighting, "volume_marker_lighting.shader"},
    {&S::pixel_counter, "pixel_counter.shader"},
    {&S::debug, "debug.shader"},
    {&S::fxaa, "fxaa.shader"},
    {&S::spot_volumetric, "spot_volumetric.shader"},
    {&S::point_volumetric, "point_volumetric.shader"},
    {&S::volume_marker_volume, "volume_marker_volume.shader"},
    {&S::visibility_optimizer, "visibility_optimizer.shader"},
    {&S::ssao, "ssao.shader"},
    {&S::visibility, "visibility.shader"},
    {&S::blit, "blit.shader"},
    {&S::hdr_adaptation, "hdr_adaptation.shader"},
    {&S::hdr_luminance, "hdr_luminance.shader"},
    {&S::hdr_downscale, "hdr_downscale.shader"},
    {&S::hdr_map, "hdr_map.shader"},
    {&S::bloom, "bloom.shader"},
    {&S::skybox, "skybox.shader"},
    {&S::gaussian_blur, "gaussian_blur.shader"},
    {&S::blur, "blur.shader"},
    {&S::widget, ""},
    {&S::reflection_cube_map_prefilter, "reflection_cube_map_prefilter.shader"},
    {&S::irradiance, "irradiance.shader"},
};
// Compares the number of rows only: a field listed twice while another is left out would still
// compile, and the one left out would never be filled.
static_assert(std::size(MEMBERS) == RendererShaders::COUNT);

// Makes a texture in which every texel has the same value, from four bytes of RGBA. A 1x1 cube
// therefore needs 6 * 4 = 24 bytes, the other kinds used here just 4.
GpuResult<GpuTexture> dummy(GraphicsServer& server, std::string name, GpuTextureKind kind,
                            std::span<const std::uint8_t> texel) {
  // A cube takes the texel once per face.
  const std::size_t copies = kind.type == GpuTextureKind::Type::Cube ? 6 : 1;
  std::vector<std::uint8_t> data(copies * texel.size());
  for (std::size_t i = 0; i < copies; ++i) std::copy(texel.begin(), texel.end(), data.begin() + i * texel.size());
  GpuTextureDescriptor desc;
  desc.name = std::move(name);
  desc.kind = kind;
  desc.pixel_kind = PixelKind::RGBA8;
  desc.mip_count = 1;
  // The descriptor only borrows these bytes, so the vector must live until create_texture has
  // returned.
  desc.data = std::span<const std::uint8_t>(data);
  desc.base_level = 0;
  desc.max_level = 1000;
  return server.create_texture(desc);
}

// One wrap mode serves all three axes, and an anisotropy of 1 means no anisotropic filtering.
GpuResult<GpuSampler> sampler(GraphicsServer& server, MinificationFilter min, MagnificationFilter mag, WrapMode wrap) {
  GpuSamplerDescriptor desc;
  desc.min_filter = min;
  desc.mag_filter = mag;
  desc.s_wrap_mode = desc.t_wrap_mode = desc.r_wrap_mode = wrap;
  desc.anisotropy = 1.0f;
  desc.min_lod = -1000.0f;
  desc.max_lod = 1000.0f;
  desc.lod_bias = 0.0f;
  return server.create_sampler(desc);
}

}  // namespace

std::optional<std::string_view> renderer_shader_text(std::string_view file) {
  const std::span<const EmbeddedFile> files(RENDERER_SHADER_FILES, RENDERER_SHADER_FILES_COUNT);
  // The search gives the first path not less than the wanted one. For an unknown name that is the
  // next entry or the end, so both cases are ruled out before the bytes are used.
  const auto it = std::lower_bound(files.begin(), files.end(), file,
                                   [](const EmbeddedFile& f, std::string_view p) { return f.path < p; });
  if (it == files.end() || it->path != file) return std::nullopt;
  return it->bytes;
}

// Turns a definition's text into a shader ready for compiling. A parse error is carried on as text
// in a FrameworkError; the shader numbers are added to the parsed definition, so they are in place
// before create_from makes the program set.
Result<Shader, FrameworkError> renderer_shader(std::string_view text) {
  auto shader = Shader::from_string(text);
  if (shader.is_err()) return Err{FrameworkError::custom(shader.error().text())};
  define_shader_numbers(shader.value().definition);
  return std::move(shader).value();
}

const std::array<ProgramSet RendererShaders::*, RendererShaders::COUNT>& RendererShaders::members() {
  // Built once, on the first call, and kept until the program ends, so callers may hold on to the
  // returned reference.
  static const auto table = [] {
    std::array<ProgramSet S::*, COUNT> out{};
    for (std::size_t i = 0; i < COUNT; ++i) out[i] = MEMBERS[i].field;
    return out;
  }();
  return table;
}

std::string_view RendererShaders::text(std::size_t i) {
  // An empty file name marks the widget row, whose text comes from the material library's built-in
  // shader and not from the embedded files.
  if (MEMBERS[i].file.empty()) {
    // Made on first use; its bytes are held in the program and are UTF-8.
    const auto& source = builtin_widget_shader().source->bytes;
    return {reinterpret_cast<const char*>(source.data()), source.size()};
  }
  // The optional is dereferenced without a test, so each file named in the table must be among the
  // embedded ones.
  return *renderer_shader_text(MEMBERS[i].file);
}

Result<RendererShaders, FrameworkError> RendererShaders::create(GraphicsServer& server) {
  return create_from(server, &RendererShaders::text);
}

// Takes the texts from a callback, which lets a caller compile other definitions into the same
// fields. The callback is asked once per row, in table order, until a shader fails; the program
// sets made up to then are released with the local object.
Result<RendererShaders, FrameworkError> RendererShaders::create_from(
    GraphicsServer& server, FunctionRef<std::string_view(std::size_t)> text_of) {
  RendererShaders shaders;
  for (std::size_t i = 0; i < COUNT; ++i) {
    const Shader shader = TESMO_TRY(renderer_shader(text_of(i)));
    shaders.*MEMBERS[i].field = TESMO_TRY(ShaderCache::create_program_set(server, shader));
  }
  return shaders;
}

Result<RendererResources, FrameworkError> RendererResources::create(GraphicsServer& server) {
  RendererResources r;
  static constexpr std::uint8_t WHITE[] = {255, 255, 255, 255};
  static constexpr std::uint8_t BLACK[] = {0, 0, 0, 255};
  static constexpr std::uint8_t NORMAL[] = {128, 128, 255, 255};
  static constexpr std::uint8_t ZERO[] = {0, 0, 0, 0};
  r.white_dummy = TESMO_TRY(dummy(server, "WhiteDummy", GpuTextureKind::rectangle(1, 1), WHITE));
  r.black_dummy = TESMO_TRY(dummy(server, "BlackDummy", GpuTextureKind::rectangle(1, 1), BLACK));
  // A shader's sampler reads only a texture of its own kind, so a cube and a volume are needed
  // beside the rectangles.
  r.environment_dummy = TESMO_TRY(dummy(server, "EnvironmentDummy", GpuTextureKind::cube(1), BLACK));
  r.normal_dummy = TESMO_TRY(dummy(server, "NormalDummy", GpuTextureKind::rectangle(1, 1), NORMAL));
  r.metallic_dummy = TESMO_TRY(dummy(server, "MetallicDummy", GpuTextureKind::rectangle(1, 1), ZERO));
  r.volume_dummy = TESMO_TRY(dummy(server, "VolumeDummy", GpuTextureKind::volume(1, 1, 1), ZERO));

  r.bone_matrices_stub_uniform_buffer = TESMO_TRY(server.create_buffer(
      {"BoneMatricesStubBuffer", BONE_MATRICES_STUB_SIZE, BufferKind::Uniform, BufferUsage::StaticDraw}));
  // The buffer was created with a size but no contents, so the zeros are written explicitly; a
  // failed write fails the whole creation.
  const std::vector<std::uint8_t> zeros(BONE_MATRICES_STUB_SIZE, 0);
  TESMO_TRY_VOID(r.bone_matrices_stub_uniform_buffer->write_data(zeros));

  using Min = MinificationFilter;
  using Mag = MagnificationFilter;
  r.linear_clamp_sampler = TESMO_TRY(sampler(server, Min::Linear, Mag::Linear, WrapMode::ClampToEdge));
  // The only sampler of the five that reads mip levels and blends between them; the others sample
  // the base level alone.
  r.linear_mipmap_linear_clamp_sampler =
      TESMO_TRY(sampler(server, Min::LinearMipMapLinear, Mag::Linear, WrapMode::ClampToEdge));
  r.linear_wrap_sampler = TESMO_TRY(sampler(server, Min::Linear, Mag::Linear, WrapMode::Repeat));
  r.nearest_clamp_sampler = TESMO_TRY(sampler(server, Min::Nearest, Mag::Nearest, WrapMode::ClampToEdge));
  r.nearest_wrap_sampler = TESMO_TRY(sampler(server, Min::Nearest, Mag::Nearest, WrapMode::Repeat));

  r.quad = TESMO_TRY(
      geometry_buffer_from_surface_data("UnitQuad", SurfaceData::make_unit_xy_quad(), BufferUsage::StaticDraw, server));
  r.cube = TESMO_TRY(
      geometry_buffer_from_surface_data("UnitCube", SurfaceData::make_cube(Matrix4(1.0f)), BufferUsage::StaticDraw, server));

  // Needs nothing from the resources above, but an error here still discards them, since r is
  // returned only when everything has been made.
  r.shaders = TESMO_TRY(RendererShaders::create(server));
  return r;
}

}  // namespace tesmo
