// Sprite: a billboard, a textured and coloured square of edge `size` that always faces the
// camera, drawn in the forward pass with its material. Its four vertices all sit at the node's
// global position; the sprite shader moves each by its corner, rotated by `rotation` about the
// view direction, along the camera's side and up vectors.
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

// 40 bytes, no padding: position (location 0), texture coordinate (1), params size, rotation,
// corner x, corner y (Custom0, 2) and the colour, normalised (3).
struct SpriteVertex {
  Vector3 position{0.0f};
  Vector2 tex_coord{0.0f};
  Vector4 params{0.0f};
  Color color;

  static std::span<const VertexAttributeDescriptor> layout();
};
static_assert(sizeof(SpriteVertex) == 40);

class Sprite final : public NodeKind<Sprite> {
 public:
  static constexpr Uuid KIND_UUID = Uuid::from_u128(0x60fd7e3446c14ae9ull, 0x88031f5f4c341518ull);
  static constexpr std::string_view KIND_GROUP = "";

  // The builder's sprite: a new material of the built-in sprite shader, the whole texture,
  // white, size 0.2, no rotation, no flips.
  Sprite();
  Sprite(const Sprite&) = default;
  Sprite& operator=(const Sprite&) = default;

  Base base;

  // The part of the texture shown: (x, y) its corner at the top of the image, (w, h) its size.
  const InheritableVariable<Rectf>& uv_rect() const { return uv_rect_; }
  void set_uv_rect(Rectf rect) { uv_rect_.set_value_and_mark_modified(rect); }
  // Sprites that share one material resource are drawn together.
  const InheritableVariable<MaterialResource>& material() const { return material_; }
  void set_material(MaterialResource material) { material_.set_value_and_mark_modified(std::move(material)); }
  const InheritableVariable<Color>& color() const { return color_; }
  void set_color(Color color) { color_.set_value_and_mark_modified(color); }
  // Edge length in world units.
  const InheritableVariable<float>& size() const { return size_; }
  void set_size(float size) { size_.set_value_and_mark_modified(size); }
  // About the view direction, in radians.
  const InheritableVariable<float>& rotation() const { return rotation_; }
  void set_rotation(float rotation) { rotation_.set_value_and_mark_modified(rotation); }
  const InheritableVariable<bool>& flip_x() const { return flip_x_; }
  void set_flip_x(bool flip) { flip_x_.set_value_and_mark_modified(flip); }
  const InheritableVariable<bool>& flip_y() const { return flip_y_; }
  void set_flip_y(bool flip) { flip_y_.set_value_and_mark_modified(flip); }

  // The four vertices of this frame: corners (0.5, 0.5), (-0.5, 0.5), (-0.5, -0.5), (0.5, -0.5).
  std::array<SpriteVertex, 4> quad_vertices() const;
  // Appends the four vertices and the triangles (0, 1, 2), (0, 2, 3) offset by the vertex count
  // found; one modification of each buffer. A buffer of another vertex size stops the program.
  static void write_quad_to_bundle(const std::array<SpriteVertex, 4>& quad, VertexBuffer& vertices,
                                   TriangleBuffer& triangles);

  // ---- Node interface.
  VisitResult visit(std::string_view name, Visitor& visitor) override;
  // From (-size, -size, -size) to (size, size, size), unclamped.
  AxisAlignedBoundingBox local_bounds() const override;
  // The global position plus or minus `size`: the square turns towards every camera, and a big
  // sprite must not be culled while any part of it is in view.
  AxisAlignedBoundingBox world_bounds() const override;
  // The quad into a forward bundle of the sprite's material; never in a shadow pass.
  bool gather_render_data(RenderContext& context) override;

 private:
  template <class>
  friend struct TypeMeta;
  friend class SpriteInfo;
  friend class SpriteBuilder;

  InheritableVariable<Rectf> uv_rect_;
  InheritableVariable<MaterialResource> material_;
  InheritableVariable<Color> color_;
  InheritableVariable<float> size_;
  InheritableVariable<float> rotation_;
  InheritableVariable<bool> flip_x_;
  InheritableVariable<bool> flip_y_;
};

class SpriteBuilder {
 public:
  // A new embedded material of the built-in sprite shader for every builder.
  explicit SpriteBuilder(BaseBuilder base_builder);

  SpriteBuilder& with_material(MaterialResource material) {
    material_ = std::move(material);
    return *this;
  }
  SpriteBuilder& with_uv_rect(Rectf rect) {
    uv_rect_ = rect;
    return *this;
  }
  SpriteBuilder& with_color(Color color) {
    color_ = color;
    return *this;
  }
  SpriteBuilder& with_size(float size) {
    size_ = size;
    return *this;
  }
  SpriteBuilder& with_rotation(float rotation) {
    rotation_ = rotation;
    return *this;
  }
  SpriteBuilder& with_flip_x(bool flip) {
    flip_x_ = flip;
    return *this;
  }
  SpriteBuilder& with_flip_y(bool flip) {
    flip_y_ = flip;
    return *this;
  }

  Sprite build_sprite();
  Node build_node() { return Node::make(build_sprite()); }
  // Adds the sprite to the graph at its next free handle.
  Handle<Node> build(Graph& graph);

 private:
  BaseBuilder base_builder_;
  MaterialResource material_;
  Rectf uv_rect_{0.0f, 0.0f, 1.0f, 1.0f};
  Color color_{255, 255, 255, 255};
  float size_ = 0.2f;
  float rotation_ = 0.0f;
  bool flip_x_ = false;
  bool flip_y_ = false;
};

// A new embedded material (fresh uuid, loaded) of the shared built-in sprite shader, no bindings.
MaterialResource new_sprite_material();

// The registry's default constructor and ready-made sprites: "Sprite (3D)" (a node named
// "Sprite" with the builder's defaults).
Node new_default_sprite();
std::span<const NodeKindVariant> sprite_variants();

template <>
struct TypePath<Sprite> {
  static constexpr std::string_view value = "tesmo_impl::scene::sprite::Sprite";
};

}  // namespace tesmo

extern template const tesmo::TypeInfo& tesmo::reflect_info<tesmo::Sprite>();
