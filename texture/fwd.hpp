// Forward declarations of the texture module's public types.
#pragma once

#include <cstdint>

namespace tesmo {

enum class TexturePixelKind : uint32_t;
enum class TextureMinificationFilter : uint32_t;
enum class TextureMagnificationFilter : uint32_t;
enum class TextureWrapMode : uint32_t;
enum class CompressionOptions : uint32_t;
enum class MipFilter : uint32_t;
struct TextureKind;
struct TextureBytes;
struct Texture;
struct TextureError;
struct TextureImportOptions;

}  // namespace tesmo
