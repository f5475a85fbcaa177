// The built-in shader (and material) resources: their fixed identifiers and UUIDs, the order the
// engine registers them in, and that every caller shares one resource per built-in.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "material/builtin/builtin_shaders.hpp"
#include "material/builtin/embedded.hpp"
#include "material/shader/shader.hpp"

namespace tesmo {
namespace {

struct ShaderRow {
  const char* id;
  const char* path;
  const char* definition_name;
  const char* uuid;
};

// Saved scenes and materials refer to these UUIDs: they must never change.
constexpr ShaderRow SHADER_ROWS[] = {
    {"Default Shader", "standard/standard.shader", "StandardShader",
     "87195f6e-cba4-4c27-9f89-d0bf726db965"},
    {"2D Shader", "standard/standard2d.shader", "Standard2DShader",
     "55fa05b0-3c25-4e46-bae7-65f093185b75"},
    {"Particle System Shader", "standard/standard_particle_system.shader",
     "StandardParticleSystemShader", "eb474445-6a25-4481-bca9-f919699c300f"},
    {"Sprite Shader", "standard/standard_sprite.shader", "StandardSpriteShader",
     "a135826a-4c1b-46d5-ba1f-0c9a226aa52c"},
    {"Terrain Shader", "standard/terrain.shader", "StandardTerrainShader",
     "4911aafe-9bb1-4115-a958-25b57b87b51e"},
    {"Two Sides Shader", "standard/standard-two-sides.shader", "StandardTwoSidesShader",
     "f7979409-5185-4e1c-a644-d53cea64af8f"},
    // Same definition name as the 2D shader: resource, id and UUID tell them apart.
    {"Tile Shader", "standard/tile.shader", "Standard2DShader",
     "5f29dd3a-ea99-480c-bb02-d2c6420843b1"},
    {"Widget Shader", "standard/widget.shader", "Widget", "f5908aa4-e187-42a8-95d2-dc6577f6def4"},
};

void expect_shader_record(const BuiltInResource& record, const ShaderRow& row) {
  SCOPED_TRACE(row.id);
  EXPECT_EQ(record.id, row.id);
  ASSERT_TRUE(record.source.has_value());
  EXPECT_EQ(record.source->extension, "shader");
  // The data source is the text held in the program itself, not a copy of it.
  const auto text = builtin_shader_text(row.path);
  ASSERT_TRUE(text.has_value());
  EXPECT_EQ(static_cast<const void*>(record.source->bytes.data()), static_cast<const void*>(text->data()));
  EXPECT_EQ(record.source->bytes.size(), text->size());

  EXPECT_EQ(record.resource.resource_uuid().to_string(), row.uuid);
  EXPECT_EQ(record.resource.kind(), ResourceKind::External);
  ASSERT_TRUE(record.resource.is_ok());
  const ShaderResource shader(record.resource);
  EXPECT_EQ(shader.data_ref()->definition.name, row.definition_name);
}

TEST(BuiltinShaderResources, ListHoldsTheEightShadersInRegistrationOrder) {
  const auto list = builtin_shaders();
  ASSERT_EQ(list.size(), std::size(SHADER_ROWS));
  for (std::size_t i = 0; i < list.size(); ++i) expect_shader_record(*list[i], SHADER_ROWS[i]);

  // The accessors hand out the very records of the list.
  const BuiltInResource* accessors[] = {
      &builtin_standard_shader(), &builtin_standard_2d_shader(), &builtin_particle_system_shader(),
      &builtin_sprite_shader(),   &builtin_terrain_shader(),     &builtin_standard_two_sides_shader(),
      &builtin_tile_shader(),     &builtin_widget_shader()};
  for (std::size_t i = 0; i < list.size(); ++i) EXPECT_EQ(list[i], accessors[i]) << SHADER_ROWS[i].id;
}

TEST(BuiltinShaderResources, GltfShaderRecord) {
  expect_shader_record(builtin_gltf_shader(), {"GltfShader", "gltf_standard.shader", "GLTFShader",
                                               "33ee0142-f345-4c0a-9aca-d1f684a3485b"});
  for (const BuiltInResource* record : builtin_shaders()) EXPECT_NE(record, &builtin_gltf_shader());
}

// First requests racing from several threads build one record, and all get its resource.
TEST(BuiltinShaderResources, ConcurrentFirstRequestsShareOneResource) {
  constexpr int THREADS = 8;
  std::vector<const BuiltInResource*> seen(THREADS);
  std::vector<UntypedResource> handles(THREADS);
  std::atomic<bool> go{false};
  std::vector<std::thread> threads;
  for (int t = 0; t < THREADS; ++t)
    threads.emplace_back([&, t] {
      while (!go.load()) std::this_thread::yield();
      seen[t] = &builtin_sprite_shader();
      handles[t] = seen[t]->resource;
    });
  go = true;
  for (auto& thread : threads) thread.join();
  for (int t = 1; t < THREADS; ++t) {
    EXPECT_EQ(seen[t], seen[0]);
    EXPECT_TRUE(handles[t] == handles[0]);
  }
  EXPECT_TRUE(builtin_sprite_shader().resource == handles[0]);
}

}  // namespace
}  // namespace tesmo
