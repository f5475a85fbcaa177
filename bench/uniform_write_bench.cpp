// The uniform data of a frame's bundles: 100 bundles of 100 instances, each bundle with a
// material group and a light block, each instance with its instance block, written in std140
// form into the frame's uniform memory and uploaded (to the recording GL fake, so the figure is
// the CPU side only).
#include <benchmark/benchmark.h>

#include "graphics/fake/fake_gl.hpp"
#include "graphics/server.hpp"
#include "material/material_data.hpp"
#include "material/shader/renderer_groups.hpp"
#include "renderer/cache/material_binding.hpp"

namespace tesmo {
namespace {

void BM_WriteBundleUniforms(benchmark::State& state) {
  namespace p = shader_property;
  FakeGl fake;
  SharedGraphicsServer server = fake.make_server();
  UniformMemoryAllocator memory({1 << 20, 256, 0.0f});

  const std::vector<ShaderProperty> properties{
      {"texCoordScale", p::Vector2{{1, 1}}}, {"layerIndex", p::UInt{0}},
      {"emissionStrength", p::Vector3{{2, 2, 2}}}, {"diffuseColor", p::Color{255, 255, 255, 255}},
      {"parallaxCenter", p::Float{0}}, {"parallaxScale", p::Float{0.08f}}};
  const ShaderResourceDefinition definition{"properties", shader_resource::PropertyGroup{properties}, 0};
  ProgramResource info{ImmutableString("properties"), {}, EngineResource::None};
  for (const auto& property : properties) info.property_names.emplace_back(property.name);
  Material material;
  (void)material.set_property("diffuseColor", MaterialColor(Color{200, 10, 10, 255}));
  (void)material.set_property("layerIndex", std::uint32_t{3});

  constexpr int BUNDLES = 100, INSTANCES = 100;
  std::vector<float> weights(8, 0.5f);
  const Matrix4 world(1.0f), view_projection(2.0f);
  for (auto _ : state) {
    memory.clear();
    for (int b = 0; b < BUNDLES; ++b) {
      PropertyGroupBlock group;
      write_material_property_group(group, definition, info, material.resource_bindings);
      benchmark::DoNotOptimize(memory.allocate(group));
      UniformStagingBlock<256> light;
      light.push_vec3(Vector3(1, 2, 3));
      light.push_color(Color{255, 255, 255, 255});
      benchmark::DoNotOptimize(memory.allocate(light));
      for (int i = 0; i < INSTANCES; ++i) {
        UniformStagingBlock<1024> instance;
        instance.push_mat4(world);
        instance.push_mat4(view_projection * world);
        instance.push_int(static_cast<std::int32_t>(weights.size()));
        instance.push_bool(false);
        Vector4 packed[32] = {};
        for (std::size_t w = 0; w < weights.size(); ++w) packed[w / 4][w % 4] = weights[w];
        instance.push_vec4_array(packed, 32);
        benchmark::DoNotOptimize(memory.allocate(instance));
      }
    }
    if (memory.upload(*server).is_err()) state.SkipWithError("upload failed");
    fake.clear_calls();
  }
  state.SetItemsProcessed(state.iterations() * BUNDLES * INSTANCES);
}
BENCHMARK(BM_WriteBundleUniforms)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace tesmo
