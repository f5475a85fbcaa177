// Material operations, the deep copy of a material resource, and the material's stored form.
#include "material/material_data.hpp"

#include "core/log.hpp"
#include "core/reflect/math_reflect.hpp"
#include "core/visitor/visit.hpp"
#include "core/visitor/visitor.hpp"
#include "material/material_meta.hpp"
#include "resource/resource_reflect.hpp"

namespace tesmo {

// ---- Lookups and changes ------------------------------------------------------------------

const MaterialProperty* MaterialPropertyGroup::property_ref(const ImmutableString& name) const {
  auto it = properties.find(name);
  return it == properties.end() ? nullptr : &it->second;
}

const MaterialProperty* MaterialPropertyGroup::property_ref(std::string_view name) const {
  // The map is keyed by ImmutableString, so the text is turned into one on each call. Code that
  // looks up the same name often can keep its ImmutableString and call the other overload.
  return property_ref(ImmutableString(name));
}

std::string MaterialBindingError::to_string() const {
  return "There's already a material resource binding with " + name.text() + "!";
}

std::string MaterialBindingError::debug_text() const {
  return "MaterialBindingError(" + debug_text_of(name) + ")";
}

Material Material::from_shader(ShaderResource shader) {
  Material material;
  material.shader = std::move(shader);
  return material;
}

void Material::bind(std::string_view name, MaterialResourceBinding binding) {
  // A group is replaced as readily as a texture. After bind("properties", some texture), the
  // group's values are gone and set_property returns an error until a group is bound there again.
  resource_bindings.insert_or_assign(ImmutableString(name), std::move(binding));
}

void Material::bind(std::string_view name, std::optional<TextureResource> texture) {
  // An empty optional still creates an entry: texture_ref then returns a binding whose value is
  // empty, not null.
  bind(name, texture_binding(std::move(texture)));
}

Result<MaterialPropertyGroup*, MaterialBindingError> Material::property_group_mut() {
  ImmutableString name(MATERIAL_PROPERTIES_GROUP);
  // try_emplace leaves an existing binding untouched, so values set earlier survive. The returned
  // pointer stays valid while other names are bound, because unordered_map does not move its
  // elements on a rehash; binding a texture to this name ends the group it points at.
  auto [it, inserted] = resource_bindings.try_emplace(name, material_binding::PropertyGroup{});
  if (MaterialPropertyGroup* group = as_property_group(it->second)) return group;
  MaterialBindingError error{name};
  Log::err(error.to_string());
  return Err{std::move(error)};
}

Result<void, MaterialBindingError> Material::set_property(std::string_view name, MaterialProperty value) {
  // On an error this returns before the value is stored. Neither the name nor the value's kind is
  // compared with the shader's definition here.
  MaterialPropertyGroup* group = TESMO_TRY(property_group_mut());
  group->properties.insert_or_assign(ImmutableString(name), std::move(value));
  return {};
}

const MaterialResourceBinding* Material::binding_ref(const ImmutableString& name) const {
  auto it = resource_bindings.find(name);
  return it == resource_bindings.end() ? nullptr : &it->second;
}

const MaterialResourceBinding* Material::binding_ref(std::string_view name) const {
  return binding_ref(ImmutableString(name));
}

const MaterialTextureBinding* Material::texture_ref(std::string_view name) const {
  const MaterialResourceBinding* binding = binding_ref(name);
  // Null means either that the name is unbound or that it holds a property group.
  return binding ? as_texture(*binding) : nullptr;
}

const MaterialProperty* Material::property_ref(std::string_view name) const {
  // Unlike property_group_mut, a lookup inserts no group, and a texture under this name gives null
  // without logging an error.
  const MaterialResourceBinding* binding = binding_ref(MATERIAL_PROPERTIES_GROUP);
  const MaterialPropertyGroup* group = binding ? as_property_group(*binding) : nullptr;
  return group ? group->property_ref(name) : nullptr;
}

// ---- Deep copy -----------------------------------------------------------------------------

MaterialResource deep_clone(const MaterialResource& source) {
  // The guard has to live until the copy is built, since state refers into the locked header.
  HeaderGuard header = source.untyped().lock();
  const ResourceState& state = header->state;
  ResourceHeader copy;
  switch (state.index()) {
    case 0:
      copy = ResourceHeader{header->uuid, ResourceKind::External, ResourceState{}};
      break;
    case 1:
      // A fresh header with no waiters: nothing will ever commit it, so nobody may await it.
      copy = ResourceHeader{header->uuid, ResourceKind::External, ResourceState::pending()};
      break;
    case 2: {
      const auto& failed = std::get<StateLoadError>(state.variant());
      copy = ResourceHeader{Uuid::new_v4(), ResourceKind::External,
                            ResourceState::load_error(failed.path, failed.error)};
      break;
    }
    default:
      // The clone goes through Material's copy constructor, so it gets its own binding maps but
      // still shares the shader and texture handles. Changing a property on the clone leaves the
      // source alone; changing the shader behind the handle affects both.
      copy = ResourceHeader{Uuid::new_v4(), ResourceKind::Embedded, ResourceState::ok(state.data()->try_clone_box())};
      break;
  }
  return MaterialResource::adopt(UntypedResource::from_header(std::move(copy)));
}

// ---- Stored form ---------------------------------------------------------------------------

VisitResult Material::visit(std::string_view name, Visitor& visitor) {
  auto region = TESMO_TRY(visitor.enter_region(name));
  if (visitor.is_reading()) {
    // Reading into the current handle would overwrite the header it shares with every other
    // user of that shader; a failed read keeps the shader the material had.
    ShaderResource read;
    TESMO_TRY_VOID(read.visit("Shader", visitor));
    shader = std::move(read);
  } else {
    TESMO_TRY_VOID(shader.visit("Shader", visitor));
  }
  // The qualification is needed because the member visit hides the free function. When this step
  // fails during a read, the shader has already been replaced, so a caller should discard the
  // material, as load_material_from_bytes does with its local one.
  return tesmo::visit(resource_bindings, "ResourceBindings", visitor);
}

Result<void, std::string> Material::save(std::string_view path) {
  Visitor visitor;
  // The region name must match the one load_material_from_bytes reads. The tree is built in memory
  // first, so a failed visit never touches the file.
  if (auto r = visit("Material", visitor); r.is_err()) return Err{r.error().to_string()};
  if (auto r = save_text_to_file(visitor, std::filesystem::path(path)); r.is_err())
    return Err{r.error().to_string()};
  return {};
}

std::string Material::debug_text() const { return debug_text_of(*this); }

std::unique_ptr<ResourceData> Material::try_clone_box() const { return std::make_unique<Material>(*this); }

}  // namespace tesmo
