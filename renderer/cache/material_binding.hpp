// Giving every resource a compiled pass declares a value before it draws. Two ways in:
// - ProgramSet::draw_pass (shader_cache.hpp): the renderer's own passes name the few values
//   they bind, NamedBinding by NamedBinding;
// - bind_bundle_resources / bind_instance_resources: scene bundles take their values from the
//   material, from the blocks written for the pass, the bundle and the instance, and from the
//   renderer's resources (the names beginning with "tesmo_").
// Both write property groups by one rule: the named value where its kind matches the
// declaration, the declared default otherwise. Names are compared by their 64-bit hash only.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <span>
#include <variant>
#include <vector>

#include "core/color.hpp"
#include "core/math/types.hpp"
#include "core/sstorage.hpp"
#include "graphics/frame_buffer.hpp"
#include "material/material_data.hpp"
#include "renderer/cache/shader_cache.hpp"
#include "renderer/cache/uniform_memory.hpp"

namespace tesmo {

class ResourceManager;
class TextureCache;
struct RendererResources;

// A named value of draw_pass, borrowed for the call: the alternatives are MaterialProperty's, in
// its order, with spans for the arrays.
using PropertyRef = std::variant<float, std::span<const float>, std::int32_t, std::span<const std::int32_t>,
                                 std::uint32_t, std::span<const std::uint32_t>, Vector2, std::span<const Vector2>,
                                 Vector3, std::span<const Vector3>, Vector4, std::span<const Vector4>, Matrix2,
                                 std::span<const Matrix2>, Matrix3, std::span<const Matrix3>, Matrix4,
                                 std::span<const Matrix4>, bool, Color>;
static_assert(std::variant_size_v<PropertyRef> == std::variant_size_v<MaterialProperty>);

struct NamedProperty {
  ImmutableString name;
  PropertyRef value;
};

struct BindingTexture {
  std::shared_ptr<GpuTexture> texture;
  std::shared_ptr<GpuSampler> sampler;
};
using BindingValue = std::variant<BindingTexture, std::span<const NamedProperty>>;

struct NamedBinding {
  ImmutableString name;
  BindingValue value;

  static NamedBinding texture(ImmutableString name, std::shared_ptr<GpuTexture> texture,
                              std::shared_ptr<GpuSampler> sampler) {
    return {std::move(name), BindingTexture{std::move(texture), std::move(sampler)}};
  }
  static NamedBinding group(ImmutableString name, std::span<const NamedProperty> properties) {
    return {std::move(name), properties};
  }
  // Sorting swaps through this: the two halves are swapped in place, with no moved-from
  // temporary whose texture alternative the optimiser loses track of.
  friend void swap(NamedBinding& a, NamedBinding& b) {
    std::swap(a.name, b.name);
    a.value.swap(b.value);
  }
};

// Callers sort their bindings and each group's properties once: lookups are binary searches.
template <class T>
void sort_by_name_hash(std::span<T> items) {
  std::stable_sort(items.begin(), items.end(), [](const T& a, const T& b) { return a.name.hash() < b.name.hash(); });
}

// The same as a sorted copy; copying rather than moving the entries keeps binding lists clear
// of the compiler's false uninitialised-use warnings about the texture alternative.
template <class T>
std::vector<T> sorted_by_name_hash(std::initializer_list<T> items) {
  std::vector<const T*> order;
  for (const T& item : items) order.push_back(&item);
  std::stable_sort(order.begin(), order.end(), [](const T* a, const T* b) { return a->name.hash() < b->name.hash(); });
  std::vector<T> out;
  out.reserve(order.size());
  for (const T* item : order) out.push_back(*item);
  return out;
}

// The MaterialProperty alternative that matches a ShaderPropertyKind alternative: the two lists
// hold the same kinds in different orders (Bool is 6 in one, 18 in the other).
std::size_t material_kind_of_shader_kind(std::size_t shader_kind);

// The bindings of one draw's group, in fixed storage.
class BindingGroup {
 public:
  void push(ResourceBinding binding);
  void clear();
  std::span<const ResourceBinding> bindings() const { return {items_.data(), size_}; }
  std::size_t size() const { return size_; }
  ResourceBinding& operator[](std::size_t i) { return items_[i]; }

