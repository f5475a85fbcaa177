// The glTF side of the animation import: each channel's key times and output elements read into
// plain arrays. What they become is the animation step's business.
#include <optional>

#include "import/gltf/accessor.hpp"
#include "import/gltf/steps.hpp"

namespace tesmo {

namespace {

// Maps the path names glTF uses to the import's own; a name outside the four gives none, which
// makes read_channel fail.
std::optional<ImportedChannelPath> path_of(const std::string& path) {
  if (path == "translation") return ImportedChannelPath::Translation;
  if (path == "rotation") return ImportedChannelPath::Rotation;
  if (path == "scale") return ImportedChannelPath::Scale;
  if (path == "weights") return ImportedChannelPath::Weights;
  return std::nullopt;
}

// Names other than STEP and CUBICSPLINE count as linear.
ImportedInterpolation interpolation_of(const std::string& interpolation) {
  if (interpolation == "STEP") return ImportedInterpolation::Step;
  if (interpolation == "CUBICSPLINE") return ImportedInterpolation::CubicSpline;
  return ImportedInterpolation::Linear;
}

// Taken from the mesh's first primitive only. A node without a mesh, or a mesh without primitives,
// gives 0. The node index must be valid for the document.
uint32_t morph_target_count(const gltf::Document& d, uint32_t node) {
  const std::optional<uint32_t> mesh = d.nodes[node].mesh;
  if (!mesh || *mesh >= d.meshes.size() || d.meshes[*mesh].primitives.empty()) return 0;
  return static_cast<uint32_t>(d.meshes[*mesh].primitives[0].targets.size());
}

// The accessor's elements, when it is of the accessor type the reader needs and its data can be
// reached; every component in turn.
template <class Element, size_t N>
std::optional<std::vector<float>> read_all(const gltf::Document& d, uint32_t accessor, const gltf::BufferData& data,
                                           gltf::ReadKind kind, gltf::AccessorType type) {
  // The reader checks the component type but not the accessor type, so a mismatch is caught here:
  // reading a VEC2 accessor as Vec4 would take four components where the file has two.
  if (accessor >= d.accessors.size() || d.accessors[accessor].type != type) return std::nullopt;
  std::optional<gltf::AccessorReader> reader = gltf::AccessorReader::open(d, accessor, data, kind);
  if (!reader) return std::nullopt;
  std::vector<float> out;
  // One flat array for all components: 10 elements of Vec3 reserve 30 floats.
  out.reserve(size_t{reader->count()} * N);
  Element e;
  while (reader->next(e)) {
    // A scalar element is a plain float and cannot be indexed, hence the separate branch.
    if constexpr (N == 1) {
      out.push_back(e);
    } else {
      for (size_t c = 0; c < N; ++c) out.push_back(e[static_cast<int>(c)]);
    }
  }
  return out;
}

std::optional<std::vector<float>> read_output(const gltf::Document& d, uint32_t accessor, const gltf::BufferData& data,
                                              ImportedChannelPath path) {
  // The values stay in accessor order. For cubic splines glTF stores three elements per key
  // (in-tangent, value, out-tangent), and they are passed on that way, not split here.
  switch (path) {
    case ImportedChannelPath::Translation:
    case ImportedChannelPath::Scale:
      // Vec3 reads any component type as f32, so the type is checked here.
      if (accessor >= d.accessors.size() || d.accessors[accessor].component_type != gltf::ComponentType::Float)
        return std::nullopt;
      return read_all<Vector3, 3>(d, accessor, data, gltf::ReadKind::Vec3, gltf::AccessorType::Vec3);
    case ImportedChannelPath::Rotation:
      // The Rotation kind also takes normalised integers, which come out as floats between -1 and
      // 1.
      return read_all<Vector4, 4>(d, accessor, data, gltf::ReadKind::Rotation, gltf::AccessorType::Vec4);
    case ImportedChannelPath::Weights:
      return read_all<float, 1>(d, accessor, data, gltf::ReadKind::MorphWeight, gltf::AccessorType::Scalar);
    case ImportedChannelPath::EulerRotation:
      break;  // not a glTF path
  }
  return std::nullopt;
}

// The channel as read, none when it makes its animation fail, or a channel with no node when it
// drives nothing.
std::optional<ImportedChannelSource> read_channel(const gltf::Document& d, const gltf::Animation& animation,
                                                  const gltf::AnimationChannel& channel, const gltf::BufferData& data,
                                                  std::span<const ImportedNode> nodes) {
  ImportedChannelSource out;
  // A channel without a target node is not an error; the caller drops it by testing the same
  // field.
  if (!channel.node) return out;
  if (*channel.node >= nodes.size() || channel.sampler >= animation.samplers.size()) return std::nullopt;
  const std::optional<ImportedChannelPath> path = path_of(channel.path);
  if (!path) return std::nullopt;
  const gltf::AnimationSampler& sampler = animation.samplers[channel.sampler];
  // The list is indexed by the glTF node index, so nodes must be in document order.
  out.node = nodes[*channel.node].handle;
  out.path = *path;
  out.interpolation = interpolation_of(sampler.interpolation);
  // Key times have to be float scalars; the Time kind refuses other component types.
  std::optional<std::vector<float>> times =
      read_all<float, 1>(d, sampler.input, data, gltf::ReadKind::Time, gltf::AccessorType::Scalar);
  std::optional<std::vector<float>> values = read_output(d, sampler.output, data, *path);
  // Times and values are needed together; the number of keys is not compared with the number of
  // values here.
  if (!times || !values) return std::nullopt;
  out.times = std::move(*times);
  out.values = std::move(*values);
  if (*path == ImportedChannelPath::Weights) out.morph_target_count = morph_target_count(d, *channel.node);
  // The index is in range at this point, since read_all gives none for an input past the accessor
  // list.
  out.input_max = d.accessors[sampler.input].max_first;
  return out;
}

}  // namespace

// Gives one entry per animation in document order, including those that could not be read, so
// positions in the result match positions in the document.
std::vector<ImportedAnimationSource> read_animation_sources(const gltf::Document& d, const gltf::BufferData& data,
                                                            std::span<const ImportedNode> nodes) {
  std::vector<ImportedAnimationSource> out;
  out.reserve(d.animations.size());
  for (const gltf::Animation& animation : d.animations) {
    ImportedAnimationSource source;
    source.name = animation.name;
    for (const gltf::AnimationChannel& channel : animation.channels) {
      std::optional<ImportedChannelSource> read = read_channel(d, animation, channel, data, nodes);
      if (!read) {
        // One failing channel discards the whole animation: the channels read so far are cleared,
        // and the entry stays with its name and readable set to false.
        source.readable = false;
        source.channels.clear();
        break;
      }
      // A channel with no node drives nothing and is left out without failing the animation.
      if (channel.node) source.channels.push_back(std::move(*read));
    }
    out.push_back(std::move(source));
  }
  return out;
}

}  // namespace tesmo
