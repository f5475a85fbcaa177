// The animation blending state machine: named parameters and an ordered list of layers that
// turn the animations of an animation player into one pose for a hierarchy of scene nodes.
#pragma once

#include <string_view>
#include <unordered_set>
#include <vector>

#include "animation/machine/layer.hpp"
#include "animation/machine/parameter.hpp"
#include "animation/pose.hpp"
#include "core/fwd.hpp"

namespace tesmo {

struct Machine {
  ParameterContainer parameters;
  // Evaluated in order; each layer blends over the ones before it by its weight.
  std::vector<MachineLayer> layers;
  // The output of the last update; run-time state.
  AnimationPose final_pose;
  // The animations the last update found in use; run-time state.
  std::unordered_set<Handle<Animation>> animations_cache;

  void set_parameter(std::string_view name, Parameter value) { parameters.set(name, value); }
  size_t add_layer(MachineLayer layer) {
    layers.push_back(std::move(layer));
    return layers.size() - 1;
  }

  // One frame: tick exactly the animations the layers use (each once), evaluate the layers,
  // blend them into final_pose and write it into the nodes.
  void evaluate(AnimationContainer& animations, Pool<Node>& nodes, float dt);

  // "Parameters" and "Layers". A missing layer list keeps the layers held; a layer that fails to
  // read ends the list there, and a layer whose links would stop the program (see
  // MachineLayer::check_links) is dropped with an error in the log.
  VisitResult visit(std::string_view name, Visitor& visitor);
};

class DebugFormatter;
void debug_form(DebugFormatter& f, const Machine& machine);

template <>
struct TypePath<Machine> {
  static constexpr std::string_view value =
      "tesmo_animation::machine::Machine<tesmo_core::pool::handle::Handle<tesmo_impl::scene::node::Node>>";
};

}  // namespace tesmo

extern template const tesmo::TypeInfo& tesmo::reflect_info<tesmo::Machine>();
extern template const tesmo::TypeInfo& tesmo::reflect_info<tesmo::MachineLayer>();
extern template const tesmo::TypeInfo& tesmo::reflect_info<tesmo::LayerMask>();
