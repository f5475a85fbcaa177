// Textures: the texture resource's data, decoding of image and DDS files, mip chains, block
// compression, import options, saving, the height-value view, the built-in textures and the
// loader that makes texture files resources.
//
// Public: the headers included here, fwd.hpp, and texture_meta.hpp (the type descriptions, for
// the modules that generate reflection, visit and debug text). Private to texture/: dds.hpp,
// codec/, dds.hpp, png_write.hpp.
#pragma once

#include "texture/builtin.hpp"
#include "texture/compress.hpp"
#include "texture/decode.hpp"
#include "texture/error.hpp"
#include "texture/height.hpp"
#include "texture/import_options.hpp"
#include "texture/import_options_file.hpp"
#include "texture/loader.hpp"
#include "texture/pixel_kind.hpp"
#include "texture/resize.hpp"
#include "texture/texture_data.hpp"
#include "texture/texture_kind.hpp"
#include "texture/texture_resource.hpp"
