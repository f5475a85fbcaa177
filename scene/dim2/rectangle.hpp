// Rectangle: a flat textured quad for 2D graphics, one unit wide and high in the node's local XY
// plane, placed, scaled and rotated by the global transform like any node. Unlike the sprite it
// does not turn to the camera: its corners are moved into world space here, and rectangles that
// share a material are drawn together in the forward pass.
#pragma once

#include <array>
#include <span>

#include "core/color.hpp"
#include "core/math/rect.hpp"
#include "core/variable.hpp"
#include "material/material_data.hpp"
#include "scene/base.hpp"
#include "scene/graph/node_kind.hpp"
#include "scene/graph/node_kind.hpp"
#include "scene/mesh/buffer.hpp"

namespace tesmo {

// 24 bytes, no padding: world-space position (location 0), texture coordinate (1), colour,
// normalised (2).
struct RectangleVertex {
  Vector3 position{0.0f};
  Vector2 tex_coord{0.0f};
  Color color;

  static std::span<const VertexAttributeDescriptor> layout();
};
static_assert(sizeof(RectangleVertex) == 24);

class Rectangle final : public NodeKind<Rectangle> {
 public:
  static constexpr Uuid KIND_UUID = Uuid::from_u128(0xbb57b5e0367a4490ull, 0xbf307f547407d5b5ull);
  static constexpr std::string_view KIND_GROUP = "2D";

  // The builder's rectangle: a new material of the built-in 2D shader, the whole texture, white,
  // no flips.
  Rectangle();
  Rectangle(const Rectangle&) = default;
  Rectangle& operator=(const Rectangle&) = default;

  Base base;

  const InheritableVariable<Color>& color() const { return color_; }
  void set_color(Color color) { color_.set_value_and_mark_modified(color); }
  // The part of the texture shown, (0, 0) its top-left corner and (1, 1) its bottom-right one; a
  // sprite sheet animates by moving it.
  const InheritableVariable<Rectf>& uv_rect() const { return uv_rect_; }
  void set_uv_rect(Rectf rect) { uv_rect_.set_value_and_mark_modified(rect); }
  // The standard 2D material takes its image from "diffuseTexture".
  const InheritableVariable<MaterialResource>& material() const { return material_; }
  void set_material(MaterialResource material) { material_.set_value_and_mark_modified(std::move(material)); }
  const InheritableVariable<bool>& flip_x() const { return flip_x_; }
  void set_flip_x(bool flip) { flip_x_.set_value_and_mark_modified(flip); }
  const InheritableVariable<bool>& flip_y() const { return flip_y_; }
  void set_flip_y(bool flip) { flip_y_.set_value_and_mark_modified(flip); }

  // The four world-space vertices of this frame, at the local corners (0.5, 0.5), (-0.5, 0.5),
  // (-0.5, -0.5), (0.5, -0.5). The image's left edge lies on the local +X side.
  std::array<RectangleVertex, 4> quad_vertices() const;
  // As the sprite's writer, for 24-byte vertices.
  static void write_quad_to_bundle(const std::array<RectangleVertex, 4>& quad, VertexBuffer& vertices,
                                   TriangleBuffer& triangles);

  // ---- Node interface.
  VisitResult visit(std::string_view name, Visitor& visitor) override;
  // The quad into a forward bundle of the rectangle's material, whatever its shadow flag, never
  // in a shadow pass.
  bool gather_render_data(RenderContext& context) override;

 private:
  template <class>
  friend struct TypeMeta;
  friend class RectangleInfo;
  friend class RectangleBuilder;

  InheritableVariable<Color> color_;
  InheritableVariable<Rectf> uv_rect_;
  InheritableVariable<MaterialResource> material_;
  InheritableVariable<bool> flip_x_;
  InheritableVariable<bool> flip_y_;
};

class RectangleBuilder {
 public:
  // A new embedded material of the built-in 2D shader for every builder.
  explicit RectangleBuilder(BaseBuilder base_builder);

  RectangleBuilder& with_material(MaterialResource material) {
    material_ = std::move(material);
    return *this;
  }
  RectangleBuilder& with_uv_rect(Rectf rect) {
    uv_rect_ = rect;
    return *this;
  }
  RectangleBuilder& with_color(Color color) {
    color_ = color;
    return *this;
  }
  RectangleBuilder& with_flip_x(bool flip) {
    flip_x_ = flip;
    return *this;
  }
  RectangleBuilder& with_flip_y(bool flip) {
    flip_y_ = flip;
    return *this;
  }

  Rectangle build_rectangle();
  Node build_node() { return Node::make(build_rectangle()); }
  // Adds the rectangle to the graph at its next free handle.
  Handle<Node> build(Graph& graph);

 private:
  BaseBuilder base_builder_;
  MaterialResource material_;
  Rectf uv_rect_{0.0f, 0.0f, 1.0f, 1.0f};
  Color color_{255, 255, 255, 255};
  bool flip_x_ = false;
  bool flip_y_ = false;
};

// A new embedded material (fresh uuid, loaded) of the shared built-in 2D shader, no bindings.
MaterialResource new_2d_material();

// The registry's default constructor and ready-made rectangles: "Rectangle (2D Sprite)" (a node
// named "Sprite (2D)" with the builder's defaults).
Node new_default_rectangle();
std::span<const NodeKindVariant> rectangle_variants();

template <>
struct TypePath<Rectangle> {
  static constexpr std::string_view value = "tesmo_impl::scene::dim2::rectangle::Rectangle";
};

}  // namespace tesmo

extern template const tesmo::TypeInfo& tesmo::reflect_info<tesmo::Rectangle>();
