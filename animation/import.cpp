/*
 * Turns the channels a model importer has read into Animation objects and puts them in a player. A
 * source channel becomes one track record, or one per morph target, with a separate key list for
 * each component, and the lists are then simplified. Targets that stay at the node's current value
 * are dropped after all sources are read, because that is decided across animations. What remains
 * is converted to curves with a value binding. The order matters: the test for still targets
 * accepts single-key lists only, and simplification is what reduces a flat curve to one key.
 */
#include "animation/import.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <tuple>
#include <utility>

#include "animation/nodes/animation_player.hpp"
#include "core/log.hpp"
#include "scene/graph/graph.hpp"
#include "scene/mesh/mesh.hpp"

namespace tesmo {

namespace {

constexpr float INF = std::numeric_limits<float>::infinity();

size_t component_count(ImportedChannelPath path) {
  switch (path) {
    case ImportedChannelPath::Translation:
    case ImportedChannelPath::Scale:
    case ImportedChannelPath::EulerRotation:
      return 3;
    case ImportedChannelPath::Rotation:
      return 4;
    case ImportedChannelPath::Weights:
      return 1;
  }
  return 1;
}

// One tolerance serves two steps: it is the allowed error when keys are simplified and the allowed
// distance from the node's value in is_static. It is in the units of the finished keys, so for
// weights it applies to percentages. An infinite max_step turns off the second pass of
// simplify_keys.
struct TargetLimits {
  float tolerance;
  float max_step;
};

TargetLimits limits_of(ImportedChannelPath path) {
  switch (path) {
    case ImportedChannelPath::Translation: return {0.001f, INF};
    case ImportedChannelPath::Rotation: return {0.017453292f, 0.7853982f};
    case ImportedChannelPath::EulerRotation: return {0.017453292f, 0.7853982f};
    case ImportedChannelPath::Scale: return {0.1f, INF};
    case ImportedChannelPath::Weights: return {0.001f, INF};
  }
  return {0.001f, INF};
}

CurveKeyKind kind_of(ImportedInterpolation interpolation, float in_tangent, float out_tangent) {
  switch (interpolation) {
    case ImportedInterpolation::Step: return CurveKeyKind::Constant{};
    case ImportedInterpolation::Linear: return CurveKeyKind::Linear{};
    case ImportedInterpolation::CubicSpline: return CurveKeyKind::Cubic{in_tangent, out_tangent};
  }
  return CurveKeyKind::Linear{};
}

// Element e of a walk over `values`: a vector element is `width` floats, one after the other; a
// morph weight walks the values with a stride of the target count, from its own index. Only
// elements that lie wholly inside the values count.
struct OutputWalk {
  const std::vector<float>& values;
  size_t width;   // floats per element
  size_t stride;  // floats from one element to the next
  size_t offset;  // the first float of element 0
  size_t count() const {
    // Checked before the subtraction below, which is unsigned and would wrap round on a short
    // array. For weight 1 of 2 targets over 6 values the count is (6 - 1 - 1) / 2 + 1 = 3, the
    // floats at 1, 3 and 5. The stride is never 0, since a channel with no morph targets makes no
    // walk.
    if (values.size() < offset + width) return 0;
    return (values.size() - offset - width) / stride + 1;
  }
  float at(size_t element, size_t component) const { return values[offset + element * stride + component]; }
};

// Keys of one component list: times and elements paired until either runs out; a cubic key takes
// three elements (in-tangent, value, out-tangent).
std::vector<CurveKey> read_keys(const ImportedChannelSource& source, const OutputWalk& walk, size_t component,
                                float scale) {
  const bool cubic = source.interpolation == ImportedInterpolation::CubicSpline;
  const size_t elements = walk.count();
  const size_t available = cubic ? elements / 3 : elements;
  const size_t n = std::min(source.times.size(), available);
  std::vector<CurveKey> keys;
  keys.reserve(n);
  for (size_t k = 0; k < n; ++k) {
    if (cubic) {
      // The tangents take the same scale as the value, or a weight's slope would not fit its
      // percentage. For a 3-float vector, key 1 reads elements 3, 4 and 5, which start at floats
      // 9, 12 and 15.
      const float in = walk.at(3 * k, component) * scale;
      const float value = walk.at(3 * k + 1, component) * scale;
      const float out = walk.at(3 * k + 2, component) * scale;
      keys.emplace_back(source.times[k], value, kind_of(source.interpolation, in, out));
    } else {
      keys.emplace_back(source.times[k], walk.at(k, component) * scale, kind_of(source.interpolation, 0, 0));
    }
  }
  return keys;
}

// The channel records of one source channel (a weights channel makes one per morph target).
std::vector<ImportedChannelTrack> read_channel(const ImportedChannelSource& source) {
  std::vector<ImportedChannelTrack> out;
  if (source.path == ImportedChannelPath::Weights) {
    const size_t targets = source.morph_target_count;
    for (size_t i = 0; i < targets; ++i) {
      ImportedChannelTrack track(source.path, source.node, i);
      // The engine keeps blend-shape weights as percentages.
      track.component_keys[0] = read_keys(source, OutputWalk{source.values, 1, targets, i}, 0, 100.0f);
      out.push_back(std::move(track));
    }
    return out;
  }
  const size_t components = component_count(source.path);
  ImportedChannelTrack track(source.path, source.node);
  for (size_t c = 0; c < components; ++c) {
    // Ready-made curves take precedence over the flat values. With fewer curves than components
    // the remaining lists stay empty, and such a record does not count as still, as is_static asks
    // for one key in each list.
    if (!source.curves.empty()) {
      if (c < source.curves.size()) track.component_keys[c] = source.curves[c].keys;
    } else {
      track.component_keys[c] = read_keys(source, OutputWalk{source.values, components, components, 0}, c, 1.0f);
    }
  }
  out.push_back(std::move(track));
  return out;
}

struct ImportedAnimation {
  std::vector<ImportedChannelTrack> channels;
  std::string name;
  float duration = 0.0f;
  bool keep_keys = false;
};

using TargetKey = std::tuple<uint8_t, uint64_t, uint32_t, uint32_t>;

// The morph index is set to 0 for other targets, so two records for the same node's position
// compare equal whatever index they carry. The generation keeps a reused node slot apart from its
// former occupant.
TargetKey key_of(const ImportedChannelTrack& track) {
  const uint64_t morph = track.target == ImportedChannelPath::Weights ? track.morph_target : 0;
  return {static_cast<uint8_t>(track.target), morph, track.node.index, track.node.generation};
}

// The node's current value of the target, when the node has one.
std::optional<std::vector<float>> rest_value(const ImportedChannelTrack& track, const Graph& graph) {
  const NodeInterface* node = graph.try_node(track.node);
  if (!node) return std::nullopt;
  const Transform& transform = node->base().local_transform();
  switch (track.target) {
    case ImportedChannelPath::Translation: {
      const Vector3 p = *transform.position();
      return std::vector<float>{p.x, p.y, p.z};
    }
    case ImportedChannelPath::Rotation: {
      const UnitQuaternion q = *transform.rotation();
      return std::vector<float>{q.x, q.y, q.z, q.w};
    }
    case ImportedChannelPath::Scale: {
      const Vector3 s = *transform.scale();
      return std::vector<float>{s.x, s.y, s.z};
    }
    case ImportedChannelPath::Weights: {
      const Mesh* mesh = node->component<Mesh>();
      if (!mesh || mesh->blend_shapes().size() <= track.morph_target) return std::nullopt;
      return std::vector<float>{mesh->blend_shapes()[track.morph_target].weight};
    }
    case ImportedChannelPath::EulerRotation:
      // One rotation has many angle triples: angles that differ from the node's need not turn it.
      return std::nullopt;
  }
  return std::nullopt;
}

bool is_static(const ImportedChannelTrack& track, const std::vector<float>& rest) {
  const float tolerance = limits_of(track.target).tolerance;
  for (size_t c = 0; c < track.component_keys.size(); ++c) {
    const std::vector<CurveKey>& keys = track.component_keys[c];
    if (keys.size() != 1 || c >= rest.size()) return false;
    // Written as a negated <= so that a NaN key or rest value fails the test and the track stays.
    if (!(std::fabs(keys[0].value - rest[c]) <= tolerance)) return false;
  }
  return true;
}

// Removes every target that each animation having it holds still at the node's current value.
void remove_static_targets(std::vector<ImportedAnimation>& animations, const Graph& graph) {
  // emplace keeps the first channel seen for a target; any of them would do for looking up the
  // rest value, which depends on the key alone. The pointers lead into the channel vectors, so
  // nothing may be erased from these until the loop over targets is done.
  std::map<TargetKey, const ImportedChannelTrack*> targets;
  for (const ImportedAnimation& animation : animations)
    for (const ImportedChannelTrack& channel : animation.channels) targets.emplace(key_of(channel), &channel);

  std::vector<TargetKey> removed;
  for (const auto& [key, sample] : targets) {
    std::optional<std::vector<float>> rest = rest_value(*sample, graph);
    if (!rest) continue;
    // A target that one animation moves stays in the others too. If A holds an arm at rest and B
    // raises it, both keep the track, so A still states where the arm belongs.
    bool still_everywhere = true;
    for (const ImportedAnimation& animation : animations) {
      // The first channel of the target in each animation decides for that animation; one whose
      // keys stand as made keeps the target in every animation.
      for (const ImportedChannelTrack& channel : animation.channels) {
        if (key_of(channel) != key) continue;
        still_everywhere = still_everywhere && !animation.keep_keys && is_static(channel, *rest);
        break;
      }
    }
    if (still_everywhere) removed.push_back(key);
  }
  for (ImportedAnimation& animation : animations) {
    std::erase_if(animation.channels, [&](const ImportedChannelTrack& channel) {
      return std::find(removed.begin(), removed.end(), key_of(channel)) != removed.end();
    });
  }
}

// The defaults describe a translation, so that case changes nothing and Scale replaces just the
// binding. Both rotation forms share a binding but differ in curves: four quaternion components
// against three angles in radians.
Track track_of(const ImportedChannelTrack& channel) {
  TrackValueKind kind = TrackValueKind::Vector3;
  ValueBinding binding = position_binding();
  switch (channel.target) {
    case ImportedChannelPath::Translation: break;
    case ImportedChannelPath::Rotation:
      kind = TrackValueKind::UnitQuaternion;
      binding = rotation_binding();
      break;
    case ImportedChannelPath::EulerRotation:
      kind = TrackValueKind::UnitQuaternionEuler;
      binding = rotation_binding();
      break;
    case ImportedChannelPath::Scale:
      binding = scale_binding();
      break;
    case ImportedChannelPath::Weights:
      kind = TrackValueKind::Real;
      binding = property_binding(ImmutableString("blend_shapes[" + std::to_string(channel.morph_target) + "].weight"),
                                 ValueType::F32);
      break;
  }
  TrackDataContainer container(kind);
  for (size_t c = 0; c < container.curves.size() && c < channel.component_keys.size(); ++c)
    container.curves[c] = Curve::from_keys(channel.component_keys[c]);
  return Track(std::move(container), std::move(binding));
}

}  // namespace

ImportedChannelTrack::ImportedChannelTrack(ImportedChannelPath path, Handle<Node> handle, uint64_t morph_index)
    : target(path), morph_target(morph_index), node(handle), component_keys(component_count(path)) {}

std::vector<CurveKey> simplify_keys(std::span<const CurveKey> keys, float epsilon, float max_step) {
  const size_t n = keys.size();
  if (n == 0) return {};
  std::vector<bool> keep(n, false);
  keep[0] = true;
  keep[n - 1] = true;

  // Splits at the key farthest from the chord, measured in value at the key's own location. An
  // explicit stack, so a long run of keys cannot exhaust the call stack.
  std::vector<std::pair<size_t, size_t>> spans{{0, n - 1}};
  while (!spans.empty()) {
    const auto [first, last] = spans.back();
    spans.pop_back();
    if (last <= first + 1) continue;
    const float x0 = keys[first].location, y0 = keys[first].value;
    // The chord from first to last gives the value expected at each key. With values 0, 5, 0 at 0,
    // 1, 2 the slope is 0, key 1 lies 5 away and becomes the split.
    const float slope = (keys[last].value - y0) / (keys[last].location - x0);
    std::optional<size_t> split;
    float best = 0.0f;
    for (size_t k = first + 1; k < last; ++k) {
      const float distance = std::fabs(keys[k].value - ((keys[k].location - x0) * slope + y0));
      if (distance > best) {
        best = distance;
        split = k;
      }
    }
    if (!split || epsilon > best) continue;
    keep[*split] = true;
    spans.emplace_back(*split, last);
    spans.emplace_back(first, *split);
  }

  // Second pass, for long steady runs that the chord test thins out to their ends. With values 0,
  // 0.5, 1, 1.5 on a line and a max_step of 0.785, 1 is too far from 0, so 0.5 is kept; 1.5 is too
  // far from 0.5, so 1 is kept.
  if (!std::isinf(max_step) && n >= 3) {
    size_t j = 1;
    while (j < n - 1) {
      if (keep[j]) {
        ++j;
        continue;
      }
      // keys[j - 1] is always a kept key: the loop starts after key 0, and each round ends just
      // behind a key that was kept.
      const float reference = keys[j - 1].value;
      size_t stop = n - 1;
      for (size_t k = j; k < n; ++k) {
        if (std::fabs(keys[k].value - reference) > max_step) {
          // The key before the one that went too far is kept, as it still lies within reach of the
          // reference. If the very first key of the run is already too far, there is none before
          // it to keep, so that key itself is.
          stop = k == j ? j : k - 1;
          keep[stop] = true;
          break;
        }
        if (keep[k]) {
          stop = k;
          break;
        }
      }
      j = stop + 1;
    }
  }

  std::vector<CurveKey> out;
  for (size_t i = 0; i < n; ++i)
    if (keep[i]) out.push_back(keys[i]);
  // A flat curve is left with its two end keys; dropping the second gives the single key that
  // is_static looks for.
  if (out.size() == 2 && epsilon > std::fabs(out[0].value - out[1].value)) out.pop_back();
  return out;
}

std::vector<Animation> import_animations(std::span<const ImportedAnimationSource> sources, const Graph& graph) {
  std::vector<ImportedAnimation> imported;
  for (size_t a = 0; a < sources.size(); ++a) {
    const ImportedAnimationSource& source = sources[a];
    if (!source.readable) {
      Log::err("Failed to import animation: " + (source.name ? *source.name : std::string("[Unnamed]")));
      continue;
    }
    ImportedAnimation animation;
    // The number is the index among all sources, so an unnamed animation after one unreadable
    // source is called "Animation 1".
    animation.name = source.name ? *source.name : "Animation " + std::to_string(a);
    animation.keep_keys = source.keep_keys;
    if (!source.channels.empty()) {
      float duration = -INF;
      for (const ImportedChannelSource& channel : source.channels) duration = std::max(duration, channel.input_max.value_or(0.0f));
      // A slice must not be reversed: an animation whose every input ends before 0 gets 0 to 0.
      animation.duration = std::max(duration, 0.0f);
    }
    for (const ImportedChannelSource& channel : source.channels) {
      for (ImportedChannelTrack& track : read_channel(channel)) {
        const TargetLimits limits = limits_of(track.target);
        if (!source.keep_keys)
          for (std::vector<CurveKey>& keys : track.component_keys)
            keys = simplify_keys(keys, limits.tolerance, limits.max_step);
        animation.channels.push_back(std::move(track));
      }
    }
    imported.push_back(std::move(animation));
  }

  remove_static_targets(imported, graph);

  std::vector<Animation> out;
  out.reserve(imported.size());
  for (ImportedAnimation& source : imported) {
    Animation animation;
    animation.set_name(source.name);
    (void)animation.set_time_slice(Range<float>{0.0f, source.duration});
    for (const ImportedChannelTrack& channel : source.channels)
      animation.add_track_with_binding(TrackBinding{true, channel.node}, track_of(channel));
    out.push_back(std::move(animation));
  }
  return out;
}

std::optional<Handle<Node>> add_imported_animation_player(Graph& graph, std::vector<Animation> animations) {
  if (animations.empty()) return std::nullopt;
  AnimationContainer container;
  for (Animation& animation : animations) container.add(std::move(animation));
  AnimationPlayerBuilder builder(BaseBuilder().with_name("AnimationPlayer"));
  builder.with_animations(std::move(container)).with_auto_apply(true);
  return std::move(builder).build(graph);
}

// The handle of the player is discarded; a caller that needs it has to run the two steps itself.
void add_imported_animations(std::vector<ImportedAnimationSource> sources, Graph& graph) {
  (void)add_imported_animation_player(graph, import_animations(sources, graph));
}

}  // namespace tesmo
