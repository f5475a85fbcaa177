// The animation player and blending state machine node kinds in a scene: their update, setup
// check, components, stored form, copies, defaults and variants.
#include <gtest/gtest.h>

#include "animation/node_kinds.hpp"
#include "animation/nodes/animation_player.hpp"
#include "animation/nodes/blending_state_machine.hpp"
#include "animation/testing/fixtures.hpp"
#include "core/reflect/handle_reflect.hpp"
#include "scene/graph/graph.hpp"
#include "scene/graph/node_registry.hpp"
#include "scene/pivot.hpp"
#include "scene/scene_record.hpp"
#include "scene/testing/scene_loading.hpp"

namespace tesmo {
namespace {

using testing::curve_of;

// An animation that moves the node along x, one unit a second, over ten seconds.
Animation moving(Handle<Node> node) {
  Animation a;
  (void)a.set_time_slice({0.0f, 10.0f});
  // The curve at index 0 drives x. Its keys (0, 0) and (10, 10) make the sampled x equal the time
  // position, so a pose sampled at 1.5 s puts the node at x = 1.5. The tests below lean on this to
  // read from x when the last sample was taken.
  Track t = Track::new_position();
  t.frames.curves[0] = curve_of({{0, 0}, {10, 10}});
  a.add_track_with_binding(TrackBinding{true, node}, std::move(t));
  return a;
}

// A graph with a pivot to move and a player that moves it. The graph must stay the first member:
// members are initialised in declaration order, and the initialisers of the two pivots already
// build into it.
struct World {
  Graph graph;
  Handle<Node> root = PivotBuilder(BaseBuilder().with_name("root")).build(graph);
  Handle<Node> bone = PivotBuilder(BaseBuilder().with_name("bone")).build(graph);
  Handle<Node> player;

