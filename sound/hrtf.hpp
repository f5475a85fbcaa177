// Head-related impulse responses: the ".hrir" sphere file, the resource that holds a sphere, and
// the convolver that places a source by the responses sampled in its direction.
//
// Sphere positions are listener-space directions towards the sound (x to the right ear, y up,
// z ahead), as tools/sofa2hrir writes them.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/math/types.hpp"
#include "core/result.hpp"
#include "resource/data.hpp"
#include "sound/source.hpp"

namespace tesmo {

struct HrirError {
  enum class Kind : uint8_t { InvalidFileFormat, InvalidLength, Io };
  Kind kind = Kind::InvalidFileFormat;
  std::string detail;  // what exactly was wrong, for the log

  std::string to_string() const;
  std::string debug_text() const;
};

struct HrirPoint {
  Vector3 position{0.0f};
  std::vector<float> left;
  std::vector<float> right;
};

struct HrirSphere {
  uint32_t sample_rate = 0;
  uint32_t length = 0;  // samples per response
  std::vector<HrirPoint> points;
  std::vector<uint32_t> indices;  // triangles, three indices each

  // The longest response a file may hold; longer ones are refused as an invalid length.
  static constexpr uint32_t MAX_LENGTH = 16384;

  // Reads a ".hrir" file; responses are resampled to device_rate when the file's rate differs.
  // Every count and index is checked against the bytes that are really there.
  static Result<HrirSphere, HrirError> from_bytes(std::span<const uint8_t> bytes, uint32_t device_rate);
  std::vector<uint8_t> to_bytes() const;
};

class HrirSphereResourceData final : public ResourceData {
 public:
  static constexpr Uuid TYPE_UUID = Uuid::from_u128(0xc92a0fa30ed349a9ull, 0xbe448f06271c6be2ull);
  static constexpr std::string_view TYPE_NAME = "tesmo_sound::renderer::hrtf::HrirSphereResourceData";

  HrirSphereResourceData() = default;
  explicit HrirSphereResourceData(HrirSphere sphere) : hrir_sphere(std::move(sphere)) {}

  std::string debug_text() const override { return "HrirSphereResourceData"; }
  VisitResult visit(std::string_view name, Visitor& visitor) override;
  Uuid type_uuid() const override { return TYPE_UUID; }
  std::unique_ptr<ResourceData> try_clone_box() const override;
  std::optional<ReflectRef> as_reflect() override;

  std::optional<HrirSphere> hrir_sphere;
};

// The convolver. Built once from a sphere (the responses, or their spectra for long ones, are
// kept and shared by copies); each call processes steps x block_length frames of one source.
// Within a step the output fades from the responses of the step's first direction to those of
// its last, so a moving source changes its filter without a seam.
class HrtfProcessor {
 public:
  HrtfProcessor(const HrirSphere& sphere, size_t interpolation_steps, size_t block_length);

  // Adds the source's frames, placed from the previous to the new sampling vector and gain
  // (both moved linearly across the steps), into the output. prev_left carries the source's
  // last input samples from block to block (prev_right is left empty). The input must hold
  // exactly steps x block_length frames and the output at least that many.
  void process(std::span<const StereoFrame> input, std::span<StereoFrame> output, Vector3 prev_vector,
               Vector3 new_vector, float prev_gain, float new_gain, std::vector<float>& prev_left,
               std::vector<float>& prev_right);

  size_t interpolation_steps() const { return steps_; }
  size_t block_length() const { return block_; }

 private:
  struct Kernel;
  // Up to three sphere points and their weights: the responses' blend for one direction.
  struct Blend {
    std::array<uint32_t, 3> points{};
    std::array<float, 3> weights{};
    bool operator==(const Blend&) const = default;
  };
  Blend sample(Vector3 direction);
  // The blended responses of both ears: taps for the direct convolution, else spectra.
  void blend_responses(const Blend& blend, float* left, float* right) const;
  // Adds the step's convolution with the responses of a blend, scaled per frame, into out.
  void convolve_direct(const float* history_and_block, const float* left, const float* right, const float* scale,
                       StereoFrame* out);

  // Forward and inverse transforms of the kernel's size; each processor has its own, since a
  // transform's scratch space cannot be shared between threads.
  class Plan {
   public:
    explicit Plan(int size = 0);
    Plan(const Plan& other) : Plan(other.size_) {}
    Plan& operator=(const Plan& other);
    ~Plan();
    void forward(const float* time, float* spectrum) const;
    void inverse(const float* spectrum, float* time) const;

   private:
    int size_;
    void* forward_ = nullptr;
    void* inverse_ = nullptr;
  };

  std::shared_ptr<const Kernel> kernel_;
  Plan plan_;
  size_t steps_;
  size_t block_;
  size_t last_triangle_ = 0;
  // Scratch of one step: the input after its history, the responses of both blends, the
  // per-frame scales of the fade, and the spectra and inverse transforms of the long path.
  std::vector<float> input_;
  std::array<std::vector<float>, 2> responses_;  // per blend: left then right
  std::vector<float> fade_out_, fade_in_;
  std::vector<float> spectrum_in_;   // interleaved complex, fft/2 + 1 bins
  std::vector<float> spectrum_out_;
  std::vector<float> time_;
  std::vector<float> direct_left_, direct_right_;
};

}  // namespace tesmo
