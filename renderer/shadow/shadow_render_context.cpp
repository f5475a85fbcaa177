/*
 * Draws a scene's shadow casters in two steps: the bundles are collected from the graph for one
 * observer and pass, then drawn into the caller's frame buffer through the caches the context
 * lends. The function does not clear the frame buffer itself, so a caller that wants a fresh map
 * clears it first, as the spot renderer does.
 */
#include "renderer/shadow/shadow_render_context.hpp"

#include "renderer/bundle/bundle_drawing.hpp"
#include "renderer/bundle/render_data_bundle.hpp"

namespace tesmo {

Result<RenderPassStatistics, FrameworkError> draw_shadow_casters(const ShadowRenderContext& context,
                                                                 const ObserverInfo& observer,
                                                                 const ImmutableString& pass,
                                                                 GpuFrameBuffer& frame_buffer, IRect viewport,
                                                                 const Vector3& light_position,
                                                                 const ConvexVolume* caster_volume) {
  // The pass name given here also goes into the bundle context below; the two must agree, so that
  // what is gathered for a pass is drawn with it.
  const auto storage = RenderDataBundleStorage::collect(context.graph, context.render_mask, context.elapsed_time,
                                                        observer, pass, false, context.dynamic_surface_cache,
                                                        caster_volume);
  const BundleRenderContext bundle_context{context.texture_cache,
                                           pass,
                                           frame_buffer,
                                           context.uniform_memory_allocator,
                                           context.resource_manager,
                                           light_position,
                                           context.renderer_resources,
                                           viewport,
                                           nullptr,
                                           Color{255, 255, 255, 255},
                                           false};
  // The filter accepts every bundle, so casters are narrowed only at collection, by the mask, the
  // observer and the volume.
  return storage.draw_bundles(context.server, context.geometry_cache, context.shader_cache, bundle_context,
                              [](const RenderDataBundle&) { return true; }, std::nullopt);
}

}  // namespace tesmo
