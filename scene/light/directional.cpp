/*
 * Implements the directional light as a scene node: its reflection descriptions, visiting, bounds,
 * debug arrow and construction. The cascade settings sit in CsmOptions, whose split is given
 * either as distances or as fractions, and the light keeps them in an inheritable variable. The
 * builder puts its settings over a default light, wraps the result as a Node and can hand it to a
 * graph. The registry functions near the end make lights either through that builder or straight
 * from the constructor.
 */
#include "scene/light/directional.hpp"

#include <array>

#include "core/reflect/reflect_visit.hpp"
#include "core/variable_visit.hpp"
#include "scene/drawing_context.hpp"
#include "scene/graph/graph.hpp"
#include "scene/kind_reflect.hpp"

TESMO_DESCRIBE(tesmo::frustum_split::Absolute, "tesmo_impl::scene::light::directional::FrustumSplitOptions::Absolute",
               "tesmo-impl", "",
               TESMO_FIELD(far_planes,
                           .description = " A fixed set of distances, where each distance sets the location of far "
                                          "plane of of sub-frustum. If far plane exceeds far plane of current camera, "
                                          "then cascade will be discarded and won't be used for rendering."))
TESMO_DESCRIBE(tesmo::frustum_split::Relative, "tesmo_impl::scene::light::directional::FrustumSplitOptions::Relative",
               "tesmo-impl", "",
               TESMO_FIELD(fractions, .description = " A fixed set of fractions in `[0; 1]` range which defines how "
                                                     "far the far plane of sub-frustum will be relative to camera's "
                                                     "frustum."))
TESMO_DESCRIBE_VARIANT(tesmo::FrustumSplitOptions, "tesmo_impl::scene::light::directional::FrustumSplitOptions",
                       "tesmo-impl",
                       " Frustum split options defines how to split camera's frustum to generate cascades.",
                       "Absolute", "Relative")

TESMO_DESCRIBE(tesmo::CsmOptions, "tesmo_impl::scene::light::directional::CsmOptions", "tesmo-impl",
               " Cascade Shadow Mapping (CSM) options.",
               TESMO_FIELD(split_options, .description = " See [`FrustumSplitOptions`]."),
               TESMO_FIELD(shadow_bias, .min = 0.0, .step = 2.5e-05))

TESMO_DESCRIBE(tesmo::DirectionalLight, "tesmo_impl::scene::light::directional::DirectionalLight", "tesmo-impl",
               " See module docs.", TESMO_FIELD(base_light),
               TESMO_MEMBER(csm_options, .description = " See [`CsmOptions`]."))

TESMO_NODE_KIND_DERIVED_TYPES(tesmo::DirectionalLight)

namespace tesmo {

// The region is held in a local while the fields are visited, so they land inside it; a failure to
// enter it returns before any field is touched.
VisitResult CsmOptions::visit(std::string_view name, Visitor& visitor) {
  auto region = TESMO_TRY(visitor.enter_region(name));
  return visit_fields(*this, visitor);
}

DirectionalLight::DirectionalLight() : csm_options_(InheritableVariable<CsmOptions>::new_modified(CsmOptions())) {}

VisitResult DirectionalLight::visit(std::string_view name, Visitor& visitor) {
  auto region = TESMO_TRY(visitor.enter_region(name));
  return visit_fields(*this, visitor);
}

AxisAlignedBoundingBox DirectionalLight::local_bounds() const { return AxisAlignedBoundingBox(); }

// Uses the full global transform, scale included, where the point and spot lights drop the scale.
AxisAlignedBoundingBox DirectionalLight::world_bounds() const {
  return local_bounds().transform(base().global_transform());
}

void DirectionalLight::draw_debug_shapes(SceneDrawingContext& context) const {
  // A half turn about the local X axis by the float nearest to pi, so the arrow points along -Y.
  constexpr float SIN_PI = -8.742278e-8f;
  Matrix4 half_turn(1.0f);
  // glm indexes the column first, so half_turn[1] is where local +Y ends up: (0, -1, SIN_PI),
  // which is -Y up to float rounding.
  half_turn[1][1] = -1.0f;
  half_turn[1][2] = SIN_PI;
  half_turn[2][1] = -SIN_PI;
  half_turn[2][2] = -1.0f;
  // The half turn stands on the right so that it acts first, in the light's own space; the node's
  // scale then stretches the arrow too.
  const Matrix4 arrow = base().global_transform() * half_turn;
  const Color green(0, 255, 0, 255);
  context.draw_cylinder(16, 0.2f, 1.0f, true, arrow, green);
  // glm::translate multiplies on the right, so 0.9 is measured along the turned Y axis. The head
  // is 0.8 long and centred there, so it starts at 0.9 - 0.4 = 0.5, where the shaft ends.
  context.draw_cone(16, 0.4f, 0.8f, glm::translate(arrow, Vector3(0.0f, 0.9f, 0.0f)), green, true);
}

DirectionalLight DirectionalLightBuilder::build_directional_light() {
  DirectionalLight light;
  light.base_light = base_light_builder_.build();
  // Moves the options out of the builder, so set them again before building a second light from
  // it.
  light.csm_options_ = InheritableVariable<CsmOptions>::new_modified(std::move(csm_options_));
  return light;
}

Handle<Node> DirectionalLightBuilder::build(Graph& graph) {
  return graph.add_node(build_node());
}

namespace {

constexpr std::array<NodeKindVariant, 1> DIRECTIONAL_VARIANTS = {{
    {"Directional Light",
     [] { return DirectionalLightBuilder(BaseLightBuilder(BaseBuilder().with_name("DirectionalLight"))).build_node(); }},
}};

}  // namespace

std::span<const NodeKindVariant> directional_light_variants() { return DIRECTIONAL_VARIANTS; }

// Goes through the constructor, not the builder, so the name given in the variant above is not set
// here.
Node new_default_directional_light() { return Node::make(DirectionalLight()); }

}  // namespace tesmo

TESMO_REFLECT_VISIT(tesmo::frustum_split::Absolute)
TESMO_REFLECT_VISIT(tesmo::frustum_split::Relative)
TESMO_REFLECT_VISIT(tesmo::FrustumSplitOptions)
TESMO_REFLECT_VISIT(tesmo::CsmOptions)
TESMO_REFLECT_VISIT(tesmo::DirectionalLight)