  // The player is built in the constructor body because its animation is bound to the bone, whose
  // handle must exist first. The animation is the first in its container and so gets index 0,
  // generation 1, the handle the tests look it up by.
  World() {
    AnimationContainer animations;
    animations.add(moving(bone));
    AnimationPlayerBuilder builder(BaseBuilder().with_name("player"));
    builder.with_animations(std::move(animations));
    player = std::move(builder).build(graph);
  }
  void update(float dt) { graph.update(Vector2(1.0f), dt, GraphUpdateOptions{}); }
  float x() const { return graph.node(bone).base().local_transform().position()->x; }
  // Both dereferences are unchecked, so the handle must still name a live player node. The
  // reference points into the graph, so changes made through it take effect in the next update.
  AnimationPlayer& player_node() { return *graph.node(player).component_mut<AnimationPlayer>(); }
};

TEST(AnimationPlayer, AppliesItsAnimationsWhileAutoApplyIsSet) {
  World world;
  world.update(0.5f);
  world.update(0.5f);
  // An update samples first and ticks after. The first one samples at 0 and moves the time to 0.5;
  // the second samples at 0.5 and moves it to 1.0.
  EXPECT_FLOAT_EQ(world.x(), 0.5f);  // the pose of the second update, sampled at its start
  world.player_node().auto_apply = false;
  world.update(0.5f);
  world.update(0.5f);
  EXPECT_FLOAT_EQ(world.x(), 0.5f);
  // The time stands at 1.0, the sum of the two ticks made while the flag was set. With the flag
  // cleared the player stops ticking as well as applying; otherwise two more updates would have
  // brought it to 2.0.
  EXPECT_EQ(world.player_node().animations->try_get(Handle<Animation>(0, 1))->time_position(), 1.0f);
}

TEST(AnimationPlayer, DefaultsComponentsAndVariants) {
  const AnimationPlayer player;
  EXPECT_EQ(player.kind_uuid().to_string(), "44d1c94e-354f-4f9a-b918-9d31c28aa16a");
  EXPECT_EQ(player.animations->pool.record_count(), 0u);
  // A variable that was never assigned already counts as modified, so a new player's container
  // carries the flag from the start.
  EXPECT_TRUE(player.animations.is_modified());
  EXPECT_TRUE(player.auto_apply);
  // A component lookup hands out the address of the node itself or of the field inside it, not a
  // copy, which is why pointers are compared. A type the node does not offer, such as float here,
  // gives null.
  EXPECT_EQ(player.component<AnimationPlayer>(), &player);
  EXPECT_EQ(player.component<AnimationContainer>(), &player.animations.get());
  EXPECT_EQ(player.component<bool>(), &player.auto_apply);
  EXPECT_EQ(player.component<float>(), nullptr);
  EXPECT_EQ(player.type_name(), "tesmo_impl::scene::animation::AnimationPlayer");

  const std::span<const NodeKindVariant> variants = animation_player_variants();
  ASSERT_EQ(variants.size(), 1u);
  EXPECT_EQ(variants[0].name, "Animation Player");
  Node made = variants[0].constructor();
  EXPECT_EQ(made->base().name_view(), "Animation Player");
  EXPECT_NE(made.cast<AnimationPlayer>(), nullptr);
  EXPECT_NE(new_default_animation_player().cast<AnimationPlayer>(), nullptr);
}

TEST(AnimationPlayer, StoredFormRoundTripsAndAutoApplyIsAPlainField) {
  World world;
  AnimationPlayer& stored = world.player_node();
  // The default is true, so the flag is stored as false: a reader that skipped the field would
  // leave true and fail the check below.
  stored.auto_apply = false;
  for (bool binary : {true, false}) {
    // An ASSERT inside the lambda returns from the lambda alone, so the test goes on to read
    // whatever was written.
    Visitor reader = testing::round_trip([&](Visitor& v) { ASSERT_TRUE(stored.visit("Node", v).is_ok()); }, binary);
    AnimationPlayer read;
    ASSERT_TRUE(read.visit("Node", reader).is_ok());
    EXPECT_FALSE(read.auto_apply);
    EXPECT_EQ(read.base.name_view(), "player");
    ASSERT_EQ(read.animations->pool.alive_count(), 1u);
    EXPECT_EQ(read.animations->try_get(Handle<Animation>(0, 1))->time_slice(), (Range<float>{0, 10}));
  }
  std::string text = testing::stored_text([&](Visitor& v) { ASSERT_TRUE(stored.visit("Node", v).is_ok()); });
  // The search text is 21 characters long, the count that the replace below cuts out. A change of
  // the stored spelling must change both.
  const size_t at = text.find("AutoApply<bool:false>");
  ASSERT_NE(at, std::string::npos);
  text.replace(at, 21, "");
  // A region of the same name goes in before the last closing brace, in place of the plain field.
  // Reading must then fail, which shows that the flag is not looked up as a region and that its
  // absence is not passed over in silence.
  text.insert(text.rfind("\n}"), "\n\t\tAutoApply[]{}");
  Visitor reader = testing::reader_of(text);
  AnimationPlayer read;
  EXPECT_TRUE(read.visit("Node", reader).is_err());
}

TEST(AnimationPlayer, ACopyClonesTheAnimations) {
  World world;
  // One update gives the source a time position of 0.5 and a sampled pose, so that the copy has
  // something to keep and something to drop.
  world.update(0.5f);
  const Node copy = world.graph.node(world.player).clone_node();
  const AnimationPlayer* player = copy.cast<AnimationPlayer>();
  ASSERT_NE(player, nullptr);
  // The handle taken from the source's container also finds the animation in the copy, so handles
  // stored elsewhere, as in a machine's pose node, keep their meaning.
  const Animation& animation = *player->animations->try_get(Handle<Animation>(0, 1));
  EXPECT_EQ(animation.time_position(), 0.5f);
  EXPECT_TRUE(animation.pose().poses.empty());  // animations copy without their run-time state
  EXPECT_EQ(animation.tracks_data(), world.player_node().animations->try_get(Handle<Animation>(0, 1))->tracks_data());
}

// A machine of one layer that plays the player's animation in its one state.
Machine playing_machine() {
  Machine machine;
  MachineLayer layer("Base Layer");
  // The pose node must be added before the state, because the state refers to it by handle. The
  // animation handle is fixed at index 0, generation 1, so the machine fits a player whose
  // animation was the first one added.
  const Handle<PoseNode> play = layer.add_node(PoseNode(PlayAnimation{{}, Handle<Animation>(0, 1), {}}));
  layer.set_entry_state(layer.add_state(State{{}, "Play", {}, {}, play}));
  machine.add_layer(std::move(layer));
  return machine;
}

TEST(AnimationBlendingStateMachine, TakesThePlayersAnimationsOver) {
  World world;
  AnimationBlendingStateMachineBuilder builder(BaseBuilder().with_name("machine"));
  builder.with_machine(playing_machine()).with_animation_player(world.player);
  std::move(builder).build(world.graph);
  // With steps of 0.5 the time runs to 0.5 by the player and to 1.0 by the machine in the first
  // frame, then to 1.5 and 2.0 in the next two.
  for (int i = 0; i < 3; ++i) world.update(0.5f);
  // The test never clears the flag itself: the machine's update does so on the player it points
  // to, which keeps the two from ticking the same animation in later frames.
  EXPECT_FALSE(world.player_node().auto_apply);
  // The player (updated first) still ticks in the first frame; from then on only the machine
  // ticks, once a frame: four ticks, the last sampled at 1.5.
  EXPECT_FLOAT_EQ(world.x(), 1.5f);
  EXPECT_EQ(world.player_node().animations->try_get(Handle<Animation>(0, 1))->time_position(), 2.0f);
}

// Nothing keeps two machines from advancing a shared animation. The first frame makes three ticks,
// up to 1.5, and the second makes two, up to 2.5.
TEST(AnimationBlendingStateMachine, TwoMachinesOnOnePlayerEachRunTheirMachine) {
  World world;
  for (int i = 0; i < 2; ++i) {
    AnimationBlendingStateMachineBuilder builder{BaseBuilder()};
    builder.with_machine(playing_machine()).with_animation_player(world.player);
    std::move(builder).build(world.graph);
  }
  world.update(0.5f);
  world.update(0.5f);
  // The player's own tick in the first frame, then one tick of each machine in every frame.
  EXPECT_EQ(world.player_node().animations->try_get(Handle<Animation>(0, 1))->time_position(), 2.5f);
}

TEST(AnimationBlendingStateMachine, WithoutAPlayerItDoesNothingAndFailsItsSetupCheck) {
  World world;
  // Two ways to lack a player: no handle at all, and a handle to a live node of another kind, here
  // a pivot.
  for (Handle<Node> player : {Handle<Node>::none(), world.root}) {
    AnimationBlendingStateMachineBuilder builder{BaseBuilder()};
    builder.with_machine(playing_machine()).with_animation_player(player);
    const Handle<Node> node = std::move(builder).build(world.graph);
    const auto* machine = world.graph.node(node).component<AnimationBlendingStateMachine>();
    Result<void, std::string> check = machine->check_setup_in(world.graph.pool());
    ASSERT_TRUE(check.is_err());
    // The length is checked besides the constant, since comparing with the constant alone would
    // still pass if its text were changed.
    EXPECT_EQ(check.error().size(), 137u);
    EXPECT_EQ(check.error(), ANIMATION_PLAYER_NOT_SET);
    // This check looks at the handle alone. Against an empty graph it fails for the none handle
    // but accepts the pivot's, while the check against the pool above rejects both.
    EXPECT_EQ(machine->check_setup(Graph{}).is_err(), player.is_none());
    world.update(0.5f);
    EXPECT_TRUE(machine->machine->final_pose.poses.empty());
    EXPECT_TRUE(machine->machine->animations_cache.empty());
  }
  // Neither machine points at the player, so its flag stays set and it goes on applying its own
  // animation.
  EXPECT_TRUE(world.player_node().auto_apply);
  AnimationBlendingStateMachine set;
  set.animation_player.set_value_silent(Handle<AnimationPlayer>(world.player));
  EXPECT_TRUE(set.check_setup_in(world.graph.pool()).is_ok());
}

TEST(AnimationBlendingStateMachine, DefaultsComponentsStoredFormAndVariants) {
  const AnimationBlendingStateMachine fresh;
  EXPECT_EQ(fresh.kind_uuid().to_string(), "4b08c753-2a10-41e3-8fb2-4fd0517e86bc");
  EXPECT_TRUE(fresh.machine->layers.empty());
  EXPECT_TRUE(fresh.machine->parameters.definitions().empty());
  EXPECT_TRUE(fresh.animation_player->is_none());
  EXPECT_TRUE(fresh.machine.is_modified());
  EXPECT_TRUE(fresh.animation_player.is_modified());
  EXPECT_EQ(fresh.component<Machine>(), &fresh.machine.get());
  // The node offers the handle it stores, not the player behind it, so asking for the player as a
  // component gives null.
  EXPECT_EQ(fresh.component<Handle<AnimationPlayer>>(), &fresh.animation_player.get());
  EXPECT_EQ(fresh.component<AnimationPlayer>(), nullptr);
  EXPECT_EQ(fresh.type_name(), "tesmo_impl::scene::animation::absm::AnimationBlendingStateMachine");

  AnimationBlendingStateMachine stored;
  stored.machine.set_value_silent(playing_machine());
  stored.machine.get_value_mut_silent().set_parameter("Run", rule_parameter(true));
  // No such player exists here. Reading has to bring back index 4 and generation 2 as they are,
  // without resolving them.
  stored.animation_player.set_value_silent(Handle<AnimationPlayer>(4, 2));
  for (bool binary : {true, false}) {
    Visitor reader = testing::round_trip([&](Visitor& v) { ASSERT_TRUE(stored.visit("Node", v).is_ok()); }, binary);
    AnimationBlendingStateMachine read;
    ASSERT_TRUE(read.visit("Node", reader).is_ok());
    EXPECT_EQ(*read.animation_player, Handle<AnimationPlayer>(4, 2));
    ASSERT_EQ(read.machine->layers.size(), 1u);
    EXPECT_EQ(read.machine->layers[0].states.alive_count(), 1u);
    // A freshly read machine finds its parameters by name at once.
    EXPECT_EQ(*read.machine->parameters.get("Run"), rule_parameter(true));
  }

  const std::span<const NodeKindVariant> variants = animation_blending_state_machine_variants();
  ASSERT_EQ(variants.size(), 1u);
  EXPECT_EQ(variants[0].name, "Animation Blending State Machine");
  Node made = variants[0].constructor();
  // Unlike a default constructed node, whose machine has no layers, the variant comes with one
  // ready to edit. The reference points into the node made above, which has to outlive it.
  const Machine& machine = *made.cast<AnimationBlendingStateMachine>()->machine;
  ASSERT_EQ(machine.layers.size(), 1u);
  EXPECT_EQ(machine.layers[0].name, "Base Layer");
  EXPECT_EQ(machine.layers[0].weight, 1.0f);
  EXPECT_EQ(machine.layers[0].events.limit, 2048u);
  EXPECT_TRUE(machine.parameters.definitions().empty());
  EXPECT_NE(new_default_animation_blending_state_machine().cast<AnimationBlendingStateMachine>(), nullptr);
}

TEST(AnimationNodeKinds, RegisteredKindsComeBackFromASceneFileAndPlay) {
  NodeTypeRegistry registry = NodeTypeRegistry::build();
  // The count is taken before registering, so the test holds however many kinds the scene itself
  // brings.
  const size_t scene_kinds = registry.len();
  register_animation_node_kinds(registry);
  EXPECT_EQ(registry.len(), scene_kinds + 2);
  for (const Uuid& uuid : {AnimationPlayer::KIND_UUID, AnimationBlendingStateMachine::KIND_UUID}) {
    std::optional<Node> made = registry.try_create(uuid);
    ASSERT_TRUE(made.has_value());
    EXPECT_EQ((*made)->kind_uuid(), uuid);
  }
  registry.for_each([](const Uuid& uuid, const NodeConstructor& constructor) {
    if (uuid == AnimationPlayer::KIND_UUID || uuid == AnimationBlendingStateMachine::KIND_UUID) {
      EXPECT_EQ(constructor.group, "Animation");
    }
  });

  // A scene whose machine plays the player's animation, through a file of each form.
  Scene scene = Scene::new_blank();
  const Handle<Node> bone = PivotBuilder(BaseBuilder().with_name("bone")).build(scene.graph);
  AnimationContainer animations;
  animations.add(moving(bone));
  AnimationPlayerBuilder player_builder(BaseBuilder().with_name("player"));
  player_builder.with_animations(std::move(animations));
  const Handle<Node> player = std::move(player_builder).build(scene.graph);
  AnimationBlendingStateMachineBuilder machine_builder(BaseBuilder().with_name("machine"));
  machine_builder.with_machine(playing_machine()).with_animation_player(player);
  std::move(machine_builder).build(scene.graph);

  testing::SceneLoadingContext context = testing::scene_loading_context();
  // Both registrations must come before loading: the loader needs the constructors to make the two
  // node kinds and the tracks data that their animation refers to.
  register_animation_node_kinds(context.serialization->node_constructors);
  add_constructor<AnimationTracksData>(*context.manager->state()->constructors);
  for (bool text : {false, true}) {
    Result<Scene, VisitError> loaded = testing::load_scene(testing::save_scene(scene, text), context);
    // The message is evaluated on failure alone, so a successful result is never asked for its
    // error.
    ASSERT_TRUE(loaded.is_ok()) << loaded.error().to_string();
    Graph& graph = loaded->graph;
    // The source scene is never updated, so both loaded scenes start at time 0 and reach the same
    // 1.5 after three frames. The handles come from the source graph and must still name the same
    // nodes after loading.
    for (int i = 0; i < 3; ++i) graph.update(Vector2(1.0f), 0.5f, GraphUpdateOptions{});
    EXPECT_FALSE(graph.node(player).component<AnimationPlayer>()->auto_apply);
    EXPECT_FLOAT_EQ(graph.node(bone).base().local_transform().position()->x, 1.5f);
  }
}

}  // namespace
}  // namespace tesmo
