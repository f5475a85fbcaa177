/*
 * Draws a node as one textured quad: the unit square in its local XY plane is moved into world
 * space and passed, with the node's material, to the quad writer for the current render context.
 * The corners are worked out anew on each gather from the global transform, the texture rectangle,
 * the flips and the colour, so a changed setting shows without a cache to refresh. Setters,
 * builder and reflection write the same inheritable variables. The remaining code describes the
 * kind, offers its ready-made variant and checks value types when a field is set by name.
 */
#include "scene/dim2/rectangle.hpp"

#include "core/color_meta.hpp"
#include "core/math/debug_forms.hpp"
#include "core/math/values_meta.hpp"
#include "core/reflect/reflect_visit.hpp"
#include "core/variable_visit.hpp"
#include "material/builtin/builtin_shaders.hpp"
#include "resource/resource_reflect.hpp"
#include "scene/graph/graph.hpp"
#include "scene/kind_reflect.hpp"
#include "scene/quad_writer.hpp"
#include "scene/render_data.hpp"

TESMO_DESCRIBE(
    tesmo::Rectangle, "tesmo_impl::scene::dim2::rectangle::Rectangle", "tesmo-impl",
    " Rectangle is the simplest \"2D\" node: a flat quad of one unit by one unit in the node's local XY plane. It "
    "is a 3D node like any other, so it is placed, rotated and scaled by its transform and can stand anywhere in a "
    "3D scene; a 2D scene is simply one seen through an orthographic camera.\n\n # Flipping\n\n `flip_x` and "
    "`flip_y` mirror the texture coordinates.\n\n # Material\n\n The standard 2D material takes its image from "
    "the \"diffuseTexture\" binding and is lit by the scene's ambient colour and nearby lights.\n\n # Batching\n\n "
    "Rectangles that share one material resource are drawn together in one call: give a tile layer or a crowd of "
    "sprites one material.\n\n # Animation\n\n `uv_rect` is in normalised coordinates, (0, 0) the top-left "
    "corner of the texture and (1, 1) its bottom-right one; moving it over a sprite sheet frame by frame animates "
    "the rectangle.",
    TESMO_FIELD(base), TESMO_MEMBER(color), TESMO_MEMBER(uv_rect), TESMO_MEMBER(material), TESMO_MEMBER(flip_x),
    TESMO_MEMBER(flip_y))

TESMO_NODE_KIND_DERIVED_TYPES(tesmo::Rectangle)

