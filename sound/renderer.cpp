#include "sound/renderer.hpp"

#include <emmintrin.h>

#include <cmath>
#include <limits>

namespace tesmo {

namespace {
constexpr float EPSILON = std::numeric_limits<float>::epsilon();

float length(Vector3 v) { return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z); }

// The vector in the listener's own axes: side, up, look.
Vector3 to_listener_space(const Matrix3& basis, Vector3 v) {
  return {glm::dot(basis[0], v), glm::dot(basis[1], v), glm::dot(basis[2], v)};
}
}  // namespace

float distance_gain(const SoundSource& source, const SoundListener& listener, DistanceModel model) {
  const float r = source.radius;
  const float m = std::max(r, source.max_distance);
  const float k = source.rolloff_factor;
  float d = length(source.position - listener.position);
  d = std::min(std::max(d, r), m);
  float gain = 1.0f;
  switch (model) {
    case DistanceModel::None: gain = 1.0f; break;
    case DistanceModel::InverseDistance: gain = r / (r + k * (d - r)); break;
    case DistanceModel::LinearDistance: gain = 1.0f - r * (d - r) / (m - r); break;
    case DistanceModel::ExponentDistance: gain = std::pow(d / r, -k); break;
  }
  // A zero radius, or radius equal to the maximum in the linear model, gives 0 / 0: NaN would
  // stay in every filter and reverb downstream for good.
  return std::isfinite(gain) ? gain : 0.0f;
}

void mix_with_gain_ramp(SoundSource& source, float gl, float gr, std::span<StereoFrame> out) {
  const size_t n = std::min(out.size(), source.frame_samples.size());
  const float* in = reinterpret_cast<const float*>(source.frame_samples.data());
  float* o = reinterpret_cast<float*>(out.data());
  // Two frames a step; each lane does the same multiply and add as the one-frame tail, so the
  // sums do not depend on where a frame falls.
  const size_t wide = n / 2 * 2;
  if (source.last_left_gain && source.last_right_gain &&
      (*source.last_left_gain != gl || *source.last_right_gain != gr)) {
    const float l0 = *source.last_left_gain, r0 = *source.last_right_gain;
    const float dl = gl - l0, dr = gr - r0;
    const float m = static_cast<float>(n);
    const __m128 start = _mm_setr_ps(l0, r0, l0, r0), delta = _mm_setr_ps(dl, dr, dl, dr), vm = _mm_set1_ps(m);
    for (size_t i = 0; i < wide; i += 2) {
      const __m128 t = _mm_div_ps(_mm_setr_ps(static_cast<float>(i), static_cast<float>(i), static_cast<float>(i + 1),
                                              static_cast<float>(i + 1)),
                                  vm);
      const __m128 g = _mm_add_ps(start, _mm_mul_ps(delta, t));
      _mm_storeu_ps(o + 2 * i, _mm_add_ps(_mm_loadu_ps(o + 2 * i), _mm_mul_ps(_mm_loadu_ps(in + 2 * i), g)));
    }
    for (size_t i = wide; i < n; ++i) {
      const float t = static_cast<float>(i) / m;
      o[2 * i] += in[2 * i] * (l0 + dl * t);
      o[2 * i + 1] += in[2 * i + 1] * (r0 + dr * t);
    }
  } else if (gl != 0.0f || gr != 0.0f) {
    const __m128 g = _mm_setr_ps(gl, gr, gl, gr);
    for (size_t i = 0; i < wide; i += 2)
      _mm_storeu_ps(o + 2 * i, _mm_add_ps(_mm_loadu_ps(o + 2 * i), _mm_mul_ps(_mm_loadu_ps(in + 2 * i), g)));
    for (size_t i = wide; i < n; ++i) {
      o[2 * i] += in[2 * i] * gl;
      o[2 * i + 1] += in[2 * i + 1] * gr;
    }
  }
  source.last_left_gain = gl;
  source.last_right_gain = gr;
}

