/*
 * Keeps coloured segments as vertex and index lists, uploads them to one geometry buffer and draws
 * that buffer in a single pass. create has to come first, since set_lines and render both
 * dereference the geometry it makes. render takes no lines itself: it draws what the last
 * set_lines uploaded.
 */
#include "renderer/debug_renderer.hpp"

#include <cmath>
#include <glm/gtc/matrix_transform.hpp>

#include "core/log.hpp"
#include "graphics/server.hpp"
#include "renderer/cache/material_binding.hpp"
#include "renderer/renderer_resources.hpp"

namespace tesmo {

Result<DebugRenderer, FrameworkError> DebugRenderer::create(GraphicsServer& server) {
  GeometryBufferDescriptor desc;
  desc.name = "DebugGeometryBuffer";
  // The attributes mirror DebugVertex byte for byte: three floats (12 bytes) at location 0, then
  // four colour bytes at location 1, 16 in all. A change to the struct has to be made here too.
  desc.buffers.push_back(VertexBufferDescriptor{
      .usage = BufferUsage::DynamicDraw,
      .attributes = {AttributeDefinition{0, AttributeKind::Float, 3, false, 0},
                     AttributeDefinition{1, AttributeKind::UnsignedByte, 4, true, 0}},
      .data = VertexBufferData{sizeof(DebugVertex), std::nullopt},
  });
  desc.elements = ElementsDescriptor::of_lines({});
  desc.usage = BufferUsage::DynamicDraw;
  auto geometry = TESMO_TRY(server.create_geometry_buffer(desc));
  DebugRenderer out;
  out.geometry_ = std::move(geometry);
  return out;
}

void DebugRenderer::set_lines(std::span<const Line> lines) {
  vertices_.clear();
  line_indices_.clear();
  for (const Line& line : lines) {
    // Tested before anything is pushed, so a rejected line leaves neither a lone vertex nor an
    // index pair behind.
    if (!std::isfinite(line.begin.x) || !std::isfinite(line.begin.y) || !std::isfinite(line.begin.z) ||
        !std::isfinite(line.end.x) || !std::isfinite(line.end.y) || !std::isfinite(line.end.z)) {
      Log::err_once(0x64656275676c696eull, "A debug line whose end is not a finite number was left out.");
      continue;
    }
    const std::array<std::uint8_t, 4> color{line.color.r, line.color.g, line.color.b, line.color.a};
    // Read before the two pushes: after two accepted lines vertices_ holds 4 entries, so the third
    // line gets the indices {4, 5}. Lines share no vertices, even where they meet.
    const auto first = static_cast<std::uint32_t>(vertices_.size());
    vertices_.push_back({line.begin, color});
    vertices_.push_back({line.end, color});
    line_indices_.push_back({first, first + 1});
  }
  // The indices count into the vertices of the same call, so both uploads belong together.
  geometry_->set_buffer_data(0, std::span(reinterpret_cast<const std::uint8_t*>(vertices_.data()),
                                          vertices_.size() * sizeof(DebugVertex)));
  geometry_->set_lines(line_indices_);
}

Result<RenderPassStatistics, FrameworkError> DebugRenderer::render(GraphicsServer& server,
                                                                   UniformBufferCache& uniform_buffer_cache,
                                                                   IRect viewport, GpuFrameBuffer& target,
                                                                   const Matrix4& view_projection,
                                                                   const RendererResources& resources) {
  auto scope = server.begin_scope("DebugRendering");
  const auto properties =
      sorted_by_name_hash<NamedProperty>({{ImmutableString("worldViewProjection"), view_projection}});
  const auto bindings =
      sorted_by_name_hash<NamedBinding>({NamedBinding::group(ImmutableString("properties"), properties)});
  auto drawn = TESMO_TRY(resources.shaders.debug.draw_pass(1, ImmutableString("Primary"), target, *geometry_, viewport,
                                                           bindings, uniform_buffer_cache, ElementRange::all()));
  return RenderPassStatistics{1, drawn.triangles};
}

Matrix4 screen_space_projection(std::uint32_t width, std::uint32_t height) {
  // Bottom is the height and top is 0, which turns y downwards: at 800 x 600, pixel (0, 0) lands
  // on (-1, 1) and (800, 600) on (1, -1). Neither size may be zero, as ortho divides by both.
  return glm::ortho(0.0f, static_cast<float>(width), static_cast<float>(height), 0.0f, -1.0f, 1.0f);
}

}  // namespace tesmo
