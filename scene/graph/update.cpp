// The per-frame step of a graph: queued changes into global transforms, visibility and enabled
// flags (each changed subtree once per kind of change), back-end synchronisation, the physics
// steps, and the nodes' own updates with their lifetimes.
#include <chrono>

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

const NodeInterface* live_node(const NodePool& nodes, Handle<Node> h) {
  auto found = nodes.try_borrow(h);
  return found.is_ok() ? found.value()->get() : nullptr;
}
NodeInterface* live_node(NodePool& nodes, Handle<Node> h) {
  auto found = nodes.try_borrow_mut(h);
  return found.is_ok() ? found.value()->get() : nullptr;
}

// Sets the bit for every node below `top`, and takes the bit from their entries among the
// topmost changed nodes: their subtree is recomputed from `top` already.
void mark_subtree_for_update(const NodePool& nodes, Handle<Node> top, std::vector<uint8_t>& flags,
                             uint8_t bit, std::unordered_map<Handle<Node>, uint8_t>& topmost,
                             std::vector<Handle<Node>>& stack) {
  stack.clear();
  const NodeInterface* first = live_node(nodes, top);
  if (!first) return;
  auto children = first->base().children();
  stack.assign(children.begin(), children.end());
  while (!stack.empty()) {
    Handle<Node> h = stack.back();
    stack.pop_back();
    const NodeInterface* n = live_node(nodes, h);
    if (!n) continue;
    if (h.index < flags.size()) flags[h.index] |= bit;
    if (auto it = topmost.find(h); it != topmost.end()) {
      it->second &= static_cast<uint8_t>(~bit);
      if (it->second == 0) topmost.erase(it);
    }
    auto grand = n->base().children();
    stack.insert(stack.end(), grand.begin(), grand.end());
  }
}

}  // namespace

void Graph::update(Vector2 frame_size, float dt, const GraphUpdateOptions& options) {
  sound_context_.state()->paused = options.paused;
  if (options.paused) return;

  const auto hierarchy_start = Clock::now();
  std::vector<uint8_t> flags(pool_.record_count(), 0);
  std::unordered_map<Handle<Node>, uint8_t> topmost;
  BackendSyncContext sync{pool_, physics_, physics2d_, sound_context_, &options};
  std::vector<Handle<Node>> scratch;
  while (true) {
    auto received = message_receiver_.try_recv();
    if (received.is_err()) break;
    const NodeChangeMessage message = received.value();
    NodeInterface* n = live_node(pool_, message.node);
    // A message of a node removed since (its record maybe refilled) must not hide the messages
    // of the record's new node.
    if (!n || message.node.index >= flags.size()) continue;
    if (message.kind == NodeChangeKind::TransformChanged) n->notify_local_transform(sync);
    const uint8_t bit = flag_bit(message.kind);
    if (flags[message.node.index] & bit) continue;
    flags[message.node.index] |= bit;
    topmost[message.node] |= bit;
    mark_subtree_for_update(pool_, message.node, flags, bit, topmost, scratch);
  }
  for (const auto& [handle, bits] : topmost) {
    if (bits & flag_bit(NodeChangeKind::TransformChanged))
      update_global_transform(pool_, sound_context_, physics_, physics2d_, handle);
    if (bits & flag_bit(NodeChangeKind::VisibilityChanged)) update_global_visibility(pool_, handle);
    if (bits & flag_bit(NodeChangeKind::EnabledFlagChanged)) update_global_enabled(pool_, handle);
  }
  performance_statistics_.hierarchical_properties_time = elapsed_since(hierarchy_start);

  const auto sync_start = Clock::now();
  for (uint32_t i = 0; i < pool_.record_count(); ++i) {
    Handle<Node> h(i, pool_.records()[i].generation);
    if (NodeInterface* n = live_node(pool_, h)) n->sync_with_backend(h, sync);
  }
  performance_statistics_.sync_time = elapsed_since(sync_start);

  if (options.physics_3d_enabled) {
    physics_.update(dt, options.physics_use_dt);
    performance_statistics_.physics = physics_.performance_statistics;
  }
  if (options.physics_2d_enabled) {
    physics2d_.update(dt, options.physics_use_dt);
    performance_statistics_.physics2d = physics2d_.performance_statistics;
  }
  performance_statistics_.sound_update_time = sound_context_.state()->render_duration;

  if (options.nodes_to_update) {
    for (Handle<Node> h : *options.nodes_to_update)
      update_node(h, frame_size, dt, options.remove_dead_nodes);
  } else {
    const uint32_t count = pool_.record_count();
    for (uint32_t i = 0; i < count; ++i) {
      uint32_t generation = pool_.records()[i].generation;
      Handle<Node> h = generation == 0 ? Handle<Node>::none() : Handle<Node>(i, generation);
      update_node(h, frame_size, dt, options.remove_dead_nodes);
    }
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
  const NodeInterface* top = live_node(std::as_const(nodes), handle);
  if (!top) return;
  Matrix4 parent_global(1.0f);
  if (const NodeInterface* p = live_node(std::as_const(nodes), top->base().parent()))
    parent_global = p->base().global_transform();
  BackendSyncContext context{nodes, physics, physics2d, sound_context, nullptr};
  std::vector<std::pair<Handle<Node>, Matrix4>> stack{{handle, parent_global}};
  while (!stack.empty()) {
    auto [h, parent] = stack.back();
    stack.pop_back();
    NodeInterface* n = live_node(nodes, h);
    if (!n) continue;
    Matrix4 global = parent * n->base().local_transform().matrix();
    n->notify_world_transform(global, context);
    const Base& base = n->base();
    base.global_transform_.value = global;
    auto children = base.children();
    for (auto it = children.rbegin(); it != children.rend(); ++it) stack.emplace_back(*it, global);
  }
}

namespace {
template <class Own, class Global>
void update_global_flag(NodePool& nodes, Handle<Node> handle, Own own, Global global) {
  const NodeInterface* top = live_node(std::as_const(nodes), handle);
  if (!top) return;
  bool parent_flag = true;
  if (const NodeInterface* p = live_node(std::as_const(nodes), top->base().parent()))
    parent_flag = global(p->base()).value;
  std::vector<std::pair<Handle<Node>, bool>> stack{{handle, parent_flag}};
  while (!stack.empty()) {
    auto [h, parent] = stack.back();
    stack.pop_back();
    const NodeInterface* n = live_node(std::as_const(nodes), h);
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
