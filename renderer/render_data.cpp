/*
 * Builds and replaces the set of GPU targets that belongs to one frame size. Creation turns the
 * float size into whole pixels, makes the objects as locals and moves them into a container once
 * all of them exist, so a failure on the way returns an error and never a half-filled container. A
 * resize check takes the G-buffer's size as the size of the whole set. The texture getters read a
 * texture back from its frame buffer, so no second reference has to be kept in step.
 */
#include "renderer/render_data.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include <fmt/format.h>

#include "core/fatal.hpp"
#include "core/float_text.hpp"
#include "core/log.hpp"

namespace tesmo {

namespace {

std::int32_t truncated_i32(float v) {
  if (std::isnan(v)) return 0;
  if (v >= 2147483648.0f) return std::numeric_limits<std::int32_t>::max();
  if (v <= -2147483648.0f) return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(v);
}

// Makes an eight-bit colour texture without initial contents. The kind is a parameter because the
// LDR frame may be a cube, while the temporary targets are rectangles.
Result<std::shared_ptr<GpuTexture>, FrameworkError> ldr_texture(GraphicsServer& server, std::string_view name,
                                                               GpuTextureKind kind) {
  return server.create_texture(GpuTextureDescriptor{.name = std::string(name),
                                                    .kind = kind,
                                                    .pixel_kind = PixelKind::RGBA8,
                                                    .mip_count = 1,
                                                    .data = std::nullopt,
                                                    .base_level = 0,
                                                    .max_level = 1000});
}

}  // namespace

std::size_t size_component(float value) {
  // Written as a negated comparison so that NaN, for which every comparison is false, also ends
  // here.
  if (!(value > 0.0f)) return 0;
  // The type's maximum rounds up to a power of two as a float, which is already out of range for
  // the cast, hence >= and not >.
  if (value >= static_cast<float>(std::numeric_limits<std::size_t>::max()))
    return std::numeric_limits<std::size_t>::max();
  return static_cast<std::size_t>(value);
}

Result<RenderDataContainer, FrameworkError> RenderDataContainer::create(GraphicsServer& server, float width_f,
                                                                        float height_f, bool is_cube,
                                                                        float ssao_radius) {
  const std::size_t width = size_component(width_f), height = size_component(height_f);
  // The sides are compared after truncation, so 512.2 by 512.9 counts as a square of 512.
  if (is_cube && width != height)
    fatal(fmt::format("A cube render target must be square, but its sides are {} and {}.", width, height));

  // This one depth-stencil texture is attached to the HDR, the LDR and both temporary frame
  // buffers, so depth and stencil written through one of them are there for passes that draw into
  // another.
  auto depth_stencil =
      TESMO_TRY(server.create_2d_render_target("ObserverDepthStencil", PixelKind::D24S8, width, height));
  auto hdr = TESMO_TRY(server.create_2d_render_target("ObserverHdrFrame", PixelKind::RGBA16F, width, height));
  auto hdr_frame_buffer =
      TESMO_TRY(server.create_frame_buffer(Attachment::depth_stencil(depth_stencil), {Attachment::color(hdr)}));
  auto ldr = TESMO_TRY(ldr_texture(server, "LdrFrameTexture",
                                   is_cube ? GpuTextureKind::cube(width) : GpuTextureKind::rectangle(width, height)));
  auto ldr_frame_buffer =
      TESMO_TRY(server.create_frame_buffer(Attachment::depth_stencil(depth_stencil), {Attachment::color(ldr)}));
  auto edge_stencil = TESMO_TRY(server.create_2d_render_target("FxaaEdgeStencil", PixelKind::D24S8, width, height));
  auto fxaa_frame_buffer =
      TESMO_TRY(server.create_frame_buffer(Attachment::depth_stencil(edge_stencil), {Attachment::color(ldr)}));

  auto irradiance = TESMO_TRY(EnvironmentMapIrradianceConvolution::create(server, 32));
  // The sizes are capped before the narrowing cast, which would otherwise wrap: with a 64-bit
  // size, 2^32 + 1 would become 1.
  auto ssao =
      TESMO_TRY(SsaoRenderer::create(server, static_cast<std::uint32_t>(std::min<std::size_t>(width, UINT32_MAX)),
                                     static_cast<std::uint32_t>(std::min<std::size_t>(height, UINT32_MAX))));
  auto gbuffer = TESMO_TRY(GBuffer::create(server, width, height));
  auto hdr_renderer = TESMO_TRY(HdrRenderer::create(server, width, height));

  std::shared_ptr<GpuFrameBuffer> temps[2];
  for (auto& temp : temps) {
    auto texture = TESMO_TRY(ldr_texture(server, "LdrTempTexture", GpuTextureKind::rectangle(width, height)));
    auto frame_buffer = TESMO_TRY(
        server.create_frame_buffer(Attachment::depth_stencil(depth_stencil), {Attachment::color(std::move(texture))}));
    temp = std::move(frame_buffer);
  }

  // Has to come before the next line, which moves the SSAO state into the container and leaves
  // this local unfit for use.
  ssao.set_radius(ssao_radius);
  // From here on no step returns an error. The specular convolution is not made here and starts
  // empty.
  RenderDataContainer out(std::move(gbuffer), std::move(hdr_renderer), std::move(ssao), std::move(irradiance));
  out.depth_stencil_ = std::move(depth_stencil);
  out.hdr_frame_buffer_ = std::move(hdr_frame_buffer);
  out.ldr_frame_buffer_ = std::move(ldr_frame_buffer);
  out.ldr_temp_[0] = std::move(temps[0]);
  out.ldr_temp_[1] = std::move(temps[1]);
  out.fxaa_frame_buffer_ = std::move(fxaa_frame_buffer);
  out.statistics = {};
  out.need_recalculate_convolution = true;
  return out;
}

Result<void, FrameworkError> RenderDataContainer::recreate_if_resized(Handle<Scene> scene, GraphicsServer& server,
                                                                      RenderDataContainer& container, float width,
                                                                      float height, bool is_cube) {
  // Truncation keeps fractional changes from causing a rebuild: 1280.9 against a G-buffer of width
  // 1280 is no change.
  const std::int32_t w = truncated_i32(width), h = truncated_i32(height);
  if (w == container.gbuffer_.width() && h == container.gbuffer_.height()) return {};
  Log::info(fmt::format(
      "Associated scene rendering data was re-created for {}:{} ({}), because render frame size was changed. "
      "Old is {}x{}, new {}x{}!",
      scene.index, scene.generation, "tesmo_impl::scene::Scene", container.gbuffer_.width(),
      container.gbuffer_.height(), positional_text(width), positional_text(height)));
  // The new set is complete before the old one is replaced, so both exist together for a moment
  // and GPU memory must hold the two. Code that copied a texture pointer from the old container
  // keeps that old texture alive, and must ask again to get the new one.
  auto fresh = TESMO_TRY(create(server, width, height, is_cube, container.ssao_renderer_.radius));
  container = std::move(fresh);
  return {};
}

const std::shared_ptr<GpuTexture>& RenderDataContainer::hdr_frame_texture() const {
  return hdr_frame_buffer_->color_attachments()[0].texture;
}
const std::shared_ptr<GpuTexture>& RenderDataContainer::ldr_frame_texture() const {
  // Readers outside the renderer take the tone-mapped frame from here.
  if (ldr_frame_buffer_->color_attachments().empty()) fatal("The LDR frame buffer has no colour attachment");
  return ldr_frame_buffer_->color_attachments()[0].texture;
}
// The index must be 0 or 1; it is not checked.
const std::shared_ptr<GpuTexture>& RenderDataContainer::ldr_temp_texture(std::size_t i) const {
  return ldr_temp_[i]->color_attachments()[0].texture;
}

}  // namespace tesmo
