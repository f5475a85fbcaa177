// How a context places its sources: Default (gain and panning) or HrtfRenderer (convolution with
// responses sampled from an HRIR sphere), and the distance models both use.
#pragma once

#include <optional>
#include <span>
#include <variant>

#include "core/math/types.hpp"
#include "resource/resource.hpp"
#include "sound/hrtf.hpp"
#include "sound/source.hpp"

namespace tesmo {

// "Rotation basis's side-vector defines ear axis where -X is for left ear and +X for right. Look
// vector (Z+) defines "face" of the listener."
struct SoundListener {
  Matrix3 basis{1.0f};  // columns: side (towards the right ear), up, look
  Vector3 position{0.0f};
};

enum class DistanceModel : uint32_t { None = 0, InverseDistance = 1, LinearDistance = 2, ExponentDistance = 3 };

// The source's gain for its distance from the listener. The distance is clamped to
// [radius, max(radius, max_distance)]; a result that is not finite counts as 0.
float distance_gain(const SoundSource& source, const SoundListener& listener, DistanceModel model);

using HrirSphereResource = Resource<HrirSphereResourceData>;

inline constexpr size_t HRTF_INTERPOLATION_STEPS = 4;
inline constexpr size_t HRTF_BLOCK_LENGTH = 513;

struct HrtfRenderer {
  std::optional<HrirSphereResource> hrir_resource;
  std::optional<HrtfProcessor> processor;  // built on the first render after the sphere loaded

  HrtfRenderer() = default;
  explicit HrtfRenderer(HrirSphereResource resource) : hrir_resource(std::move(resource)) {}
};

struct DefaultRenderer {};

using SoundRenderer = std::variant<DefaultRenderer, HrtfRenderer>;

// Adds the gains ramped from the source's last gains over the frames (stopping one step short
// of the new ones) and stores the new gains as the last ones.
void mix_with_gain_ramp(SoundSource& source, float left_gain, float right_gain, std::span<StereoFrame> out);

// Adds the source's frame_samples, placed, into the bus buffer. A source whose pitch, gains or
// direction are not all finite numbers is left out of the block: false, nothing added. (Buffers
// hold finite samples only: see zero_non_finite.) Its gain, spatial blend, panning and distance
// gain are held in their ranges (see limits.hpp).
bool render_source(SoundRenderer& renderer, SoundSource& source, const SoundListener& listener,
                   DistanceModel model, std::span<StereoFrame> out);

}  // namespace tesmo
