// A surface: one patch of a mesh, shared geometry drawn with exactly one material, optionally
// skinned by bone nodes. Surfaces of one mesh or of many may share one surface-data resource.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <vector>

#include "core/pool/handle.hpp"
#include "core/reflect/reflect.hpp"
#include "core/variable.hpp"
#include "material/material_data.hpp"
#include "scene/fwd.hpp"
#include "scene/mesh/surface_data.hpp"

namespace tesmo {

struct VertexWeight {
  float value = 0.0f;
  ErasedHandle effector;
};

// Up to four bone weights of one vertex.
struct VertexWeightSet {
  std::array<VertexWeight, 4> weights{};
  size_t count = 0;
};

// A new embedded material of the built-in standard shader with no bindings; a new resource on
// every call, all sharing the one shader resource.
MaterialResource new_standard_material();

class Surface {
 public:
  // The default surface: a new embedded cube (SurfaceData::make_cube) with a new standard
  // material. Surfaces read from a file start as one and have the stored fields read over it.
  Surface();
  static Surface new_default_cube() { return Surface(); }

  // The clone: shares the data (and the material, unless unique_material is set, in which case
  // the clone gets an embedded deep copy of it); values and flags are copied.
  Surface(const Surface& other);
  Surface& operator=(const Surface& other);
  Surface(Surface&&) noexcept = default;
  Surface& operator=(Surface&&) noexcept = default;

  const SurfaceResource& data() const { return *data_; }
  const MaterialResource& material() const { return *material_; }
  const std::vector<Handle<Node>>& bones() const { return *bones_; }
  bool unique_material() const { return *unique_material_; }
  const std::vector<VertexWeightSet>& vertex_weights() const { return vertex_weights_; }

  void set_data(SurfaceResource data) { data_.set_value_and_mark_modified(std::move(data)); }
  void set_material(MaterialResource material) { material_.set_value_and_mark_modified(std::move(material)); }
  void set_bones(std::vector<Handle<Node>> bones) { bones_.set_value_and_mark_modified(std::move(bones)); }
  std::vector<Handle<Node>>& bones_mut() { return bones_.get_value_mut_and_mark_modified(); }
  void set_unique_material(bool unique) { unique_material_.set_value_and_mark_modified(unique); }
  std::vector<VertexWeightSet>& vertex_weights_mut() { return vertex_weights_; }

  const InheritableVariable<SurfaceResource>& data_variable() const { return data_; }
  const InheritableVariable<MaterialResource>& material_variable() const { return material_; }
  const InheritableVariable<std::vector<Handle<Node>>>& bones_variable() const { return bones_; }
  const InheritableVariable<bool>& unique_material_variable() const { return unique_material_; }

  // "Data", "Material", "Bones", "UniqueMaterial"; the vertex weights are not stored.
  VisitResult visit(std::string_view name, Visitor& visitor);

 private:
  friend class SurfaceBuilder;
  template <class>
  friend struct TypeMeta;
  struct Parts {};
  Surface(Parts, SurfaceResource data, MaterialResource material, std::vector<Handle<Node>> bones, bool unique);

  InheritableVariable<SurfaceResource> data_;
  InheritableVariable<MaterialResource> material_;
  InheritableVariable<std::vector<Handle<Node>>> bones_;
  InheritableVariable<bool> unique_material_;
  std::vector<VertexWeightSet> vertex_weights_;
};

class SurfaceBuilder {
 public:
  explicit SurfaceBuilder(SurfaceResource data) : data_(std::move(data)) {}

  SurfaceBuilder& with_material(MaterialResource material) {
    material_ = std::move(material);
    return *this;
  }
  SurfaceBuilder& with_bones(std::vector<Handle<Node>> bones) {
    bones_ = std::move(bones);
    return *this;
  }
  SurfaceBuilder& with_unique_material(bool unique) {
    unique_material_ = unique;
    return *this;
  }

  // Without a material, a new standard one. Every inheritable field is MODIFIED.
  Surface build();

 private:
  SurfaceResource data_;
  std::optional<MaterialResource> material_;
  std::vector<Handle<Node>> bones_;
  bool unique_material_ = false;
};

template <>
struct TypePath<Surface> {
  static constexpr std::string_view value = "tesmo_impl::scene::mesh::surface::Surface";
};

}  // namespace tesmo

extern template const tesmo::TypeInfo& tesmo::reflect_info<tesmo::Surface>();
extern template const tesmo::TypeInfo& tesmo::reflect_info<std::vector<tesmo::Surface>>();
