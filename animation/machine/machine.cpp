#include "animation/machine/machine.hpp"

#include "animation/machine/parameter_meta.hpp"
#include "animation/record_meta.hpp"
#include "core/log.hpp"
#include "core/reflect/reflect_impl.hpp"
#include "core/reflect/reflect_visit.hpp"
#include "core/visitor/visit.hpp"

TESMO_DESCRIBE(tesmo::Machine,
               "tesmo_animation::machine::Machine<tesmo_core::pool::handle::Handle<tesmo_impl::scene::node::Node>>",
               "tesmo-animation",
               " Animation blending state machine is used to blend multiple animation as well as "
               "perform automatic smooth transitions between states.\n\n # Terms\n\n - Node: a part "
               "of a state's pose tree; a leaf plays an animation, the others blend their inputs.\n "
               "- State: a named pose, taken from the root of its tree of nodes.\n - Transition: a "
               "timed blend from one state to another, started when its condition over the "
               "parameters becomes true.\n - Parameter: a named value the machine reads: a rule, a "
               "weight, an index or a sampling point.\n - Layer: a separate state graph with its own "
               "weight and mask.\n - Mask: the nodes a layer must not animate.\n - Pose: the values "
               "of the animated properties of every node.\n\n # Layers\n\n Layers are evaluated in "
               "order, and each blends its pose over the poses of the layers before it.",
               TESMO_FIELD(parameters), TESMO_FIELD(layers),
               TESMO_FIELD(final_pose, .hidden = true, .skip_visit = true),
               TESMO_FIELD(animations_cache, .hidden = true, .skip_visit = true))

namespace tesmo {

// ---- The machine.

void Machine::evaluate(AnimationContainer& animations, Pool<Node>& node_pool, float dt) {
  final_pose.clear();
  animations_cache.clear();
  for (const MachineLayer& layer : layers) {
    auto collect = [&](Handle<State> state_handle) {
      auto state = layer.states.try_borrow(state_handle);
      if (state.is_err()) return;
      auto root = layer.nodes.try_borrow(state.value()->root);
      if (root.is_ok()) root.value()->collect_animations(layer.nodes, animations_cache);
    };
    collect(layer.active_state);
    if (auto transition = layer.transitions.try_borrow(layer.active_transition); transition.is_ok()) {
      collect(transition.value()->source);
      collect(transition.value()->dest);
    }
  }
  for (Handle<Animation> handle : animations_cache) {
    Animation* animation = animations.try_get_mut(handle);
    if (animation && animation->is_enabled()) animation->tick(dt);
  }
  for (MachineLayer& layer : layers) {
    layer.evaluate(parameters, animations, dt);
    final_pose.blend_with(layer.final_pose, layer.weight);
  }
  apply_pose_to_nodes(final_pose, node_pool);
}

VisitResult Machine::visit(std::string_view name, Visitor& visitor) {
  auto region = TESMO_TRY(visitor.enter_region(name));
  Visitor& v = *region;
  TESMO_TRY_VOID(parameters.visit("Parameters", v));
  if (!v.is_reading()) return tesmo::visit(layers, "Layers", v);

  // The layer list may be missing from older files, and a layer that cannot be read is dropped
  // without failing the machine.
  if (!v.has_region("Layers")) return {};
  auto list = v.enter_region("Layers");
  if (list.is_err()) return {};
  uint32_t length = 0;
  if (tesmo::visit(length, "Length", *list.value()).is_err()) return {};
  layers.clear();
  for (uint32_t i = 0; i < length; ++i) {
    MachineLayer layer;
    if (layer.visit(item_name(i), *list.value()).is_err()) break;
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
  DebugRecord(f, "Machine")
      .field("parameters", [&](DebugFormatter& g) { debug_form(g, machine.parameters); })
      .field("layers", [&](DebugFormatter& g) { debug_value(g, machine.layers); })
      .field("final_pose", [&](DebugFormatter& g) { debug_value(g, machine.final_pose); })
      .field("animations_cache",
             [&](DebugFormatter& g) {
               DebugList set(g, true);
               for (Handle<Animation> h : machine.animations_cache)
                 set.item([&](DebugFormatter& k) { debug_value(k, h); });
               set.finish();
             })
      .finish();
}

}  // namespace tesmo

TESMO_REFLECT(tesmo::Machine)
