/*
 * Draws one observer's deferred geometry into the G-buffer, tests which nodes were hidden and
 * projects the decals. Two frame buffers share the diffuse and normal textures: the full one takes
 * the geometry, and the smaller one takes the decals, which read the depth and the mask while they
 * draw. A fill first merges the results of earlier occlusion tests and filters its instances by
 * them, then tests against the depth it has just written, so a test's outcome serves later fills.
 * The decals come last, because they need the finished depth and mask.
 */
#include "renderer/gbuffer.hpp"

#include <algorithm>
#include <array>
#include <cmath>

#include <glm/glm.hpp>

#include "core/fatal.hpp"
#include "graphics/server.hpp"
#include "renderer/bundle/bundle_drawing.hpp"
#include "renderer/bundle/render_data_bundle.hpp"
#include "renderer/cache/material_binding.hpp"
#include "renderer/cache/texture_cache.hpp"
#include "renderer/pass_helpers.hpp"
#include "renderer/quality_settings.hpp"
#include "renderer/renderer_resources.hpp"
#include "scene/decal.hpp"
#include "scene/graph/graph.hpp"
#include "scene/render_data.hpp"

namespace tesmo {

namespace {

// Positions in the list of colour attachments that create() passes to the frame buffer; the
// accessors below index by them, so the two orders must change together.
enum Slot : std::size_t { DIFFUSE = 0, NORMAL = 1, AMBIENT = 2, MATERIAL = 3, DECAL_MASK = 4 };

// The inverse, or the zero matrix for a singular one: a degenerate camera or decal is drawn
// with nothing rather than with infinities.
Matrix4 plain_inverse_or_zero(const Matrix4& m) {
  // Only an exact zero counts as singular. A decal scaled to zero along one axis has determinant 0
  // and gets the zero matrix, where the inverse would divide by that zero.
  if (glm::determinant(m) == 0.0f) return Matrix4(0.0f);
  return glm::inverse(m);
}

// Whether the unit cube, taken into clip space by `clip`, lies wholly outside one plane of the
// clip volume, by a margin over the rounding of the GPU's own product: then none of it reaches
// the viewport and its draw would make no fragment.
bool unit_cube_outside_clip_volume(const Matrix4& clip) {
  // The margin grows with the size of the values compared. At w = 1 a corner at x = 1.1 is beyond
  // by 0.1, far over 2.1/4096, about 0.0005; one at x = 1.0004 is within the margin and counts as
  // inside, so the cube is drawn.
  constexpr float MARGIN = 1.0f / 4096.0f;
  std::array<Vector4, 8> corners;
  // The three low bits of i choose the signs of x, y and z: i = 5 gives (0.5, -0.5, 0.5).
  for (std::size_t i = 0; i < corners.size(); ++i)
    corners[i] = clip * Vector4(i & 1 ? 0.5f : -0.5f, i & 2 ? 0.5f : -0.5f, i & 4 ? 0.5f : -0.5f, 1.0f);
  // Six planes, -w and +w on each axis. The comparison is made before the division by w, so
  // corners behind the camera, where w is negative, need no special case.
  for (int axis = 0; axis < 3; ++axis)
    for (const float side : {-1.0f, 1.0f}) {
      // Not a number is never beyond the plane, so such a volume is drawn.
      const auto beyond = [&](const Vector4& c) {
        return side * c[axis] - c.w > MARGIN * (std::abs(c[axis]) + std::abs(c.w));
      };
      // All eight corners must be beyond the same plane, for then the whole cube between them is
      // too. Corners beyond different planes prove nothing, and such a cube is drawn even if it
      // misses the view.
      if (std::all_of(corners.begin(), corners.end(), beyond)) return true;
    }
  return false;
}

}  // namespace

Result<GBuffer, FrameworkError> GBuffer::create(GraphicsServer& server, std::size_t width, std::size_t height) {
  auto target = [&](std::string_view name, PixelKind kind) { return server.create_2d_render_target(name, kind, width, height); };
  auto diffuse = TESMO_TRY(target("GBufferDiffuseTexture", PixelKind::RGBA8));
  auto normal = TESMO_TRY(target("GBufferNormalTexture", PixelKind::RGB10A2));
  auto depth = TESMO_TRY(target("GBufferDepthStencilTexture", PixelKind::D24S8));
  auto ambient = TESMO_TRY(target("GBufferAmbientTexture", PixelKind::RGBA16F));
  auto material = TESMO_TRY(target("GBufferMaterialTexture", PixelKind::RGBA8));
  // An unsigned integer format, so a layer number is stored exactly; it cannot be filtered, which
  // is why the decals read it with a nearest sampler.
  auto decal_mask = TESMO_TRY(target("GBufferDecalMaskTexture", PixelKind::R8UI));

  // The colour attachments stand in the order of Slot.
  auto frame_buffer = TESMO_TRY(
      server.create_frame_buffer(Attachment::depth_stencil(depth),
                                 {Attachment::color(diffuse), Attachment::color(normal), Attachment::color(ambient),
                                  Attachment::color(material), Attachment::color(decal_mask)}));
  // The decals sample the depth and the mask, and sampling a texture that is attached to the frame
  // buffer being drawn has no defined result. So this one leaves both out and shares just the two
  // textures the decals change.
  auto decal_frame_buffer =
      TESMO_TRY(server.create_frame_buffer(std::nullopt, {Attachment::color(diffuse), Attachment::color(normal)}));
  auto tester = TESMO_TRY(OcclusionTester::create(server, width, height));

  GBuffer out(std::move(tester));
  out.frame_buffer_ = std::move(frame_buffer);
  out.decal_frame_buffer_ = std::move(decal_frame_buffer);
  out.render_pass_name_ = ImmutableString("GBuffer");
  // Clamped before the cast, so a huge size cannot turn into a negative one.
  out.width_ = static_cast<std::int32_t>(std::min<std::size_t>(width, INT32_MAX));
  out.height_ = static_cast<std::int32_t>(std::min<std::size_t>(height, INT32_MAX));
  return out;
}

// create() attaches a depth-stencil, so its absence is a broken invariant and stops the program
// rather than being returned as an error.
const std::shared_ptr<GpuTexture>& GBuffer::depth() const {
  const auto& attachment = frame_buffer_->depth_attachment();
  if (!attachment) fatal("The G-buffer lost its depth-stencil attachment.");
  return attachment->texture;
}
const std::shared_ptr<GpuTexture>& GBuffer::diffuse_texture() const {
  return frame_buffer_->color_attachments().at(DIFFUSE).texture;
}
const std::shared_ptr<GpuTexture>& GBuffer::normal_texture() const {
  return frame_buffer_->color_attachments().at(NORMAL).texture;
}
const std::shared_ptr<GpuTexture>& GBuffer::ambient_texture() const {
  return frame_buffer_->color_attachments().at(AMBIENT).texture;
}
const std::shared_ptr<GpuTexture>& GBuffer::material_texture() const {
  return frame_buffer_->color_attachments().at(MATERIAL).texture;
}
const std::shared_ptr<GpuTexture>& GBuffer::decal_mask_texture() const {
  return frame_buffer_->color_attachments().at(DECAL_MASK).texture;
}

Result<RenderPassStatistics, FrameworkError> GBuffer::fill(const GBufferRenderContext& context) {
  auto scope = context.server.begin_scope("GBuffer");
  const bool culling = context.quality_settings.use_occlusion_culling;
  // Must come before the lookup below, which reads the cells this call updates.
  if (culling) occlusion_tester_.merge_results(context.graph);

  const IRect viewport{0, 0, width_, height_};
  frame_buffer_->clear(viewport, Rgba8{0, 0, 0, 0}, 1.0f, 0);

  // The results are kept by the grid cell the observer stands in. A null pointer, as with culling
  // off, means that no instance is filtered out.
  const NodeSeen* seen =
      culling ? quantized_grid_lookup(occlusion_tester_.cells(), context.observer.observer_position) : nullptr;

  const Vector3 light_position(0.0f);
  const BundleRenderContext bundle_context{
      .texture_cache = context.texture_cache,
      .render_pass_name = render_pass_name_,
      .frame_buffer = *frame_buffer_,
      .uniform_memory_allocator = context.uniform_memory_allocator,
      .texture_cache_argument = context.resource_manager,
      .light_position = light_position,
      .fallback_resources = context.renderer_resources,
      .viewport = viewport,
      .scene_depth = nullptr,
      .ambient_light = Color{255, 255, 255, 255},
      .use_pom = context.quality_settings.use_parallax_mapping,
      // The storage runs from the farthest to the nearest; drawn the other way round, most
      // hidden fragments fail the depth test before they are shaded.
      .walk = context.quality_settings.shortcuts.nearest_first ? BundleWalk::NearestFirst : BundleWalk::Stored,
  };
  auto deferred_only = [](const RenderDataBundle& bundle) { return bundle.render_path == RenderPath::Deferred; };
  // A node without an entry is drawn: one not yet tested from this cell must not vanish. Only an
  // entry that says false hides it. The lambda follows `seen` unchecked, so it is made the filter
  // just when `seen` is not null.
  auto not_hidden = [seen](const SurfaceInstanceData& instance) {
    auto it = seen->find(instance.node_handle);
    return it == seen->end() || it->second;
  };
  std::optional<InstanceFilter> instance_filter;
  if (seen) instance_filter.emplace(not_hidden);
  RenderPassStatistics statistics = TESMO_TRY(context.bundle_storage.draw_bundles(
      context.server, context.geometry_cache, context.shader_cache, bundle_context, deferred_only, instance_filter));

  if (culling) {
    // The handles come from the whole storage and not from the filtered draw, so a node hidden in
    // this fill is still tested and can come back.
    const std::vector<Handle<Node>> handles = instance_node_handles(context.bundle_storage);
    TESMO_TRY_VOID(occlusion_tester_.run_test(context.server, handles, context.observer.observer_position,
                                              context.observer.view_projection_matrix, context.graph, *frame_buffer_,
                                              context.renderer_resources, context.uniform_buffer_cache));
  }

  auto decals = TESMO_TRY(draw_decals(context));
  statistics += decals;
  return statistics;
}

// Each decal is its unit cube drawn over the finished geometry. The shader gets the inverses of
// the view-projection and of the decal's world matrix, which lead from a pixel's depth back to the
// world and on into the cube.
Result<RenderPassStatistics, FrameworkError> GBuffer::draw_decals(const GBufferRenderContext& context) {
  RenderPassStatistics statistics;
  const RendererResources& resources = context.renderer_resources;
  const Matrix4 inv_view_proj = plain_inverse_or_zero(context.observer.view_projection_matrix);
  const std::shared_ptr<GpuTexture>& scene_depth = depth();
  const std::shared_ptr<GpuTexture>& decal_mask = decal_mask_texture();
  const Vector2 resolution(static_cast<float>(width_), static_cast<float>(height_));
  const IRect viewport{0, 0, width_, height_};
  static const ImmutableString PRIMARY("Primary");

  // The fallback serves both a decal with no texture set and one whose texture the cache cannot
  // give now, so the decal is drawn either way.
  auto texture_or = [&](const std::optional<TextureResource>& texture,
                        const std::shared_ptr<GpuTexture>& fallback) -> BindingTexture {
    if (texture) {
      if (const TextureCacheEntry* entry =
              context.texture_cache.get(context.server, context.resource_manager, *texture))
        return {entry->gpu_texture, entry->gpu_sampler};
    }
    return {fallback, resources.linear_clamp_sampler};
  };

  // Decals are drawn in the pool's order, so where two overlap the later one in the pool lands on
  // top.
  for (auto [handle, node] : context.graph.pool().iter()) {
    const Decal* decal = node.template cast<Decal>();
    if (!decal) continue;
    const Matrix4& world = decal->base.global_transform();
    const Matrix4 world_view_projection = context.observer.view_projection_matrix * world;
    // Done before the textures are looked up, so a decal out of view costs no request to the cache
    // either.
    if (unit_cube_outside_clip_volume(world_view_projection)) continue;
    const Matrix4 inv_world_decal = plain_inverse_or_zero(world);
    const BindingTexture diffuse = texture_or(*decal->diffuse_texture(), resources.white_dummy);
    const BindingTexture normal = texture_or(*decal->normal_texture(), resources.normal_dummy);
    const Vector4 color = pass_helpers::linear_color(*decal->color());
    const auto layer = static_cast<std::uint32_t>(*decal->layer());

    const auto properties = sorted_by_name_hash<NamedProperty>({
        {ImmutableString("worldViewProjection"), world_view_projection},
        {ImmutableString("invViewProj"), inv_view_proj},
        {ImmutableString("invWorldDecal"), inv_world_decal},
        {ImmutableString("resolution"), resolution},
        {ImmutableString("color"), color},
        {ImmutableString("layerIndex"), layer},
    });
    // The depth is read unfiltered because a blend of two neighbours' depths at an outline would
    // give a point on neither surface.
    const auto bindings = sorted_by_name_hash<NamedBinding>({
        NamedBinding::texture(ImmutableString("sceneDepth"), scene_depth, resources.nearest_clamp_sampler),
        NamedBinding::texture(ImmutableString("diffuseTexture"), diffuse.texture, diffuse.sampler),
        NamedBinding::texture(ImmutableString("normalTexture"), normal.texture, normal.sampler),
        NamedBinding::texture(ImmutableString("decalMask"), decal_mask, resources.nearest_clamp_sampler),
        NamedBinding::group(ImmutableString("properties"), properties),
    });
    auto drawn =
        TESMO_TRY(resources.shaders.decal.draw_pass(1, PRIMARY, *decal_frame_buffer_, *resources.cube, viewport,
                                                    bindings, context.uniform_buffer_cache, ElementRange::all()));
    statistics.draw_calls += 1;
    statistics.triangles_rendered += drawn.triangles;
  }
  return statistics;
}

}  // namespace tesmo
