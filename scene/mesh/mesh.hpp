// Mesh: the node kind that draws geometry, a Base and an ordered list of surfaces, with the
// render path and batching mode that decide how the renderer receives them and the weights of
// its blend shapes. Its bounds are cached: the local box from the vertex positions (recomputed
// when marked dirty), the world box on every world-transform notification.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/fwd.hpp"
#include "core/math/aabb.hpp"
#include "core/safelock.hpp"
#include "core/variable.hpp"
#include "scene/base.hpp"
#include "scene/graph/node_kind.hpp"
#include "scene/graph/node_kind.hpp"
#include "scene/mesh/batch.hpp"
#include "scene/mesh/render_path.hpp"
#include "scene/mesh/surface.hpp"
#include "scene/render_data.hpp"

namespace tesmo {

// The mesh's static-batching container behind its lock; copies copy the batches (sharing their
// resources) under the source's lock.
class BatchContainerWrapper {
 public:
  BatchContainerWrapper() = default;
  BatchContainerWrapper(const BatchContainerWrapper& other) : container_(*lock_with_timeout(other.container_)) {}
  BatchContainerWrapper& operator=(const BatchContainerWrapper& other) {
    if (this != &other) {
      BatchContainer copy = *lock_with_timeout(other.container_);
      *lock_with_timeout(container_) = std::move(copy);
    }
    return *this;
  }

  MutexGuard<BatchContainer> lock() const { return lock_with_timeout(container_); }

 private:
  mutable Mutex<BatchContainer> container_;
};

inline constexpr std::string_view DEFAULT_BLEND_SHAPES_PROPERTY_NAME = "blendShapesStorage";
// Dynamic batching merges surfaces with fewer vertices than this.
inline constexpr uint32_t DYNAMIC_BATCHING_VERTEX_LIMIT = 256;

class Mesh final : public NodeKind<Mesh> {
 public:
  static constexpr Uuid KIND_UUID = Uuid::from_u128(0xcaaf9d7bbd7448ceull, 0xb7cc57e9dc65c2e6ull);
  static constexpr std::string_view KIND_GROUP = "Mesh";

  // The default constructor's mesh: a default Base, no surfaces, Deferred, no batching, the
  // standard blend-shape property name, no blend shapes, empty and dirty boxes.
  Mesh();
  Mesh(const Mesh&) = default;
  Mesh& operator=(const Mesh&) = default;

  Base base;

  // ---- Surfaces and drawing settings. Setters mark their field MODIFIED.
  const std::vector<Surface>& surfaces() const { return *surfaces_; }
  std::vector<Surface>& surfaces_mut() { return surfaces_.get_value_mut_and_mark_modified(); }
  // Access that leaves the list's flags alone: for what the graph lays onto surfaces a prefab
  // instance still takes from its model (the lightmap's materials), which must go on following it.
  std::vector<Surface>& surfaces_mut_silent() { return surfaces_.get_value_mut_silent(); }
  void set_surfaces(std::vector<Surface> surfaces) { surfaces_.set_value_and_mark_modified(std::move(surfaces)); }
  RenderPath render_path() const { return *render_path_; }
  void set_render_path(RenderPath path) { render_path_.set_value_and_mark_modified(path); }
  BatchingMode batching_mode() const { return *batching_mode_; }
  // Any mode but Static drops the baked batches first.
  void set_batching_mode(BatchingMode mode);
  const std::string& blend_shapes_property_name() const { return blend_shapes_property_name_; }
  void set_blend_shapes_property_name(std::string name) { blend_shapes_property_name_ = std::move(name); }
  const std::vector<BlendShape>& blend_shapes() const { return *blend_shapes_; }
  std::vector<BlendShape>& blend_shapes_mut() { return blend_shapes_.get_value_mut_and_mark_modified(); }
  void set_blend_shapes(std::vector<BlendShape> shapes) { blend_shapes_.set_value_and_mark_modified(std::move(shapes)); }

  const InheritableVariable<std::vector<Surface>>& surfaces_variable() const { return surfaces_; }
  const InheritableVariable<RenderPath>& render_path_variable() const { return render_path_; }
  const InheritableVariable<BatchingMode>& batching_mode_variable() const { return batching_mode_; }
  const InheritableVariable<std::vector<BlendShape>>& blend_shapes_variable() const { return blend_shapes_; }

  // ---- Bounds.
  // The local box is recomputed on its next use: after surfaces finish loading, after bones are
  // re-mapped, after the geometry changed.
  void invalidate_local_bounding_box() const { local_bounding_box_dirty_ = true; }
  bool is_local_bounding_box_dirty() const { return local_bounding_box_dirty_; }
  const BatchContainerWrapper& batch_container() const { return batch_container_; }

  // Appends every vertex of `source` moved by the transform and every triangle offset to the
  // appended copies: the writer of dynamic batching. A vertex of another size than the target's
  // is a broken invariant.
  static void write_surface_to_batch(const SurfaceData& source, const Matrix4& world_transform,
                                     VertexBuffer& vertices, TriangleBuffer& triangles);

