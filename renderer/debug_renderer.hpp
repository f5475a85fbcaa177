// Coloured line segments over a finished picture: the scenes' debug shapes in each observer
// frame, and screen-space lines in pixels over the window. The lines stay in a dynamic geometry
// buffer until new ones are set; the lists keep their capacity from frame to frame.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "core/color.hpp"
#include "core/math/types.hpp"
#include "core/result.hpp"
#include "graphics/error.hpp"
#include "graphics/fwd.hpp"
#include "graphics/types.hpp"
#include "renderer/statistics.hpp"
#include "scene/drawing_context.hpp"

namespace tesmo {

class UniformBufferCache;
struct RendererResources;

struct DebugVertex {
  Vector3 position{0.0f};
  std::array<std::uint8_t, 4> color{};
};
static_assert(sizeof(DebugVertex) == 16);

class DebugRenderer {
 public:
  static Result<DebugRenderer, FrameworkError> create(GraphicsServer& server);

  void set_lines(std::span<const Line> lines);
  // One draw, counted even without lines.
  Result<RenderPassStatistics, FrameworkError> render(GraphicsServer& server, UniformBufferCache& uniform_buffer_cache,
                                                      IRect viewport, GpuFrameBuffer& target,
                                                      const Matrix4& view_projection,
                                                      const RendererResources& resources);

  const std::vector<DebugVertex>& vertices() const { return vertices_; }
  const std::vector<std::array<std::uint32_t, 2>>& line_indices() const { return line_indices_; }

 private:
  std::vector<DebugVertex> vertices_;
  std::vector<std::array<std::uint32_t, 2>> line_indices_;
  std::shared_ptr<GeometryBuffer> geometry_;  // "DebugGeometryBuffer"
};

// Pixel coordinates, y down, z negated: what the screen-space lines are drawn with.
Matrix4 screen_space_projection(std::uint32_t width, std::uint32_t height);

}  // namespace tesmo
