/*
 * Turns the drawing output of one interface into draw calls. The render call refills both geometry
 * buffers, then goes through the commands twice: the first pass writes the uniform blocks of each
 * command into the shared uniform memory, which is uploaded in one go, and the second binds those
 * blocks with the textures and draws. The results of the first pass are matched to the second by
 * command index, so the two must stay in step. A command whose material is not ready or whose
 * values are not finite is skipped, while a missing render pass or a graphics error ends the call.
 */
#include "renderer/ui_renderer.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <optional>
#include <variant>
#include <vector>

#include "core/hash.hpp"
#include "core/log.hpp"
#include "core/math/saturating.hpp"
#include "graphics/frame_buffer.hpp"
#include "graphics/geometry_buffer.hpp"
#include "graphics/server.hpp"
#include "material/material_data.hpp"
#include "renderer/cache/material_binding.hpp"
#include "renderer/cache/shader_cache.hpp"
#include "renderer/cache/texture_cache.hpp"
#include "renderer/cache/uniform_memory.hpp"
#include "renderer/renderer_resources.hpp"
#include "scene/render_data.hpp"
#include "texture/texture_resource.hpp"
#include "ui/draw.hpp"
#include "ui/font.hpp"

namespace tesmo {

namespace {

// triangle_indices reinterprets one type as the other without copying, so a change to the size of
// either must stop the build.
static_assert(sizeof(TriangleDefinition) == sizeof(TriangleIndices));

// These names are built on the first call and then shared, so comparing them while drawing
// constructs no new string.
const ImmutableString& widget_data_name() {
  static const ImmutableString name("tesmo_widgetData");
  return name;
}
const ImmutableString& widget_texture_name() {
  static const ImmutableString name("tesmo_widgetTexture");
  return name;
}
const ImmutableString& forward_pass_name() {
  static const ImmutableString name("Forward");
  return name;
}
const ImmutableString& clip_pass_name() {
  static const ImmutableString name("Clip");
  return name;
}

// The span points into the vector and is good only until the vector changes; callers hand it
// straight to the geometry buffer.
std::span<const TriangleIndices> triangle_indices(const std::vector<TriangleDefinition>& triangles) {
  return {reinterpret_cast<const TriangleIndices*>(triangles.data()), triangles.size()};
}

// The byte count uses the same sizeof(ui::Vertex) that create gives as the vertex stride, so
// buffer and data agree.
std::span<const std::uint8_t> vertex_bytes(const std::vector<ui::Vertex>& vertices) {
  return {reinterpret_cast<const std::uint8_t*>(vertices.data()), vertices.size() * sizeof(ui::Vertex)};
}

bool finite(const Vector2& v) { return std::isfinite(v.x) && std::isfinite(v.y); }

// Whether every vertex the triangles of a range use has a finite position; `finite_vertices`
// holds one flag per vertex.
bool range_is_finite(const std::vector<TriangleDefinition>& triangles, ui::TriangleRange range,
                     const std::vector<bool>& finite_vertices) {
  // An empty flag list means every vertex is finite, so each index then passes. An index beyond
  // the flags is ignored, a range running past the triangle list is cut at its end, and an empty
  // range counts as finite.
  for (std::uint32_t t = range.start; t < range.end && t < triangles.size(); ++t)
    for (std::uint32_t index : triangles[t].indices)
      if (index < finite_vertices.size() && !finite_vertices[index]) return false;
  return true;
}

// The data of a locked resource when it is loaded and of the type asked for.
template <class T>
const T* usable(const ResourceDataRef<T>& locked) {
  // The cast gives null both for absent data and for data of another type. The pointer belongs to
  // the locked resource, so callers keep the data_ref in a local for as long as they use it.
  return dynamic_cast<const T*>(locked.header().state.data());
}

// The blocks written for one command: binding point and location of each property group.
struct CommandBlocks {
  // Entries from `size` onward are not read by find. write_command_blocks checks the group count
  // before filling, so the array cannot overrun.
  std::array<MaterialBlock, MAX_UI_COMMAND_BLOCKS> items;
  std::size_t size = 0;
  // The material and its shader were loaded when the blocks were written and within the fixed
  // capacities. A command whose material finishes loading later in the call is left for the
  // next frame rather than drawn without its blocks.
  bool ready = false;

