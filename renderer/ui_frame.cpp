/*
 * Draws user interfaces, either over the backbuffer or into a texture that an interface names as
 * its render target. The pass walks the container, leaves out interfaces that need no drawing or
 * whose target is still loading, and hands each of the others to render_ui. That method keeps one
 * frame buffer per target in buffers_, rebuilding it when the target's size or pixel format
 * changes, and after drawing registers the color texture in the texture cache under the target
 * resource. An error from any step ends the pass at once, leaving later interfaces undrawn.
 */
#include "renderer/ui_frame.hpp"

#include <fmt/format.h>

#include <cmath>
#include <limits>
#include <vector>

#include "core/log.hpp"
#include "core/math/saturating.hpp"
#include "graphics/frame_buffer.hpp"
#include "graphics/server.hpp"
#include "renderer/cache/texture_cache.hpp"
#include "renderer/ui_renderer.hpp"
#include "scene/render_data.hpp"
#include "ui/user_interface.hpp"

namespace tesmo {

namespace {

std::uint64_t target_key(const TextureResource& target) { return resource_identity_word(target.untyped()); }

FrameworkError invalid_target() { return FrameworkError::custom("invalid render target state"); }

// Holds copies of the target's size and format, so that the resource need not stay locked during
// the GPU work.
struct TargetShape {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  PixelKind pixel_kind = PixelKind::RGBA8;
};

}  // namespace

Result<std::shared_ptr<GpuFrameBuffer>, FrameworkError> create_ui_frame_textures(GraphicsServer& server, float width,
                                                                                 float height, PixelKind pixel_kind) {
  // Converting an out-of-range float to an integer is undefined in C++, so the sizes go through
  // the saturating helper. Color and depth-stencil share the result and so always match in size.
  const std::uint32_t w = saturating_u32(width), h = saturating_u32(height);
  GpuTextureDescriptor color;
  color.name = "UiFbTexture";
  color.kind = GpuTextureKind::rectangle(w, h);
  color.pixel_kind = pixel_kind;
  color.mip_count = 1;
  color.base_level = 0;
  color.max_level = 1000;
  auto color_texture = TESMO_TRY(server.create_texture(color));
  auto depth_stencil = TESMO_TRY(server.create_2d_render_target("UiDepthStencil", PixelKind::D24S8, w, h));
  std::vector<Attachment> colors{Attachment::color(std::move(color_texture))};
  return server.create_frame_buffer(Attachment::depth_stencil(std::move(depth_stencil)), std::move(colors));
}

// Gives null for a target that has not been drawn yet. The caller gets shared ownership, so its
// buffer survives a later replacement in the map.
std::shared_ptr<GpuFrameBuffer> UiFrameBuffers::find(const TextureResource& target) const {
  auto it = buffers_.find(target_key(target));
  return it == buffers_.end() ? nullptr : it->second;
}

Result<void, FrameworkError> UiFrameBuffers::render_ui(const UiFrameContext& context, const UiRenderInfo& info,
                                                       RenderPassStatistics& geometry) {
  ScopedDebugGroup scope =
      context.server.begin_scope(fmt::format("UI {:#x}", reinterpret_cast<std::uintptr_t>(&info.ui)));

  // The backbuffer is the default. From here on, a non-null target_buffer is what tells drawing
  // into a texture apart from drawing to the backbuffer.
  GpuFrameBuffer* frame_buffer = &context.backbuffer;
  std::shared_ptr<GpuFrameBuffer> target_buffer;
  float frame_width = static_cast<float>(context.frame_width);
  float frame_height = static_cast<float>(context.frame_height);
  if (info.render_target) {
    TargetShape shape;
    {
      HeaderGuard header = info.render_target->untyped().lock();
      // A null data pointer casts to null, so a resource without data, one of another type and a
      // texture that is not a rectangle all end in the same error below.
      const auto* texture = dynamic_cast<const Texture*>(header->state.data());
      const auto* rectangle = texture ? std::get_if<TextureKind::Rectangle>(&texture->kind) : nullptr;
      if (!rectangle) return Err{invalid_target()};
      shape = {rectangle->width, rectangle->height, gpu_pixel_kind(texture->pixel_kind)};
    }
    frame_width = static_cast<float>(shape.width);
    frame_height = static_cast<float>(shape.height);

    const std::uint64_t key = target_key(*info.render_target);
    auto it = buffers_.find(key);
    if (it != buffers_.end()) {
      const std::shared_ptr<GpuTexture>& color = it->second->color_attachments().at(0).texture;
      const GpuTextureKind kind = color->kind();
      // Checked before width and height are read, since those describe a rectangle.
      if (kind.type != GpuTextureKind::Type::Rectangle)
        return Err{FrameworkError::custom("ui can be rendered only in rectangle texture!")};
      // The stored texture was sized through the same float conversion, so a width too large for a
      // float to hold exactly rounds alike on both sides and does not force a rebuild each frame.
      // A target going from 256x256 to 512x256 gets a new buffer under its old key; if that
      // creation fails, the old entry stays.
      if (kind.width != saturating_u32(frame_width) || kind.height != saturating_u32(frame_height) ||
          color->pixel_kind() != shape.pixel_kind)
        it->second = TESMO_TRY(create_ui_frame_textures(context.server, frame_width, frame_height, shape.pixel_kind));
    } else {
      auto made = TESMO_TRY(create_ui_frame_textures(context.server, frame_width, frame_height, shape.pixel_kind));
      // Inserted only once creation has succeeded, so the map never holds a null buffer, which the
      // branch above would dereference.
      it = buffers_.emplace(key, std::move(made)).first;
    }
    target_buffer = it->second;
    frame_buffer = target_buffer.get();
  }

  const IRect viewport{0, 0, saturating_i32(frame_width), saturating_i32(frame_height)};
  // Only a texture target is cleared. The backbuffer keeps what was drawn before, and the
  // interface goes on top of it.
  if (target_buffer) {
    const Color& c = info.clear_color;
    frame_buffer->clear(viewport, Rgba8{c.r, c.g, c.b, c.a}, 0.0f, 0);
  }

  // The viewport and frame size here are those of the chosen target, not always those of the
  // window.
  const UiRenderContext render_context{context.server,
                                       *frame_buffer,
                                       info.ui.drawing_context(),
                                       context.renderer_resources,
                                       context.texture_cache,
                                       context.uniform_buffer_cache,
                                       context.shader_cache,
                                       context.uniform_memory_allocator,
                                       info.resource_manager,
                                       viewport,
                                       frame_width,
                                       frame_height};
  geometry += TESMO_TRY(context.ui_renderer.render(render_context));

  // Done after each successful draw, not just the first, so that a rebuilt color texture reaches
  // the cache too.
  if (target_buffer)
    TESMO_TRY_VOID(context.texture_cache.register_texture(context.server, *info.render_target,
                                                          target_buffer->color_attachments().at(0).texture));
  return {};
}

Result<void, FrameworkError> UiFrameBuffers::render_user_interfaces(const UiFrameContext& context,
                                                                    ui::UiContainer& interfaces,
                                                                    const ResourceManager& resource_manager,
                                                                    RenderPassStatistics& geometry) {
  for (const auto handle : interfaces.handles()) {
    ui::UserInterface* ui = interfaces.try_get_mut(handle);
    // An interface that is not drawn on demand is drawn on each call; one that is waits for a
    // redraw request.
    if (!ui || (ui->draw_on_demand() && !ui->need_redraw())) continue;
    // A target that is still loading is no fault of the frame: the interface waits for it.
    if (const auto& target = ui->render_target(); target && target->untyped().is_loading()) {
      // The key is derived from the target, so the message is logged once per target and not on
      // every frame of the wait.
      Log::err_once(fx_mix(target_key(*target), 0x5549),
                    fmt::format("The render target {} of a user interface is still loading; the interface is not "
                                "drawn until it is loaded.",
                                target->resource_uuid().to_string()));
      continue;
    }
    // Placed after the loading check, so a waiting interface keeps its request, and before
    // drawing, so a request raised while drawing is not wiped out.
    ui->clear_redraw_request();
    // The opaque white clear color matters only when the interface has a render target.
    TESMO_TRY_VOID(render_ui(context, {*ui, resource_manager, ui->render_target(), Color(255, 255, 255, 255)}, geometry));
  }
  return {};
}

}  // namespace tesmo
