/*
 * Prepares HRIR spheres for tests and measures how much unwanted high-frequency power a moving
 * source picks up. A sphere comes from disk or from the caller, may be shortened by cut_sphere,
 * and goes to moving_sine_above_1k. That renders a circling tone block by block and passes each
 * ear's samples to power_above_db.
 */
#include "sound/testing/fixtures.hpp"

#include <kiss_fftr.h>

#include <algorithm>
#include <cmath>

namespace tesmo::test {

HrirSphereResource sphere_resource(HrirSphere sphere) {
  return HrirSphereResource(UntypedResource::new_ok(Uuid::from_u128(0, 2), ResourceKind::Embedded,
                                                    std::make_unique<HrirSphereResourceData>(std::move(sphere))));
}

std::optional<HrirSphere> kemar_sphere() {
  const std::vector<uint8_t> bytes = read_file("data/kemar.hrir");
  auto sphere = HrirSphere::from_bytes(bytes, 44100);
  // read_file gives no bytes for a missing file, so a missing and an unreadable sphere both end
  // here, as an error from from_bytes.
  if (sphere.is_err()) return std::nullopt;
  return std::move(sphere).value();
}

HrirSphere cut_sphere(HrirSphere sphere, uint32_t taps) {
  for (HrirPoint& p : sphere.points) {
    float peak = 0.0f;
    for (size_t i = 0; i < p.left.size(); ++i) peak = std::max({peak, std::fabs(p.left[i]), std::fabs(p.right[i])});
    // The onset is the first sample where either ear reaches a tenth of their common peak, less
    // two samples of lead-in. Both ears are cut at the same place, which keeps the delay between
    // them. An onset found at 30 with 64 taps keeps samples 28 to 91. An all-zero point stops at
    // 0.
    size_t onset = 0;
    while (onset < p.left.size() && std::fabs(p.left[onset]) < 0.1f * peak && std::fabs(p.right[onset]) < 0.1f * peak)
      ++onset;
    onset = onset > 2 ? onset - 2 : 0;
    auto window = [&](const std::vector<float>& r) {
      std::vector<float> out(taps, 0.0f);
      for (size_t i = 0; i < taps && onset + i < r.size(); ++i) out[i] = r[onset + i];
      return out;
    };
    p.left = window(p.left);
    p.right = window(p.right);
  }
  sphere.length = taps;
  return sphere;
}

double power_above_db(const std::vector<float>& x, double hz) {
  const size_t n = x.size();
  // kiss_fftr takes even lengths only, so the sample count must be even.
  kiss_fftr_cfg cfg = kiss_fftr_alloc(static_cast<int>(n), 0, nullptr, nullptr);
  std::vector<float> w(n);
  for (size_t i = 0; i < n; ++i) {
    const double a = 2 * M_PI * static_cast<double>(i) / static_cast<double>(n - 1);
    w[i] = static_cast<float>(x[i] * (0.35875 - 0.48829 * std::cos(a) + 0.14128 * std::cos(2 * a) - 0.01168 * std::cos(3 * a)));
  }
  std::vector<kiss_fft_cpx> bins(n / 2 + 1);
  kiss_fftr(cfg, w.data(), bins.data());
  kiss_fftr_free(cfg);
  double high = 0, all = 0;
  for (size_t b = 0; b < bins.size(); ++b) {
    const double p = static_cast<double>(bins[b].r) * bins[b].r + static_cast<double>(bins[b].i) * bins[b].i;
    all += p;
    // Bin b lies at b * 44100 / n Hz. With 65,536 samples and 1000 Hz, bin 1487 is the first one
    // counted.
    if (static_cast<double>(b) * 44100.0 / static_cast<double>(n) > hz) high += p;
  }
  // The floor keeps the logarithm finite when no bin above the limit holds power.
  return 10 * std::log10(std::max(high, 1e-300) / all);
}

EarLevels moving_sine_above_1k(const HrirSphere& sphere, double degrees_per_block) {
  SoundContext context;
  {
    auto s = context.state();
    s->renderer.emplace<HrtfRenderer>(sphere_resource(sphere));
    // One second holds exactly 440 periods, so the loop joins without a click that would itself
    // add power above 1 kHz.
    std::vector<float> tone(44100);
    for (size_t i = 0; i < tone.size(); ++i) tone[i] = 0.5f * static_cast<float>(std::sin(2 * M_PI * 440.0 * i / 44100.0));
    s->add_source(SoundSourceBuilder()
                      .with_buffer(raw_buffer(std::move(tone), 1, 44100))
                      .with_status(SoundStatus::Playing)
                      .with_looping(true)
                      .with_position(Vector3(0, 0, 2))
                      .build()
                      .value());
  }
  constexpr size_t FRAMES = 65536;
  std::vector<float> left, right;
  std::vector<StereoFrame> block(MIXING_BLOCK_FRAMES);
  for (size_t b = 0; left.size() < FRAMES; ++b) {
    auto s = context.state();
    // At 5 degrees a block, block 18 stands at 90 degrees, (2, 0, 0), on the right. The angle
    // advances through the skipped blocks too.
    const double a = degrees_per_block * static_cast<double>(b) * M_PI / 180.0;
    for (auto [handle, source] : s->sources.iter_mut()) {
      (void)handle;
      source.position = Vector3(static_cast<float>(2 * std::sin(a)), 0.0f, static_cast<float>(2 * std::cos(a)));
    }
    std::fill(block.begin(), block.end(), StereoFrame{});
    s->render(block);
    if (b < 4) continue;
    for (const StereoFrame& f : block) {
      // Stops inside a block if need be, so both ears end with exactly FRAMES samples, an even
      // count for the transform.
      if (left.size() == FRAMES) break;
      left.push_back(f.left);
      right.push_back(f.right);
    }
  }
  return {power_above_db(left, 1000.0), power_above_db(right, 1000.0)};
}

}  // namespace tesmo::test
