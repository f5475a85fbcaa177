/*
 * Runs a blending state machine for one frame, reads and writes it through a visitor, and
 * describes it for reflection and debug output. In a frame, control passes over the layers twice:
 * first to gather the animations in use, which are then ticked, and again to evaluate each layer
 * and blend its pose by weight into the machine's own, which is last written into the scene nodes.
 * All layers get the same parameters. When reading, the parameters must succeed, while a layer
 * that fails is left out. The gathered set and blended pose are rebuilt each frame, not stored.
 */
#include "animation/machine/machine.hpp"

#include "animation/machine/parameter_meta.hpp"
#include "animation/record_meta.hpp"
#include "core/log.hpp"
#include "core/reflect/reflect_impl.hpp"
#include "core/reflect/reflect_visit.hpp"
#include "core/visitor/visit.hpp"

// The path string repeats TypePath<Machine>::value in machine.hpp, so the two have to change
// together. The description is one string made of adjacent literals, which join without a
// separator: each piece has to carry its own spaces and line breaks, or words and paragraphs run
// together. final_pose and animations_cache skip the visit because evaluate clears both before it
// uses them, so a stored copy would be thrown away by the next frame.
TESMO_DESCRIBE(tesmo::Machine,
               "tesmo_animation::machine::Machine<tesmo_core::pool::handle::Handle<tesmo_impl::scene::node::Node>>",
               "tesmo-animation",
               " Animation blending state machine is used to blend multiple animation as well as perform automatic "
               "smooth transitions between states.\n\n"
               " # Terms\n\n"
               " - Node: a part of a state's pose tree; a leaf plays an animation, the others blend their inputs.\n"
               " - State: a named pose, taken from the root of its tree of nodes.\n"
               " - Transition: a timed blend from one state to another, started when its condition over the "
               "parameters becomes true.\n - Parameter: a named value the machine reads: a rule, a weight, an "
               "index or a sampling point.\n - Layer: a separate state graph with its own weight and mask.\n"
               " - Mask: the nodes a layer must not animate.\n - Pose: the values of the animated properties of "
               "every node.\n\n"
               " # Layers\n\n"
               " Layers are evaluated in order, and each blends its pose over the poses of the layers before it. A "
               "layer's weight scales its pose as it is blended: a weight of 0 leaves the layers before it as they "
               "are, and a weight of 1 on a layer whose mask leaves the legs out lets it drive the upper body on "
               "top of a walk played by the layer below.\n\n"
               " # Parameters\n\n"
               " The machine holds its parameters in one container that all its layers share. A parameter has a "
               "name and one of four kinds of value:\n\n"
               " - Rule: a truth value; transitions start and stop on rules.\n"
               " - Weight: a number that weighs an input of a blend node whose weight is taken from a parameter.\n"
               " - Index: a whole number that picks the input of a blend-by-index node.\n"
               " - Sampling point: a point on a plane that picks the blend of a blend space node.\n"
               "\n The game steers the machine only through its parameters: it sets \"Running\" when the stick is "
               "pushed, writes the speed of its character into a weight, or the direction of movement into a "
               "sampling point, and the machine follows in its next update. A rule that no parameter has reads as "
               "false, so a transition that asks for it does not start, and a weight that no parameter has reads "
               "as 0.\n\n"
               " # Pose nodes\n\n"
               " Every state takes its pose from a tree of pose nodes:\n\n"
               " - Play animation: the pose of one animation of the animation player, as that animation's last "
               "update sampled it.\n - Blend animations: the blend of the poses of its inputs, each weighed by a "
               "constant or by a weight parameter.\n - Blend animations by index: the pose of the input that an "
               "index parameter picks. When the index changes, the node fades from the input it showed before to "
               "the new one over the blend time of the new input.\n - Blend space: a set of points on a plane, "
               "each with an animation, and the triangles between them. The sampling point given by a parameter "
               "falls into one triangle, and the pose is the blend of its three corners by the point's place in "
               "the triangle.\n\n"
               " Every node keeps the pose it produced last, where the transitions of its layer read it. A node is "
               "never its own input, directly or through others; the machine refuses a link that would close such "
               "a cycle.\n\n"
               " # States and actions\n\n"
               " A state has a name, a place on an editing canvas, the root of its tree of pose nodes and two "
               "lists of actions: the actions taken when the state is entered and those taken when it is left. An "
               "action rewinds an animation, enables it, disables it, or enables one animation picked at random "
               "from a list, so that an idle state can show a different fidget each time it is entered, and a "
               "state that shares an animation can start it afresh.\n\n"
               " # Transitions\n\n"
               " A transition leads from one state to another. It has a name, a transition time in seconds and a "
               "condition: a tree of logic nodes over the parameters, made of rules, and, or, exclusive or, not, "
               "and a test whether an animation has ended. The condition is asked every update while the source "
               "state is active; when it holds, the transition starts, and the layer blends from the source pose "
               "to the destination pose over the transition time. A transition that has started runs to its end "
               "even when its condition stops holding; the transitions that lead on from its destination are asked "
               "once it has ended.\n\n"
               " # One update\n\n"
               " The animation blending state machine node runs its machine once per frame:\n"
               "\n 1. It collects the animations the active states and running transitions of all layers play, and "
               "updates each of them once, however many pose nodes play it.\n"
               " 2. It evaluates the layers in order: the pose nodes, the transitions and the final pose of each.\n"
               " 3. It blends the final poses of the layers by their weights into one pose.\n"
               " 4. It writes that pose into the nodes of the graph.\n\n"
               " While a machine drives an animation player, the player stops applying its animations by itself, "
               "so the pose of the machine is the only one the nodes receive. Animations that no active state "
               "plays are not updated and keep their time positions until a state plays them again; a state that "
               "wants its animation to start from the beginning rewinds it when it is entered.\n"
               "\n # Building a machine in code\n\n"
               " A machine is built from the bottom up. Parameters are added to its container by name with "
               "[`ParameterContainer::add`] and changed later with [`ParameterContainer::set`]. Each layer gets "
               "its pose nodes with [`MachineLayer::add_node`], its states with [`MachineLayer::add_state`] and "
               "its transitions with [`MachineLayer::add_transition`]; the inputs of blend nodes are linked with "
               "[`MachineLayer::add_blend_input`], [`MachineLayer::add_indexed_input`] and "
               "[`MachineLayer::add_blend_space_point`], which refuse a link that would close a cycle or that does "
               "not fit the node. [`MachineLayer::set_entry_state`] names the state the layer starts in and makes "
               "it the active one. The finished machine is handed to the node with "
               "[`AnimationBlendingStateMachineBuilder::with_machine`], together with the handle of the player.\n"
               "\n # Events\n\n"
               " Every layer queues its state changes as events: a state entered, a state left, the active state "
               "changed and the active transition changed. The game reads them to start sounds or effects at the "
               "moment a state is entered, without polling the states every frame.\n"
               "\n # Saving and loading\n\n"
               " A machine is stored with the scene of its node: its parameters and its layers, each layer with "
               "its pose nodes, states, transitions, mask, weight, active state and active transition. A machine "
               "that is loaded goes on from the state it was saved in. The final pose and the list of animations "
               "in use are worked out again by the first update. A layer read from a file is checked before it is "
               "used: blend space triangles must name existing points, inputs must name existing nodes, the active "
               "state and transition must exist, and the pose nodes must not form a cycle or a chain deeper than "
               "the machine can evaluate. A layer that fails is left out with an error in the log, and the other "
               "layers load.\n\n"
               " # Example\n\n"
               " A character that walks, runs and jumps has a rule \"Jump\", a weight \"Speed\" and two layers. "
               "The lower layer has the states \"Locomotion\" and \"Jump\": the pose of \"Locomotion\" blends a "
               "walk and a run by \"Speed\", and a transition of a quarter second leads to \"Jump\" when \"Jump\" "
               "is set and back when the jump animation has ended. The upper layer has one state that plays an "
               "aiming animation; its mask excludes the legs and hips, so the character aims while it walks, runs "
               "or jumps.\n\n"
               " # Debugging\n\n"
               " Every layer has a debug flag; while it is set, the layer writes the states it leaves and enters "
               "and each change of its active state to the log.",
               TESMO_FIELD(parameters), TESMO_FIELD(layers),
               TESMO_FIELD(final_pose, .hidden = true, .skip_visit = true),
               TESMO_FIELD(animations_cache, .hidden = true, .skip_visit = true))

