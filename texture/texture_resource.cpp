// The texture as resource data (its stored form and its debug text) and the texture resources
// made directly from memory.
#include "texture/texture_resource.hpp"

#include <string>

#include "texture/decode.hpp"
#include "texture/texture_data.hpp"
#include "texture/texture_meta.hpp"
#include "core/reflect/reflect_impl.hpp"
#include "core/visitor/visit.hpp"

namespace tesmo {
namespace {

std::string invalid_kind(int64_t id) { return "Invalid texture kind " + std::to_string(id) + "!"; }

// The pixel kind is stored as a bare number, not as an enumeration region.
VisitResult visit_pixel_kind(TexturePixelKind& kind, Visitor& visitor) {
  uint32_t id = static_cast<uint32_t>(kind);
  TESMO_TRY_VOID(visit(id, "KindId", visitor));
  if (visitor.is_reading()) {
    if (id >= TEXTURE_PIXEL_KIND_COUNT) return Err{VisitError::user(invalid_kind(id))};
    kind = static_cast<TexturePixelKind>(id);
  }
  return {};
}

// A cube keeps its size under "Width"; a valid id resets the sizes before they are read.
VisitResult visit_texture_kind(TextureKind& kind, Visitor& visitor) {
  auto region = TESMO_TRY(visitor.enter_region("Kind"));
  int32_t id = static_cast<int32_t>(kind.id());
  TESMO_TRY_VOID(visit(id, "Id", visitor));
  if (visitor.is_reading()) {
    switch (id) {
      case 0: kind = TextureKind::Line{}; break;
      case 1: kind = TextureKind::Rectangle{}; break;
      case 2: kind = TextureKind::Cube{}; break;
      case 3: kind = TextureKind::Volume{}; break;
      default: return Err{VisitError::user(invalid_kind(id))};
    }
  }
  return std::visit([&](auto& v) { return visit_fields(v, visitor); }, kind);
}

// One plain-data array of bytes, one byte per element.
VisitResult visit_data(std::vector<uint8_t>& bytes, Visitor& visitor) {
  if (!visitor.is_reading()) return visitor.add_field("Data", FieldKind::pod_array(PodArray{0, 1, bytes}));
  const FieldKind* field = TESMO_TRY(visitor.find_field_of("Data", FieldTag::PodArray));
  if (field->pod_type_id() != static_cast<uint8_t>(PodElem::U8))
    return Err{VisitError::type_mismatch("u8", pod_elem_name(field->pod_type_id()))};
  if (field->pod_element_size() != 1)
    return Err{VisitError::user("Texture data must have one byte per element, not " +
                                std::to_string(field->pod_element_size()) + "!")};
  bytes = field->bytes();
  return {};
}

}  // namespace

VisitResult Texture::visit(std::string_view name, Visitor& visitor) {
  auto region = TESMO_TRY(visitor.enter_region(name));
  TESMO_TRY_VOID(visit_pixel_kind(pixel_kind, visitor));
  TESMO_TRY_VOID(tesmo::visit(minification_filter, "MinificationFilter", visitor));
  TESMO_TRY_VOID(tesmo::visit(magnification_filter, "MagnificationFilter", visitor));
  TESMO_TRY_VOID(tesmo::visit(anisotropy, "Anisotropy", visitor));
  TESMO_TRY_VOID(tesmo::visit(s_wrap_mode, "SWrapMode", visitor));
  TESMO_TRY_VOID(tesmo::visit(t_wrap_mode, "TWrapMode", visitor));
  TESMO_TRY_VOID(tesmo::visit(r_wrap_mode, "RWrapMode", visitor));
  TESMO_TRY_VOID(tesmo::visit(mip_count, "MipCount", visitor));
  TESMO_TRY_VOID(visit_texture_kind(kind, visitor));
  TESMO_TRY_VOID(visit_data(bytes.bytes, visitor));
  TESMO_TRY_VOID(tesmo::visit(base_level, "BaseLevel", visitor));
  TESMO_TRY_VOID(tesmo::visit(max_level, "MaxLevel", visitor));
  TESMO_TRY_VOID(tesmo::visit(min_lod, "MinLod", visitor));
  TESMO_TRY_VOID(tesmo::visit(max_lod, "MaxLod", visitor));
  return tesmo::visit(lod_bias, "LodBias", visitor);
}

std::string Texture::debug_text() const { return debug_text_of(*this); }

namespace texture_resource {
namespace {
TextureResource wrap(Uuid uuid, ResourceKind kind, Texture texture) {
  return TextureResource::adopt(UntypedResource::new_ok(uuid, kind, std::make_unique<Texture>(std::move(texture))));
}
}  // namespace

std::optional<TextureResource> from_bytes(Uuid uuid, TextureKind kind, TexturePixelKind pixel_kind,
                                          std::vector<uint8_t> bytes, ResourceKind resource_kind) {
  std::optional<Texture> texture = Texture::from_bytes(kind, pixel_kind, std::move(bytes));
  if (!texture) return std::nullopt;
  return wrap(uuid, resource_kind, std::move(*texture));
}

Result<TextureResource, TextureError> load_from_memory(Uuid uuid, ResourceKind resource_kind,
                                                       std::span<const uint8_t> data,
                                                       const TextureImportOptions& options) {
  Texture texture = TESMO_TRY(load_texture_from_memory(data, options));
  return wrap(uuid, resource_kind, std::move(texture));
}

TextureResource new_cube_render_target(uint32_t size) {
  Texture texture;
  texture.kind = TextureKind::Cube{size};
  texture.minification_filter = TextureMinificationFilter::Linear;
  texture.magnification_filter = TextureMagnificationFilter::Linear;
  texture.anisotropy = 1.0f;
  texture.is_render_target = true;
  return wrap(Uuid::nil(), ResourceKind::Embedded, std::move(texture));
}

// The kind and the data are read under two short locks, never nested, so cloning cannot
// dead-lock against a thread that holds the source while it waits for something else.
TextureResource deep_clone(const TextureResource& source) {
  const ResourceKind kind = source.untyped().kind();
  Texture copy = *source.data_ref();
  return wrap(Uuid::new_v4(), kind, std::move(copy));
}

}  // namespace texture_resource
}  // namespace tesmo
