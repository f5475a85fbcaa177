// Random sequences of structural operations, with the graph's invariants checked after every
// step: self handles, parent and child agreement, the instance-id map and the free stack.
#include <random>
#include <set>

#include <gtest/gtest.h>

#include "scene/graph/graph.hpp"
#include "scene/pivot.hpp"

namespace tesmo {
namespace {

Node numbered_pivot(uint32_t n) {
  return std::move(PivotBuilder(BaseBuilder().with_name("n" + std::to_string(n)))).build_node();
}

// `reserved`: the index lent out under a ticket, when there is one.
void check_invariants(const Graph& g, std::optional<uint32_t> reserved, const char* step) {
  // An ASSERT leaves just this function, not the test that called it, so a caller who must stop
  // has to look at HasFatalFailure itself. The trace puts the step's name into each message from
  // here.
  SCOPED_TRACE(step);
  const auto& records = g.pool().records();
  const auto& free_stack = g.pool().free_stack();

  // The set drops duplicates, so a size smaller than the stack's means an index could be handed
  // out twice.
  std::set<uint32_t> free(free_stack.begin(), free_stack.end());
  ASSERT_EQ(free.size(), free_stack.size()) << "an index twice on the free stack";
  // A vacant record must be on the free stack, with one exception: the reserved index, which is
  // vacant but must not be given to anyone else. With records 2 and 3 vacant and 3 reserved, the
  // stack has to hold 2 and not 3.
  for (uint32_t i = 0; i < records.size(); ++i) {
    bool vacant = !records[i].payload.is_some();
    bool expected_free = vacant && (!reserved || *reserved != i);
    ASSERT_EQ(free.count(i) == 1, expected_free) << "record " << i;
  }
  // The loop above looks up existing records only, so an index past the end of the pool would slip
  // through it.
  for (uint32_t index : free_stack) ASSERT_LT(index, records.size());

  // Without a root (it was removed) only detached nodes can be left.
  if (g.root().is_some()) {
    ASSERT_TRUE(g.is_valid_handle(g.root()));
    ASSERT_TRUE(g.node(g.root()).base().parent().is_none());
  }

  for (auto [handle, node] : g.pool().iter()) {
    const Base& base = node->base();
    ASSERT_EQ(base.self_handle(), handle);
    // Insertion reports false for a handle already in the set, which catches a child listed twice
    // under the same parent.
    std::set<Handle<Node>> seen;
    for (Handle<Node> child : base.children()) {
      ASSERT_TRUE(seen.insert(child).second) << "a child listed twice";
      ASSERT_TRUE(g.is_valid_handle(child));
      ASSERT_EQ(g.node(child).base().parent(), handle);
    }
    // A node lent out keeps its children; their parent is in its list only once it is back.
    if (base.parent().is_some() && (!reserved || base.parent().index != *reserved)) {
      ASSERT_TRUE(g.is_valid_handle(base.parent()));
      auto siblings = g.node(base.parent()).base().children();
      // The loop above went from parent to child; this goes from child to parent. Both are needed:
      // a child that names a parent which does not list it is seen only from this side.
      ASSERT_EQ(std::count(siblings.begin(), siblings.end(), handle), 1);
    }
  }
  // Checked in one direction only: an entry must lead to a live node with that id. A live node
  // need not own an entry, since nodes may share an id and the map holds one handle for it.
  for (const auto& [id, handle] : g.instance_id_map()) {
    ASSERT_TRUE(g.is_valid_handle(handle));
    ASSERT_EQ(g.node(handle).base().instance_id(), id);
  }
}

// Copies the handles out, so the caller can add and remove nodes without changing the pool under a
// running iteration.
std::vector<Handle<Node>> live(const Graph& g) {
  std::vector<Handle<Node>> out;
  for (auto [handle, node] : g.pool().iter()) out.push_back(handle);
  return out;
}

// Climbs from `node` through the parents until it meets `top`; a node counts as inside its own
// subtree. The climb ends with false at a missing parent or at one that is lent out, whose handle
// is not valid meanwhile.
bool is_in_subtree(const Graph& g, Handle<Node> node, Handle<Node> top) {
  for (Handle<Node> h = node; g.is_valid_handle(h); h = g.node(h).base().parent())
    if (h == top) return true;
  return false;
}

TEST(GraphRandom, StructuralOperationsKeepTheInvariants) {
  for (uint32_t seed = 1; seed <= 20; ++seed) {
    SCOPED_TRACE(seed);
    std::mt19937 rng(seed);
    // The list must not be empty: size() - 1 would wrap around to the largest size_t. The empty
    // case is sent to the add branch below.
    auto pick = [&](const std::vector<Handle<Node>>& v) {
      return v[std::uniform_int_distribution<size_t>(0, v.size() - 1)(rng)];
    };
    Graph g;
    uint32_t counter = 0;
    std::optional<std::pair<Ticket<Node>, Node>> lent;
    Resource<Model> model;

    for (int step = 0; step < 300; ++step) {
      std::vector<Handle<Node>> nodes = live(g);
      std::optional<uint32_t> reserved;
      // Read before the operation, because placing at a handle has to avoid the lent index.
      if (lent) reserved = lent->first.index();
      int op = std::uniform_int_distribution<int>(0, 9)(rng);
      const char* name = "none";
      if (nodes.empty() || op <= 2) {
        name = "add";
        g.add_node(numbered_pivot(counter++));
      } else if (op == 3) {
        name = "add at handle";
        // Reaches up to three past the first new index. With 5 records the range is 0 to 8, and
        // choosing 8 makes the pool grow by the vacant records 5, 6 and 7 as well.
        uint32_t index = std::uniform_int_distribution<uint32_t>(0, g.pool().record_count() + 3)(rng);
        bool occupied = index < g.pool().record_count() && g.pool().records()[index].payload.is_some();
        // Filled and reserved indices are skipped because placing there stops the program.
        // Generation 0 leaves the choice of generation to the pool.
        if (!occupied && reserved != index) g.add_node_at_handle(numbered_pivot(counter++), Handle<Node>(index, 0));
      } else if (op == 4) {
        name = "link";
        Handle<Node> child = pick(nodes), parent = pick(nodes);
        // The subtree test also covers child == parent, since a node is inside its own subtree.
        // Without it the link would close a cycle and stop the program.
        if (child != g.root() && !is_in_subtree(g, parent, child)) g.link_nodes(child, parent);
      } else if (op == 5) {
        name = "isolate";
        Handle<Node> h = pick(nodes);
        if (h != g.root()) g.isolate_node(h);
      } else if (op == 6) {
        name = "remove";
        // The root may be picked too, which leaves a graph without a root and perhaps some
        // detached nodes; the clone branch and the checks allow for that.
        g.remove_node(pick(nodes));
      } else if (op == 7) {
        name = "take or return";
        if (lent) {
          g.put_back(std::move(lent->first), std::move(lent->second));
          // Moving the pair out does not empty the optional. Without the reset the next step would
          // still take the index for a lent one.
          lent.reset();
        } else {
          Handle<Node> h = pick(nodes);
          if (h != g.root()) {
            // Detached before it is taken, so that no parent's list names a handle that is not
            // valid during the loan.
            g.isolate_node(h);
            lent.emplace(g.take_reserve_node(h));
          }
        }
      } else if (op == 8) {
        name = "copy";
        Graph other;
        other.add_node(numbered_pivot(counter++));
        OldToNewHandleMap map;
        Handle<Node> top = pick(nodes);
        size_t expected = 0;
        // Each true adds 1, so this counts the picked node and all its descendants. The copy must
        // add that many nodes to the one `other` already has.
        for (Handle<Node> h : nodes) expected += is_in_subtree(g, h, top);
        g.copy_node_recursive(top, other, map, model);
        map.remap_handles(other);
        check_invariants(other, std::nullopt, "copy");
        EXPECT_EQ(map.size(), expected);
        EXPECT_EQ(other.node_count(), expected + 1);
      } else {
        name = "clone";
        if (g.root().is_some()) {
          Graph copy = g.clone();
          check_invariants(copy, std::nullopt, "clone");
          size_t reachable = 0;
          // Detached nodes are not expected in the clone, so only those that lead up to the root
          // are counted.
          for (Handle<Node> h : nodes) reachable += is_in_subtree(g, h, g.root());
          EXPECT_EQ(copy.node_count(), reachable);
        }
      }
      // This step may just have lent a node out, after the index was first read.
      if (lent) reserved = lent->first.index();
      check_invariants(g, reserved, name);
      // Ends the run at the first broken step, so that later operations do not work on a damaged
      // graph.
      if (::testing::Test::HasFatalFailure()) return;
    }
    if (lent) g.put_back(std::move(lent->first), std::move(lent->second));
  }
}

// The globals a node has when every one is computed afresh from the locals up its parent chain,
// or none while an ancestor is lent out.
struct Globals {
  // Zero and true are the neutral starts for the sum and the two conjunctions.
  Vector3 position{0.0f};
  bool visible = true;
  bool enabled = true;
};
// Adding positions alone is enough because the test never sets a rotation or scale. With x of 1 at
// the root, 2 at its child and -4 at the grandchild, the grandchild's global x is -1.
std::optional<Globals> recomputed(const Graph& g, Handle<Node> handle) {
  Globals out;
  for (Handle<Node> h = handle; h.is_some();) {
    const NodeInterface* n = g.try_node(h);
    if (!n) return std::nullopt;
    const Base& base = n->base();
    out.position += *base.local_transform().position();
    out.visible = out.visible && base.visibility();
    out.enabled = out.enabled && base.enabled();
    h = base.parent();
  }
  return out;
}

// Random changes of places, links, settings and loans with an update now and then: after each
// update every node's globals are those a full recompute gives. Positions are whole numbers, so
// the sums are exact in any order.
TEST(GraphRandom, UpdatesAgreeWithAFullRecompute) {
  for (uint32_t seed = 1; seed <= 20; ++seed) {
    SCOPED_TRACE(seed);
    std::mt19937 rng(seed);
    auto pick = [&](const std::vector<Handle<Node>>& v) {
      return v[std::uniform_int_distribution<size_t>(0, v.size() - 1)(rng)];
    };
    auto coordinate = [&] { return float(std::uniform_int_distribution<int>(-4, 4)(rng)); };
    auto coin = [&] { return std::uniform_int_distribution<int>(0, 1)(rng) == 1; };
    Graph g;
    uint32_t counter = 0;
    std::optional<std::pair<Ticket<Node>, Node>> lent;
    const Vector2 frame(640.0f, 480.0f);

    for (int step = 0; step < 400; ++step) {
      std::vector<Handle<Node>> nodes = live(g);
      int op = std::uniform_int_distribution<int>(0, 9)(rng);
      if (nodes.empty() || op <= 1) {
        Handle<Node> h = g.add_node(numbered_pivot(counter++));
        g.node(h).base_mut().local_transform_mut().set_position({coordinate(), coordinate(), coordinate()});
      } else if (op == 2) {
        Handle<Node> child = pick(nodes), parent = pick(nodes);
        if (child != g.root() && !is_in_subtree(g, parent, child)) g.link_nodes(child, parent);
      } else if (op == 3) {
        Handle<Node> h = pick(nodes);
        if (h != g.root()) g.isolate_node(h);
      } else if (op == 4) {
        Handle<Node> h = pick(nodes);
        // The root is never removed here, so once the first step has added it, the picks always
        // have a node to choose.
        if (h != g.root()) g.remove_node(h);
      } else if (op == 5) {
        g.node(pick(nodes)).base_mut().local_transform_mut().set_position({coordinate(), coordinate(), coordinate()});
      } else if (op == 6) {
        Base& base = g.node(pick(nodes)).base_mut();
        if (coin()) base.set_visibility(!base.visibility());
        else base.set_enabled(!base.enabled());
      } else if (op == 7) {
        if (lent) {
          // Built before put_back, which takes the ticket away. The vacant record still holds the
          // generation the node had, and it returns under that same handle.
          const Handle<Node> h(lent->first.index(), g.pool().records()[lent->first.index()].generation);
          g.put_back(std::move(lent->first), std::move(lent->second));
          lent.reset();
          if (coin()) {
            Handle<Node> parent = pick(nodes);
            // `nodes` was listed while h was away, so h is not in it, but h's children may be.
            // They lie under h again now, and linking h to one of them would close a cycle.
            if (!is_in_subtree(g, parent, h)) g.link_nodes(h, parent);
          }
        } else {
          Handle<Node> h = pick(nodes);
          if (h != g.root()) {
            g.isolate_node(h);
            lent.emplace(g.take_reserve_node(h));
          }
        }
      } else {
        g.update(frame, 0.0f, {});
        // Isolated nodes are listed too, so an update has to bring detached trees up to date as
        // well as the one under the root.
        for (Handle<Node> h : live(g)) {
          const std::optional<Globals> expected = recomputed(g, h);
          if (!expected) continue;
          SCOPED_TRACE("step " + std::to_string(step) + ", node " + std::string(g.node(h).base().name_view()));
          const Base& base = g.node(h).base();
          ASSERT_EQ(base.global_position(), expected->position);
          ASSERT_EQ(base.global_visibility(), expected->visible);
          ASSERT_EQ(base.global_enabled(), expected->enabled);
        }
      }
    }
    if (lent) g.put_back(std::move(lent->first), std::move(lent->second));
  }
}

}  // namespace
}  // namespace tesmo
