#include "renderer/bloom/bloom_blur.hpp"

#include "graphics/server.hpp"
#include "renderer/cache/material_binding.hpp"
#include "renderer/frame_matrix.hpp"
#include "renderer/renderer_resources.hpp"

namespace tesmo {

Result<std::shared_ptr<GpuFrameBuffer>, FrameworkError> create_hdr_frame_buffer(GraphicsServer& server, std::string_view name, std::size_t width,
                                                  std::size_t height) {
  auto texture = server.create_2d_render_target(name, PixelKind::RGBA16F, width, height);
  if (texture.is_err()) return Err{texture.error()};
  return server.create_frame_buffer(std::nullopt, {Attachment::color(std::move(texture).value())});
}

Result<BloomBlur, FrameworkError> BloomBlur::create(GraphicsServer& server, std::size_t width, std::size_t height) {
  BloomBlur out;
  auto h = create_hdr_frame_buffer(server, "HBlur", width, height);
  if (h.is_err()) return Err{h.error()};
  auto v = create_hdr_frame_buffer(server, "VBlur", width, height);
  if (v.is_err()) return Err{v.error()};
  auto bloom = create_hdr_frame_buffer(server, "Bloom", width, height);
  if (bloom.is_err()) return Err{bloom.error()};
  out.blur = GaussianBlur{std::move(h).value(), std::move(v).value(), width, height};
  out.framebuffer = std::move(bloom).value();
  out.width = width;
  out.height = height;
  return out;
}

const std::shared_ptr<GpuTexture>& BloomBlur::result() const {
  return blur.v_framebuffer->color_attachments()[0].texture;
}

Result<RenderPassStatistics, FrameworkError> BloomBlur::render(GraphicsServer& server,
                                                               const std::shared_ptr<GpuTexture>& hdr_frame,
                                                               float threshold,
                                                               UniformBufferCache& uniform_buffer_cache,
                                                               const RendererResources& resources) {
  static const ImmutableString PRIMARY("Primary");
  RenderPassStatistics statistics;
  auto scope = server.begin_scope("Bloom");
  const IRect viewport{0, 0, static_cast<std::int32_t>(width), static_cast<std::int32_t>(height)};
  const Matrix4 frame_matrix = make_orthographic(viewport);
  {
    const auto properties = sorted_by_name_hash<NamedProperty>(
        {{ImmutableString("worldViewProjection"), frame_matrix}, {ImmutableString("threshold"), threshold}});
    const auto bindings = sorted_by_name_hash<NamedBinding>(
        {NamedBinding::texture(ImmutableString("hdrSampler"), hdr_frame, resources.nearest_clamp_sampler),
         NamedBinding::group(ImmutableString("properties"), properties)});
    auto drawn = resources.shaders.bloom.draw_pass(1, PRIMARY, *framebuffer, *resources.quad, viewport, bindings,
                                                   uniform_buffer_cache, ElementRange::all());
    if (drawn.is_err()) return Err{drawn.error()};
    statistics += {1, drawn.value().triangles};
  }
  auto blur_scope = server.begin_scope("GaussianBlur");
  const IRect blur_viewport{0, 0, static_cast<std::int32_t>(blur.width), static_cast<std::int32_t>(blur.height)};
  const Matrix4 blur_matrix = make_orthographic(blur_viewport);
  const Vector2 pixel_size(1.0f / static_cast<float>(blur.width), 1.0f / static_cast<float>(blur.height));
  struct Step {
    const std::shared_ptr<GpuFrameBuffer>& source;
    GpuFrameBuffer& target;
    bool horizontal;
  };
  for (const Step& step : {Step{framebuffer, *blur.h_framebuffer, true}, Step{blur.h_framebuffer, *blur.v_framebuffer, false}}) {
    const auto properties = sorted_by_name_hash<NamedProperty>({{ImmutableString("worldViewProjection"), blur_matrix},
                                                                {ImmutableString("pixelSize"), pixel_size},
                                                                {ImmutableString("horizontal"), step.horizontal}});
    const auto bindings = sorted_by_name_hash<NamedBinding>(
        {NamedBinding::texture(ImmutableString("image"), step.source->color_attachments()[0].texture,
                               resources.nearest_clamp_sampler),
         NamedBinding::group(ImmutableString("properties"), properties)});
    auto drawn = resources.shaders.gaussian_blur.draw_pass(1, PRIMARY, step.target, *resources.quad, blur_viewport,
                                                           bindings, uniform_buffer_cache, ElementRange::all());
    if (drawn.is_err()) return Err{drawn.error()};
    statistics += {1, drawn.value().triangles};
  }
  return statistics;
}

}  // namespace tesmo
