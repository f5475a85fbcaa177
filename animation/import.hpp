// Imported animation channels: the step a model importer calls once it has read a file's
// animation channels into plain arrays. It turns them into key lists, simplifies them, drops the
// targets no animation really moves and builds one Animation per source animation; the
// importer then puts them into an animation player of the imported scene.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "animation/record.hpp"
#include "core/math/curve.hpp"
#include "core/pool/handle.hpp"
#include "scene/fwd.hpp"

namespace tesmo {

// What a channel drives (the glTF target path).
enum class ImportedChannelPath : uint8_t { Translation = 0, Rotation = 1, Scale = 2, Weights = 3 };
// How its keys interpolate: Constant, Linear, or Cubic keys whose tangents are the file's.
enum class ImportedInterpolation : uint8_t { Step = 0, Linear = 1, CubicSpline = 2 };

struct ImportedChannelSource {
  // The engine node made for the channel's target node.
  Handle<Node> node;
  ImportedChannelPath path = ImportedChannelPath::Translation;
  ImportedInterpolation interpolation = ImportedInterpolation::Linear;
  // Key times in seconds, as read.
  std::vector<float> times;
  // The output elements one after the other: three floats each for translation and scale, four
  // (x, y, z, w) for rotation, one per morph target and key for weights. A cubic spline stores
  // the in-tangent, value and out-tangent of every key in turn.
  std::vector<float> values;
  // Weights: the morph targets of the first primitive of the node's mesh (0 when none).
  uint32_t morph_target_count = 0;
  // The first element of the input accessor's declared maximum, when it has a number there.
  std::optional<float> input_max;
};

struct ImportedAnimationSource {
  // The animation's own name, when the file gives one (an empty name stays empty).
  std::optional<std::string> name;
  // False when the importer could not read one of its channels (an accessor without data, an
  // output of the wrong kind, a target node past the node list): the animation is left out and
  // logged, and the numbering of unnamed animations still counts it.
  bool readable = true;
  std::vector<ImportedChannelSource> channels;
};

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
// values.
std::vector<Animation> import_animations(std::span<const ImportedAnimationSource> sources, const Graph& graph);

// Adds a player named "AnimationPlayer" under the graph's root that applies the animations by
// itself, when there are any.
std::optional<Handle<Node>> add_imported_animation_player(Graph& graph, std::vector<Animation> animations);

}  // namespace tesmo
