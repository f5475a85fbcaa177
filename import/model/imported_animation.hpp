// The animation channels of an imported model, as plain arrays: what a model importer reads from
// its file and hands the animation system, which sits above the importers. An importer that
// finds animations calls the step it was given with them once its node tree is built; without a
// step the animations are not imported.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/math/curve.hpp"
#include "core/pool/handle.hpp"
#include "scene/fwd.hpp"

namespace tesmo {

// What a channel drives: the glTF target paths, and rotations kept as three angles in radians
// about X, Y and Z, X applied first, then Y, then Z, about fixed axes (FBX).
enum class ImportedChannelPath : uint8_t { Translation = 0, Rotation = 1, Scale = 2, Weights = 3, EulerRotation = 4 };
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
  // Keys already made, one curve per component, in place of times, values and interpolation:
  // for an importer whose axes have key times of their own. Read for every target but weights.
  std::vector<Curve> curves;
};

struct ImportedAnimationSource {
  // The animation's own name, when the file gives one (an empty name stays empty).
  std::optional<std::string> name;
  // False when the importer could not read one of its channels (an accessor without data, an
  // output of the wrong kind, a target node past the node list): the animation is left out and
  // logged, and the numbering of unnamed animations still counts it.
  bool readable = true;
  // The keys stand as the importer made them: none is simplified away, and no target of this
  // animation is left out for holding still at its node's value.
  bool keep_keys = false;
  std::vector<ImportedChannelSource> channels;
};

// Turns the sources into animations of the graph's nodes and adds what plays them to the graph.
using AnimationImportStep = std::function<void(std::vector<ImportedAnimationSource> sources, Graph& graph)>;

}  // namespace tesmo
