// The objects that animate or deform geometry: animation curves and the curve nodes that say
// which transform channel they drive, skin deformers with their clusters, and blend-shape
// deformers with their channels. Connections (scene.hpp) link them; this reads each one's data.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/math/types.hpp"
#include "core/pool/handle.hpp"
#include "import/fbx/document/document.hpp"

namespace tesmo {

struct FbxComponent;

// FBX time counts this many ticks in one second.
inline constexpr int64_t FBX_TICKS_PER_SECOND = 46186158000;
inline constexpr double FBX_SECONDS_PER_TICK = 2.165150866196751e-11;

struct FbxTimeValuePair {
  float time = 0.0f;  // seconds
  float value = 0.0f;
  bool operator==(const FbxTimeValuePair&) const = default;
};

struct FbxAnimationCurve {
  std::vector<FbxTimeValuePair> keys;  // in file order
};

enum class FbxAnimationCurveNodeType : uint8_t { Unknown, Translation, Rotation, Scale };

struct FbxAnimationCurveNode {
  FbxAnimationCurveNodeType actual_type = FbxAnimationCurveNodeType::Unknown;
  // The connection's property name ("d|X") -> the curve; a later curve of the same name
  // replaces the earlier one. Kept in the order the names first came.
  std::vector<std::pair<std::string, Handle<FbxComponent>>> curves;

  // The curve connected under `name`, or none.
  Handle<FbxComponent> curve(std::string_view name) const;
  void set_curve(std::string name, Handle<FbxComponent> curve);
};

// A skin (its clusters) or a blend shape (its channels).
struct FbxDeformer {
  std::vector<Handle<FbxComponent>> subdeformers;  // filled by connections
};

// A skin cluster: the control points one bone moves, and the bone's bind transform.
struct FbxSubDeformer {
  std::vector<std::pair<int32_t, float>> weights;  // (control point, weight)
  Handle<FbxComponent> model;                      // the bone, set by a connection
  Matrix4 transform{1.0f};                         // the file's 16 values, column by column
};

struct FbxBlendShapeChannel {
  std::string name;
  Handle<FbxComponent> geometry;  // the ShapeGeometry, set by a connection
  float deform_percent = 100.0f;
};

// Each gives its object or a failure text (the scene wraps it into a Custom error).
Result<FbxAnimationCurve, std::string> read_animation_curve(const FbxDocument& document, Handle<FbxNode> curve);
Result<FbxAnimationCurveNode, std::string> read_animation_curve_node(const FbxDocument& document,
                                                                     Handle<FbxNode> node);
Result<FbxSubDeformer, std::string> read_cluster(const FbxDocument& document, Handle<FbxNode> cluster);
Result<FbxBlendShapeChannel, std::string> read_blend_shape_channel(const FbxDocument& document,
                                                                   Handle<FbxNode> channel);

}  // namespace tesmo
