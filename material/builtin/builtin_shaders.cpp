#include "material/builtin/builtin_shaders.hpp"

#include <array>
#include <string>
#include <string_view>

#include "core/fatal.hpp"
#include "core/log.hpp"
#include "material/builtin/embedded.hpp"
#include "material/shader/shader.hpp"

namespace tesmo {
namespace {

struct ShaderEntry {
  std::string_view path;  // of the embedded text
  std::string_view id;
  Uuid uuid;
};

constexpr ShaderEntry STANDARD{"standard/standard.shader", "Default Shader",
                               Uuid::from_u128(0x87195f6ecba44c27ull, 0x9f89d0bf726db965ull)};
constexpr ShaderEntry STANDARD_2D{"standard/standard2d.shader", "2D Shader",
                                  Uuid::from_u128(0x55fa05b03c254e46ull, 0xbae765f093185b75ull)};
constexpr ShaderEntry PARTICLE_SYSTEM{"standard/standard_particle_system.shader", "Particle System Shader",
                                      Uuid::from_u128(0xeb4744456a254481ull, 0xbca9f919699c300full)};
constexpr ShaderEntry SPRITE{"standard/standard_sprite.shader", "Sprite Shader",
                             Uuid::from_u128(0xa135826a4c1b46d5ull, 0xba1f0c9a226aa52cull)};
constexpr ShaderEntry TERRAIN{"standard/terrain.shader", "Terrain Shader",
                              Uuid::from_u128(0x4911aafe9bb14115ull, 0xa95825b57b87b51eull)};
constexpr ShaderEntry TWO_SIDES{"standard/standard-two-sides.shader", "Two Sides Shader",
                                Uuid::from_u128(0xf797940951854e1cull, 0xa644d53cea64af8full)};
constexpr ShaderEntry TILE{"standard/tile.shader", "Tile Shader",
                           Uuid::from_u128(0x5f29dd3aea99480cull, 0xbb02d2c6420843b1ull)};
constexpr ShaderEntry WIDGET{"standard/widget.shader", "Widget Shader",
                             Uuid::from_u128(0xf5908aa4e18742a8ull, 0x95d2dc6577f6def4ull)};
constexpr ShaderEntry GLTF{"gltf_standard.shader", "GltfShader",
                           Uuid::from_u128(0x33ee0142f3454c0aull, 0x9acad1f684a3485bull)};

// The texts are part of the program and always parse; if one does not, the build is broken.
BuiltInResource make_record(const ShaderEntry& entry) {
  const std::optional<std::string_view> text = builtin_shader_text(entry.path);
  if (!text) fatal("built-in shader text " + std::string(entry.path) + " is not in the program");
  auto shader = Shader::from_string(*text);
  if (shader.is_err()) {
    Log::err("built-in shader " + std::string(entry.path) + ": " + shader.error().text());
    fatal("called `Result::unwrap()` on an `Err` value");
  }
  const std::string_view extension = entry.path.substr(entry.path.rfind('.') + 1);
  DataSource source{std::string(extension),
                    {reinterpret_cast<const uint8_t*>(text->data()), text->size()}};
  return BuiltInResource{
      std::string(entry.id), std::move(source),
      UntypedResource::new_ok(entry.uuid, ResourceKind::External,
                              std::make_unique<Shader>(std::move(shader).value()))};
}

}  // namespace

// Function-local statics: built on first use, exactly once, other callers wait.
const BuiltInResource& builtin_standard_shader() {
  static const BuiltInResource record = make_record(STANDARD);
  return record;
}
const BuiltInResource& builtin_standard_2d_shader() {
  static const BuiltInResource record = make_record(STANDARD_2D);
  return record;
}
const BuiltInResource& builtin_particle_system_shader() {
  static const BuiltInResource record = make_record(PARTICLE_SYSTEM);
  return record;
}
const BuiltInResource& builtin_sprite_shader() {
  static const BuiltInResource record = make_record(SPRITE);
  return record;
}
const BuiltInResource& builtin_terrain_shader() {
  static const BuiltInResource record = make_record(TERRAIN);
  return record;
}
const BuiltInResource& builtin_standard_two_sides_shader() {
  static const BuiltInResource record = make_record(TWO_SIDES);
  return record;
}
const BuiltInResource& builtin_tile_shader() {
  static const BuiltInResource record = make_record(TILE);
  return record;
}
const BuiltInResource& builtin_widget_shader() {
  static const BuiltInResource record = make_record(WIDGET);
  return record;
}
const BuiltInResource& builtin_gltf_shader() {
  static const BuiltInResource record = make_record(GLTF);
  return record;
}

std::span<const BuiltInResource* const> builtin_shaders() {
  static const std::array<const BuiltInResource*, 8> list{
      &builtin_standard_shader(),       &builtin_standard_2d_shader(),
      &builtin_particle_system_shader(), &builtin_sprite_shader(),
      &builtin_terrain_shader(),        &builtin_standard_two_sides_shader(),
      &builtin_tile_shader(),           &builtin_widget_shader()};
  return list;
}

}  // namespace tesmo
