/*
 * Checks triangle lists, derives an octree and an adjacency graph from them, and connects the
 * result to locking, saving, debug drawing, scene nodes and reflection. Mesh data comes in through
 * Navmesh::create or a reading visit; both check the indices and then call rebuild, which reads
 * the vertex list by them unchecked. A node reaches its mesh through a container whose guards take
 * NavmeshLock. The container's reflection callbacks run under the write lock, so the lock lets its
 * writing thread enter again.
 */
#include "scene/navmesh/navmesh.hpp"

#include <algorithm>
#include <array>
#include <unordered_map>

#include <fmt/format.h>

#include "core/hash.hpp"
#include "core/math/values_meta.hpp"
#include "core/reflect/reflect_impl.hpp"
#include "core/reflect/std_paths.hpp"
#include "core/variable_visit.hpp"
#include "scene/base_meta.hpp"
#include "scene/drawing_context.hpp"
#include "scene/graph/graph.hpp"

namespace tesmo {

// ---- The mesh and its derived structures.

namespace {

// The first triangle corner that names no vertex, as an error text.
std::optional<std::string> check_indices(std::span<const TriangleDefinition> triangles, size_t vertex_count) {
  for (size_t i = 0; i < triangles.size(); ++i)
    for (uint32_t index : triangles[i].indices)
      if (index >= vertex_count)
        return fmt::format("Triangle {} of the navigation mesh refers to vertex {}, but the mesh has {} vertices.", i,
                           index, vertex_count);
  return std::nullopt;
}

// Direction is part of the key: 0 to 2 and 2 to 0 are different edges, which lets the graph look
// for a neighbour under the reversed pair.
struct EdgeKey {
  uint32_t from;
  uint32_t to;
  friend bool operator==(const EdgeKey&, const EdgeKey&) = default;
};

void add_neighbour(std::vector<uint32_t>& list, uint32_t neighbour) {
  if (std::find(list.begin(), list.end(), neighbour) == list.end()) list.push_back(neighbour);
}

}  // namespace

// Works in three passes: one graph vertex per triangle, then a map from directed edge to triangle,
// then a lookup of each edge reversed.
NavmeshGraph build_navmesh_graph(std::span<const TriangleDefinition> triangles, std::span<const Vector3> vertices) {
  NavmeshGraph graph;
  graph.vertices.reserve(triangles.size());
  const float third = 1.0f / 3.0f;
  for (size_t i = 0; i < triangles.size(); ++i) {
    const TriangleDefinition& t = triangles[i];
    // Three times the centroid. Corners (-1, 0, 1), (1, 0, 1) and (1, 0, -1) sum to (1, 0, 1),
    // which puts the graph vertex at about (0.33, 0, 0.33).
    const Vector3 sum = (vertices[t[0]] + vertices[t[1]]) + vertices[t[2]];
    NavmeshGraphVertex vertex;
    vertex.data.position = Vector3(sum.x * third, sum.y * third, sum.z * third);
    vertex.triangle = static_cast<uint32_t>(i);
    graph.vertices.push_back(std::move(vertex));
  }

  // A later triangle with the same directed edge replaces the earlier one.
  std::unordered_map<EdgeKey, uint32_t, FxHasher> edges;
  edges.reserve(triangles.size() * 3);
  auto directed_edges = [](const TriangleDefinition& t) {
    return std::array<EdgeKey, 3>{EdgeKey{t[0], t[1]}, EdgeKey{t[1], t[2]}, EdgeKey{t[2], t[0]}};
  };
  for (size_t i = 0; i < triangles.size(); ++i)
    for (const EdgeKey& edge : directed_edges(triangles[i])) edges[edge] = static_cast<uint32_t>(i);

  for (size_t i = 0; i < triangles.size(); ++i) {
    for (const EdgeKey& edge : directed_edges(triangles[i])) {
      // With triangles (0, 1, 2) and (0, 2, 3), triangle 0 has the edge 2 to 0 and finds 0 to 2
      // under triangle 1, so they are joined. Two triangles wound opposite ways hold the shared
      // edge in the same direction and do not meet here.
      auto found = edges.find(EdgeKey{edge.to, edge.from});
      if (found == edges.end()) continue;
      const uint32_t j = found->second;
      // A corner repeated in one triangle makes an edge its own reverse; that triangle is not
      // its own neighbour.
      if (j == i) continue;
      // Both lists are filled at once to keep links mutual. The map knows just the last owner of a
      // directed edge: if triangles A and B both have u to v and B came later, a triangle C with v
      // to u finds B alone, but A still finds C and enters itself in C's list.
      add_neighbour(graph.vertices[i].data.neighbours, j);
      add_neighbour(graph.vertices[j].data.neighbours, static_cast<uint32_t>(i));
    }
  }
  return graph;
}

Result<Navmesh, std::string> Navmesh::create(std::vector<TriangleDefinition> triangles, std::vector<Vector3> vertices) {
  if (auto error = check_indices(triangles, vertices.size())) return Err{std::move(*error)};
  Navmesh navmesh;
  navmesh.triangles_ = std::move(triangles);
  navmesh.vertices_ = std::move(vertices);
  navmesh.rebuild();
  return navmesh;
}

// Has to follow any change to triangles_ or vertices_: the octree and the graph are made from both
// and are replaced whole.
void Navmesh::rebuild() {
  std::vector<OctreeTriangle> corners;
  corners.reserve(triangles_.size());
  for (const TriangleDefinition& t : triangles_) corners.push_back({vertices_[t[0]], vertices_[t[1]], vertices_[t[2]]});
  octree_ = corners.empty() ? Octree{} : Octree::build(corners, 32);
  graph_ = build_navmesh_graph(triangles_, vertices_);
}

VisitResult Navmesh::visit(std::string_view name, Visitor& visitor) {
  auto region = TESMO_TRY(visitor.enter_region(name));
  if (!visitor.is_reading()) {
    TESMO_TRY_VOID(tesmo::visit(vertices_, "Vertices", visitor));
    return tesmo::visit(triangles_, "Triangles", visitor);
  }
  // Reading goes into locals, and the members are assigned after both lists have arrived and
  // passed the check, so an early return leaves lists, octree and graph matching each other.
  std::vector<Vector3> vertices;
  std::vector<TriangleDefinition> triangles;
  TESMO_TRY_VOID(tesmo::visit(vertices, "Vertices", visitor));
  TESMO_TRY_VOID(tesmo::visit(triangles, "Triangles", visitor));
  if (auto error = check_indices(triangles, vertices.size())) return Err{VisitError::user(std::move(*error))};
  vertices_ = std::move(vertices);
  triangles_ = std::move(triangles);
  rebuild();
  return {};
}

// ---- The container's lock.

void NavmeshLock::lock() {
  // A thread's own id can be in writer_ only if that thread stored it, so this test is reliable
  // without the mutex. Readers leave no such mark: a thread must not ask for the write lock while
  // it holds a plain read lock.
  if (writer_.load() == std::this_thread::get_id()) {
    ++depth_;
    return;
  }
  mutex_.lock();
  writer_.store(std::this_thread::get_id());
  depth_ = 1;
}

void NavmeshLock::unlock() {
  if (--depth_ > 0) return;
  // Cleared before the mutex is released. In the other order the next writer could already have
  // stored its id, and this store would wipe it out, so that writer's nested lock would no longer
  // be recognised.
  writer_.store(std::thread::id());
  mutex_.unlock();
}

void NavmeshLock::lock_shared() {
  // Inside this thread's own write: one level more of it.
  if (writer_.load() == std::this_thread::get_id()) {
    ++depth_;
    return;
  }
  mutex_.lock_shared();
}

void NavmeshLock::unlock_shared() {
  if (writer_.load() == std::this_thread::get_id()) {
    // The mutex is not released here: a nested read has to end before the write around it, which
    // gives back the last level through unlock.
    --depth_;
    return;
  }
  mutex_.unlock_shared();
}

// ---- The node.

NavigationalMesh::NavigationalMesh() : navmesh_(InheritableVariable<NavmeshContainer>::new_modified({})) {}

void NavigationalMesh::draw_debug_shapes(SceneDrawingContext& context) const {
  const Color green(0, 255, 0, 255);
  auto mesh = navmesh_->read();
  const auto& vertices = mesh->vertices();
  for (const Vector3& vertex : vertices) context.draw_sphere(vertex, 6, 6, 0.1f, green);
  // An edge shared by two triangles is added twice, once from each: a square of two triangles
  // gives 6 lines for its 5 edges.
  for (const TriangleDefinition& t : mesh->triangles()) {
    context.add_line({vertices[t[0]], vertices[t[1]], green});
    context.add_line({vertices[t[1]], vertices[t[2]], green});
    context.add_line({vertices[t[2]], vertices[t[0]], green});
  }
}

VisitResult NavigationalMesh::visit(std::string_view name, Visitor& visitor) {
  auto region = TESMO_TRY(visitor.enter_region(name));
  TESMO_TRY_VOID(base.visit("Base", visitor));
  return tesmo::visit(navmesh_, "Navmesh", visitor);
}

// Moves the base and the mesh out of the builder, so one builder is good for one node. The mesh
// goes into a new container of its own.
NavigationalMesh NavigationalMeshBuilder::build_navigational_mesh() {
  NavigationalMesh node;
  node.base = std::move(base_builder_).build_base();
  node.navmesh_ = InheritableVariable<NavmeshContainer>::new_modified(NavmeshContainer(std::move(navmesh_)));
  return node;
}

Handle<Node> NavigationalMeshBuilder::build(Graph& graph) { return graph.add_node(build_node()); }

namespace {

// The indices 0 to 3 fit the four vertices, so create cannot refuse them. Both triangles face +Y
// and run along the diagonal in opposite directions, which makes them neighbours in the graph.
Node square_navmesh() {
  auto square = Navmesh::create({{0, 1, 2}, {0, 2, 3}}, {{-1.0f, 0.0f, 1.0f}, {1.0f, 0.0f, 1.0f}, {1.0f, 0.0f, -1.0f},
                                                          {-1.0f, 0.0f, -1.0f}});
  return NavigationalMeshBuilder(BaseBuilder().with_name("Navmesh")).with_navmesh(std::move(square).value()).build_node();
}

constexpr std::array<NodeKindVariant, 1> NAVMESH_VARIANTS = {{{"Navmesh", &square_navmesh}}};

}  // namespace

std::span<const NodeKindVariant> navigational_mesh_variants() { return NAVMESH_VARIANTS; }

Node new_default_navigational_mesh() { return Node::make(NavigationalMesh()); }

// ---- Debug texts and reflection.

namespace {

void debug_graph(DebugFormatter& f, const NavmeshGraph& graph) {
  DebugRecord(f, "Graph")
      .field("vertices", [&](DebugFormatter& g) { debug_unsigned(g, graph.vertices.size()); })
      .field("max_search_iterations", [&](DebugFormatter& g) { debug_unsigned(g, graph.max_search_iterations); })
      .finish();
}

}  // namespace

// The octree and the graph are derived data: their sizes stand for them.
void debug_form(DebugFormatter& f, const Navmesh& navmesh) {
  DebugRecord(f, "Navmesh")
      .field("octree", [&](DebugFormatter& g) {
        DebugRecord(g, "Octree").field("nodes", [&](DebugFormatter& h) { debug_unsigned(h, navmesh.octree().nodes.size()); }).finish();
      })
      .field("triangles", [&](DebugFormatter& g) { debug_value(g, navmesh.triangles()); })
      .field("vertices", [&](DebugFormatter& g) { debug_value(g, navmesh.vertices()); })
      .field("graph", [&](DebugFormatter& g) { debug_graph(g, navmesh.graph()); })
      .finish();
}

// The guard covers the whole output. On a thread already inside this container's write lock, as in
// a reflection callback, the read nests instead of blocking.
void debug_form(DebugFormatter& f, const NavmeshContainer& container) {
  auto mesh = container.read();
  DebugTuple(f, "Container").value([&](DebugFormatter& g) { debug_form(g, *mesh); }).finish();
}

// Nothing of the mesh is reached by name; a copy is deep, a replacement takes a whole mesh.
class NavmeshInfo final : public OpaqueInfo<Navmesh> {
 public:
  NavmeshInfo()
      : OpaqueInfo<Navmesh>("tesmo-impl",
                            " A navigation mesh: a walkable surface of triangles, with an octree over them and "
                            "the graph of triangles that share an edge.") {}
};

// Copies share the mesh. The one field "0" is the mesh inside, held under the write lock while
// a caller looks at it.
class NavmeshContainerInfo final : public ValueInfo<NavmeshContainer> {
 public:
  NavmeshContainerInfo() : ValueInfo<NavmeshContainer>("tesmo-impl", "") {
    descriptor_.name = "0";
    descriptor_.display_name = "0";
  }

