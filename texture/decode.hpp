// Turning the bytes of a texture file (DDS or an image format) into a texture.
#pragma once

#include <cstdint>
#include <span>

#include "core/result.hpp"
#include "texture/error.hpp"
#include "texture/import_options.hpp"
#include "texture/texture_data.hpp"

namespace tesmo {

// DDS files keep their levels and take only the sampler settings of the options; other images
// are decoded, get a mip chain when the minification filter is a mip-map filter, and are block
// compressed when the options ask for it.
Result<Texture, TextureError> load_texture_from_memory(std::span<const uint8_t> data,
                                                      const TextureImportOptions& options);

}  // namespace tesmo
