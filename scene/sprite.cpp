/*
 * Turns a node's billboard settings into four vertices each time render data is gathered and
 * passes them, with the sprite's material, to push_quad. Nothing is cached between calls:
 * quad_vertices reads the properties and the node's global position afresh, so a change shows at
 * the next gathering. SpriteBuilder collects the same properties and writes them into a Sprite in
 * one go. The rest describes the type to reflection, where SpriteInfo sets properties by name, and
 * offers ready-made nodes to the registry.
 */
#include "scene/sprite.hpp"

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

// The member names listed here are the strings SpriteInfo::set_field compares with, so a renamed
// or added property needs a change in both places.
TESMO_DESCRIBE(
    tesmo::Sprite, "tesmo_impl::scene::sprite::Sprite", "tesmo-impl",
    " Sprite is a billboard which always faces towards the camera. It can be used as a \"model\" for bullets, "
    "and so on.\n\n # Depth sorting\n\n Sprites are not depth-sorted against one another inside a bundle, so "
    "overlapping translucent sprites of one material may blend in the wrong order; give such sprites different "
    "positions along the view direction.\n\n # Batching\n\n Sprites that share one material resource are written "
    "into one bundle and drawn in a single call. A sprite with a material of its own gets a bundle of its own, so "
    "share materials wherever you can.\n\n # Flipping\n\n `flip_x` and `flip_y` mirror the texture coordinates, "
    "which saves a second texture for a sprite facing the other way.\n\n # Example\n\n "
    "SpriteBuilder(BaseBuilder().with_name(\"Spark\")).with_size(0.5).with_color(Color(255, 200, 0, 255))"
    ".build(graph) makes a half-unit orange spark at the origin.",
    TESMO_FIELD(base), TESMO_MEMBER(uv_rect), TESMO_MEMBER(material), TESMO_MEMBER(color),
    TESMO_MEMBER(size, .min = 0.0, .step = 0.1), TESMO_MEMBER(rotation), TESMO_MEMBER(flip_x), TESMO_MEMBER(flip_y))

TESMO_NODE_KIND_DERIVED_TYPES(tesmo::Sprite)