namespace tesmo {

// ---- The machine.

void Machine::evaluate(AnimationContainer& animations, Pool<Node>& node_pool, float dt) {
  // Both still hold the last frame's result here. Without the clearing, the new pose would blend
  // over the old one, and an animation whose state was left long ago would go on being ticked.
  final_pose.clear();
  animations_cache.clear();
  for (const MachineLayer& layer : layers) {
    // Adds the animations that a state's pose tree plays to the set. A handle that names no state,
    // or a state whose root names no node, adds nothing, so the calls below need no test of their
    // own.
    auto collect = [&](Handle<State> state_handle) {
      auto state = layer.states.try_borrow(state_handle);
      if (state.is_err()) return;
      auto root = layer.nodes.try_borrow(state.value()->root);
      if (root.is_ok()) root.value()->collect_animations(layer.nodes, animations_cache);
    };
    collect(layer.active_state);
    // While a transition runs, active_state is none and the call above adds nothing; the blend
    // needs both ends moving, so source and destination are gathered instead. In a transition from
    // a walk to a run, both the walk and the run are ticked until it ends.
    if (auto transition = layer.transitions.try_borrow(layer.active_transition); transition.is_ok()) {
      collect(transition.value()->source);
      collect(transition.value()->dest);
    }
  }
  // Ticking goes through the set, not through the layers, so that a shared animation advances
  // once: with dt 0.02 and two layers playing the same walk, it gets one tick of 0.02, not two. It
  // comes before the layers are evaluated so that they work from this frame's samples. The set was
  // filled before a layer could start a transition below, so a destination animation not yet in
  // use gets its first tick here in the next call.
  for (Handle<Animation> handle : animations_cache) {
    Animation* animation = animations.try_get_mut(handle);
    // A handle may no longer name an animation, which gives null. A disabled animation stays in
    // the set but is not ticked.
    if (animation && animation->is_enabled()) animation->tick(dt);
  }
  for (MachineLayer& layer : layers) {
    // A layer is evaluated whatever its weight, so one at weight 0 still follows its transitions
    // and is up to date when its weight is raised.
    layer.evaluate(parameters, animations, dt);
    // The order of the layers counts: each pose blends over the result of those before it, so
    // swapping two layers can change the outcome. The weight is passed on as it stands, without
    // clamping.
    final_pose.blend_with(layer.final_pose, layer.weight);
  }
  // The nodes are written once, after the last layer, so they receive the full blend and not the
  // pose of a lower layer on the way.
  apply_pose_to_nodes(final_pose, node_pool);
}

// Writing hands the whole layer list to one call, while reading takes it apart item by item so
// that one bad layer need not cost the others. An error in the region or the parameters returns at
// once and leaves the layers as they were. Past that point reading reports success even if layers
// are lost, so a caller who cares has to look at the list itself.
VisitResult Machine::visit(std::string_view name, Visitor& visitor) {
  auto region = TESMO_TRY(visitor.enter_region(name));
  Visitor& v = *region;
  TESMO_TRY_VOID(parameters.visit("Parameters", v));
  // The reading below expects the layout this call writes: a "Length", then one item per layer
  // under item_name(i). The two have to stay in step.
  if (!v.is_reading()) return tesmo::visit(layers, "Layers", v);

  // The layer list may be missing from older files, and a layer that cannot be read is dropped
  // without failing the machine.
  if (!v.has_region("Layers")) return {};
  auto list = v.enter_region("Layers");
  if (list.is_err()) return {};
  uint32_t length = 0;
  // A failure up to here returns before the list is cleared, so the layers already held survive,
  // just as when the list is missing.
  if (tesmo::visit(length, "Length", *list.value()).is_err()) return {};
  // From here on the old layers are gone, even if no new one can be read: a machine with three
  // layers that reads a length of 0 ends with none.
  layers.clear();
  // The length is only an upper bound. Nothing is reserved from it, and the loop stops at the
  // first unreadable item, so a length of 5 with three readable items gives at most three layers.
  for (uint32_t i = 0; i < length; ++i) {
    MachineLayer layer;
    // A read failure ends the list, while a failed link check below skips one layer. With items 0,
    // 1 and 2, an unreadable 1 leaves only 0; a 1 that reads but fails the check leaves 0 and 2,
    // and 2 then sits at index 1. Indices from add_layer may therefore not hold after loading.
    if (layer.visit(item_name(i), *list.value()).is_err()) break;
    // The check has to pass before the layer joins the list, because evaluation recurses along the
    // pose nodes and a cycle among them would never end.
    if (Result<void, std::string> links = layer.check_links(); links.is_err()) {
      Log::err("Animation layer " + quoted_debug_text(layer.name) + " was dropped: " + links.error() + "!");
      continue;
    }
    layers.push_back(std::move(layer));
  }
  return {};
}

// ---- Debug forms.

void debug_form(DebugFormatter& f, const Machine& machine) {
  // Reading a machine does not reset the pose or the set, so until the next evaluate this prints
  // them as the last frame left them, beside the newly read layers.
  DebugRecord(f, "Machine")
      .field("parameters", [&](DebugFormatter& g) { debug_form(g, machine.parameters); })
      .field("layers", [&](DebugFormatter& g) { debug_value(g, machine.layers); })
      .field("final_pose", [&](DebugFormatter& g) { debug_value(g, machine.final_pose); })
      .field("animations_cache",
             [&](DebugFormatter& g) {
               DebugList set(g, true);
               // The set has no fixed order, so two dumps of equal machines may list the same
               // handles differently.
               for (Handle<Animation> h : machine.animations_cache)
                 set.item([&](DebugFormatter& k) { debug_value(k, h); });
               set.finish();
             })
      .finish();
}

}  // namespace tesmo

// machine.hpp declares reflect_info for this type as an extern template, so the sources that
// include it do not instantiate it themselves and need one definition to link against.
TESMO_REFLECT(tesmo::Machine)
