// The drawing output of a user interface: one list of vertices, one list of triangles into it,
// and the commands in drawing order, each a run of those triangles with what to draw it with.
// The renderer's interface pass only reads these lists (and makes textures of font pages).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <variant>
#include <vector>

#include "core/color.hpp"
#include "core/math/rect.hpp"
#include "core/math/types.hpp"
#include "core/math/values.hpp"
#include "material/material_data.hpp"
#include "texture/texture_resource.hpp"
#include "ui/brush.hpp"
#include "ui/font.hpp"

namespace tesmo::ui {

// The GPU vertex: position in pixels (location 0), texture coordinates (location 1), colour as
// four normalised bytes r, g, b, a (location 2); 20 bytes, no padding.
struct Vertex {
  Vector2 pos{0.0f, 0.0f};
  Vector2 tex_coord{0.0f, 0.0f};
  Color color;

  friend bool operator==(const Vertex&, const Vertex&) = default;
};
static_assert(sizeof(Vertex) == 20, "the vertex layout the renderer binds is 20 bytes");
static_assert(offsetof(Vertex, tex_coord) == 8 && offsetof(Vertex, color) == 16);

// A glyph page of a font: the font, the page's index in the atlas of the height, and that
// height as the key of the font's atlases (the bits of the f32 height).
struct FontPageTexture {
  FontResource font;
  uint32_t page_index = 0;
  uint32_t height_key = 0;

  float height() const { return font_height_from_key(height_key); }
};

using CommandTexture = std::variant<std::monostate, TextureResource, FontPageTexture>;

// A shape the command's pixels are kept inside (drawn into the stencil first). Only `pos` of
// its vertices counts.
struct ClippingGeometry {
  std::vector<Vertex> vertex_buffer;
  std::vector<TriangleDefinition> triangle_buffer;
};

struct TriangleRange {
  uint32_t start = 0;
  uint32_t end = 0;  // exclusive

  uint32_t count() const { return end - start; }
  friend bool operator==(const TriangleRange&, const TriangleRange&) = default;
};

struct Command {
  Rectf clip_bounds;  // x, y, width, height in frame pixels, y growing downward
  Rectf bounds;       // the widget's rectangle, same space; gradients are local to it
  Brush brush;
  CommandTexture texture;
  TriangleRange triangles;
  MaterialResource material;
  float opacity = 1.0f;
  std::optional<ClippingGeometry> clipping_geometry;
  Matrix3 transform{1.0f};  // column-major, takes vertex positions to frame pixels
};

// The built-in widget material, which every command draws with unless told otherwise.
const MaterialResource& default_widget_material();

class DrawingContext {
 public:
  const std::vector<Vertex>& vertex_buffer() const { return vertices_; }
  const std::vector<TriangleDefinition>& triangle_buffer() const { return triangles_; }
  const std::vector<Command>& command_buffer() const { return commands_; }
  // The vertices as the bytes the GPU takes, 20 per vertex.
  std::span<const uint8_t> vertex_bytes() const {
    return {reinterpret_cast<const uint8_t*>(vertices_.data()), vertices_.size() * sizeof(Vertex)};
  }

  void clear();

  // ---- geometry of the command being built ----
  void push_vertex(Vector2 pos, Vector2 tex_coord, Color color = Color::WHITE);
  // Indices relative to the first vertex pushed since the last commit.
  void push_triangle(uint32_t a, uint32_t b, uint32_t c);
  // An axis-aligned quad with texture coordinates from tex_min to tex_max.
  void push_rect(const Rectf& rect, Vector2 tex_min = {0.0f, 0.0f}, Vector2 tex_max = {1.0f, 1.0f},
                 Color color = Color::WHITE);
  // A filled rectangle with rounded corners (radius clamped to half the shorter side).
  void push_rounded_rect(const Rectf& rect, float corner_radius);
  // The frame between a rounded rectangle and the same rectangle shrunk by the thickness.
  void push_rounded_frame(const Rectf& rect, const Thickness& thickness, float corner_radius);
  // True when nothing was pushed since the last commit.
  bool is_pending_empty() const { return triangles_.size() == command_start_; }

  // Everything pushed since the last commit becomes one command. A command with no triangles,
  // or whose clip rectangle is empty, is dropped, with its geometry.
  void commit(const Rectf& clip_bounds, const Rectf& bounds, const Brush& brush, CommandTexture texture,
              const MaterialResource& material, float opacity,
              std::optional<ClippingGeometry> clipping_geometry = std::nullopt);

 private:
  std::vector<Vertex> vertices_;
  std::vector<TriangleDefinition> triangles_;
  std::vector<Command> commands_;
  size_t vertex_start_ = 0;   // first vertex of the command being built
  size_t command_start_ = 0;  // first triangle of the command being built
};

}  // namespace tesmo::ui