namespace {

bool finite(Vector3 v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// The gains and directions a source is placed by, each held in its range. One that is not finite
// is passed on as it is: it leaves the source out of the block below.
struct Placing {
  float gain, spatial_blend, panning, distance_gain;
};
float source_value(SoundSource& s, CheckedValue& checked, float value, float min, float max, const char* what) {
  if (!std::isfinite(value)) return value;
  return checked.check(value, min, max, [&] { return "Sound source \"" + s.name + "\": " + what; });
}
Placing placing(SoundSource& s, const SoundListener& listener, DistanceModel model) {
  return {source_value(s, s.checked_gain, s.gain, -MAX_MIX_GAIN, MAX_MIX_GAIN, "gain"),
          source_value(s, s.checked_spatial_blend, s.spatial_blend, 0.0f, 1.0f, "spatial blend"),
          source_value(s, s.checked_panning, s.panning, -1.0f, 1.0f, "panning"),
          // A negative rolloff factor makes the gain grow with the distance.
          source_value(s, s.checked_distance_gain, distance_gain(s, listener, model), -MAX_MIX_GAIN, MAX_MIX_GAIN,
                       "distance gain (of its radius, maximum distance and rolloff factor)")};
}

bool render_default(SoundSource& s, const SoundListener& listener, DistanceModel model, std::span<StereoFrame> out) {
  const Placing p = placing(s, listener, model);
  const float g = p.gain * (1.0f + (p.distance_gain - 1.0f) * p.spatial_blend);
  const Vector3 v = listener.position - s.position;
  const float len = length(v);
  const Vector3 direction = len <= EPSILON ? listener.basis[2] : v / len;
  const float side = glm::dot(listener.basis[0], direction);
  const float pan = p.panning + (side - p.panning) * p.spatial_blend;
  const float gl = g * (1.0f + pan), gr = g * (1.0f - pan);
  if (!std::isfinite(gl) || !std::isfinite(gr)) return false;
  mix_with_gain_ramp(s, gl, gr, out);
  return true;
}

bool render_hrtf(HrtfRenderer& r, SoundSource& s, const SoundListener& listener, DistanceModel model,
                 std::span<StereoFrame> out) {
  if (!r.processor && r.hrir_resource) {
    HeaderGuard guard = r.hrir_resource->untyped().lock();
    if (auto* data = dynamic_cast<HrirSphereResourceData*>(guard->state.data()); data && data->hrir_sphere)
      r.processor.emplace(*data->hrir_sphere, HRTF_INTERPOLATION_STEPS, HRTF_BLOCK_LENGTH);
  }
  const Placing p = placing(s, listener, model);
  const float flat = p.gain * (1.0f - p.spatial_blend);
  const float fl = flat * (1.0f + p.panning), fr = flat * (1.0f - p.panning);

  const float new_gain = p.spatial_blend * p.gain * p.distance_gain;
  // Listener-space coordinates, as the panning renderer uses the side axis: a turned listener
  // hears the sound turn the other way.
  const Vector3 local = to_listener_space(listener.basis, listener.position - s.position);
  const float len = length(local);
  const Vector3 vector = len <= EPSILON ? Vector3(0.0f, 0.0f, 1.0f) : local / len;
  if (!std::isfinite(fl) || !std::isfinite(fr) || !std::isfinite(new_gain) || !finite(vector)) return false;
  mix_with_gain_ramp(s, fl, fr, out);
  if (r.processor && s.frame_samples.size() == r.processor->interpolation_steps() * r.processor->block_length()) {
    // A source's first block starts at its new direction and gain.
    const bool first = !s.prev_distance_gain.has_value();
    const float prev_gain = first ? new_gain : *s.prev_distance_gain;
    const Vector3 prev_vector = first ? vector : s.prev_sampling_vector;
    r.processor->process(s.frame_samples, out, prev_vector, vector, prev_gain, new_gain, s.prev_left_samples,
                         s.prev_right_samples);
  }
  s.prev_sampling_vector = vector;
  s.prev_distance_gain = new_gain;
  return true;
}

}  // namespace

bool render_source(SoundRenderer& renderer, SoundSource& source, const SoundListener& listener, DistanceModel model,
                   std::span<StereoFrame> out) {
  // A NaN or an infinity in one source's values would reach the bus and stay in its
  // filters and reverb for good, silencing every source after it: such a source is left out.
  bool heard = false;
  if (std::isfinite(source.pitch)) {
    if (auto* hrtf = std::get_if<HrtfRenderer>(&renderer)) {
      heard = render_hrtf(*hrtf, source, listener, model, out);
    } else {
      heard = render_default(source, listener, model, out);
    }
  }
  if (!heard) {
    // It was silent for this block; once heard again, it fades in from that silence.
    if (source.last_left_gain) source.last_left_gain = 0.0f;
    if (source.last_right_gain) source.last_right_gain = 0.0f;
    if (source.prev_distance_gain) source.prev_distance_gain = 0.0f;
  }
  return heard;
}

}  // namespace tesmo
