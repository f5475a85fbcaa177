// The renderer's tests on a real OpenGL server (llvmpipe): the built-in resources, the frame's
// uniform memory and buffer cache, the GPU caches and a resource manager for their lookups.
#pragma once

#include <cstdint>
#include <optional>

#include "core/function_ref.hpp"
#include "graphics/testing/gl_fixture.hpp"
#include "renderer/cache/geometry_cache.hpp"
#include "renderer/cache/shader_cache.hpp"
#include "renderer/cache/texture_cache.hpp"
#include "renderer/cache/uniform_memory.hpp"
#include "renderer/renderer_resources.hpp"
#include "resource/manager.hpp"

namespace tesmo::test {

class RendererGlTest : public gl::GlTest {
 protected:
  RendererGlTest();
  ~RendererGlTest() override;
  void SetUp() override;
  // The GPU objects go while the context does.
  void TearDown() override;

  // The samples that passed while `draw` ran, once the GPU is done.
  std::uint32_t samples_passed(FunctionRef<void()> draw);

  std::optional<RendererResources> resources;
  std::optional<UniformMemoryAllocator> memory;
  std::optional<UniformBufferCache> buffers;
  ResourceManager manager;
  TextureCache textures;
  GeometryCache geometry;
  ShaderCache shaders;
};

}  // namespace tesmo::test
