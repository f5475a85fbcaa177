// Reflection tables of the texture types, and the debug forms the descriptions leave to us.
#include "texture/texture_meta.hpp"

#include "texture/texture_resource.hpp"

#include "resource/resource_reflect.hpp"
#include "core/reflect/reflect_impl.hpp"
#include "core/reflect/reflect_visit.hpp"

TESMO_REFLECT(tesmo::TexturePixelKind)
TESMO_REFLECT(tesmo::TextureMinificationFilter)
TESMO_REFLECT(tesmo::TextureMagnificationFilter)
TESMO_REFLECT(tesmo::TextureWrapMode)
TESMO_REFLECT(tesmo::CompressionOptions)
TESMO_REFLECT(tesmo::MipFilter)
TESMO_REFLECT(tesmo::TextureKind::Line)
TESMO_REFLECT(tesmo::TextureKind::Rectangle)
TESMO_REFLECT(tesmo::TextureKind::Cube)
TESMO_REFLECT(tesmo::TextureKind::Volume)
TESMO_REFLECT(tesmo::TextureKind)
TESMO_REFLECT(tesmo::TextureBytes)
TESMO_REFLECT_VISIT(tesmo::Texture)
TESMO_REFLECT(tesmo::TextureImportOptions)
TESMO_REFLECT(tesmo::TextureResource)

namespace tesmo {

std::optional<ReflectRef> Texture::as_reflect() { return reflect_ref(*this); }

void debug_form(DebugFormatter& f, const TextureBytes& bytes) {
  f.write("TextureBytes([");
  f.write(std::to_string(bytes.bytes.size()));
  f.write(" bytes])");
}

void debug_form(DebugFormatter& f, const TextureCacheIndex& index) {
  // A texture always has its cell; a moved-from one has none and prints as unassigned.
  const uint64_t value = index ? index->load(std::memory_order_relaxed) : UINT64_MAX;
  DebugRecord(f, "AtomicIndex").field("index", [&](DebugFormatter& g) { debug_unsigned(g, value); }).finish();
}

}  // namespace tesmo
