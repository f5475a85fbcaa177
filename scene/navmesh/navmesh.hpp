// Navigation meshes: a walkable surface as vertices and triangles, with the two structures derived
// from them whenever the mesh is built or read (an octree over the triangles and a graph whose
// vertices are the triangles, joined where two triangles share an edge), and the node kind that
// puts one shared mesh into a scene. Nothing in the engine queries a navigation mesh yet: the
// derived structures are kept, copied and saved with the mesh for the tools that will.
#pragma once

#include <atomic>
#include <memory>
#include <shared_mutex>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "core/math/octree.hpp"
#include "core/math/types.hpp"
#include "core/math/values.hpp"
#include "core/result.hpp"
#include "core/variable.hpp"
#include "scene/base.hpp"
#include "scene/graph/node_kind.hpp"
#include "scene/kind_variant.hpp"

namespace tesmo {

struct NavmeshVertexData {
  Vector3 position{0.0f};
  std::vector<uint32_t> neighbours;  // graph vertices, each once, in order of discovery
  float g_penalty = 1.0f;
  friend bool operator==(const NavmeshVertexData&, const NavmeshVertexData&) = default;
};

// Graph vertex i stands for triangle i.
struct NavmeshGraphVertex {
  NavmeshVertexData data;
  uint32_t triangle = 0;
  friend bool operator==(const NavmeshGraphVertex&, const NavmeshGraphVertex&) = default;
};

struct NavmeshGraph {
  std::vector<NavmeshGraphVertex> vertices;
  uint32_t max_search_iterations = 1000;
  friend bool operator==(const NavmeshGraph&, const NavmeshGraph&) = default;
};

class Navmesh {
 public:
  // No triangles, no vertices, an empty octree and an empty graph.
  Navmesh() = default;

  // The mesh with its octree (split threshold 32) and graph. A triangle naming a vertex past the
  // list is refused with a text that names it.
  static Result<Navmesh, std::string> create(std::vector<TriangleDefinition> triangles,
                                             std::vector<Vector3> vertices);

  const Octree& octree() const { return octree_; }
  const std::vector<TriangleDefinition>& triangles() const { return triangles_; }
  const std::vector<Vector3>& vertices() const { return vertices_; }
  const NavmeshGraph& graph() const { return graph_; }

  // "Vertices" then "Triangles"; reading checks every index and rebuilds the derived structures.
  // A refused read leaves the mesh as it was.
  VisitResult visit(std::string_view name, Visitor& visitor);

 private:
  void rebuild();

  Octree octree_;
  std::vector<TriangleDefinition> triangles_;
  std::vector<Vector3> vertices_;
  NavmeshGraph graph_;
};

// The adjacency graph of a triangle list whose indices are all in range: two triangles are joined
// when one has the directed edge u -> v and the other v -> u (a shared edge, wound alike). A
// degenerate triangle whose edge is its own reverse is not its own neighbour.
NavmeshGraph build_navmesh_graph(std::span<const TriangleDefinition> triangles, std::span<const Vector3> vertices);

// The container's reader-writer lock. It waits without a limit; the thread holding it for writing
// may take it again (for reading or writing), because reflection walks into the mesh from
// inside its own callbacks.
class NavmeshLock {
 public:
  void lock();
  void unlock();
  void lock_shared();
  void unlock_shared();

 private:
  std::shared_mutex mutex_;
  std::atomic<std::thread::id> writer_{};
  unsigned depth_ = 0;  // touched by the writing thread only
};

// One navigation mesh shared by reference counting and guarded by a NavmeshLock. Copies of a
// container show the same mesh.
class NavmeshContainer {
 public:
  template <class T, bool Write>
  class Guard {
   public:
    Guard(T& value, NavmeshLock& lock) : lock_(&lock), value_(&value) {
      if constexpr (Write) {
        lock.lock();
      } else {
        lock.lock_shared();
      }
    }
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;
    ~Guard() {
      if constexpr (Write) {
        lock_->unlock();
      } else {
        lock_->unlock_shared();
      }
    }
    T& operator*() const { return *value_; }
    T* operator->() const { return value_; }

