// Animation costs per frame: sampling a curve, one player update over a rig of bones, and one
// machine update blending two states of that rig.
#include <benchmark/benchmark.h>

#include "animation/machine/machine.hpp"
#include "animation/record.hpp"
#include "scene/graph/graph.hpp"
#include "scene/pivot.hpp"

namespace tesmo {
namespace {

Curve dense_curve(size_t keys) {
  std::vector<CurveKey> list;
  for (size_t i = 0; i < keys; ++i)
    list.emplace_back(static_cast<float>(i) * 0.1f, static_cast<float>(i % 7), CurveKeyKind::Cubic{0.5f, -0.5f});
  return Curve::from_keys(std::move(list));
}

void BM_CurveFetch(benchmark::State& state) {
  const Curve curve = dense_curve(static_cast<size_t>(state.range(0)));
  float t = 0.0f;
  const float end = static_cast<float>(state.range(0)) * 0.1f;
  for (auto _ : state) {
    benchmark::DoNotOptimize(curve.fetch(t));
    t += 0.0137f;
    if (t > end) t = 0.0f;
  }
}
BENCHMARK(BM_CurveFetch)->Arg(16)->Arg(1024);

// A rig of bones, each with a position and a rotation track of 30 keys.
struct Rig {
  Graph graph;
  std::vector<Handle<Node>> bones;
  AnimationContainer animations;

  Rig(size_t count, size_t animation_count) {
    PivotBuilder(BaseBuilder().with_name("root")).build(graph);
    for (size_t i = 0; i < count; ++i) bones.push_back(PivotBuilder(BaseBuilder()).build(graph));
    for (size_t a = 0; a < animation_count; ++a) {
      Animation animation;
      (void)animation.set_time_slice({0.0f, 3.0f});
      for (Handle<Node> bone : bones) {
        Track position = Track::new_position();
        Track rotation = Track::new_rotation();
        for (Curve& c : position.frames.curves) c = dense_curve(30);
        for (Curve& c : rotation.frames.curves) c = dense_curve(30);
        animation.add_track_with_binding(TrackBinding{true, bone}, std::move(position));
        animation.add_track_with_binding(TrackBinding{true, bone}, std::move(rotation));
      }
      animations.add(std::move(animation));
    }
  }
  NodePool& nodes() { return const_cast<NodePool&>(graph.pool()); }
};

void BM_PlayerUpdate(benchmark::State& state) {
  Rig rig(static_cast<size_t>(state.range(0)), 1);
  for (auto _ : state) rig.animations.update_animations(rig.nodes(), 1.0f / 60.0f);
  state.SetItemsProcessed(state.iterations() * state.range(0) * 2);
}
BENCHMARK(BM_PlayerUpdate)->Arg(20)->Arg(100);

// A layer in the middle of a transition that never ends, so both states blend every frame.
void BM_MachineUpdate(benchmark::State& state) {
  Rig rig(static_cast<size_t>(state.range(0)), 2);
  Machine machine;
  MachineLayer layer("Base Layer");
  const Handle<State> idle = layer.add_state(State{{}, "Idle", {}, {}, layer.add_node(PoseNode(PlayAnimation{{}, {0, 1}, {}}))});
  const Handle<State> walk = layer.add_state(State{{}, "Walk", {}, {}, layer.add_node(PoseNode(PlayAnimation{{}, {1, 1}, {}}))});
  layer.active_transition = layer.add_transition(Transition{"Go", 1e9f, 0.0f, idle, walk, LogicNode::parameter("Go"), 0.5f});
  machine.add_layer(std::move(layer));
  for (auto _ : state) machine.evaluate(rig.animations, rig.nodes(), 1.0f / 60.0f);
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_MachineUpdate)->Arg(20)->Arg(100);

}  // namespace
}  // namespace tesmo
