#include "renderer/cache/texture_cache.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <string>

#include "core/hash.hpp"
#include "core/log.hpp"
#include "core/utf8.hpp"
#include "graphics/server.hpp"
#include "resource/manager.hpp"

namespace tesmo {

namespace {

static_assert(static_cast<int>(TextureMinificationFilter::LinearMipMapLinear) ==
              static_cast<int>(MinificationFilter::LinearMipMapLinear));
static_assert(static_cast<int>(TextureMagnificationFilter::Linear) == static_cast<int>(MagnificationFilter::Linear));
static_assert(static_cast<int>(TextureWrapMode::MirrorClampToEdge) == static_cast<int>(WrapMode::MirrorClampToEdge));

// Locked header and its texture, when it is loaded as one.
Texture* loaded_texture(const HeaderGuard& guard) {
  ResourceData* data = guard->state.data();
  if (!data || data->type_uuid() != Texture::TYPE_UUID) return nullptr;
  return dynamic_cast<Texture*>(data);
}

// Log keys of a texture: the identity of its shared header.
std::uint64_t texture_key(const TextureResource& texture) {
  return fx_mix(0, reinterpret_cast<std::uintptr_t>(texture.untyped().block().get()));
}

std::string texture_name(const ResourceManager& manager, const Uuid& uuid) {
  // The manager locks a header after its own state; the header is held here, so only a short
  // try keeps the two from waiting on each other. The name is only a label.
  auto state = try_lock_for(*manager.shared_state(), std::chrono::milliseconds(1));
  if (!state) return {};
  std::optional<std::string> path = (*state)->uuid_to_path(uuid);
  return path ? decode_utf8_lossy(*path) : std::string();
}

// A sampler made anew after the texture's sampling settings changed. On failure the entry keeps
// the sampler drawn with so far and its counter stays behind, so a later lookup tries again.
Result<void, FrameworkError> refresh_sampler(GraphicsServer& server, const Texture& texture,
                                             TextureCacheEntry& entry) {
  if (texture.sampler_properties_modifications == entry.sampler_modifications) return {};
  entry.gpu_sampler = TESMO_TRY(server.create_sampler(gpu_sampler_descriptor(texture)));
  entry.sampler_modifications = texture.sampler_properties_modifications;
  return {};
}

}  // namespace

GpuTextureKind gpu_texture_kind(const TextureKind& kind) {
  if (const auto* line = kind.get_if<TextureKind::Line>()) return GpuTextureKind::line(line->length);
  if (const auto* rect = kind.get_if<TextureKind::Rectangle>())
    return GpuTextureKind::rectangle(rect->width, rect->height);
  if (const auto* cube = kind.get_if<TextureKind::Cube>()) return GpuTextureKind::cube(cube->size);
  const auto& volume = *kind.get_if<TextureKind::Volume>();
  return GpuTextureKind::volume(volume.width, volume.height, volume.depth);
}

PixelKind gpu_pixel_kind(TexturePixelKind kind) {
  static constexpr PixelKind TABLE[] = {
      PixelKind::R8,         PixelKind::RGB8,           PixelKind::RGBA8,          PixelKind::RG8,
      PixelKind::R16,        PixelKind::RG16,           PixelKind::BGR8,           PixelKind::BGRA8,
      PixelKind::RGB16,      PixelKind::RGBA16,         PixelKind::DXT1RGB,        PixelKind::DXT1RGBA,
      PixelKind::DXT3RGBA,   PixelKind::DXT5RGBA,       PixelKind::R8RGTC,         PixelKind::RG8RGTC,
      PixelKind::RGB32F,     PixelKind::RGBA32F,        PixelKind::Luminance8,     PixelKind::LuminanceAlpha8,
      PixelKind::Luminance16, PixelKind::LuminanceAlpha16, PixelKind::RGB16F,      PixelKind::R32F,
      PixelKind::R16F,       PixelKind::SRGBA8,         PixelKind::SRGB8,
  };
  static_assert(std::size(TABLE) == TEXTURE_PIXEL_KIND_COUNT);
  return TABLE[static_cast<std::size_t>(kind)];
}

GpuSamplerDescriptor gpu_sampler_descriptor(const Texture& texture) {
  GpuSamplerDescriptor desc;
  desc.min_filter = static_cast<MinificationFilter>(texture.minification_filter);
  desc.mag_filter = static_cast<MagnificationFilter>(texture.magnification_filter);
  desc.s_wrap_mode = static_cast<WrapMode>(texture.s_wrap_mode);
  desc.t_wrap_mode = static_cast<WrapMode>(texture.t_wrap_mode);
  desc.r_wrap_mode = static_cast<WrapMode>(texture.r_wrap_mode);
  desc.anisotropy = texture.anisotropy;
  desc.min_lod = texture.min_lod;
  desc.max_lod = texture.max_lod;
  desc.lod_bias = texture.lod_bias;
  return desc;
}

float least_texel_alpha(const Texture& texture) {
  const auto border = [](TextureWrapMode mode) { return mode == TextureWrapMode::ClampToBorder; };
  if (border(texture.s_wrap_mode) || border(texture.t_wrap_mode) || border(texture.r_wrap_mode)) return 0.0f;
  const std::vector<std::uint8_t>& bytes = texture.bytes.bytes;
  // The alpha channel's place: bytes per texel, its offset, and its width in bytes.
  std::size_t stride = 0, offset = 0, width = 0;
  switch (texture.pixel_kind) {
    case TexturePixelKind::RGBA8:
    case TexturePixelKind::BGRA8:
    case TexturePixelKind::SRGBA8: stride = 4, offset = 3, width = 1; break;
    case TexturePixelKind::LuminanceAlpha8: stride = 2, offset = 1, width = 1; break;
    case TexturePixelKind::RGBA16: stride = 8, offset = 6, width = 2; break;
    case TexturePixelKind::LuminanceAlpha16: stride = 4, offset = 2, width = 2; break;
    case TexturePixelKind::RGBA32F: stride = 16, offset = 12, width = 4; break;
    case TexturePixelKind::DXT1RGBA:
    case TexturePixelKind::DXT3RGBA:
    case TexturePixelKind::DXT5RGBA: return 0.0f;
    default: return 1.0f;  // the GPU reads alpha 1 from a kind without it
  }
  if (bytes.size() < stride) return 0.0f;
  float least = 1.0f;
  for (std::size_t at = offset; at + width <= bytes.size(); at += stride) {
    float alpha = 0.0f;
    if (width == 1) {
      alpha = static_cast<float>(bytes[at]) / 255.0f;
    } else if (width == 2) {
      alpha = static_cast<float>(bytes[at] | (bytes[at + 1] << 8)) / 65535.0f;
    } else {
      std::memcpy(&alpha, &bytes[at], sizeof alpha);
      if (!(alpha >= 0.0f)) return 0.0f;  // also not a number
    }
    least = std::min(least, alpha);
  }
  return least;
}

std::optional<std::array<float, 4>> single_texel(const Texture& texture) {
  const auto* rectangle = texture.kind.get_if<TextureKind::Rectangle>();
  if (!rectangle || rectangle->width != 1 || rectangle->height != 1 || texture.base_level != 0) return std::nullopt;
  if (texture.s_wrap_mode == TextureWrapMode::ClampToBorder || texture.t_wrap_mode == TextureWrapMode::ClampToBorder)
    return std::nullopt;
  // An anisotropic filter averages its probes with weights of their own, which need not give back
  // the texel to the bit.
  if (!(texture.anisotropy <= 1.0f)) return std::nullopt;
  const std::vector<std::uint8_t>& bytes = texture.bytes.bytes;
  std::array<float, 4> texel{0.0f, 0.0f, 0.0f, 1.0f};
  std::size_t channels = 0;
  bool floats = false;
  switch (texture.pixel_kind) {
    case TexturePixelKind::R8: channels = 1; break;
    case TexturePixelKind::RG8: channels = 2; break;
    case TexturePixelKind::RGB8: channels = 3; break;
    case TexturePixelKind::RGBA8: channels = 4; break;
    case TexturePixelKind::R32F: channels = 1, floats = true; break;
    case TexturePixelKind::RGB32F: channels = 3, floats = true; break;
    case TexturePixelKind::RGBA32F: channels = 4, floats = true; break;
    default: return std::nullopt;
  }
  if (bytes.size() < channels * (floats ? 4 : 1)) return std::nullopt;
  for (std::size_t c = 0; c < channels; ++c) {
    if (floats) {
      std::memcpy(&texel[c], &bytes[4 * c], sizeof(float));
      // A sample may flush a subnormal to zero, and a negative zero need not survive a literal.
      const bool plain_zero = texel[c] == 0.0f && !std::signbit(texel[c]);
      if (std::fpclassify(texel[c]) != FP_NORMAL && !plain_zero) return std::nullopt;
    } else {
      // Drivers read a byte as k / 255 rounded, or as k times the rounded 1 / 255 (llvmpipe). Where
      // the two differ a constant could miss the sample by a bit, so such a texel stays sampled.
      const float quotient = static_cast<float>(bytes[c]) / 255.0f;
      if (quotient != static_cast<float>(bytes[c]) * (1.0f / 255.0f)) return std::nullopt;
      texel[c] = quotient;
    }
  }
  return texel;
}

Result<TextureCacheEntry, FrameworkError> create_gpu_texture(GraphicsServer& server,
                                                             const ResourceManager& manager,
                                                             const Uuid& uuid, const Texture& texture) {
  GpuTextureDescriptor desc;
  desc.name = texture_name(manager, uuid);
  desc.kind = gpu_texture_kind(texture.kind);
  desc.pixel_kind = gpu_pixel_kind(texture.pixel_kind);
  desc.mip_count = texture.mip_count;
  desc.data = std::span<const std::uint8_t>(texture.bytes.bytes);
  desc.base_level = texture.base_level;
  desc.max_level = texture.max_level;
  auto gpu_texture = TESMO_TRY(server.create_texture(desc));
  auto sampler = TESMO_TRY(server.create_sampler(gpu_sampler_descriptor(texture)));
  return TextureCacheEntry{std::move(gpu_texture), std::move(sampler), texture.modifications_counter,
                           texture.sampler_properties_modifications, least_texel_alpha(texture),
                           single_texel(texture)};
}

const TextureCacheEntry* TextureCache::get(GraphicsServer& server, const ResourceManager& manager,
                                           const TextureResource& resource) {
  HeaderGuard guard = resource.untyped().lock();
  Texture* texture = loaded_texture(guard);
  if (!texture) return nullptr;

  TextureCacheEntry* entry = cache_.find(texture->cache_index, GPU_CACHE_TIME_TO_LIVE);
  if (!entry) {
    auto created = create_gpu_texture(server, manager, guard->uuid, *texture);
    if (created.is_err()) {
      Log::err_once(texture_key(resource),
                    "Failed to create GPU texture from texture. Reason: " + created.error().message());
      return nullptr;
    }
    entry = &cache_.spawn(std::move(created).value(), texture->cache_index, GPU_CACHE_TIME_TO_LIVE);
  }

  if (texture->modifications_counter != entry->data_modifications) {
    auto uploaded = entry->gpu_texture->set_data(gpu_texture_kind(texture->kind),
                                                 gpu_pixel_kind(texture->pixel_kind), texture->mip_count,
                                                 std::span<const std::uint8_t>(texture->bytes.bytes));
    if (uploaded.is_ok()) {
      entry->data_modifications = texture->modifications_counter;
      entry->least_alpha = least_texel_alpha(*texture);
      entry->single_texel = single_texel(*texture);
    } else {
      entry->least_alpha = 0.0f;  // what the GPU holds now is not known
      entry->single_texel.reset();
      Log::err("Unable to upload new texture data to GPU. Reason: " + uploaded.error().message());
    }
  }

  const bool sampler_was_stale = texture->sampler_properties_modifications != entry->sampler_modifications;
  if (auto refreshed = refresh_sampler(server, *texture, *entry); refreshed.is_err())
    Log::err_once(fx_mix(texture_key(resource), 1),
                  "Failed to create GPU sampler for texture. Reason: " + refreshed.error().message());
  // New sampling settings may reach the border; with either copy behind, nothing is known.
  if (sampler_was_stale) {
    const bool current = texture->sampler_properties_modifications == entry->sampler_modifications &&
                         texture->modifications_counter == entry->data_modifications;
    entry->least_alpha = current ? least_texel_alpha(*texture) : 0.0f;
    entry->single_texel = current ? single_texel(*texture) : std::nullopt;
  }
  return entry;
}

Result<void, FrameworkError> TextureCache::upload(GraphicsServer& server, const ResourceManager& manager,
                                                  const TextureResource& resource) {
  HeaderGuard guard = resource.untyped().lock();
  Texture* texture = loaded_texture(guard);
  if (!texture) return Err{FrameworkError::custom("Texture is not loaded yet!")};
  if (cache_.find(texture->cache_index, GPU_CACHE_TIME_TO_LIVE)) return {};
  auto created = TESMO_TRY(create_gpu_texture(server, manager, guard->uuid, *texture));
  cache_.spawn(std::move(created), texture->cache_index, GPU_CACHE_TIME_TO_LIVE);
  return {};
}

Result<void, FrameworkError> TextureCache::register_texture(GraphicsServer& server,
                                                            const TextureResource& resource,
                                                            std::shared_ptr<GpuTexture> gpu_texture) {
  HeaderGuard guard = resource.untyped().lock();
  Texture* texture = loaded_texture(guard);
  if (!texture) return Err{FrameworkError::custom("Texture is not loaded yet!")};

  if (TextureCacheEntry* entry = cache_.find(texture->cache_index, GPU_CACHE_TIME_TO_LIVE)) {
    // The given texture is the picture now: a target sampled before its first render, or made
    // anew at a resize, must not keep showing the old GPU texture.
    entry->gpu_texture = std::move(gpu_texture);
    entry->least_alpha = 0.0f;
    entry->single_texel.reset();
    entry->data_modifications = texture->modifications_counter;
    (void)refresh_sampler(server, *texture, *entry);  // a failure is retried by the next lookup
    return {};
  }
  auto sampler = TESMO_TRY(server.create_sampler(gpu_sampler_descriptor(*texture)));
  cache_.spawn(TextureCacheEntry{std::move(gpu_texture), std::move(sampler), texture->modifications_counter,
                                 texture->sampler_properties_modifications},
               texture->cache_index, GPU_CACHE_TIME_TO_LIVE);
  return {};
}

}  // namespace tesmo
