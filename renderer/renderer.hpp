// The renderer's public API. So far its core: the GPU caches of textures, geometry and compiled
// shaders (renderer/cache/), uniform memory and the std140 writers, material binding, the
// built-in resources with the renderer's own shaders (renderer/renderer_resources.hpp, the
// texts in renderer/shaders/), render bundles collected from a scene and drawn through one step
// (renderer/bundle/), the visibility cache of light queries and the occlusion tester
// (renderer/occlusion/). renderer/cache/debug_texts.hpp is private; renderer/fwd.hpp names the
// types without their definitions; renderer/testing/ is test support.
#pragma once

#include "renderer/bundle/bundle_drawing.hpp"
#include "renderer/bundle/render_data_bundle.hpp"
#include "renderer/cache/geometry_cache.hpp"
#include "renderer/cache/material_binding.hpp"
#include "renderer/cache/shader_cache.hpp"
#include "renderer/cache/temporary_cache.hpp"
#include "renderer/cache/texture_cache.hpp"
#include "renderer/cache/uniform_block.hpp"
#include "renderer/cache/uniform_memory.hpp"
#include "renderer/frame_matrix.hpp"
#include "renderer/occlusion/occlusion_tester.hpp"
#include "renderer/renderer_resources.hpp"
#include "renderer/statistics.hpp"
#include "renderer/visibility_cache.hpp"
