#include "scene/graph/graph.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "core/fatal.hpp"
#include "core/log.hpp"
#include "scene/graph/frame_state.hpp"

namespace tesmo {

namespace {
constexpr std::string_view k_invalid_handle = "The handle must be valid!";

std::string graph_handle_text(Handle<Node> h) {
  return std::to_string(h.index) + ":" + std::to_string(h.generation);
}

template <size_t N>
void send_changes(const Sender<NodeChangeMessage>& sender, std::array<NodeChangeMessage, N> messages) {
  if (sender.send_all(std::move(messages)).is_err()) fatal("Unable to send node change message!");
}

// A node that changes parent changes ancestors: each of its globals has to be computed again.
void send_hierarchy_changes(const Sender<NodeChangeMessage>& sender, Handle<Node> handle) {
  send_changes(sender, std::array{NodeChangeMessage{handle, NodeChangeKind::TransformChanged},
                                  NodeChangeMessage{handle, NodeChangeKind::VisibilityChanged},
                                  NodeChangeMessage{handle, NodeChangeKind::EnabledFlagChanged}});
}
}  // namespace

// ---- Events.

Receiver<GraphEvent> GraphEventBroadcaster::subscribe() {
  auto [sender, receiver] = make_channel<GraphEvent>();
  senders_.push_back(std::move(sender));
  return std::move(receiver);
}

void GraphEventBroadcaster::broadcast(GraphEvent event) {
  size_t kept = 0;
  for (size_t i = 0; i < senders_.size(); ++i) {
    if (senders_[i].send(event).is_err()) continue;
    if (kept != i) senders_[kept] = std::move(senders_[i]);
    ++kept;
  }
  senders_.erase(senders_.begin() + static_cast<std::ptrdiff_t>(kept), senders_.end());
}

std::optional<Handle<Node>> OldToNewHandleMap::get(Handle<Node> old_handle) const {
  auto it = map_.find(old_handle);
  if (it == map_.end()) return std::nullopt;
  return it->second;
}

// ---- Construction.

struct Graph::Channels {
  std::pair<Sender<NodeChangeMessage>, Receiver<NodeChangeMessage>> nodes =
      make_channel<NodeChangeMessage>();
  std::pair<Sender<ScriptLifecycleMessage>, Receiver<ScriptLifecycleMessage>> scripts =
      make_channel<ScriptLifecycleMessage>();
};

Graph::Graph() : Graph(Channels{}) {}

Graph::Graph(Channels channels)
    : message_receiver_(std::move(channels.nodes.second)),
      script_message_receiver_(std::move(channels.scripts.second)),
      message_sender_(std::move(channels.nodes.first)),
      script_message_sender_(std::move(channels.scripts.first)),
      frame_(std::make_unique<FrameState>()) {
  sound_context_.state()->serialization_options.skip_sources = true;
}

void Graph::forget_frame_state(uint32_t index) {
  if (frame_) frame_->forget(index);
}

void Graph::links_changed() {
  if (frame_) ++frame_->links;
}

Graph::Graph(Graph&&) noexcept = default;
Graph& Graph::operator=(Graph&&) noexcept = default;
Graph::~Graph() = default;

// ---- Access.

NodeInterface& Graph::node(Handle<Node> handle) {
  NodeInterface* n = try_node(handle);
  if (!n) fatal(k_invalid_handle);
  return *n;
}
const NodeInterface& Graph::node(Handle<Node> handle) const {
  const NodeInterface* n = try_node(handle);
  if (!n) fatal(k_invalid_handle);
  return *n;
}
NodeInterface* Graph::try_node(Handle<Node> handle) {
  auto found = pool_.try_borrow_mut(handle);
  return found.is_ok() ? found.value()->get() : nullptr;
}
const NodeInterface* Graph::try_node(Handle<Node> handle) const {
  auto found = pool_.try_borrow(handle);
  return found.is_ok() ? found.value()->get() : nullptr;
}

// ---- Structure.

Handle<Node> Graph::add_node(Node node) {
  Handle<Node> handle = pool_.peek_next_handle();
  add_node_at_handle(std::move(node), handle);
  return handle;
}

void Graph::add_node_at_handle(Node node, Handle<Node> handle) {
  Base& incoming = node->base_mut();
  std::vector<Handle<Node>> children = std::move(incoming.children_);
  incoming.children_.clear();
  const size_t script_count = incoming.scripts_.size();

  auto placed = pool_.spawn_at(handle, std::move(node));
  if (placed.is_err()) fatal(k_invalid_handle);
  handle = placed.value();

  if (root_.is_some()) {
    // The connection below reports the node's visibility and enabled flag anyway: of the link's
    // reports only the transform one is sent.
    attach(handle, root_, SIZE_MAX);
    send_changes(message_sender_, std::array{NodeChangeMessage{handle, NodeChangeKind::TransformChanged}});
  } else {
    root_ = handle;
    links_changed();
  }
  for (Handle<Node> child : children) link_nodes(child, handle);

  event_broadcaster_.broadcast(GraphEvent{GraphEvent::Kind::Added, handle});

  for (size_t i = 0; i < script_count; ++i) {
    auto sent = script_message_sender_.send(
        ScriptLifecycleMessage{ScriptLifecycleMessage::Initialize{handle, i}});
    if (sent.is_err()) fatal("Unable to send script initialization message!");
  }

  Base& base = node_base_mut(handle);
  base.on_connected_to_graph(handle, message_sender_, script_message_sender_);
  instance_id_map_[base.instance_id()] = handle;
}

Base& Graph::node_base_mut(Handle<Node> handle) { return node(handle).base_mut(); }

void Graph::detach_links(Node& node) {
  Base& base = node->base_mut();
  base.children_.clear();
  base.parent_ = Handle<Node>::none();
}

bool Graph::is_in_subtree(Handle<Node> node, Handle<Node> top) const {
  if (node == top) return true;
  const NodeInterface* top_node = try_node(top);
  if (!top_node || top_node->base().children_.empty()) return false;
  // Up from the node towards the root and down through the top's subtree, a step of each in
  // turn: whichever ends first answers, so the cost is twice the smaller of the two, and linking
  // a leaf (every link of a copy or an import) is constant whatever the depth.
  Handle<Node> above = node;
  std::vector<Handle<Node>> below(top_node->base().children_.begin(), top_node->base().children_.end());
  while (true) {
    const NodeInterface* up = try_node(above);
    if (!up) return false;
    above = up->base().parent_;
    if (above == top) return true;
    if (below.empty()) return false;
    Handle<Node> next = below.back();
    below.pop_back();
    if (next == node) return true;
    if (const NodeInterface* down = try_node(next))
      below.insert(below.end(), down->base().children_.begin(), down->base().children_.end());
  }
}

void Graph::attach(Handle<Node> child, Handle<Node> parent, size_t position) {
  // A node under itself or a descendant would make every later walk up or down the tree endless.
  if (is_in_subtree(parent, child)) fatal("A node cannot be linked under itself or one of its descendants!");
  detach(child);
  links_changed();
  node_base_mut(child).parent_ = parent;
  auto& children = node_base_mut(parent).children_;
  children.insert(children.begin() + static_cast<std::ptrdiff_t>(std::min(position, children.size())), child);
}

void Graph::link_nodes(Handle<Node> child, Handle<Node> parent) { link_nodes_at(child, parent, SIZE_MAX); }

void Graph::link_nodes_at(Handle<Node> child, Handle<Node> parent, size_t position) {
  attach(child, parent, position);
  send_hierarchy_changes(message_sender_, child);
}

bool Graph::detach(Handle<Node> handle) {
  Base& base = node_base_mut(handle);
  links_changed();
  Handle<Node> parent = std::exchange(base.parent_, Handle<Node>::none());
  if (NodeInterface* p = try_node(parent)) {
    // From the back: a node just added under the root and moved on (a copy, an import) is the
    // last child, so building a tree that way stays linear.
    auto& siblings = p->base_mut().children_;
    for (auto it = siblings.rbegin(); it != siblings.rend(); ++it) {
      if (*it == handle) {
        siblings.erase(std::next(it).base());
        break;
      }
    }
  }
  auto [ticket, node] = pool_.take_out(handle);
  node->on_detached(*this);
  pool_.bring_back(std::move(ticket), std::move(node));
  return parent.is_some();
}

void Graph::isolate_node(Handle<Node> handle) {
  if (detach(handle)) send_hierarchy_changes(message_sender_, handle);
}

void Graph::remove_from_instance_map(const Base& base, Handle<Node> handle) {
  // Instances of one model share ids: another node's entry under the same id must stay.
  auto it = instance_id_map_.find(base.instance_id());
  if (it != instance_id_map_.end() && it->second == handle) instance_id_map_.erase(it);
}

void Graph::remove_node(Handle<Node> handle) {
  detach(handle);
  // A node's removal hook may remove other nodes: the walk keeps its own stack meanwhile.
  std::vector<Handle<Node>> stack = std::move(stack_);
  stack.clear();
  stack.push_back(handle);
  while (!stack.empty()) {
    Handle<Node> h = stack.back();
    stack.pop_back();
    if (!pool_.is_valid(h)) fatal(k_invalid_handle);
    Node removed = pool_.free(h);
    forget_frame_state(h.index);
    const Base& base = removed->base();
    stack.insert(stack.end(), base.children_.begin(), base.children_.end());
    remove_from_instance_map(base, h);
    if (h == root_) root_ = Handle<Node>::none();
    removed->on_removed(*this);
    event_broadcaster_.broadcast(GraphEvent{GraphEvent::Kind::Removed, h});
  }
  if (stack.capacity() > stack_.capacity()) stack_ = std::move(stack);
}

std::pair<Ticket<Node>, Node> Graph::take_reserve_node(Handle<Node> handle) {
  auto taken = pool_.take_out(handle);
  forget_frame_state(handle.index);
  remove_from_instance_map(taken.second->base(), handle);
  taken.second->on_removed(*this);
  return taken;
}

void Graph::put_back(Ticket<Node> ticket, Node node) {
  const uint32_t index = ticket.index();
  forget_frame_state(index);
  pool_.bring_back(std::move(ticket), std::move(node));
  // While the node was out, a child of it could be removed or hung elsewhere without its list
  // being reached: such a child is no longer its own, and every walk down the list would meet it.
  const Handle<Node> self(index, pool_.records()[index].generation);
  std::erase_if(node_base_mut(self).children_, [&](Handle<Node> child) {
    const NodeInterface* n = try_node(child);
    return !n || n->base().parent_ != self;
  });
  // An update while the node was out found its slot empty and dropped the changes queued for
  // it (the isolation before the loan among them), so its globals and its subtree's still hold
  // those of its old place: they are computed again from the next update on.
  send_hierarchy_changes(message_sender_, self);
}

void Graph::forget_ticket(Ticket<Node> ticket) { pool_.forget_ticket(std::move(ticket)); }

// ---- Queries.

std::optional<Graph::Found> Graph::find(Handle<Node> start,
                                        FunctionRef<bool(const NodeInterface&)> predicate) const {
  std::vector<Handle<Node>> stack{start};
  while (!stack.empty()) {
    Handle<Node> h = stack.back();
    stack.pop_back();
    const NodeInterface* n = try_node(h);
    if (!n) continue;
    if (predicate(*n)) return Found{h, n};
    auto children = n->base().children();
    stack.insert(stack.end(), children.rbegin(), children.rend());
  }
  return std::nullopt;
}

std::optional<Graph::Found> Graph::find_by_name(Handle<Node> start, std::string_view name) const {
  return find(start, [&](const NodeInterface& n) { return n.base().name_view() == name; });
}

void Graph::write_hierarchy_summary(size_t depth, Handle<Node> handle, std::string& out) const {
  std::vector<std::pair<Handle<Node>, size_t>> stack{{handle, depth}};
  while (!stack.empty()) {
    auto [h, level] = stack.back();
    stack.pop_back();
    out.append(level * 2, ' ');
    const NodeInterface* n = try_node(h);
    if (!n) {
      out += graph_handle_text(h) + ": Failed to get\n";
      continue;
    }
    out += n->summary_text();
    out += '\n';
    for (const ScriptRecord& slot : n->base().scripts()) {
      if (!slot.script) continue;
      out.append((level + 1) * 2, ' ');
      out += "+ Script: ";
      out += slot.script->summary_text();
      out += '\n';
    }
    auto children = n->base().children();
    for (auto it = children.rbegin(); it != children.rend(); ++it) stack.emplace_back(*it, level + 1);
  }
}

// ---- Transforms up the parent chain.

Matrix4 Graph::unscaled_local_transform(Handle<Node> handle) const {
  Transform transform = pool_.borrow(handle)->base().local_transform();
  transform.set_scale(Vector3(1.0f));
  return transform.matrix();
}

Matrix4 Graph::unscaled_global_transform(Handle<Node> handle) const {
  Matrix4 result = unscaled_local_transform(handle);
  for (Handle<Node> p = pool_.borrow(handle)->base().parent(); p.is_some();
       p = pool_.borrow(p)->base().parent())
    result = unscaled_local_transform(p) * result;
  return result;
}

Matrix4 rigid_local_transform(const NodePool& nodes, Handle<Node> handle) {
  auto found = nodes.try_borrow(handle);
  if (found.is_err()) fatal(k_invalid_handle);
  const Transform& source = (*found.value())->base().local_transform();
  Transform rigid;
  rigid.set_position(*source.position());
  rigid.set_rotation(*source.rotation());
  rigid.set_pre_rotation(*source.pre_rotation());
  rigid.set_post_rotation(*source.post_rotation());
  return rigid.matrix();
}

Matrix4 rigid_global_transform(const NodePool& nodes, Handle<Node> handle) {
  Matrix4 result = rigid_local_transform(nodes, handle);
  auto parent_of = [&](Handle<Node> h) {
    auto found = nodes.try_borrow(h);
    if (found.is_err()) fatal(k_invalid_handle);
    return (*found.value())->base().parent();
  };
  for (Handle<Node> p = parent_of(handle); p.is_some(); p = parent_of(p))
    result = rigid_local_transform(nodes, p) * result;
  return result;
}

Matrix4 Graph::global_transform_no_scale(Handle<Node> handle) const { return rigid_global_transform(pool_, handle); }

bool compare_nodes_by_distance(const Graph& graph, const Vector3& point, Handle<Node> a,
                               Handle<Node> b) {
  auto key = [&](Handle<Node> h) -> uint64_t {
    Vector3 d = graph.pool().borrow(h)->base().global_position() - point;
    float scaled = (d.x * d.x + d.y * d.y + d.z * d.z) * 1000.0f;
    if (!(scaled > 0.0f)) return 0;  // negative and NaN
    if (scaled >= 18446744073709551616.0f) return std::numeric_limits<uint64_t>::max();
    return static_cast<uint64_t>(scaled);
  };
  return key(a) < key(b);
}

}  // namespace tesmo
