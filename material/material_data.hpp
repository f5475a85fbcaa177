// Materials: one shader and, per resource name of that shader, the value to draw with: a texture
// or a group of named numbers. The rules of drawing live in the shader; a name the material does
// not bind falls back to what the shader's definition declares.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

#include "core/color.hpp"
#include "core/log.hpp"
#include "core/math/types.hpp"
#include "core/result.hpp"
#include "core/sstorage.hpp"
#include "core/uuid.hpp"
#include "material/shader/shader.hpp"
#include "resource/data.hpp"
#include "resource/resource.hpp"
#include "texture/texture_resource.hpp"

namespace tesmo {

// The colour alternative of MaterialProperty. Color describes itself as a record, which would
// spread its channels beside the tag; wrapped, it is one positional value like the others
// ("Color@0", stored under "0", printed as Color(Color { ... })).
struct MaterialColor {
  Color value;  // opaque white unless set
  constexpr MaterialColor() = default;
  constexpr MaterialColor(Color color) : value(color) {}
  friend constexpr bool operator==(const MaterialColor&, const MaterialColor&) = default;
};

// One material value. The alternative's position is the tag stored in material files, so the
// order is fixed and differs from the shader side's ShaderPropertyKind (Bool is 18 here, 6 there):
// never convert between the two by position.
using MaterialProperty =
    std::variant<float,                  // 0 Float
                 std::vector<float>,     // 1 FloatArray
                 int32_t,                // 2 Int
                 std::vector<int32_t>,   // 3 IntArray
                 uint32_t,               // 4 UInt
                 std::vector<uint32_t>,  // 5 UIntArray
                 Vector2,                // 6 Vector2
                 std::vector<Vector2>,   // 7 Vector2Array
                 Vector3,                // 8 Vector3
                 std::vector<Vector3>,   // 9 Vector3Array
                 Vector4,                // 10 Vector4
                 std::vector<Vector4>,   // 11 Vector4Array
                 Matrix2,                // 12 Matrix2
                 std::vector<Matrix2>,   // 13 Matrix2Array
                 Matrix3,                // 14 Matrix3
                 std::vector<Matrix3>,   // 15 Matrix3Array
                 Matrix4,                // 16 Matrix4
                 std::vector<Matrix4>,   // 17 Matrix4Array
                 bool,                   // 18 Bool
                 MaterialColor>;         // 19 Color

// Keys hash by the interned string's stored hash; the text is never hashed again.
using MaterialPropertyMap = std::unordered_map<ImmutableString, MaterialProperty>;

struct MaterialTextureBinding {
  // None: the shader's fallback for the sampler is used.
  std::optional<TextureResource> value;
};

struct MaterialPropertyGroup {
  MaterialPropertyMap properties;

  // The stored value, or null.
  const MaterialProperty* property_ref(const ImmutableString& name) const;
  const MaterialProperty* property_ref(std::string_view name) const;
};

// The alternatives of MaterialResourceBinding hold their value as one positional member, so the
// binding reflects as "Texture@0" / "PropertyGroup@0" and stores its content under "0".
namespace material_binding {
struct Texture {
  MaterialTextureBinding binding;
};
struct PropertyGroup {
  MaterialPropertyGroup group;
};
}  // namespace material_binding

// Position 0 Texture, 1 PropertyGroup: the "Id" in material files.
using MaterialResourceBinding = std::variant<material_binding::Texture, material_binding::PropertyGroup>;

inline MaterialResourceBinding texture_binding(std::optional<TextureResource> texture) {
  return material_binding::Texture{MaterialTextureBinding{std::move(texture)}};
}
inline MaterialResourceBinding property_group_binding(MaterialPropertyGroup group) {
  return material_binding::PropertyGroup{std::move(group)};
}
// The held alternative's value, or null when the binding holds the other one.
inline const MaterialTextureBinding* as_texture(const MaterialResourceBinding& binding) {
  auto* v = std::get_if<material_binding::Texture>(&binding);
  return v ? &v->binding : nullptr;
}
inline MaterialTextureBinding* as_texture(MaterialResourceBinding& binding) {
  auto* v = std::get_if<material_binding::Texture>(&binding);
  return v ? &v->binding : nullptr;
}
inline const MaterialPropertyGroup* as_property_group(const MaterialResourceBinding& binding) {
  auto* v = std::get_if<material_binding::PropertyGroup>(&binding);
  return v ? &v->group : nullptr;
}
inline MaterialPropertyGroup* as_property_group(MaterialResourceBinding& binding) {
  auto* v = std::get_if<material_binding::PropertyGroup>(&binding);
  return v ? &v->group : nullptr;
}

using MaterialBindingMap = std::unordered_map<ImmutableString, MaterialResourceBinding>;

// The conventional group that set_property fills; the built-in shaders declare their
// per-material values under this name.
inline constexpr std::string_view MATERIAL_PROPERTIES_GROUP = "properties";

// The group name is bound to a texture, so there is no group to put a value in. File data can
// cause this, so it is an error for the caller to handle.
struct MaterialBindingError {
  ImmutableString name;

