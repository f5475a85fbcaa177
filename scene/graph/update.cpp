// The per-frame step of a graph: queued changes into global transforms, visibility and enabled
// flags (each changed subtree once per kind of change), back-end synchronisation, the physics
// steps, and the nodes' own updates with their lifetimes.
#include <algorithm>
#include <chrono>
#include <cstring>

#include "core/prefetch.hpp"
#include "scene/graph/frame_state.hpp"
#include "scene/graph/graph.hpp"

namespace tesmo {

namespace {

using Clock = std::chrono::steady_clock;

std::chrono::nanoseconds elapsed_since(Clock::time_point start) {
  auto d = Clock::now() - start;
  return d < Clock::duration::zero() ? std::chrono::nanoseconds(0)
                                     : std::chrono::duration_cast<std::chrono::nanoseconds>(d);
}

uint8_t flag_bit(NodeChangeKind kind) { return static_cast<uint8_t>(1u << static_cast<uint8_t>(kind)); }

const NodeInterface* live_update_node(const NodePool& nodes, Handle<Node> h) {
  auto found = nodes.try_borrow(h);
  return found.is_ok() ? found.value()->get() : nullptr;
}
NodeInterface* live_update_node(NodePool& nodes, Handle<Node> h) {
  auto found = nodes.try_borrow_mut(h);
  return found.is_ok() ? found.value()->get() : nullptr;
}

// A transform walk's node and its base as the frame notes it, noted again where the node has
// moved in memory. No node where it is gone or lies past the frame's records (placed by a
// node's own hook meanwhile).
struct WalkNode {
  NodeInterface* node = nullptr;
  Base* base = nullptr;
  bool moved = false;
};
template <class Frame>
WalkNode walk_node(NodePool& nodes, Frame& frame, Handle<Node> h) {
  NodeInterface* n = live_update_node(nodes, h);
  if (!n || h.index >= frame.owners.size()) return {};
  if (frame.owners[h.index] == n) return {n, frame.bases[h.index], false};
  Base* base = &n->base_mut();
  frame.owners[h.index] = n;
  frame.bases[h.index] = base;
  return {n, base, true};
}

// Per record, beside the change bits: for each kind of change, whether a proper ancestor of the
// node changed that way in this drain (and whether that is known yet).
constexpr uint8_t known_bit(uint8_t bit) { return bit; }
constexpr uint8_t changed_above_bit(uint8_t bit) { return static_cast<uint8_t>(bit << 3); }

// The first record from `i` on, below `count`, whose byte lacks `bit` (a record past the bytes
// lacks it), or `count`. Most records of a large scene carry the quiet bit: they are passed
// 32 bytes at a time, then eight, then one. With eight a step the scan's speed followed the
// registers the compiler chose for it; 32 took an idle update of 100,000 nodes from 16-19 to
// 10-12 us (scene_graph_bench BM_UpdateIdle).
uint32_t next_without(const std::vector<uint8_t>& bytes, uint8_t bit, uint32_t i, uint32_t count) {
  const uint64_t in_every_byte = 0x0101010101010101ull * bit;
  const uint32_t known = static_cast<uint32_t>(std::min<size_t>(count, bytes.size()));
  const uint8_t* data = bytes.data();
  for (uint64_t words[4]; i + sizeof words <= known; i += sizeof words) {
    std::memcpy(words, data + i, sizeof words);
    if ((words[0] & words[1] & words[2] & words[3] & in_every_byte) != in_every_byte) break;
  }
  for (uint64_t word; i + 8 <= known; i += 8) {
    std::memcpy(&word, data + i, sizeof word);
    if ((word & in_every_byte) != in_every_byte) break;
  }
  while (i < known && (data[i] & bit)) ++i;
  return i;
}

// The passes over every node that is not passed by its flag byte wait first on the lines
// that open the node (its kind's table, where every call starts, and the fields a kind keeps
// before its base, which the synchronisation tests): those of the node a few records ahead
// are fetched meanwhile, when it is not passed either. At 10,000 boxes this took about 0.2 ms
// a step off the passes' waits.
constexpr uint32_t NODE_PREFETCH_AHEAD = 8;
constexpr size_t NODE_PREFETCH_LINES = 5;
[[gnu::always_inline]] inline void prefetch_node_ahead(const NodePool& nodes, const std::vector<uint8_t>& kind_bits,
                                                       uint8_t passed, uint32_t i) {
  const uint32_t ahead = i + NODE_PREFETCH_AHEAD;
  if (ahead >= kind_bits.size() || ahead >= nodes.records().size() || (kind_bits[ahead] & passed)) return;
  const Node* node = nodes.records()[ahead].payload.get();
  if (!node || !node->get()) return;
  prefetch_lines<NODE_PREFETCH_LINES>(node->get());
}

// A walk's node with children keeps its global in its slot, parents before children, for its
// children's steps.
void keep_global(std::vector<Matrix4>& globals, std::vector<uint8_t>& reached, uint32_t slot, const Matrix4& global) {
  if (globals.size() <= slot) {
    globals.resize(std::max<size_t>(2 * slot, 64));
    reached.resize(globals.size());
  }
  globals[slot] = global;
  reached[slot] = 1;
}

// What a transform walk reads and writes of a node's base: the dirty mark and the local matrix
// that end its transform, and the global after them.
[[gnu::always_inline]] inline void prefetch_transform_lines(const Base* b) {
  const char* local_end = reinterpret_cast<const char*>(&b->local_transform()) + sizeof(Transform);
  prefetch(local_end - sizeof(Matrix4) - sizeof(uint32_t));
  prefetch(local_end - 1);
  prefetch_for_write(&b->global_transform());
}

// A scene of many small moving trees (bodies under the root, each with its colliders) replays
// one kept walk of a few steps per changed top, too short to look ahead in: what the replay
// reads and writes of the nodes of a top a few changes ahead (the dirty mark and local matrix,
// the global after them, and the node for its hook) is fetched meanwhile. At 10,000 boxes the
// replays took about 0.2 ms a step instead of 0.8.
constexpr size_t SMALL_WALK_PREFETCH_AHEAD = 8;
template <class Frame>
[[gnu::always_inline]] inline void prefetch_small_walk(const Frame& frame, Handle<Node> top) {
  const auto& small = frame.small;
  if (small.links != frame.links || top.index >= small.by_top.size()) return;
  const auto& entry = small.by_top[top.index];
  if (entry.stamp != small.stamp) return;
  const uint32_t count = std::min<uint32_t>(entry.count, 4);
  for (uint32_t s = 0; s < count && entry.offset + s < small.steps.size(); ++s) {
    const uint32_t index = small.steps[entry.offset + s].node.index;
    if (index >= frame.bases.size() || !frame.owners[index]) continue;
    prefetch_transform_lines(frame.bases[index]);
    if (index < frame.kind_bits.size() && !(frame.kind_bits[index] & Frame::IGNORES_TRANSFORM))
      prefetch(frame.owners[index]);
  }
}

// What the per-frame step has to do for a node of its kind, as the frame's kind bits tell it.
template <class Frame>
[[gnu::always_inline]] inline uint8_t kind_bits_of(const NodeInterface& node) {
  const bool ageless = !node.base().lifetime()->has_value();
  return Frame::KNOWN | (node.frame_quiet() && ageless ? Frame::QUIET | Frame::NO_UPDATE : 0) |
         (node.update_quiet() && ageless ? Frame::NO_UPDATE : 0) |
         (node.ignores_world_transform() ? Frame::IGNORES_TRANSFORM : 0) |
         (node.ignores_local_transform() ? Frame::IGNORES_LOCAL : 0);
}

// The changed nodes with no changed ancestor, per kind, are the tops of the subtrees to
// recompute; the subtrees of the others lie inside those. Whether an ancestor changed is
// answered by a walk up that stops at the first changed or already answered node and leaves
// its answer on every node it passed, so each node is walked at most once per kind, however
// deep the tree and in whatever order the messages came.
template <class Frame>
[[gnu::always_inline]] inline bool changed_above(Frame& frame, const NodePool& nodes, Handle<Node> handle, uint8_t bit,
                                                 uint32_t record_count) {
  std::vector<uint8_t>& flags = frame.flags;
  std::vector<uint8_t>& above = frame.above;
  std::vector<Handle<Node>>& scratch = frame.scratch;
  scratch.clear();
  bool result = false;
  const NodeInterface* at = live_update_node(nodes, handle);
  if (!at) return true;  // removed meanwhile: nothing of it to recompute
  for (Handle<Node> up = frame.parent_of(handle.index, *at); (at = live_update_node(nodes, up));) {
    if (up.index >= record_count) break;
    if (flags[up.index] & bit) {
      result = true;
      break;
    }
    if (above[up.index] & known_bit(bit)) {
      result = above[up.index] & changed_above_bit(bit);
      break;
    }
    scratch.push_back(up);
    up = frame.parent_of(up.index, *at);
  }
  for (Handle<Node> passed : scratch) {
    if (flags[passed.index] == 0 && above[passed.index] == 0) frame.marked.push_back(passed.index);
    above[passed.index] |= known_bit(bit) | (result ? changed_above_bit(bit) : 0);
  }
  return result;
}

}  // namespace

Handle<Node> Graph::FrameState::parent_of(uint32_t index, const NodeInterface& node) {
  if (index >= parents.size()) return node.base().parent();
  Parent& noted = parents[index];
  if (noted.links != links) noted = {node.base().parent(), links};
  return noted.handle;
}

// The steps below, in this order: the changes queued since the last update and what they change
// below them (the nodes' global transforms, visibility and enabled flags), the back ends' copies
// of the nodes, the physics steps, and the nodes' own updates with their lifetimes.
void Graph::update(Vector2 frame_size, float dt, const GraphUpdateOptions& options) {
  sound_context_.state()->paused = options.paused;
  if (options.paused) return;

  const auto hierarchy_start = Clock::now();
  if (!frame_) frame_ = std::make_unique<FrameState>();
  BackendSyncContext sync{pool_, physics_, physics2d_, sound_context_, &options};
  const uint32_t record_count = pool_.record_count();
  drain_node_changes(sync, record_count);
  update_changed_subtrees(record_count);
  performance_statistics_.hierarchical_properties_time = elapsed_since(hierarchy_start);

  const auto sync_start = Clock::now();
  sync_nodes_with_backends(sync);
  performance_statistics_.sync_time = elapsed_since(sync_start);

  step_physics(dt, options);
  performance_statistics_.sound_update_time = sound_context_.state()->render_duration;
  update_nodes(frame_size, dt, options);
}

// Each node changed since the last update is listed once in `changed`, with the kinds of its
// changes in its flag byte; a transform change also goes to the node's own hook at once.
void Graph::drain_node_changes(BackendSyncContext& sync, uint32_t record_count) {
  FrameState& frame = *frame_;
  // The flag bytes per record are kept between updates and cleared where they were set, so an
  // update with few messages costs what they touch, not the pool's size.
  if (frame.flags.size() < record_count) {
    frame.kind_bits.resize(record_count, 0);
    frame.flags.resize(record_count, 0);
    frame.above.resize(record_count, 0);
    frame.listed.resize(record_count, 0);
    frame.parents.resize(record_count);
  }
  if (frame.local_epochs.size() < record_count) frame.local_epochs.resize(record_count, 0);
  std::vector<uint8_t>& flags = frame.flags;
  std::vector<uint8_t>& above = frame.above;
  std::vector<uint8_t>& listed = frame.listed;
  std::vector<Handle<Node>>& changed = frame.changed;
  std::vector<uint32_t>& marked = frame.marked;
  changed.clear();
  marked.clear();
  while (true) {
    auto received = message_receiver_.try_recv();
    if (received.is_err()) break;
    const NodeChangeMessage message = received.value();
    NodeInterface* n = live_update_node(pool_, message.node);
    // A message of a node removed since (its record maybe refilled) must not hide the messages
    // of the record's new node.
    if (!n || message.node.index >= record_count) continue;
    const uint32_t index = message.node.index;
    // Every node reports all three changes when it enters the graph and when its settings are
    // changed through reflection, and a change of its lifetime with its enabled flag: the moment
    // to look again at what the per-frame step has to do for it. A transform report alone
    // changes none of that, and so leaves the node itself unread when its kind needs no call.
    uint8_t& kind = frame.kind_bits[index];
    if (!(kind & FrameState::KNOWN) || message.kind != NodeChangeKind::TransformChanged)
      kind = kind_bits_of<FrameState>(*n);
    if (message.kind == NodeChangeKind::TransformChanged) {
      if (!(kind & FrameState::IGNORES_LOCAL)) n->notify_local_transform(sync);
      frame.local_changed(index);
    }
    const uint8_t bit = flag_bit(message.kind);
    if (flags[index] & bit) continue;
    if (flags[index] == 0 && above[index] == 0) marked.push_back(index);
    flags[index] |= bit;
    if (!listed[index]) {
      changed.push_back(message.node);
      listed[index] = 1;
    }
  }
}

// Recomputes the subtree of each top, then clears what the drain and the walks up marked.
void Graph::update_changed_subtrees(uint32_t record_count) {
  FrameState& frame = *frame_;
  const std::vector<Handle<Node>>& changed = frame.changed;
  for (size_t k = 0; k < changed.size(); ++k) {
    if (k + SMALL_WALK_PREFETCH_AHEAD < changed.size()) prefetch_small_walk(frame, changed[k + SMALL_WALK_PREFETCH_AHEAD]);
    const Handle<Node> handle = changed[k];
    const uint8_t bits = frame.flags[handle.index];
    const uint8_t transform = flag_bit(NodeChangeKind::TransformChanged);
    const uint8_t visibility = flag_bit(NodeChangeKind::VisibilityChanged);
    const uint8_t enabled = flag_bit(NodeChangeKind::EnabledFlagChanged);
    if ((bits & transform) && !changed_above(frame, pool_, handle, transform, record_count)) update_transforms_below(handle);
    if ((bits & visibility) && !changed_above(frame, pool_, handle, visibility, record_count))
      update_global_visibility(pool_, handle);
    if ((bits & enabled) && !changed_above(frame, pool_, handle, enabled, record_count))
      update_global_enabled(pool_, handle);
  }
  for (Handle<Node> handle : changed) frame.listed[handle.index] = 0;
  for (uint32_t index : frame.marked) frame.flags[index] = frame.above[index] = 0;
}

// Nodes whose kind does nothing here are passed by their flag byte, without touching them.
void Graph::sync_nodes_with_backends(BackendSyncContext& sync) {
  const std::vector<uint8_t>& kind_bits = frame_->kind_bits;
  for (uint32_t i = next_without(kind_bits, FrameState::QUIET, 0, pool_.record_count()); i < pool_.record_count();
       i = next_without(kind_bits, FrameState::QUIET, i + 1, pool_.record_count())) {
    prefetch_node_ahead(pool_, kind_bits, FrameState::QUIET, i);
    Handle<Node> h(i, pool_.records()[i].generation);
    if (NodeInterface* n = live_update_node(pool_, h)) n->sync_with_backend(h, sync);
  }
}

void Graph::step_physics(float dt, const GraphUpdateOptions& options) {
  if (options.physics_3d_enabled) {
    physics_.update(dt, options.physics_use_dt);
    performance_statistics_.physics = physics_.performance_statistics;
  }
  if (options.physics_2d_enabled) {
    physics2d_.update(dt, options.physics_use_dt);
    performance_statistics_.physics2d = physics2d_.performance_statistics;
  }
}

void Graph::update_nodes(Vector2 frame_size, float dt, const GraphUpdateOptions& options) {
  if (options.nodes_to_update) {
    for (Handle<Node> h : *options.nodes_to_update)
      update_node(h, frame_size, dt, options.remove_dead_nodes);
    return;
  }
  // A node without update or lifetime (a quiet one, a collider): no update, no ageing, always
  // alive.
  const std::vector<uint8_t>& kind_bits = frame_->kind_bits;
  const uint32_t count = pool_.record_count();
  for (uint32_t i = next_without(kind_bits, FrameState::NO_UPDATE, 0, count); i < count;
       i = next_without(kind_bits, FrameState::NO_UPDATE, i + 1, count)) {
    prefetch_node_ahead(pool_, kind_bits, FrameState::NO_UPDATE, i);
    uint32_t generation = pool_.records()[i].generation;
    Handle<Node> h = generation == 0 ? Handle<Node>::none() : Handle<Node>(i, generation);
    update_node(h, frame_size, dt, options.remove_dead_nodes);
  }
}

void Graph::update_node(Handle<Node> handle, Vector2 frame_size, float dt, bool remove_dead_nodes) {
  if (!pool_.is_valid(handle)) return;
  auto [ticket, node] = pool_.take_out(handle);
  bool alive = node->still_alive();
  Base& base = node->base_mut();
  if (base.global_enabled()) {
    NodeUpdateContext context{frame_size, dt, pool_, physics_, physics2d_, sound_context_};
    node->update(context);
    auto& lifetime = base.lifetime_.get_value_mut_silent();
    if (remove_dead_nodes && lifetime) {
      *lifetime -= dt;
      if (*lifetime <= 0.0f) alive = false;  // a NaN lifetime never ends
    }
  }
  pool_.bring_back(std::move(ticket), std::move(node));
  if (remove_dead_nodes && !alive) remove_node(handle);
}

void Graph::update_global_transform(NodePool& nodes, SceneSoundContext& sound_context,
                                    PhysicsWorld& physics, PhysicsWorld2D& physics2d,
                                    Handle<Node> handle) {
  const NodeInterface* top = live_update_node(std::as_const(nodes), handle);
  if (!top) return;
  static const Matrix4 k_identity(1.0f);
  const Matrix4* parent_global = &k_identity;
  if (const NodeInterface* p = live_update_node(std::as_const(nodes), top->base().parent()))
    parent_global = &p->base().global_transform_.value;
  BackendSyncContext context{nodes, physics, physics2d, sound_context, nullptr};
  // Each entry names its parent's stored global, which is written before the children are
  // pushed and stays where it is: the stack holds no matrices.
  struct Pending {
    Handle<Node> node;
    const Matrix4* parent;
  };
  std::vector<Pending> stack{{handle, parent_global}};
  while (!stack.empty()) {
    auto [h, parent] = stack.back();
    stack.pop_back();
    NodeInterface* n = live_update_node(nodes, h);
    if (!n) continue;
    const Base& base = n->base();
    Matrix4 global = *parent * base.local_transform().matrix();
    n->notify_world_transform(global, context);
    base.global_transform_.value = global;
    auto children = base.children();
    for (auto it = children.rbegin(); it != children.rend(); ++it)
      stack.push_back({*it, &base.global_transform_.value});
  }
}

// The same walk for the graph's own update, level by level rather than depth first (every
// parent still comes before its children): the nodes of a level lie near each other in memory
// more often than a branch does, and the walk fetches the Bases a few steps ahead. The Bases
// are reached through the frame state rather than by asking each node, kinds that keep the
// default notify_world_transform are not called, and a walk is kept for the next update of the
// same top while the links stay as they are (FrameState::Walk, FrameState::SmallWalks). A kept
// walk also keeps each node's local matrix, and the globals its children need lie in one array,
// parents before children, so replaying it reads no node and writes one global into each.
void Graph::update_transforms_below(Handle<Node> top) {
  using Step = FrameState::Step;
  FrameState& frame = *frame_;
  const NodeInterface* top_node = try_node(top);
  if (!top_node) return;
  static const Matrix4 k_identity(1.0f);
  const Matrix4* parent_global = &k_identity;
  if (const NodeInterface* p = try_node(frame.parent_of(top.index, *top_node)))
    parent_global = &p->base().global_transform_.value;
  if (frame.owners.size() < pool_.record_count()) {
    frame.owners.resize(pool_.record_count(), nullptr);
    frame.bases.resize(pool_.record_count(), nullptr);
  }
  for (FrameState::Walk& walk : frame.walks) {
    if (walk.top == top && walk.links == frame.links) {
      replay_transform_walk(walk.steps.data(), walk.locals.data(), walk.steps.size(), parent_global);
      return;
    }
  }
  FrameState::SmallWalks& small = frame.small;
  if (small.links == frame.links && top.index < small.by_top.size()) {
    const FrameState::SmallWalks::Entry& entry = small.by_top[top.index];
    if (entry.stamp == small.stamp && entry.count > 0) {
      replay_transform_walk(small.steps.data() + entry.offset, small.locals.data() + entry.offset, entry.count,
                            parent_global);
      return;
    }
  }

  FrameState::Walk& walk = frame.fresh;
  std::vector<Step>& steps = walk.steps;
  std::vector<Matrix4>& locals = walk.locals;
  steps.clear();
  steps.push_back({top, FrameState::NO_PARENT});
  std::vector<Matrix4>& globals = frame.globals;
  std::vector<uint8_t>& reached = frame.reached;
  uint32_t slots = 0;
  // The links the walk is made for, whatever happens during it.
  const uint64_t links = frame.links;
  const std::vector<uint32_t>& epochs = frame.local_epochs;
  BackendSyncContext context{pool_, physics_, physics2d_, sound_context_, nullptr};
  // A fresh walk reads three lines of each Base and works on each a while: a few steps ahead.
  // Its gain was never recorded, and no benchmark makes a fresh walk at every update.
  constexpr size_t FRESH_WALK_PREFETCH_AHEAD = 6;
  for (size_t at = 0; at < steps.size(); ++at) {
    if (at + FRESH_WALK_PREFETCH_AHEAD < steps.size()) {
      uint32_t ahead = steps[at + FRESH_WALK_PREFETCH_AHEAD].node.index;
      if (ahead < frame.bases.size() && frame.owners[ahead]) {
        // Its transform lines and the child list.
        const Base* b = frame.bases[ahead];
        prefetch_transform_lines(b);
        prefetch(&b->children_);
      }
    }
    if (locals.size() <= at) locals.resize(steps.capacity());
    Step& step = steps[at];
    const Matrix4* parent = parent_global;
    if (step.parent != FrameState::NO_PARENT) {
      if (!reached[step.parent]) continue;
      parent = &globals[step.parent];
    }
    const WalkNode found = walk_node(pool_, frame, step.node);
    if (!found.node) continue;
    NodeInterface* n = found.node;
    Base* base = found.base;
    const uint32_t index = step.node.index;
    locals[at] = base->local_transform().matrix();
    step.local_epoch = index < epochs.size() ? epochs[index] : FrameState::UNCACHED;
    Matrix4 global = *parent * locals[at];
    const bool ignores = index < frame.kind_bits.size() && (frame.kind_bits[index] & FrameState::IGNORES_TRANSFORM);
    if (!ignores) n->notify_world_transform(global, context);
    base->global_transform_.value = global;
    if (!base->children_.empty()) {
      step.slot = slots++;
      const uint32_t self = step.slot;
      for (Handle<Node> child : base->children_) steps.push_back({child, self});
      keep_global(globals, reached, self, global);
    }
  }
  // A walk made while a node's hook changed the links holds for neither the old ones nor the new.
  if (frame.links != links) return;
  if (steps.size() >= FrameState::KEPT_WALK_MIN) {
    // A stale walk or an older one of the same top gives its place first.
    FrameState::Walk* slot = nullptr;
    for (FrameState::Walk& old : frame.walks)
      if (old.top == top || old.links != frame.links) slot = &old;
    if (!slot && frame.walks.size() < FrameState::KEPT_WALKS) slot = &frame.walks.emplace_back();
    if (!slot) slot = &frame.walks[frame.next_walk++ % frame.walks.size()];
    slot->top = top;
    slot->links = links;
    std::swap(slot->steps, steps);
    std::swap(slot->locals, locals);
    return;
  }
  // Tops that keep changing would grow the store without end: past a few steps per record it
  // starts again.
  if (small.links != links || small.steps.size() + steps.size() > 4 * size_t{pool_.record_count()} + 1024) {
    small.links = links;
    ++small.stamp;
    small.steps.clear();
    small.locals.clear();
  }
  if (small.by_top.size() <= top.index) small.by_top.resize(pool_.record_count());
  if (top.index >= small.by_top.size()) return;
  small.by_top[top.index] = {small.stamp, static_cast<uint32_t>(small.steps.size()), static_cast<uint32_t>(steps.size())};
  small.steps.insert(small.steps.end(), steps.begin(), steps.end());
  small.locals.insert(small.locals.end(), locals.begin(), locals.begin() + static_cast<std::ptrdiff_t>(steps.size()));
}

void Graph::replay_transform_walk(FrameState::Step* steps, Matrix4* locals, size_t count,
                                  const Matrix4* parent_global) {
  using Step = FrameState::Step;
  FrameState& frame = *frame_;
  std::vector<Matrix4>& globals = frame.globals;
  std::vector<uint8_t>& reached = frame.reached;
  const std::vector<uint32_t>& epochs = frame.local_epochs;
  BackendSyncContext context{pool_, physics_, physics2d_, sound_context_, nullptr};
  // A replay fetches one line per node and spends little time on each, so it looks far ahead.
  // Without it the update after a move of the root of 100,000 pivots took about 1.4 times as long.
  constexpr size_t REPLAY_PREFETCH_AHEAD = 16;
  for (size_t at = 0; at < count; ++at) {
    if (at + REPLAY_PREFETCH_AHEAD < count) {
      uint32_t ahead = steps[at + REPLAY_PREFETCH_AHEAD].node.index;
      if (ahead < frame.bases.size() && frame.owners[ahead]) prefetch_for_write(&frame.bases[ahead]->global_transform_);
    }
    Step& step = steps[at];
    if (step.slot != FrameState::NO_SLOT) reached[step.slot] = 0;
    const Matrix4* parent = parent_global;
    if (step.parent != FrameState::NO_PARENT) {
      if (!reached[step.parent]) continue;
      parent = &globals[step.parent];
    }
    const WalkNode found = walk_node(pool_, frame, step.node);
    if (!found.node) continue;
    NodeInterface* n = found.node;
    Base* base = found.base;
    const uint32_t index = step.node.index;
    const uint32_t epoch = index < epochs.size() ? epochs[index] : FrameState::UNCACHED;
    if (found.moved) step.local_epoch = FrameState::UNCACHED;
    if (step.local_epoch != epoch || epoch == FrameState::UNCACHED) {
      locals[at] = base->local_transform().matrix();
      step.local_epoch = epoch;
    }
    Matrix4 global = *parent * locals[at];
    const bool ignores = index < frame.kind_bits.size() && (frame.kind_bits[index] & FrameState::IGNORES_TRANSFORM);
    if (!ignores) n->notify_world_transform(global, context);
    base->global_transform_.value = global;
    if (step.slot != FrameState::NO_SLOT) keep_global(globals, reached, step.slot, global);
  }
}

namespace {
template <class Own, class Global>
void update_global_flag(NodePool& nodes, Handle<Node> handle, Own own, Global global) {
  const NodeInterface* top = live_update_node(std::as_const(nodes), handle);
  if (!top) return;
  bool parent_flag = true;
  if (const NodeInterface* p = live_update_node(std::as_const(nodes), top->base().parent()))
    parent_flag = global(p->base()).value;
  std::vector<std::pair<Handle<Node>, bool>> stack{{handle, parent_flag}};
  while (!stack.empty()) {
    auto [h, parent] = stack.back();
    stack.pop_back();
    const NodeInterface* n = live_update_node(std::as_const(nodes), h);
    if (!n) continue;
    const Base& base = n->base();
    bool value = parent && own(base);
    global(base).value = value;
    for (Handle<Node> child : base.children()) stack.emplace_back(child, value);
  }
}
}  // namespace

void Graph::update_subtree_globals(Handle<Node> handle) {
  update_global_transform(pool_, sound_context_, physics_, physics2d_, handle);
  update_global_enabled(pool_, handle);
  update_global_visibility(pool_, handle);
}

void Graph::update_global_visibility(NodePool& nodes, Handle<Node> handle) {
  update_global_flag(
      nodes, handle, [](const Base& b) { return b.visibility(); },
      [](const Base& b) -> const Cell<bool>& { return b.global_visibility_; });
}

void Graph::update_global_enabled(NodePool& nodes, Handle<Node> handle) {
  update_global_flag(
      nodes, handle, [](const Base& b) { return b.enabled(); },
      [](const Base& b) -> const Cell<bool>& { return b.global_enabled_; });
}

}  // namespace tesmo
