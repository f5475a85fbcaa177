// Compiled shaders: every pass of a shader definition as a GPU program, kept as a ProgramSet
// while the shader is drawn with. The renderer's built-in shaders are compiled the same way,
// straight from their texts. Main thread only.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/result.hpp"
#include "core/sstorage.hpp"
#include "graphics/error.hpp"
#include "graphics/frame_buffer.hpp"
#include "graphics/fwd.hpp"
#include "graphics/gpu_program.hpp"
#include "graphics/pipeline_state.hpp"
#include "material/shader/shader.hpp"
#include "renderer/cache/temporary_cache.hpp"

namespace tesmo {

class UniformBufferCache;
struct NamedBinding;

// A draw binds at most this many resources in one group, and a property group must fit the
// staging block it is written into: shaders beyond either fail to compile.
inline constexpr std::size_t MAX_RESOURCE_BINDINGS = 32;
inline constexpr std::uint64_t MAX_PROPERTY_GROUP_BYTES = 16384;

// The resources the renderer fills itself, by name.
enum class EngineResource : std::uint8_t {
  None,  // a material's resource (or a pass's own, named by draw_pass)
  CameraData,
  LightsBlock,
  GraphicsSettings,
  LightData,
  SceneDepth,
  InstanceData,
  BoneMatrices,
  Other,  // any other name beginning with "tesmo_"
};

// What binding needs of one resource, worked out when the set is made so that binding compares
// only hashes.
struct ProgramResource {
  ImmutableString name;
  std::vector<ImmutableString> property_names;  // a property group's, in declaration order
  EngineResource engine = EngineResource::None;
};

// A Bool property of one of the pass's own property groups (not the renderer's "tesmo_" blocks)
// that its stages read whole, as `<group>.<name>`.
struct PassSwitch {
  std::size_t group = 0;  // the group, an index into the set's resources
  ImmutableString name;
  std::string reference;  // "<group>.<name>"
  bool default_value = false;
};
inline constexpr std::size_t MAX_PASS_SWITCHES = 3;

struct PassVariants;

// A texture resource the fragment stage samples as `texture(<name>, ...)` whose fallback is one
// texel of a fixed value (White, Black or Normal).
struct SampledFallback {
  std::size_t resource = 0;  // an index into the set's resources
  SamplerFallback fallback = SamplerFallback::White;
};
inline constexpr std::size_t MAX_SAMPLED_FALLBACKS = 16;

// The samples of a pass's sampled fallbacks that a draw writes as constants: bit i of `mask` for
// sampled_fallbacks[i], read as texels[i]. A material that leaves the texture to its fallback
// reads the fallback's texel (fallback_texel); one that binds a texture of a single texel reads
// that texel (TextureCacheEntry::single_texel). A mask of fallbacks alone is a SampleConstants
// of their texels.
struct SampleConstants {
  std::uint32_t mask = 0;
  std::array<std::array<float, 4>, MAX_SAMPLED_FALLBACKS> texels{};
  bool operator==(const SampleConstants&) const = default;
};

struct RenderPassData;
// The fallbacks in `mask` at their own texels.
SampleConstants fallback_constants(const RenderPassData& pass, std::uint32_t mask);

// Which of a pass's programs a variant is made from.
enum class BaseProgram : std::uint8_t { Full, Untested, Flat, FlatUntested };

struct RenderPassData {
  std::shared_ptr<GpuProgram> program;
  DrawParameters draw_parameters;
  // Shadow passes whose fragment stage discards where one texture's alpha is below a cut-off,
  // and the G-buffer pass that discards where the diffuse colour times that texture's alpha is,
  // also get the same program without that test (null otherwise). A material whose texture and
  // colour can never fail the test draws the same pixels with it: the rasteriser then need not run
  // a texture fetch per shadow fragment, nor a discard per G-buffer fragment, which keeps it from
  // writing depth before shading.
  std::shared_ptr<GpuProgram> untested_program;
  std::size_t alpha_tested_resource = 0;  // the tested texture, an index into the set's resources
  float alpha_cutoff = 0.0f;
  // The tested alpha is the texture's times the "properties" group's Color "diffuseColor", whose
  // alpha is this where a material sets none.
  bool alpha_times_diffuse_color = false;
  float default_diffuse_alpha = 1.0f;
  // Passes whose fragment stage offsets its texture coordinates by a parallax search of
  // "heightTexture" when the graphics settings ask for it also get the same program with the
  // search taken out (null otherwise). Over a height map that is zero everywhere the search ends
  // where it starts and gives the coordinates back unchanged, so a material that binds no height
  // map (its fallback is black) and whose parallaxCenter is not negative draws the same pixels
  // with it, and so does every material while the settings leave the search off.
  std::shared_ptr<GpuProgram> flat_program;
  std::size_t height_resource = 0;  // "heightTexture", an index into the set's resources
  float default_parallax_center = 0.0f;
  // Both of the above at once, where the pass has both (null otherwise).
  std::shared_ptr<GpuProgram> flat_untested_program;
  // A software rasteriser runs both sides of every branch for every fragment, and a branch on a
  // switch picks the same side for a whole draw. So draw_pass draws through the pass's program
  // with its switches (the first MAX_PASS_SWITCHES) written as the values the draw gives them:
  // the compiler then drops the side not taken, and the draw computes the same pixels. Each
  // such program is made at the first draw that needs it (null without switches).
  std::vector<PassSwitch> switches;
  // For the same reason a material that leaves textures to their fallbacks, or binds textures of
  // one texel there, draws through the program with those samples written as that texel (bundle
  // drawing, SampleConstants; each program made at its first draw).
  std::vector<SampledFallback> sampled_fallbacks;
  // Whether the vertex stage reads the instance's deformation switches (see
  // without_instance_deformation). A rasteriser that shades vertices on the calling thread runs
  // the skinning and blend-shape code for every vertex of every draw, also where the instance has
  // no bones and no weights; such an instance draws the same vertices through rigid_program.
  bool reads_instance_deformation = false;
  // INSTANCES_BLOCK's binding point in instanced_program: the lowest that no property group of
  // the set takes.
  std::uint64_t instances_binding = 0;
  // The sources the variants above are made from (null when the pass has none of them).
  std::shared_ptr<PassVariants> variants;
};

// The text with every whole `reference` of the switches written as `true` or `false`: bit i of
// `values` for switch i.
std::string with_switch_values(std::string_view text, std::span<const PassSwitch> switches, std::uint32_t values);

// The pass's program with its switches written as `values`, made at its first use; the pass's
// own program where that one does not build (a warning says so, once) or its server is gone.
const GpuProgram& switched_program(const RenderPassData& pass, std::uint32_t values,
                                   std::span<const ShaderResourceDefinition> resources);

// The text with every call `texture(<name>, ...)` of the textures written as a vec4 of the texel
// given for it, where the call's arguments assign nothing.
struct ConstantSample {
  std::string_view texture;
  std::array<float, 4> texel;
};
std::string with_constant_samples(std::string_view text, std::span<const ConstantSample> samples);
// The texel a fallback's dummy holds, as a sample of it reads.
std::array<float, 4> fallback_texel(SamplerFallback fallback);

// The program `base` of the pass with the samples in `constants` written as their texels, made at
// its first use; `fallback` where that one does not build or its server is gone.
const GpuProgram& constant_sample_program(const RenderPassData& pass, BaseProgram base,
                                          const SampleConstants& constants, const GpuProgram& fallback,
                                          std::span<const ShaderResourceDefinition> resources);

// The program `base` of the pass, with the samples in `constants` written as their texels as
// constant_sample_program writes them, and with its vertex stage rigid
// (without_instance_deformation): the program of an instance without bones and blend-shape
// weights, made at its first use; `fallback` where it would be the same program, where it does not
// build or where its server is gone.
const GpuProgram& rigid_program(const RenderPassData& pass, BaseProgram base, const SampleConstants& constants,
                                const GpuProgram& fallback, std::span<const ShaderResourceDefinition> resources);

// A run of rigid instances of one bundle is drawn with one instanced draw, each instance's world
// and world-view-projection matrices read from this block: instance i's at 2i and 2i + 1. 128
// instances fill 16 KiB, the least GL_MAX_UNIFORM_BLOCK_SIZE a GL 3.3 driver may have.
inline constexpr std::string_view INSTANCES_BLOCK = "tesmo_instances";
inline constexpr std::size_t MAX_DRAW_INSTANCES = 128;
inline constexpr std::uint64_t INSTANCE_MATRICES_BYTES = 128;  // the two matrices of one instance

// Whether the pass draws runs of rigid instances through instanced_program: its texts allow it
// (see with_instanced_matrices; the fragment stage must not name tesmo_instanceData) and no
// instanced program of the pass failed to build.
bool draws_instanced(const RenderPassData& pass);

// The program rigid_program gives, with its vertex stage reading the matrices of instance
// gl_InstanceID from INSTANCES_BLOCK at binding `pass.instances_binding`, made at its first use;
// null where the pass does not draw instanced, where it does not build (a warning says so, once)
// or where its server is gone. Its draws bind zeros as tesmo_instanceData (bind_run_resources):
// every member that stage still reads holds zero in every rigid instance's block.
const GpuProgram* instanced_program(const RenderPassData& pass, BaseProgram base, const SampleConstants& constants,
                                    std::span<const ShaderResourceDefinition> resources);

// The vertex stage of instanced_program, from a rigid one: every whole
// `tesmo_instanceData.worldMatrix` written as `tesmo_instances.matrices[2 * gl_InstanceID]` and
// every whole `tesmo_instanceData.worldViewProjection` as `...[2 * gl_InstanceID + 1]`. None where
// the text names tesmo_instanceData other than as `tesmo_instanceData.<member>` of those two and
// the three deformation members (blendShapesCount, useSkeletalAnimation, blendShapesWeights:
// the same in every rigid instance's block), names neither matrix, or names gl_InstanceID or
// tesmo_instances itself.
std::optional<std::string> with_instanced_matrices(std::string_view vertex);

// The vertex stage as it runs for an instance whose block says it has no bones and no blend-shape
// weights: every whole `tesmo_instanceData.useSkeletalAnimation` written as `false` and every
// whole `tesmo_instanceData.blendShapesCount` as `0`, the values that instance's block holds, so
// the compiler drops the code they switch off.
std::string without_instance_deformation(std::string_view vertex);

// The fragment stage of a shadow pass without its alpha test of `texture`: the text with the one
// statement `if (texture(<texture>, texCoord).a < 0.2) { discard; }` (blanks aside) taken out,
// when the text holds it once and discards or reads that texture nowhere else.
std::optional<std::string> without_alpha_test(std::string_view fragment, std::string_view texture);
// The cut-off of that statement.
inline constexpr float SHADOW_ALPHA_CUTOFF = 0.2f;
// The fragment stage of a G-buffer pass without its alpha test: the text with the statement
// `if (outColor.a < 0.5) { discard; }` (blanks aside) taken out, when the text holds it once,
// right after the statement `outColor = properties.diffuseColor * texture(diffuseTexture, <name>);`,
// and discards nowhere else.
std::optional<std::string> without_diffuse_alpha_test(std::string_view fragment);
// The cut-off of that statement.
inline constexpr float GBUFFER_ALPHA_CUTOFF = 0.5f;

// The fragment stage with its parallax search switched off: `tesmo_graphicsSettings.usePOM`
// replaced by `false`, when the stage reads that setting once, in the statement
//   if (tesmo_graphicsSettings.usePOM) { <vecN locals> X = S_ComputeParallaxTextureCoordinates(
//       heightTexture, <eye>, C, properties.parallaxCenter, properties.parallaxScale); } [else { X = C; }]
// where, without the else, C is X itself: the statement then leaves X as it was over a flat map.
std::optional<std::string> without_parallax_search(std::string_view fragment);

struct ProgramSet {
  std::vector<ShaderResourceDefinition> resources;
  std::vector<ProgramResource> resource_info;  // one per resource, same order
  std::unordered_map<ImmutableString, RenderPassData> passes;

