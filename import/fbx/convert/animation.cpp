// The models' animation curves as one imported animation.
#include "import/fbx/convert/convert.hpp"
#include "import/fbx/track_curves.hpp"

namespace tesmo {
namespace {

ImportedChannelSource channel_of(Handle<Node> node, ImportedChannelPath path, std::array<Curve, 3>& curves,
                                 float latest_key) {
  ImportedChannelSource channel;
  channel.node = node;
  channel.path = path;
  channel.curves.assign(std::make_move_iterator(curves.begin()), std::make_move_iterator(curves.end()));
  // The animation's slice ends at the latest key of any model.
  channel.input_max = latest_key;
  return channel;
}

}  // namespace

std::vector<ImportedAnimationSource> fbx_animation_sources(
    const FbxScene& fbx, std::span<const std::pair<const FbxModel*, Handle<Node>>> models) {
  ImportedAnimationSource animation;
  animation.name = "Animation";
  // Every animated model gets all three tracks, rest values included, keyed as the file keys them.
  animation.keep_keys = true;
  for (const auto& [model, node] : models) {
    std::optional<FbxTrackCurves> curves = fbx_model_track_curves(fbx, *model);
    if (!curves) continue;
    const float latest = curves->last_key_time();
    animation.channels.push_back(channel_of(node, ImportedChannelPath::Translation, curves->position, latest));
    animation.channels.push_back(channel_of(node, ImportedChannelPath::EulerRotation, curves->rotation, latest));
    animation.channels.push_back(channel_of(node, ImportedChannelPath::Scale, curves->scale, latest));
  }
  if (animation.channels.empty()) return {};
  std::vector<ImportedAnimationSource> out;
  out.push_back(std::move(animation));
  return out;
}

}  // namespace tesmo
