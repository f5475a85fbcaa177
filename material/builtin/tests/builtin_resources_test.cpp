// The built-in shader (and material) resources: their fixed identifiers and UUIDs, the order the
// engine registers them in, and that every caller shares one resource per built-in.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "material/builtin/builtin_materials.hpp"
#include "material/builtin/builtin_shaders.hpp"
#include "material/builtin/embedded.hpp"
#include "core/visitor/visit.hpp"
#include "core/visitor/visitor.hpp"
#include "material/material_data.hpp"
#include "material/material_loader.hpp"
#include "resource/testing/fakes.hpp"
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

// First requests racing from several threads build one record each, and every caller gets
// its resource. Half the threads ask for a material, which builds its shader on the way, while
// the others ask for that shader. Defined first, so no other test of this program has built
// these records yet.
TEST(BuiltinResources, ConcurrentFirstRequestsShareOneResource) {
  constexpr int THREADS = 8;
  std::vector<UntypedResource> shaders(THREADS);
  std::vector<UntypedResource> materials(THREADS);
  std::atomic<bool> go{false};
  std::vector<std::thread> threads;
  for (int t = 0; t < THREADS; ++t)
    threads.emplace_back([&, t] {
      while (!go.load()) std::this_thread::yield();
      if (t % 2 == 0) {
        materials[t] = builtin_particle_system_material().resource;
      } else {
        shaders[t] = builtin_particle_system_shader().resource;
      }
    });
  go = true;
  for (auto& thread : threads) thread.join();
  const UntypedResource& shader = builtin_particle_system_shader().resource;
  const UntypedResource& material = builtin_particle_system_material().resource;
  for (int t = 0; t < THREADS; ++t) {
    SCOPED_TRACE(t);
    EXPECT_TRUE((t % 2 == 0 ? materials[t] : shaders[t]) == (t % 2 == 0 ? material : shader));
  }
  EXPECT_TRUE(MaterialResource(material).data_ref()->shader.untyped() == shader);
}

void expect_shader_record(const BuiltInResource& record, const ShaderRow& row) {
  SCOPED_TRACE(row.id);
  EXPECT_EQ(record.id, row.id);
  ASSERT_TRUE(record.source.has_value());
  EXPECT_EQ(record.source->extension, "shader");
  // The data source is the text held in the program itself, not a copy of it.
  const auto text = builtin_shader_text(row.path);
  ASSERT_TRUE(text.has_value());
  EXPECT_FALSE(record.source->bytes.is_owned());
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

TEST(BuiltinMaterialResources, ListHoldsTheSevenMaterialsInRegistrationOrder) {
  struct Row {
    const char* id;
    const char* uuid;
    const BuiltInResource& shader;
  };
  const Row rows[] = {
      {"Default Material", "fac37721-d1b8-422e-ae0c-83196ecd0a26", builtin_standard_shader()},
      {"2D Material", "fe78a0d0-d059-4156-bc63-c3d2e36ad4b6", builtin_standard_2d_shader()},
      {"Sprite Material", "3e331786-baae-412b-9d99-7370174bca43", builtin_sprite_shader()},
      {"Terrain Material", "0e407e22-41ad-4763-9adb-9d2e86351ece", builtin_terrain_shader()},
      {"Two Sides Material", "24115321-7766-495c-bc3a-75db2f73d26d",
       builtin_standard_two_sides_shader()},
      // No blank between the last two words: that is the id saved files know.
      {"Particle SystemMaterial", "5bebe6e5-4aeb-496f-88f6-abe2b1ac798b",
       builtin_particle_system_shader()},
      {"Widget Material", "e5d61a6f-5c94-4137-b303-1ae29cfff6e7", builtin_widget_shader()},
  };
  const BuiltInResource* accessors[] = {
      &builtin_standard_material(),           &builtin_standard_2d_material(),
      &builtin_sprite_material(),             &builtin_terrain_material(),
      &builtin_standard_two_sides_material(), &builtin_particle_system_material(),
      &builtin_widget_material()};

  const auto list = builtin_materials();
  ASSERT_EQ(list.size(), std::size(rows));
  for (std::size_t i = 0; i < list.size(); ++i) {
    const BuiltInResource& record = *list[i];
    SCOPED_TRACE(rows[i].id);
    EXPECT_EQ(&record, accessors[i]);
    EXPECT_EQ(record.id, rows[i].id);
    EXPECT_FALSE(record.source.has_value());
    EXPECT_EQ(record.resource.resource_uuid().to_string(), rows[i].uuid);
    EXPECT_EQ(record.resource.kind(), ResourceKind::External);
    ASSERT_TRUE(record.resource.is_ok());
    const MaterialResource material(record.resource);
    auto data = material.data_ref();
    // The shader's own handle, not a copy of its data, and nothing bound: the shader's
    // defaults are what the material draws with.
    EXPECT_TRUE(data->shader.untyped() == rows[i].shader.resource);
    EXPECT_TRUE(data->resource_bindings.empty());
  }
}

TEST(BuiltinMaterialResources, StandardMaterialSharesTheStandardShader) {
  const Material material = Material::standard();
  EXPECT_TRUE(material.shader.untyped() == builtin_standard_shader().resource);
  EXPECT_TRUE(material.resource_bindings.empty());
  // Every call shares the one shader resource.
  EXPECT_TRUE(Material::standard().shader == material.shader);
}

// A saved material stores only the UUID of its built-in shader; read back by a manager that
// knows the built-ins, it gets the very same shader resource again.
TEST(BuiltinMaterialResources, SavedReferenceFindsTheSameBuiltinAgain) {
  ResourceManager manager(std::make_shared<test::MemoryIo>(), std::make_shared<TaskPool>(1));
  add_constructor<Shader>(*manager.state()->constructors);
  add_constructor<Material>(*manager.state()->constructors);
  for (const BuiltInResource* record : builtin_shaders()) manager.state()->add_built_in(*record);
  for (const BuiltInResource* record : builtin_materials()) manager.state()->add_built_in(*record);
  manager.load_registry();

  for (const BuiltInResource* record : builtin_materials()) {
    SCOPED_TRACE(record->id);
    Material saved = MaterialResource(record->resource).data_ref().get();
    Visitor visitor;
    ASSERT_TRUE(saved.visit("Material", visitor).is_ok());
    const std::string text = save_ascii_to_string(visitor);

    auto read = load_material_from_bytes({reinterpret_cast<const uint8_t*>(text.data()), text.size()}, manager);
    ASSERT_TRUE(read.is_ok()) << read.error().to_string();
    EXPECT_TRUE(read.value().shader == saved.shader);
  }
}

}  // namespace
}  // namespace tesmo
