// The texture resource's data: shape, pixel format, sampling parameters and the pixel bytes of
// every level.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/reflect/reflect.hpp"
#include "core/result.hpp"
#include "core/uuid.hpp"
#include "resource/data.hpp"
#include "texture/error.hpp"
#include "texture/pixel_kind.hpp"
#include "texture/texture_kind.hpp"

namespace tesmo {

// Every enumeration below serialises by its position ("Id"); never reorder.
enum class TextureMinificationFilter : uint32_t {
  Nearest,
  NearestMipMapNearest,
  NearestMipMapLinear,
  Linear,
  LinearMipMapNearest,
  LinearMipMapLinear,
};
enum class TextureMagnificationFilter : uint32_t { Nearest, Linear };
enum class TextureWrapMode : uint32_t {
  Repeat,
  ClampToEdge,
  ClampToBorder,
  MirroredRepeat,
  MirrorClampToEdge,
};
enum class CompressionOptions : uint32_t { NoCompression, Speed, Quality };
enum class MipFilter : uint32_t { Nearest, Bilinear, Hamming, CatmullRom, Lanczos };

bool is_mip_map_filter(TextureMinificationFilter filter);

struct TextureBytes {
  std::vector<uint8_t> bytes;
  bool operator==(const TextureBytes&) const = default;
};

// The renderer's texture-cache slot, shared by a texture and its copies.
using TextureCacheIndex = std::shared_ptr<std::atomic<uint64_t>>;
TextureCacheIndex new_texture_cache_index();

struct TextureImportOptions;

struct Texture final : ResourceData {
  static constexpr Uuid TYPE_UUID = Uuid::from_u128(0x02c23a4455fa411aull, 0xbc39eb7a5eadf15cull);
  static constexpr std::string_view TYPE_NAME = "tesmo_texture::Texture";

  TextureKind kind{TextureKind::Rectangle{0, 0}};
  TextureBytes bytes;
  TexturePixelKind pixel_kind = TexturePixelKind::RGBA8;
  TextureMinificationFilter minification_filter = TextureMinificationFilter::LinearMipMapLinear;
  TextureMagnificationFilter magnification_filter = TextureMagnificationFilter::Linear;
  TextureWrapMode s_wrap_mode = TextureWrapMode::Repeat;
  TextureWrapMode t_wrap_mode = TextureWrapMode::Repeat;
  TextureWrapMode r_wrap_mode = TextureWrapMode::Repeat;
  uint64_t base_level = 0;
  uint64_t max_level = 1000;
  float min_lod = -1000.0f;
  float max_lod = 1000.0f;
  float lod_bias = 0.0f;
  uint32_t mip_count = 1;
  float anisotropy = 16.0f;
  uint64_t modifications_counter = 0;
  uint64_t sampler_properties_modifications = 1;
  bool is_render_target = false;
  TextureCacheIndex cache_index = new_texture_cache_index();

  // Copies share cache_index (both name one renderer cache slot); the bytes are duplicated.
  Texture() = default;
  Texture(const Texture&) = default;
  Texture& operator=(const Texture&) = default;
  Texture(Texture&&) = default;
  Texture& operator=(Texture&&) = default;

  // Wraps bytes that already hold level 0 in the given pixel kind; refuses a byte count that is
  // not exactly the size of level 0.
  static std::optional<Texture> from_bytes(TextureKind kind, TexturePixelKind pixel_kind,
                                           std::vector<uint8_t> bytes);

  // Writes level 0 of a rectangle texture as an image file, the format chosen by the path's
  // extension. The file is replaced only once the whole image has been written.
  Result<void, TextureError> save_image(const std::string& path) const;

  // As resource data. The stored form has keys of its own, in an order unlike the field order.
  std::string debug_text() const override;
  VisitResult visit(std::string_view name, Visitor& visitor) override;
  Uuid type_uuid() const override { return TYPE_UUID; }
  Result<void, std::string> save(std::string_view path) override;
  bool can_be_saved() const override { return true; }
  std::unique_ptr<ResourceData> try_clone_box() const override;
  std::optional<ReflectRef> as_reflect() override;
};

}  // namespace tesmo
