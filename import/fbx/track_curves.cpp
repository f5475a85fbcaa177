/*
 * Builds the nine curves of a model's animation out of its FBX curve nodes. fbx_model_track_curves
 * first picks one curve node for each of translation, rotation and scale, then hands each to fill,
 * or to add_constant_keys when the model has no such node. Both write through add_key, which keeps
 * a curve's keys sorted by location; last_key_time depends on that order. Rotations change from
 * degrees to radians on the way, the rest value before the call and the keys inside fill.
 */
#include "import/fbx/track_curves.hpp"

#include <algorithm>
#include <string_view>

namespace tesmo {
namespace {

constexpr float CURVE_DEG_TO_RAD = 0.017453292f;
constexpr std::string_view CHANNELS[3] = {"d|X", "d|Y", "d|Z"};

// A new key goes before keys already at its location.
void add_key(Curve& curve, CurveKey key) {
  // lower_bound gives the first key not earlier than the new one, so the keys stay sorted even
  // when the file lists them out of order.
  auto at = std::lower_bound(curve.keys.begin(), curve.keys.end(), key.location,
                             [](const CurveKey& k, float location) { return k.location < location; });
  curve.keys.insert(at, std::move(key));
}

void add_constant_keys(std::array<Curve, 3>& curves, const Vector3& values) {
  for (int axis = 0; axis < 3; ++axis) add_key(curves[size_t(axis)], CurveKey(0.0f, values[axis], CurveKeyKind::Constant{}));
}

void fill(const FbxScene& scene, const FbxAnimationCurveNode& node, const Vector3& defaults, float factor,
          std::array<Curve, 3>& curves) {
  // Covers only the axes the node has no entry for; an entry whose curve has no keys gets its
  // constant key in the loop below.
  for (int axis = 0; axis < 3; ++axis)
    if (node.curve(CHANNELS[axis]).is_none())
      add_key(curves[size_t(axis)], CurveKey(0.0f, defaults[axis], CurveKeyKind::Constant{}));
  for (const auto& [name, handle] : node.curves) {
    // A name outside CHANNELS makes find return the end, so the index becomes 3 and the entry is
    // passed over.
    const auto axis = size_t(std::find(std::begin(CHANNELS), std::end(CHANNELS), name) - std::begin(CHANNELS));
    if (axis == 3) continue;
    const FbxAnimationCurve* curve = scene.get<FbxAnimationCurve>(handle);
    if (!curve) continue;
    if (curve->keys.empty()) {
      // The defaults already have the track's unit, so the factor is left out here.
      add_key(curves[axis], CurveKey(0.0f, defaults[int(axis)], CurveKeyKind::Constant{}));
      continue;
    }
    // For rotations a key of 90 times 0.017453292 is stored as about 1.5708.
    for (const FbxTimeValuePair& key : curve->keys)
      add_key(curves[axis], CurveKey(key.time, key.value * factor, CurveKeyKind::Linear{}));
  }
}

}  // namespace

float FbxTrackCurves::last_key_time() const {
  float latest = 0.0f;
  // Only the last key of each curve is looked at, which is enough because add_key keeps them
  // sorted.
  for (const auto* track : {&position, &rotation, &scale})
    for (const Curve& curve : *track)
      if (!curve.keys.empty()) latest = std::max(latest, curve.keys.back().location);
  return latest;
}

std::optional<FbxTrackCurves> fbx_model_track_curves(const FbxScene& scene, const FbxModel& model) {
  if (model.animation_curve_nodes.empty()) return std::nullopt;
  const FbxAnimationCurveNode* slots[3] = {};  // translation, rotation, scale; the last of each wins
  for (Handle<FbxComponent> handle : model.animation_curve_nodes) {
    const FbxAnimationCurveNode* node = scene.get<FbxAnimationCurveNode>(handle);
    if (!node) continue;
    switch (node->actual_type) {
      case FbxAnimationCurveNodeType::Translation:
        slots[0] = node;
        break;
      case FbxAnimationCurveNodeType::Rotation:
        slots[1] = node;
        break;
      case FbxAnimationCurveNodeType::Scale:
        slots[2] = node;
        break;
      case FbxAnimationCurveNodeType::Unknown:
        break;
    }
  }
  FbxTrackCurves out;
  // Converted up front, since the rest values are written to the curves unscaled.
  const Vector3 rest_rotation = model.rotation * CURVE_DEG_TO_RAD;
  struct Track {
    const FbxAnimationCurveNode* node;
    Vector3 defaults;
    float factor;
    // Refers into the result, so filling a Track fills the matching member of out.
    std::array<Curve, 3>& curves;
  };
  for (const Track& track : {Track{slots[0], model.translation, 1.0f, out.position},
                             Track{slots[1], rest_rotation, CURVE_DEG_TO_RAD, out.rotation},
                             Track{slots[2], model.scale, 1.0f, out.scale}}) {
    if (track.node) fill(scene, *track.node, track.defaults, track.factor, track.curves);
    else add_constant_keys(track.curves, track.defaults);
  }
  return out;
}

}  // namespace tesmo
