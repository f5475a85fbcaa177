/*
 * Turns a scene node's surfaces into draw instances and works out the boxes that culling tests
 * them against. A transform notification refreshes the cached world box, and gathering takes it
 * again for meshes with bones or blend shapes before the culling tests read it. Gathering then
 * follows the batching mode: Static bakes the descendants' geometry once and pushes the stored
 * batches, while the other modes send each surface by itself or merge small plain ones. The local
 * box, its dirty flag and the world box are shared state, and the batch container is reached only
 * through its lock. The builder and the preset table at the end create such nodes.
 */
#include "scene/mesh/mesh.hpp"

#include <array>
#include <cstring>

#include "core/fatal.hpp"
#include "core/math/convex_volume.hpp"
#include "core/math/frustum.hpp"
#include "material/builtin/builtin_materials.hpp"
#include "scene/drawing_context.hpp"
#include "scene/graph/graph.hpp"
#include "scene/mesh/builtin_surfaces.hpp"
#include "scene/mesh/surface_bounds.hpp"

namespace tesmo {

// The four inheritable fields start out marked modified. The remaining members take their in-class
// initialisers, so the local box starts dirty and is computed on first use.
Mesh::Mesh()
    : surfaces_(InheritableVariable<std::vector<Surface>>::new_modified({})),
      render_path_(InheritableVariable<RenderPath>::new_modified(RenderPath::Deferred)),
      batching_mode_(InheritableVariable<BatchingMode>::new_modified(BatchingMode::None)),
      blend_shapes_(InheritableVariable<std::vector<BlendShape>>::new_modified({})) {}

void Mesh::set_batching_mode(BatchingMode mode) {
  // Gathering bakes only into an empty container, so going from Static to None and back to Static
  // bakes afresh, while setting Static again keeps the batches already there.
  if (mode != BatchingMode::Static) batch_container_.lock()->clear();
  batching_mode_.set_value_and_mark_modified(mode);
}

void Mesh::write_surface_to_batch(const SurfaceData& source, const Matrix4& world_transform, VertexBuffer& vertices,
                                  TriangleBuffer& triangles) {
  append_transformed_surface(source, world_transform, vertices, triangles,
                             "called `Result::unwrap()` on an `Err` value");
}

// ---- Bounds.

namespace {

// The first Position of three floats; nothing for other layouts or no vertices.
void add_positions(const VertexBuffer& vertices, AxisAlignedBoundingBox& box) {
  const VertexAttribute* position = nullptr;
  for (const VertexAttribute& a : vertices.layout()) {
    if (a.usage == VertexAttributeUsage::Position && a.byte_size() == 12) {
      position = &a;
      break;
    }
  }
  if (!position) return;
  const uint8_t* bytes = vertices.raw_data().data();
  for (uint32_t v = 0; v < vertices.vertex_count(); ++v) {
    Vector3 p;
    // Copied bytewise because the position sits at an arbitrary offset in raw bytes. With 32-byte
    // vertices and offset 0, vertex 2 is read from byte 64. Widening v first keeps the product
    // from wrapping at 32 bits in large buffers.
    std::memcpy(&p[0], bytes + size_t{v} * vertices.vertex_size() + position->offset, 12);
    box.add_point(p);
  }
}

}  // namespace

AxisAlignedBoundingBox Mesh::local_bounds() const {
  // Computed lazily from a const method, which is why the box and its flag are mutable.
  if (!local_bounding_box_dirty_) return local_bounding_box_;
  AxisAlignedBoundingBox box;
  if (*batching_mode_ == BatchingMode::Static) {
    auto container = batch_container_.lock();
    for (const Batch& batch : container->batches()) add_positions(batch.data.data_ref()->vertex_buffer, box);
  } else {
    for (const Surface& surface : *surfaces_) {
      const SurfaceResource data = surface.data();
      auto ref = data.data_ref();
      // A surface still loading adds nothing, yet the flag is cleared below all the same. Whoever
      // finishes the load has to call invalidate_local_bounding_box, or the box stays without that
      // surface.
      if (ref.header().state.is_ok()) add_positions(ref->vertex_buffer, box);
    }
  }
  local_bounding_box_ = box;
  local_bounding_box_dirty_ = false;
  return box;
}

bool Mesh::draws_posed() const {
  // Having blend shapes is enough, even with every weight at zero.
  if (!blend_shapes_->empty()) return true;
  for (const Surface& surface : *surfaces_)
    if (!surface.bones().empty()) return true;
  return false;
}

AxisAlignedBoundingBox Mesh::world_box(const Matrix4& m, const NodePool& nodes) const {
  AxisAlignedBoundingBox world = local_bounds().transform(m);
  // A skinned mesh moves with its bones, wherever they are.
  for (const Surface& surface : *surfaces_) {
    for (Handle<Node> bone : surface.bones()) {
      // A bone handle that no longer resolves is skipped.
      auto node = nodes.try_borrow(bone);
      if (node.is_ok()) world.add_point((**node)->base().global_position());
    }
  }
  // Baked batches are drawn as they were baked, without bones or weights.
  if (*batching_mode_ == BatchingMode::Static || !draws_posed()) return world;
  // A bone that bends a limb or a shape that swells it draws vertices outside the local box and
  // past the bones' origins: the box takes in every surface as the vertex stage poses it.
  std::vector<float> weights;
  weights.reserve(blend_shapes_->size());
  // Weights are stored as percentages: 50 becomes 0.5. gather_surface scales them the same way, so
  // the box and the draw agree.
  for (const BlendShape& shape : *blend_shapes_) weights.push_back(shape.weight / 100.0f);
  auto add_box = [&](const AxisAlignedBoundingBox& box) {
    // An empty box holds no vertex, so its min and max are not real corners and must not widen the
    // result. For any other box the two opposite corners are enough to take in all of it.
    if (is_empty_box(box)) return;
    world.add_point(box.min);
    world.add_point(box.max);
  };
  for (const Surface& surface : *surfaces_) {
    const SurfaceResource data = surface.data();
    auto ref = data.data_ref();
    if (!ref.header().state.is_ok()) continue;
    const SurfaceBounds& bounds = surface_bounds(ref.get());
    const AxisAlignedBoundingBox reach = blend_shape_reach(bounds, weights);
    auto reached = [&](AxisAlignedBoundingBox box) {
      // Each side moves by the furthest the weighted shapes can push a vertex that way: x from -1
      // to 1 with a reach of -0.2 to 0.5 becomes -1.2 to 1.5. This happens before the transform,
      // so the offsets are rotated and scaled along with the vertices.
      box.min += reach.min;
      box.max += reach.max;
      return box;
    };
    const std::vector<Handle<Node>>& bones = surface.bones();
    if (bones.empty()) {
      // Without weights an unskinned surface stays inside the local box, which is already counted.
      if (!weights.empty() && !is_empty_box(bounds.positions)) add_box(reached(bounds.positions).transform(m));
      continue;
    }
    // The surface's bone list and the slots found in its vertex data can differ in length; only
    // indices present in both are read.
    const size_t slots = std::min(bones.size(), bounds.bone_slots.size());
    for (size_t i = 0; i < slots; ++i) {
      if (is_empty_box(bounds.bone_slots[i])) continue;
      auto node = nodes.try_borrow(bones[i]);
      // A missing bone gives the identity, the same fallback the draw uses in gather_surface.
      add_box(reached(bounds.bone_slots[i]).transform(skin_bone_matrix(node.is_ok() ? node.value()->get() : nullptr)));
    }
  }
  return world;
}

void Mesh::notify_world_transform(const Matrix4& m, BackendSyncContext& context) {
  world_bounding_box_ = world_box(m, context.nodes);
}

Matrix4 skin_bone_matrix(const NodeInterface* bone) {
  // The right-hand factor acts first: it takes a vertex from its bind position into the bone's
  // space, and the global transform then places it in the world. For a bone bound at x = 2 and now
  // at x = 5, a vertex at 2.5 goes to 0.5 and then to 5.5. The result is already in world space,
  // so no mesh transform may be applied on top.
  return bone ? bone->base().global_transform() * bone->base().inv_bind_pose_transform() : Matrix4(1.0f);
}

// ---- Debug shapes.

void Mesh::draw_debug_shapes(SceneDrawingContext& context) const {
  using U = VertexAttributeUsage;
  constexpr float LENGTH = 0.025f;
  const Matrix4& g = base.global_transform();
  // The 3x3 part drops the translation, since directions must turn with the node but not move with
  // it.
  const Matrix3 basis(g);
  for (const Surface& surface : *surfaces_) {
    auto ref = surface.data().data_ref();
    if (!ref.header().state.is_ok()) continue;
    const VertexBuffer& vertices = ref->vertex_buffer;
    if (vertices.vertex_count() == 0) continue;
    // One check per surface: every vertex of a buffer has the same attributes.
    const VertexView first = vertices.vertex(0);
    if (first.read_f32x3(U::Position).is_err() || first.read_f32x4(U::Tangent).is_err() ||
        first.read_f32x3(U::Normal).is_err())
      continue;
    for (uint32_t i = 0; i < vertices.vertex_count(); ++i) {
      const VertexView v = vertices.vertex(i);
      // These reads are dereferenced unchecked; the test on the first vertex covers them.
      const Vector3 position = *v.read_f32x3(U::Position);
      const Vector4 tangent = *v.read_f32x4(U::Tangent);
      const Vector3 normal = *v.read_f32x3(U::Normal);
      const Vector4 moved = g * Vector4(position, 1.0f);
      Vector3 p(moved);
      if (moved.w != 0.0f) p /= moved.w;
      const Vector3 t = glm::normalize(basis * Vector3(tangent)) * LENGTH;
      const Vector3 n = glm::normalize(basis * normal) * LENGTH;
      // n and t are already cut to 0.025, so their cross product is at most 0.000625 long and has
      // to be normalized again. The sign of tangent.w picks the side, which keeps mirrored texture
      // mapping correct.
      const Vector3 b = glm::normalize(glm::cross(n, t) * tangent.w) * LENGTH;
      context.add_line({p, p + t, Color(255, 0, 0, 255)});
      context.add_line({p, p + n, Color(0, 0, 255, 255)});
      context.add_line({p, p + b, Color(0, 255, 0, 255)});
    }
  }
}

// ---- Render data.

bool Mesh::gather_render_data(RenderContext& context) {
  // The result tells a walker such as fill_batches whether this node has drawn its whole subtree.
  // Each early exit answers false, so the walk goes on to the children.
  if (!base.render_mask()->intersects(BitMask{context.render_mask})) return false;
  if (!base.global_visibility() || !base.global_enabled()) return false;
  // The bones may have moved after this mesh heard of its transform (they are often its
  // descendants, or were posed without it moving), and its weights may have changed since: the
  // box is taken again where the draw and its culling need it.
  if (*batching_mode_ != BatchingMode::Static && draws_posed())
    world_bounding_box_ = world_box(base.global_transform(), context.graph->pool());
  // Either volume may be null, which skips its test; fill_batches relies on this to bake
  // regardless of the view.
  if (context.frustum && *base.frustum_culling() && !context.frustum->intersects_aabb(world_bounding_box_)) return false;
  if (context.caster_volume && *base.frustum_culling() && !context.caster_volume->intersects_aabb(world_bounding_box_))
    return false;
  if (is_shadow_render_pass(context.render_pass_name.view()) && !*base.cast_shadows()) return false;
  // One sort index for every push of this call.
  const uint64_t sort_index = context.calculate_sorting_index(base.global_position());

  if (*batching_mode_ == BatchingMode::Static) {
    auto container = batch_container_.lock();
    // Baking happens on the first gather that finds the container empty, with the lock held until
    // the batches are pushed. If baking yields nothing, the next gather tries again.
    if (container->empty()) fill_batches(*container, context);
    for (const Batch& batch : container->batches()) {
      SurfaceInstanceData instance;
      // No world matrix is set, because the batches are drawn as they were baked.
      instance.node_handle = base.self_handle();
      context.storage->push(batch.data, batch.material, *render_path_, sort_index, std::move(instance));
    }
    // The mesh's own surfaces are not pushed in this mode; the batches stand for its descendants.
    return true;
  }
  for (const Surface& surface : *surfaces_) gather_surface(surface, context, sort_index);
  return false;
}

std::optional<AxisAlignedBoundingBox> Mesh::trusted_bounds() const {
  // With frustum culling switched off there is no box to hand out, so nothing downstream can cull
  // by it. Otherwise the box is the cached one, which gather_render_data has to refresh before
  // gather_surface asks for it.
  if (!*base.frustum_culling()) return std::nullopt;
  return world_bounding_box_;
}

void Mesh::fill_batches(BatchContainer& container, const RenderContext& context) {
  // Works on a copy, so redirecting the storage and dropping the culling volumes leaves the
  // caller's context untouched.
  RenderContext baking = context;
  baking.storage = &container;
  baking.frustum = nullptr;
  baking.caster_volume = nullptr;
  Graph& graph = *context.graph;
  const Handle<Node> self = base.self_handle();
  std::vector<Handle<Node>> stack{self};
  while (!stack.empty()) {
    const Handle<Node> handle = stack.back();
    stack.pop_back();
    NodeInterface* node = graph.try_node(handle);
    if (!node) fatal(handle == self ? "Handle must be valid!" : "called `Result::unwrap()` on an `Err` value");
    // A descendant that answers true has drawn its subtree itself (a static mesh pushes its own
    // batches): walking into it again would bake that geometry twice.
    if (handle != self && node->gather_render_data(baking)) continue;
    const auto children = node->base().children();
    stack.insert(stack.end(), children.begin(), children.end());
  }
}

void Mesh::gather_surface(const Surface& surface, RenderContext& context, uint64_t sort_index) {
  const SurfaceResource& data = surface.data();
  if (!data.is_ok()) return;  // never drawn with stale or missing data
  const bool skinned = !surface.bones().empty();
  // Bone matrices already lead to world space, so a skinned surface gets the identity; the node's
  // transform would otherwise be applied twice.
  const Matrix4 world = skinned ? Matrix4(1.0f) : base.global_transform();

  // Declared outside the block so that it outlives the block, whose end releases the borrowed
  // surface data before the final push.
  std::optional<MaterialResource> per_draw;
  {
    auto ref = data.data_ref();
    if (!ref.header().state.is_ok()) return;
    const SurfaceData& source = ref.get();
    // Merged triangles share one draw and cannot carry bone matrices or blend weights of their
    // own, so only plain surfaces qualify. The limit is exclusive: 255 vertices merge, 256 do not.
    if (*batching_mode_ == BatchingMode::Dynamic && blend_shapes_->empty() && !skinned &&
        source.vertex_buffer.vertex_count() < DYNAMIC_BATCHING_VERTEX_LIMIT) {
      const std::vector<VertexAttributeDescriptor> layout = source.vertex_buffer.layout_descriptors();
      context.storage->push_triangles(*context.dynamic_surface_cache, layout, surface.material(), *render_path_,
                                      sort_index, base.self_handle(),
                                      [&](VertexBuffer& vertices, TriangleBuffer& triangles) {
                                        write_surface_to_batch(source, world, vertices, triangles);
                                      },
                                      trusted_bounds());
      return;
    }
    const auto& container = source.blend_shapes_container;
    if (container && container->blend_shape_storage) {
      // The blend-shape texture is bound into a copy made for this draw. A material that is not
      // loaded has nothing to bind into: the draw then uses the surface's own.
      MaterialResource copy = deep_clone(surface.material());
      auto material = copy.data_ref();
      if (material.header().state.is_ok()) {
        material.get_mut().bind(blend_shapes_property_name_, std::optional<TextureResource>(*container->blend_shape_storage));
        per_draw = copy;
      }
    }
  }

  SurfaceInstanceData instance;
  instance.world_transform = world;
  instance.world_bounds = trusted_bounds();
  instance.node_handle = base.self_handle();
  instance.bone_matrices.reserve(surface.bones().size());
  // Matrices keep the order of the surface's bone list, which the vertices' bone indices refer to.
  // A missing bone still adds an identity, so the ones after it do not shift.
  for (Handle<Node> bone : surface.bones()) instance.bone_matrices.push_back(skin_bone_matrix(context.graph->try_node(bone)));
  instance.blend_shapes_weights.reserve(blend_shapes_->size());
  for (const BlendShape& shape : *blend_shapes_) instance.blend_shapes_weights.push_back(shape.weight / 100.0f);
  context.storage->push(data, per_draw ? *per_draw : surface.material(), *render_path_, sort_index, std::move(instance));
}

// ---- Building.

Mesh MeshBuilder::build_mesh() {
  Mesh mesh;
  // The builder's contents are moved out, so one builder is good for one mesh.
  mesh.base = std::move(base_builder_).build_base();
  mesh.surfaces_ = InheritableVariable<std::vector<Surface>>::new_modified(std::move(surfaces_));
  mesh.blend_shapes_ = InheritableVariable<std::vector<BlendShape>>::new_modified(std::move(blend_shapes_));
  mesh.render_path_ = InheritableVariable<RenderPath>::new_modified(render_path_);
  // Assigned directly rather than through set_batching_mode, since a new mesh has no batches to
  // drop.
  mesh.batching_mode_ = InheritableVariable<BatchingMode>::new_modified(batching_mode_);
  mesh.blend_shapes_property_name_ = std::move(blend_shapes_property_name_);
  return mesh;
}

Handle<Node> MeshBuilder::build(Graph& graph) { return graph.add_node(build_node()); }

namespace {

Node preset(std::string_view name, const BuiltInResource& shape) {
  // Each call makes a new material, so editing one preset's material leaves other nodes on the
  // same shape alone.
  Surface surface = SurfaceBuilder(builtin_surface_resource(shape)).with_material(new_default_textured_material()).build();
  std::vector<Surface> surfaces;
  surfaces.push_back(std::move(surface));
  return MeshBuilder(BaseBuilder().with_name(name)).with_surfaces(std::move(surfaces)).build_node();
}

// The entries are functions, so a node is built only when an entry is called, and a new one each
// time.
constexpr std::array<MeshVariant, 6> MESH_VARIANTS = {{
    {"Empty", [] { return MeshBuilder(BaseBuilder()).build_node(); }},
    {"Cube", [] { return preset("Cube", builtin_cube_surface()); }},
    {"Cone", [] { return preset("Cone", builtin_cone_surface()); }},
    {"Cylinder", [] { return preset("Cylinder", builtin_cylinder_surface()); }},
    {"Sphere", [] { return preset("Sphere", builtin_sphere_surface()); }},
    {"Quad", [] { return preset("Quad", builtin_quad_surface()); }},
}};

}  // namespace

// The span stays valid for the whole run because the table has static storage.
std::span<const MeshVariant> mesh_variants() { return MESH_VARIANTS; }

Node new_default_mesh() { return Node::make(Mesh()); }

}  // namespace tesmo