  const RenderPassData* find_pass(const ImmutableString& name) const;

  // Parses a definition text and compiles every pass; the reader's error text on a bad text.
  static Result<ProgramSet, FrameworkError> from_source(GraphicsServer& server, std::string_view text);

  // Draws one pass of the set with the values the caller names (sorted by name hash): textures
  // as given, property groups written from the named values over the definition's defaults.
  // Resources named "tesmo_..." are the renderer's and are left alone. 0 instances draw nothing.
  // `draw_parameters`, when given, replace the pass's own (a pass drawn with several states).
  Result<DrawCallStatistics, FrameworkError> draw_pass(std::uint64_t instance_count,
                                                       const ImmutableString& pass_name,
                                                       GpuFrameBuffer& frame_buffer,
                                                       const GeometryBuffer& geometry, IRect viewport,
                                                       std::span<const NamedBinding> bindings,
                                                       UniformBufferCache& uniform_buffer_cache,
                                                       ElementRange element_range,
                                                       const DrawParameters* draw_parameters = nullptr) const;
};

// Whether a resource name is one the renderer fills: at least 6 bytes, beginning with "tesmo_".
bool is_engine_resource_name(std::string_view name);

class ShaderCache {
 public:
  // The program set of a loaded shader, compiled at its first lookup. A shader that does not
  // compile is logged once and stays failed (null) until a reload removes it or it goes unused.
  const ProgramSet* get(GraphicsServer& server, const ShaderResource& shader);
  // The program set already made for a shader whose header the caller holds locked: nothing is
  // compiled and the entry's time to live is left as it is. Null when there is none yet or the
  // shader failed.
  const ProgramSet* compiled(const Shader& shader);
  // Drops the shader's entry, failed or not, so the next lookup compiles it afresh.
  void remove(const ShaderResource& shader);
  void update(float dt) { cache_.update(dt); }

  static Result<ProgramSet, FrameworkError> create_program_set(GraphicsServer& server, const Shader& shader);

  TemporaryCache<std::optional<ProgramSet>>& entries() { return cache_; }

 private:
  TemporaryCache<std::optional<ProgramSet>> cache_;
};

}  // namespace tesmo
