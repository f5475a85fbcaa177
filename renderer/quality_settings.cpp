/*
 * Copies the lighting fields of the quality record, unchanged, into the lighting stage's own
 * settings, with the nested cascade settings flattened into csm_ fields.
 */
#include "renderer/quality_settings.hpp"

#include "renderer/lighting/deferred_light.hpp"

namespace tesmo {

// The initialisers must follow the order in which LightingSettings declares its fields, and a
// field not named here silently keeps its default, so a new setting has to be added here as well.
LightingSettings lighting_settings(const QualitySettings& s) {
  return LightingSettings{
      .use_ssao = s.use_ssao,
      .light_scatter_enabled = s.light_scatter_enabled,
      .use_light_occlusion_culling = s.use_light_occlusion_culling,
      .spot_shadows_distance = s.spot_shadows_distance,
      .spot_shadows_fade_out_range = s.spot_shadows_fade_out_range,
      .spot_shadows_enabled = s.spot_shadows_enabled,
      .spot_soft_shadows = s.spot_soft_shadows,
      .point_shadows_distance = s.point_shadows_distance,
      .point_shadows_fade_out_range = s.point_shadows_fade_out_range,
      .point_shadows_enabled = s.point_shadows_enabled,
      .point_soft_shadows = s.point_soft_shadows,
      .csm_enabled = s.csm_settings.enabled,
      .csm_pcf = s.csm_settings.pcf,
      .shortcuts = s.shortcuts,
  };
}

}  // namespace tesmo
