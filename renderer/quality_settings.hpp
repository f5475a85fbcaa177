// QualitySettings: the one record through which the game trades picture quality for speed. The
// renderer holds one copy, every pass of an observer frame reads it, and setting a new one
// re-makes only the shadow-map renderers whose size or depth format changed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "renderer/frame_shortcuts.hpp"
#include "renderer/shadow/shadow_map.hpp"

namespace tesmo {

// How the HDR chain measures a frame's luminance.
enum class LuminanceCalculationMethod : std::uint8_t { DownSampling = 0, Histogram = 1 };

// Cascaded shadow maps of directional lights.
struct CsmSettings {
  bool enabled = true;
  std::size_t size = 2048;  // edge of each cascade
  ShadowMapPrecision precision = ShadowMapPrecision::Full;
  bool pcf = true;
  bool operator==(const CsmSettings&) const = default;
};

struct QualitySettings {
  std::size_t point_shadow_map_size = 1024;
  float point_shadows_distance = 15.0f;
  bool point_shadows_enabled = true;
  bool point_soft_shadows = true;
  float point_shadows_fade_out_range = 1.0f;
  ShadowMapPrecision point_shadow_map_precision = ShadowMapPrecision::Full;

  std::size_t spot_shadow_map_size = 1024;
  float spot_shadows_distance = 15.0f;
  bool spot_shadows_enabled = true;
  bool spot_soft_shadows = true;
  float spot_shadows_fade_out_range = 1.0f;
  ShadowMapPrecision spot_shadow_map_precision = ShadowMapPrecision::Full;

  CsmSettings csm_settings;

  bool use_ssao = true;
  float ssao_radius = 0.5f;
  bool light_scatter_enabled = true;
  bool use_bloom = true;
  float bloom_threshold = 1.01f;
  LuminanceCalculationMethod hdr_luminance_calculation = LuminanceCalculationMethod::DownSampling;
  bool fxaa = true;
  bool use_parallax_mapping = true;
  bool use_occlusion_culling = false;
  bool use_light_occlusion_culling = false;
  // The time step of the eye adaptation, in seconds. None: the previous frame's measured time. A
  // game that records frames at a fixed step of its own gives it, so that the exposure of a
  // recording follows the recording rather than how long each frame took to draw.
  std::optional<float> adaptation_time_step;
  // All on; a test turns them off to draw the pictures they must keep.
  FrameShortcuts shortcuts;

  bool operator==(const QualitySettings&) const = default;
};

struct LightingSettings;
// The part of the record the lighting stage reads.
LightingSettings lighting_settings(const QualitySettings& settings);

}  // namespace tesmo
