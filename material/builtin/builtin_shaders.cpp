/*
 * Turns shader texts compiled into the program into shared shader resources. A constant table row
 * names each text, its id and its UUID; make_record looks the text up, parses it and wraps the
 * result, and each accessor keeps its record in a static. A missing or unparsable text ends in a
 * fatal error instead of a failed resource, so callers get a record that is ready to use. The list
 * function gathers eight of the nine records.
 */
#include "material/builtin/builtin_shaders.hpp"

#include <array>
#include <span>
#include <string>
#include <string_view>

#include "core/fatal.hpp"
#include "core/log.hpp"
#include "material/builtin/embedded.hpp"
#include "material/builtin/uuid_text.hpp"
#include "material/shader/shader.hpp"

namespace tesmo {
namespace {

using builtin_detail::uuid_text;

// One row of the table: the path finds the text, while the id and UUID are what the finished
// resource is known by. The views point at string literals, so they stay valid for the whole run.
struct ShaderEntry {
  std::string_view path;  // of the embedded text
  std::string_view id;
  Uuid uuid;
};

// The rows are constexpr, so the UUID texts are converted while compiling and need no start-up
// code. Changing a UUID would cut off the saved references that store it.
constexpr ShaderEntry STANDARD{"standard/standard.shader", "Default Shader",
                               uuid_text("87195f6e-cba4-4c27-9f89-d0bf726db965")};
constexpr ShaderEntry STANDARD_2D{"standard/standard2d.shader", "2D Shader",
                                  uuid_text("55fa05b0-3c25-4e46-bae7-65f093185b75")};
constexpr ShaderEntry PARTICLE_SYSTEM{"standard/standard_particle_system.shader", "Particle System Shader",
                                      uuid_text("eb474445-6a25-4481-bca9-f919699c300f")};
constexpr ShaderEntry SPRITE{"standard/standard_sprite.shader", "Sprite Shader",
                             uuid_text("a135826a-4c1b-46d5-ba1f-0c9a226aa52c")};
constexpr ShaderEntry TERRAIN{"standard/terrain.shader", "Terrain Shader",
                              uuid_text("4911aafe-9bb1-4115-a958-25b57b87b51e")};
constexpr ShaderEntry TWO_SIDES{"standard/standard-two-sides.shader", "Two Sides Shader",
                                uuid_text("f7979409-5185-4e1c-a644-d53cea64af8f")};
// Its definition carries the same name as the one of the 2D shader, so tell the two apart by id or
// UUID.
constexpr ShaderEntry TILE{"standard/tile.shader", "Tile Shader",
                           uuid_text("5f29dd3a-ea99-480c-bb02-d2c6420843b1")};
constexpr ShaderEntry WIDGET{"standard/widget.shader", "Widget Shader",
                             uuid_text("f5908aa4-e187-42a8-95d2-dc6577f6def4")};
constexpr ShaderEntry GLTF{"gltf_standard.shader", "GltfShader",
                           uuid_text("33ee0142-f345-4c0a-9aca-d1f684a3485b")};

// The texts are part of the program and always parse; if one does not, the build is broken.
BuiltInResource make_record(const ShaderEntry& entry) {
  const std::optional<std::string_view> text = builtin_shader_text(entry.path);
  // The text is dereferenced right after this, so fatal must not return.
  if (!text) fatal("built-in shader text " + std::string(entry.path) + " is not in the program");
  auto shader = Shader::from_string(*text);
  if (shader.is_err()) {
    // The parse error is logged first because the fatal message below does not carry it.
    Log::err("built-in shader " + std::string(entry.path) + ": " + shader.error().text());
    fatal("called `Result::unwrap()` on an `Err` value");
  }
  // For "standard/standard.shader" the last dot is at index 17, so the extension is "shader",
  // without the dot. A path with no dot would give the whole path, as npos + 1 wraps to 0.
  const std::string_view extension = entry.path.substr(entry.path.rfind('.') + 1);
  // Only a view of the embedded text, not a copy: the record's source points straight into the
  // program's data.
  const std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t*>(text->data()), text->size());
  DataSource source{std::string(extension), SourceBytes(bytes)};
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
  // The glTF shader is left out on purpose, as it is registered separately. The count must match
  // the entries, or the unfilled places would hold null pointers.
  static const std::array<const BuiltInResource*, 8> list{
      &builtin_standard_shader(),       &builtin_standard_2d_shader(),
      &builtin_particle_system_shader(), &builtin_sprite_shader(),
      &builtin_terrain_shader(),        &builtin_standard_two_sides_shader(),
      &builtin_tile_shader(),           &builtin_widget_shader()};
  return list;
}

}  // namespace tesmo
