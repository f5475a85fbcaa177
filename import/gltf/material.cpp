// glTF materials onto the built-in glTF shader, and glTF samplers onto texture options.
#include <cmath>

#include "material/builtin/builtin_shaders.hpp"
#include "import/gltf/steps.hpp"

namespace tesmo {

// Each channel is clamped to 0..1, scaled by 255 and cut off, not rounded: 0.5 becomes 127.5 and
// then 127. NaN is turned into 0 first, since clamping would let it through and converting it to
// an integer is undefined.
Color gltf_color(const std::array<float, 4>& factor) {
  auto byte = [](float c) -> uint8_t {
    if (std::isnan(c)) return 0;
    const float v = std::clamp(std::clamp(c, 0.0f, 1.0f) * 255.0f, 0.0f, 255.0f);
    return static_cast<uint8_t>(std::trunc(v));
  };
  Color color;
  color.r = byte(factor[0]);
  color.g = byte(factor[1]);
  color.b = byte(factor[2]);
  color.a = byte(factor[3]);
  return color;
}

// A sampler without a minification filter counts as 0, which no case lists, so it gets
// LinearMipMapLinear like any other unlisted value. Magnification is Linear unless the value is
// 9728, and unlisted wrap values mean Repeat.
TextureImportOptions gltf_texture_options(const gltf::Sampler& sampler) {
  TextureImportOptions o;
  switch (sampler.min_filter.value_or(0)) {
    case 9728: o.minification_filter = TextureMinificationFilter::Nearest; break;
    case 9729: o.minification_filter = TextureMinificationFilter::Linear; break;
    case 9984: o.minification_filter = TextureMinificationFilter::NearestMipMapNearest; break;
    case 9985: o.minification_filter = TextureMinificationFilter::LinearMipMapNearest; break;
    case 9986: o.minification_filter = TextureMinificationFilter::NearestMipMapLinear; break;
    default: o.minification_filter = TextureMinificationFilter::LinearMipMapLinear; break;
  }
  o.magnification_filter = sampler.mag_filter == 9728u ? TextureMagnificationFilter::Nearest
                                                       : TextureMagnificationFilter::Linear;
  auto wrap = [](uint32_t w) {
    switch (w) {
      case 33071: return TextureWrapMode::ClampToEdge;
      case 33648: return TextureWrapMode::MirroredRepeat;
      default: return TextureWrapMode::Repeat;
    }
  };
  o.s_wrap_mode = wrap(sampler.wrap_s);
  o.t_wrap_mode = wrap(sampler.wrap_t);
  return o;
}

Result<Material, GltfMaterialError> gltf_material(const gltf::Material& m, std::span<const TextureResource> textures) {
  UntypedResource shader = builtin_gltf_shader().resource;
  // Failing here makes import_materials fall back to a standard material instead of ending the
  // import.
  if (!shader.is_ok()) return Err{GltfMaterialError::of(GltfMaterialError::Kind::ShaderLoadFailed)};
  Material material = Material::from_shader(ShaderResource::adopt(std::move(shader)));
  // A missing index is a success that leaves the shader's own setting for that name in place. An
  // index past the list is an error: with 5 textures, 4 is the last one accepted.
  auto bind = [&](std::string_view name, const std::optional<uint32_t>& index) -> Result<void, GltfMaterialError> {
    if (!index) return {};
    if (*index >= textures.size()) return Err{GltfMaterialError::of(GltfMaterialError::Kind::InvalidIndex)};
    material.bind(name, std::optional<TextureResource>(textures[*index]));
    return {};
  };
  // The first binding that fails returns its error, and the partly bound material is dropped with
  // it.
  TESMO_TRY_VOID(bind("diffuseTexture", m.base_color_texture));
  TESMO_TRY_VOID(bind("normalTexture", m.normal_texture));
  TESMO_TRY_VOID(bind("metallicRoughnessTexture", m.metallic_roughness_texture));
  TESMO_TRY_VOID(bind("emissionTexture", m.emissive_texture));
  TESMO_TRY_VOID(bind("aoTexture", m.occlusion_texture));
  // The strength is multiplied into the emissive factor and an absent one counts as 1. A factor of
  // (1, 0.5, 0) with strength 4 gives (4, 2, 0); unlike the base color, the result is not clamped.
  const float strength = m.emissive_strength.value_or(1.0f);
  // A fresh material has no texture under "properties", so these cannot fail.
  (void)material.set_property("diffuseColor", MaterialColor(gltf_color(m.base_color_factor)));
  (void)material.set_property("emissionStrength", Vector3(m.emissive_factor[0] * strength,
                                                          m.emissive_factor[1] * strength,
                                                          m.emissive_factor[2] * strength));
  (void)material.set_property("metallicFactor", m.metallic_factor);
  (void)material.set_property("roughnessFactor", m.roughness_factor);
  return material;
}

}  // namespace tesmo
