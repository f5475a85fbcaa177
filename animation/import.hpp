// Imported animation channels: the step a model importer calls once it has read a file's
// animation channels into plain arrays (import/model/imported_animation.hpp). It turns them
// into key lists, simplifies them, drops the targets no animation really moves and builds one
// Animation per source animation, then puts them into an animation player of the imported scene.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "animation/record.hpp"
#include "core/math/curve.hpp"
#include "core/pool/handle.hpp"
#include "import/model/imported_animation.hpp"
#include "scene/fwd.hpp"

namespace tesmo {

// The channel record of one animated target while it is converted: its target (with the morph
// target's index for weights), its node, and one key list per component of the target's value.
struct ImportedChannelTrack {
  ImportedChannelPath target = ImportedChannelPath::Translation;
  uint64_t morph_target = 0;
  Handle<Node> node;
  std::vector<std::vector<CurveKey>> component_keys;

  // As many empty key lists as the target has components: 3, 4, 3, or 1 for a morph weight.
  ImportedChannelTrack(ImportedChannelPath path, Handle<Node> handle, uint64_t morph_index = 0);
};

// Drops the keys a curve does not need to follow its values within `epsilon`: a split at the
// key farthest (in value, at its own location) from the chord of the kept keys around it, then,
// unless `max_step` is infinite, keys that keep any run of dropped keys within `max_step` of the
// kept key before it. Kept keys are unchanged and keep their order.
std::vector<CurveKey> simplify_keys(std::span<const CurveKey> keys, float epsilon, float max_step);

// One animation per readable source, in source order: unnamed ones are "Animation <index>", the
// slice runs from 0 to the largest declared input maximum (negative ones count as 0), every
// animation has a track list of its own. Targets whose every animation holds one key equal to
// the node's current value (within the target's tolerance) are left out; `graph` gives those
// values. A source that keeps its keys as made is neither simplified nor loses a target.
std::vector<Animation> import_animations(std::span<const ImportedAnimationSource> sources, const Graph& graph);

// Adds a player named "AnimationPlayer" under the graph's root that applies the animations by
// itself, when there are any.
std::optional<Handle<Node>> add_imported_animation_player(Graph& graph, std::vector<Animation> animations);

// The importers' animation step: import_animations, then the player of the result.
void add_imported_animations(std::vector<ImportedAnimationSource> sources, Graph& graph);

}  // namespace tesmo
