/*
 * Fills uniform blocks from material or draw-time values and gathers the resource bindings a draw
 * needs. A value is written only if its kind fits the shader's declaration; otherwise the shader's
 * default takes its place, so the block's layout holds. Bundles take one path: their blocks
 * already lie in uploaded pages, and a bundle group and an instance group are bound from these.
 * ProgramSet::draw_pass takes the other: it writes named values into blocks of its own and draws
 * at once. Lookups by name compare hashes, so the lists passed in must be sorted by them.
 */
#include "renderer/cache/material_binding.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <glm/gtc/type_ptr.hpp>
#include <string>
#include <utility>

#include "core/fatal.hpp"
#include "core/hash.hpp"
#include "core/log.hpp"
#include "graphics/server.hpp"
#include "renderer/cache/debug_texts.hpp"
#include "renderer/cache/texture_cache.hpp"
#include "renderer/renderer_resources.hpp"

namespace tesmo {

namespace {

// By meaning: position i of ShaderPropertyKind holds the kind of MaterialProperty position
// SHADER_TO_MATERIAL[i].
constexpr std::array<std::uint8_t, 20> SHADER_TO_MATERIAL = {0, 1, 2, 3, 4, 5, 18, 6, 7, 8,
                                                             9, 10, 11, 12, 13, 14, 15, 16, 17, 19};

// Draw-time values hold arrays as spans and material values as vectors; recognising both lets one
// write_matching serve the two.
template <class T>
struct IsSequence : std::false_type {};
template <class T>
struct IsSequence<std::span<const T>> : std::true_type {};
template <class T>
struct IsSequence<std::vector<T>> : std::true_type {};

// The requires test picks out the kinds that declare a max_len; any other kind counts as a single
// value.
std::uint64_t max_len_of(const ShaderPropertyKind& kind) {
  return std::visit(
      [](const auto& k) -> std::uint64_t {
        if constexpr (requires { k.max_len; }) return k.max_len;
        else return 1;
      },
      kind);
}

// The floats of a value go past the block's finiteness check; integers and flags do not.
template <class V>
void note_floats(UniformStagingBlockBase& block, const V& value) {
  if constexpr (std::is_same_v<V, float>) {
    block.note_floats(&value, 1);
  } else if constexpr (requires { glm::value_ptr(value); }) {
    // glm values are packed floats, so the size gives the count: 3 for a Vector3, 16 for a
    // Matrix4. Integer vectors are left out by the element type.
    if constexpr (std::is_same_v<typename V::value_type, float>)
      block.note_floats(glm::value_ptr(value), sizeof(V) / sizeof(float));
  }
}

// A value of the kind the shader declares, written by that declaration's shape.
template <class V>
void write_matching(UniformStagingBlockBase& block, const ShaderPropertyKind& kind, const V& value) {
  const Std140Shape shape = std140_shape(kind);
  if constexpr (IsSequence<V>::value) {
    // The check stops at the declared length. With 5 values for an array of 3 only the first 3 are
    // looked at, so a bad number in the surplus does not cost the draw.
    const std::uint64_t written = std::min<std::uint64_t>(value.size(), max_len_of(kind));
    for (std::uint64_t i = 0; i < written; ++i) note_floats(block, value[i]);
    block.push_array(shape, value.data(), value.size(), max_len_of(kind));
  } else if constexpr (std::is_same_v<V, bool>) {
    block.push_bool(value);
  } else if constexpr (std::is_same_v<V, Color>) {
    block.push_color(value);
  } else if constexpr (std::is_same_v<V, MaterialColor>) {
    block.push_color(value.value);
  } else if constexpr (std::is_arithmetic_v<V>) {
    note_floats(block, value);
    block.push_value(shape, &value);
  } else {
    note_floats(block, value);
    block.push_value(shape, glm::value_ptr(value));
  }
}

// Relies on PropertyRef and MaterialProperty listing matching alternatives at the same index.
// Spans are copied into an owning container and a plain Color is wrapped, as the material form
// asks for.
template <std::size_t I>
MaterialProperty material_property_at(const PropertyRef& ref) {
  const auto& value = std::get<I>(ref);
  using V = std::decay_t<decltype(value)>;
  if constexpr (IsSequence<V>::value)
    return MaterialProperty(std::in_place_index<I>, value.begin(), value.end());
  else if constexpr (std::is_same_v<V, Color>)
    return MaterialProperty(std::in_place_index<I>, MaterialColor(value));
  else
    return MaterialProperty(std::in_place_index<I>, value);
}

// Only for the message of a mismatch: the value as a material would hold it.
MaterialProperty to_material_property(const PropertyRef& ref) {
  return [&]<std::size_t... I>(std::index_sequence<I...>) {
    using Convert = MaterialProperty (*)(const PropertyRef&);
    // One converter for each alternative, in index order, so the runtime index picks the
    // compile-time one directly.
    static constexpr Convert TABLE[] = {&material_property_at<I>...};
    return TABLE[ref.index()](ref);
  }(std::make_index_sequence<std::variant_size_v<PropertyRef>>{});
}
// The counterpart for values already in material form, so write_property can call the same name
// for either kind of value.
const MaterialProperty& to_material_property(const MaterialProperty& value) { return value; }

// Writes exactly one property whatever was found. Skipping one would shift those after it in the
// block.
template <class Value>
void write_property(UniformStagingBlockBase& block, const ShaderProperty& property, const Value* found) {
  // The two variants number their kinds differently, so the index goes through the table: shader
  // kind 6 accepts material kind 18, and shader kind 7 accepts 6.
  if (found && found->index() == SHADER_TO_MATERIAL[property.kind.index()]) {
    std::visit([&](const auto& value) { write_matching(block, property.kind, value); }, *found);
    return;
  }
  // A missing value takes the default silently; a value of the wrong kind takes it too, but is
  // reported.
  block.push_property_value(property.kind);
  if (found)
    Log::err(fmt::format("Unable to use material property {} because of mismatching types.Expected {} got {}. "
                         "Fallback to shader default value.",
                         property.name, renderer_detail::debug_text(property),
                         renderer_detail::debug_text(to_material_property(*found))));
}

// Binary search: the items must be sorted by ascending name hash, or present names are missed.
// Names are matched by hash alone. The pointer leads into the caller's span.
template <class T>
const T* find_by_hash(std::span<const T> items, const ImmutableString& name) {
  const auto it = std::lower_bound(items.begin(), items.end(), name.hash(),
                                   [](const T& item, std::uint64_t hash) { return item.name.hash() < hash; });
  return it != items.end() && it->name.hash() == name.hash() ? &*it : nullptr;
}

const MaterialResourceBinding* find_binding(const MaterialBindingMap& bindings, const ImmutableString& name) {
  auto it = bindings.find(name);
  return it == bindings.end() ? nullptr : &it->second;
}

std::uint32_t binding_point(const ShaderResourceDefinition& definition) {
  return static_cast<std::uint32_t>(definition.binding);
}

// The GPU buffer of the uniform page that holds a block.
const std::shared_ptr<GpuBuffer>& page_buffer(const BundleBindingContext& context, const UniformBlockLocation& location) {
  if (location.page >= context.page_buffers.size())
    fatal(fmt::format("Uniform memory page {} has no buffer: blocks are bound after the upload", location.page));
  return context.page_buffers[location.page];
}

// Binds just the block's own range of the page, since many blocks can share one buffer.
ResourceBinding segment(const BundleBindingContext& context, const UniformBlockLocation& location,
                        std::uint32_t binding) {
  return ResourceBinding::make_buffer(page_buffer(context, location), binding,
                                      BufferDataUsage::use_segment(location.offset, location.size));
}

}  // namespace

// The checked access rejects an index past the table's 20 entries.
std::size_t material_kind_of_shader_kind(std::size_t shader_kind) { return SHADER_TO_MATERIAL.at(shader_kind); }

void BindingGroup::push(ResourceBinding binding) {
  // Program sets with more resources than a group holds are refused when they are made.
  if (size_ == items_.size()) fatal("A binding group holds at most 32 bindings");
  items_[size_++] = std::move(binding);
}

// Resets the used items instead of only the count, so the group lets go of the buffers and
// textures they hold.
void BindingGroup::clear() {
  for (std::size_t i = 0; i < size_; ++i) items_[i] = {};
  size_ = 0;
}

// `names` runs parallel to `properties`, and `values` must be sorted by name hash. Properties are
// written in declaration order, whatever order the values come in.
void write_property_group(UniformStagingBlockBase& block, std::span<const ShaderProperty> properties,
                          std::span<const ImmutableString> names, std::span<const NamedProperty> values) {
  for (std::size_t i = 0; i < properties.size(); ++i) {
    const NamedProperty* found = find_by_hash(values, names[i]);
    write_property(block, properties[i], found ? &found->value : nullptr);
  }
}

namespace {

template <class NameOf>
void write_group_from_bindings(UniformStagingBlockBase& block, const ShaderResourceDefinition& definition,
                               const ImmutableString& group_name, const MaterialBindingMap& bindings,
                               NameOf&& name_of) {
  const auto& properties = std::get<shader_resource::PropertyGroup>(definition.kind).properties;
  const MaterialResourceBinding* binding = find_binding(bindings, group_name);
  // Null also when the material binds something other than a property group under this name; the
  // loop then writes defaults throughout.
  const MaterialPropertyGroup* group = binding ? as_property_group(*binding) : nullptr;
  for (std::size_t i = 0; i < properties.size(); ++i)
    write_property(block, properties[i], group ? group->property_ref(name_of(i)) : nullptr);
}

}  // namespace

// Uses the names already interned in `info`, whose property_names must line up with the
// definition's properties.
void write_material_property_group(UniformStagingBlockBase& block, const ShaderResourceDefinition& definition,
                                   const ProgramResource& info, const MaterialBindingMap& bindings) {
  write_group_from_bindings(block, definition, info.name, bindings,
                            [&](std::size_t i) -> const ImmutableString& { return info.property_names[i]; });
}

// For callers without a ProgramResource: the names are interned anew at each call, which costs
// more than the overload above.
void write_material_property_group(UniformStagingBlockBase& block, const ShaderResourceDefinition& definition,
                                   const MaterialBindingMap& bindings) {
  const auto& properties = std::get<shader_resource::PropertyGroup>(definition.kind).properties;
  write_group_from_bindings(block, definition, ImmutableString(definition.name), bindings,
                            [&](std::size_t i) { return ImmutableString(properties[i].name); });
}

// Tells whether `info` may be used with `definition` by index, as the first
// write_material_property_group does. The sizes are compared before the loop, which indexes both
// lists.
bool names_match(const ProgramResource& info, const ShaderResourceDefinition& definition) {
  if (info.name.view() != definition.name) return false;
  const auto* group = std::get_if<shader_resource::PropertyGroup>(&definition.kind);
  if (!group) return info.property_names.empty();
  if (group->properties.size() != info.property_names.size()) return false;
  for (std::size_t i = 0; i < group->properties.size(); ++i)
    if (info.property_names[i].view() != group->properties[i].name) return false;
  return true;
}

namespace {

// What a material binds for a texture resource: the texture's cache entry, or null where the
// fallback serves; `mismatch` is the binding when it is not a texture.
struct BoundTexture {
  const TextureCacheEntry* entry = nullptr;
  const MaterialResourceBinding* mismatch = nullptr;
};

// An absent binding and a texture binding without a value both give an empty result, which callers
// treat as the fallback and not as an error. Only a binding of another kind is returned as a
// mismatch.
BoundTexture material_texture(GraphicsServer& server, const MaterialBindingMap& bindings, const ProgramResource& info,
                              TextureCache& texture_cache, const ResourceManager& resource_manager) {
  const MaterialResourceBinding* binding = find_binding(bindings, info.name);
  if (!binding) return {};
  const MaterialTextureBinding* texture = as_texture(*binding);
  if (!texture) return {nullptr, binding};
  if (!texture->value) return {};
  return {texture_cache.get(server, resource_manager, *texture->value), nullptr};
}

}  // namespace

// Returns a reference into `resources`, which must outlive its use. White leaves the switch and
// shares the final return with any value outside the enumerators.
const std::shared_ptr<GpuTexture>& fallback_dummy(const RendererResources& resources, SamplerFallback fallback) {
  switch (fallback) {
    case SamplerFallback::Normal: return resources.normal_dummy;
    case SamplerFallback::Black: return resources.black_dummy;
    case SamplerFallback::Volume: return resources.volume_dummy;
    case SamplerFallback::White: break;
  }
  return resources.white_dummy;
}

// Yields a binding for the unit in every case: the material's texture with its own sampler, or
// else the fallback dummy with the linear wrapping one. Only a binding of the wrong kind is
// logged.
ResourceBinding bind_material_texture(GraphicsServer& server, const MaterialBindingMap& bindings,
                                      const ShaderResourceDefinition& definition, const ProgramResource& info,
                                      const RendererResources& resources, SamplerFallback fallback,
                                      TextureCache& texture_cache, const ResourceManager& resource_manager) {
  const std::uint32_t unit = binding_point(definition);
  auto fallback_binding = [&] {
    return ResourceBinding::make_texture(fallback_dummy(resources, fallback), resources.linear_wrap_sampler, unit);
  };

  const BoundTexture bound = material_texture(server, bindings, info, texture_cache, resource_manager);
  if (bound.mismatch) {
    Log::err(fmt::format("Unable to use texture binding {}, types mismatch! Expected {} got {}", definition.name,
                         renderer_detail::debug_text(definition.kind), renderer_detail::debug_text(*bound.mismatch)));
    return fallback_binding();
  }
  if (!bound.entry) return fallback_binding();
  return ResourceBinding::make_texture(bound.entry->gpu_texture, bound.entry->gpu_sampler, unit);
}

// A lower bound for the alpha that bind_material_texture's choice can yield. Where nothing is
// known the answer is 0, so a caller never takes a texture for opaque by mistake.
float least_material_texture_alpha(GraphicsServer& server, const ProgramSet& program_set, std::size_t resource,
                                   const Material& material, TextureCache& texture_cache,
                                   const ResourceManager& resource_manager) {
  const auto* declared = std::get_if<shader_resource::Texture>(&program_set.resources.at(resource).kind);
  if (!declared) return 0.0f;
  const BoundTexture bound = material_texture(server, material.resource_bindings, program_set.resource_info[resource],
                                              texture_cache, resource_manager);
  // Without an entry the dummy is what gets bound, also after a mismatch, so the dummy's alpha is
  // the right answer below.
  if (bound.entry) return bound.entry->least_alpha;
  // The dummies of the flat fallbacks are opaque; the volume's is not looked into.
  return declared->fallback == SamplerFallback::Volume ? 0.0f : 1.0f;
}

// No value comes back where a fallback dummy would be bound, even though such a dummy may itself
// be uniform.
std::optional<std::array<float, 4>> material_texture_single_texel(GraphicsServer& server, const ProgramSet& program_set,
                                                                  std::size_t resource, const Material& material,
                                                                  TextureCache& texture_cache,
                                                                  const ResourceManager& resource_manager) {
  const BoundTexture bound = material_texture(server, material.resource_bindings, program_set.resource_info.at(resource),
                                              texture_cache, resource_manager);
  if (!bound.entry) return std::nullopt;
  return bound.entry->single_texel;
}

// True only if the black dummy would be bound and the centre is not negative. With no texture and
// a centre of 0 the answer is true; a centre of -0.1, or any bound texture, makes it false.
bool material_height_is_flat(GraphicsServer& server, const ProgramSet& program_set, std::size_t resource,
                             float default_center, const Material& material, TextureCache& texture_cache,
                             const ResourceManager& resource_manager) {
  const auto* declared = std::get_if<shader_resource::Texture>(&program_set.resources.at(resource).kind);
  if (!declared || declared->fallback != SamplerFallback::Black) return false;
  const BoundTexture bound = material_texture(server, material.resource_bindings, program_set.resource_info[resource],
                                              texture_cache, resource_manager);
  if (bound.entry) return false;
  float center = default_center;
  // Interned once: this is asked for every bundle of every pass.
  static const ImmutableString group_name(MATERIAL_PROPERTIES_GROUP);
  static const ImmutableString center_name("parallaxCenter");
  const MaterialResourceBinding* binding = material.binding_ref(group_name);
  const MaterialPropertyGroup* group = binding ? as_property_group(*binding) : nullptr;
  if (const MaterialProperty* value = group ? group->property_ref(center_name) : nullptr) {
    const float* number = std::get_if<float>(value);
    // The block would get the shader's default here, but a value of the wrong kind is answered
    // with the cautious no.
    if (!number) return false;
    center = *number;
  }
  // A NaN centre fails this comparison too and so counts as not flat.
  return center >= 0.0f;
}

// Follows what the block will hold: the default when the material names no colour, else the stored
// byte scaled to 0 to 1, so 128 gives about 0.502.
float material_diffuse_alpha(const Material& material, float default_alpha) {
  static const ImmutableString group_name(MATERIAL_PROPERTIES_GROUP);
  static const ImmutableString color_name("diffuseColor");
  const MaterialResourceBinding* binding = material.binding_ref(group_name);
  const MaterialPropertyGroup* group = binding ? as_property_group(*binding) : nullptr;
  const MaterialProperty* value = group ? group->property_ref(color_name) : nullptr;
  if (!value) return default_alpha;
  // A value of another kind is not known to be written as a colour.
  const auto* color = std::get_if<MaterialColor>(value);
  // The 0 for another kind is the careful answer: it does not claim any opacity.
  return color ? static_cast<float>(color->value.a) / 255.0f : 0.0f;
}

namespace {

// The values the block of each switch's group is written with: the draw's own where it names
// the switch with a Bool, the shader's default otherwise.
std::uint32_t switch_values(const ProgramSet& set, const RenderPassData& pass, std::span<const NamedBinding> bindings) {
  // Bit i stands for the pass's switch i: with the first and third on, the result is 1 + 4 = 5.
  std::uint32_t values = 0;
  for (std::size_t i = 0; i < pass.switches.size(); ++i) {
    const PassSwitch& s = pass.switches[i];
    bool value = s.default_value;
    // Two lookups, first the switch's group among the bindings, then the switch within it; a miss
    // at either leaves the default.
    const NamedBinding* named = find_by_hash(bindings, set.resource_info[s.group].name);
    const auto* group = named ? std::get_if<std::span<const NamedProperty>>(&named->value) : nullptr;
    const NamedProperty* found = group ? find_by_hash(*group, s.name) : nullptr;
    // A value that is not a bool is ignored, just as write_property falls back to the default for
    // it, so program and block agree.
    if (const bool* given = found ? std::get_if<bool>(&found->value) : nullptr) value = *given;
    if (value) values |= 1u << i;
  }
  return values;
}

}  // namespace

// Resolves every resource before drawing, so an error or a skipped draw leaves the frame buffer
// untouched by this call. `bindings`, and the values in each group, must be sorted by name hash.
Result<DrawCallStatistics, FrameworkError> ProgramSet::draw_pass(std::uint64_t instance_count,
                                                                 const ImmutableString& pass_name,
                                                                 GpuFrameBuffer& frame_buffer,
                                                                 const GeometryBuffer& geometry, IRect viewport,
                                                                 std::span<const NamedBinding> bindings,
                                                                 UniformBufferCache& uniform_buffer_cache,
                                                                 ElementRange element_range,
                                                                 const DrawParameters* draw_parameters) const {
  // Comes before the pass lookup, so drawing no instances succeeds even with an unknown pass name.
  if (instance_count == 0) return DrawCallStatistics{0};
  const RenderPassData* pass = find_pass(pass_name);
  if (!pass) return Err{FrameworkError::custom(fmt::format("No render pass with name {}!", pass_name.text()))};

  BindingGroup group;
  PropertyGroupBlock block;
  for (std::size_t i = 0; i < resources.size(); ++i) {
    const ShaderResourceDefinition& definition = resources[i];
    const ProgramResource& info = resource_info[i];
    // Engine resources are passed over: this path binds only what the caller names.
    if (info.engine != EngineResource::None) continue;
    const NamedBinding* named = find_by_hash(bindings, info.name);
    if (definition.is_texture()) {
      const auto* texture = named ? std::get_if<BindingTexture>(&named->value) : nullptr;
      // Unlike a material's texture, a missing one here has no dummy to fall back on; a name bound
      // to a property group ends here as well.
      if (!texture)
        return Err{FrameworkError::custom(fmt::format("No texture bound to {} resource binding!", definition.name))};
      group.push(ResourceBinding::make_texture(texture->texture, texture->sampler, binding_point(definition)));
      continue;
    }
    // One block serves all groups in turn, so the previous group's bytes must go first.
    block.clear();
    const auto& properties = std::get<shader_resource::PropertyGroup>(definition.kind).properties;
    const auto* values = named ? std::get_if<std::span<const NamedProperty>>(&named->value) : nullptr;
    if (values)
      write_property_group(block, properties, info.property_names, *values);
    else
      block.push_property_values(properties);
    // A NaN or infinity drops the whole draw but reports success with zero statistics, so the
    // caller's other draws go on.
    if (!block.finite()) {
      // The key joins this program set, the pass and the group, so a value that stays bad is
      // logged once and not every frame, while another group still gets its own message.
      Log::err_once(fx_mix(fx_mix(reinterpret_cast<std::uintptr_t>(this), pass_name.hash()), info.name.hash()),
                    fmt::format("A draw of pass {} was skipped: a value of its group {} is not a finite number.",
                                pass_name.text(), definition.name));
      return DrawCallStatistics{0};
    }
    auto buffer = TESMO_TRY(uniform_buffer_cache.write(block));
    group.push(ResourceBinding::make_buffer(std::move(buffer), binding_point(definition)));
  }

  const ResourceBindGroup groups[] = {{group.bindings()}};
  // The caller's parameters replace the pass's as a whole; the two are not merged.
  const DrawParameters& params = draw_parameters ? *draw_parameters : pass->draw_parameters;
  // The variant is picked from the same bindings the blocks were written from, so its fixed switch
  // values match the uniforms.
  const GpuProgram& program =
      pass->switches.empty() ? *pass->program : switched_program(*pass, switch_values(*this, *pass, bindings), resources);
  if (instance_count == 1) return frame_buffer.draw(geometry, viewport, program, params, groups, element_range);
  return frame_buffer.draw_instances(instance_count, geometry, viewport, program, params, groups, element_range);
}

// Gathers what stays the same for a whole bundle. The uniform pages must have been uploaded, as a
// block is bound through its page's buffer. Inside the switch, continue finishes a resource and
// break hands it on to the material part below.
void bind_bundle_resources(const ProgramSet& program_set, const Material& material, const BundleBindingContext& context,
                           const BundleBlocks& blocks, BindingGroup& out) {
  out.clear();
  for (std::size_t i = 0; i < program_set.resources.size(); ++i) {
    const ShaderResourceDefinition& definition = program_set.resources[i];
    const ProgramResource& info = program_set.resource_info[i];
    const std::uint32_t binding = binding_point(definition);
    switch (info.engine) {
      case EngineResource::LightData: out.push(segment(context, blocks.light_data, binding)); continue;
      case EngineResource::SceneDepth:
        // Passes without a scene depth still need something at this unit, so the black dummy
        // stands in.
        out.push(ResourceBinding::make_texture(context.scene_depth ? context.scene_depth : context.resources.black_dummy,
                                               context.resources.nearest_clamp_sampler, binding));
        continue;
      case EngineResource::CameraData: out.push(segment(context, context.pass_blocks.camera, binding)); continue;
      case EngineResource::LightsBlock: out.push(segment(context, context.pass_blocks.lights, binding)); continue;
      case EngineResource::GraphicsSettings:
        out.push(segment(context, context.pass_blocks.graphics_settings, binding));
        continue;
      case EngineResource::InstanceData:
      case EngineResource::BoneMatrices: continue;  // the instance group's
      case EngineResource::None:
      case EngineResource::Other: break;
    }
    if (const auto* texture = std::get_if<shader_resource::Texture>(&definition.kind)) {
      out.push(bind_material_texture(context.server, material.resource_bindings, definition, info, context.resources,
                                     texture->fallback, context.texture_cache, context.resource_manager));
      continue;
    }
    // Blocks are matched by binding number, not by position, and the search ends at the first
    // match; a group without a block gets no binding here.
    for (const MaterialBlock& block : blocks.property_groups) {
      if (block.binding != definition.binding) continue;
      out.push(segment(context, block.location, binding));
      break;
    }
  }
}

// Makes a binder for this one call and so rebuilds the group. A loop over many instances of one
// program set does better to keep an InstanceBinder.
void bind_instance_resources(const ProgramSet& program_set, const BundleBindingContext& context,
                             const InstanceBlocks& blocks, BindingGroup& out) {
  InstanceBinder(program_set).bind(context, blocks, out);
}

// For a run of instances drawn from one block of matrices: that block goes to `binding`, apart
// from the slots the program declares for single instances.
void bind_run_resources(const ProgramSet& program_set, const BundleBindingContext& context,
                        const UniformBlockLocation& matrices, std::uint32_t binding, BindingGroup& out) {
  out.clear();
  for (std::size_t i = 0; i < program_set.resources.size(); ++i) {
    const EngineResource engine = program_set.resource_info[i].engine;
    if (engine != EngineResource::InstanceData && engine != EngineResource::BoneMatrices) continue;
    // The declared instance and bone slots still need a buffer behind them, so the stub fills
    // both.
    out.push(ResourceBinding::make_buffer(context.resources.bone_matrices_stub_uniform_buffer,
                                          binding_point(program_set.resources[i]), BufferDataUsage::use_everything()));
  }
  out.push(segment(context, matrices, binding));
}

// Picks out the per-instance slots once, so bind does not have to walk all resources for every
// instance.
InstanceBinder::InstanceBinder(const ProgramSet& program_set) {
  for (std::size_t i = 0; i < program_set.resources.size(); ++i) {
    const EngineResource engine = program_set.resource_info[i].engine;
    if (engine != EngineResource::InstanceData && engine != EngineResource::BoneMatrices) continue;
    // Program sets with more resources than a group holds are refused when they are made.
    if (count_ == slots_.size()) fatal("A binding group holds at most 32 bindings");
    // The flag records which of an instance's two blocks the slot takes, so bind no longer needs
    // the program set.
    slots_[count_++] = {binding_point(program_set.resources[i]), engine == EngineResource::BoneMatrices};
  }
}

namespace {

// The buffer and range an instance's slot binds: its block in a uniform page, or the stub where
// an instance without bones meets tesmo_boneMatrices.
struct SlotSource {
  // Points at the shared pointer instead of copying it, which leaves the reference count alone; it
  // stays valid as long as the context's buffers and resources do.
  const std::shared_ptr<GpuBuffer>* buffer;
  BufferDataUsage usage;
};
SlotSource slot_source(const BundleBindingContext& context, const InstanceBlocks& blocks, bool bones) {
  // Only bone matrices may be absent; the instance's own data is present for each instance.
  const UniformBlockLocation* location =
      bones ? (blocks.bone_matrices ? &*blocks.bone_matrices : nullptr) : &blocks.instance_data;
  if (!location) return {&context.resources.bone_matrices_stub_uniform_buffer, BufferDataUsage::use_everything()};
  return {&page_buffer(context, *location), BufferDataUsage::use_segment(location->offset, location->size)};
}

}  // namespace

// The first call fills `out`, later ones change just the buffer and range of its items. Pass the
// same group each time: the binding numbers are not written again, and only the size is compared.
void InstanceBinder::bind(const BundleBindingContext& context, const InstanceBlocks& blocks, BindingGroup& out) {
  // A group that was cleared or has taken on further items no longer has the binder's size and is
  // filled from scratch.
  const bool rebuild = !bound_ || out.size() != count_;
  if (rebuild) out.clear();
  for (std::size_t i = 0; i < count_; ++i) {
    const SlotSource source = slot_source(context, blocks, slots_[i].bones);
    if (rebuild) {
      out.push(ResourceBinding::make_buffer(*source.buffer, slots_[i].binding, source.usage));
      continue;
    }
    // Item i belongs to slot i, because the rebuild pushed them in that order.
    ResourceBinding& item = out[i];
    // The page buffer is most often the one already there: no reference count changes hands.
    if (item.buffer != *source.buffer) item.buffer = *source.buffer;
    // Set every time: two instances in the same page share the buffer but differ in their range.
    item.data_usage = source.usage;
  }
  bound_ = true;
}

}  // namespace tesmo
