/*
 * Creates, copies and stores surfaces, which pair shared geometry with one material. The default
 * constructor and the builder both end in the Parts constructor, which marks the four inheritable
 * fields as modified. Copying normally shares the data and material resources, and a surface with
 * the unique flag gets its own material during the copy.
 */
#include "scene/mesh/surface.hpp"

#include "core/variable_visit.hpp"
#include "core/visitor/visit.hpp"
#include "scene/mesh/surface_meta.hpp"

namespace tesmo {

MaterialResource new_standard_material() {
  return MaterialResource(UntypedResource::new_embedded(std::make_unique<Material>(Material::standard())));
}

Surface::Surface(Parts, SurfaceResource data, MaterialResource material, std::vector<Handle<Node>> bones, bool unique)
    : data_(InheritableVariable<SurfaceResource>::new_modified(std::move(data))),
      material_(InheritableVariable<MaterialResource>::new_modified(std::move(material))),
      bones_(InheritableVariable<std::vector<Handle<Node>>>::new_modified(std::move(bones))),
      unique_material_(InheritableVariable<bool>::new_modified(unique)) {}

// The data's uuid is drawn before the material's.
Surface::Surface() : Surface(Parts{}, new_surface_resource(SurfaceData::make_cube(Matrix4(1.0f))), new_standard_material(), {}, false) {}

Surface::Surface(const Surface& other)
    : data_(other.data_),
      material_(other.material_),
      bones_(other.bones_),
      unique_material_(other.unique_material_),
      vertex_weights_(other.vertex_weights_) {
  if (*other.unique_material_) {
    MaterialResource copy = deep_clone(*other.material_);
    // The clone belongs to this surface alone, so it is marked embedded whatever kind the source
    // material had.
    copy.untyped().lock()->kind = ResourceKind::Embedded;
    material_ = InheritableVariable<MaterialResource>::new_modified(std::move(copy));
  }
}

Surface& Surface::operator=(const Surface& other) {
  // Assigning through a temporary reuses the copy constructor's material rule. Without the self
  // check, a unique material would be swapped for a fresh clone of itself.
  if (this != &other) *this = Surface(other);
  return *this;
}

VisitResult Surface::visit(std::string_view name, Visitor& visitor) {
  auto region = TESMO_TRY(visitor.enter_region(name));
  return visit_fields(*this, visitor);
}

Surface SurfaceBuilder::build() {
  // The parts are moved out, so use a builder for one surface.
  MaterialResource material = material_ ? std::move(*material_) : new_standard_material();
  return Surface(Surface::Parts{}, std::move(data_), std::move(material), std::move(bones_), unique_material_);
}

}  // namespace tesmo