namespace tesmo {

namespace {

// The entries follow the members of SpriteVertex in order, 12 + 8 + 16 + 4 = 40 bytes. Reordering
// the struct means reordering these too; its size check would still pass with two members swapped.
constexpr std::array<VertexAttributeDescriptor, 4> SPRITE_LAYOUT = {{
    {VertexAttributeUsage::Position, VertexAttributeDataType::F32, 3, 0, 0, false},
    {VertexAttributeUsage::TexCoord0, VertexAttributeDataType::F32, 2, 0, 1, false},
    {VertexAttributeUsage::Custom0, VertexAttributeDataType::F32, 4, 0, 2, false},
    {VertexAttributeUsage::Color, VertexAttributeDataType::U8, 4, 0, 3, true},
}};

}  // namespace

std::span<const VertexAttributeDescriptor> SpriteVertex::layout() { return SPRITE_LAYOUT; }

// Each call makes a separate resource, so two sprites left with their default materials do not
// share a bundle. Give both the same resource to have them drawn together.
MaterialResource new_sprite_material() {
  return MaterialResource(UntypedResource::new_embedded(
      std::make_unique<Material>(Material::from_shader(ShaderResource(builtin_sprite_shader().resource)))));
}

// The same defaults stand as member initialisers in SpriteBuilder; change both together, or a bare
// Sprite and a built one will differ.
Sprite::Sprite()
    : uv_rect_(InheritableVariable<Rectf>::new_modified(Rectf(0.0f, 0.0f, 1.0f, 1.0f))),
      material_(InheritableVariable<MaterialResource>::new_modified(new_sprite_material())),
      color_(InheritableVariable<Color>::new_modified(Color(255, 255, 255, 255))),
      size_(InheritableVariable<float>::new_modified(0.2f)),
      rotation_(InheritableVariable<float>::new_modified(0.0f)),
      flip_x_(InheritableVariable<bool>::new_modified(false)),
      flip_y_(InheritableVariable<bool>::new_modified(false)) {}

std::array<SpriteVertex, 4> Sprite::quad_vertices() const {
  const Rectf& uv = *uv_rect_;
  const float x = uv.position.x, y = uv.position.y, w = uv.size.x, h = uv.size.y;
  // Flipping swaps texture coordinates and leaves the corners alone. With a uv_rect at x = 0.25 of
  // width 0.5, right is 0.75 and left 0.25; flip_x makes right 0.25 and left 0.75.
  const float top = *flip_y_ ? y + h : y;
  const float bottom = *flip_y_ ? y : y + h;
  const float right = *flip_x_ ? x : x + w;
  const float left = *flip_x_ ? x + w : x;
  const Vector3 p = base.global_position();
  auto vertex = [&](float cx, float cy, float u, float v) {
    return SpriteVertex{p, Vector2(u, v), Vector4(*size_, *rotation_, cx, cy), *color_};
  };
  // The order fixes the triangles: (0, 1, 2) and (0, 2, 3) share the diagonal from top right to
  // bottom left and wind the same way.
  return {vertex(0.5f, 0.5f, right, top), vertex(-0.5f, 0.5f, left, top), vertex(-0.5f, -0.5f, left, bottom),
          vertex(0.5f, -0.5f, right, bottom)};
}

void Sprite::write_quad_to_bundle(const std::array<SpriteVertex, 4>& quad, VertexBuffer& vertices,
                                  TriangleBuffer& triangles) {
  write_quad(quad, vertices, triangles);
}

// The corners lie 0.707 * size from the centre, so a half-extent of the full size holds the square
// at any rotation: for size 0.2 they reach about 0.141.
AxisAlignedBoundingBox Sprite::local_bounds() const {
  AxisAlignedBoundingBox box;
  box.min = Vector3(-*size_);
  box.max = Vector3(*size_);
  return box;
}

// The node's own scale and rotation play no part, in keeping with quad_vertices, which takes only
// the global position from the node.
AxisAlignedBoundingBox Sprite::world_bounds() const {
  AxisAlignedBoundingBox box;
  box.min = base.global_position() - Vector3(*size_);
  box.max = base.global_position() + Vector3(*size_);
  return box;
}

// Billboards turn to whoever looks: they have no shape a light could see, so they stay out of
// shadow maps (and need no shadow flag of their own to be drawn).
bool Sprite::gather_render_data(RenderContext& context) {
  return push_quad(*this, context, quad_vertices(), *material_);
}

VisitResult Sprite::visit(std::string_view name, Visitor& visitor) {
  // Held until the return so that the fields are visited inside the region.
  auto region = TESMO_TRY(visitor.enter_region(name));
  return visit_fields(*this, visitor);
}

SpriteBuilder::SpriteBuilder(BaseBuilder base_builder)
    : base_builder_(std::move(base_builder)), material_(new_sprite_material()) {}

// Moves the base builder and the material out, so a builder is good for one sprite. The material
// made by Sprite's default constructor is dropped when the builder's replaces it.
Sprite SpriteBuilder::build_sprite() {
  Sprite sprite;
  sprite.base = std::move(base_builder_).build_base();
  sprite.uv_rect_ = InheritableVariable<Rectf>::new_modified(uv_rect_);
  sprite.material_ = InheritableVariable<MaterialResource>::new_modified(std::move(material_));
  sprite.color_ = InheritableVariable<Color>::new_modified(color_);
  sprite.size_ = InheritableVariable<float>::new_modified(size_);
  sprite.rotation_ = InheritableVariable<float>::new_modified(rotation_);
  sprite.flip_x_ = InheritableVariable<bool>::new_modified(flip_x_);
  sprite.flip_y_ = InheritableVariable<bool>::new_modified(flip_y_);
  return sprite;
}

Handle<Node> SpriteBuilder::build(Graph& graph) { return graph.add_node(build_node()); }

namespace {

constexpr std::array<NodeKindVariant, 1> SPRITE_VARIANTS = {{
    {"Sprite (3D)", [] { return SpriteBuilder(BaseBuilder().with_name("Sprite")).build_node(); }},
}};

}  // namespace

std::span<const NodeKindVariant> sprite_variants() { return SPRITE_VARIANTS; }

Node new_default_sprite() { return SpriteBuilder(BaseBuilder()).build_node(); }

// Every setting refuses a value of another type untouched; none is clamped.
class SpriteInfo final : public RecordInfo<Sprite> {
 public:
  // Each branch returns, so the value is moved from once at the most. A name not listed, `base`
  // among them, goes on to the generic record.
  void set_field(void* self, std::string_view name, ReflectBox value,
                 FunctionRef<void(SetFieldResult)> f) const override {
    Sprite& sprite = *static_cast<Sprite*>(self);
    if (name == "uv_rect") return set_checked(sprite.uv_rect_, std::move(value), f);
    if (name == "material") return set_checked(sprite.material_, std::move(value), f);
    if (name == "color") return set_checked(sprite.color_, std::move(value), f);
    if (name == "size") return set_checked(sprite.size_, std::move(value), f);
    if (name == "rotation") return set_checked(sprite.rotation_, std::move(value), f);
    if (name == "flip_x") return set_checked(sprite.flip_x_, std::move(value), f);
    if (name == "flip_y") return set_checked(sprite.flip_y_, std::move(value), f);
    RecordInfo<Sprite>::set_field(self, name, std::move(value), f);
  }
};

// A specialisation must be declared before anything instantiates InfoOf<Sprite>, so it stays above
// TESMO_REFLECT.
template <>
struct InfoOf<Sprite> {
  using type = SpriteInfo;
};

}  // namespace tesmo

TESMO_REFLECT(tesmo::Sprite)
