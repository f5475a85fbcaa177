// GPU copies of texture resources: a GPU texture and a sampler per texture, re-uploaded when
// the texture's pixels change and re-made when its sampling settings change. Main thread only.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>

#include "core/result.hpp"
#include "graphics/error.hpp"
#include "graphics/fwd.hpp"
#include "graphics/gpu_texture.hpp"
#include "renderer/cache/temporary_cache.hpp"
#include "texture/texture_resource.hpp"

namespace tesmo {

class ResourceManager;

// Texture and shader entries live this long after their last use.
inline constexpr float GPU_CACHE_TIME_TO_LIVE = 60.0f;

struct TextureCacheEntry {
  std::shared_ptr<GpuTexture> gpu_texture;
  std::shared_ptr<GpuSampler> gpu_sampler;
  // The texture's counters at the last upload of its pixels and the last creation of its sampler.
  std::uint64_t data_modifications = 0;
  std::uint64_t sampler_modifications = 0;
  // No sample of the texture, filtered or not, has a lower alpha than this (0 when it cannot be
  // told, as for a texture the renderer draws into). Shadow casters use it to skip their alpha test.
  float least_alpha = 0.0f;
  // What every sample of the texture reads, where that is one texel (single_texel); none else,
  // and none where it cannot be told. Bundle drawing writes such samples as constants.
  std::optional<std::array<float, 4>> single_texel = std::nullopt;
};

GpuTextureKind gpu_texture_kind(const TextureKind& kind);
PixelKind gpu_pixel_kind(TexturePixelKind kind);
GpuSamplerDescriptor gpu_sampler_descriptor(const Texture& texture);
// The least alpha of the texture's texels in every level, 1 for a pixel kind without alpha; 0 when
// a sample can reach the transparent border or the kind's alpha is not read here (block-compressed).
float least_texel_alpha(const Texture& texture);

// The value every sample of the texture reads, filtered or not, wherever it is taken: the one texel
// of a 1 x 1 rectangle whose sampler reaches no border and averages no anisotropic footprint, of
// a kind whose texel reads as known floats: 8-bit R, RG, RGB and RGBA whose bytes k read alike as
// k / 255 rounded and as k times the rounded 1 / 255 (0, 128 and 255 among them: the white, black
// and flat-normal texels), and 32-bit float R, RGB and RGBA of normal values or +0; the channels a kind
// lacks read 0, and alpha 1. None for any other texture.
std::optional<std::array<float, 4>> single_texel(const Texture& texture);

// The GPU objects of a texture, named after its registered path when the resource manager can
// tell it within a millisecond.
Result<TextureCacheEntry, FrameworkError> create_gpu_texture(GraphicsServer& server,
                                                             const ResourceManager& manager,
                                                             const Uuid& uuid, const Texture& texture);

class TextureCache {
 public:
  // The GPU texture and sampler to draw the texture with, or null when the texture is not loaded
  // or no GPU texture can be made for it. Valid until the next call that changes the cache.
  const TextureCacheEntry* get(GraphicsServer& server, const ResourceManager& manager,
                               const TextureResource& texture);
  // Makes the GPU texture of a loaded texture now instead of at its first use.
  Result<void, FrameworkError> upload(GraphicsServer& server, const ResourceManager& manager,
                                      const TextureResource& texture);
  // Declares `gpu_texture`, one the renderer draws into, to be the GPU copy of the texture, so
  // materials sampling the texture see the drawn picture. The texture must be loaded.
  Result<void, FrameworkError> register_texture(GraphicsServer& server, const TextureResource& texture,
                                                std::shared_ptr<GpuTexture> gpu_texture);
  void update(float dt) { cache_.update(dt); }

  TemporaryCache<TextureCacheEntry>& entries() { return cache_; }

 private:
  TemporaryCache<TextureCacheEntry> cache_;
};

}  // namespace tesmo
