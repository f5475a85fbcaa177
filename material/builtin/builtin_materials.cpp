/*
 * Builds one shared material resource for each of seven built-in shaders and hands out references
 * to the records. A material accessor fetches its shader's record first, so asking for a material
 * also builds the shader below it. The last two functions work differently: they make a new
 * material on each call and share only the handles of the built-in shader and texture.
 */
#include "material/builtin/builtin_materials.hpp"

#include <array>
#include <string>

#include "material/builtin/builtin_shaders.hpp"
#include "material/builtin/uuid_text.hpp"
#include "material/material_data.hpp"
#include "texture/loader.hpp"

namespace tesmo {
namespace {

using builtin_detail::uuid_text;

BuiltInResource make_record(std::string id, Uuid uuid, const BuiltInResource& shader) {
  // The material holds the shader's own handle: one shader resource for every user.
  auto material = std::make_unique<Material>(Material::from_shader(ShaderResource(shader.resource)));
  // The source is empty because the material is made in code from the shader handle, with no
  // definition text behind it.
  return BuiltInResource{std::move(id), std::nullopt,
                         UntypedResource::new_ok(uuid, ResourceKind::External, std::move(material))};
}

}  // namespace

// Function-local statics: built on first use, exactly once, other callers wait.
const BuiltInResource& builtin_standard_material() {
  // The shader accessor runs inside this initialiser, so building a shader record must not ask for
  // this material in turn: re-entering a static's initialisation is undefined behaviour.
  static const BuiltInResource record =
      make_record("Default Material", uuid_text("fac37721-d1b8-422e-ae0c-83196ecd0a26"),
                  builtin_standard_shader());
  return record;
}
const BuiltInResource& builtin_standard_2d_material() {
  static const BuiltInResource record =
      make_record("2D Material", uuid_text("fe78a0d0-d059-4156-bc63-c3d2e36ad4b6"),
                  builtin_standard_2d_shader());
  return record;
}
const BuiltInResource& builtin_sprite_material() {
  static const BuiltInResource record =
      make_record("Sprite Material", uuid_text("3e331786-baae-412b-9d99-7370174bca43"),
                  builtin_sprite_shader());
  return record;
}
const BuiltInResource& builtin_terrain_material() {
  static const BuiltInResource record =
      make_record("Terrain Material", uuid_text("0e407e22-41ad-4763-9adb-9d2e86351ece"),
                  builtin_terrain_shader());
  return record;
}
const BuiltInResource& builtin_standard_two_sides_material() {
  static const BuiltInResource record =
      make_record("Two Sides Material", uuid_text("24115321-7766-495c-bc3a-75db2f73d26d"),
                  builtin_standard_two_sides_shader());
  return record;
}
// The missing blank is the id saved references and the registry know it by.
const BuiltInResource& builtin_particle_system_material() {
  static const BuiltInResource record =
      make_record("Particle SystemMaterial", uuid_text("5bebe6e5-4aeb-496f-88f6-abe2b1ac798b"),
                  builtin_particle_system_shader());
  return record;
}
const BuiltInResource& builtin_widget_material() {
  static const BuiltInResource record =
      make_record("Widget Material", uuid_text("e5d61a6f-5c94-4137-b303-1ae29cfff6e7"),
                  builtin_widget_shader());
  return record;
}

std::span<const BuiltInResource* const> builtin_materials() {
  // The count is written by hand and must match the entries: with too few, the remaining pointers
  // would be null, and with too many the code does not compile. The pointers stay valid because
  // the records are statics.
  static const std::array<const BuiltInResource*, 7> list{
      &builtin_standard_material(),           &builtin_standard_2d_material(),
      &builtin_sprite_material(),             &builtin_terrain_material(),
      &builtin_standard_two_sides_material(), &builtin_particle_system_material(),
      &builtin_widget_material()};
  return list;
}

// Returned by value, so a caller can bind resources to it without changing the shared "Default
// Material" record.
Material Material::standard() { return from_shader(ShaderResource(builtin_standard_shader().resource)); }

MaterialResource new_default_textured_material() {
  Material material = Material::standard();
  // Binds on the local copy only; other values keep the shader's defaults.
  material.bind("diffuseTexture", std::optional<TextureResource>(TextureResource(default_texture_built_in().resource)));
  return MaterialResource(UntypedResource::new_embedded(std::make_unique<Material>(std::move(material))));
}

}  // namespace tesmo