 private:
  std::array<ResourceBinding, MAX_RESOURCE_BINDINGS> items_;
  std::size_t size_ = 0;
};

// A property group written from the named values of draw_pass.
void write_property_group(UniformStagingBlockBase& block, std::span<const ShaderProperty> properties,
                          std::span<const ImmutableString> names, std::span<const NamedProperty> values);
// A property group written from a material: its group of the resource's name, or the defaults
// when the material binds nothing or a texture there.
void write_material_property_group(UniformStagingBlockBase& block, const ShaderResourceDefinition& definition,
                                   const ProgramResource& info, const MaterialBindingMap& bindings);
// The same for a definition read straight from its shader, without a program set's names.
void write_material_property_group(UniformStagingBlockBase& block, const ShaderResourceDefinition& definition,
                                   const MaterialBindingMap& bindings);
// Whether `info` holds the names of the definition and of its properties, in their order: a
// program set's names then serve a definition read from the shader.
bool names_match(const ProgramResource& info, const ShaderResourceDefinition& definition);

// The dummy a fallback names, bound with the linear wrapping sampler where nothing else is.
const std::shared_ptr<GpuTexture>& fallback_dummy(const RendererResources& resources, SamplerFallback fallback);
// The texture a material binds for a texture resource, or the dummy its fallback names when the
// material binds none, binds a property group there (logged), or its texture cannot be drawn yet.
ResourceBinding bind_material_texture(GraphicsServer& server, const MaterialBindingMap& bindings,
                                      const ShaderResourceDefinition& definition, const ProgramResource& info,
                                      const RendererResources& resources, SamplerFallback fallback,
                                      TextureCache& texture_cache, const ResourceManager& resource_manager);

// Whether the material's parallax search of the texture resource at `resource` of the set finds
// no height: the material binds it no usable texture (so its black fallback is sampled) and its
// "parallaxCenter" (else `default_center`) is not negative.
bool material_height_is_flat(GraphicsServer& server, const ProgramSet& program_set, std::size_t resource,
                             float default_center, const Material& material, TextureCache& texture_cache,
                             const ResourceManager& resource_manager);

// The least alpha a sample can have of what the material binds for the texture resource at
// `resource` of the set: its texture's (TextureCacheEntry::least_alpha) or its fallback's.
float least_material_texture_alpha(GraphicsServer& server, const ProgramSet& program_set, std::size_t resource,
                                   const Material& material, TextureCache& texture_cache,
                                   const ResourceManager& resource_manager);

// The one texel every sample reads of the texture the material binds for the texture resource at
// `resource` of the set (TextureCacheEntry::single_texel); none where it binds no texture, or one
// of more texels.
std::optional<std::array<float, 4>> material_texture_single_texel(GraphicsServer& server, const ProgramSet& program_set,
                                                                  std::size_t resource, const Material& material,
                                                                  TextureCache& texture_cache,
                                                                  const ResourceManager& resource_manager);

// The alpha the material's "diffuseColor" of the "properties" group has as its block is written:
// its own colour's, else `default_alpha` (the shader's); 0 where the material holds a value of
// another kind there.
float material_diffuse_alpha(const Material& material, float default_alpha);

// The per-pass blocks every bundle of a pass shares.
struct PassBlocks {
  UniformBlockLocation camera;
  UniformBlockLocation lights;
  UniformBlockLocation graphics_settings;
  bool finite = true;  // false: the observer's matrices or position hold a number that is not finite
};

// A material property group's block and the binding point it was written for.
struct MaterialBlock {
  std::uint64_t binding = 0;
  UniformBlockLocation location;
};

struct BundleBlocks {
  UniformBlockLocation light_data;
  std::span<const MaterialBlock> property_groups;
};

struct InstanceBlocks {
  std::optional<UniformBlockLocation> bone_matrices;  // none: the instance is not skinned
  UniformBlockLocation instance_data;
  bool finite = true;  // false: its transform, bones or weights hold a number that is not finite
};

struct BundleBindingContext {
  GraphicsServer& server;
  const ResourceManager& resource_manager;
  TextureCache& texture_cache;
  const RendererResources& resources;
  // The uniform memory's page buffers, after its upload.
  std::span<const std::shared_ptr<GpuBuffer>> page_buffers;
  PassBlocks pass_blocks;
  std::shared_ptr<GpuTexture> scene_depth;  // null: the black dummy
};

// The material-level group of a bundle's draws, built once per bundle.
void bind_bundle_resources(const ProgramSet& program_set, const Material& material, const BundleBindingContext& context,
                           const BundleBlocks& blocks, BindingGroup& out);
// The instance-level group of one instance's draw.
void bind_instance_resources(const ProgramSet& program_set, const BundleBindingContext& context,
                             const InstanceBlocks& blocks, BindingGroup& out);

// The instance-level group of an instanced draw of rigid instances (instanced_program): the
// run's matrices at `binding`, and the zeros of the bone-matrices stub for tesmo_boneMatrices and
// for tesmo_instanceData. Zeros are what a rigid instance's block holds in every member that
// program reads there (no blend shapes, no skeleton); its matrices it reads from the run's block.
void bind_run_resources(const ProgramSet& program_set, const BundleBindingContext& context,
                        const UniformBlockLocation& matrices, std::uint32_t binding, BindingGroup& out);

// The same for every instance of one bundle: the per-instance resources are found once, and
// the draws after the first only move their buffer segments within the group.
class InstanceBinder {
 public:
  explicit InstanceBinder(const ProgramSet& program_set);
  // Gives `out` exactly what bind_instance_resources would; `out` must be left to this binder
  // between its calls.
  void bind(const BundleBindingContext& context, const InstanceBlocks& blocks, BindingGroup& out);

 private:
  struct Slot {
    std::uint32_t binding = 0;
    bool bones = false;  // tesmo_boneMatrices; else tesmo_instanceData
  };
  std::array<Slot, MAX_RESOURCE_BINDINGS> slots_;
  std::size_t count_ = 0;
  bool bound_ = false;  // `out` holds this binder's entries
};

}  // namespace tesmo
