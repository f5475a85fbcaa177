// The mesh's description, its stored form and the reflection tables of the surface and mesh
// types. The mesh's table sets three of its fields itself: a value of the wrong type changes
// nothing (flags included), and leaving static batching drops the baked batches.
#include "core/reflect/reflect_impl.hpp"
#include "core/reflect/reflect_visit.hpp"
#include "core/variable_visit.hpp"
#include "scene/base_meta.hpp"
#include "scene/kind_reflect.hpp"
#include "scene/mesh/mesh.hpp"
#include "scene/mesh/surface_meta.hpp"

namespace tesmo {
class DebugFormatter;
// BatchContainer { batches: 2 }
void debug_form(DebugFormatter& f, const BatchContainerWrapper& wrapper);
}  // namespace tesmo

// The names "surfaces", "render_path" and "batching_mode" are also compared as strings in
// MeshInfo::set_field, so a rename has to be made in both places. The bounding boxes, their dirty
// flag and the batch container are hidden and marked skip_visit, and Mesh::visit does not store
// them either.
TESMO_DESCRIBE(
    tesmo::Mesh, "tesmo_impl::scene::mesh::Mesh", "tesmo-impl",
    " Mesh is a 3D model, each mesh split into multiple surfaces, each surface represents a patch of the mesh "
    "with a single material assigned to each face. See [`Surface`] docs for more info.\n\n # How to create\n\n "
    "Usually meshes come from models made in a modelling program and loaded as model resources. For "
    "procedural content, build a surface from `SurfaceData::make_cube` with `SurfaceBuilder`, and a mesh from "
    "it with `MeshBuilder` and `with_surfaces`. See the surface data's documentation for surfaces of your own.",
    TESMO_FIELD(base), ::tesmo::make_field("surfaces", &Self::surfaces_, {}),
    ::tesmo::make_field("render_path", &Self::render_path_, {}),
    ::tesmo::make_field(
        "batching_mode", &Self::batching_mode_,
        {.description =
             " Defines the batching mode used by the mesh.\n\n ## Static batching\n\n Static batching. Render data "
             "of all **descendant** nodes will be baked into a static buffer, and it will be drawn. This mode "
             "\"bakes\" world transform of a node into vertices, thus making them immovable.\n\n ## Dynamic "
             "Batching\n\n Dynamically merges render data of all **descendant** nodes. It could be useful to reduce "
             "the number of draw calls per frame if you have lots of meshes with small vertex count. Does not work "
             "with meshes that have skin or blend shapes. Such meshes will be drawn in a separate draw call."}),
    ::tesmo::make_field("blend_shapes_property_name", &Self::blend_shapes_property_name_, {}),
    ::tesmo::make_field("blend_shapes", &Self::blend_shapes_, {}),
    ::tesmo::make_field("local_bounding_box", &Self::local_bounding_box_, {.hidden = true, .skip_visit = true}),
    ::tesmo::make_field("local_bounding_box_dirty", &Self::local_bounding_box_dirty_,
                        {.hidden = true, .skip_visit = true}),
    ::tesmo::make_field("world_bounding_box", &Self::world_bounding_box_, {.hidden = true, .skip_visit = true}),
    ::tesmo::make_field("batch_container", &Self::batch_container_, {.hidden = true, .skip_visit = true}))

namespace tesmo {

// Dispatches on the field name: three fields go through set_checked on the mesh's own members, and
// the rest fall through to the generic RecordInfo.
class MeshInfo final : public RecordInfo<Mesh> {
 public:
  // The value is consumed by whichever branch takes it, and the outcome reaches the caller through
  // f, not as a return value.
  void set_field(void* self, std::string_view name, ReflectBox value,
                 FunctionRef<void(SetFieldResult)> f) const override {
    Mesh& mesh = *static_cast<Mesh*>(self);
    if (name == "surfaces") return set_checked(mesh.surfaces_, std::move(value), f);
    if (name == "render_path") return set_checked(mesh.render_path_, std::move(value), f);
    if (name == "batching_mode") {
      // The mode has to be inspected before set_checked moves the value away. A value of another
      // type casts to null, so the batches stay. The test looks at the new mode, not the current
      // one: assigning Static keeps the batches, while assigning None or Dynamic clears them even
      // if the mesh was not static before.
      if (const BatchingMode* mode = value.get().cast<BatchingMode>(); mode && *mode != BatchingMode::Static)
        mesh.batch_container_.lock()->clear();
      return set_checked(mesh.batching_mode_, std::move(value), f);
    }
    RecordInfo<Mesh>::set_field(self, name, std::move(value), f);
  }

};

// Makes lookups for Mesh find MeshInfo, and with it the set_field above. A specialisation must be
// declared before its first use, so keep it ahead of TESMO_REFLECT at the end.
template <>
struct InfoOf<Mesh> {
  using type = MeshInfo;
};

void debug_form(DebugFormatter& f, const BatchContainerWrapper& wrapper) {
  // The count is taken in its own statement so that the temporary lock is released before any
  // formatting runs.
  const size_t batches = wrapper.lock()->size();
  DebugRecord(f, "BatchContainer").field("batches", [&](DebugFormatter& g) { debug_unsigned(g, batches); }).finish();
}

// The region opened first encloses all the fields, the base's "Common" included. A failing step
// returns at once, leaving the fields after it unvisited. The quoted names are the stored keys, so
// changing one breaks existing files.
VisitResult Mesh::visit(std::string_view name, Visitor& visitor) {
  auto region = TESMO_TRY(visitor.enter_region(name));
  TESMO_TRY_VOID(base.visit("Common", visitor));
  TESMO_TRY_VOID(tesmo::visit(surfaces_, "Surfaces", visitor));
  TESMO_TRY_VOID(tesmo::visit(render_path_, "RenderPath", visitor));
  TESMO_TRY_VOID(tesmo::visit(batching_mode_, "BatchingMode", visitor));
  // Older files without it keep the standard name.
  (void)tesmo::visit(blend_shapes_property_name_, "BlendShapesPropertyName", visitor);
  // Unlike the property name above, a failure here is passed on and fails the whole visit.
  return tesmo::visit(blend_shapes_, "BlendShapes", visitor);
}

}  // namespace tesmo

TESMO_REFLECT(tesmo::Mesh)