  // "There's already a material resource binding with properties!"
  std::string to_string() const;
  std::string debug_text() const;
  bool operator==(const MaterialBindingError&) const = default;
};

struct Material final : ResourceData {
  static constexpr Uuid TYPE_UUID = Uuid::from_u128(0x0e54fe440c584108ull, 0xa681d6eefc88c234ull);
  static constexpr std::string_view TYPE_NAME = "tesmo_material::Material";

  ShaderResource shader;
  MaterialBindingMap resource_bindings;

  // A new embedded shader resource holding an empty shader, and no bindings: the value a
  // material file is read into.
  Material() = default;
  // No binding is made from the shader's resources: its defaults stay in the shader.
  static Material from_shader(ShaderResource shader);
  // A material of the built-in standard shader, sharing its one resource.
  static Material standard();

  // Copies share the shader handle, texture handles and names; property values are copied.
  Material(const Material&) = default;
  Material& operator=(const Material&) = default;
  Material(Material&&) = default;
  Material& operator=(Material&&) = default;

  // Replaces whatever the name held before.
  void bind(std::string_view name, MaterialResourceBinding binding);
  void bind(std::string_view name, std::optional<TextureResource> texture);

  // The group bound under "properties", inserted empty when the name is unbound. An error (also
  // logged) when the name holds a texture; nothing is changed then.
  Result<MaterialPropertyGroup*, MaterialBindingError> property_group_mut();
  // Puts the value into the "properties" group, replacing what the name held whatever its kind.
  Result<void, MaterialBindingError> set_property(std::string_view name, MaterialProperty value);

  const MaterialResourceBinding* binding_ref(const ImmutableString& name) const;
  const MaterialResourceBinding* binding_ref(std::string_view name) const;
  const MaterialTextureBinding* texture_ref(std::string_view name) const;
  // A property of the "properties" group, or null.
  const MaterialProperty* property_ref(std::string_view name) const;

  // As resource data: the material tree of the visitor format.
  std::string debug_text() const override;
  VisitResult visit(std::string_view name, Visitor& visitor) override;
  Uuid type_uuid() const override { return TYPE_UUID; }
  // Writes the text form of the visitor format.
  Result<void, std::string> save(std::string_view path) override;
  bool can_be_saved() const override { return true; }
  std::unique_ptr<ResourceData> try_clone_box() const override;
};

using MaterialResource = Resource<Material>;

// A new handle with its own header, made under the source's lock and registered nowhere:
//   Unloaded  -> External, Unloaded, the source's uuid
//   Pending   -> External, Pending with no waiters, the source's uuid (no load will complete it)
//   LoadError -> External, the same path and shared error, a fresh uuid
//   Ok        -> Embedded, a copy of the material, a fresh uuid
MaterialResource deep_clone(const MaterialResource& source);

}  // namespace tesmo
