/*
 * Checks the graph on small hand-built trees, where handles, child order, events and script
 * messages can be predicted exactly and compared with literals. Most tests build their nodes with
 * the pivot helper, change the tree by adding, linking, isolating, removing or lending, and then
 * read back child lists, parents or drained events. A receiver sees only what is broadcast after
 * it subscribed, so where a test subscribes decides which events it has to expect. Misuse that
 * stops the program is run as a death test on a graph built inside the statement.
 */
#include "scene/graph/graph.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <tuple>

#include "core/log.hpp"
#include "scene/pivot.hpp"
#include "scene/testing/test_nodes.hpp"

namespace tesmo {
namespace {

using testing::make_probe;
using testing::ProbeNode;
using testing::TestScript;

// The children are handles of nodes already in a graph. Nothing happens to them here; adding the
// finished node to that graph is what moves them under it.
Node pivot(std::string_view name, std::vector<Handle<Node>> children = {}) {
  return std::move(PivotBuilder(BaseBuilder().with_name(name).with_children(std::move(children))))
      .build_node();
}

// Copied into a vector so that it can be compared with a literal list, order included.
std::vector<Handle<Node>> child_handles(const Graph& g, Handle<Node> h) {
  auto c = g.node(h).base().children();
  return {c.begin(), c.end()};
}

// Takes what is queued now and stops at the first error without waiting, so the events have to be
// sent before the call.
std::vector<GraphEvent> drain(Receiver<GraphEvent>& r) {
  std::vector<GraphEvent> out;
  while (true) {
    auto e = r.try_recv();
    if (e.is_err()) return out;
    out.push_back(e.value());
  }
}

TEST(Graph, FirstNodeBecomesTheRootWithoutALink) {
  Graph g;
  Handle<Node> root = g.add_node(make_probe("root"));
  EXPECT_EQ(g.root(), root);
  // A new pool hands out index 0 first, and a record's first use has generation 1. Other tests
  // here write handles as literals on that basis.
  EXPECT_EQ(root, Handle<Node>(0, 1));
  EXPECT_TRUE(g.node(root).base().parent().is_none());
  g.update(Vector2(1.0f), 0.0f, {});
  // Only the connection's own TransformChanged: no link was made.
  EXPECT_EQ(g.typed_component<ProbeNode>(root)->local_notifications, 1);

  // No link call is made, yet the node lands under the root: adding to a graph that has a root
  // links the new node there. That link is the extra notification counted below.
  Handle<Node> child = g.add_node(make_probe("child"));
  g.update(Vector2(1.0f), 0.0f, {});
  EXPECT_EQ(g.typed_component<ProbeNode>(child)->local_notifications, 2);  // link and connection
  EXPECT_EQ(child_handles(g, root), std::vector<Handle<Node>>{child});
}

TEST(Graph, ListedChildrenMoveUnderTheNewNodeInOrder) {
  Graph g;
  Handle<Node> root = g.add_node(pivot("root"));
  Handle<Node> a = g.add_node(pivot("a"));
  Handle<Node> b = g.add_node(pivot("b"));
  Handle<Node> c = g.add_node(pivot("c"));
  g.link_nodes(b, a);
  // Before this the root lists a and c, and a lists b. The holder takes c from the root and b from
  // a, keeps its own order c, b, and is itself appended to the root's list after a.
  Handle<Node> holder = g.add_node(pivot("holder", {c, b}));
  EXPECT_EQ(child_handles(g, holder), (std::vector<Handle<Node>>{c, b}));
  EXPECT_EQ(child_handles(g, a), std::vector<Handle<Node>>{});
  EXPECT_EQ(child_handles(g, root), (std::vector<Handle<Node>>{a, holder}));
  EXPECT_EQ(g.node(b).base().parent(), holder);
}

TEST(Graph, PlacingBeyondThePoolAddsVacantRecords) {
  Graph g;
  g.add_node(pivot("root"));
  g.add_node(pivot("one"));
  g.add_node_at_handle(pivot("five"), Handle<Node>(5, 0));
  EXPECT_TRUE(g.is_valid_handle(Handle<Node>(5, 1)));
  // The pool had records 0 and 1, so placing at 5 creates 2, 3 and 4 on the way and pushes them in
  // rising order.
  EXPECT_EQ(g.pool().free_stack(), (std::vector<uint32_t>{2, 3, 4}));
  for (uint32_t i = 2; i <= 4; ++i) EXPECT_EQ(g.pool().records()[i].generation, 1u) << i;
  // The last index pushed is the first one reused, so 4 comes before 2. The vacant record stood at
  // generation 1, and filling it moves that to 2.
  EXPECT_EQ(g.add_node(pivot("next")), Handle<Node>(4, 2));

  // Generation 9 is not 0, so it is kept as given instead of being chosen by the pool.
  g.add_node_at_handle(pivot("seven"), Handle<Node>(7, 9));
  EXPECT_TRUE(g.is_valid_handle(Handle<Node>(7, 9)));
}

TEST(Graph, AFreedIndexComesBackWithTheNextGeneration) {
  Graph g;
  g.add_node(pivot("root"));
  Handle<Node> first = g.add_node(pivot("first"));
  g.remove_node(first);
  // Generation 0 asks for the record's next one: the first node had 1, so this one gets 2. The old
  // handle has the same index but no longer matches, which keeps it from reaching the new node.
  g.add_node_at_handle(pivot("again"), Handle<Node>(first.index, 0));
  Handle<Node> again(first.index, first.generation + 1);
  EXPECT_TRUE(g.is_valid_handle(again));
  EXPECT_FALSE(g.is_valid_handle(first));
  // try_node answers a stale handle with null, whereas node() stops the program.
  EXPECT_EQ(g.try_node(first), nullptr);
}

TEST(Graph, RemovalReportsTheNodeThenItsLastChildsSubtreeFirst) {
  Graph g;
  Handle<Node> root = g.add_node(pivot("root"));
  Handle<Node> top = g.add_node(pivot("top"));
  Handle<Node> a = g.add_node(pivot("a"));
  Handle<Node> b = g.add_node(pivot("b"));
  Handle<Node> c = g.add_node(pivot("c"));
  Handle<Node> b1 = g.add_node(pivot("b1"));
  for (Handle<Node> h : {a, b, c}) g.link_nodes(h, top);
  g.link_nodes(b1, b);
  // Subscribed after the tree is built, so the Added events of the setup do not mix with the
  // removals.
  Receiver<GraphEvent> events = g.event_broadcaster().subscribe();
  g.remove_node(top);

  std::vector<Handle<Node>> removed;
  for (const GraphEvent& e : drain(events)) {
    EXPECT_EQ(e.kind, GraphEvent::Kind::Removed);
    removed.push_back(e.node);
  }
  // The order is that of a stack: top's children a, b, c go on in turn and come off from the end.
  // So c is first, then b, then b1, which was pushed when b came off, and a last.
  EXPECT_EQ(removed, (std::vector<Handle<Node>>{top, c, b, b1, a}));
  EXPECT_EQ(child_handles(g, root), std::vector<Handle<Node>>{});
  EXPECT_EQ(g.instance_id_map().size(), 1u);
  EXPECT_EQ(g.node_count(), 1u);
}

TEST(Graph, RemovingOneInstanceKeepsTheOtherInstancesMapEntry) {
  Graph g;
  g.add_node(pivot("root"));
  Handle<Node> first = g.add_node(pivot("first"));
  Node twin = g.node(first).clone_node();  // the same instance id, as two instances of a model
  Handle<Node> second = g.add_node(std::move(twin));
  SceneNodeId shared = g.node(first).base().instance_id();
  ASSERT_EQ(g.node(second).base().instance_id(), shared);
  // Adding the second node with the same id overwrote the map entry, so it now leads to the second
  // one.
  ASSERT_EQ(g.instance_id_map().at(shared), second);

  // Removal has to compare the handle in the entry and not just the id. Erasing by id alone would
  // make the second node, still alive, impossible to find through the map.
  g.remove_node(first);
  ASSERT_EQ(g.instance_id_map().count(shared), 1u);
  EXPECT_EQ(g.instance_id_map().at(shared), second);
  g.remove_node(second);
  EXPECT_EQ(g.instance_id_map().count(shared), 0u);
}

TEST(Graph, RemovingTheRootLeavesAnEmptyGraphThatTakesANewRoot) {
  Graph g;
  Handle<Node> root = g.add_node(pivot("root"));
  g.add_node(pivot("child"));
  g.remove_node(root);
  // The child goes with the root, so nothing is left and the next node added takes the root's
  // place without a parent.
  EXPECT_TRUE(g.root().is_none());
  EXPECT_EQ(g.node_count(), 0u);
  Handle<Node> fresh = g.add_node(pivot("fresh"));
  EXPECT_EQ(g.root(), fresh);
  EXPECT_TRUE(g.node(fresh).base().parent().is_none());
}

TEST(Graph, IsolatingANodeWithAStaleParentOnlyClearsTheParent) {
  Graph g;
  Handle<Node> root = g.add_node(pivot("root"));
  Handle<Node> parent = g.add_node(pivot("parent"));
  Handle<Node> child = g.add_node(pivot("child"));
  g.link_nodes(child, parent);
  // Isolating does not hand the node over to the root, as adding does. It stays in the pool with
  // no parent, and the root still lists just `parent`.
  g.isolate_node(child);
  EXPECT_TRUE(g.node(child).base().parent().is_none());
  EXPECT_EQ(child_handles(g, parent), std::vector<Handle<Node>>{});
  EXPECT_EQ(child_handles(g, root), std::vector<Handle<Node>>{parent});
}

TEST(Graph, FindComparesNamesExactlyAndSearchesDepthFirst) {
  Graph g;
  Handle<Node> root = g.add_node(pivot("root"));
  Handle<Node> a = g.add_node(pivot("a"));
  Handle<Node> x1 = g.add_node(pivot("x"));
  Handle<Node> b = g.add_node(pivot("b"));
  Handle<Node> x2 = g.add_node(pivot("x"));
  g.link_nodes(x1, a);
  g.link_nodes(x2, b);
  // Both nodes named x are at the same depth; the one under a is found because a comes before b in
  // the root's list. Started from b, the search sees only b's subtree and finds the other.
  auto found = g.find_by_name(root, "x");
  ASSERT_TRUE(found);
  EXPECT_EQ(found->handle, x1);
  EXPECT_FALSE(g.find_by_name(root, "X"));
  EXPECT_EQ(g.find_by_name(b, "x")->handle, x2);
  // Index 40 lies beyond the pool. The search then finds nothing instead of stopping the program.
  EXPECT_FALSE(g.find_by_name(Handle<Node>(40, 1), "x"));
}

TEST(Graph, HierarchySummaryNamesEveryNodeAndTheScripts) {
  Graph g;
  g.add_node(pivot("root"));
  Handle<Node> a = g.add_node(std::move(PivotBuilder(BaseBuilder().with_name("a").with_script(
                                            std::make_unique<TestScript>(3))))
                                  .build_node());
  // The inner call runs first: b is added under the root and then moved under a, so the root's
  // line counts one child.
  g.link_nodes(g.add_node(pivot("b")), a);
  std::string out;
  g.write_hierarchy_summary(0, g.root(), out);
  // Each line begins with index:generation, indented by two spaces a level. Child and script
  // counts are left out when they are zero, as for b, and a script line is indented one level
  // deeper than its node.
  EXPECT_EQ(out,
            "0:1 root<pivot::Pivot> 1 child\n"
            "  1:1 a<pivot::Pivot> 1 child 1 scripts\n"
            "    + Script: TestScript(3)\n"
            "    2:1 b<pivot::Pivot>\n");

  std::string stale;
  // A handle that is not valid still gets a line, here at depth 2 and so with four spaces, which
  // lets a summary of a damaged tree run to its end.
  g.write_hierarchy_summary(2, Handle<Node>(3, 7), stale);
  EXPECT_EQ(stale, "    3:7: Failed to get\n");
}

TEST(Graph, ScriptsAreQueuedForInitialisationAndDestruction) {
  Graph g;
  g.add_node(pivot("root"));
  Handle<Node> h = g.add_node(std::move(PivotBuilder(BaseBuilder()
                                                         .with_name("scripted")
                                                         .with_script(std::make_unique<TestScript>(1))
                                                         .with_script(std::make_unique<TestScript>(2))))
                                  .build_node());
  // Adding the node has queued one message for each script, in list order, and they wait here
  // until they are received.
  auto& receiver = g.script_message_receiver();
  for (size_t i = 0; i < 2; ++i) {
    auto m = receiver.try_recv();
    ASSERT_TRUE(m.is_ok());
    auto* init = std::get_if<ScriptLifecycleMessage::Initialize>(&m.value().request);
    ASSERT_NE(init, nullptr);
    EXPECT_EQ(init->node, h);
    EXPECT_EQ(init->script_index, i);
  }
  // By the time a Destroy message is read the node is gone from the graph, so the message has to
  // carry the script itself. Its value shows that the right one came along: index 0 holds 1 and
  // index 1 holds 2.
  g.remove_node(h);
  for (size_t i = 0; i < 2; ++i) {
    auto m = receiver.try_recv();
    ASSERT_TRUE(m.is_ok());
    auto* destroy = std::get_if<ScriptLifecycleMessage::Destroy>(&m.value().request);
    ASSERT_NE(destroy, nullptr);
    EXPECT_EQ(destroy->node, h);
    EXPECT_EQ(destroy->script_index, i);
    EXPECT_EQ(static_cast<TestScript&>(destroy->script.instance()).value, static_cast<int>(i) + 1);
  }
  // Nothing else may be queued: two scripts make two messages on adding and two on removing.
  EXPECT_TRUE(receiver.try_recv().is_err());
}

TEST(Graph, ATakenNodeLeavesTheMapAndComesBackToItsSlot) {
  Graph g;
  g.add_node(pivot("root"));
  Handle<Node> h = g.add_node(pivot("lent"));
  SceneNodeId id = g.node(h).base().instance_id();
  g.isolate_node(h);
  // The loan empties the record but keeps its index reserved for the ticket, so the handle is not
  // valid and the id has no entry.
  auto [ticket, node] = g.take_reserve_node(h);
  EXPECT_FALSE(g.is_valid_handle(h));
  EXPECT_EQ(g.instance_id_map().count(id), 0u);
  // The reserved slot is not handed out meanwhile.
  EXPECT_NE(g.add_node(pivot("other")).index, h.index);
  g.put_back(std::move(ticket), std::move(node));
  // The very same handle works again, so a loan does not raise the generation as a removal and
  // refill would. Handles kept elsewhere outlive it.
  EXPECT_TRUE(g.is_valid_handle(h));
}

// A lent-out node's list is out of reach: what happens to its children meanwhile is settled when
// it comes back, so that the list and the children agree again and removing it removes just them.
TEST(Graph, ALentOutParentComesBackWithOnlyTheChildrenStillUnderIt) {
  struct Case {
    const char* name;
    std::function<void(Graph&, Handle<Node> gone, Handle<Node> elsewhere)> meanwhile;
    size_t left;  // nodes once the parent is removed
  };
  // There are six nodes in all. Removing the parent with first and last leaves the root and
  // elsewhere, which makes 2; it is 3 where gone or the newcomer is still in the graph.
  const Case cases[] = {
      {"a child removed", [](Graph& g, Handle<Node> gone, Handle<Node>) { g.remove_node(gone); }, 2},
      {"a child linked elsewhere",
       [](Graph& g, Handle<Node> gone, Handle<Node> elsewhere) { g.link_nodes(gone, elsewhere); }, 3},
      {"a child isolated", [](Graph& g, Handle<Node> gone, Handle<Node>) { g.isolate_node(gone); }, 3},
      {"a child removed and its record refilled",
       [](Graph& g, Handle<Node> gone, Handle<Node>) {
         g.remove_node(gone);
         // The freed index is used again at once, with a higher generation. The returning parent
         // must therefore compare whole handles: by index alone it would take the newcomer for its
         // old child.
         EXPECT_EQ(g.add_node(pivot("newcomer")).index, gone.index);
       },
       3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Graph g;
    Handle<Node> root = g.add_node(pivot("root"));
    Handle<Node> parent = g.add_node(pivot("parent"));
    Handle<Node> first = g.add_node(pivot("first"));
    Handle<Node> gone = g.add_node(pivot("gone"));
    Handle<Node> last = g.add_node(pivot("last"));
    Handle<Node> elsewhere = g.add_node(pivot("elsewhere"));
    for (Handle<Node> h : {first, gone, last}) g.link_nodes(h, parent);

    g.isolate_node(parent);
    auto [ticket, node] = g.take_reserve_node(parent);
    c.meanwhile(g, gone, elsewhere);
    g.put_back(std::move(ticket), std::move(node));
    // The entry for gone is dropped, and the others keep their order.
    ASSERT_EQ(child_handles(g, parent), (std::vector<Handle<Node>>{first, last}));

    // The parent came back detached, so it is linked again before the removal. If its list still
    // named gone, removing it would reach a node that is no longer its child.
    g.link_nodes(parent, root);
    g.remove_node(parent);
    EXPECT_FALSE(g.is_valid_handle(first));
    EXPECT_FALSE(g.is_valid_handle(last));
    EXPECT_EQ(g.node_count(), c.left);
  }
}

TEST(Graph, BroadcastDropsSubscribersThatLeft) {
  Graph g;
  Receiver<GraphEvent> kept = g.event_broadcaster().subscribe();
  {
    Receiver<GraphEvent> gone = g.event_broadcaster().subscribe();
    EXPECT_EQ(g.event_broadcaster().sender_count(), 2u);
  }
  // The inner receiver's life ended with its scope. This add sends one event, after which a single
  // sender is left and the kept receiver has exactly that event.
  Handle<Node> h = g.add_node(pivot("root"));
  EXPECT_EQ(g.event_broadcaster().sender_count(), 1u);
  EXPECT_EQ(drain(kept), (std::vector<GraphEvent>{{GraphEvent::Kind::Added, h}}));
}

TEST(Graph, DistanceKeysAreSquaredDistancesTimesAThousand) {
  Graph g;
  g.add_node(pivot("root"));
  auto at = [&](float x) {
    Handle<Node> h = g.add_node(std::move(PivotBuilder(BaseBuilder().with_local_transform(
                                              TransformBuilder().with_local_position({x, 0, 0}).build())))
                                    .build_node());
    return h;
  };
  Handle<Node> one = at(1.0f), two = at(2.0f), near_one = at(1.0000001f);
  // The update works out the global positions from the locals set above.
  g.update(Vector2(1.0f), 0.0f, {});
  Vector3 origin(0.0f);
  // Seen from the origin, x of 1 gives the key 1000 and x of 2 gives 4000. The comparison must be
  // strict to serve for sorting, so equal keys have to answer false both ways.
  EXPECT_TRUE(compare_nodes_by_distance(g, origin, one, two));
  EXPECT_FALSE(compare_nodes_by_distance(g, origin, two, one));
  // 1000 and 1000.0002 truncate to the same key: neither sorts before the other.
  EXPECT_FALSE(compare_nodes_by_distance(g, origin, one, near_one));
  EXPECT_FALSE(compare_nodes_by_distance(g, origin, near_one, one));
}

TEST(Graph, UnscaledAndRigidTransformsLeaveTheScaleOut) {
  Graph g;
  Handle<Node> root = g.add_node(pivot("root"));
  Transform parent_transform =
      TransformBuilder().with_local_position({1, 0, 0}).with_local_scale(Vector3(3.0f)).build();
  Handle<Node> parent = g.add_node(
      std::move(PivotBuilder(BaseBuilder().with_local_transform(parent_transform))).build_node());
  Transform child_transform = TransformBuilder()
                                  .with_local_position({0, 2, 0})
                                  .with_local_scale(Vector3(5.0f))
                                  .with_rotation_offset({0, 0, 7})
                                  .build();
  Handle<Node> child = g.add_node(
      std::move(PivotBuilder(BaseBuilder().with_local_transform(child_transform))).build_node());
  g.link_nodes(child, parent);
  (void)root;
  // No update is run before this, so the result has to come from the local transforms up the
  // parent chain. With the parent's scale of 3 applied, the child's y of 2 would come out as 6.
  Matrix4 unscaled = g.unscaled_global_transform(child);
  EXPECT_EQ(Vector3(unscaled[3]), Vector3(1, 2, 7));  // the offset stays, the scales go
  // Column 0 is the x axis; its length of 1 shows that neither the 3 nor the 5 got in.
  EXPECT_EQ(Vector3(unscaled[0]), Vector3(1, 0, 0));
  Matrix4 rigid = rigid_global_transform(g.pool(), child);
  EXPECT_EQ(Vector3(rigid[3]), Vector3(1, 2, 0));  // offsets and pivots go too
}

// Linking refuses exactly the links that would close a cycle, whichever of the parent's chain
// and the child's subtree is the shorter: a chain of eight under the root, with a side branch of
// four under its top node.
TEST(Graph, LinkingRefusesOnlyCycles) {
  struct Case {
    const char* name;
    int child;   // position in the chain, or -1 for the branch's top
    int parent;  // position in the chain, or -1 for the branch's bottom
    bool cycle;
  };
  // The cases differ in which side is shorter. For the bottom under the top, the child's subtree
  // is one node; for the branch under the bottom, the parent's chain is nine nodes long against a
  // subtree of three.
  const Case cases[] = {
      {"the top under the bottom", 0, 7, true},
      {"the middle under the bottom", 3, 7, true},
      {"the top under the branch", 0, -1, true},
      {"the bottom under the top", 7, 0, false},
      {"the middle under the branch", 3, -1, false},
      {"the branch under the bottom", -1, 7, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto build = [&] {
      Graph g;
      g.add_node(pivot("root"));
      std::vector<Handle<Node>> chain;
      for (int i = 0; i < 8; ++i) {
        chain.push_back(g.add_node(pivot("c" + std::to_string(i))));
        if (i) g.link_nodes(chain[i], chain[i - 1]);
      }
      std::vector<Handle<Node>> branch;
      for (int i = 0; i < 4; ++i) {
        branch.push_back(g.add_node(pivot("b" + std::to_string(i))));
        // The first branch node hangs from the top of the chain, beside chain[1], so the branch
        // lies inside the top's subtree but outside that of chain[3].
        g.link_nodes(branch[i], i ? branch[i - 1] : chain[0]);
      }
      // As a child, -1 selects the second branch node; as a parent, it selects the last of the
      // four.
      Handle<Node> child = c.child < 0 ? branch[1] : chain[c.child];
      Handle<Node> parent = c.parent < 0 ? branch[3] : chain[c.parent];
      // The handles are an index and a generation, not pointers, so they still fit after the graph
      // has been moved.
      return std::tuple{std::move(g), child, parent};
    };
    if (c.cycle) {
      // The work sits in a lambda because the commas of a structured binding would be read as
      // separators between the macro's arguments.
      auto link = [&] {
        auto [g, child, parent] = build();
        g.link_nodes(child, parent);
      };
      EXPECT_DEATH(link(), "cannot be linked under itself or one of its descendants");
    } else {
      auto [g, child, parent] = build();
      g.link_nodes(child, parent);
      EXPECT_EQ(g.node(child).base().parent(), parent);
    }
  }
}

using GraphDeathTest = ::testing::Test;

TEST(Graph, LinkingAtAPositionPlacesTheChildThere) {
  struct Case {
    const char* name;
    bool sibling;  // the child is the parent's last child already
    size_t position;
    std::vector<int> expected;  // 0 a, 1 b, 2 c, 3 the child from elsewhere
  };
  // For the sibling cases, c is already third in the list a, b, c. With c out of the list,
  // position 2 is the end of a, b, so it returns to its old place; position 0 puts it before a. A
  // position of 99 appends.
  const Case cases[] = {
      {"first", false, 0, {3, 0, 1, 2}},
      {"between", false, 2, {0, 1, 3, 2}},
      {"past the end", false, 99, {0, 1, 2, 3}},
      {"a sibling moved to the front", true, 0, {2, 0, 1}},
      {"a sibling at its own place", true, 2, {0, 1, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Graph g;
    g.add_node(pivot("root"));
    Handle<Node> parent = g.add_node(pivot("parent"));
    std::vector<Handle<Node>> nodes;
    for (const char* name : {"a", "b", "c", "elsewhere"}) nodes.push_back(g.add_node(pivot(name)));
    // Only a, b and c are linked; the fourth node stays under the root, so linking it also has to
    // take it out of another list.
    for (int i = 0; i < 3; ++i) g.link_nodes(nodes[i], parent);
    g.link_nodes_at(c.sibling ? nodes[2] : nodes[3], parent, c.position);
    std::vector<Handle<Node>> expected;
    for (int i : c.expected) expected.push_back(nodes[i]);
    EXPECT_EQ(child_handles(g, parent), expected);
    EXPECT_EQ(g.node(c.sibling ? nodes[2] : nodes[3]).base().parent(), parent);
  }
}

TEST(GraphDeathTest, MisuseStopsWithAClearMessage) {
  // Called anew inside each statement, since a death test runs its statement in a process of its
  // own and the graph is lost with it.
  auto make = [] {
    Graph g;
    Handle<Node> root = g.add_node(pivot("root"));
    Handle<Node> a = g.add_node(pivot("a"));
    Handle<Node> b = g.add_node(pivot("b"));
    g.link_nodes(b, a);
    (void)root;
    return g;
  };
  // A fresh graph fills its records in order from 0 at generation 1, so these literals fit every
  // graph that make() returns. The stale one names a filled record under a generation it never
  // had.
  const Handle<Node> root(0, 1), a(1, 1), b(2, 1), stale(1, 5);
  EXPECT_DEATH(make().link_nodes(a, a), "cannot be linked under itself or one of its descendants");
  // The root is the ancestor of b, so this would close a cycle through a.
  EXPECT_DEATH(make().link_nodes(root, b), "cannot be linked under itself or one of its descendants");
  EXPECT_DEATH(make().link_nodes(stale, root), "The handle must be valid!");
  EXPECT_DEATH(make().link_nodes(a, stale), "The handle must be valid!");
  EXPECT_DEATH(make().isolate_node(stale), "The handle must be valid!");
  EXPECT_DEATH(make().remove_node(Handle<Node>(9, 1)), "The handle must be valid!");
  // The record of a is filled, and a node can be placed only in a vacant one.
  EXPECT_DEATH(make().add_node_at_handle(pivot("x"), a), "The handle must be valid!");
  EXPECT_DEATH(make().node(stale), "The handle must be valid!");
  // `taken` stays in scope, so index 2 is still reserved: its record is empty but not on the free
  // stack, and placing there must stop. The message is matched as a regular expression, hence the
  // escaped parentheses.
  EXPECT_DEATH(
      {
        Graph g = make();
        g.isolate_node(b);
        auto taken = g.take_reserve_node(b);
        g.add_node_at_handle(pivot("x"), Handle<Node>(2, 0));
      },
      "free_stack must contain the index of the empty record \\(most likely attempting to spawn "
      "at a reserved index\\)!");
}

}  // namespace
}  // namespace tesmo
