/*
 * Draws a GLB model on the CPU and counts what the picture shows. The materials become a table of
 * surfaces whose texture pointers lead into a map of decoded images, and the triangles are
 * projected onto two axes square to the view and scaled to fit. Each front face is then filled
 * pixel by pixel against a depth buffer, where the nearest surface sets the colour and the glow
 * flag. The flags are summed after the last triangle, and finished pictures can be copied into a
 * larger sheet.
 */
#include "tools/make_assets/tests/raster.hpp"

#include <algorithm>
#include <cmath>
#include <map>

namespace make_assets::testing {

namespace {

using tesmo::Vector2;
using tesmo::Vector3;
using tesmo::Vector4;

struct Surface {
  Vector4 base{1.0f};
  const Image* base_tex = nullptr;
  // Zero by default, so an emissive texture without a factor adds no light.
  Vector3 emissive{0.0f};
  const Image* emissive_tex = nullptr;
};

Vector3 sample(const Image* img, Vector2 uv) {
  // White leaves the factor it multiplies unchanged.
  if (!img) return Vector3(1.0f);
  // Textures repeat: u = -0.25 becomes 0.75, which is column 48 of a 64-pixel image.
  const float u = uv.x - std::floor(uv.x);
  const float v = uv.y - std::floor(uv.y);
  // A tiny negative u can round to exactly 1 after wrapping, so the clamp keeps it in the last
  // column.
  const int x = std::clamp(static_cast<int>(u * img->width()), 0, img->width() - 1);
  const int y = std::clamp(static_cast<int>(v * img->height()), 0, img->height() - 1);
  const Rgba c = img->at(x, y);
  return Vector3(c.r, c.g, c.b) / 255.0f;
}

}  // namespace

Image render_model(const GlbFile& glb, int size, float yaw, float pitch, RenderStats* stats) {
  const auto& j = glb.json;
  // Surfaces keep pointers into this map, which stay valid as more images are inserted because map
  // nodes don't move.
  std::map<int, Image> images;
  auto texture = [&](const nlohmann::json& ref) -> const Image* {
    if (ref.is_null()) return nullptr;
    const int source = j["textures"][ref["index"].get<int>()]["source"].get<int>();
    auto it = images.find(source);
    if (it == images.end()) {
      auto img = decode_image(glb, source);
      if (!img) return nullptr;
      it = images.emplace(source, std::move(*img)).first;
    }
    return &it->second;
  };
  std::vector<Surface> surfaces;
  for (const auto& m : j.value("materials", nlohmann::json::array())) {
    Surface s;
    const auto& pbr = m["pbrMetallicRoughness"];
    if (pbr.contains("baseColorFactor")) {
      s.base = {pbr["baseColorFactor"][0], pbr["baseColorFactor"][1], pbr["baseColorFactor"][2], 1.0f};
    }
    s.base_tex = texture(pbr.value("baseColorTexture", nlohmann::json()));
    if (m.contains("emissiveFactor")) s.emissive = {m["emissiveFactor"][0], m["emissiveFactor"][1], m["emissiveFactor"][2]};
    if (m.contains("extensions")) s.emissive *= m["extensions"]["KHR_materials_emissive_strength"]["emissiveStrength"].get<float>();
    s.emissive_tex = texture(m.value("emissiveTexture", nlohmann::json()));
    surfaces.push_back(s);
  }

  // Yaw and pitch 0 give d = (0, 0, -1), right = +x and up = +y. Pitch must stay short of a
  // quarter turn either way, where d is parallel to +y and the cross product vanishes.
  const Vector3 d = glm::normalize(Vector3(-std::sin(yaw) * std::cos(pitch), -std::sin(pitch), -std::cos(yaw) * std::cos(pitch)));
  const Vector3 right = glm::normalize(glm::cross(d, Vector3(0, 1, 0)));
  const Vector3 up = glm::cross(right, d);
  const Vector3 sun = glm::normalize(Vector3(-0.4f, 0.8f, 0.45f));

  const std::vector<Triangle> tris = triangles(glb);

  Vector2 lo(1e30f), hi(-1e30f);
  for (const auto& t : tris) {
    for (const auto& c : t.c) {
      const Vector2 s(glm::dot(c.p, right), glm::dot(c.p, up));
      lo = glm::min(lo, s);
      hi = glm::max(hi, s);
    }
  }
  // The factor leaves a margin: a model 2 units wide at size 160 has extent 2.16, so its edge
  // lands near pixel 154. The small term keeps the divisor above zero when all points project to
  // one.
  const float extent = std::max(hi.x - lo.x, hi.y - lo.y) * 1.08f + 1e-6f;
  const Vector2 mid = (lo + hi) * 0.5f;
  auto to_screen = [&](Vector3 p) {
    const Vector2 s(glm::dot(p, right), glm::dot(p, up));
    // Rows grow downwards, so y is flipped; z is the depth along the view, smaller being nearer.
    return Vector3((s.x - mid.x) / extent * size + size * 0.5f, (mid.y - s.y) / extent * size + size * 0.5f,
                   glm::dot(p, d));
  };

  Image img(size, size, {34, 36, 44});
  std::vector<float> depth(static_cast<size_t>(size) * size, 1e30f);
  RenderStats st;
  std::vector<uint8_t> hit(depth.size(), 0), glowing(depth.size(), 0);
  for (const auto& t : tris) {
    const Vector3 geo = glm::cross(t.c[1].p - t.c[0].p, t.c[2].p - t.c[0].p);
    if (glm::dot(geo, d) >= 0.0f) continue;  // facing away
    const Vector3 s0 = to_screen(t.c[0].p), s1 = to_screen(t.c[1].p), s2 = to_screen(t.c[2].p);
    const float area = (s1.x - s0.x) * (s2.y - s0.y) - (s2.x - s0.x) * (s1.y - s0.y);
    if (std::abs(area) < 1e-9f) continue;
    const int x0 = std::max(0, static_cast<int>(std::floor(std::min({s0.x, s1.x, s2.x}))));
    const int x1 = std::min(size - 1, static_cast<int>(std::ceil(std::max({s0.x, s1.x, s2.x}))));
    const int y0 = std::max(0, static_cast<int>(std::floor(std::min({s0.y, s1.y, s2.y}))));
    const int y1 = std::min(size - 1, static_cast<int>(std::ceil(std::max({s0.y, s1.y, s2.y}))));
    const Surface& surf = t.material < static_cast<int>(surfaces.size()) ? surfaces[t.material] : Surface{};
    for (int y = y0; y <= y1; ++y) {
      for (int x = x0; x <= x1; ++x) {
        const float px = x + 0.5f, py = y + 0.5f;
        // Dividing by the signed area makes inside weights positive for either winding. With
        // corners (0,0), (4,0), (0,4) the area is 16, and pixel (1,0), sampled at (1.5, 0.5), gets
        // 0.5, 0.375 and 0.125.
        const float w0 = ((s1.x - px) * (s2.y - py) - (s2.x - px) * (s1.y - py)) / area;
        const float w1 = ((s2.x - px) * (s0.y - py) - (s0.x - px) * (s2.y - py)) / area;
        const float w2 = 1.0f - w0 - w1;
        if (w0 < 0 || w1 < 0 || w2 < 0) continue;
        const float z = w0 * s0.z + w1 * s1.z + w2 * s2.z;
        const size_t i = static_cast<size_t>(y) * size + x;
        // At equal depth the earlier triangle stays.
        if (z >= depth[i]) continue;
        depth[i] = z;
        const Vector2 uv = w0 * t.c[0].uv + w1 * t.c[1].uv + w2 * t.c[2].uv;
        const Vector3 n = glm::normalize(w0 * t.c[0].n + w1 * t.c[1].n + w2 * t.c[2].n);
        const Vector3 albedo = Vector3(surf.base) * sample(surf.base_tex, uv);
        const Vector3 lit = albedo * (0.3f + 0.7f * std::max(0.0f, glm::dot(n, sun)));
        const Vector3 glow = surf.emissive * (surf.emissive_tex ? sample(surf.emissive_tex, uv) : Vector3(1.0f));
        // Compresses brightness to below 1 so the byte casts can't overflow: 1.0 gives about 0.80,
        // stored as 203.
        const Vector3 c = Vector3(1.0f) - glm::exp(-(lit + glow) * 1.6f);
        img.set(x, y, {static_cast<uint8_t>(c.r * 255), static_cast<uint8_t>(c.g * 255), static_cast<uint8_t>(c.b * 255), 255});
        hit[i] = 1;
        glowing[i] = glm::length(glow) > glm::length(lit) ? 1 : 0;
      }
    }
  }
  // Counted only now, since a nearer face may overwrite a pixel's glow flag and a pixel drawn
  // twice must count once.
  for (size_t i = 0; i < hit.size(); ++i) {
    st.covered += hit[i];
    st.glowing += hit[i] && glowing[i];
  }
  if (stats) *stats = st;
  return img;
}

// The caller sizes the sheet to hold the tile: a 160-pixel tile at x = 1440 fills columns 1440 to
// 1599.
void paste(Image& sheet, const Image& tile, int x, int y) {
  for (int ty = 0; ty < tile.height(); ++ty) {
    for (int tx = 0; tx < tile.width(); ++tx) sheet.set(x + tx, y + ty, tile.at(tx, ty));
  }
}

}  // namespace make_assets::testing
