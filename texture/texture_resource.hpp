// The texture resource: the shared resource handle over a Texture, and the ways other modules
// make one directly from memory rather than loading it by path.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "core/reflect/reflect.hpp"
#include "core/result.hpp"
#include "core/uuid.hpp"
#include "resource/resource.hpp"
#include "texture/error.hpp"
#include "texture/import_options.hpp"
#include "texture/texture_data.hpp"

namespace tesmo {

using TextureResource = Resource<Texture>;

// Every resource made here is born Ok with its texture: nobody waits on it, and its header is
// allocated only once the texture exists.
namespace texture_resource {

// Level 0 of the given kind in the given pixel kind, with the default sampler settings; nothing
// when the byte count is not exactly that level's size.
std::optional<TextureResource> from_bytes(Uuid uuid, TextureKind kind, TexturePixelKind pixel_kind,
                                          std::vector<uint8_t> bytes, ResourceKind resource_kind);

// The bytes of an encoded file (DDS or an image format), decoded as the options say; the
// decoder's error is handed back unchanged.
Result<TextureResource, TextureError> load_from_memory(Uuid uuid, ResourceKind resource_kind,
                                                       std::span<const uint8_t> data,
                                                       const TextureImportOptions& options);

// An embedded cube of the given face size for the renderer to draw into: no bytes, RGBA8, one
// level, linear filtering without mip maps, anisotropy 1, and the nil uuid.
TextureResource new_cube_render_target(uint32_t size);

// A new embedded or external resource (the source's kind) with a fresh random uuid and a copy
// of the source's texture; the copy shares the source's renderer cache slot. The source must be
// loaded with texture data: anything else is a broken invariant and stops the program.
TextureResource deep_clone(const TextureResource& source);

}  // namespace texture_resource
}  // namespace tesmo

// Its reflection table (a handle with the one field "untyped") is made in the texture module.
extern template const tesmo::TypeInfo& tesmo::reflect_info<tesmo::TextureResource>();