  // ---- Node interface.
  VisitResult visit(std::string_view name, Visitor& visitor) override;
  // The positions of the surfaces' loaded data (of the batches in Static mode), computed when
  // the box is dirty.
  AxisAlignedBoundingBox local_bounds() const override;
  // The box cached by the last world-transform notification.
  AxisAlignedBoundingBox world_bounds() const override { return world_bounding_box_; }
  // The world box, where the mesh lets culling trust it: what its surfaces' draws stay within.
  std::optional<AxisAlignedBoundingBox> trusted_bounds() const;
  // The local box through the new transform, widened to every live bone's position and to what
  // the bones and blend shapes draw (world_box).
  void notify_world_transform(const Matrix4& new_global_transform, BackendSyncContext& context) override;
  // The world box under the transform, with the bones where they stand now: the local box moved
  // by it and every live bone's position; for a mesh with bones or blend-shape weights (and not
  // statically batched) also each surface's vertices as the vertex stage poses them, skinned
  // ones by the bone slots' boxes under their bones' matrices, all grown by the reach of the
  // weighted blend shapes.
  AxisAlignedBoundingBox world_box(const Matrix4& transform, const Pool<Node>& nodes) const;
  // Whether what is drawn can leave the local box: a surface has bones or the mesh has weights.
  bool draws_posed() const;
  bool gather_render_data(RenderContext& context) override;
  // The tangent frame of every vertex: tangent red, normal blue, bitangent green, 0.025 long.
  // Surfaces that are not loaded or lack a position, normal or tangent draw nothing.
  void draw_debug_shapes(SceneDrawingContext& context) const override;

 private:
  template <class>
  friend struct TypeMeta;
  friend class MeshInfo;
  friend class MeshBuilder;

  void fill_batches(BatchContainer& container, const RenderContext& context);
  void gather_surface(const Surface& surface, RenderContext& context, uint64_t sort_index);

  InheritableVariable<std::vector<Surface>> surfaces_;
  InheritableVariable<RenderPath> render_path_;
  InheritableVariable<BatchingMode> batching_mode_;
  std::string blend_shapes_property_name_{DEFAULT_BLEND_SHAPES_PROPERTY_NAME};
  InheritableVariable<std::vector<BlendShape>> blend_shapes_;
  mutable AxisAlignedBoundingBox local_bounding_box_;
  mutable bool local_bounding_box_dirty_ = true;
  mutable AxisAlignedBoundingBox world_bounding_box_;
  BatchContainerWrapper batch_container_;
};

class MeshBuilder {
 public:
  explicit MeshBuilder(BaseBuilder base_builder) : base_builder_(std::move(base_builder)) {}

  // Drops the surfaces held so far.
  MeshBuilder& with_surfaces(std::vector<Surface> surfaces) {
    surfaces_ = std::move(surfaces);
    return *this;
  }
  MeshBuilder& with_blend_shapes(std::vector<BlendShape> shapes) {
    blend_shapes_ = std::move(shapes);
    return *this;
  }
  MeshBuilder& with_render_path(RenderPath path) {
    render_path_ = path;
    return *this;
  }
  MeshBuilder& with_batching_mode(BatchingMode mode) {
    batching_mode_ = mode;
    return *this;
  }
  MeshBuilder& with_blend_shapes_property_name(std::string name) {
    blend_shapes_property_name_ = std::move(name);
    return *this;
  }

  Mesh build_mesh();
  Node build_node() { return Node::make(build_mesh()); }
  // Adds the mesh to the graph at its next free handle.
  Handle<Node> build(Graph& graph);

 private:
  BaseBuilder base_builder_;
  std::vector<Surface> surfaces_;
  std::vector<BlendShape> blend_shapes_;
  RenderPath render_path_ = RenderPath::Deferred;
  BatchingMode batching_mode_ = BatchingMode::None;
  std::string blend_shapes_property_name_{DEFAULT_BLEND_SHAPES_PROPERTY_NAME};
};

// The matrix the vertex stage moves a skinned vertex by for one bone: the bone's global transform
// after its inverse bind pose, the identity for a bone that is gone.
Matrix4 skin_bone_matrix(const NodeInterface* bone);

// The ready-made meshes of the node-type registry: "Empty" (no name, no surfaces) and "Cube",
// "Cone", "Cylinder", "Sphere", "Quad", each one surface on the shared built-in shape with a new
// default-textured material, named after its shape.
using MeshVariant = NodeKindVariant;
std::span<const MeshVariant> mesh_variants();
// The registry's default constructor of the kind.
Node new_default_mesh();

template <>
struct TypePath<Mesh> {
  static constexpr std::string_view value = "tesmo_impl::scene::mesh::Mesh";
};

}  // namespace tesmo

extern template const tesmo::TypeInfo& tesmo::reflect_info<tesmo::Mesh>();
