// What GPU occlusion queries found about nodes (lights) seen from where an observer stood. The
// answers arrive frames after the query, so they are kept per observer in a grid over observer
// positions: every cell remembers, per node, whether the node was seen from there. Main thread
// only; results are polled, never waited for.
//
// Caches are keyed by scene and observer: two scenes whose observers share a node handle keep
// caches of their own, and each scene's end-of-frame update walks only its own.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

#include "core/hash.hpp"
#include "core/math/types.hpp"
#include "core/pool/handle.hpp"
#include "core/result.hpp"
#include "graphics/error.hpp"
#include "graphics/fwd.hpp"
#include "scene/fwd.hpp"

namespace tesmo {

// A cell of a grid over positions: each coordinate times the cells per unit, rounded halves
// away from zero and saturated to 32 bits (not-a-number gives 0).
struct CellKey {
  std::int32_t x = 0, y = 0, z = 0;
  bool operator==(const CellKey&) const = default;
};
using CellsPerUnit = std::array<std::uint32_t, 3>;
CellKey cell_of(const Vector3& position, const CellsPerUnit& cells_per_unit);
Vector3 cell_center(const CellKey& cell, const CellsPerUnit& cells_per_unit);

// FxHash of the words of a key: a cell's three coordinates, a handle's index and generation.
struct CellKeyHash {
  std::size_t operator()(const CellKey& c) const;
};
struct NodeHandleHash {
  std::size_t operator()(const Handle<Node>& h) const;
};

enum class VisibilityState : std::uint8_t {
  Pending = 0,    // queried, no answer yet
  Invisible = 1,  // the last answer: no sample passed
  Visible = 2,    // some answer: samples passed
};

using NodeVisibility = std::unordered_map<Handle<Node>, VisibilityState, NodeHandleHash>;
using VisibilityCells = std::unordered_map<CellKey, NodeVisibility, CellKeyHash>;

struct PendingQuery {
  std::shared_ptr<GpuQuery> query;
  Vector3 observer_position{0.0f};  // where the observer stood when the query began
  Handle<Node> node;
};

// Takes a finished query's answer into the cell it was begun in: Pending becomes Visible when
// samples passed, else Invisible; Invisible becomes Visible when samples passed; Visible stays.
// A cell or node no longer there is ignored. False while the query has no answer yet.
bool visibility_cache_lookup(VisibilityCells& cells, const CellsPerUnit& cells_per_unit, PendingQuery& query);

class VisibilityCache {
 public:
  explicit VisibilityCache(const Vector3& observer_position) : observer_position(observer_position) {}

  // Begins an any-samples-passed query for the node and enters the node into the position's
  // cell as Pending unless it is there already. Nothing is recorded when the query cannot be made.
  Result<void, FrameworkError> begin_query(GraphicsServer& server, const Vector3& observer_position,
                                           Handle<Node> node);
  // Ends the last query begun; none begun stops the program.
  void end_query();
  std::optional<VisibilityState> visibility_state(const Vector3& observer_position, Handle<Node> node) const;
  // Records the answers that have arrived, keeping the order of the queries still waiting, then
  // forgets the cells at or beyond the discard distance from the observer.
  void poll_queries(const Vector3& observer_position);

  std::vector<PendingQuery> pending_queries;
  VisibilityCells cells;
  CellsPerUnit granularity{2, 2, 2};  // a cell is half a unit wide
  float distance_discard_threshold = 100.0f;
  Vector3 observer_position;
};

// The renderer's caches, one per (scene, observer node).
class VisibilityCacheMap {
 public:
  // The observer's cache, made at its current position when absent. An observer that names no
  // node of the graph stops the program.
  VisibilityCache& get_or_insert(Handle<Scene> scene, const Graph& graph, Handle<Node> observer);
  // End of a scene's frame: the scene's caches of observers gone from its graph are dropped, the
  // others follow their observer and take the answers that have arrived.
  void update(Handle<Scene> scene, const Graph& graph);
  // The scene has left the engine.
  void remove_scene(Handle<Scene> scene);

  VisibilityCache* find(Handle<Scene> scene, Handle<Node> observer);
  std::size_t size() const { return caches_.size(); }

 private:
  struct Key {
    Handle<Scene> scene;
    Handle<Node> observer;
    bool operator==(const Key&) const = default;
  };
  struct KeyHash {
    std::size_t operator()(const Key& k) const;
  };
  std::unordered_map<Key, VisibilityCache, KeyHash> caches_;
};

}  // namespace tesmo