namespace tesmo {

namespace {

// The rows follow the member order of RectangleVertex and must change with it: three floats, two
// floats and four bytes make 12 + 8 + 4 = 24 bytes, the size the header asserts. The true on the
// colour row asks for normalising, so a byte of 255 reaches the shader as 1.0.
constexpr std::array<VertexAttributeDescriptor, 3> RECTANGLE_LAYOUT = {{
    {VertexAttributeUsage::Position, VertexAttributeDataType::F32, 3, 0, 0, false},
    {VertexAttributeUsage::TexCoord0, VertexAttributeDataType::F32, 2, 0, 1, false},
    {VertexAttributeUsage::Color, VertexAttributeDataType::U8, 4, 0, 2, true},
}};

}  // namespace

std::span<const VertexAttributeDescriptor> RectangleVertex::layout() { return RECTANGLE_LAYOUT; }

// Two rectangles left with their defaults hold two different materials, so they are not drawn in
// one call until they are given a common one.
MaterialResource new_2d_material() {
  return MaterialResource(UntypedResource::new_embedded(
      std::make_unique<Material>(Material::from_shader(ShaderResource(builtin_standard_2d_shader().resource)))));
}

// The variables start with the modified mark, exactly as build_rectangle leaves them, so a default
// rectangle and a built one agree in flags as well as in values.
Rectangle::Rectangle()
    : color_(InheritableVariable<Color>::new_modified(Color(255, 255, 255, 255))),
      uv_rect_(InheritableVariable<Rectf>::new_modified(Rectf(0.0f, 0.0f, 1.0f, 1.0f))),
      material_(InheritableVariable<MaterialResource>::new_modified(new_2d_material())),
      flip_x_(InheritableVariable<bool>::new_modified(false)),
      flip_y_(InheritableVariable<bool>::new_modified(false)) {}

std::array<RectangleVertex, 4> Rectangle::quad_vertices() const {
  const Rectf& uv = *uv_rect_;
  const float x = uv.position.x, y = uv.position.y, w = uv.size.x, h = uv.size.y;
  // A flip swaps the two edges of the texture rectangle and leaves the positions alone, so the
  // same part of the image is shown mirrored. With x = 0.25, w = 0.5 and flip_x set, near_u
  // becomes 0.75 and far_u 0.25.
  const float top = *flip_y_ ? y + h : y;
  const float bottom = *flip_y_ ? y : y + h;
  const float near_u = *flip_x_ ? x + w : x;
  const float far_u = *flip_x_ ? x : x + w;
  const Matrix4& m = base.global_transform();
  auto vertex = [&](float cx, float cy, float u, float v) {
    const Vector4 moved = m * Vector4(cx, cy, 0.0f, 1.0f);
    Vector3 position(moved);
    // An affine transform gives w = 1 and the division changes nothing. A w of zero is left
    // undivided, which keeps infinities out of the vertex buffer.
    if (moved.w != 0.0f) position /= moved.w;
    return RectangleVertex{position, Vector2(u, v), *color_};
  };
  // The corners run round the quad, counter-clockwise seen from +Z, so the first and third are
  // diagonal opposites. near_u goes to the +X corners.
  return {vertex(0.5f, 0.5f, near_u, top), vertex(-0.5f, 0.5f, far_u, top), vertex(-0.5f, -0.5f, far_u, bottom),
          vertex(0.5f, -0.5f, near_u, bottom)};
}

void Rectangle::write_quad_to_bundle(const std::array<RectangleVertex, 4>& quad, VertexBuffer& vertices,
                                     TriangleBuffer& triangles) {
  write_quad(quad, vertices, triangles);
}

bool Rectangle::gather_render_data(RenderContext& context) {
  return push_quad(*this, context, quad_vertices(), *material_);
}

VisitResult Rectangle::visit(std::string_view name, Visitor& visitor) {
  // A region that can't be entered returns its error here, before a field is visited.
  auto region = TESMO_TRY(visitor.enter_region(name));
  return visit_fields(*this, visitor);
}

RectangleBuilder::RectangleBuilder(BaseBuilder base_builder)
    : base_builder_(std::move(base_builder)), material_(new_2d_material()) {}

// Moves the base builder and the material out, so a builder is good for one rectangle only. The
// material made by the default constructor is replaced by the builder's.
Rectangle RectangleBuilder::build_rectangle() {
  Rectangle rectangle;
  rectangle.base = std::move(base_builder_).build_base();
  rectangle.color_ = InheritableVariable<Color>::new_modified(color_);
  rectangle.uv_rect_ = InheritableVariable<Rectf>::new_modified(uv_rect_);
  rectangle.material_ = InheritableVariable<MaterialResource>::new_modified(std::move(material_));
  rectangle.flip_x_ = InheritableVariable<bool>::new_modified(flip_x_);
  rectangle.flip_y_ = InheritableVariable<bool>::new_modified(flip_y_);
  return rectangle;
}

Handle<Node> RectangleBuilder::build(Graph& graph) { return graph.add_node(build_node()); }

namespace {

constexpr std::array<NodeKindVariant, 1> DIM2_RECTANGLE_VARIANTS = {{
    {"Rectangle (2D Sprite)", [] { return RectangleBuilder(BaseBuilder().with_name("Sprite (2D)")).build_node(); }},
}};

}  // namespace

std::span<const NodeKindVariant> rectangle_variants() { return DIM2_RECTANGLE_VARIANTS; }

Node new_default_rectangle() { return Node::make(Rectangle()); }

// The settings but the material refuse a value of another type untouched; the material goes
// through its variable's own replace, which marks the variable before it looks at the value.
class RectangleInfo final : public RecordInfo<Rectangle> {
 public:
  // self must point to a Rectangle, as the cast is unchecked. The names compared here must stay
  // equal to the described field names; a name that matches none of them, such as "base" or
  // "material", falls through to the general record code.
  void set_field(void* self, std::string_view name, ReflectBox value,
                 FunctionRef<void(SetFieldResult)> f) const override {
    Rectangle& rectangle = *static_cast<Rectangle*>(self);
    if (name == "color") return set_checked(rectangle.color_, std::move(value), f);
    if (name == "uv_rect") return set_checked(rectangle.uv_rect_, std::move(value), f);
    if (name == "flip_x") return set_checked(rectangle.flip_x_, std::move(value), f);
    if (name == "flip_y") return set_checked(rectangle.flip_y_, std::move(value), f);
    RecordInfo<Rectangle>::set_field(self, name, std::move(value), f);
  }
};

// Has to stand before TESMO_REFLECT below, since a specialisation must be declared before the
// first use that would instantiate the general template.
template <>
struct InfoOf<Rectangle> {
  using type = RectangleInfo;
};

}  // namespace tesmo

TESMO_REFLECT(tesmo::Rectangle)
