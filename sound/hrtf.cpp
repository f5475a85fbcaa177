/*
 * Turns a file of head-related responses into a filter that places a source around the listener.
 * from_bytes checks the bytes and brings the responses to the device rate; the processor's
 * constructor then builds a read-only kernel of taps or spectra, with an inverted matrix per
 * triangle. In process, sample picks weighted points for each step boundary, blend_responses mixes
 * their responses, and convolve_direct or the FFT branch adds the result to the output. The caller
 * keeps each source's input history between calls, but the scratch buffers belong to the
 * processor, so one processor can run one call at a time.
 */
#include "sound/hrtf.hpp"

#include <emmintrin.h>
#include <kiss_fftr.h>
#include <samplerate.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include <glm/matrix.hpp>

#include "core/fatal.hpp"

namespace tesmo {

// The detail text appears here for Io alone; for a bad format the caller has to read detail
// itself.
std::string HrirError::to_string() const {
  switch (kind) {
    case Kind::InvalidFileFormat: return "Invalid file format.";
    case Kind::InvalidLength: return "Invalid length.";
    case Kind::Io: return "Io error: " + detail;
  }
  return {};
}

std::string HrirError::debug_text() const {
  switch (kind) {
    case Kind::InvalidFileFormat: return "InvalidFileFormat";
    case Kind::InvalidLength: return "InvalidLength";
    case Kind::Io: return "Io(\"" + detail + "\")";
  }
  return {};
}

namespace {

// Reads little-endian values whatever the host's byte order or the data's alignment. A failed read
// leaves both the position and the output untouched, and because at_ moves only after the length
// check, remaining() cannot wrap below zero.
class ByteReader {
 public:
  explicit ByteReader(std::span<const uint8_t> bytes) : bytes_(bytes) {}
  size_t remaining() const { return bytes_.size() - at_; }
  bool u32(uint32_t& out) {
    if (remaining() < 4) return false;
    const uint8_t* p = bytes_.data() + at_;
    out = uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
    at_ += 4;
    return true;
  }
  bool f32(float& out) {
    uint32_t bits;
    if (!u32(bits)) return false;
    std::memcpy(&out, &bits, 4);
    return true;
  }

