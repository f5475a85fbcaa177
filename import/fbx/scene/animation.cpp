/*
 * Reads the records of animation curves, curve nodes, skin clusters and blend-shape channels into
 * plain structs. Each reader looks up named records below its object, converts their values and
 * returns a text at the first required piece that does not read. The handles to other objects (a
 * curve, a bone, a shape) stay empty here; they are set when the scene links its connections,
 * which is also when set_curve comes into use.
 */
#include "import/fbx/scene/animation.hpp"

namespace tesmo {
namespace {

// Two searches: the named record first, then the first "a" below it, whose attributes are the
// elements.
Result<const FbxNode*, std::string> find_array_record(const FbxDocument& document, Handle<FbxNode> start,
                                                      std::string_view name) {
  Handle<FbxNode> holder = TESMO_TRY(FbxNode::find_child_handle_by_name(document, start, name));
  return FbxNode::find_child_by_name(document, holder, "a");
}

}  // namespace

Handle<FbxComponent> FbxAnimationCurveNode::curve(std::string_view name) const {
  for (const auto& [curve_name, handle] : curves)
    if (curve_name == name) return handle;
  return {};
}

// Replacing in place keeps the entry's position: setting "d|X", "d|Y" and "d|X" again leaves two
// entries, "d|X" first with the later curve.
void FbxAnimationCurveNode::set_curve(std::string name, Handle<FbxComponent> curve) {
  for (auto& [curve_name, handle] : curves) {
    if (curve_name == name) {
      handle = curve;
      return;
    }
  }
  curves.emplace_back(std::move(name), curve);
}

Result<FbxAnimationCurve, std::string> read_animation_curve(const FbxDocument& document, Handle<FbxNode> curve) {
  const FbxNode* times = TESMO_TRY(find_array_record(document, curve, "KeyTime"));
  const FbxNode* values = TESMO_TRY(find_array_record(document, curve, "KeyValueFloat"));
  // Equal counts let one index walk both lists below. Two empty lists pass and give a curve
  // without keys.
  if (times->attributes.size() != values->attributes.size())
    return Err{std::string("FBX: Animation curve contains wrong key data!")};
  FbxAnimationCurve out;
  out.keys.reserve(times->attributes.size());
  for (size_t i = 0; i < times->attributes.size(); ++i) {
    // 23093079000 ticks, half of FBX_TICKS_PER_SECOND, become about 0.5 seconds.
    const int64_t ticks = TESMO_TRY(times->attributes[i].as_i64());
    const float value = TESMO_TRY(values->attributes[i].as_f32());
    // In doubles first: a tick count of a long animation has more digits than a float keeps.
    out.keys.push_back({float(double(ticks) * FBX_SECONDS_PER_TICK), value});
  }
  return out;
}

Result<FbxAnimationCurveNode, std::string> read_animation_curve_node(const FbxDocument& document,
                                                                     Handle<FbxNode> node) {
  const FbxAttribute* name = TESMO_TRY(FbxNode::get(document, node).get_attrib(1));
  // Binary files store "T\0\1AnimCurveNode", which the string reading cuts to "T".
  const std::string text = name->as_string();
  // Any other name is no error: the type stays Unknown.
  FbxAnimationCurveNode out;
  if (text == "AnimCurveNode::T" || text == "T")
    out.actual_type = FbxAnimationCurveNodeType::Translation;
  else if (text == "AnimCurveNode::R" || text == "R")
    out.actual_type = FbxAnimationCurveNodeType::Rotation;
  else if (text == "AnimCurveNode::S" || text == "S")
    out.actual_type = FbxAnimationCurveNodeType::Scale;
  return out;
}

Result<FbxSubDeformer, std::string> read_cluster(const FbxDocument& document, Handle<FbxNode> cluster) {
  FbxSubDeformer out;
  const FbxNode* transform = TESMO_TRY(find_array_record(document, cluster, "Transform"));
  if (transform->attributes.size() != 16)
    return Err{"FBX: Wrong transform size! Expect 16, got " + std::to_string(transform->attributes.size())};
  // Value 13 lands in transform[3][1], the second entry of the last column.
  for (size_t i = 0; i < 16; ++i)
    out.transform[int(i / 4)][int(i % 4)] = float(TESMO_TRY(transform->attributes[i].as_f64()));

  // Only a missing "Indexes" record is accepted, and the transform read above is still returned.
  // Once the record is there, its array and a "Weights" array of the same length are required.
  auto indexes_holder = FbxNode::find_child_handle_by_name(document, cluster, "Indexes");
  if (indexes_holder.is_err()) return out;  // a bone that moves no vertex
  const FbxNode* indexes = TESMO_TRY(FbxNode::find_child_by_name(document, *indexes_holder, "a"));
  const FbxNode* weights = TESMO_TRY(find_array_record(document, cluster, "Weights"));
  if (indexes->attributes.size() != weights->attributes.size())
    return Err{std::string("invalid cluster, weights count does not match index count")};
  out.weights.reserve(indexes->attributes.size());
  for (size_t i = 0; i < indexes->attributes.size(); ++i) {
    const int32_t index = TESMO_TRY(indexes->attributes[i].as_i32());
    const double weight = TESMO_TRY(weights->attributes[i].as_f64());
    out.weights.emplace_back(index, float(weight));
  }
  return out;
}

Result<FbxBlendShapeChannel, std::string> read_blend_shape_channel(const FbxDocument& document,
                                                                   Handle<FbxNode> channel) {
  FbxBlendShapeChannel out;
  // A missing or unreadable percentage leaves the full weight.
  if (auto percent = FbxNode::find_child_by_name(document, channel, "DeformPercent"); percent.is_ok())
    if (auto attribute = (*percent)->get_attrib(0); attribute.is_ok())
      if (auto value = (*attribute)->as_f32(); value.is_ok()) out.deform_percent = *value;
  // Unlike the percentage, the name is required: a record with fewer than two attributes fails.
  const FbxAttribute* name = TESMO_TRY(FbxNode::get(document, channel).get_attrib(1));
  out.name = name->as_string();
  // "SubDeformer::Smile" becomes "Smile"; a name without the prefix stays whole.
  constexpr std::string_view PREFIX = "SubDeformer::";
  if (out.name.starts_with(PREFIX)) out.name.erase(0, PREFIX.size());
  return out;
}

}  // namespace tesmo
