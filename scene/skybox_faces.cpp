// The six pictures of the built-in sky box, drawn by code: a night sky whose colour depends only
// on the height of the view direction, so the faces join without seams whichever way each one is
// turned. Five are RGB; the bottom one, all ground, is a palette image.
#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "core/fatal.hpp"
#include "scene/skybox.hpp"
#include "texture/png_write.hpp"

namespace tesmo {
namespace {

constexpr uint32_t k_face_size = 512;

struct Rgb {
  float r, g, b;
};

Rgb mix(Rgb a, Rgb b, float t) { return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t}; }

float smooth(float edge0, float edge1, float x) {
  float t = std::clamp((x - edge0) / (edge1 - edge0), 0.0f, 1.0f);
  return t * t * (3.0f - 2.0f * t);
}

constexpr Rgb k_zenith{6, 10, 30};
constexpr Rgb k_horizon{70, 48, 62};  // the city's glow
constexpr Rgb k_haze{38, 30, 36};
constexpr Rgb k_ground{14, 12, 16};

// The colour seen in a direction of the given height (-1 straight down, 1 straight up).
Rgb sky_colour(float height) {
  if (height < 0.0f) return mix(k_haze, k_ground, smooth(0.0f, 0.08f, -height));
  return mix(k_horizon, k_zenith, smooth(0.0f, 0.6f, height));
}

enum class FaceKind { Side, Top, Bottom };

// The height of the direction through pixel (x, y) of a face of the unit cube.
float height_at(FaceKind kind, uint32_t x, uint32_t y) {
  float u = 2.0f * (static_cast<float>(x) + 0.5f) / k_face_size - 1.0f;
  float v = 1.0f - 2.0f * (static_cast<float>(y) + 0.5f) / k_face_size;
  float length = std::sqrt(u * u + v * v + 1.0f);
  switch (kind) {
    case FaceKind::Side: return v / length;
    case FaceKind::Top: return 1.0f / length;
    case FaceKind::Bottom: return -1.0f / length;
  }
  return 0.0f;
}

uint8_t channel(float v) { return static_cast<uint8_t>(std::lround(std::clamp(v, 0.0f, 255.0f))); }

std::vector<uint8_t> rgb_face(FaceKind kind) {
  std::vector<uint8_t> pixels(size_t{k_face_size} * k_face_size * 3);
  for (uint32_t y = 0; y < k_face_size; ++y)
    for (uint32_t x = 0; x < k_face_size; ++x) {
      Rgb c = sky_colour(height_at(kind, x, y));
      uint8_t* p = &pixels[(size_t{y} * k_face_size + x) * 3];
      p[0] = channel(c.r);
      p[1] = channel(c.g);
      p[2] = channel(c.b);
    }
  auto png = encode_png(PngImage{k_face_size, k_face_size, PngColour::Rgb, 8, pixels, {}});
  if (png.is_err()) fatal("the built-in sky box faces could not be encoded: " + png.error());
  return std::move(png).value();
}

// Every direction through the bottom face lies far below the horizon, where the ground colour
// is the same; its palette holds the few colours the ground takes.
std::vector<uint8_t> palette_bottom_face() {
  std::vector<std::array<uint8_t, 3>> palette;
  std::vector<uint8_t> indices(size_t{k_face_size} * k_face_size);
  for (uint32_t y = 0; y < k_face_size; ++y)
    for (uint32_t x = 0; x < k_face_size; ++x) {
      Rgb c = sky_colour(height_at(FaceKind::Bottom, x, y));
      std::array<uint8_t, 3> entry{channel(c.r), channel(c.g), channel(c.b)};
      size_t i = 0;
      while (i < palette.size() && palette[i] != entry) ++i;
      if (i == palette.size()) {
        if (palette.size() == 256) fatal("the built-in bottom face needs more than 256 colours");
        palette.push_back(entry);
      }
      indices[size_t{y} * k_face_size + x] = static_cast<uint8_t>(i);
    }
  auto png = encode_png(PngImage{k_face_size, k_face_size, PngColour::Palette, 8, indices, palette});
  if (png.is_err()) fatal("the built-in sky box faces could not be encoded: " + png.error());
  return std::move(png).value();
}

struct FaceRecord {
  std::string_view file_name;
  std::string_view name;
  Uuid uuid;
  FaceKind kind;
};

// In the order the resource manager lists them.
constexpr FaceRecord k_faces[6] = {
    {"skybox/front.png", "Skybox Front Face", Uuid::from_u128(0xf8d4519b29474c83ull, 0x9aa5800a70ae918eull), FaceKind::Side},
    {"skybox/back.png", "Skybox Back Face", Uuid::from_u128(0x2867670558bd440full, 0xb0aace42cf95be79ull), FaceKind::Side},
    {"skybox/top.png", "Skybox Top Face", Uuid::from_u128(0x03e38da753d148c0ull, 0x87f82baf9869d61dull), FaceKind::Top},
    {"skybox/bottom.png", "Skybox Bottom Face", Uuid::from_u128(0x01684dc134b248b3ull, 0xb8c230a7718cb9e7ull), FaceKind::Bottom},
    {"skybox/left.png", "Skybox Left Face", Uuid::from_u128(0x1725b7797633477aull, 0xa7b0995c079c3202ull), FaceKind::Side},
    {"skybox/right.png", "Skybox Right Face", Uuid::from_u128(0x5f74865a3eae4bffull, 0x8743b9d1f7bb3c59ull), FaceKind::Side},
};

struct Faces {
  std::vector<uint8_t> png[6];
  std::vector<BuiltInSkyBoxFace> faces;

  Faces() {
    TextureImportOptions options;
    options.minification_filter = TextureMinificationFilter::Linear;
    for (size_t i = 0; i < 6; ++i) {
      const FaceRecord& r = k_faces[i];
      png[i] = r.kind == FaceKind::Bottom ? palette_bottom_face() : rgb_face(r.kind);
      auto texture = texture_resource::load_from_memory(r.uuid, ResourceKind::External, png[i], options);
      if (texture.is_err()) fatal("a built-in sky box face could not be decoded: " + std::string(r.file_name));
      faces.push_back(BuiltInSkyBoxFace{r.file_name, r.name, r.uuid, "png", png[i], std::move(texture).value()});
    }
  }
};

}  // namespace

std::span<const BuiltInSkyBoxFace> builtin_sky_box_faces() {
  static const Faces faces;
  return faces.faces;
}

}  // namespace tesmo
