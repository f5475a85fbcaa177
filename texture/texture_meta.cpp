// Reflection tables of the texture types whose fields the reflection core can hold today. The
// Texture record waits for data-carrying enumerations (its TextureKind) to be reflectable.
#include "texture/texture_meta.hpp"

#include "core/reflect/reflect_impl.hpp"

TESMO_REFLECT(tesmo::TexturePixelKind)
TESMO_REFLECT(tesmo::TextureMinificationFilter)
TESMO_REFLECT(tesmo::TextureMagnificationFilter)
TESMO_REFLECT(tesmo::TextureWrapMode)
TESMO_REFLECT(tesmo::CompressionOptions)
TESMO_REFLECT(tesmo::MipFilter)
TESMO_REFLECT(tesmo::TextureImportOptions)