  // The guard lives until f has returned, so the mesh stays locked while the caller looks. The
  // span points at a local entry and must not be kept afterwards.
  void fields(const void* p, FunctionRef<void(std::span<const FieldEntry>)> f) const override {
    auto mesh = self(p).write();
    FieldEntry entry{&descriptor_, &*mesh, &reflect_info<Navmesh>()};
    f(std::span<const FieldEntry>(&entry, 1));
  }
  void fields_mut(void* p, FunctionRef<void(std::span<const FieldEntryMut>)> f) const override {
    auto mesh = self(p).write();
    FieldEntryMut entry{&descriptor_, &*mesh, &reflect_info<Navmesh>()};
    f(std::span<const FieldEntryMut>(&entry, 1));
  }
  // An unknown name is answered with an empty optional before any lock is taken; f is called once
  // either way.
  void field(const void* p, std::string_view name, FunctionRef<void(std::optional<ReflectCRef>)> f) const override {
    if (name != descriptor_.name) return f(std::nullopt);
    auto mesh = self(p).write();
    f(ReflectCRef{&*mesh, &reflect_info<Navmesh>()});
  }
  void field_mut(void* p, std::string_view name, FunctionRef<void(std::optional<ReflectRef>)> f) const override {
    if (name != descriptor_.name) return f(std::nullopt);
    auto mesh = self(p).write();
    f(ReflectRef{&*mesh, &reflect_info<Navmesh>()});
  }