   private:
    NavmeshLock* lock_;
    T* value_;
  };
  using ReadGuard = Guard<const Navmesh, false>;
  using WriteGuard = Guard<Navmesh, true>;

  NavmeshContainer() : shared_(std::make_shared<Shared>()) {}
  explicit NavmeshContainer(Navmesh navmesh) : shared_(std::make_shared<Shared>(std::move(navmesh))) {}

  ReadGuard read() const { return ReadGuard(shared_->navmesh, shared_->lock); }
  WriteGuard write() const { return WriteGuard(shared_->navmesh, shared_->lock); }
  bool shares_with(const NavmeshContainer& other) const { return shared_ == other.shared_; }

  // The mesh's own region, under the write lock.
  VisitResult visit(std::string_view name, Visitor& visitor) { return write()->visit(name, visitor); }

 private:
  struct Shared {
    Shared() = default;
    explicit Shared(Navmesh n) : navmesh(std::move(n)) {}
    NavmeshLock lock;
    Navmesh navmesh;
  };
  std::shared_ptr<Shared> shared_;
};

class NavigationalMesh final : public NodeKind<NavigationalMesh> {
 public:
  static constexpr Uuid KIND_UUID = Uuid::from_u128(0xd0ce963cb50a4707ull, 0xbd21af6dc0d1c668ull);
  static constexpr std::string_view KIND_GROUP = "";

  // The default constructor's node: a default Base and an empty mesh in a container of its own.
  NavigationalMesh();

  Base base;

  const NavmeshContainer& navmesh() const { return *navmesh_; }
  // Puts another container in (marked modified); the old one goes on with its other holders.
  void set_navmesh(NavmeshContainer container) { navmesh_.set_value_and_mark_modified(std::move(container)); }
  const InheritableVariable<NavmeshContainer>& navmesh_variable() const { return navmesh_; }

  VisitResult visit(std::string_view name, Visitor& visitor) override;
  // A green wire sphere on every vertex and the three edges of every triangle, where they are
  // stored (the node's transform does not move them).
  void draw_debug_shapes(SceneDrawingContext& context) const override;

 private:
  template <class>
  friend struct TypeMeta;
  friend class NavigationalMeshBuilder;

  InheritableVariable<NavmeshContainer> navmesh_;
};

class NavigationalMeshBuilder {
 public:
  explicit NavigationalMeshBuilder(BaseBuilder base_builder) : base_builder_(std::move(base_builder)) {}

  NavigationalMeshBuilder& with_navmesh(Navmesh navmesh) {
    navmesh_ = std::move(navmesh);
    return *this;
  }

  NavigationalMesh build_navigational_mesh();
  Node build_node() { return Node::make(build_navigational_mesh()); }
  Handle<Node> build(Graph& graph);

 private:
  BaseBuilder base_builder_;
  Navmesh navmesh_;
};

// "Navmesh": a node named "Navmesh" holding the 2 x 2 square (-1, 0, 1), (1, 0, 1), (1, 0, -1),
// (-1, 0, -1) with the triangles (0, 1, 2) and (0, 2, 3).
std::span<const NodeKindVariant> navigational_mesh_variants();
Node new_default_navigational_mesh();

template <>
struct TypePath<Navmesh> {
  static constexpr std::string_view value = "tesmo_impl::utils::navmesh::Navmesh";
};
template <>
struct TypePath<NavmeshContainer> {
  static constexpr std::string_view value = "tesmo_impl::scene::navmesh::Container";
};
template <>
struct TypePath<NavigationalMesh> {
  static constexpr std::string_view value = "tesmo_impl::scene::navmesh::NavigationalMesh";
};

}  // namespace tesmo

extern template const tesmo::TypeInfo& tesmo::reflect_info<tesmo::NavigationalMesh>();