 private:
  std::span<const uint8_t> bytes_;
  size_t at_ = 0;
};

HrirError bad_format(std::string detail) { return {HrirError::Kind::InvalidFileFormat, std::move(detail)}; }

// One response at a new rate; the amplitude follows the rate so the filter's gain stays the same.
std::vector<float> resample(const std::vector<float>& response, double ratio, size_t out_length) {
  // Starts zeroed, so frames the converter does not fill stay silent. If the conversion fails, the
  // caller still gets out_length samples, all zero.
  std::vector<float> out(out_length, 0.0f);
  SRC_DATA data{};
  data.data_in = response.data();
  data.input_frames = static_cast<long>(response.size());
  data.data_out = out.data();
  data.output_frames = static_cast<long>(out.size());
  data.src_ratio = ratio;
  data.end_of_input = 1;
  if (src_simple(&data, SRC_SINC_BEST_QUALITY, 1) != 0) return std::vector<float>(out_length, 0.0f);
  // At twice the rate the same stretch of time holds twice as many taps, so each is halved to keep
  // their sum. From 44100 to 48000 the factor is 0.91875.
  const float scale = static_cast<float>(1.0 / ratio);
  for (float& s : out) s *= scale;
  return out;
}

void put_u32(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
void put_f32(std::vector<uint8_t>& out, float f) {
  uint32_t bits;
  std::memcpy(&bits, &f, 4);
  put_u32(out, bits);
}

}  // namespace

// The layout is the magic, four 32-bit header values, the triangle indices, then each point as a
// position, its left samples and its right samples. All counts are checked against the remaining
// bytes before anything is allocated from them.
Result<HrirSphere, HrirError> HrirSphere::from_bytes(std::span<const uint8_t> bytes, uint32_t device_rate) {
  if (bytes.size() < 4 || std::memcmp(bytes.data(), "HRIR", 4) != 0) return Err{bad_format("no HRIR magic")};
  ByteReader r(bytes.subspan(4));
  HrirSphere sphere;
  uint32_t vertex_count = 0, index_count = 0;
  if (!r.u32(sphere.sample_rate) || !r.u32(sphere.length) || !r.u32(vertex_count) || !r.u32(index_count))
    return Err{bad_format("truncated header")};
  if (sphere.length == 0 || sphere.length > MAX_LENGTH) return Err{HrirError{HrirError::Kind::InvalidLength, {}}};
  if (sphere.sample_rate == 0) return Err{bad_format("sample rate 0")};
  // sample() falls back to a single nearest point, so a sphere must have at least one.
  if (vertex_count == 0) return Err{bad_format("no points")};
  if (index_count % 3 != 0) return Err{bad_format("index count is not a whole number of triangles")};
  if (uint64_t{index_count} * 4 > r.remaining()) return Err{bad_format("indices past the end of the file")};
  // Three floats of position plus one float per ear and sample: a length of 128 gives 12 + 1024 =
  // 1036 bytes. The sums are done in 64 bits so that large counts cannot wrap, and the subtraction
  // below cannot either, as the indices are already known to fit.
  const uint64_t point_bytes = 12 + uint64_t{sphere.length} * 8;
  if (uint64_t{vertex_count} * point_bytes > r.remaining() - uint64_t{index_count} * 4)
    return Err{bad_format("points past the end of the file")};

  sphere.indices.resize(index_count);
  for (uint32_t& index : sphere.indices) {
    // The results of the reads from here on can be ignored, since the size checks above cover
    // every one of them.
    r.u32(index);
    // The processor looks up directions and responses by these indices without a further check.
    if (index >= vertex_count) return Err{bad_format("triangle index out of range")};
  }
  sphere.points.resize(vertex_count);
  for (HrirPoint& p : sphere.points) {
    r.f32(p.position.x);
    r.f32(p.position.y);
    r.f32(p.position.z);
    p.left.resize(sphere.length);
    p.right.resize(sphere.length);
    for (float& s : p.left) r.f32(s);
    for (float& s : p.right) r.f32(s);
    // A NaN or infinity in a single tap would otherwise spread through the convolution sums into
    // the mixed output.
    bool finite = std::isfinite(p.position.x) && std::isfinite(p.position.y) && std::isfinite(p.position.z);
    for (float s : p.left) finite = finite && std::isfinite(s);
    for (float s : p.right) finite = finite && std::isfinite(s);
    if (!finite) return Err{bad_format("a point holds a value that is not finite")};
  }

  if (sphere.sample_rate != device_rate) {
    const double ratio = static_cast<double>(device_rate) / sphere.sample_rate;
    // Rounded up so the tail is kept: 256 samples from 44100 to 48000 come to 278.6, so 279.
    const size_t out_length = static_cast<size_t>(std::ceil(sphere.length * ratio));
    // The limit applies again after resampling: 16384 samples from 44100 to 48000 would need 17833
    // and are refused. A device rate of 0 ends here too, with a length of 0.
    if (out_length == 0 || out_length > MAX_LENGTH) return Err{HrirError{HrirError::Kind::InvalidLength, {}}};
    for (HrirPoint& p : sphere.points) {
      p.left = resample(p.left, ratio, out_length);
      p.right = resample(p.right, ratio, out_length);
    }
    sphere.length = static_cast<uint32_t>(out_length);
    sphere.sample_rate = device_rate;
  }
  return sphere;
}

// Mirrors the layout from_bytes reads. Only the shared length is written, so both responses of
// every point must hold exactly that many samples, or the points after it are read from the wrong
// place. A resampled sphere is written at its new rate.
std::vector<uint8_t> HrirSphere::to_bytes() const {
  std::vector<uint8_t> out{'H', 'R', 'I', 'R'};
  put_u32(out, sample_rate);
  put_u32(out, length);
  put_u32(out, static_cast<uint32_t>(points.size()));
  put_u32(out, static_cast<uint32_t>(indices.size()));
  for (uint32_t i : indices) put_u32(out, i);
  for (const HrirPoint& p : points) {
    put_f32(out, p.position.x);
    put_f32(out, p.position.y);
    put_f32(out, p.position.z);
    for (float s : p.left) put_f32(out, s);
    for (float s : p.right) put_f32(out, s);
  }
  return out;
}

// ---- The convolver.

struct HrtfProcessor::Kernel {
  size_t length = 0;   // taps per response
  bool direct = false;  // short responses are convolved directly, long ones through the FFT
  size_t fft_size = 0;
  size_t bins = 0;
  std::vector<Vector3> directions;  // unit vectors
  std::vector<uint32_t> indices;
  std::vector<Matrix3> inverses;  // per triangle: direction -> weights of its corners
  std::vector<bool> usable;       // false for a degenerate triangle
  // Per point, left then right: the taps (direct), or the bins as interleaved complex with 1/N
  // folded in (FFT).
  std::vector<float> responses;
  // Floats per ear and point. With an FFT of 1024 there are 513 bins, so 1026 floats.
  size_t stride() const { return direct ? length : bins * 2; }
};

HrtfProcessor::Plan::Plan(int size) : size_(size) {
  // The direct path keeps this empty plan, with both pointers null; forward and inverse must not
  // be called on it.
  if (size == 0) return;
  forward_ = kiss_fftr_alloc(size, 0, nullptr, nullptr);
  inverse_ = kiss_fftr_alloc(size, 1, nullptr, nullptr);
  if (!forward_ || !inverse_) fatal("Unable to allocate an FFT plan!");
}
HrtfProcessor::Plan& HrtfProcessor::Plan::operator=(const Plan& other) {
  if (this != &other) {
    // Builds a fresh plan of the same size instead of sharing the other's, then swaps, so the old
    // transforms are freed when copy goes out of scope. Plan has no move operations, so moving a
    // processor comes through here or the copy constructor as well.
    Plan copy(other.size_);
    std::swap(size_, copy.size_);
    std::swap(forward_, copy.forward_);
    std::swap(inverse_, copy.inverse_);
  }
  return *this;
}
HrtfProcessor::Plan::~Plan() {
  kiss_fftr_free(forward_);
  kiss_fftr_free(inverse_);
}
void HrtfProcessor::Plan::forward(const float* time, float* spectrum) const {
  kiss_fftr(static_cast<kiss_fftr_cfg>(forward_), time, reinterpret_cast<kiss_fft_cpx*>(spectrum));
}
void HrtfProcessor::Plan::inverse(const float* spectrum, float* time) const {
  kiss_fftri(static_cast<kiss_fftr_cfg>(inverse_), reinterpret_cast<const kiss_fft_cpx*>(spectrum), time);
}

namespace {
// Below this many taps a direct convolution costs less than the transforms of a 513-frame step.
constexpr size_t DIRECT_MAX_TAPS = 64;

size_t fft_size_for(size_t block, size_t length) {
  // Finds the smallest power of two that holds a block and length - 1 earlier samples. A block of
  // 513 with 200 taps needs 712 and gets 1024. Starting at 2 keeps the size even, which kiss_fftr
  // requires.
  size_t n = 2;
  while (n < block + length - 1) n *= 2;
  return n;
}
Vector3 unit_or(Vector3 v, Vector3 fallback) {
  const float len = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
  // Written as a negated comparison so that a NaN length also takes the fallback.
  if (!(len > std::numeric_limits<float>::epsilon())) return fallback;
  return v / len;
}
}  // namespace

HrtfProcessor::HrtfProcessor(const HrirSphere& sphere, size_t interpolation_steps, size_t block_length)
    : steps_(interpolation_steps), block_(block_length) {
  auto kernel = std::make_shared<Kernel>();
  // A length of 0 counts as one silent tap, which keeps the history size, length - 1, from
  // wrapping.
  kernel->length = std::max<size_t>(sphere.length, 1);
  kernel->direct = kernel->length <= DIRECT_MAX_TAPS;
  kernel->indices = sphere.indices;
  std::vector<float> time;
  if (!kernel->direct) {
    kernel->fft_size = fft_size_for(block_length, kernel->length);
    kernel->bins = kernel->fft_size / 2 + 1;
    plan_ = Plan(static_cast<int>(kernel->fft_size));
    time.resize(kernel->fft_size);
  }
  const size_t stride = kernel->stride();
  kernel->responses.resize(sphere.points.size() * 2 * stride);
  for (size_t p = 0; p < sphere.points.size(); ++p) {
    const HrirPoint& point = sphere.points[p];
    kernel->directions.push_back(unit_or(point.position, Vector3(0.0f, 0.0f, 1.0f)));
    for (size_t ear = 0; ear < 2; ++ear) {
      const std::vector<float>& response = ear == 0 ? point.left : point.right;
      float* out = kernel->responses.data() + (p * 2 + ear) * stride;
      if (kernel->direct) {
        std::copy_n(response.begin(), std::min(response.size(), stride), out);
        continue;
      }
      const size_t n = kernel->fft_size;
      std::fill(time.begin(), time.end(), 0.0f);
      std::copy_n(response.begin(), std::min(response.size(), n), time.begin());
      plan_.forward(time.data(), out);
      // kiss_fft does not normalise, so a forward and an inverse transform together multiply by n.
      // Dividing here once saves doing it on every block.
      for (size_t i = 0; i < stride; ++i) out[i] /= static_cast<float>(n);
    }
  }
  for (size_t t = 0; t + 2 < kernel->indices.size(); t += 3) {
    // The corners are the columns, so m times the weights gives a direction, and the inverse turns
    // a direction back into weights. Corners that lie in one plane with the centre have a
    // determinant near 0; they get an identity as a placeholder, so that usable and inverses stay
    // indexed by triangle.
    const Matrix3 m(kernel->directions[kernel->indices[t]], kernel->directions[kernel->indices[t + 1]],
                    kernel->directions[kernel->indices[t + 2]]);
    const bool usable = std::fabs(glm::determinant(m)) > 1e-9f;
    kernel->usable.push_back(usable);
    kernel->inverses.push_back(usable ? glm::inverse(m) : Matrix3(1.0f));
  }
  kernel_ = std::move(kernel);
  // The FFT path keeps at least length - 1 past samples, often more, so that input_ is exactly one
  // transform long: 1024 - 513 = 511 even for 200 taps. process derives the history size back from
  // input_.
  const size_t history = kernel_->direct ? kernel_->length - 1 : kernel_->fft_size - block_;
  input_.resize(history + block_);
  for (auto& r : responses_) r.resize(2 * stride);
  fade_out_.resize(block_);
  fade_in_.resize(block_);
  if (kernel_->direct) {
    direct_left_.resize(block_);
    direct_right_.resize(block_);
  }
  if (!kernel_->direct) {
    spectrum_in_.resize(kernel_->bins * 2);
    spectrum_out_.resize(kernel_->bins * 2);
    time_.resize(kernel_->fft_size);
  }
}

// Expects a unit vector. The triangle that matched last is tried first, as a moving source mostly
// stays in it or near it; this is just a search hint, so calls for different sources may follow
// one another.
HrtfProcessor::Blend HrtfProcessor::sample(Vector3 d) {
  Blend blend;
  const Kernel& k = *kernel_;
  const size_t triangles = k.indices.size() / 3;
  auto hit = [&](size_t t) {
    // The ray from the centre along d crosses the triangle: d = u a + v b + w c with u, v, w >= 0.
    if (!k.usable[t]) return false;
    const Vector3 bary = k.inverses[t] * d;
    // A direction on a shared edge could be rejected by both neighbours through rounding. The
    // small negative weights let in here are clamped to 0 below.
    constexpr float eps = -1e-5f;
    if (bary.x < eps || bary.y < eps || bary.z < eps) return false;
    const float sum = bary.x + bary.y + bary.z;
    // Also rejects NaN, which passes the comparisons above because they are all false for it.
    if (!(sum > 0.0f)) return false;
    blend.points = {k.indices[3 * t], k.indices[3 * t + 1], k.indices[3 * t + 2]};
    // Dividing by the sum keeps the level even across a triangle. With corners on the three axes,
    // d = (0, 0.6, 0.8) has the sum 1.4 and gets the weights 0, 0.43 and 0.57.
    blend.weights = {std::max(bary.x, 0.0f) / sum, std::max(bary.y, 0.0f) / sum, std::max(bary.z, 0.0f) / sum};
    return true;
  };
  if (last_triangle_ < triangles && hit(last_triangle_)) return blend;
  for (size_t t = 0; t < triangles; ++t) {
    if (hit(t)) {
      last_triangle_ = t;
      return blend;
    }
  }
  // No triangle covers the direction (a sphere without triangles, or one with holes): the
  // nearest point alone.
  size_t best = 0;
  // Lower than any dot product of unit vectors, so the first point always replaces it.
  float best_dot = -2.0f;
  for (size_t p = 0; p < k.directions.size(); ++p) {
    const float dot = glm::dot(k.directions[p], d);
    if (dot > best_dot) {
      best_dot = dot;
      best = p;
    }
  }
  // Repeating the point gives blend_responses three valid indices, so it needs no special case.
  blend.points = {static_cast<uint32_t>(best), static_cast<uint32_t>(best), static_cast<uint32_t>(best)};
  blend.weights = {1.0f, 0.0f, 0.0f};
  return blend;
}

// Taps and spectra go through the same loop because the Fourier transform is linear: a weighted
// sum of spectra is the spectrum of the weighted taps.
void HrtfProcessor::blend_responses(const Blend& blend, float* left, float* right) const {
  const Kernel& k = *kernel_;
  const size_t stride = k.stride();
  for (size_t ear = 0; ear < 2; ++ear) {
    const float* h[3];
    for (size_t j = 0; j < 3; ++j) h[j] = k.responses.data() + (blend.points[j] * 2 + ear) * stride;
    const float w0 = blend.weights[0], w1 = blend.weights[1], w2 = blend.weights[2];
    float* out = ear == 0 ? left : right;
    for (size_t i = 0; i < stride; ++i) out[i] = w0 * h[0][i] + w1 * h[1][i] + w2 * h[2][i];
  }
}

void HrtfProcessor::convolve_direct(const float* x, const float* left, const float* right, const float* scale,
                                    StereoFrame* out) {
  // x holds length - 1 samples of history, then the step: frame i is x[length - 1 + i]. The
  // sums run tap by tap over whole rows of frames, four frames at a time.
  const size_t taps = kernel_->length;
  float* yl = direct_left_.data();
  float* yr = direct_right_.data();
  std::fill_n(yl, block_, 0.0f);
  std::fill_n(yr, block_, 0.0f);
  // A block of 513 runs 512 frames in fours and leaves the last to the scalar loop.
  const size_t wide = block_ / 4 * 4;
  for (size_t k = 0; k < taps; ++k) {
    const float hl = left[k], hr = right[k];
    const __m128 vl = _mm_set1_ps(hl), vr = _mm_set1_ps(hr);
    // Tap k weighs the input from k frames earlier. With 64 taps, tap 0 starts at x[63], the
    // step's first frame, and tap 63 at x[0], the oldest sample. The row shifts by one float per
    // tap, hence the unaligned loads.
    const float* row = x + (taps - 1 - k);
    size_t i = 0;
    for (; i < wide; i += 4) {
      const __m128 v = _mm_loadu_ps(row + i);
      _mm_storeu_ps(yl + i, _mm_add_ps(_mm_loadu_ps(yl + i), _mm_mul_ps(vl, v)));
      _mm_storeu_ps(yr + i, _mm_add_ps(_mm_loadu_ps(yr + i), _mm_mul_ps(vr, v)));
    }
    for (; i < block_; ++i) {
      yl[i] += hl * row[i];
      yr[i] += hr * row[i];
    }
  }
  // Adding rather than assigning lets the two halves of a fade, and other sources, share the same
  // output.
  for (size_t i = 0; i < block_; ++i) {
    out[i].left += yl[i] * scale[i];
    out[i].right += yr[i] * scale[i];
  }
}

void HrtfProcessor::process(std::span<const StereoFrame> input, std::span<StereoFrame> output, Vector3 prev_vector,
                            Vector3 new_vector, float prev_gain, float new_gain, std::vector<float>& prev_left,
                            std::vector<float>& prev_right) {
  const size_t expected = steps_ * block_;
  if (input.size() != expected) fatal("assertion failed: input.len() == expected_len");
  if (output.size() < expected) fatal("assertion failed: output.len() >= expected_len");
  const Kernel& k = *kernel_;
  const size_t history = input_.size() - block_;
  // A new source, or one whose history came from a kernel of another size, starts from silence.
  if (prev_left.size() != history) prev_left.assign(history, 0.0f);
  // Both channels are averaged to mono before the convolution, so one history serves both ears.
  prev_right.clear();
  std::copy(prev_left.begin(), prev_left.end(), input_.begin());

  // The direction and gain at each step boundary; step s fades from boundary s to s + 1.
  const Vector3 fallback = unit_or(new_vector, Vector3(0, 0, 1));
  auto at = [&](size_t boundary) {
    const float t = static_cast<float>(boundary) / static_cast<float>(steps_);
    // The sampling vector points from the source to the listener; the sphere holds directions
    // towards the sound.
    return sample(-unit_or(prev_vector + (new_vector - prev_vector) * t, fallback));
  };
  auto gain_at = [&](size_t boundary) {
    return prev_gain + (new_gain - prev_gain) * static_cast<float>(boundary) / static_cast<float>(steps_);
  };
  // Each step's end becomes the next one's start, so every boundary is sampled once. For calls to
  // join without a jump, the caller passes this call's new vector and gain as the next call's
  // previous ones.
  Blend from = at(0);
  for (size_t step = 0; step < steps_; ++step) {
    const Blend to = at(step + 1);
    // Equal blends need no crossfade, which halves the convolution work for a still source. The
    // gain ramp still applies, carried by fade_out_ alone.
    const bool fading = !(from == to);
    const float g0 = gain_at(step), g1 = gain_at(step + 1);
    const float m = static_cast<float>(block_);
    for (size_t i = 0; i < block_; ++i) {
      // Reaches 1 on the last frame, so the step ends fully on its second blend. The two scales
      // add up to the gain: with g = 0.8 and t = 0.25 they are 0.2 in and 0.6 out.
      const float t = static_cast<float>(i + 1) / m;
      const float g = g0 + (g1 - g0) * t;
      fade_in_[i] = fading ? g * t : 0.0f;
      fade_out_[i] = fading ? g * (1.0f - t) : g;
    }
    const StereoFrame* in = input.data() + step * block_;
    float* x = input_.data() + history;
    for (size_t i = 0; i < block_; ++i) x[i] = (in[i].left + in[i].right) * 0.5f;
    StereoFrame* out = output.data() + step * block_;

    const size_t stride = k.stride();
    const size_t blends = fading ? 2 : 1;
    for (size_t b = 0; b < blends; ++b) {
      float* r = responses_[b].data();
      blend_responses(b == 0 ? from : to, r, r + stride);
    }
    if (k.direct) {
      convolve_direct(input_.data(), responses_[0].data(), responses_[0].data() + stride, fade_out_.data(), out);
      if (fading)
        convolve_direct(input_.data(), responses_[1].data(), responses_[1].data() + stride, fade_in_.data(), out);
    } else {
      // Overlap-save: the transform covers the history and the step; its last block_ outputs
      // are the step's whole convolution.
      plan_.forward(input_.data(), spectrum_in_.data());
      for (size_t b = 0; b < blends; ++b) {
        const float* scale = b == 0 ? fade_out_.data() : fade_in_.data();
        for (size_t ear = 0; ear < 2; ++ear) {
          const float* h = responses_[b].data() + ear * stride;
          for (size_t bin = 0; bin < k.bins; ++bin) {
            const float hr = h[2 * bin], hi = h[2 * bin + 1];
            const float xr = spectrum_in_[2 * bin], xi = spectrum_in_[2 * bin + 1];
            // Complex product of input and response. The bins above fft/2 mirror these for real
            // signals, so they are not stored.
            spectrum_out_[2 * bin] = xr * hr - xi * hi;
            spectrum_out_[2 * bin + 1] = xr * hi + xi * hr;
          }
          plan_.inverse(spectrum_out_.data(), time_.data());
          // The outputs before this point are mixed with samples wrapped around from the end of
          // the transform and are dropped. With 1024 and a block of 513, outputs 511 to 1023 are
          // kept.
          const float* y = time_.data() + history;
          if (ear == 0) {
            for (size_t i = 0; i < block_; ++i) out[i].left += y[i] * scale[i];
          } else {
            for (size_t i = 0; i < block_; ++i) out[i].right += y[i] * scale[i];
          }
        }
      }
    }
    // What the next step needs of the past.
    std::copy(input_.end() - static_cast<ptrdiff_t>(history), input_.end(), input_.begin());
    from = to;
  }
  // The last step has already moved its newest samples to the front, so this hands them back for
  // the source's next call.
  std::copy(input_.begin(), input_.begin() + static_cast<ptrdiff_t>(history), prev_left.begin());
}

std::unique_ptr<ResourceData> HrirSphereResourceData::try_clone_box() const {
  // Copies the sphere with all its responses, so later changes to either one do not reach the
  // other.
  return std::make_unique<HrirSphereResourceData>(*this);
}

}  // namespace tesmo
