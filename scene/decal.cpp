/*
 * Describes decal nodes to the reflection system, serialises them through a visitor and builds
 * them for a scene graph. The field list in the description names the members, and DecalInfo
 * routes writes by those same names to the private variables. A builder hands its settings to a
 * new Decal, which is wrapped as a Node and then added to the graph or returned to the caller of a
 * variant's constructor.
 */
#include "scene/decal.hpp"

#include <array>

#include "core/color_meta.hpp"
#include "core/reflect/reflect_visit.hpp"
#include "core/variable_visit.hpp"
#include "resource/resource_reflect.hpp"
#include "scene/graph/graph.hpp"
#include "scene/kind_reflect.hpp"
#include "texture/texture_meta.hpp"

// Stops this file from instantiating the optional texture's type info itself; the program needs
// one explicit instantiation of it elsewhere to link.
extern template const tesmo::TypeInfo& tesmo::reflect_info<std::optional<tesmo::TextureResource>>();

TESMO_DESCRIBE(
    tesmo::Decal, "tesmo_impl::scene::decal::Decal", "tesmo-impl",
    " Decal is an image that gets projected to a geometry of a scene. Blood splatters, bullet holes, scratches "
    "and marks on the ground are made with decals.\n\n # Size and transformations\n\n A decal is a box from -0.5 "
    "to 0.5 on each axis of its own space: scale the node to size it, rotate it to aim it. The image is projected "
    "along the decal's local Y axis.\n\n # Masking\n\n A decal lands only on pixels whose material wrote the "
    "decal's layer index into the decal mask (the material property \"layerIndex\"), so a decal on the floor "
    "leaves the character standing on it alone.\n\n # Supported maps\n\n A diffuse map, tinted by the colour, and "
    "a normal map; without a map the renderer's white or flat-normal texture stands in.\n\n # Limitations\n\n "
    "Decals work on the deferred path only: geometry drawn in the forward pass never receives them.\n\n # "
    "Performance\n\n Every decal of the scene is drawn for every camera, visible or not: keep their number small "
    "and remove the ones nobody will see again.\n\n # Example\n\n DecalBuilder(BaseBuilder().with_name(\"Hole\"))"
    ".with_diffuse_texture(hole).build(graph) places a decal with the hole texture at the origin.",
    TESMO_FIELD(base), TESMO_MEMBER(diffuse_texture), TESMO_MEMBER(normal_texture), TESMO_MEMBER(color),
    TESMO_MEMBER(layer, .min = 0.0))

TESMO_NODE_KIND_DERIVED_TYPES(tesmo::Decal)

namespace tesmo {

Decal::Decal()
    : diffuse_texture_(InheritableVariable<std::optional<TextureResource>>::new_modified(std::nullopt)),
      normal_texture_(InheritableVariable<std::optional<TextureResource>>::new_modified(std::nullopt)),
      color_(InheritableVariable<Color>::new_modified(Color(255, 255, 255, 255))),
      layer_(InheritableVariable<uint8_t>::new_modified(0)) {}

// The region is held in a local so that it outlives the visit of the fields. If entering it fails,
// the error returns at once and no field is touched.
VisitResult Decal::visit(std::string_view name, Visitor& visitor) {
  auto region = TESMO_TRY(visitor.enter_region(name));
  return visit_fields(*this, visitor);
}

// Moves the base builder and both textures out, so a builder is good for one build; only the
// colour and layer are copied and survive it.
Decal DecalBuilder::build_decal() {
  Decal decal;
  decal.base = std::move(base_builder_).build_base();
  decal.diffuse_texture_ = InheritableVariable<std::optional<TextureResource>>::new_modified(std::move(diffuse_texture_));
  decal.normal_texture_ = InheritableVariable<std::optional<TextureResource>>::new_modified(std::move(normal_texture_));
  decal.color_ = InheritableVariable<Color>::new_modified(color_);
  decal.layer_ = InheritableVariable<uint8_t>::new_modified(layer_);
  return decal;
}

Handle<Node> DecalBuilder::build(Graph& graph) { return graph.add_node(build_node()); }

namespace {

constexpr std::array<NodeKindVariant, 1> DECAL_VARIANTS = {{
    {"Decal", [] { return DecalBuilder(BaseBuilder().with_name("Decal")).build_node(); }},
}};

}  // namespace

// The span views an array with static storage, so callers may keep it.
std::span<const NodeKindVariant> decal_variants() { return DECAL_VARIANTS; }

// Uses the constructor's defaults directly and sets no name, unlike the variant above, which names
// its node "Decal".
Node new_default_decal() { return Node::make(Decal()); }

// Every setting refuses a value of another type untouched.
class DecalInfo final : public RecordInfo<Decal> {
 public:
  // The cast is unchecked, so self must point to a Decal. Each match returns at once, because the
  // value has been moved from by then; other names, such as "base", reach the generic record
  // handling with the value intact.
  void set_field(void* self, std::string_view name, ReflectBox value,
                 FunctionRef<void(SetFieldResult)> f) const override {
    Decal& decal = *static_cast<Decal*>(self);
    if (name == "diffuse_texture") return set_checked(decal.diffuse_texture_, std::move(value), f);
    if (name == "normal_texture") return set_checked(decal.normal_texture_, std::move(value), f);
    if (name == "color") return set_checked(decal.color_, std::move(value), f);
    if (name == "layer") return set_checked(decal.layer_, std::move(value), f);
    RecordInfo<Decal>::set_field(self, name, std::move(value), f);
  }
};

// This specialisation has to come before anything that instantiates InfoOf for Decal.
template <>
struct InfoOf<Decal> {
  using type = DecalInfo;
};

}  // namespace tesmo

TESMO_REFLECT_VISIT(tesmo::Decal)
