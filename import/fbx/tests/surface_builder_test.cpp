// The FBX side of mesh conversion: triangles, corner lookups, vertex merging, material
// surfaces, skin weights, bone lists and blend-shape offsets.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "import/fbx/half.hpp"
#include "import/fbx/surface_builder.hpp"
#include "import/fbx/testing/fixtures.hpp"
#include "import/fbx/testing/scene_text.hpp"

namespace tesmo {
namespace {

using K = FbxError::Kind;

// The result points into the scene's own storage, so the scene must outlive it; callers
// dereference it without a null check.
const FbxModel* model_named(const FbxScene& scene, std::string_view name) {
  return scene.get<FbxModel>(test::find_fbx_model(scene, name));
}

// A scene holding one model over one geometry, made in code.
struct OneMesh {
  FbxScene scene;
  Handle<FbxComponent> geometry, model;

  // The geometry is spawned before the model because the model stores its handle. The materials
  // are blank: the tests use just their number, which sets how many surfaces a build gives.
  explicit OneMesh(FbxMeshGeometry g, size_t material_count = 0) {
    geometry = scene.components.spawn(FbxComponent{std::move(g)});
    FbxModel m;
    m.geoms.push_back(geometry);
    for (size_t i = 0; i < material_count; ++i) m.materials.push_back(scene.components.spawn(FbxComponent{FbxMaterial{}}));
    model = scene.components.spawn(FbxComponent{std::move(m)});
  }
  // Borrows afresh from the scene on each call, so a test can change the layers or deformers
  // between two builds and the next build sees the change.
  FbxMeshGeometry& mesh() { return *scene.components.borrow_mut(geometry).get<FbxMeshGeometry>(); }
  FbxModel& owner() { return *scene.components.borrow_mut(model).get<FbxModel>(); }
  Result<FbxGeometrySurfaces, FbxError> build() { return fbx_build_geometry_surfaces(scene, owner(), mesh()); }
};

// Lays vertices out in rows of three, one unit apart: vertex 4 sits at (1, 1, 0). In the index
// list a negative entry closes a polygon and holds the bitwise complement of its control point, so
// {0, 1, -3} is the triangle 0, 1, 2. With the default six vertices, control points from 6 up lie
// outside the mesh.
FbxMeshGeometry grid(std::vector<int32_t> indices, size_t vertex_count = 6) {
  FbxMeshGeometry g;
  for (size_t i = 0; i < vertex_count; ++i) g.vertices.push_back({float(i % 3), float(i / 3), 0.0f});
  g.indices = std::move(indices);
  return g;
}

size_t triangle_count(const FbxGeometrySurfaces& s) {
  size_t n = 0;
  for (const auto& surface : s.surfaces) n += surface.indices.size() / 3;
  return n;
}
size_t vertex_count(const FbxGeometrySurfaces& s) {
  size_t n = 0;
  for (const auto& surface : s.surfaces) n += surface.vertices.size();
  return n;
}

TEST(FbxSurfaces, CubeInEveryEncoding) {
  for (const test::FbxEncoding& encoding : test::fbx_encodings()) {
    SCOPED_TRACE(encoding.name);
    auto scene = test::read_fbx_scene(test::encode_fbx(test::fbx_cube_file(), encoding));
    ASSERT_TRUE(scene.is_ok()) << scene.error().message();
    const FbxModel* cube = model_named(*scene, "Cube");
    auto surfaces = fbx_build_geometry_surfaces(*scene, *cube, *scene->get<FbxMeshGeometry>(cube->geoms[0]));
    ASSERT_TRUE(surfaces.is_ok()) << surfaces.error().message();
    // Eight corners shared by six faces with a normal per face corner: 24 vertices, 12 triangles.
    EXPECT_EQ(vertex_count(*surfaces), 24u);
    EXPECT_EQ(triangle_count(*surfaces), 12u);
    // The material layer (0, 0, 1, 1, 1, 1), by polygon: two faces red, four grey.
    ASSERT_EQ(surfaces->surfaces.size(), 2u);
    // Two quads make four triangles, hence 12 indices; the four grey quads make eight triangles,
    // hence 24.
    EXPECT_EQ(surfaces->surfaces[0].indices.size(), 12u);
    EXPECT_EQ(surfaces->surfaces[1].indices.size(), 24u);
    EXPECT_FALSE(surfaces->animated);
    EXPECT_FALSE(surfaces->has_tangents);
    EXPECT_TRUE(surfaces->surfaces[0].vertex_weights.empty());
    // A geometric scale of 2 places the corners at 2 and doubles the normals, left unnormalised.
    for (const auto& surface : surfaces->surfaces) {
      for (const FbxVertex& v : surface.vertices) {
        EXPECT_EQ(std::abs(v.position.x), 2.0f);
        // For a normal along one axis the sum of absolute components equals its length, so one
        // check serves all six face directions.
        EXPECT_EQ(std::abs(v.normal.x) + std::abs(v.normal.y) + std::abs(v.normal.z), 2.0f);
        // With no tangent layer the default (0, 1, 0) still goes through the geometric scale and
        // doubles, while w stays 1.
        EXPECT_EQ(v.tangent, Vector4(0, 2, 0, 1));
      }
    }
    // The first face's first corner: control point 0, texture coordinate 0 (0, 0) flipped to (0, 1).
    EXPECT_EQ(surfaces->surfaces[0].vertices[0].position, Vector3(-2, -2, -2));
    EXPECT_EQ(surfaces->surfaces[0].vertices[0].tex_coord, Vector2(0, 1));
    EXPECT_EQ(surfaces->surfaces[0].vertices[0].normal, Vector3(0, 0, -2));
  }
}

TEST(FbxSurfaces, Triangles) {
  struct Case {
    const char* name;
    std::vector<int32_t> indices;
    std::vector<std::array<uint32_t, 3>> control_points;
    std::vector<uint32_t> polygons;  // of each triangle
  };
  // The quad closes with -4, control point 3, and splits from its first corner into 0, 1, 4 and 0,
  // 4, 3. In the short-polygon row, {0, -2} has two corners and gives no triangle but still uses
  // up number 0; the lone trailing 1 gives none either. In the last quad row, -11 names control
  // point 10, and the whole quad goes although its other three corners exist; the next polygon is
  // still number 1. Keeping the numbers matters because by-polygon layers are looked up with them.
  const Case cases[] = {
      {"triangle", {0, 1, -3}, {{0, 1, 2}}, {0}},
      {"quad", {0, 1, 4, -4}, {{0, 1, 4}, {0, 4, 3}}, {0, 0}},
      {"polygons after short ones keep their numbers", {0, -2, 3, 4, -6, 1}, {{3, 4, 5}}, {1}},
      {"indices after the last end make a polygon", {0, 1, -3, 3, 4, 5}, {{0, 1, 2}, {3, 4, 5}}, {0, 1}},
      {"a triangle outside the vertices", {0, 1, -10, 3, 4, -6}, {{3, 4, 5}}, {1}},
      {"a quad outside the vertices", {0, 1, 2, -11, 3, 4, -6}, {{3, 4, 5}}, {1}},
      {"nothing", {}, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<FbxTriangle> triangles = fbx_triangles(grid(c.indices));
    // Has to stop the test on a mismatch, since the loop below indexes the expected lists by
    // triangle number.
    ASSERT_EQ(triangles.size(), c.control_points.size());
    for (size_t t = 0; t < triangles.size(); ++t) {
      for (size_t k = 0; k < 3; ++k) {
        EXPECT_EQ(triangles[t][k].control_point, c.control_points[t][k]);
        // The polygon vertex is the corner's place in the index list.
        EXPECT_EQ(uint32_t(c.indices[triangles[t][k].polygon_vertex] < 0 ? ~c.indices[triangles[t][k].polygon_vertex]
                                                                         : c.indices[triangles[t][k].polygon_vertex]),
                  c.control_points[t][k]);
      }
      EXPECT_EQ(triangles[t][0].polygon, c.polygons[t]);
    }
  }
}

TEST(FbxSurfaces, DefaultsWithoutLayers) {
  OneMesh m(grid({0, 1, -3}));
  auto s = m.build();
  ASSERT_TRUE(s.is_ok());
  ASSERT_EQ(s->surfaces.size(), 1u);
  // The grid has six control points, but surface vertices come from triangle corners, so the three
  // unused points leave nothing behind.
  ASSERT_EQ(s->surfaces[0].vertices.size(), 3u);
  const FbxVertex& v = s->surfaces[0].vertices[1];
  EXPECT_EQ(v.position, Vector3(1, 0, 0));
  EXPECT_EQ(v.normal, Vector3(0, 1, 0));
  EXPECT_EQ(v.tangent, Vector4(0, 1, 0, 1));
  // A missing texture coordinate counts as (0, 0) and then takes the same flip of v as a real one,
  // giving (0, 1).
  EXPECT_EQ(v.tex_coord, Vector2(0, 1));
  EXPECT_EQ(v.bone_weights, Vector4(0));
  EXPECT_EQ(s->surfaces[0].indices, (std::vector<uint32_t>{0, 1, 2}));
  EXPECT_TRUE(s->channels.empty());
}

TEST(FbxSurfaces, LayersAtCorners) {
  // Two triangles over six control points; the normals name the two polygons, not the points.
  OneMesh m(grid({0, 1, -3, 3, 4, -6}));
  // Corners 0 to 2 belong to polygon 0 and read the first normal; corners 3 to 5 belong to polygon
  // 1 and read the second.
  m.mesh().normals = FbxLayerElement<Vector3>{{{1, 0, 0}, {0, 0, 1}}, {}, FbxMapping::ByPolygon, FbxReference::Direct};
  // The second list holds one entry per polygon vertex, each a place in the first list. Corner 0
  // goes through entry 0 to (0.25, 0.75), corner 1 through entry 1 to (1, 1).
  m.mesh().uvs = FbxLayerElement<Vector2>{{{0.25f, 0.75f}, {1, 1}}, {0, 1, 0, 1, 1, 1}, FbxMapping::ByPolygonVertex,
                                          FbxReference::IndexToDirect};
  // One element serves all corners. Its length of 5 must come through unchanged, as tangents are
  // not normalised.
  m.mesh().tangents = FbxLayerElement<Vector3>{{{0, 0, 5}}, {}, FbxMapping::AllSame, FbxReference::Direct};
  auto s = m.build();
  ASSERT_TRUE(s.is_ok()) << s.error().message();
  EXPECT_TRUE(s->has_tangents);
  const auto& vertices = s->surfaces[0].vertices;
  ASSERT_EQ(vertices.size(), 6u);
  EXPECT_EQ(vertices[0].normal, Vector3(1, 0, 0));
  EXPECT_EQ(vertices[5].normal, Vector3(0, 0, 1));
  EXPECT_EQ(vertices[0].tex_coord, Vector2(0.25f, 0.25f));  // (u, 1 - v)
  EXPECT_EQ(vertices[1].tex_coord, Vector2(1, 0));
  EXPECT_EQ(vertices[4].tangent, Vector4(0, 0, 5, 1));

  // Polygon 1 now looks for normal 1 in a list of one. A layer that is present but too short is an
  // error, unlike an absent layer, which falls back to the default.
  m.mesh().normals->elements.pop_back();
  EXPECT_EQ(m.build().error().kind, K::IndexOutOfBounds);
}

TEST(FbxSurfaces, MaterialSurfaces) {
  struct Case {
    const char* name;
    FbxMapping mapping;
    std::vector<int32_t> materials;
    size_t material_count;
    // Surfaces follow the material order, and one that receives no triangles keeps its place with
    // a count of 0, so a surface's position still names its material.
    std::vector<size_t> triangles_per_surface;  // empty: IndexOutOfBounds
  };
  // By vertex, {1, 0, 0} sends all three triangles to surface 1, since just the first entry is
  // read. In the mixed row the first corners of the triangles hold 1, 0 and 0, so surface 0 gets
  // two triangles and surface 1 gets one. The short layer fails at the third polygon, which has no
  // entry.
  const Case cases[] = {
      {"by polygon", FbxMapping::ByPolygon, {0, 1, 1}, 2, {1, 2}},
      {"by vertex takes the first", FbxMapping::ByVertex, {1, 0, 0}, 2, {0, 3}},
      {"all same", FbxMapping::AllSame, {1}, 3, {0, 3, 0}},
      {"by polygon vertex", FbxMapping::ByPolygonVertex, {0, 0, 0, 1, 1, 1, 0, 0, 0}, 2, {2, 1}},
      // Corners of one triangle that disagree: the first corner decides for the whole triangle.
      {"by polygon vertex, mixed", FbxMapping::ByPolygonVertex, {1, 0, 0, 0, 1, 1, 0, 1, 1}, 2, {2, 1}},
      {"index past the surfaces", FbxMapping::ByPolygon, {0, 2, 0}, 2, {}},
      {"negative index", FbxMapping::ByPolygon, {0, -1, 0}, 2, {}},
      {"layer too short", FbxMapping::ByPolygon, {0, 1}, 2, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OneMesh m(grid({0, 1, -3, 3, 4, -6, 0, 4, -3}), c.material_count);
    m.mesh().materials = FbxLayerElement<int32_t>{c.materials, {}, c.mapping, FbxReference::Direct};
    auto s = m.build();
    if (c.triangles_per_surface.empty()) {
      ASSERT_TRUE(s.is_err());
      EXPECT_EQ(s.error().kind, K::IndexOutOfBounds);
      continue;
    }
    ASSERT_TRUE(s.is_ok()) << s.error().message();
    std::vector<size_t> counts;
    for (const auto& surface : s->surfaces) counts.push_back(surface.indices.size() / 3);
    EXPECT_EQ(counts, c.triangles_per_surface);
  }
  // Without materials one surface takes every triangle; a layer naming 0 is fine.
  OneMesh plain(grid({0, 1, -3, 3, 4, -6}));
  plain.mesh().materials = FbxLayerElement<int32_t>{{0, 0}, {}, FbxMapping::ByPolygon, FbxReference::Direct};
  EXPECT_EQ(plain.build().value().surfaces.size(), 1u);
}

// Float comparison would get both special cases wrong for merging: NaN differs from itself, so
// such vertices would never merge. The key compares canonical bits instead, where the two zeros
// are one value and so are all the NaNs tried here.
TEST(FbxSurfaces, EqualVerticesMergeByCanonicalBits) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  FbxSurfaceBuilder builder;
  bool inserted = false;
  FbxVertex a;
  a.position = {0.0f, nan, 1.0f};
  FbxVertex b = a;
  b.position.x = -0.0f;
  b.position.y = -std::numeric_limits<float>::signaling_NaN();
  FbxVertex c = a;
  // Differs from the first vertex in the fourth bone index alone, so the key has to cover the
  // skinning fields as well as the geometry.
  c.bone_indices[3] = 1;
  EXPECT_EQ(builder.insert(a, inserted), 0u);
  EXPECT_TRUE(inserted);
  EXPECT_EQ(builder.insert(b, inserted), 0u);
  EXPECT_FALSE(inserted);
  EXPECT_EQ(builder.insert(c, inserted), 1u);
  EXPECT_TRUE(inserted);
  // Keys that compare equal must also hash equal, or a hashed lookup could miss the earlier vertex
  // and store a duplicate.
  EXPECT_EQ(FbxVertexKeyHash{}(FbxVertexKey(a)), FbxVertexKeyHash{}(FbxVertexKey(b)));
  EXPECT_EQ(builder.vertices.size(), 2u);
}

TEST(FbxSkin, ControlPointWeights) {
  auto scene = test::read_fbx_scene(test::bytes_of(test::fbx_skinned_quad_file())).value();
  const FbxModel* quad = model_named(scene, "Quad");
  const FbxMeshGeometry* geometry = scene.get<FbxMeshGeometry>(quad->geoms[0]);
  // Gives one set per control point, including points that no cluster touches: point 2 has an
  // empty set and still holds its place.
  auto sets = fbx_control_point_weights(scene, *geometry);
  ASSERT_TRUE(sets.is_ok());
  ASSERT_EQ(sets->size(), 4u);
  // The effector recorded in a weight is the handle of the cluster's model, so the expected bones
  // are read through the skin's clusters in order.
  auto bone_a = scene.get<FbxSubDeformer>(scene.get<FbxDeformer>(geometry->deformers[0])->subdeformers[0])->model;
  auto bone_b = scene.get<FbxSubDeformer>(scene.get<FbxDeformer>(geometry->deformers[0])->subdeformers[1])->model;
  auto summary = [](const FbxVertexWeightSet& s) {
    std::vector<std::pair<uint32_t, float>> out;
    for (const FbxVertexWeight& w : s.used()) out.emplace_back(w.effector.index, w.value);
    return out;
  };
  using W = std::vector<std::pair<uint32_t, float>>;
  EXPECT_EQ(summary((*sets)[0]), (W{{bone_a.index, 1.0f}}));
  EXPECT_EQ(summary((*sets)[1]), (W{{bone_a.index, 0.75f}, {bone_b.index, 0.25f}}));
  EXPECT_EQ(summary((*sets)[2]), W{});
  EXPECT_EQ(summary((*sets)[3]), (W{{bone_a.index, 0.5f}, {bone_b.index, 0.5f}}));

  // The surface keeps one set per merged vertex, in vertex order.
  auto surfaces = fbx_build_geometry_surfaces(scene, *quad, *geometry);
  ASSERT_TRUE(surfaces.is_ok()) << surfaces.error().message();
  EXPECT_TRUE(surfaces->animated);
  const FbxSurfaceBuilder& surface = surfaces->surfaces[0];
  ASSERT_EQ(surface.vertices.size(), 4u);
  ASSERT_EQ(surface.vertex_weights.size(), 4u);
  // Merged vertices are numbered in the order they are met, which need not be control point order,
  // so the position is used to find the matching point.
  for (size_t i = 0; i < 4; ++i) {
    const Vector3 p = surface.vertices[i].position;
    const size_t control_point = p == Vector3(0, 0, 0) ? 0 : p == Vector3(1, 0, 0) ? 1 : p == Vector3(1, 1, 0) ? 2 : 3;
    EXPECT_EQ(summary(surface.vertex_weights[i]), summary((*sets)[control_point]));
  }
}

TEST(FbxSkin, MoreThanFourWeightsKeepFourSummingToOne) {
  FbxVertexWeightSet set;
  // The fifth bone is dropped and the four kept are divided by their own sum: 0.5 / 2.0 = 0.25.
  // Dividing by the sum of all five would give 0.2 and leave a total of 0.8.
  for (uint32_t bone = 1; bone <= 5; ++bone) set.add({bone, 1}, 0.5f);
  ASSERT_EQ(set.count, 4);
  for (size_t k = 0; k < 4; ++k) {
    EXPECT_EQ(set.weights[k].effector.index, k + 1);  // the first four met
    EXPECT_EQ(set.weights[k].value, 0.25f);
  }
  FbxVertexWeightSet three;
  for (uint32_t bone = 1; bone <= 3; ++bone) three.add({bone, 1}, 0.9f);
  EXPECT_EQ(three.weights[2].value, 0.9f);  // four or fewer are taken as they are
  // Five zero weights also go past four, but their sum is 0. Dividing by it would give NaN, so the
  // values have to stay 0.
  FbxVertexWeightSet zeros;
  for (uint32_t bone = 1; bone <= 5; ++bone) zeros.add({bone, 1}, 0.0f);
  EXPECT_EQ(zeros.weights[0].value, 0.0f);
}

TEST(FbxSkin, BadClusters) {
  FbxMeshGeometry g = grid({0, 1, -3}, 3);
  OneMesh m(g);
  FbxSubDeformer cluster;
  // The mesh has control points 0 to 2, so 3 is the first index past the end; the negative index
  // further down tests the other bound.
  cluster.weights = {{3, 1.0f}};
  Handle<FbxComponent> cluster_handle = m.scene.components.spawn(FbxComponent{cluster});
  Handle<FbxComponent> skin = m.scene.components.spawn(FbxComponent{FbxDeformer{{cluster_handle}}});
  m.mesh().deformers = {skin};
  EXPECT_EQ(m.build().error().kind, K::IndexOutOfBounds);
  m.scene.components.borrow_mut(cluster_handle).get<FbxSubDeformer>()->weights = {{-1, 1.0f}};
  EXPECT_EQ(m.build().error().kind, K::IndexOutOfBounds);
  m.mesh().deformers = {cluster_handle};  // a cluster where a deformer belongs
  EXPECT_EQ(m.build().error().kind, K::UnexpectedType);
}

// Bones are numbered in the order they are first met, not by handle: 7, 9, 8 become 0, 1, 2, and
// the third set's bone 8 reuses number 2. Unused places hold index 0 with weight 0, so they have
// no influence on the vertex.
TEST(FbxSkin, SurfaceBones) {
  std::vector<FbxVertexWeightSet> sets(3);
  sets[0].add({7, 1}, 0.5f);
  sets[0].add({9, 1}, 0.25f);
  sets[0].add({8, 1}, 0.25f);
  sets[2].add({8, 1}, 1.0f);
  auto bones = fbx_surface_bones(sets);
  ASSERT_TRUE(bones.is_ok());
  EXPECT_EQ(bones->bones, (std::vector<Handle<FbxComponent>>{{7, 1}, {9, 1}, {8, 1}}));
  EXPECT_EQ(bones->indices, (std::vector<std::array<uint8_t, 4>>{{0, 1, 2, 0}, {0, 0, 0, 0}, {2, 0, 0, 0}}));
  EXPECT_EQ(bones->weights, (std::vector<Vector4>{{0.5f, 0.25f, 0.25f, 0}, {0, 0, 0, 0}, {1, 0, 0, 0}}));

  // A byte addresses 256 bones; the 257th is an error, not index 0 again.
  std::vector<FbxVertexWeightSet> many(257);
  for (uint32_t i = 0; i < 257; ++i) many[i].add({i + 1, 1}, 1.0f);
  auto too_many = fbx_surface_bones(many);
  ASSERT_TRUE(too_many.is_err());
  EXPECT_EQ(too_many.error().kind, K::IndexOutOfBounds);
  // With 256 distinct bones left, the last one gets 255, the highest number a byte holds.
  many.pop_back();
  auto most = fbx_surface_bones(many);
  ASSERT_TRUE(most.is_ok());
  EXPECT_EQ(most->indices.back()[0], 255);
}

TEST(FbxBlendShapes, OffsetsPerSurfaceVertex) {
  auto scene = test::read_fbx_scene(test::bytes_of(test::fbx_skinned_quad_file())).value();
  const FbxModel* quad = model_named(scene, "Quad");
  auto surfaces = fbx_build_geometry_surfaces(scene, *quad, *scene.get<FbxMeshGeometry>(quad->geoms[0]));
  ASSERT_TRUE(surfaces.is_ok()) << surfaces.error().message();
  ASSERT_EQ(surfaces->channels.size(), 1u);
  EXPECT_EQ(surfaces->channels[0].name, "Smile");
  const FbxSurfaceBuilder& surface = surfaces->surfaces[0];
  ASSERT_EQ(surface.blend_shapes.size(), 1u);
  const FbxBlendShapeOffsets& offsets = surface.blend_shapes[0];
  EXPECT_EQ(offsets.name, "Smile");
  EXPECT_EQ(offsets.weight, 25.5f);
  // Yields UINT32_MAX when no vertex has the position, a key that would make the map comparison
  // below fail.
  auto vertex_of = [&](Vector3 p) {
    for (uint32_t i = 0; i < surface.vertices.size(); ++i)
      if (surface.vertices[i].position == p) return i;
    return UINT32_MAX;
  };
  // Control points 2 and 3 move; 0 and 1 do not.
  EXPECT_EQ(offsets.positions, (std::map<uint32_t, uint64_t>{{vertex_of({1, 1, 0}), pack_half3({0, 0, 0.5f})},
                                                             {vertex_of({0, 1, 0}), pack_half3({0, 0, 0.25f})}}));
  EXPECT_EQ(offsets.normals.size(), 2u);
  EXPECT_TRUE(offsets.tangents.empty());
}

TEST(FbxBlendShapes, BadShapes) {
  OneMesh m(grid({0, 1, -3}, 3));
  FbxShapeGeometry shape;
  shape.vertices = {{0, 0, 1}};
  // Each pair is a control point of the mesh, then a place in the shape's own lists. Control point
  // 2 is valid, but place 5 is not, as the shape has one vertex.
  shape.indices = {{2, 5}};  // a position past the shape's vertices
  Handle<FbxComponent> shape_handle = m.scene.components.spawn(FbxComponent{shape});
  Handle<FbxComponent> channel =
      m.scene.components.spawn(FbxComponent{FbxBlendShapeChannel{"Grin", shape_handle, 50.0f}});
  Handle<FbxComponent> morph = m.scene.components.spawn(FbxComponent{FbxDeformer{{channel}}});
  m.mesh().deformers = {morph};
  EXPECT_EQ(m.build().error().kind, K::IndexOutOfBounds);

  m.scene.components.borrow_mut(shape_handle).get<FbxShapeGeometry>()->indices = {{2, 0}};
  m.scene.components.borrow_mut(shape_handle).get<FbxShapeGeometry>()->normals = std::vector<Vector3>{};
  EXPECT_EQ(m.build().error().kind, K::IndexOutOfBounds);  // normals present but too short

  // Absent normals are allowed, while an empty list that is present is not. The offset lands on
  // surface vertex 2 because the single triangle meets its control points in the order 0, 1, 2.
  m.scene.components.borrow_mut(shape_handle).get<FbxShapeGeometry>()->normals.reset();
  auto s = m.build();
  ASSERT_TRUE(s.is_ok()) << s.error().message();
  EXPECT_EQ(s->surfaces[0].blend_shapes[0].positions, (std::map<uint32_t, uint64_t>{{2, pack_half3({0, 0, 1})}}));

  // A channel connected to no shape.
  m.scene.components.borrow_mut(channel).get<FbxBlendShapeChannel>()->geometry = {};
  EXPECT_EQ(m.build().error().kind, K::UnexpectedType);
}

}  // namespace
}  // namespace tesmo