 private:
  FieldDescriptor descriptor_;
};

// These specialisations must be declared before any use that would instantiate the general InfoOf
// for the same type.
template <>
struct InfoOf<Navmesh> {
  using type = NavmeshInfo;
};
template <>
struct InfoOf<NavmeshContainer> {
  using type = NavmeshContainerInfo;
};

}  // namespace tesmo

TESMO_DESCRIBE(
    tesmo::NavigationalMesh, "tesmo_impl::scene::navmesh::NavigationalMesh", "tesmo-impl",
    " Navigational mesh (navmesh for short) is a surface which can be used for path finding. Unlike A* path "
    "finder, which works with graphs, navmesh builds paths using large polygons, which are much cheaper to "
    "search over.\n\n # How to create\n\n A navmesh is a mesh of triangles over vertices: make one with "
    "`Navmesh::create` and put it into a node with `NavigationalMeshBuilder`, or read one from a scene file. "
    "Its octree and its graph of neighbouring triangles are built from the triangles every time.\n\n # Agents\n\n "
    "Agents that walk the surface are not part of the engine yet; the graph is kept for them.",
    TESMO_FIELD(base), ::tesmo::make_field("navmesh", &Self::navmesh_, {.read_only = true}))

TESMO_NODE_KIND_DERIVED_TYPES(tesmo::NavigationalMesh)

TESMO_REFLECT(tesmo::Navmesh)
TESMO_REFLECT(tesmo::NavmeshContainer)
TESMO_REFLECT(tesmo::NavigationalMesh)
