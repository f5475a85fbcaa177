// FBX geometry into the surfaces of a mesh node.
#include <cstring>

#include "core/log.hpp"
#include "import/fbx/convert/convert.hpp"
#include "import/fbx/surface_builder.hpp"
#include "scene/mesh/mesh.hpp"

namespace tesmo {
namespace {

// Splits each packed value into three 16-bit halves, lowest bits first; the top 16 bits are
// dropped. For example 0x00003C0040003800 gives 0x3800, 0x4000 and 0x3C00.
std::unordered_map<uint32_t, Half3> unpack_halves(const std::map<uint32_t, uint64_t>& packed) {
  std::unordered_map<uint32_t, Half3> out;
  out.reserve(packed.size());
  for (auto [index, bits] : packed)
    out.emplace(index, Half3{uint16_t(bits), uint16_t(bits >> 16), uint16_t(bits >> 32)});
  return out;
}

// One surface of a geometry. A skinned surface gets its bone indices and weights into the
// vertices here, where the weight sets are; its bone list and weight sets still name the bones'
// FBX models, which bind_fbx_skins turns into nodes.
Result<Surface, FbxError> build_surface(const FbxSurfaceBuilder& builder, bool animated, bool compute_tangents,
                                        const MaterialResource* material) {
  const size_t count = builder.vertices.size();
  // Both layouts are copied from the same FbxVertex, and a static surface just takes fewer of its
  // leading bytes. The static fields must therefore stay at the front of FbxVertex, and its byte
  // layout must match the vertex layouts named below.
  const size_t stride = animated ? sizeof(FbxVertex) : FBX_STATIC_VERTEX_SIZE;
  std::vector<uint8_t> bytes(count * stride);
  std::optional<FbxSurfaceBones> bones;
  if (animated) bones = TESMO_TRY(fbx_surface_bones(builder.vertex_weights));
  for (size_t i = 0; i < count; ++i) {
    // Works on a copy, because the builder is const and the bone data is filled in only for the
    // output bytes.
    FbxVertex vertex = builder.vertices[i];
    // A vertex past the end of the bone lists keeps the bone fields it came with.
    if (bones && i < bones->indices.size()) {
      vertex.bone_indices = bones->indices[i];
      vertex.bone_weights = bones->weights[i];
    }
    std::memcpy(bytes.data() + i * stride, &vertex, stride);
  }
  auto vertices = VertexBuffer::new_with_layout(animated ? SkinnedVertex::layout() : StaticVertex::layout(),
                                                uint32_t(count), BytesStorage(std::move(bytes)));
  if (vertices.is_err()) return Err{FbxError::custom(vertices.error().to_string())};

  // Each run of three indices makes one triangle, so 6 indices give 2.
  std::vector<TriangleDefinition> triangles(builder.indices.size() / 3);
  for (size_t t = 0; t < triangles.size(); ++t)
    triangles[t] = TriangleDefinition(builder.indices[3 * t], builder.indices[3 * t + 1], builder.indices[3 * t + 2]);
  SurfaceData data(std::move(vertices).value(), TriangleBuffer(std::move(triangles)));

  if (!builder.blend_shapes.empty()) {
    std::vector<BlendShapeInput> shapes;
    shapes.reserve(builder.blend_shapes.size());
    for (const FbxBlendShapeOffsets& offsets : builder.blend_shapes)
      shapes.push_back({offsets.name, offsets.weight, unpack_halves(offsets.positions), unpack_halves(offsets.normals),
                        unpack_halves(offsets.tangents)});
    // The shapes are built against the vertex buffer inside data, so this has to come after data
    // is constructed and before it is moved into the resource.
    data.blend_shapes_container = BlendShapesContainer::from_lists(data.vertex_buffer, shapes);
  }
  // The caller asks for this when the geometry brought no tangents; otherwise those from the file
  // are kept.
  if (compute_tangents) {
    auto done = data.calculate_tangents();
    if (done.is_err()) return Err{FbxError::custom(done.error().to_string())};
  }

  SurfaceBuilder surface_builder(SurfaceResource(
      UntypedResource::new_ok(Uuid::new_v4(), ResourceKind::External, std::make_unique<SurfaceData>(std::move(data)))));
  if (material) surface_builder.with_material(*material);
  if (bones) {
    std::vector<Handle<Node>> models;
    models.reserve(bones->bones.size());
    // Keeps the order fbx_surface_bones gave, since the indices already written into the vertices
    // come from the same result.
    for (Handle<FbxComponent> bone : bones->bones) models.emplace_back(bone.erased());
    surface_builder.with_bones(std::move(models));
  }
  Surface surface = surface_builder.build();
  if (animated) {
    std::vector<VertexWeightSet>& sets = surface.vertex_weights_mut();
    sets.reserve(builder.vertex_weights.size());
    for (const FbxVertexWeightSet& fbx_set : builder.vertex_weights) {
      VertexWeightSet set;
      set.count = fbx_set.count;
      // Copies just the first count weights; the remaining places of the set keep their default
      // values.
      for (size_t k = 0; k < fbx_set.count; ++k)
        set.weights[k] = VertexWeight{fbx_set.weights[k].value, fbx_set.weights[k].effector.erased()};
      sets.push_back(set);
    }
  }
  return surface;
}

}  // namespace

// Collects the surfaces of all the model's geometries first and builds the node last. An error in
// any geometry returns before MeshBuilder runs, so no partly filled mesh reaches the graph.
Result<Handle<Node>, FbxError> convert_fbx_mesh(BaseBuilder base, const FbxScene& fbx, const FbxModel& model,
                                                Graph& graph, const FbxMaterialMap& materials) {
  std::vector<Surface> surfaces;
  std::vector<BlendShape> blend_shapes;
  for (Handle<FbxComponent> handle : model.geoms) {
    const FbxMeshGeometry* geometry = fbx.get<FbxMeshGeometry>(handle);
    if (!geometry) return Err{FbxError::of(FbxError::Kind::UnexpectedType)};
    FbxGeometrySurfaces built = TESMO_TRY(fbx_build_geometry_surfaces(fbx, model, *geometry));
    // The mesh keeps the channels of its last geometry.
    if (!blend_shapes.empty()) Log::warn("More than two geoms with blend shapes?");
    blend_shapes.clear();
    for (const FbxBlendShapeChannel& channel : built.channels)
      blend_shapes.push_back(BlendShape{channel.deform_percent, channel.name});

    for (size_t i = 0; i < built.surfaces.size(); ++i) {
      // Surface i of a geometry takes the model's material i, and the count starts again for each
      // geometry. With two materials and three surfaces, the third finds no entry and stays
      // without a material, silently; a listed handle that is not in the map is logged, and its
      // surface is still built.
      const MaterialResource* material = nullptr;
      if (i < model.materials.size()) {
        auto found = materials.find(model.materials[i]);
        if (found != materials.end()) material = &found->second;
        else Log::err("No respective material");
      }
      surfaces.push_back(TESMO_TRY(build_surface(built.surfaces[i], built.animated, !built.has_tangents, material)));
    }
  }
  return MeshBuilder(std::move(base))
      .with_surfaces(std::move(surfaces))
      .with_blend_shapes(std::move(blend_shapes))
      .with_blend_shapes_property_name("blendShapesStorage")
      .build(graph);
}

}  // namespace tesmo
