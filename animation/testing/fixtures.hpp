// Test support for the animation module and the modules above it: curves and tracks from key
// lists, a resource manager that reads embedded track lists, visitor round trips in both forms,
// a two-state machine over a player's animations, and the fuzz entry over stored machines and
// animations.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "animation/machine/layer.hpp"
#include "animation/record.hpp"
#include "core/math/curve.hpp"
#include "core/visitor/visitor.hpp"
#include "resource/manager.hpp"
#include "scene/fwd.hpp"

namespace tesmo::testing {

struct Key {
  float location;
  float value;
  CurveKeyKind kind = CurveKeyKind::Linear{};
};

Curve curve_of(std::initializer_list<Key> keys);
// A container of the kind with one curve per list.
TrackDataContainer container_of(TrackValueKind kind, std::initializer_list<Curve> curves);

// A manager that can make embedded track lists; reading visitors need one on their blackboard.
std::shared_ptr<ResourceManager> reading_manager();

// Writes with `write` into a fresh visitor, stores it in the binary (or the text) form and loads
// it again for reading, with a reading manager on its blackboard.
Visitor round_trip(const std::function<void(Visitor&)>& write, bool binary);
// The stored text of what `write` writes.
std::string stored_text(const std::function<void(Visitor&)>& write);
// A visitor for reading the text form, with a reading manager on its blackboard.
Visitor reader_of(std::string_view text);

// A machine node over the player: state "Idle" plays the player's first animation, "Run" its
// second, and "Go" leads from Idle to Run over 1 s once the rule "Running" is set.
struct TwoStateMachine {
  Handle<Node> node;
  Handle<State> idle, run;
  Handle<Transition> go;

  // What the layer queues while "Go" runs from its start to its end: Idle left, Run entered,
  // the active transition set and cleared, the active state changed.
  std::vector<MachineEvent> transition_events() const;
};
TwoStateMachine add_two_state_machine(Graph& graph, Handle<Node> player);

struct TransitionFrames {
  float before = 0.0f;     // x after the first frame, before the rule is set
  std::vector<float> xs;   // x after each of the five frames that follow
  std::vector<MachineEvent> events;  // what the layer queued
};
// One frame of 0.25 s, then "Running" set and five frames more, watching x of the mover's local
// position.
TransitionFrames run_transition(Graph& graph, const TwoStateMachine& machine, Handle<Node> mover);

// The stored forms the fuzz target starts from: machines and animation players of each kind of
// content, in both visitor forms.
std::vector<std::vector<uint8_t>> stored_data_seeds();
// Reads the bytes as a stored machine node and a stored animation player, and runs what was read
// for a few frames over a small graph. Whatever the bytes, it must return.
void fuzz_stored_animation_data(std::span<const uint8_t> bytes);

}  // namespace tesmo::testing
