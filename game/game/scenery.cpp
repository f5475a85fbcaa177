/*
 * Computes pixels and audio samples in memory and hands them to the engine as textures and sound
 * buffers. The generators take no input and seed their noise with constants, so they give the same
 * data on each call. The builders around them turn engine failures into fallbacks: one flat sky
 * colour, no grading table, or a synthesised effect in place of an unusable file. Images are RGBA8
 * in row order; synthesised sound is mono at 44100 samples a second.
 */
#include "game/game/scenery.hpp"

#include <algorithm>
#include <cmath>

#include "core/log.hpp"
#include "resource/io.hpp"
#include "scene/camera.hpp"
#include "scene/skybox.hpp"
#include "sound/buffer.hpp"
#include "sound/data_source.hpp"
#include "texture/texture_resource.hpp"

namespace ravonta::game {

namespace {

constexpr uint32_t SKY_SIZE = 128;

std::optional<tesmo::TextureResource> rgba_texture(uint32_t w, uint32_t h, std::vector<uint8_t> bytes) {
  return tesmo::texture_resource::from_bytes(tesmo::Uuid::new_v4(), tesmo::TextureKind::Rectangle{w, h},
                                             tesmo::TexturePixelKind::RGBA8, std::move(bytes),
                                             tesmo::ResourceKind::Embedded);
}

// Clamps before the cast, since converting a float outside the byte range is undefined; the
// fraction is cut off, not rounded.
uint8_t to_byte(float v) { return static_cast<uint8_t>(std::clamp(v, 0.0f, 255.0f)); }

}  // namespace

std::vector<uint8_t> make_sky_face() {
  static constexpr float A[3] = {3, 4, 9}, B[3] = {34, 31, 30}, C[3] = {46, 34, 22};
  std::vector<uint8_t> pixels;
  pixels.reserve(SKY_SIZE * SKY_SIZE * 4);
  for (uint32_t r = 0; r < SKY_SIZE; ++r) {
    // The 128 must follow SKY_SIZE. Row centres lie evenly on both sides of the middle, so the
    // band is symmetric. The two middle rows have |v| of about 0.004 and red 3 + 34 x 0.965 + 46 x
    // 0.883 = 76; at the outer rows both glows have faded and the bytes are 3, 4, 9, the colour of
    // make_sky_cap, so the caps join the sides without a step.
    const float v = (static_cast<float>(r) + 0.5f) / 128.0f - 0.5f;
    const float a = -2.0f * std::fabs(v);
    const float g1 = std::exp(4.5f * a), g2 = std::exp(16.0f * a);
    uint8_t rgb[3];
    for (int k = 0; k < 3; ++k) rgb[k] = to_byte(A[k] + B[k] * g1 + C[k] * g2);
    for (uint32_t c = 0; c < SKY_SIZE; ++c) pixels.insert(pixels.end(), {rgb[0], rgb[1], rgb[2], 255});
  }
  return pixels;
}

std::vector<uint8_t> make_sky_cap() {
  std::vector<uint8_t> pixels;
  pixels.reserve(SKY_SIZE * SKY_SIZE * 4);
  for (uint32_t i = 0; i < SKY_SIZE * SKY_SIZE; ++i) pixels.insert(pixels.end(), {3, 4, 9, 255});
  return pixels;
}

tesmo::SkyBox build_night_sky() {
  auto side = rgba_texture(SKY_SIZE, SKY_SIZE, make_sky_face());
  auto cap = rgba_texture(SKY_SIZE, SKY_SIZE, make_sky_cap());
  if (side && cap) {
    tesmo::SkyBox sky;
    sky.front = sky.back = sky.left = sky.right = side;
    sky.top = sky.bottom = cap;
    if (sky.create_cubemap().is_ok()) return sky;
  }
  return tesmo::SkyBox::from_single_color(tesmo::Color(5, 6, 10, 255));
}

std::vector<uint8_t> make_grading_strip() {
  static constexpr float S[3] = {-0.003f, 0.0f, 0.01f}, H[3] = {0.012f, 0.004f, -0.01f};
  std::vector<uint8_t> pixels;
  pixels.reserve(256 * 16 * 4);
  for (int g = 0; g < 16; ++g) {
    for (int c = 0; c < 256; ++c) {
      // Column 37 is red step 5 of tile 2, so its blue is 2/15.
      const float in[3] = {static_cast<float>(c % 16) / 15.0f, static_cast<float>(g) / 15.0f,
                           static_cast<float>(c / 16) / 15.0f};
      const float y = (0.2126f * in[0] + 0.7152f * in[1]) + 0.0722f * in[2];
      // Dark colours lose the most saturation: the factor is 0.72 at black and reaches 1 at a
      // luminance of about 0.87.
      const float s = std::min(0.72f + 0.3f * std::sqrt(std::min(y, 1.0f)), 1.0f);
      const float shadow = (1.0f - y) * (1.0f - y) * (1.0f - y), high = y * y * y;
      for (int k = 0; k < 3; ++k) {
        // Draws the channel towards the luminance, stretches contrast by 1.08 around 0.45, then
        // tints. White comes to 1.044 before the tint and black to -0.036, which is why the result
        // is clamped.
        const float v = ((in[k] - y) * s + y - 0.45f) * 1.08f + 0.45f + H[k] * high + S[k] * shadow;
        pixels.push_back(static_cast<uint8_t>(std::trunc(std::clamp(std::clamp(v, 0.0f, 1.0f) * 255.0f + 0.5f, 0.0f, 255.0f))));
      }
      pixels.push_back(255);
    }
  }
  return pixels;
}

std::optional<tesmo::ColorGradingLut> build_grading_lut() {
  if (auto strip = rgba_texture(256, 16, make_grading_strip())) {
    auto lut = tesmo::ColorGradingLut::from_loaded(std::move(*strip));
    if (lut.is_ok()) return std::move(lut).value();
  }
  tesmo::Log::warn("RAVONTA: colour grading LUT could not be built");
  return std::nullopt;
}

namespace {

constexpr float RATE = 44100.0f;

// The seed must not be 0: the shifts would keep x at 0 and next would return -1 for ever.
struct XorShift {
  uint32_t x;
  float next() {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    return 2.0f * static_cast<float>(x) / 4294967296.0f - 1.0f;
  }
};

float sgn(float v) { return std::signbit(v) ? -1.0f : 1.0f; }
float time_of(size_t i) { return static_cast<float>(i) / RATE; }

}  // namespace

std::vector<float> synth_sfx_slice() {
  std::vector<float> out(13230);
  for (size_t i = 0; i < out.size(); ++i) {
    const float t = time_of(i);
    // 880 Hz, then 1320 Hz from 0.08 s on, as angular frequencies.
    const float w = t < 0.08f ? 5529.203125f : 8293.8046875f;
    out[i] = 0.5f * std::sin(w * t) * std::exp(-9.0f * t);
  }
  return out;
}

std::vector<float> synth_sfx_land() {
  std::vector<float> out(8820);
  XorShift noise{7};
  for (size_t i = 0; i < out.size(); ++i) {
    const float t = time_of(i);
    const float u = noise.next();
    // The phase 70 Hz x t x (1 - 2t) makes the pitch 70 x (1 - 4t): it falls from 70 Hz to 14 Hz
    // over the 0.2 s.
    out[i] = (0.8f * std::sin(439.823f * t * (1.0f - 2.0f * t)) + 0.2f * u) * std::exp(-22.0f * t);
  }
  return out;
}

std::vector<float> synth_sfx_crash() {
  std::vector<float> out(44100);
  XorShift noise{99};
  float m = 0.0f;
  for (size_t i = 0; i < out.size(); ++i) {
    const float t = time_of(i);
    // A one-pole low-pass: m moves 15% of the way to each new noise value, which dulls the hiss to
    // a rumble.
    m = m + (noise.next() - m) * 0.15f;
    out[i] = (0.4f * std::sin(345.5752f * t) * std::exp(-8.0f * t) + 1.6f * m) * std::exp(-4.0f * t);
  }
  return out;
}

std::vector<float> synth_sfx_trick() {
  std::vector<float> out(17640);
  constexpr float TWO_PI = 6.2831853f;
  for (size_t i = 0; i < out.size(); ++i) {
    const float t = time_of(i);
    // The sign of the sine makes a square wave. Its pitch is 523 x (1 + 5t), rising from 523 Hz to
    // 1569 Hz over 0.4 s.
    out[i] = 0.25f * sgn(std::sin(TWO_PI * 523.0f * (1.0f + 2.5f * t) * t)) * std::exp(-5.0f * t);
  }
  return out;
}

std::vector<float> synth_hum() {
  std::vector<float> out(44100);
  for (size_t i = 0; i < out.size(); ++i) {
    const float t = time_of(i);
    const float s5 = std::sin(3455.752f * t);
    const float sign = std::isnan(s5) ? s5 : sgn(s5);
    // 110 Hz with its second, third and fifth harmonics; they complete whole cycles in the one
    // second of samples, so the end runs on into the start when repeated.
    out[i] = 0.35f * (0.5f * std::sin(691.15039f * t) + 0.25f * std::sin(1382.3008f * t) +
                      0.12f * std::sin(2073.4512f * t) + 0.06f * sign);
  }
  return out;
}

namespace {

std::optional<tesmo::SoundBufferResource> wrap(tesmo::SoundDataSource source) {
  auto buffer = tesmo::SoundBuffer::new_generic(std::move(source));
  if (buffer.is_err()) return std::nullopt;
  auto untyped = tesmo::UntypedResource::new_ok(tesmo::Uuid::new_v4(), tesmo::ResourceKind::Embedded,
                                                std::make_unique<tesmo::SoundBuffer>(std::move(buffer).value()));
  return tesmo::SoundBufferResource(std::move(untyped));
}

}  // namespace

std::optional<tesmo::SoundBufferResource> make_mono_buffer(std::vector<float> samples) {
  return wrap(tesmo::SoundDataSource::raw(44100, 1, std::move(samples)));
}

std::optional<tesmo::SoundBufferResource> load_ogg_buffer(const std::string& path) {
  // Plain reads: a stream reading a folder in the file's place throws instead of failing.
  std::optional<tesmo::SoundBufferResource> result;
  if (auto bytes = tesmo::FsResourceIo::read_all(path); bytes.is_ok())
    result = wrap(tesmo::SoundDataSource::memory(std::move(bytes).value()));
  if (!result) tesmo::Log::warn("RAVONTA audio unavailable: " + path);
  return result;
}

std::vector<std::optional<tesmo::SoundBufferResource>> load_sfx() {
  using Synth = std::vector<float> (*)();
  static constexpr std::pair<const char*, Synth> EFFECTS[] = {
      {"slice", synth_sfx_slice}, {"land", synth_sfx_land}, {"crash", synth_sfx_crash}, {"trick", synth_sfx_trick}};
  std::vector<std::optional<tesmo::SoundBufferResource>> sfx;
  for (const auto& [name, synth] : EFFECTS) {
    auto entry = load_ogg_buffer(std::string("assets/sfx/") + name + ".ogg");
    if (!entry) entry = make_mono_buffer(synth());
    // An entry is added even when synthesis gave none, so that positions keep matching SFX_SLICE
    // to SFX_TRICK.
    sfx.push_back(std::move(entry));
  }
  return sfx;
}

}  // namespace ravonta::game
