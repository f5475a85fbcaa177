/*
 * Remembers, for each observer, which nodes could be seen from which cell of space, as told by
 * occlusion queries. begin_query opens a query and enters the node as pending in the cell of the
 * position; end_query closes the newest one, so the two must be called in pairs around the
 * drawing. Polling later moves finished results into the cells and drops cells far from the
 * observer. The map holds one cache for each pair of scene and observer and polls those of a scene
 * on update.
 */
#include "renderer/visibility_cache.hpp"

#include <cmath>
#include <limits>

#include "core/fatal.hpp"
#include "graphics/server.hpp"
#include "scene/graph/graph.hpp"

namespace tesmo {

namespace {

// NaN gives 0 and values out of range give the nearest limit, since converting them directly would
// be undefined. The upper test uses 2147483648 because a float cannot hold 2147483647 exactly.
std::int32_t saturated_round(float value) {
  if (std::isnan(value)) return 0;
  const float rounded = std::round(value);
  if (rounded >= 2147483648.0f) return std::numeric_limits<std::int32_t>::max();
  if (rounded < -2147483648.0f) return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(rounded);
}

// Going through the unsigned type keeps the upper half zero: -1 becomes 0xFFFFFFFF, not 64 set
// bits.
std::uint64_t word(std::int32_t v) { return static_cast<std::uint64_t>(static_cast<std::uint32_t>(v)); }

}  // namespace

// Rounds to the nearest cell, so cells are centred on whole multiples: with 2 cells per unit, x =
// 1.3 gives 2.6 and cell 3, whose centre is 1.5.
CellKey cell_of(const Vector3& position, const CellsPerUnit& cells_per_unit) {
  return {saturated_round(static_cast<float>(cells_per_unit[0]) * position.x),
          saturated_round(static_cast<float>(cells_per_unit[1]) * position.y),
          saturated_round(static_cast<float>(cells_per_unit[2]) * position.z)};
}

Vector3 cell_center(const CellKey& cell, const CellsPerUnit& cells_per_unit) {
  return {static_cast<float>(cell.x) / static_cast<float>(cells_per_unit[0]),
          static_cast<float>(cell.y) / static_cast<float>(cells_per_unit[1]),
          static_cast<float>(cell.z) / static_cast<float>(cells_per_unit[2])};
}

std::size_t CellKeyHash::operator()(const CellKey& c) const {
  return static_cast<std::size_t>(fx_mix(fx_mix(fx_mix(0, word(c.x)), word(c.y)), word(c.z)));
}

std::size_t NodeHandleHash::operator()(const Handle<Node>& h) const {
  return static_cast<std::size_t>(fx_mix(fx_mix(0, h.index), h.generation));
}

// Returns true when the query is finished and can be dropped, even if its cell or entry is gone
// and the result has no use.
bool visibility_cache_lookup(VisibilityCells& cells, const CellsPerUnit& cells_per_unit, PendingQuery& query) {
  const std::optional<QueryResult> result = query.query->try_get_result();
  if (!result) return false;
  const bool passed = result->kind == QueryKind::AnySamplesPassed ? result->any : result->samples > 0;
  auto cell = cells.find(cell_of(query.observer_position, cells_per_unit));
  if (cell == cells.end()) return true;
  auto entry = cell->second.find(query.node);
  if (entry == cell->second.end()) return true;
  // One passed query is enough: an invisible node can become visible, but a visible one is not
  // turned back.
  switch (entry->second) {
    case VisibilityState::Pending: entry->second = passed ? VisibilityState::Visible : VisibilityState::Invisible; break;
    case VisibilityState::Invisible:
      if (passed) entry->second = VisibilityState::Visible;
      break;
    case VisibilityState::Visible: break;
  }
  return true;
}

Result<void, FrameworkError> VisibilityCache::begin_query(GraphicsServer& server, const Vector3& position,
                                                          Handle<Node> node) {
  auto query = TESMO_TRY(server.create_query());
  query->begin(QueryKind::AnySamplesPassed);
  pending_queries.push_back({std::move(query), position, node});
  // An entry already known keeps its state; asking again does not reset it to pending.
  cells[cell_of(position, granularity)].try_emplace(node, VisibilityState::Pending);
  return {};
}

void VisibilityCache::end_query() {
  if (pending_queries.empty()) fatal("begin_query/end_query calls mismatch!");
  pending_queries.back().query->end();
}

std::optional<VisibilityState> VisibilityCache::visibility_state(const Vector3& position, Handle<Node> node) const {
  auto cell = cells.find(cell_of(position, granularity));
  if (cell == cells.end()) return std::nullopt;
  auto entry = cell->second.find(node);
  if (entry == cell->second.end()) return std::nullopt;
  return entry->second;
}

void VisibilityCache::poll_queries(const Vector3& position) {
  observer_position = position;
  // Results go to the cell the query was begun in, not to the observer's present one.
  std::erase_if(pending_queries, [&](PendingQuery& query) { return visibility_cache_lookup(cells, granularity, query); });
  std::erase_if(cells, [&](const auto& cell) {
    const float distance = glm::distance(cell_center(cell.first, granularity), observer_position);
    // Written as a negated comparison so that a NaN distance discards the cell too.
    return !(distance < distance_discard_threshold);
  });
}

VisibilityCache& VisibilityCacheMap::get_or_insert(Handle<Scene> scene, const Graph& graph, Handle<Node> observer) {
  const NodeInterface* node = graph.try_node(observer);
  if (!node) fatal("The handle must be valid!");
  // The position matters only for a new cache; an existing one is returned unchanged.
  return caches_.try_emplace(Key{scene, observer}, node->base().global_position()).first->second;
}

void VisibilityCacheMap::update(Handle<Scene> scene, const Graph& graph) {
  for (auto it = caches_.begin(); it != caches_.end();) {
    if (it->first.scene != scene) {
      ++it;
      continue;
    }
    const NodeInterface* node = graph.try_node(it->first.observer);
    if (!node) {
      // The cache goes with its observer; erase returns the next entry, so the loop must not
      // advance again.
      it = caches_.erase(it);
      continue;
    }
    it->second.poll_queries(node->base().global_position());
    ++it;
  }
}

void VisibilityCacheMap::remove_scene(Handle<Scene> scene) {
  std::erase_if(caches_, [&](const auto& entry) { return entry.first.scene == scene; });
}

VisibilityCache* VisibilityCacheMap::find(Handle<Scene> scene, Handle<Node> observer) {
  auto it = caches_.find(Key{scene, observer});
  return it == caches_.end() ? nullptr : &it->second;
}

std::size_t VisibilityCacheMap::KeyHash::operator()(const Key& k) const {
  std::uint64_t h = fx_mix(fx_mix(0, k.scene.index), k.scene.generation);
  return static_cast<std::size_t>(fx_mix(fx_mix(h, k.observer.index), k.observer.generation));
}

}  // namespace tesmo
