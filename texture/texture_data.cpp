/*
 * Builds a one-level texture from ready-made bytes, clones textures as resource data and sorts the
 * minification filters; the byte check rests on TextureKind::mip_size_in_bytes.
 */
#include "texture/texture_data.hpp"

namespace tesmo {

bool is_mip_map_filter(TextureMinificationFilter filter) {
  switch (filter) {
    case TextureMinificationFilter::NearestMipMapNearest:
    case TextureMinificationFilter::NearestMipMapLinear:
    case TextureMinificationFilter::LinearMipMapNearest:
    case TextureMinificationFilter::LinearMipMapLinear:
      return true;
    case TextureMinificationFilter::Nearest:
    case TextureMinificationFilter::Linear:
      return false;
  }
  // Reached only by a value that is no enumerator; it counts as a filter without mip maps.
  return false;
}

TextureCacheIndex new_texture_cache_index() {
  // UINT64_MAX means no slot assigned; debug_form prints the same number for a null cell.
  return std::make_shared<std::atomic<uint64_t>>(UINT64_MAX);
}

std::optional<Texture> Texture::from_bytes(TextureKind kind, TexturePixelKind pixel_kind,
                                           std::vector<uint8_t> bytes) {
  // The whole count is compared: a 4 GiB vector plus a few bytes must not pass as a small level.
  if (bytes.size() != kind.mip_size_in_bytes(pixel_kind, 0)) return std::nullopt;
  // The sampler settings and the mip_count of 1 stay at their defaults.
  Texture texture;
  texture.kind = kind;
  texture.pixel_kind = pixel_kind;
  texture.bytes.bytes = std::move(bytes);
  return texture;
}

std::unique_ptr<ResourceData> Texture::try_clone_box() const { return std::make_unique<Texture>(*this); }

}  // namespace tesmo
