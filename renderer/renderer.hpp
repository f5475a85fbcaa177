// The renderer's public API. So far its core: the GPU caches of textures, geometry and compiled
// shaders (renderer/cache/), uniform memory and the std140 writers, material binding, and the
// built-in resources with the renderer's own shaders (renderer/renderer_resources.hpp, the
// texts in renderer/shaders/). renderer/cache/debug_texts.hpp is private; renderer/fwd.hpp
// names the types without their definitions.
#pragma once

#include "renderer/cache/geometry_cache.hpp"
#include "renderer/cache/material_binding.hpp"
#include "renderer/cache/shader_cache.hpp"
#include "renderer/cache/temporary_cache.hpp"
#include "renderer/cache/texture_cache.hpp"
#include "renderer/cache/uniform_block.hpp"
#include "renderer/cache/uniform_memory.hpp"
#include "renderer/renderer_resources.hpp"
