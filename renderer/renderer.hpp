// The renderer's public API: the Renderer and its frame (renderer/frame_renderer.hpp) with the
// quality settings, observers, render data, the G-buffer, the HDR chain (renderer/hdr/, with the
// bloom in renderer/bloom/), FXAA, the blit and the debug lines; its core: the GPU caches of
// textures, geometry and compiled shaders (renderer/cache/), uniform memory and the std140
// writers, material binding, the built-in resources with the renderer's own shaders
// (renderer/renderer_resources.hpp, the texts in renderer/shaders/), render bundles collected
// from a scene and drawn through one step (renderer/bundle/), the visibility cache of light
// queries and the occlusion tester (renderer/occlusion/), the lighting stage: deferred lighting
// with its light volumes (renderer/lighting/) and environment convolutions, SSAO
// (renderer/ssao/) and the shadow maps (renderer/shadow/), and the interface pass with the frame
// buffers of interfaces drawn into textures (renderer/ui_renderer.hpp, renderer/ui_frame.hpp).
// Private to the renderer's sources: renderer/cache/debug_texts.hpp, what most passes share
// (renderer/pass_helpers.hpp) and the lighting stage's own renderer/lighting/light_passes.hpp and
// renderer/lighting/screen_bounds.hpp. renderer/fwd.hpp names the types without their
// definitions; renderer/testing/ is test support.
#pragma once

#include "renderer/bloom/bloom_blur.hpp"
#include "renderer/bundle/bundle_drawing.hpp"
#include "renderer/bundle/render_data_bundle.hpp"
#include "renderer/cache/geometry_cache.hpp"
#include "renderer/cache/material_binding.hpp"
#include "renderer/cache/shader_cache.hpp"
#include "renderer/cache/temporary_cache.hpp"
#include "renderer/cache/texture_cache.hpp"
#include "renderer/cache/uniform_block.hpp"
#include "renderer/cache/uniform_memory.hpp"
#include "renderer/debug_renderer.hpp"
#include "renderer/environment_convolution.hpp"
#include "renderer/frame_matrix.hpp"
#include "renderer/frame_renderer.hpp"
#include "renderer/fxaa.hpp"
#include "renderer/gbuffer.hpp"
#include "renderer/hdr/hdr_renderer.hpp"
#include "renderer/hdr/luminance/histogram.hpp"
#include "renderer/lighting/deferred_light.hpp"
#include "renderer/lighting/light_pass_helpers.hpp"
#include "renderer/lighting/light_volume.hpp"
#include "renderer/observer.hpp"
#include "renderer/occlusion/occlusion_tester.hpp"
#include "renderer/quality_settings.hpp"
#include "renderer/render_data.hpp"
#include "renderer/renderer_resources.hpp"
#include "renderer/shadow/csm_renderer.hpp"
#include "renderer/shadow/point/point_shadow_renderer.hpp"
#include "renderer/shadow/shadow_map.hpp"
#include "renderer/shadow/spot/spot_shadow_renderer.hpp"
#include "renderer/ssao/ssao_renderer.hpp"
#include "renderer/statistics.hpp"
#include "renderer/ui_frame.hpp"
#include "renderer/ui_renderer.hpp"
#include "renderer/visibility_cache.hpp"