  // The pointer leads into this object and lives no longer than it does. Null means no block was
  // written for the binding, as for a group without members.
  const UniformBlockLocation* find(std::uint64_t binding) const {
    for (std::size_t i = 0; i < size; ++i)
      if (items[i].binding == binding) return &items[i].location;
    return nullptr;
  }
};

// The once-only capacity messages are keyed by the material and which capacity it exceeds.
std::uint64_t capacity_key(const MaterialResource& material, std::uint64_t which) {
  // The values of `which` in use are 1 for too many property groups, 2 for too many resources, 3
  // for a group value that is not finite and 4 for a vertex that is not finite. A new message
  // needs a number of its own, or one would silence the other.
  return fx_mix(fx_mix(resource_identity_word(material.untyped()), 0x5549), which);
}

// Step one of a command: every property group of its material's shader written into uniform
// memory, the widget block among them.
CommandBlocks write_command_blocks(const ui::Command& command, const Matrix4& projection, const UiRenderContext& context) {
  // `ready` starts out false, so each early return below leaves the command to be skipped by the
  // draw loop.
  CommandBlocks out;
  auto locked_material = command.material.data_ref();
  const Material* material = usable(locked_material);
  if (!material) return out;
  auto locked_shader = material->shader.data_ref();
  const Shader* shader = usable(locked_shader);
  if (!shader) return out;

  const auto& resources = shader->definition.resources;
  std::size_t groups = 0;
  // Adds one for each resource that is not a texture: three textures and two property groups give
  // 2 here, while resources.size() is 5.
  for (const ShaderResourceDefinition& definition : resources) groups += !definition.is_texture();
  if (groups > MAX_UI_COMMAND_BLOCKS || resources.size() > MAX_RESOURCE_BINDINGS) {
    Log::err_once(capacity_key(command.material, groups > MAX_UI_COMMAND_BLOCKS ? 1 : 2),
                  fmt::format("Shader {} of an interface material has {} property groups and {} resources; at most {} "
                              "and {} can be drawn. Its commands are skipped.",
                              shader->definition.name, groups, resources.size(), MAX_UI_COMMAND_BLOCKS,
                              MAX_RESOURCE_BINDINGS));
    return out;
  }
  // Set before the loop so that a shader without property groups still counts as ready.
  out.ready = true;

  for (const ShaderResourceDefinition& definition : resources) {
    if (definition.is_texture()) continue;
    UniformBlockLocation location;
    bool finite = true;
    // The widget block is filled from the command itself; the other groups take their values from
    // the material's bindings.
    if (definition.name == widget_data_name().view()) {
      UniformStagingBlock<2048> block;
      write_widget_block(block, command, projection, context.frame_width, context.frame_height);
      location = context.uniform_memory_allocator.allocate(block);
      finite = block.finite();
    } else {
      PropertyGroupBlock block;
      write_material_property_group(block, definition, material->resource_bindings);
      // A group without members has no block to bind.
      if (block.empty()) continue;
      location = context.uniform_memory_allocator.allocate(block);
      finite = block.finite();
    }
    // One value that is not finite withdraws the whole command, even when earlier groups were
    // already written. Space allocated for them stays unused, as the draw loop does not look at
    // blocks that are not ready.
    if (!finite) {
      Log::err_once(capacity_key(command.material, 3),
                    fmt::format("A command of an interface drawn with shader {} was skipped: a value of its group {} "
                                "is not a finite number.",
                                shader->definition.name, definition.name));
      out.ready = false;
      return out;
    }
    // Stored under the binding point, which is how the draw loop finds the location again from the
    // program's resource list.
    out.items[out.size++] = {definition.binding, location};
  }
  return out;
}

ResourceBinding white_binding(const RendererResources& resources, std::uint32_t unit) {
  return ResourceBinding::make_texture(resources.white_dummy, resources.linear_wrap_sampler, unit);
}

// When the cache has no entry to give, the unit is still bound, with the white texture in place of
// the wanted one.
ResourceBinding texture_binding(const UiRenderContext& context, const TextureResource& texture, std::uint32_t unit) {
  const TextureCacheEntry* entry = context.texture_cache.get(context.server, context.resource_manager, texture);
  if (!entry) return white_binding(context.renderer_resources, unit);
  return ResourceBinding::make_texture(entry->gpu_texture, entry->gpu_sampler, unit);
}

// A glyph page's texture, made again from its pixels when the toolkit marked it modified.
ResourceBinding font_page_binding(const UiRenderContext& context, const ui::FontPageTexture& page_ref,
                                  std::uint32_t unit) {
  // The resource is copied out of the inner scope so that the font's lock is released before the
  // texture cache is asked for it.
  std::optional<TextureResource> texture;
  {
    // Held while the page is read and its texture and flag are changed; the font is looked up
    // through this header, not through a typed reference.
    HeaderGuard header = page_ref.font.untyped().lock();
    auto* font = dynamic_cast<ui::Font*>(header->state.data());
    if (font) {
      auto& atlases = font->atlases_mut();
      auto atlas = atlases.find(page_ref.height_key);
      if (atlas != atlases.end() && page_ref.page_index < atlas->second.pages.size()) {
        ui::FontPage& page = atlas->second.pages[page_ref.page_index];
        // A page that has a texture and is not modified keeps the same resource, so the texture is
        // not rebuilt for every command that prints with it.
        if (!page.texture || page.modified) {
          const std::uint32_t size = font->page_size();
          std::optional<Texture> made =
              Texture::from_bytes(TextureKind::Rectangle{size, size}, TexturePixelKind::R8, page.pixels);
          // If no texture can be made from the pixels, `modified` keeps its value and an older
          // texture, if there is one, goes on being used. The next command using the page tries
          // again.
          if (made) {
            // One level only, and glyphs at the page's edge must not pick up the opposite edge.
            made->minification_filter = TextureMinificationFilter::Linear;
            made->s_wrap_mode = TextureWrapMode::ClampToEdge;
            made->t_wrap_mode = TextureWrapMode::ClampToEdge;
            // A rebuilt page gets a new resource under a fresh id; the pixels of the old resource
            // are left as they were.
            page.texture = TextureResource::adopt(
                UntypedResource::new_ok(Uuid::new_v4(), ResourceKind::Embedded, std::make_unique<Texture>(std::move(*made))));
            page.modified = false;
          }
        }
        texture = page.texture;
      }
    }
  }
  // Reached when the font is not loaded, has no atlas for the height key, has too few pages, or
  // when no texture could ever be made for the page.
  if (!texture) return white_binding(context.renderer_resources, unit);
  return texture_binding(context, *texture, unit);
}

// A command texture that is neither a resource nor a glyph page falls through to white.
ResourceBinding widget_texture_binding(const UiRenderContext& context, const ui::CommandTexture& texture,
                                       std::uint32_t unit) {
  if (const auto* resource = std::get_if<TextureResource>(&texture)) return texture_binding(context, *resource, unit);
  if (const auto* page = std::get_if<ui::FontPageTexture>(&texture)) return font_page_binding(context, *page, unit);
  return white_binding(context.renderer_resources, unit);
}

// The location must come from this same allocator, since its page number indexes that allocator's
// own buffers. Binding a segment lets many blocks share one buffer.
ResourceBinding segment_binding(const UniformMemoryAllocator& memory, const UniformBlockLocation& location,
                                std::uint32_t binding) {
  return ResourceBinding::make_buffer(memory.page_buffers()[location.page], binding,
                                      BufferDataUsage::use_segment(location.offset, location.size));
}

// The command's clipping shape into the stencil: every pixel it covers once gets 1.
Result<DrawCallStatistics, FrameworkError> draw_clipping_shape(const UiRenderContext& context,
                                                               GeometryBuffer& clipping_buffer,
                                                               const ui::ClippingGeometry& shape,
                                                               const ui::Command& command, const Matrix4& projection) {
  // Only the stencil is cleared, to 0; colour and depth stay. Without this, the shape of an
  // earlier command would still count when this one is tested for the value 1.
  context.frame_buffer.clear(context.viewport, std::nullopt, std::nullopt, 0);
  clipping_buffer.set_buffer_data(0, vertex_bytes(shape.vertex_buffer));
  clipping_buffer.set_triangles(triangle_indices(shape.triangle_buffer));

  const ProgramSet& widget = context.renderer_resources.shaders.widget;
  const RenderPassData* pass = widget.find_pass(clip_pass_name());
  if (!pass) return Err{FrameworkError::custom(fmt::format("No render pass with name {}!", clip_pass_name().text()))};

  // The clip pass supplies just the two matrices. They are put in name-hash order before being
  // written, so a further value has to join the array ahead of the sort.
  static const ImmutableString projection_name("projectionMatrix");
  static const ImmutableString world_name("worldMatrix");
  std::array<NamedProperty, 2> values{NamedProperty{projection_name, projection},
                                      NamedProperty{world_name, command.transform}};
  sort_by_name_hash(std::span<NamedProperty>(values));

  BindingGroup group;
  // `resources` and `resource_info` are parallel: the same index gives a resource's binding and
  // kind in one and its names in the other.
  for (std::size_t i = 0; i < widget.resources.size(); ++i) {
    const ProgramResource& info = widget.resource_info[i];
    if (info.name != widget_data_name()) continue;
    const auto& properties = std::get<shader_resource::PropertyGroup>(widget.resources[i].kind).properties;
    PropertyGroupBlock block;
    write_property_group(block, properties, info.property_names, values);
    // The shared uniform memory was already uploaded before the draw loop began, so this block,
    // written in the middle of the loop, takes a buffer from the uniform buffer cache instead.
    auto buffer = TESMO_TRY(context.uniform_buffer_cache.write(block));
    group.push(ResourceBinding::make_buffer(std::move(buffer), static_cast<std::uint32_t>(widget.resources[i].binding)));
  }
  const ResourceBindGroup groups[] = {{group.bindings()}};
  return context.frame_buffer.draw(clipping_buffer, context.viewport, *pass->program, ui_clip_draw_parameters(), groups,
                                   ElementRange::all());
}

}  // namespace

// Maps x to 2x / width - 1 and y to 1 - 2y / height. In a frame of 800 by 600 the point (400, 150)
// lands at (0, 0.5) and the corner (800, 600) at (1, -1). The matrix is indexed by column first,
// so m[3] is the translation.
Matrix4 ui_projection(float frame_width, float frame_height) {
  Matrix4 m(0.0f);
  m[0][0] = 2.0f / frame_width;
  m[1][1] = -2.0f / frame_height;
  m[2][2] = -1.0f;
  m[3] = Vector4(-1.0f, 1.0f, 0.0f, 1.0f);
  return m;
}

// The lower edge is found from the top and then turned over, because OpenGL measures scissor boxes
// from the bottom. With y 10.5, height 20.2 and a viewport 100 high: 10 + 21 = 31, so the box
// starts at 100 - 31 = 69 and is 21 high.
ScissorBox ui_scissor_box(float x, float y, float width, float height, std::int32_t viewport_height) {
  const float top_to_bottom = std::floor(y) + std::ceil(height);
  const std::int32_t bottom = saturating_i32(top_to_bottom);
  return {saturating_i32(std::floor(x)), viewport_height - bottom, saturating_i32(std::ceil(width)),
          saturating_i32(std::ceil(height))};
}

void write_widget_block(UniformStagingBlockBase& block, const ui::Command& command, const Matrix4& projection,
                        float frame_width, float frame_height) {
  // Slots past the last gradient point stay zero. Both arrays are written at full length whatever
  // the brush, so the members after them keep their offsets.
  Vector4 colors[MAX_UI_GRADIENT_POINTS] = {};
  float stops[MAX_UI_GRADIENT_POINTS] = {};
  Color solid = Color::WHITE;
  Vector2 origin(0.0f), end(0.0f);
  std::int32_t brush_type = 0;
  const std::vector<ui::GradientStop>* points = nullptr;
  // Brush type 0 is a solid colour, 1 a linear and 2 a radial gradient. A gradient leaves the
  // solid colour white, and a radial one leaves `end` at zero because it has just a centre.
  if (const auto* color = std::get_if<Color>(&command.brush.kind)) {
    solid = *color;
  } else if (const auto* linear = std::get_if<ui::LinearGradient>(&command.brush.kind)) {
    brush_type = 1;
    origin = linear->from;
    end = linear->to;
    points = &linear->stops;
  } else if (const auto* radial = std::get_if<ui::RadialGradient>(&command.brush.kind)) {
    brush_type = 2;
    origin = radial->center;
    points = &radial->stops;
  }
  // The widget shader holds 16 points: a longer gradient is drawn with its first 16.
  const std::size_t count = points ? std::min(points->size(), MAX_UI_GRADIENT_POINTS) : 0;
  for (std::size_t i = 0; i < count; ++i) {
    const Color& c = (*points)[i].color;
    // Brings 8-bit channels into the range 0 to 1: 255 becomes 1 and 51 becomes 0.2.
    colors[i] = Vector4(c.r / 255.0f, c.g / 255.0f, c.b / 255.0f, c.a / 255.0f);
    stops[i] = (*points)[i].stop;
  }
  const Rectf& bounds = command.bounds;

  // The order of the pushes is the layout the shader reads, so members may not be moved alone. The
  // matrices and the solid colour take 64 + 48 + 16 = 128 bytes, the two arrays 256 each (a scalar
  // in an array fills 16 bytes), the five vectors 40 and the last four values 16: together 696,
  // which is UI_WIDGET_BLOCK_SIZE.
  block.push_mat4(projection);
  block.push_mat3(command.transform);
  block.push_color(solid);
  block.push_vec4_array(colors, MAX_UI_GRADIENT_POINTS);
  block.push_scalar_array(std::span<const float>(stops), MAX_UI_GRADIENT_POINTS);
  block.push_vec2(origin);
  block.push_vec2(end);
  block.push_vec2(Vector2(frame_width, frame_height));
  block.push_vec2(bounds.position);
  // The shader gets two corners, not a corner and a size: position (10, 20) with size (30, 5) is
  // sent as (10, 20) and (40, 25).
  block.push_vec2(bounds.position + bounds.size);
  block.push_bool(std::holds_alternative<ui::FontPageTexture>(command.texture));
  block.push_float(command.opacity);
  block.push_int(brush_type);
  block.push_int(static_cast<std::int32_t>(count));
}

// The shape must leave its mark in the stencil alone, so colour and depth writes are off. Culling
// is off too, so the winding of its triangles does not matter.
DrawParameters ui_clip_draw_parameters() {
  DrawParameters p;
  p.cull_face = std::nullopt;
  p.color_write = ColorMask{false, false, false, false};
  p.depth_write = false;
  p.depth_test = std::nullopt;
  p.blend = std::nullopt;
  p.scissor_box = std::nullopt;
  // Without a stencil test OpenGL writes no stencil at all: an always-passing one lets the
  // increment reach the buffer.
  p.stencil_test = StencilFunc{CompareFunc::Always, 0, 0xFFFF'FFFF};
  p.stencil_op = StencilOp{StencilAction::Keep, StencilAction::Keep, StencilAction::Incr, 0xFFFF'FFFF};
  return p;
}

DrawParameters ui_command_draw_parameters(const ScissorBox& scissor, bool clipped) {
  DrawParameters p;
  p.cull_face = std::nullopt;
  p.color_write = ColorMask{};
  p.depth_write = false;
  p.depth_test = std::nullopt;
  // Matches the increment of the clip pass: pixels outside the shape hold 0 and fail. A pixel
  // covered by two overlapping triangles of the shape holds 2 and fails as well.
  if (clipped) p.stencil_test = StencilFunc{CompareFunc::Equal, 1, 0xFFFF'FFFF};
  // Ordinary alpha blending: at a source alpha of 0.25 the result is a quarter of the new colour
  // and three quarters of what was there. This depends on the order of the commands.
  p.blend = BlendParameters{{BlendFactor::SrcAlpha, BlendFactor::OneMinusSrcAlpha, BlendFactor::SrcAlpha,
                             BlendFactor::OneMinusSrcAlpha},
                            {BlendMode::Add, BlendMode::Add}};
  p.stencil_op = StencilOp{};
  p.scissor_box = scissor;
  return p;
}

Result<UiRenderer, FrameworkError> UiRenderer::create(GraphicsServer& server) {
  // Both buffers start without vertices or triangles and share the stride of ui::Vertex, so either
  // can be filled from a vertex list of the toolkit as it stands.
  auto make = [&](std::string name, std::vector<AttributeDefinition> attributes) {
    GeometryBufferDescriptor desc;
    desc.name = std::move(name);
    desc.buffers.push_back(VertexBufferDescriptor{BufferUsage::DynamicDraw, std::move(attributes),
                                                  VertexBufferData{sizeof(ui::Vertex), std::nullopt}});
    desc.elements = ElementsDescriptor::of_triangles({});
    desc.usage = BufferUsage::DynamicDraw;
    return server.create_geometry_buffer(desc);
  };
  // Two floats, two floats and four bytes make 8 + 8 + 4 = 20 bytes, the whole vertex.
  auto geometry = TESMO_TRY(make("UiGeometryBuffer", {{0, AttributeKind::Float, 2, false, 0},
                                                      {1, AttributeKind::Float, 2, false, 0},
                                                      {2, AttributeKind::UnsignedByte, 4, true, 0}}));
  // Declares the position alone; the stride steps over the rest of each vertex.
  auto clipping = TESMO_TRY(make("UiClippingGeometryBuffer", {{0, AttributeKind::Float, 2, false, 0}}));
  return UiRenderer(std::move(geometry), std::move(clipping));
}

Result<RenderPassStatistics, FrameworkError> UiRenderer::render(const UiRenderContext& context) {
  const ui::DrawingContext& drawing = context.drawing_context;
  geometry_buffer_->set_buffer_data(0, vertex_bytes(drawing.vertex_buffer()));
  geometry_buffer_->set_triangles(triangle_indices(drawing.triangle_buffer()));

  RenderPassStatistics statistics;
  // A target without area has no projection; there is nothing to see in it either.
  if (!(context.frame_width > 0.0f) || !(context.frame_height > 0.0f)) return statistics;
  // Both sizes are above zero here, and a NaN has failed the negated comparisons too, so the
  // projection never divides by zero.
  const Matrix4 projection = ui_projection(context.frame_width, context.frame_height);

  // A vertex that is not at a finite position keeps the commands that use it out of the frame.
  std::vector<bool> finite_vertices;
  const auto& vertices = drawing.vertex_buffer();
  // The flags are built only when some vertex is bad; in the usual case the list stays empty,
  // which range_is_finite reads as all finite.
  if (!std::all_of(vertices.begin(), vertices.end(), [](const ui::Vertex& v) { return finite(v.pos); })) {
    finite_vertices.reserve(vertices.size());
    for (const ui::Vertex& v : vertices) finite_vertices.push_back(finite(v.pos));
  }

  const auto& commands = drawing.command_buffer();
  std::vector<CommandBlocks> blocks;
  blocks.reserve(commands.size());
  // Every command adds an entry, even one that will be skipped, so that blocks[index] belongs to
  // commands[index].
  for (const ui::Command& command : commands) blocks.push_back(write_command_blocks(command, projection, context));
  // Has to follow the last block written and come before the first draw that binds one. If it
  // fails, nothing of this interface has been drawn.
  TESMO_TRY_VOID(context.uniform_memory_allocator.upload(context.server));

  BindingGroup group;
  for (std::size_t index = 0; index < commands.size(); ++index) {
    const ui::Command& command = commands[index];
    const CommandBlocks& command_blocks = blocks[index];
    const Rectf& clip = command.clip_bounds;
    const ScissorBox scissor =
        ui_scissor_box(clip.position.x, clip.position.y, clip.size.x, clip.size.y, context.viewport.h);
    const bool clip_finite =
        !command.clipping_geometry || std::all_of(command.clipping_geometry->vertex_buffer.begin(),
                                                  command.clipping_geometry->vertex_buffer.end(),
                                                  [](const ui::Vertex& v) { return finite(v.pos); });
    // Tested before the clipping shape is drawn, so a command skipped here touches neither the
    // stencil nor the statistics.
    if (!clip_finite || !range_is_finite(drawing.triangle_buffer(), command.triangles, finite_vertices)) {
      Log::err_once(capacity_key(command.material, 4),
                    "A command of an interface was skipped: a vertex of it is not at a finite position.");
      continue;
    }

    if (command.clipping_geometry) {
      auto drawn = TESMO_TRY(
          draw_clipping_shape(context, *clipping_geometry_buffer_, *command.clipping_geometry, command, projection));
      statistics.draw_calls += 1;
      statistics.triangles_rendered += drawn.triangles;
    }
    // The clipping shape may already have been drawn and counted at this point. The next command
    // with a shape clears the stencil before using it.
    if (!command_blocks.ready) continue;

    // The locks of the first pass ended with write_command_blocks, so the material is locked and
    // tested again rather than assumed to be still loaded.
    auto locked_material = command.material.data_ref();
    const Material* material = usable(locked_material);
    if (!material) continue;
    // Without a program set the command is skipped for this call, whereas a set that lacks the
    // "Forward" pass is an error that ends the whole call.
    const ProgramSet* program_set = context.shader_cache.get(context.server, material->shader);
    if (!program_set) continue;
    auto locked_shader = material->shader.data_ref();
    if (!usable(locked_shader)) continue;
    const RenderPassData* pass = program_set->find_pass(forward_pass_name());
    if (!pass)
      return Err{FrameworkError::custom(fmt::format("No render pass with name {}!", forward_pass_name().text()))};

    // One group serves all commands; bindings left from the previous command would otherwise be
    // bound again.
    group.clear();
    for (std::size_t i = 0; i < program_set->resources.size(); ++i) {
      const ShaderResourceDefinition& definition = program_set->resources[i];
      const ProgramResource& info = program_set->resource_info[i];
      const auto binding = static_cast<std::uint32_t>(definition.binding);
      if (const auto* texture = std::get_if<shader_resource::Texture>(&definition.kind)) {
        // The widget texture comes from the command. Other textures come from the material, with
        // the fallback its shader names.
        if (info.name == widget_texture_name())
          group.push(widget_texture_binding(context, command.texture, binding));
        else
          group.push(bind_material_texture(context.server, material->resource_bindings, definition, info,
                                           context.renderer_resources, texture->fallback, context.texture_cache,
                                           context.resource_manager));
        continue;
      }
      if (const UniformBlockLocation* location = command_blocks.find(definition.binding))
        group.push(segment_binding(context.uniform_memory_allocator, *location, binding));
    }

    const ResourceBindGroup groups[] = {{group.bindings()}};
    const ui::TriangleRange range = command.triangles;
    // Counts from the start of the range: start 6 and end 10 draw 4 triangles. An end before the
    // start gives 0, where the unsigned subtraction would wrap to a huge count.
    auto drawn = TESMO_TRY(context.frame_buffer.draw(
        *geometry_buffer_, context.viewport, *pass->program,
        ui_command_draw_parameters(scissor, command.clipping_geometry.has_value()), groups,
        ElementRange::specific(range.start, range.end >= range.start ? range.end - range.start : 0)));
    statistics.draw_calls += 1;
    statistics.triangles_rendered += drawn.triangles;
  }
  return statistics;
}

}  // namespace tesmo
