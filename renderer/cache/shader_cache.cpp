/*
 * Compiles the passes of a shader into GPU programs and derives cheaper variants by rewriting
 * their GLSL text. create_program_set builds the full programs, and the variants without alpha
 * test or parallax search, up front. It also records what else can vary in a pass: boolean
 * properties, fallback textures and per-instance data. Those variants are built at first use from
 * the sources kept in PassVariants and found again by a 64-bit key. A rewrite gives up unless the
 * text has the exact form it knows, and the draw then uses a program it already has. ShaderCache
 * stores finished sets, and failures, by cache index.
 */
#include "renderer/cache/shader_cache.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <bit>
#include <cctype>
#include <regex>

#include "core/hash.hpp"
#include "core/log.hpp"
#include "graphics/server.hpp"
#include "renderer/cache/texture_cache.hpp"
#include "renderer/cache/uniform_block.hpp"
#include "scene/render_data.hpp"

namespace tesmo {

// What a pass needs to build further programs while drawing: its source texts, their line numbers
// and the programs made so far. RenderPassData holds it by shared pointer, so the functions that
// take a const pass can still add programs to it, and copies of the pass share them.
struct PassVariants {
  // Held weakly, so that kept sources do not keep the server alive; variant() has to lock it
  // before it can build.
  WeakGraphicsServer server;
  std::string program_name;
  std::string vertex, fragment;
  std::int64_t vertex_line = 0, fragment_line = 0;
  // The rigid vertex stage of the instanced programs; empty where the pass has none.
  std::string instanced_vertex;
  bool instanced_failed = false;  // an instanced program did not build
  // By a key of what they vary; null for one that did not build.
  std::unordered_map<std::uint64_t, std::shared_ptr<GpuProgram>> programs;
  // The constants of the keys that hash texels (see variant_key), so that two sets of texels
  // that share a hash are told apart.
  std::unordered_map<std::uint64_t, SampleConstants> texel_constants;
};

namespace {

// Sorts a resource name into the engine's kinds. None means an ordinary resource of the shader;
// Other means a name with the engine's prefix that is not in the table, so the two stay
// distinguishable.
EngineResource engine_resource(std::string_view name) {
  if (!is_engine_resource_name(name)) return EngineResource::None;
  static constexpr std::pair<std::string_view, EngineResource> NAMES[] = {
      {"tesmo_cameraData", EngineResource::CameraData},
      {"tesmo_lightsBlock", EngineResource::LightsBlock},
      {"tesmo_graphicsSettings", EngineResource::GraphicsSettings},
      {"tesmo_lightData", EngineResource::LightData},
      {"tesmo_sceneDepth", EngineResource::SceneDepth},
      {"tesmo_instanceData", EngineResource::InstanceData},
      {"tesmo_boneMatrices", EngineResource::BoneMatrices},
  };
  for (const auto& [known, kind] : NAMES)
    if (known == name) return kind;
  return EngineResource::Other;
}

// Refuses a definition whose bindings or blocks would overflow the fixed limits. It runs before
// anything is compiled, because BindingGroup keeps a draw's bindings in an array of
// MAX_RESOURCE_BINDINGS and relies on the count having been checked.
Result<void, FrameworkError> check_capacities(const ShaderDefinition& definition) {
  if (definition.resources.size() > MAX_RESOURCE_BINDINGS)
    return Err{FrameworkError::custom(fmt::format("Shader {} declares {} resources, more than the {} a draw can bind!",
                                                  definition.name, definition.resources.size(),
                                                  MAX_RESOURCE_BINDINGS))};
  for (const ShaderResourceDefinition& resource : definition.resources) {
    const auto* group = std::get_if<shader_resource::PropertyGroup>(&resource.kind);
    if (!group) continue;
    const std::uint64_t size = std140_group_size(group->properties);
    if (size > MAX_PROPERTY_GROUP_BYTES)
      return Err{FrameworkError::custom(
          fmt::format("Property group {} of shader {} takes {} bytes, more than the {} a uniform block can hold!",
                      resource.name, definition.name, size, MAX_PROPERTY_GROUP_BYTES))};
  }
  return {};
}

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// The cast matters: where char is signed, a byte above 127 is negative, and isalnum is undefined
// for such a value.
bool identifier(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// Whether `word` stands in `text` as a whole name, not as part of a longer one.
bool names(std::string_view text, std::string_view word) {
  // The search resumes one character after a hit, whole or not, so a longer name does not hide a
  // later match. Looking for "diffuseTexture" in "diffuseTexture2 diffuseTexture" rejects the
  // first hit, which a '2' follows, and accepts the second.
  for (std::size_t at = text.find(word); at != std::string_view::npos; at = text.find(word, at + 1)) {
    const bool starts = at == 0 || !identifier(text[at - 1]);
    const bool ends = at + word.size() == text.size() || !identifier(text[at + word.size()]);
    if (starts && ends) return true;
  }
  return false;
}

// The texture whose alpha a shadow caster is tested against, as the built-in shaders name it.
constexpr std::string_view ALPHA_TESTED_TEXTURE = "diffuseTexture";

// The index of the first resource with this name. Indices into the definition's list are what
// RenderPassData stores, and they hold for ProgramSet::resources as well, which is a copy in the
// same order.
std::optional<std::size_t> resource_index(const ShaderDefinition& definition, std::string_view name) {
  for (std::size_t i = 0; i < definition.resources.size(); ++i)
    if (definition.resources[i].name == name) return i;
  return std::nullopt;
}

// A pass's program with another fragment stage. One that will not build costs only speed: the
// pass keeps its full program, and the warning says what the variant was to go without.
std::shared_ptr<GpuProgram> variant_program(GraphicsServer& server, const ShaderDefinition& definition,
                                            const RenderPassDefinition& pass, const std::string& program_name,
                                            std::string_view suffix, const std::string& fragment,
                                            std::string_view without) {
  // Takes the pass's own vertex stage and the definition's whole resource list, so the variant is
  // declared with the same bindings as the full program and can replace it in a draw.
  auto program = server.create_program(program_name + std::string(suffix), pass.vertex_shader.code,
                                       pass.vertex_shader_line, fragment, pass.fragment_shader_line,
                                       definition.resources);
  if (program.is_ok()) return std::move(program).value();
  Log::warn(fmt::format("Failed to create {} shader' GPU program without its {}; the pass keeps it. Reason: {}",
                        program_name, without, program.error().message()));
  return nullptr;
}

// The default of the "properties" group's property `name` when it is of kind `Kind`, else null.
template <class Kind>
const Kind* default_property(const ShaderDefinition& definition, std::string_view name) {
  const auto group = resource_index(definition, "properties");
  if (!group) return nullptr;
  const auto* properties = std::get_if<shader_resource::PropertyGroup>(&definition.resources[*group].kind);
  if (!properties) return nullptr;
  // A property with the right name but another kind also gives null, through get_if. The pointer
  // refers into the definition and lives no longer than it does.
  for (const ShaderProperty& property : properties->properties)
    if (property.name == name) return std::get_if<Kind>(&property.kind);
  return nullptr;
}

constexpr std::string_view GBUFFER_PASS = "GBuffer";

// The fragment stage without its alpha test: the G-buffer's, of the diffuse colour times the
// texture, or a shadow pass's, of the texture alone (see RenderPassData).
std::optional<std::string> untested_fragment(bool times_diffuse_color, std::string_view fragment) {
  return times_diffuse_color ? without_diffuse_alpha_test(fragment) : without_alpha_test(fragment, ALPHA_TESTED_TEXTURE);
}

// Builds the variant without alpha test for shadow passes and the G-buffer, and records what a
// draw needs to decide whether it may use it: the tested texture, the cutoff and whether the
// diffuse colour multiplies the alpha. Other passes, and texts that do not match, leave those
// fields as they were.
void add_untested_program(GraphicsServer& server, const ShaderDefinition& definition, const RenderPassDefinition& pass,
                          const std::string& program_name, RenderPassData& data) {
  const bool shadow = is_shadow_render_pass(pass.name);
  if (!shadow && pass.name != GBUFFER_PASS) return;
  const auto texture = resource_index(definition, ALPHA_TESTED_TEXTURE);
  if (!texture || !definition.resources[*texture].is_texture()) return;
  // The G-buffer's test reads the diffuse colour, whose default the shader must declare.
  const auto* color = shadow ? nullptr : default_property<shader_property::Color>(definition, "diffuseColor");
  if (!shadow && !color) return;
  std::optional<std::string> fragment = untested_fragment(!shadow, pass.fragment_shader.code);
  if (!fragment) return;
  data.untested_program = variant_program(server, definition, pass, program_name, "_Untested", *fragment, "alpha test");
  // These fields are filled in even when the variant did not build, so a non-null untested_program
  // is the sign that it exists.
  data.alpha_tested_resource = *texture;
  data.alpha_cutoff = shadow ? SHADOW_ALPHA_CUTOFF : GBUFFER_ALPHA_CUTOFF;
  data.alpha_times_diffuse_color = !shadow;
  // Brings the colour's alpha to the 0 to 1 range that the shader's test works in; a default of
  // 128 becomes about 0.502.
  if (color) data.default_diffuse_alpha = static_cast<float>(color->a) / 255.0f;
}

constexpr std::string_view PARALLAX_SETTING = "tesmo_graphicsSettings.usePOM";

// Builds the variant without parallax search. It asks for a 2D height texture that falls back to
// black and for a declared "parallaxCenter" default, because the choice of this variant rests on
// both: a material without height texture samples black, and then the centre decides whether the
// search finds any height.
void add_flat_program(GraphicsServer& server, const ShaderDefinition& definition, const RenderPassDefinition& pass,
                      const std::string& program_name, RenderPassData& data) {
  const auto height = resource_index(definition, "heightTexture");
  if (!height) return;
  const auto* texture = std::get_if<shader_resource::Texture>(&definition.resources[*height].kind);
  if (!texture || texture->kind != SamplerKind::Sampler2D || texture->fallback != SamplerFallback::Black) return;
  const auto* center = default_property<shader_property::Float>(definition, "parallaxCenter");
  if (!center) return;
  std::optional<std::string> fragment = without_parallax_search(pass.fragment_shader.code);
  if (!fragment) return;
  data.flat_program = variant_program(server, definition, pass, program_name, "_Flat", *fragment, "parallax search");
  data.height_resource = *height;
  data.default_parallax_center = center->value;
}

// Joins both cuts in one program. It has to run after the two single variants, since it is skipped
// unless both were built, and it reads alpha_times_diffuse_color, which add_untested_program sets.
void add_flat_untested_program(GraphicsServer& server, const ShaderDefinition& definition,
                               const RenderPassDefinition& pass, const std::string& program_name, RenderPassData& data) {
  if (!data.untested_program || !data.flat_program) return;
  const std::optional<std::string> untested =
      untested_fragment(data.alpha_times_diffuse_color, pass.fragment_shader.code);
  if (!untested) return;
  // The second rewrite works on the result of the first. variant_fragment applies them in the same
  // order, so that it derives later variants from the same text.
  const std::optional<std::string> fragment = without_parallax_search(*untested);
  if (!fragment) return;
  data.flat_untested_program = variant_program(server, definition, pass, program_name, "_FlatUntested", *fragment,
                                               "alpha test and parallax search");
}

// Whether a name or a call can begin at `at`: not after a name character or a member's dot.
bool begins_name(std::string_view text, std::size_t at) {
  // The dot rule keeps a member apart from a global of the same name: in "light.color" the word
  // "color" does not begin a name, while in "(color" it does.
  return at == 0 || (!identifier(text[at - 1]) && text[at - 1] != '.');
}

// Where `reference` stands whole in `text`: where a name can begin, not before a name character.
template <class Found>
void for_each_whole(std::string_view text, std::string_view reference, Found&& found) {
  // Passes the callback offsets into the unchanged `text`, in ascending order; with_whole_replaced
  // depends on that order to copy the stretches between them.
  for (std::size_t at = text.find(reference); at != std::string_view::npos; at = text.find(reference, at + 1)) {
    const std::size_t after = at + reference.size();
    if (begins_name(text, at) && (after == text.size() || !identifier(text[after]))) found(at);
  }
}

bool reads_whole(std::string_view text, std::string_view reference) {
  bool read = false;
  for_each_whole(text, reference, [&](std::size_t) { read = true; });
  return read;
}

// Lists the boolean properties that the pass really reads, as "group.property" references that can
// be replaced with literals. The position in data.switches becomes the switch's bit in the
// `values` of switched_program, so the order must not change afterwards.
void add_switches(const ShaderDefinition& definition, const RenderPassDefinition& pass, RenderPassData& data) {
  for (std::size_t group = 0; group < definition.resources.size(); ++group) {
    // A block the renderer fills itself is not written from the draw's values.
    const auto* properties = std::get_if<shader_resource::PropertyGroup>(&definition.resources[group].kind);
    if (!properties || is_engine_resource_name(definition.resources[group].name)) continue;
    for (const ShaderProperty& property : properties->properties) {
      const auto* value = std::get_if<shader_property::Bool>(&property.kind);
      // Switches beyond MAX_PASS_SWITCHES are left out and stay ordinary uniform reads, which
      // limits the number of possible variants.
      if (!value || data.switches.size() == MAX_PASS_SWITCHES) continue;
      std::string reference = definition.resources[group].name + "." + property.name;
      // A switch that neither stage reads would double the variants without changing a single
      // text, so it is left out.
      if (!reads_whole(pass.vertex_shader.code, reference) && !reads_whole(pass.fragment_shader.code, reference))
        continue;
      data.switches.push_back({group, ImmutableString(property.name), std::move(reference), value->value});
    }
  }
}

// Whether `texture(<name>,` opens a call in `text`.
bool samples(std::string_view text, std::string_view name) {
  // The text must have exactly this form. A call written with a blank after the parenthesis is not
  // found, and its texture simply keeps being sampled; with_constant_samples looks for the same
  // form.
  const std::string call = fmt::format("texture({},", name);
  for (std::size_t at = text.find(call); at != std::string_view::npos; at = text.find(call, at + 1))
    if (begins_name(text, at)) return true;
  return false;
}

// Lists the 2D textures that the fragment stage samples and whose fallback is one plain colour.
// The index in sampled_fallbacks is the texture's bit in SampleConstants::mask and its place in
// SampleConstants::texels.
void add_sampled_fallbacks(const ShaderDefinition& definition, const RenderPassDefinition& pass,
                           RenderPassData& data) {
  for (std::size_t i = 0; i < definition.resources.size(); ++i) {
    const auto* texture = std::get_if<shader_resource::Texture>(&definition.resources[i].kind);
    if (!texture || texture->kind != SamplerKind::Sampler2D || texture->fallback == SamplerFallback::Volume) continue;
    // Textures after the limit keep being sampled; MAX_SAMPLED_FALLBACKS also bounds the texels
    // that variant_key walks through.
    if (data.sampled_fallbacks.size() == MAX_SAMPLED_FALLBACKS) break;
    if (samples(pass.fragment_shader.code, definition.resources[i].name))
      data.sampled_fallbacks.push_back({i, texture->fallback});
  }
}

constexpr std::string_view SKELETAL_SWITCH = "tesmo_instanceData.useSkeletalAnimation";
constexpr std::string_view BLEND_SHAPES_COUNT = "tesmo_instanceData.blendShapesCount";

// The vertex stage of the pass's instanced programs, where the pass can draw instanced: its
// fragment stage does not name the instance block (it would read one instance's values for all),
// and the set declares the instance block and leaves the name of the matrices' block free.
std::optional<std::string> instanced_vertex_of(const ShaderDefinition& definition, const RenderPassDefinition& pass) {
  const auto instance = resource_index(definition, "tesmo_instanceData");
  if (!instance || definition.resources[*instance].is_texture() || resource_index(definition, INSTANCES_BLOCK))
    return std::nullopt;
  const std::string_view fragment = pass.fragment_shader.code;
  // A plain substring search, stricter than a whole-name search: even a mention in a comment rules
  // instancing out, which costs speed but cannot let a wrong value through.
  if (fragment.find("tesmo_instanceData") != std::string_view::npos ||
      fragment.find(INSTANCES_BLOCK) != std::string_view::npos)
    return std::nullopt;
  // The deformation is taken out first, because with_instanced_matrices refuses a text that reads
  // instance members it does not know, and a run of rigid instances needs neither bones nor blend
  // shapes.
  return with_instanced_matrices(without_instance_deformation(pass.vertex_shader.code));
}

// The lowest uniform-block binding point that no property group of the definition takes.
std::uint64_t free_block_binding(const ShaderDefinition& definition) {
  // The loop ends because the definition has finitely many resources: one of the first size + 1
  // numbers must be free. With property groups at 0, 1 and 3 it returns 2; the bindings of
  // textures do not count.
  for (std::uint64_t binding = 0;; ++binding) {
    bool taken = false;
    for (const ShaderResourceDefinition& resource : definition.resources)
      taken = taken || (!resource.is_texture() && resource.binding == binding);
    if (!taken) return binding;
  }
}

// Keeps the sources only where some variant could use them. It must follow add_switches and
// add_sampled_fallbacks, whose lists it tests; when it returns early, `variants` stays null and
// the functions that choose programs fall back at once.
void keep_variant_sources(GraphicsServer& server, const ShaderDefinition& definition, const RenderPassDefinition& pass,
                          const std::string& program_name, RenderPassData& data) {
  data.reads_instance_deformation = reads_whole(pass.vertex_shader.code, SKELETAL_SWITCH) ||
                                    reads_whole(pass.vertex_shader.code, BLEND_SHAPES_COUNT);
  std::optional<std::string> instanced = instanced_vertex_of(definition, pass);
  if (instanced) data.instances_binding = free_block_binding(definition);
  if (data.switches.empty() && data.sampled_fallbacks.empty() && !data.reads_instance_deformation && !instanced)
    return;
  auto variants = std::make_shared<PassVariants>();
  variants->server = server.weak();
  variants->program_name = program_name;
  variants->vertex = pass.vertex_shader.code;
  variants->fragment = pass.fragment_shader.code;
  variants->vertex_line = pass.vertex_shader_line;
  variants->fragment_line = pass.fragment_shader_line;
  if (instanced) variants->instanced_vertex = std::move(*instanced);
  data.variants = std::move(variants);
}

// The variant of `key`, made once, named by `name_of`, from the texts `make` gives; null where
// make gives none (the variant would be the same program), where it does not build (warned once)
// or where the server is gone. Draws after the first only look the key up.
template <class NameOf, class Make>
const GpuProgram* variant(PassVariants& variants, std::uint64_t key, std::span<const ShaderResourceDefinition> resources,
                          NameOf&& name_of, Make&& make) {
  if (auto found = variants.programs.find(key); found != variants.programs.end()) return found->second.get();
  // The null entry goes in before anything can fail, so each early return below leaves it behind
  // and later draws find it without another attempt. The reference stays valid, as an
  // unordered_map does not move its elements when it grows.
  std::shared_ptr<GpuProgram>& slot = variants.programs[key];
  const SharedGraphicsServer server = variants.server.lock();
  if (!server) return nullptr;
  // The texts are made before the name, and both only on a first use, so a draw that finds its key
  // builds no strings.
  const std::optional<std::pair<std::string, std::string>> texts = make();
  if (!texts) return nullptr;
  const std::string name = name_of();
  auto program = server->create_program(name, texts->first, variants.vertex_line, texts->second,
                                        variants.fragment_line, resources);
  if (program.is_err()) {
    Log::warn(fmt::format("Failed to create {} shader' GPU program; the pass draws with {}. Reason: {}", name,
                          variants.program_name, program.error().message()));
    return nullptr;
  }
  slot = std::move(program).value();
  return slot.get();
}

// The same returning `fallback` for none.
template <class NameOf, class Make>
const GpuProgram& variant(PassVariants& variants, std::uint64_t key, const GpuProgram& fallback,
                          std::span<const ShaderResourceDefinition> resources, NameOf&& name_of, Make&& make) {
  const GpuProgram* program = variant(variants, key, resources, name_of, make);
  return program ? *program : fallback;
}

// Every whole `reference` in `text` written as `literal`.
std::string with_whole_replaced(std::string_view text, std::string_view reference, std::string_view literal) {
  // Copies the text in stretches between the matches. For "if(s.on)" with "s.on" written as
  // "false", the match is at 3: "if(" is copied, "false" added, `copied` becomes 7 and the final
  // append adds ")". Inserted literals are not searched again.
  std::string out;
  std::size_t copied = 0;
  for_each_whole(text, reference, [&](std::size_t at) {
    out.append(text, copied, at - copied);
    out += literal;
    copied = at + reference.size();
  });
  out.append(text, copied);
  return out;
}

std::string_view base_suffix(BaseProgram base) {
  switch (base) {
    case BaseProgram::Untested: return "_Untested";
    case BaseProgram::Flat: return "_Flat";
    case BaseProgram::FlatUntested: return "_FlatUntested";
    case BaseProgram::Full: break;
  }
  return "";
}

// The fragment stage of program `base` with the samples in `constants` written as their texels.
std::string variant_fragment(const RenderPassData& pass, BaseProgram base, const SampleConstants& constants,
                             std::span<const ShaderResourceDefinition> resources) {
  // Starts from the full source each time and repeats the cuts of `base`. The value_or calls keep
  // the text as it was where a cut does not apply. The pass must have its `variants`, which
  // callers check first.
  std::string fragment = pass.variants->fragment;
  if (base == BaseProgram::Untested || base == BaseProgram::FlatUntested)
    fragment = untested_fragment(pass.alpha_times_diffuse_color, fragment).value_or(fragment);
  if (base == BaseProgram::Flat || base == BaseProgram::FlatUntested)
    fragment = without_parallax_search(fragment).value_or(fragment);
  std::vector<ConstantSample> samples;
  // Bit i of the mask selects sampled_fallbacks[i], whose resource index looks the name up in
  // `resources`; that list must therefore be in the order of the shader's definition.
  for (std::size_t i = 0; i < pass.sampled_fallbacks.size(); ++i)
    if ((constants.mask >> i) & 1u)
      samples.push_back({resources[pass.sampled_fallbacks[i].resource].name, constants.texels[i]});
  return samples.empty() ? fragment : with_constant_samples(fragment, samples);
}

// The key of the variant of the kind `kind` (a key bit of its own) of program `base` with
// `constants`: its mask where every constant is its fallback's texel, else a hash of the texels
// with the top bit set, which no other key has.
std::uint64_t variant_key(const RenderPassData& pass, unsigned kind, BaseProgram base,
                          const SampleConstants& constants) {
  // An exact key: the mask fills the low 32 bits, the base starts at bit 32 and the kind has a bit
  // of its own. Kind 41 with mask 3 gives 2^41 + base * 2^32 + 3. Different inputs thus give
  // different keys, and no table of texels is needed to tell them apart.
  if (constants == fallback_constants(pass, constants.mask))
    return (std::uint64_t{1} << kind) | (std::uint64_t(base) << 32) | constants.mask;
  std::uint64_t hash = fx_mix(fx_mix(fx_mix(0, kind), std::uint64_t(base)), constants.mask);
  // The bits of each float are hashed, not its value, so 0.0 and -0.0 give different hashes.
  for (std::size_t i = 0; i < MAX_SAMPLED_FALLBACKS; ++i)
    if ((constants.mask >> i) & 1u)
      for (const float value : constants.texels[i]) hash = fx_mix(hash, std::bit_cast<std::uint32_t>(value));
  return hash | (std::uint64_t{1} << 63);
}

// Whether `key` is free for `constants` or theirs already; a key of other texels with the same
// hash is not, and the draw keeps its program.
bool claim_key(PassVariants& variants, std::uint64_t key, const SampleConstants& constants) {
  // Keys without the top bit spell out their inputs and cannot clash, so there is nothing to
  // record for them.
  if (!(key >> 63)) return true;
  const auto [it, added] = variants.texel_constants.try_emplace(key, constants);
  return added || it->second == constants;
}

std::string constants_suffix(std::uint64_t key) {
  // Shortened for readable program names only: mask 5 becomes "_Fallbacks5", and a hashed key
  // shows its low 32 bits. Programs are found by the full key, not by this text.
  return key >> 63 ? fmt::format("_Constants{:x}", key & 0xFFFF'FFFFu) : fmt::format("_Fallbacks{:x}", key & 0xFFFFu);
}

}  // namespace

// Turns the skeletal switch and the blend-shape count into literals, which leaves the compiler
// free to drop the branches and loops that depend on them. Suitable for instances with neither
// bones nor blend shapes.
std::string without_instance_deformation(std::string_view vertex) {
  return with_whole_replaced(with_whole_replaced(vertex, SKELETAL_SWITCH, "false"), BLEND_SHAPES_COUNT, "0");
}

std::string with_switch_values(std::string_view text, std::span<const PassSwitch> switches, std::uint32_t values) {
  std::string out(text);
  // Bit i belongs to switch i. With two switches and `values` 2, the first reference is written as
  // "false" and the second as "true".
  for (std::size_t i = 0; i < switches.size(); ++i)
    out = with_whole_replaced(out, switches[i].reference, (values >> i) & 1u ? "true" : "false");
  return out;
}

const GpuProgram& switched_program(const RenderPassData& pass, std::uint32_t values,
                                   std::span<const ShaderResourceDefinition> resources) {
  // With three switches the accepted values are 0 to 7; a higher one has bits that belong to no
  // switch, and gets the full program.
  if (!pass.variants || pass.switches.empty() || values >= (1u << pass.switches.size())) return *pass.program;
  PassVariants& variants = *pass.variants;
  const auto name_of = [&] {
    std::string name = variants.program_name;
    for (std::size_t i = 0; i < pass.switches.size(); ++i)
      name += fmt::format("_{}{}", pass.switches[i].name.view(), (values >> i) & 1u);
    return name;
  };
  // The values serve as the key directly. As a 32-bit number they stay below bit 40, the lowest
  // kind bit that variant_key is given here, so the two sorts of key can share one map.
  return variant(variants, values, *pass.program, resources, name_of, [&] {
    return std::optional(std::pair{with_switch_values(variants.vertex, pass.switches, values),
                                   with_switch_values(variants.fragment, pass.switches, values)});
  });
}

// Writes each sampling call of the given textures as the constant it would return. The arguments
// go with the call, so a call is left alone where they might change a variable.
std::string with_constant_samples(std::string_view text, std::span<const ConstantSample> samples) {
  std::string out(text);
  for (const ConstantSample& sample : samples) {
    const std::string call = fmt::format("texture({},", sample.texture);
    // The shortest digits that read back as the same float.
    const std::string value =
        fmt::format("vec4({}, {}, {}, {})", sample.texel[0], sample.texel[1], sample.texel[2], sample.texel[3]);
    std::string next;
    std::size_t copied = 0;
    for (std::size_t at = out.find(call); at != std::string::npos; at = out.find(call, at + 1)) {
      // A call inside the arguments of one already replaced lies before `copied` and has gone with
      // it.
      if (at < copied || !begins_name(out, at)) continue;
      // The call's closing parenthesis.
      std::size_t end = at + call.size();
      // Counts from depth 1, just inside the call, and stops one past the parenthesis that closes
      // it. In "texture(t,f(uv)).a" the inner pair takes the depth to 2 and back to 1, the next
      // one to 0, and ".a" stays to be applied to the constant.
      for (int depth = 1; end < out.size() && depth > 0; ++end) depth += out[end] == '(' ? 1 : out[end] == ')' ? -1 : 0;
      if (end > out.size() || out[end - 1] != ')') break;
      const std::string_view arguments = std::string_view(out).substr(at + call.size(), end - 1 - at - call.size());
      // Any '=' counts as an assignment, so a comparison in the arguments also keeps the sample;
      // that costs a little speed and changes no result.
      const bool assigns = arguments.find("++") != std::string_view::npos ||
                           arguments.find("--") != std::string_view::npos ||
                           arguments.find_first_of("=") != std::string_view::npos;
      // `copied` is not moved here, so a plain call nested in these arguments is still found and
      // replaced.
      if (assigns) continue;
      next.append(out, copied, at - copied);
      next += value;
      copied = end;
    }
    next.append(out, copied);
    out = std::move(next);
  }
  return out;
}

SampleConstants fallback_constants(const RenderPassData& pass, std::uint32_t mask) {
  SampleConstants constants;
  constants.mask = mask;
  // Texels whose bit is not set keep the initial value of SampleConstants. variant_key compares
  // against this result to recognise constants that are all fallbacks.
  for (std::size_t i = 0; i < pass.sampled_fallbacks.size(); ++i)
    if ((mask >> i) & 1u) constants.texels[i] = fallback_texel(pass.sampled_fallbacks[i].fallback);
  return constants;
}

// The colour that a sample of each fallback's dummy texture returns. These numbers replace such
// samples in shader text, so they must agree with the dummies, or a surface would change when its
// variant takes over. Normal's 128/255 is about 0.502, close to a zero tilt once expanded to the
// range -1 to 1.
std::array<float, 4> fallback_texel(SamplerFallback fallback) {
  switch (fallback) {
    case SamplerFallback::Black: return {0.0f, 0.0f, 0.0f, 1.0f};
    case SamplerFallback::Normal: return {128.0f / 255.0f, 128.0f / 255.0f, 1.0f, 1.0f};
    case SamplerFallback::White:
    case SamplerFallback::Volume: break;
  }
  return {1.0f, 1.0f, 1.0f, 1.0f};
}

const GpuProgram& constant_sample_program(const RenderPassData& pass, BaseProgram base,
                                          const SampleConstants& constants, const GpuProgram& fallback,
                                          std::span<const ShaderResourceDefinition> resources) {
  // Mask 0 leaves nothing to replace. With two sampled fallbacks the masks 1 to 3 are valid, and a
  // higher one names a texture that is not in the list.
  if (!pass.variants || constants.mask == 0 || constants.mask >= (1u << pass.sampled_fallbacks.size()))
    return fallback;
  PassVariants& variants = *pass.variants;
  const std::uint64_t key = variant_key(pass, 40, base, constants);
  if (!claim_key(variants, key, constants)) return fallback;
  const auto name_of = [&] {
    return fmt::format("{}{}{}", variants.program_name, base_suffix(base), constants_suffix(key));
  };
  return variant(variants, key, fallback, resources, name_of, [&] {
    // A base that samples none of them (a shadow pass without its alpha test) keeps its program.
    std::string constant = variant_fragment(pass, base, constants, resources);
    // Giving no texts makes variant() remember a null for the key, so this comparison runs once
    // and later draws go straight to `fallback`.
    if (constant == variant_fragment(pass, base, SampleConstants{}, resources))
      return std::optional<std::pair<std::string, std::string>>();
    return std::optional(std::pair{variants.vertex, std::move(constant)});
  });
}

namespace {

// The variant of the kind `kind` (a key bit of its own) of program `base` with `constants`, made
// by `make(key, constants)` at its first use. Samples that this base does not take (a shadow pass
// without its alpha test) change nothing: such constants share the variant of none.
template <class Make>
const GpuProgram* masked_variant(const RenderPassData& pass, unsigned kind, BaseProgram base,
                                 const SampleConstants& constants, std::span<const ShaderResourceDefinition> resources,
                                 Make&& make) {
  PassVariants& variants = *pass.variants;
  const std::uint64_t key = variant_key(pass, kind, base, constants);
  if (auto found = variants.programs.find(key); found != variants.programs.end()) return found->second.get();
  const SampleConstants none;
  // The two texts are compared only when the key is new. The recursion goes one level deep,
  // because the second call has mask 0 and skips this test.
  if (constants.mask != 0 &&
      variant_fragment(pass, base, constants, resources) == variant_fragment(pass, base, none, resources)) {
    const GpuProgram* program = masked_variant(pass, kind, base, none, resources, make);
    // Stores the shared program under this key too, so the next draw finds it at once. If the
    // program did not build, its null is shared in the same way and is not tried again.
    variants.programs[key] = variants.programs[variant_key(pass, kind, base, none)];
    return program;
  }
  return make(key, constants);
}

// For program "Lit_GBuffer", base Flat and kind "Rigid", the name is "Lit_GBuffer_Flat_Rigid" with
// mask 0 and "Lit_GBuffer_Flat_Fallbacks3_Rigid" with mask 3 and fallback texels.
std::string masked_name(const PassVariants& variants, BaseProgram base, std::uint64_t key, std::uint32_t mask,
                        std::string_view kind) {
  return mask == 0 ? fmt::format("{}{}_{}", variants.program_name, base_suffix(base), kind)
                   : fmt::format("{}{}{}_{}", variants.program_name, base_suffix(base), constants_suffix(key), kind);
}

}  // namespace

// The program for an instance without bones or blend shapes, with constant samples on top if there
// are any. Unlike constant_sample_program it accepts mask 0, since the shorter vertex stage is a
// gain by itself.
const GpuProgram& rigid_program(const RenderPassData& pass, BaseProgram base, const SampleConstants& constants,
                                const GpuProgram& fallback, std::span<const ShaderResourceDefinition> resources) {
  if (!pass.variants || !pass.reads_instance_deformation || constants.mask >= (1u << pass.sampled_fallbacks.size()))
    return fallback;
  PassVariants& variants = *pass.variants;
  if (!claim_key(variants, variant_key(pass, 41, base, constants), constants)) return fallback;
  const GpuProgram* program =
      masked_variant(pass, 41, base, constants, resources, [&](std::uint64_t key, const SampleConstants& c) {
        return variant(variants, key, resources, [&] { return masked_name(variants, base, key, c.mask, "Rigid"); }, [&] {
          std::string vertex = without_instance_deformation(variants.vertex);
          if (vertex == variants.vertex) return std::optional<std::pair<std::string, std::string>>();
          return std::optional(std::pair{std::move(vertex), variant_fragment(pass, base, c, resources)});
        });
      });
  return program ? *program : fallback;
}

// Answers without compiling anything, so a renderer can ask before it gathers a run of instances.
// It turns false for the whole pass once one instanced program has failed.
bool draws_instanced(const RenderPassData& pass) {
  return pass.variants && !pass.variants->instanced_vertex.empty() && !pass.variants->instanced_failed;
}

// Returns null rather than a fallback program: the other programs read their matrices from the
// instance block and would put the whole run in one place, so the caller must draw the instances
// one by one.
const GpuProgram* instanced_program(const RenderPassData& pass, BaseProgram base, const SampleConstants& constants,
                                    std::span<const ShaderResourceDefinition> resources) {
  if (!pass.variants || pass.variants->instanced_vertex.empty() ||
      constants.mask >= (1u << pass.sampled_fallbacks.size()))
    return nullptr;
  PassVariants& variants = *pass.variants;
  // Texels that share another's key draw their runs one by one, this time.
  if (!claim_key(variants, variant_key(pass, 42, base, constants), constants)) return nullptr;
  const GpuProgram* program =
      masked_variant(pass, 42, base, constants, resources, [&](std::uint64_t key, const SampleConstants& c) {
        // The matrices' block is added to a copy, so the set's own resource list, and the draws
        // that bind by it, stay as they are. It holds two matrices for each instance, hence 2 *
        // MAX_DRAW_INSTANCES.
        std::vector<ShaderResourceDefinition> with_instances(resources.begin(), resources.end());
        with_instances.push_back(
            {std::string(INSTANCES_BLOCK),
             shader_resource::PropertyGroup{{{"matrices", shader_property::Matrix4Array{{}, 2 * MAX_DRAW_INSTANCES}}}},
             pass.instances_binding});
        return variant(variants, key, with_instances,
                       [&] { return masked_name(variants, base, key, c.mask, "Instanced"); }, [&] {
                         return std::optional(
                             std::pair{variants.instanced_vertex, variant_fragment(pass, base, c, resources)});
                       });
      });
  // The bundles of later frames draw one by one again.
  if (!program) variants.instanced_failed = true;
  return program;
}

// Makes a vertex stage read its matrices from an array indexed by gl_InstanceID. For instance 3
// the world matrix is element 6 and the world-view-projection matrix element 7, so whoever fills
// the block must interleave them in that order.
std::optional<std::string> with_instanced_matrices(std::string_view vertex) {
  static constexpr std::string_view BLOCK = "tesmo_instanceData";
  static constexpr std::string_view MEMBERS[] = {"worldMatrix", "worldViewProjection", "blendShapesCount",
                                                 "useSkeletalAnimation", "blendShapesWeights"};
  // A text that already uses gl_InstanceID or the block's name has a meaning of its own for them,
  // which the rewrite would disturb.
  if (reads_whole(vertex, "gl_InstanceID") || reads_whole(vertex, INSTANCES_BLOCK)) return std::nullopt;
  bool known = true;
  for_each_whole(vertex, BLOCK, [&](std::size_t at) {
    // One past the dot that should follow the block's name. Any other character there means the
    // block is used in a way this rewrite cannot follow, and the text is refused.
    std::size_t end = at + BLOCK.size() + 1;
    if (end > vertex.size() || vertex[end - 1] != '.') {
      known = false;
      return;
    }
    while (end < vertex.size() && identifier(vertex[end])) ++end;
    const std::string_view member = vertex.substr(at + BLOCK.size() + 1, end - at - BLOCK.size() - 1);
    // Any other member would be read from a single block and give the whole run one instance's
    // value. The blend-shape and skeleton members may stay, because a rigid instance holds zeros
    // there.
    known = known && std::find(std::begin(MEMBERS), std::end(MEMBERS), member) != std::end(MEMBERS);
  });
  if (!known) return std::nullopt;
  std::string instanced = with_whole_replaced(vertex, "tesmo_instanceData.worldMatrix",
                                              "tesmo_instances.matrices[2 * gl_InstanceID]");
  instanced = with_whole_replaced(instanced, "tesmo_instanceData.worldViewProjection",
                                  "tesmo_instances.matrices[2 * gl_InstanceID + 1]");
  // A text that reads neither matrix would draw the instances of a run on top of each other, so it
  // is no use for instancing.
  if (instanced == vertex) return std::nullopt;
  return instanced;
}

// Switches the parallax search off by writing its setting as "false", but only where this surely
// leaves the texture coordinates unchanged. The search must stand in the one statement form
// matched below, and the setting must not be read elsewhere.
std::optional<std::string> without_parallax_search(std::string_view fragment) {
  std::string packed;
  for (char c : fragment)
    if (!is_blank(c)) packed.push_back(c);
  // The setting is read once, and the text names it whole where it does.
  const std::size_t setting = fragment.find(PARALLAX_SETTING);
  if (setting == std::string_view::npos || fragment.find(PARALLAX_SETTING, setting + 1) != std::string_view::npos)
    return std::nullopt;
  const std::size_t after = setting + PARALLAX_SETTING.size();
  if ((setting > 0 && identifier(fragment[setting - 1])) || (after < fragment.size() && identifier(fragment[after])))
    return std::nullopt;
  // Counts the bare member name in the text without blanks, which also finds reads the
  // whole-reference search above misses, such as one with blanks around its dot.
  std::size_t reads = 0;
  for (std::size_t at = packed.find("usePOM"); at != std::string::npos; at = packed.find("usePOM", at + 1)) ++reads;
  if (reads != 1) return std::nullopt;
  // Group 1 is the variable that receives the result, group 2 the coordinates passed in, and
  // groups 4 and 5 are the two sides of the else branch's assignment. Local vectors declared
  // before the call are allowed, as they end with the branch. Being static, the expression is
  // compiled once.
  static const std::regex STATEMENT(
      R"(if\(tesmo_graphicsSettings\.usePOM\)\{(?:vec[234]\w+=[^;{}]*;)*(\w+)=S_ComputeParallaxTextureCoordinates\()"
      R"(heightTexture,\w+,(\w+),properties\.parallaxCenter,properties\.parallaxScale\);\}(else\{(\w+)=(\w+);\})?)");
  std::smatch match;
  if (!std::regex_search(packed, match, STATEMENT)) return std::nullopt;
  // With an else branch, it must assign the unshifted coordinates to the same variable:
  // "else{uv=texCoord;}" after a call that shifts texCoord into uv. Without one, the result must
  // overwrite its own input, so that skipping the branch leaves the input as it was.
  const bool keeps = match[3].matched ? match[4] == match[1] && match[5] == match[2] : match[2] == match[1];
  if (!keeps) return std::nullopt;
  std::string flat(fragment);
  // Only the condition changes, in the original text, so comments and line breaks stay and compile
  // messages keep their line numbers.
  flat.replace(setting, PARALLAX_SETTING.size(), "false");
  return flat;
}

namespace {
// A text without its blanks (and, when asked, its comments), and where each of its characters
// stands in the original.
struct PackedText {
  std::string packed;
  std::vector<std::size_t> origin;

  // The original without the packed characters [at, at + size).
  std::string cut(std::string_view original, std::size_t at, std::size_t size) const {
    // Removes everything from the first to the last matching character, with the blanks and
    // skipped comments between them. For "if (x) y;" the packed text is "if(x)y;", and cut(0, 5)
    // leaves " y;". `size` must be at least 1 and the range must lie inside `packed`.
    std::string rest(original.substr(0, origin[at]));
    rest += original.substr(origin[at + size - 1] + 1);
    return rest;
  }
};

// Null for a comment left open.
std::optional<PackedText> packed_text(std::string_view text, bool skip_comments) {
  PackedText out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (skip_comments && text.substr(i, 2) == "//") {
      while (i < text.size() && text[i] != '\n') ++i;
      continue;
    }
    if (skip_comments && text.substr(i, 2) == "/*") {
      const std::size_t end = text.find("*/", i + 2);
      if (end == std::string_view::npos) return std::nullopt;
      // Leaves `i` on the closing slash; the loop's own step then moves past it.
      i = end + 1;
      continue;
    }
    if (is_blank(text[i])) continue;
    out.packed.push_back(text[i]);
    out.origin.push_back(i);
  }
  return out;
}
}  // namespace

std::optional<std::string> without_alpha_test(std::string_view fragment, std::string_view texture) {
  // Dereferenced without a check because null can come only from the branch that skips comments,
  // which is turned off here.
  const PackedText text = *packed_text(fragment, false);
  const std::string& packed = text.packed;
  // Only this spelling counts, 0.2 and `texCoord` included. add_untested_program records
  // SHADOW_ALPHA_CUTOFF for the same test, so the two have to change together.
  const std::string test = fmt::format("if(texture({},texCoord).a<0.2){{discard;}}", texture);
  const std::size_t at = packed.find(test);
  if (at == std::string::npos || packed.find(test, at + 1) != std::string::npos) return std::nullopt;
  // Packed text has no comments or blanks to tell statements apart by, so a match must begin a
  // statement: right after a brace or a semicolon.
  if (at == 0 || (packed[at - 1] != '{' && packed[at - 1] != ';' && packed[at - 1] != '}')) return std::nullopt;
  std::string rest = text.cut(fragment, at, test.size());
  // What remains must not discard or use the texture, or it would still depend on the alpha test's
  // inputs. Comments and preprocessor lines are refused because the match cannot tell whether they
  // switch the found statement off.
  if (names(rest, "discard") || names(rest, texture) || rest.find("//") != std::string::npos ||
      rest.find("/*") != std::string::npos || rest.find('#') != std::string::npos)
    return std::nullopt;
  return rest;
}

std::optional<std::string> without_diffuse_alpha_test(std::string_view fragment) {
  // A '#' may begin a conditional section or a macro, and either could give the matched statement
  // another meaning.
  if (fragment.find('#') != std::string_view::npos) return std::nullopt;
  // Without comments: a statement in a comment is no statement.
  const std::optional<PackedText> text = packed_text(fragment, true);
  if (!text) return std::nullopt;
  const std::string& packed = text->packed;
  constexpr std::string_view TEST = "if(outColor.a<0.5){discard;}";
  constexpr std::string_view PRODUCT = "outColor=properties.diffuseColor*texture(diffuseTexture,";
  const std::size_t at = packed.find(TEST);
  // The first "discard" must be the one inside the test and no other may follow, since a second
  // one would still drop pixels in a program that claims to keep them all.
  if (at == std::string::npos || packed.find("discard") < at ||
      packed.find("discard", at + TEST.size()) != std::string::npos)
    return std::nullopt;
  // The statement before it, whole: the product of the colour and a sample at a named point.
  if (at < 2 || packed[at - 1] != ';') return std::nullopt;
  // Starts at `at - 2` to step over the semicolon that ends the product itself, and so finds the
  // end of the statement before it. Nothing found means the product opens the text.
  const std::size_t before = packed.find_last_of(";{}", at - 2);
  const std::size_t start = before == std::string::npos ? 0 : before + 1;
  const std::string_view statement = std::string_view(packed).substr(start, at - start);
  if (!statement.starts_with(PRODUCT) || !statement.ends_with(");")) return std::nullopt;
  const std::string_view point = statement.substr(PRODUCT.size(), statement.size() - PRODUCT.size() - 2);
  // The sampling point must be a plain name such as texCoord; an expression like "uv*2.0" is
  // refused. With the whole statement matched, the tested alpha is known to be the colour's alpha
  // times the texel's.
  if (point.empty() || !std::all_of(point.begin(), point.end(), identifier)) return std::nullopt;
  return text->cut(fragment, at, TEST.size());
}

bool is_engine_resource_name(std::string_view name) { return name.size() >= 6 && name.starts_with("tesmo_"); }

const RenderPassData* ProgramSet::find_pass(const ImmutableString& name) const {
  auto it = passes.find(name);
  return it == passes.end() ? nullptr : &it->second;
}

// A full program that fails to compile fails the whole set, whereas a failed variant costs its
// pass only speed. The order of the add_ calls matters: add_flat_untested_program needs the two
// before it, and keep_variant_sources needs the lists of switches and fallbacks.
Result<ProgramSet, FrameworkError> ShaderCache::create_program_set(GraphicsServer& server, const Shader& shader) {
  const ShaderDefinition& definition = shader.definition;
  TESMO_TRY_VOID(check_capacities(definition));
  ProgramSet set;
  for (const RenderPassDefinition& pass : definition.passes) {
    const std::string program_name = definition.name + "_" + pass.name;
    auto program = server.create_program(program_name, pass.vertex_shader.code, pass.vertex_shader_line,
                                         pass.fragment_shader.code, pass.fragment_shader_line,
                                         definition.resources);
    if (program.is_err())
      return Err{FrameworkError::custom("Failed to create " + program_name +
                                        " shader' GPU program. Reason: " + program.error().message())};
    RenderPassData data;
    data.program = std::move(program).value();
    data.draw_parameters = pass.draw_parameters;
    add_untested_program(server, definition, pass, program_name, data);
    add_flat_program(server, definition, pass, program_name, data);
    add_flat_untested_program(server, definition, pass, program_name, data);
    add_switches(definition, pass, data);
    add_sampled_fallbacks(definition, pass, data);
    keep_variant_sources(server, definition, pass, program_name, data);
    // If two passes share a name, the later one replaces the earlier.
    set.passes.insert_or_assign(ImmutableString(pass.name), std::move(data));
  }
  set.resources = definition.resources;
  // resource_info runs parallel to set.resources, and property_names parallel to the group's
  // properties, so that one index serves both; a change to one list must be made to the other.
  for (const ShaderResourceDefinition& resource : definition.resources) {
    ProgramResource info{ImmutableString(resource.name), {}, engine_resource(resource.name)};
    if (const auto* group = std::get_if<shader_resource::PropertyGroup>(&resource.kind))
      for (const ShaderProperty& property : group->properties) info.property_names.emplace_back(property.name);
    set.resource_info.push_back(std::move(info));
  }
  return set;
}

Result<ProgramSet, FrameworkError> ProgramSet::from_source(GraphicsServer& server, std::string_view text) {
  auto shader = Shader::from_string(text);
  if (shader.is_err()) return Err{FrameworkError::custom(shader.error().text())};
  return ShaderCache::create_program_set(server, shader.value());
}

// Returns the shader's compiled set, compiling it at the first request. The resource stays locked
// throughout, compilation included. Null means that the resource has no data, holds something
// other than a shader, or did not compile.
const ProgramSet* ShaderCache::get(GraphicsServer& server, const ShaderResource& resource) {
  HeaderGuard guard = resource.untyped().lock();
  ResourceData* data = guard->state.data();
  if (!data || data->type_uuid() != Shader::TYPE_UUID) return nullptr;
  const auto* shader = dynamic_cast<const Shader*>(data);
  if (!shader) return nullptr;

  // Two levels of absence: a null pointer means there is no entry yet and leads to compiling,
  // while an empty optional is a failure remembered from before and is returned as null without
  // trying again.
  if (std::optional<ProgramSet>* found = cache_.find(shader->cache_index, GPU_CACHE_TIME_TO_LIVE))
    return found->has_value() ? &**found : nullptr;

  auto created = create_program_set(server, *shader);
  if (created.is_err()) {
    // The failure takes the slot, so it is reported once, not at every draw of every frame;
    // a reload of the shader removes it and compiles again.
    Log::writeln(MessageKind::Error, created.error().message());
    cache_.spawn(std::nullopt, shader->cache_index, GPU_CACHE_TIME_TO_LIVE);
    return nullptr;
  }
  std::optional<ProgramSet>& entry =
      cache_.spawn(std::move(created).value(), shader->cache_index, GPU_CACHE_TIME_TO_LIVE);
  // Points into the cache's own entry, so a caller should ask again rather than keep the pointer
  // past a removal.
  return &*entry;
}

// Only looks, and does not compile. Null therefore covers both a shader not compiled yet and one
// whose compilation failed.
const ProgramSet* ShaderCache::compiled(const Shader& shader) {
  CacheEntry<std::optional<ProgramSet>>* entry = cache_.entry(shader.cache_index->load());
  return entry && entry->value ? &*entry->value : nullptr;
}

// Drops the shader's entry, success or failure, so that the next get() compiles it again. A
// resource without data or of another type is ignored.
void ShaderCache::remove(const ShaderResource& resource) {
  HeaderGuard guard = resource.untyped().lock();
  ResourceData* data = guard->state.data();
  if (!data || data->type_uuid() != Shader::TYPE_UUID) return;
  if (const auto* shader = dynamic_cast<const Shader*>(data)) cache_.remove(shader->cache_index->load());
}

}  // namespace tesmo
