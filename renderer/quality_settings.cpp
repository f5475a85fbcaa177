#include "renderer/quality_settings.hpp"

namespace tesmo {

PixelKind shadow_map_pixel_kind(ShadowMapPrecision precision) {
  return precision == ShadowMapPrecision::Half ? PixelKind::D16 : PixelKind::D32F;
}

}  // namespace tesmo
