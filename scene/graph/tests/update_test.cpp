/*
 * Runs the scene graph's update on small hand-built graphs and checks which nodes it touches, how
 * often, and what global values they end up with. Nodes are added through the helpers below, and
 * later changes go through base_mut(). The graph takes those changes in at the next update, so a
 * test changes first, then updates, then reads. Probe nodes carry counters of updates,
 * synchronisations and notifications. These never restart within a test, so an expected count
 * covers every step since the node was made, unless an earlier reading is subtracted. The last
 * tests check the physics step length and the statistics copied from physics and sound.
 */
#include <gtest/gtest.h>

#include "scene/graph/graph.hpp"
#include "scene/pivot.hpp"
#include "scene/testing/test_nodes.hpp"

#include <algorithm>
#include <functional>
#include <memory>
#include <unordered_map>
#include <vector>

namespace tesmo {
namespace {

using testing::ProbeNode;

const Vector2 k_frame(640.0f, 480.0f);

// The probe is moved into the graph, so its counters must be read back through the returned handle
// with probe().
Handle<Node> add_probe(Graph& g, BaseBuilder builder = BaseBuilder()) {
  return g.add_node(Node::make(ProbeNode(std::move(builder).build_base())));
}
// Dereferences the lookup without a check, so the handle must be live and name a ProbeNode. Tests
// that mix in pivots keep their handles apart for this reason.
ProbeNode& probe(Graph& g, Handle<Node> h) { return *g.typed_component<ProbeNode>(h); }
// Sets only the local position. With no scale or rotation above it, a node's global x is the sum
// of the offsets down its chain: 2 under 1 gives 3.
Handle<Node> at_x(Graph& g, float x) {
  return add_probe(g, BaseBuilder().with_local_transform(TransformBuilder().with_local_position({x, 0, 0}).build()));
}

// The same graph is stepped twice, first paused and then with default options, so the second half
// also shows that a pause leaves nothing stuck.
TEST(GraphUpdate, APausedGraphOnlyPausesItsSoundContext) {
  Graph g;
  Handle<Node> root = add_probe(g);
  GraphUpdateOptions paused;
  paused.paused = true;
  g.update(k_frame, 0.1f, paused);
  EXPECT_TRUE(g.sound_context().state()->paused);
  EXPECT_EQ(probe(g, root).updates, 0);
  EXPECT_EQ(probe(g, root).syncs, 0);
  EXPECT_EQ(probe(g, root).local_notifications, 0);
  // A zero time shows that the synchronising stage was not entered at all, not merely that it
  // found no work.
  EXPECT_EQ(g.performance_statistics().sync_time.count(), 0);

  g.update(k_frame, 0.1f, {});
  EXPECT_FALSE(g.sound_context().state()->paused);
  // The messages queued while paused are applied now.
  EXPECT_EQ(probe(g, root).local_notifications, 1);
  // One and not two: the paused step is skipped for good, not made up for on resuming.
  EXPECT_EQ(probe(g, root).updates, 1);
}

// Both moves land between two updates, so their messages are handled together. The outcome must
// not depend on which was queued first.
TEST(GraphUpdate, AMovedParentAndChildAreRecomputedOnceWhateverTheOrder) {
  for (bool child_first : {false, true}) {
    SCOPED_TRACE(child_first);
    Graph g;
    add_probe(g);
    Handle<Node> parent = at_x(g, 1.0f);
    Handle<Node> child = at_x(g, 2.0f);
    g.link_nodes(child, parent);
    g.update(k_frame, 0.0f, {});
    // Taken after the first update, because creating and linking the nodes already causes
    // notifications that would blur the count.
    int before = probe(g, child).world_notifications;

    // Changes only the local position. No global is recomputed until the next update.
    auto move = [&](Handle<Node> h, float x) { g.node(h).base_mut().local_transform_mut().set_position({x, 0, 0}); };
    if (child_first) {
      move(child, 20.0f);
      move(parent, 10.0f);
    } else {
      move(parent, 10.0f);
      move(child, 20.0f);
    }
    g.update(k_frame, 0.0f, {});
    // Handling the child's own move and then its parent's move separately would notify it twice
    // and give before + 2.
    EXPECT_EQ(probe(g, child).world_notifications, before + 1);
    // 10 from the parent plus 20 from the child. A child computed from the parent's old position
    // would stand at 21.
    EXPECT_EQ(g.node(child).base().global_position(), Vector3(30, 0, 0));
  }
}

// Three levels moved in every order of their messages: each node is recomputed once, from its
// parent's new global.
TEST(GraphUpdate, AMovedChainIsRecomputedOnceWhateverTheOrderOfItsMessages) {
  // All six orders of three levels, where 0 is the top of the chain and 2 the bottom.
  const int orders[][3] = {{0, 1, 2}, {0, 2, 1}, {1, 0, 2}, {1, 2, 0}, {2, 0, 1}, {2, 1, 0}};
  for (const auto& order : orders) {
    SCOPED_TRACE(std::to_string(order[0]) + std::to_string(order[1]) + std::to_string(order[2]));
    Graph g;
    add_probe(g);
    // Each node starts 1 from its parent, so the first update gives global x values of 1, 2 and 3.
    Handle<Node> chain[3] = {at_x(g, 1.0f), at_x(g, 1.0f), at_x(g, 1.0f)};
    g.link_nodes(chain[1], chain[0]);
    g.link_nodes(chain[2], chain[1]);
    g.update(k_frame, 0.0f, {});
    for (int level : order)
      g.node(chain[level]).base_mut().local_transform_mut().set_position({2.0f, 0, 0});
    g.update(k_frame, 0.0f, {});
    for (int level = 0; level < 3; ++level) {
      // With every local offset now 2, the levels stand at 2, 4 and 6. A level computed before its
      // parent would fall short.
      EXPECT_EQ(g.node(chain[level]).base().global_position(), Vector3(2.0f * (level + 1), 0, 0));
      // One notification from the first update and one from the second, however many of the node's
      // ancestors moved as well.
      EXPECT_EQ(probe(g, chain[level]).world_notifications, 2);
    }
  }
}

// The child starts hidden by its own flag, so showing it is a real change that competes with the
// hiding of its parent.
TEST(GraphUpdate, AHiddenParentHidesAChildShownInTheSameStep) {
  for (bool child_first : {false, true}) {
    Graph g;
    add_probe(g);
    Handle<Node> parent = add_probe(g);
    Handle<Node> child = add_probe(g, BaseBuilder().with_visibility(false));
    g.link_nodes(child, parent);
    g.update(k_frame, 0.0f, {});
    // Exactly one of the two conditional calls runs, placing the child's change before or after
    // the parent's in the same step.
    if (child_first) g.node(child).base_mut().set_visibility(true);
    g.node(parent).base_mut().set_visibility(false);
    if (!child_first) g.node(child).base_mut().set_visibility(true);
    g.update(k_frame, 0.0f, {});
    // Global visibility needs the node and its ancestors to be visible. Applying the child's
    // message last must not override the hidden parent.
    EXPECT_FALSE(g.node(child).base().global_visibility()) << child_first;
    // The node's own flag keeps what was asked for, so only the inherited result is false.
    EXPECT_TRUE(g.node(child).base().visibility());
  }
}

// A node that changes parent changes ancestors: after the next update its global visibility,
// enabled state and transform (and those of the nodes below it) follow the new ones, although
// none of its own settings changed. So does a node lent out meanwhile, over an update that could
// not reach it, and given back.
TEST(GraphUpdate, ANodeMovedToOtherAncestorsTakesTheirGlobalsAtTheNextUpdate) {
  struct Case {
    const char* name;
    bool from_shown;  // the old parent: shown and enabled, or hidden and disabled
    bool to_parent;   // linked under the other parent, or isolated
    bool lent = false;  // isolated, taken out over an update, put back, then linked if to_parent
  };
  const Case cases[] = {
      {"from a hidden parent under a shown one", false, true},
      {"from a shown parent under a hidden one", true, true},
      {"from a hidden parent to none", false, false},
      {"lent out from a hidden parent and given back with none", false, false, true},
      {"lent out from a shown parent and given back under a hidden one", true, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Graph g;
    add_probe(g);
    // One flag drives both visibility and enabled state, so the two inherited settings are checked
    // with the same cases.
    auto parent_node = [&](bool shown, float x) {
      return add_probe(g, BaseBuilder().with_visibility(shown).with_enabled(shown).with_local_transform(
                              TransformBuilder().with_local_position({x, 0, 0}).build()));
    };
    Handle<Node> old_parent = parent_node(c.from_shown, 10.0f);
    // The opposite of the old parent in both flags, and far away in x, so a global left over from
    // the old parent cannot pass for a new one.
    Handle<Node> new_parent = parent_node(!c.from_shown, 100.0f);
    Handle<Node> moved = at_x(g, 1.0f);
    Handle<Node> below = at_x(g, 2.0f);
    g.link_nodes(moved, old_parent);
    g.link_nodes(below, moved);
    g.update(k_frame, 0.0f, {});
    for (Handle<Node> h : {moved, below}) {
      // Asserted, not just expected: unless the nodes have first taken over the old parent's
      // state, the later checks would prove nothing about a change.
      ASSERT_EQ(g.node(h).base().global_visibility(), c.from_shown);
      ASSERT_EQ(g.node(h).base().global_enabled(), c.from_shown);
    }

    if (c.lent) {
      // The node is cut from its parent before it is taken out, so it comes back with no parent
      // and has to be linked again if the case asks for one.
      g.isolate_node(moved);
      auto [ticket, node] = g.take_reserve_node(moved);
      // This update runs while the node is outside the graph, so the change of ancestors has to
      // survive until the update after it returns.
      g.update(k_frame, 0.0f, {});
      // The ticket belongs to the place the node was taken from, so the handle held in moved is
      // valid again afterwards.
      g.put_back(std::move(ticket), std::move(node));
      if (c.to_parent) g.link_nodes(moved, new_parent);
    } else if (c.to_parent) {
      g.link_nodes(moved, new_parent);
    } else {
      g.isolate_node(moved);
    }
    g.update(k_frame, 0.0f, {});
    // Under the other parent the result is the reverse of the old state. With no parent only the
    // node's own flags count, and those were left on.
    const bool shown = c.to_parent ? !c.from_shown : true;
    // 100 + 1 under the new parent, or the node's own 1 without one. The node below adds 2, giving
    // 103 or 3.
    const float x = c.to_parent ? 101.0f : 1.0f;
    EXPECT_EQ(g.node(moved).base().global_visibility(), shown);
    EXPECT_EQ(g.node(moved).base().global_enabled(), shown);
    EXPECT_EQ(g.node(moved).base().global_position(), Vector3(x, 0, 0));
    EXPECT_EQ(g.node(below).base().global_visibility(), shown);
    EXPECT_EQ(g.node(below).base().global_enabled(), shown);
    EXPECT_EQ(g.node(below).base().global_position(), Vector3(x + 2.0f, 0, 0));
  }
}

// Separates the two reasons for removal. A lifetime ages only while the node is enabled and
// removal is on, whereas a node that reports itself dead goes even when disabled, provided removal
// is on.
TEST(GraphUpdate, LifetimesCountDownOnlyForEnabledNodesWithRemovalOn) {
  struct Case {
    const char* name;
    bool enabled;
    bool remove_dead_nodes;
    bool alive;
    int removed_in_update;  // 0: never
  };
  const Case cases[] = {
      {"counted down", true, true, true, 2},
      {"removal off", true, false, true, 0},
      {"disabled", false, true, true, 0},
      {"disabled but dead", false, true, false, 1},
      {"dead, removal off", true, false, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Graph g;
    add_probe(g);
    // With steps of 0.25 a lifetime of 0.5 falls to 0.25 and then to 0, so removal comes in step
    // 2. Both numbers are exact in binary, so no rounding can shift the step.
    Handle<Node> h = add_probe(g, BaseBuilder().with_lifetime(0.5f).with_enabled(c.enabled));
    Handle<Node> below = add_probe(g);
    g.link_nodes(below, h);
    probe(g, h).alive = c.alive;
    GraphUpdateOptions options;
    options.remove_dead_nodes = c.remove_dead_nodes;
    int removed_in = 0;
    // Stops at the first removal, since the handle must not be used after it. Four steps make 1.0,
    // twice the lifetime, so a node still there was not ageing.
    for (int step = 1; step <= 4 && removed_in == 0; ++step) {
      g.update(k_frame, 0.25f, options);
      if (!g.is_valid_handle(h)) removed_in = step;
    }
    EXPECT_EQ(removed_in, c.removed_in_update);
    if (removed_in) {
      EXPECT_FALSE(g.is_valid_handle(below));  // the subtree goes with it
    } else {
      // Exact equality is right here, because a value that nothing was subtracted from has not
      // been rounded.
      EXPECT_EQ(*g.node(h).base().lifetime().get(), 0.5f);  // never aged
    }
  }
}

// Pivots keep every default per-frame operation, so the update passes them by; a lifetime given
// once they are in the graph must still count down.
TEST(GraphUpdate, APivotGivenALifetimeInTheGraphIsAgedAndRemoved) {
  // A lifetime can arrive before the node joins the graph, by the setter afterwards, or by a field
  // write through reflection. Each way must bring the node to the update's notice.
  enum class Given { Setter, Reflection, Builder };
  for (Given given : {Given::Setter, Given::Reflection, Given::Builder}) {
    SCOPED_TRACE(static_cast<int>(given));
    Graph g;
    add_probe(g);
    Handle<Node> h = given == Given::Builder ? PivotBuilder(BaseBuilder().with_lifetime(0.5f)).build(g)
                                             : PivotBuilder(BaseBuilder()).build(g);
    // A second pivot without a lifetime, to show that only the node with one is aged and removed.
    Handle<Node> still = PivotBuilder(BaseBuilder()).build(g);
    if (given != Given::Builder) {
      // Lets the pivot be passed by for a few steps first, so that the lifetime reaches a node
      // already treated as having no per-frame work.
      for (int i = 0; i < 3; ++i) g.update(k_frame, 0.25f, {});
      ASSERT_TRUE(g.is_valid_handle(h));
    }
    if (given == Given::Setter) g.node(h).base_mut().set_lifetime(0.5f);
    if (given == Given::Reflection) {
      bool set = false;
      Base& base = g.node(h).base_mut();
      ReflectRef ref = reflect_ref(base);
      // Writes the field by name instead of calling set_lifetime. The outcome arrives through the
      // callback, so set starts as false and turns true only on success.
      ref.info->set_field(ref.ptr, "lifetime", ReflectBox::make(std::optional<float>(0.5f)),
                          [&](SetFieldResult r) { set = r.is_ok(); });
      ASSERT_TRUE(set);
    }
    int removed_in = 0;
    for (int step = 1; step <= 4 && removed_in == 0; ++step) {
      g.update(k_frame, 0.25f, {});
      if (!g.is_valid_handle(h)) removed_in = step;
    }
    // Ageing starts when the lifetime is given: 0.5 over steps of 0.25 makes two, and the three
    // earlier updates do not count.
    EXPECT_EQ(removed_in, 2);
    EXPECT_TRUE(g.is_valid_handle(still));
  }
}

// Quiet records are passed in runs (32 bytes a step, then 8, then 1): a node with per-frame work
// is reached wherever it stands among them, at either edge of a run, alone or beside another.
TEST(GraphUpdate, NodesAmongQuietOnesAreUpdatedAndSynchronisedEveryStep) {
  // Each list gives the places of the nodes with work. Pairs such as 7 and 8, or 31 and 32, lie on
  // either side of a run's edge, 0 and 79 are the two ends, and the last list mixes neighbours
  // with lone nodes.
  const std::vector<std::vector<int>> cases = {{0},  {7},      {8},  {9},  {15, 16}, {22}, {23},
                                               {31}, {32, 33}, {40}, {63}, {64},     {71}, {79},
                                               {1, 2, 3, 12, 13, 20, 45, 70}};
  // Two runs of 32 and two of 8, so the shorter step has records to pass at the end too.
  constexpr int RECORDS = 80;
  for (const std::vector<int>& active : cases) {
    SCOPED_TRACE(::testing::PrintToString(active));
    Graph g;
    std::vector<Handle<Node>> probes;
    for (int i = 0; i < RECORDS; ++i) {
      // Relies on nodes added to an empty graph taking their records in order, so that i is also
      // the place within the runs.
      if (std::find(active.begin(), active.end(), i) != active.end()) probes.push_back(add_probe(g));
      else PivotBuilder(BaseBuilder()).build(g);
    }
    for (int step = 0; step < 3; ++step) g.update(k_frame, 0.0f, {});
    for (Handle<Node> h : probes) {
      // Exactly three: a lower count means a run jumped over the node, a higher one that it was
      // visited twice in a step.
      EXPECT_EQ(probe(g, h).updates, 3);
      EXPECT_EQ(probe(g, h).syncs, 3);
    }
  }
}

// NaN less a step is still NaN, and every ordered comparison with it is false. The check for an
// ended lifetime must therefore be phrased so that a false comparison keeps the node.
TEST(GraphUpdate, ANaNLifetimeNeverEnds) {
  Graph g;
  add_probe(g);
  Handle<Node> h = add_probe(g, BaseBuilder().with_lifetime(std::numeric_limits<float>::quiet_NaN()));
  for (int i = 0; i < 3; ++i) g.update(k_frame, 1.0f, {});
  EXPECT_TRUE(g.is_valid_handle(h));
}

TEST(GraphUpdate, OnlyTheListedNodesAreUpdatedButAllAreSynchronised) {
  Graph g;
  Handle<Node> root = add_probe(g);
  Handle<Node> listed = add_probe(g);
  GraphUpdateOptions options;
  // Giving the list at all is what restricts the update. With the option unset, as in the other
  // tests, nodes are not filtered.
  options.nodes_to_update.emplace({listed});
  g.update(k_frame, 0.0f, options);
  EXPECT_EQ(probe(g, listed).updates, 1);
  EXPECT_EQ(probe(g, root).updates, 0);
  // The list limits the update calls only. A node left out still has to be synchronised.
  EXPECT_EQ(probe(g, root).syncs, 1);
  EXPECT_EQ(probe(g, listed).syncs, 1);
}

// Messages name a node by handle, and the handle's generation tells the old owner of a record from
// the new one.
TEST(GraphUpdate, ANodeInARecordFreedAndRefilledGetsItsGlobalsComputed) {
  Graph g;
  add_probe(g);
  Handle<Node> old = at_x(g, 1.0f);
  // Removed before any update has run, which is what leaves its messages waiting in the queue.
  g.remove_node(old);
  // Same index, next generation; the removed node's messages are still queued.
  Handle<Node> fresh = at_x(g, 5.0f);
  // Without reuse of the record the test would pass without covering anything, so this is a
  // precondition.
  ASSERT_EQ(fresh.index, old.index);
  g.update(k_frame, 0.0f, {});
  EXPECT_EQ(g.node(fresh).base().global_position(), Vector3(5, 0, 0));
  // A second notification would mean that the removed node's messages had been applied to the new
  // node.
  EXPECT_EQ(probe(g, fresh).world_notifications, 1);
}

TEST(GraphUpdate, GlobalsOfAnUnchangedSubtreeAreLeftAlone) {
  Graph g;
  add_probe(g);
  Handle<Node> moved = at_x(g, 1.0f);
  Handle<Node> still = at_x(g, 2.0f);
  g.update(k_frame, 0.0f, {});
  g.node(moved).base_mut().local_transform_mut().set_position({3, 0, 0});
  g.update(k_frame, 0.0f, {});
  // Still the one from the first update: moving a sibling must not cause this node to be
  // recomputed.
  EXPECT_EQ(probe(g, still).world_notifications, 1);
  EXPECT_EQ(probe(g, moved).world_notifications, 2);
  EXPECT_EQ(g.node(moved).base().global_position(), Vector3(3, 0, 0));
}

// A subtree large enough for its walk to be kept from one update to the next, moved again after
// each kind of change of its links: every global follows the new shape, and exactly the nodes
// below the moved top are notified.
TEST(GraphUpdate, AWideSubtreeMovedAgainAfterAChangeOfLinksFollowsItsNewShape) {
  struct Tree {
    Graph g;
    Handle<Node> top, outside;
    std::vector<Handle<Node>> below;  // parents before children, four children each
  };
  auto make = [] {
    auto t = std::make_unique<Tree>();
    add_probe(t->g);
    t->top = at_x(t->g, 1.0f);
    t->outside = at_x(t->g, 100.0f);
    for (int i = 0; i < 600; ++i) {
      // The y offset cycles through 0, 1 and 2, so nodes next to each other differ and a mix-up
      // between them shows in the globals.
      Handle<Node> h = add_probe(t->g, BaseBuilder().with_local_transform(
                                           TransformBuilder().with_local_position({1.0f, float(i % 3), 0}).build()));
      // The first four hang under top. After that node i goes under below[i / 4 - 1]: nodes 4 to 7
      // under below[0], 8 to 11 under below[1], and the last, 599, under below[148]. Nodes from
      // 149 on are leaves.
      t->g.link_nodes(h, i < 4 ? t->top : t->below[i / 4 - 1]);
      t->below.push_back(h);
    }
    return t;
  };
  struct Case {
    const char* name;
    std::function<void(Tree&)> change;
  };
  // A new case must not link a node under its own descendant. For example, below.back() descends
  // from below[1] through 8, 36 and 148, so below[2] can be put under it without a loop.
  const Case cases[] = {
      {"a leaf moved out", [](Tree& t) { t.g.link_nodes(t.below.back(), t.outside); }},
      {"an inner node moved out", [](Tree& t) { t.g.link_nodes(t.below[5], t.outside); }},
      {"a node moved in", [](Tree& t) { t.g.link_nodes(t.outside, t.below[7]); }},
      {"a node moved to a deeper place", [](Tree& t) { t.g.link_nodes(t.below[2], t.below.back()); }},
      {"a child moved to the end of its siblings", [](Tree& t) { t.g.link_nodes(t.below[0], t.top); }},
      {"a subtree removed", [](Tree& t) { t.g.remove_node(t.below[9]); }},
      {"a removed node's record refilled below the top", [](Tree& t) {
         t.g.remove_node(t.below.back());
         // The new node is made after the removal, so it can take the freed record, and it comes
         // back under a different parent from the node that held it.
         t.g.link_nodes(at_x(t.g, 3.0f), t.below[20]);
       }},
      {"a node lent out, given back and linked again", [](Tree& t) {
         t.g.isolate_node(t.below[30]);
         auto [ticket, node] = t.g.take_reserve_node(t.below[30]);
         t.g.put_back(std::move(ticket), std::move(node));
         t.g.link_nodes(t.below[30], t.below[40]);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto tree = make();
    Tree& t = *tree;
    auto move_top = [&](float x) {
      t.g.node(t.top).base_mut().local_transform_mut().set_position({x, 0, 0});
      t.g.update(k_frame, 0.0f, {});
    };
    t.g.update(k_frame, 0.0f, {});
    // The top is moved twice before the links change, so that a walk of the old shape has been
    // kept and could be wrongly reused afterwards.
    move_top(2.0f);
    move_top(3.0f);
    c.change(t);
    // Takes the change in before the counts are read, so notifications caused by the relinking
    // itself are left out.
    t.g.update(k_frame, 0.0f, {});
    std::unordered_map<Handle<Node>, int> notified;
    auto each_node = [&](auto&& f) {
      // Goes over the records rather than the lists in Tree, which may hold removed nodes and lack
      // new ones. Each handle is rebuilt from the record's current generation, and free records
      // are dropped by the validity check.
      for (uint32_t i = 0; i < t.g.pool().record_count(); ++i) {
        Handle<Node> h(i, t.g.pool().records()[i].generation);
        if (t.g.is_valid_handle(h)) f(h);
      }
    };
    each_node([&](Handle<Node> h) { notified[h] = probe(t.g, h).world_notifications; });
    move_top(4.0f);
    each_node([&](Handle<Node> h) {
      // Climbs the present parent links, so the expected set follows the new shape and not the one
      // built at the start. The top counts as under itself.
      const bool under_top = [&] {
        for (Handle<Node> up = h; up.is_some(); up = t.g.node(up).base().parent())
          if (up == t.top) return true;
        return false;
      }();
      // Checks both directions: a node that joined must be notified once, and one that left must
      // not be notified at all.
      EXPECT_EQ(probe(t.g, h).world_notifications - notified[h], under_top ? 1 : 0) << h.index;
      EXPECT_EQ(t.g.node(h).base().global_transform(), t.g.unscaled_global_transform(h)) << h.index;
    });
  }
}

// A subtree whose walk is kept, with a second kept walk inside it, after a local change of a
// node below its top: the next move of either top recomputes every global from the new local,
// whichever update took the change in.
TEST(GraphUpdate, AKeptWalkFollowsTheLocalChangesOfTheNodesBelowItsTop) {
  struct Tree {
    Graph g;
    Handle<Node> top;
    std::vector<Handle<Node>> below;  // parents before children, two children each
  };
  auto make = [] {
    auto t = std::make_unique<Tree>();
    add_probe(t->g);
    t->top = at_x(t->g, 1.0f);
    for (int i = 0; i < 1200; ++i) {
      Handle<Node> h = at_x(t->g, 1.0f);
      // The first two hang under top, then node i goes under below[i / 2 - 1], so nodes 2 and 3
      // are the children of below[0].
      t->g.link_nodes(h, i < 2 ? t->top : t->below[i / 2 - 1]);
      t->below.push_back(h);
    }
    return t;
  };
  auto move = [](Tree& t, Handle<Node> h, float x) {
    t.g.node(h).base_mut().local_transform_mut().set_position({x, 0, 0});
  };
  auto step = [](Tree& t) { t.g.update(k_frame, 0.0f, {}); };
  // below[0] heads about half the tree: enough for a kept walk of its own.
  struct Case {
    const char* name;
    std::function<void(Tree&)> change;
  };
  // Most cases end with a step, so the change is taken in by an update of its own. The one without
  // it leaves the change pending for the update that next moves the top.
  const Case cases[] = {
      {"a leaf moved", [&](Tree& t) { move(t, t.below.back(), 7.0f), step(t); }},
      {"an inner node moved", [&](Tree& t) { move(t, t.below[5], 7.0f), step(t); }},
      {"an inner node moved in two updates", [&](Tree& t) {
         move(t, t.below[5], 7.0f), step(t);
         move(t, t.below[5], 8.0f), step(t);
       }},
      {"an inner node moved in the update that moves the top", [&](Tree& t) { move(t, t.below[5], 7.0f); }},
      {"an inner node given a new transform", [&](Tree& t) {
         // Replaces the whole transform instead of only the position. The scale of 2 also
         // stretches the offsets of the nodes below, so a child 1 away ends up 2 away.
         t.g.node(t.below[5]).base_mut().set_local_transform(
             TransformBuilder().with_local_scale({2, 2, 2}).with_local_position({0, 3, 0}).build());
         step(t);
       }},
      {"a node below the inner top moved", [&](Tree& t) { move(t, t.below[4], 7.0f), step(t); }},
      {"the inner top moved, then a node below it", [&](Tree& t) {
         move(t, t.below[0], 7.0f), step(t);
         move(t, t.below[4], 7.0f), step(t);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto tree = make();
    Tree& t = *tree;
    step(t);
    // Moves the outer and the inner top in turn, twice each, so that both walks are in place
    // before the change.
    for (float x : {2.0f, 3.0f}) {
      move(t, t.top, x), step(t);
      move(t, t.below[0], x), step(t);
    }
    c.change(t);
    // The products down from the root in the update's own order, so equal to the bit.
    std::function<Matrix4(Handle<Node>)> expected = [&](Handle<Node> h) {
      const Base& base = t.g.node(h).base();
      Matrix4 local = base.local_transform().matrix();
      return base.parent().is_some() ? expected(base.parent()) * local : local;
    };
    // The outer top comes again after the inner one, to show that a move through one walk leaves
    // the other up to date.
    for (Handle<Node> moved : {t.top, t.below[0], t.top}) {
      // Adds 1 to the current x instead of setting a fixed value, so the node really moves
      // whatever the case did to it before.
      move(t, moved, t.g.node(moved).base().local_transform().position()->x + 1.0f), step(t);
      // Mismatches are counted and reported once per move, since a single stale inner node could
      // otherwise produce hundreds of failures.
      int wrong = 0;
      for (Handle<Node> h : t.below) wrong += t.g.node(h).base().global_transform() != expected(h);
      EXPECT_EQ(wrong, 0) << "after a move of node " << moved.index;
    }
  }
}

TEST(GraphUpdate, TheStepLengthFollowsTheTimeStepSwitchAndASetDt) {
  struct Case {
    std::optional<float> dt;
    bool use_dt;
    float expected;
  };
  // A set dt replaces the step passed in, and one of 0 counts as not set, giving 0.25 again. With
  // the switch off the result is 0 whatever dt holds.
  const Case cases[] = {{std::nullopt, true, 0.25f}, {std::nullopt, false, 0.0f},
                        {0.5f, true, 0.5f},          {0.5f, false, 0.0f},
                        {0.0f, true, 0.25f}};
  for (const Case& c : cases) {
    PhysicsWorld world;
    world.integration_parameters.get_value_mut_silent().dt = c.dt;
    EXPECT_EQ(world.update(0.25f, c.use_dt), c.expected);
    EXPECT_EQ(world.performance_statistics.total_ray_cast_time.count(), 0);
  }
}

TEST(GraphUpdate, ASwitchedOffWorldKeepsItsStatisticsCopy) {
  Graph g;
  add_probe(g);
  GraphUpdateOptions options;
  options.physics_3d_enabled = false;
  options.physics_2d_enabled = false;
  // An arbitrary marker. It would be lost if the switched-off world were stepped or its statistics
  // were reset.
  g.physics().performance_statistics.step_time = std::chrono::nanoseconds(77);
  g.update(k_frame, 0.1f, options);
  EXPECT_EQ(g.physics().performance_statistics.step_time.count(), 77);
  // The graph's own copy stays at zero, so the marker was not carried over from a world that did
  // not run.
  EXPECT_EQ(g.performance_statistics().physics.step_time.count(), 0);
}

TEST(GraphUpdate, TheSoundContextsMixingTimeIsCopied) {
  Graph g;
  // Set by hand so that the expected value is known, whatever the time spent on mixing. The graph
  // has no nodes added, so the copy does not depend on any.
  g.sound_context().state()->render_duration = std::chrono::nanoseconds(1234);
  g.update(k_frame, 0.1f, {});
  EXPECT_EQ(g.performance_statistics().sound_update_time.count(), 1234);
}

}  // namespace
}  // namespace tesmo
