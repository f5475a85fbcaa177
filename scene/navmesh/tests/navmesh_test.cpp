// Navigation meshes: the adjacency graph, refused indices, the stored form, the shared container,
// reflection and debug drawing of the node.
#include "scene/navmesh/navmesh.hpp"

#include <gmock/gmock.h>

#include <string>

#include "core/math/values_meta.hpp"
#include "core/visitor/visit.hpp"
#include "core/visitor/visitor.hpp"
#include "scene/drawing_context.hpp"
#include "scene/testing/stored_forms.hpp"

namespace tesmo {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

// Eight points, all at height y = 0, which the cases below name by position, so the order is part
// of the test data. Points 0 to 3 are the corners of a unit square, and 4 to 7 lie outside it to
// give neighbouring triangles a free corner.
std::vector<Vector3> grid_points() {
  return {{0, 0, 0}, {1, 0, 0}, {1, 0, 1}, {0, 0, 1}, {2, 0, 0}, {2, 0, 1}, {1, 0, -1}, {0, 0, 2}};
}

// One list for each graph vertex, in graph order. The order inside a list is kept as well, so
// comparing the result also checks the order in which neighbours were found.
std::vector<std::vector<uint32_t>> neighbours(const Navmesh& mesh) {
  std::vector<std::vector<uint32_t>> out;
  for (const auto& v : mesh.graph().vertices) out.push_back(v.data.neighbours);
  return out;
}

using test::both_forms;

// Two triangles are joined when one runs along the shared edge in the reverse direction of the
// other. (0, 1, 2) contains 2 to 0 and (0, 2, 3) contains 0 to 2, so they are neighbours. (0, 3,
// 2) also contains 2 to 0, the same direction, so that pair stays apart. In the third case edge 0
// to 1 is met by triangle 2, 1 to 2 by triangle 3 and 2 to 0 by triangle 1, which gives {2, 3, 1}.
TEST(NavmeshGraph, TrianglesAreJoinedByEdgesWoundAlike) {
  struct Case {
    const char* what;
    std::vector<TriangleDefinition> triangles;
    std::vector<std::vector<uint32_t>> expected;
  };
  const Case cases[] = {
      {"shared edge, same winding", {{0, 1, 2}, {0, 2, 3}}, {{1}, {0}}},
      {"shared edge, opposite winding", {{0, 1, 2}, {0, 3, 2}}, {{}, {}}},
      // The first triangle's edges (0,1), (1,2), (2,0) meet three others, found in that order.
      {"three neighbours in edge order",
       {{0, 1, 2}, {0, 2, 3}, {1, 0, 6}, {2, 1, 4}},
       {{2, 3, 1}, {0}, {0}, {0}}},
      {"no triangles", {}, {}},
      // A repeated corner makes an edge its own reverse: still not its own neighbour.
      {"degenerate", {{4, 4, 7}, {4, 7, 5}}, {{1}, {0}}},
  };
  for (const Case& c : cases) {
    // The label is streamed into each check that can fail on a case's triangles, since the loop
    // would otherwise not tell which case broke.
    auto mesh = Navmesh::create(c.triangles, grid_points());
    ASSERT_TRUE(mesh.is_ok()) << c.what;
    EXPECT_EQ(neighbours(mesh.value()), c.expected) << c.what;
    EXPECT_EQ(mesh->graph().max_search_iterations, 1000u);
  }
  // With no vertices at all, building still succeeds and leaves both the octree and the graph
  // without entries.
  auto empty = Navmesh::create({}, {});
  EXPECT_THAT(empty->octree().nodes, IsEmpty());
  EXPECT_THAT(empty->graph().vertices, IsEmpty());
}

// The centre is the mean of the corners: x is (0 + 3 + 0) / 3 = 1 and z is (0 + 0 + 3) / 3 = 1.
TEST(NavmeshGraph, VertexPositionsAreTriangleCentresWithUnitPenalty) {
  auto mesh = Navmesh::create({{0, 1, 2}}, {{0, 0, 0}, {3, 0, 0}, {0, 3, 3}}).value();
  const NavmeshGraphVertex& v = mesh.graph().vertices[0];
  EXPECT_EQ(v.triangle, 0u);
  EXPECT_EQ(v.data.g_penalty, 1.0f);
  EXPECT_FLOAT_EQ(v.data.position.x, 1.0f);
  EXPECT_FLOAT_EQ(v.data.position.z, 1.0f);
  EXPECT_FALSE(mesh.octree().nodes.empty());
}

// With three vertices the valid indices are 0 to 2, so 3 is the smallest one that must be refused.
// Building and reading have to give the same message.
TEST(Navmesh, IndicesPastTheVerticesAreRefusedWhenBuiltAndWhenRead) {
  auto made = Navmesh::create({{0, 1, 3}}, {{0, 0, 0}, {1, 0, 0}, {0, 0, 1}});
  ASSERT_TRUE(made.is_err());
  EXPECT_THAT(made.error(), HasSubstr("refers to vertex 3"));

  // A stored mesh whose triangle names vertex 3 of three.
  std::vector<Vector3> vertices = {{0, 0, 0}, {1, 0, 0}, {0, 0, 1}};
  std::vector<TriangleDefinition> triangles = {{0, 1, 3}};
  // The region is written by hand, field by field, because create refuses these triangles and so
  // no mesh could be saved with them.
  for (const auto& bytes : both_forms([&](Visitor& v) {
         auto region = v.enter_region("Mesh").value();
         ASSERT_TRUE(visit(vertices, "Vertices", v).is_ok());
         ASSERT_TRUE(visit(triangles, "Triangles", v).is_ok());
       })) {
    Visitor reader = load_from_bytes(bytes).value();
    // The target starts as a valid mesh with one triangle, so that a failed read which had already
    // replaced part of it would show.
    Navmesh mesh = Navmesh::create({{0, 1, 2}}, vertices).value();
    auto read = mesh.visit("Mesh", reader);
    ASSERT_TRUE(read.is_err());
    EXPECT_THAT(read.error().to_string(), HasSubstr("refers to vertex 3"));
    EXPECT_EQ(mesh.triangles().size(), 1u);  // left as it was
    EXPECT_EQ(mesh.triangles()[0], TriangleDefinition(0, 1, 2));
  }
}

// The loaded node starts from its default state, so whatever matches afterwards came out of the
// stored bytes. Reading also has to leave the mesh variable marked as modified.
TEST(NavigationalMesh, SavedAndLoadedNodesRebuildTheSameGraph) {
  NavigationalMesh node = *navigational_mesh_variants()[0].constructor().cast<NavigationalMesh>();
  for (const auto& bytes : both_forms([&](Visitor& v) { ASSERT_TRUE(node.visit("Node", v).is_ok()); })) {
    Visitor reader = load_from_bytes(bytes).value();
    NavigationalMesh loaded;
    ASSERT_TRUE(loaded.visit("Node", reader).is_ok());
    auto a = node.navmesh().read();
    auto b = loaded.navmesh().read();
    EXPECT_EQ(b->vertices(), a->vertices());
    EXPECT_EQ(b->triangles(), a->triangles());
    EXPECT_EQ(b->graph(), a->graph());
    EXPECT_EQ(loaded.base.name_view(), "Navmesh");
    EXPECT_TRUE(loaded.navmesh_variable().is_modified());
  }
}

// A clone refers to the same mesh container as its source. The assignment below replaces the mesh
// inside that container, not the container itself, which is why the original node then sees the
// one new triangle.
TEST(NavigationalMesh, ClonesShareOneMesh) {
  NavigationalMesh node = NavigationalMeshBuilder(BaseBuilder()).build_navigational_mesh();
  Node copy = node.clone_node();
  NavigationalMesh& clone = *copy.cast<NavigationalMesh>();
  EXPECT_TRUE(clone.navmesh().shares_with(node.navmesh()));
  EXPECT_EQ(clone.navmesh_variable().flags(), node.navmesh_variable().flags());
  *clone.navmesh().write() = Navmesh::create({{0, 1, 2}}, {{0, 0, 0}, {1, 0, 0}, {0, 0, 1}}).value();
  EXPECT_EQ(node.navmesh().read()->triangles().size(), 1u);

  // The reflective copy shares it too.
  std::optional<ReflectBox> reflected = node.clone_reflect();
  ASSERT_TRUE(reflected);
  EXPECT_TRUE(reflected->get().cast<NavigationalMesh>()->navmesh().shares_with(node.navmesh()));
}

TEST(NavigationalMesh, ReflectionListsTheBaseAndTheReadOnlyMesh) {
  NavigationalMesh node;
  std::vector<std::string> names;
  bool read_only = false;
  node.for_each_field([&](std::span<const FieldEntry> fields) {
    for (const FieldEntry& f : fields) names.emplace_back(f.descriptor->name);
    // Relies on the field order checked below: the base at 0, the mesh at 1.
    read_only = fields[1].descriptor->read_only;
    EXPECT_EQ(fields[1].descriptor->display_name, "Navmesh");
  });
  EXPECT_THAT(names, ElementsAre("base", "navmesh"));
  EXPECT_TRUE(read_only);
  EXPECT_EQ(node.type_name(), "tesmo_impl::scene::navmesh::NavigationalMesh");
  // Asking a node for a component of its own type gives the node itself, while asking for its Base
  // gives null.
  EXPECT_EQ(node.component<NavigationalMesh>(), &node);
  EXPECT_EQ(node.component<Base>(), nullptr);
  EXPECT_EQ(node.kind_uuid().to_string(), "d0ce963c-b50a-4707-bd21-af6dc0d1c668");

  // Through the container: one field "0", the mesh, which lists nothing itself.
  node.get_field("navmesh", [&](std::optional<ReflectCRef> container) {
    ASSERT_TRUE(container);
    container->info->fields(container->ptr, [&](std::span<const FieldEntry> inner) {
      ASSERT_EQ(inner.size(), 1u);
      EXPECT_EQ(inner[0].descriptor->name, "0");
      EXPECT_EQ(inner[0].type_name(), "tesmo_impl::utils::navmesh::Navmesh");
      inner[0].casts->fields(inner[0].value, [](std::span<const FieldEntry> none) { EXPECT_TRUE(none.empty()); });
    });
  });
}

TEST(NavigationalMesh, TheSquareVariantDrawsFourSpheresAndSixLines) {
  Node node = navigational_mesh_variants()[0].constructor();
  EXPECT_EQ(node->base().name_view(), "Navmesh");
  SceneDrawingContext drawn;
  node->draw_debug_shapes(drawn);
  // The number of lines in a sphere depends on how it is divided, so it is measured by drawing one
  // with the same segments and radius, not written as a constant.
  SceneDrawingContext one_sphere;
  one_sphere.draw_sphere({0, 0, 0}, 6, 6, 0.1f, Color(0, 255, 0, 255));
  const size_t sphere = one_sphere.lines().size();
  // One sphere for each of the four vertices, then six edges, three for each of two triangles.
  ASSERT_EQ(drawn.lines().size(), 4 * sphere + 6);
  for (const Line& line : drawn.lines()) EXPECT_EQ(line.color, Color(0, 255, 0, 255));
  // The edges of (0, 1, 2) after the spheres, from vertex to vertex.
  EXPECT_EQ(drawn.lines()[4 * sphere].begin, Vector3(-1, 0, 1));
  EXPECT_EQ(drawn.lines()[4 * sphere].end, Vector3(1, 0, 1));
  // The third edge ends where the first began, so the outline is closed.
  EXPECT_EQ(drawn.lines()[4 * sphere + 2].end, Vector3(-1, 0, 1));
}

}  // namespace
}  // namespace tesmo
