// Lettering on the written models (lit signs, painted labels, blade signs): every text shows
// each of its letters whole. Its texture holds every glyph uncut, some face of the model shows
// the whole lettering the right way round, and nothing of the model stands in front of any
// letter on such a face.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "tools/make_assets/tests/glb_file.hpp"

namespace make_assets::testing {
namespace {

using tesmo::Vector2;
using tesmo::Vector3;

using Pixel = std::pair<int, int>;  // x, y

constexpr float EYE_DISTANCE = 6.0f;  // metres in front of a sign

uint32_t colour_of(Rgba c) { return uint32_t{c.r} << 24 | uint32_t{c.g} << 16 | uint32_t{c.b} << 8 | c.a; }

// The pixels of the letters: neither the background (the most common colour) nor the frame
// drawn round the panel (the colour of a corner).
std::set<Pixel> letter_pixels(const Image& img) {
  std::map<uint32_t, int> counts;
  for (int y = 0; y < img.height(); ++y)
    for (int x = 0; x < img.width(); ++x) ++counts[colour_of(img.at(x, y))];
  const uint32_t background =
      std::max_element(counts.begin(), counts.end(), [](auto& a, auto& b) { return a.second < b.second; })->first;
  const uint32_t frame = colour_of(img.at(0, 0));
  std::set<Pixel> out;
  for (int y = 0; y < img.height(); ++y)
    for (int x = 0; x < img.width(); ++x)
      if (const uint32_t c = colour_of(img.at(x, y)); c != background && c != frame) out.insert({x, y});
  return out;
}

// The glyphs of `line` drawn by the tool's own font at `scale`, moved so that their top left
// pixel lies at the origin.
std::set<Pixel> drawn(const std::string& line, int scale) {
  Image img(std::max(text_width(line, scale), 1), 7 * scale, {0, 0, 0});
  img.text(0, 0, line, {255, 255, 255}, scale);
  std::set<Pixel> out;
  for (int y = 0; y < img.height(); ++y)
    for (int x = 0; x < img.width(); ++x)
      if (img.at(x, y).r) out.insert({x, y});
  return out;
}

std::set<Pixel> moved_to_origin(const std::set<Pixel>& pixels) {
  int x0 = INT32_MAX, y0 = INT32_MAX;
  for (auto [x, y] : pixels) x0 = std::min(x0, x), y0 = std::min(y0, y);
  std::set<Pixel> out;
  for (auto [x, y] : pixels) out.insert({x - x0, y - y0});
  return out;
}

// Whether the letter pixels are the lines' glyphs, whole, each line at some scale: lines
// stacked one over the other (a blade sign has one letter a line), kept apart by empty rows.
bool letters_whole(const std::set<Pixel>& pixels, const std::vector<std::string>& lines) {
  std::vector<std::set<Pixel>> bands;
  int last_row = -2;
  std::map<int, std::vector<Pixel>> rows;
  for (const Pixel& p : pixels) rows[p.second].push_back(p);
  for (const auto& [y, row] : rows) {
    if (y != last_row + 1) bands.emplace_back();
    bands.back().insert(row.begin(), row.end());
    last_row = y;
  }
  if (bands.size() != lines.size()) return false;
  for (size_t i = 0; i < lines.size(); ++i) {
    const std::set<Pixel> band = moved_to_origin(bands[i]);
    bool found = false;
    for (int scale = 1; scale <= 4 && !found; ++scale) found = band == moved_to_origin(drawn(lines[i], scale));
    if (!found) return false;
  }
  return true;
}

Vector3 face_normal(const Triangle& t) { return glm::cross(t.c[1].p - t.c[0].p, t.c[2].p - t.c[0].p); }

// Barycentric weights of uv in the triangle's texture coordinates, if it lies inside.
std::optional<Vector3> weights_of(const Triangle& t, Vector2 uv) {
  const Vector2 a = t.c[0].uv, b = t.c[1].uv, c = t.c[2].uv;
  const float area = (b.x - a.x) * (c.y - a.y) - (c.x - a.x) * (b.y - a.y);
  if (std::abs(area) < 1e-12f) return std::nullopt;
  const float w1 = ((uv.x - a.x) * (c.y - a.y) - (c.x - a.x) * (uv.y - a.y)) / area;
  const float w2 = ((b.x - a.x) * (uv.y - a.y) - (uv.x - a.x) * (b.y - a.y)) / area;
  const float w0 = 1.0f - w1 - w2;
  if (w0 < -1e-5f || w1 < -1e-5f || w2 < -1e-5f) return std::nullopt;
  return Vector3(w0, w1, w2);
}

// Where a ray from `from` along `dir` meets the triangle, at t > 0.
std::optional<float> ray_hit(const Triangle& tri, Vector3 from, Vector3 dir) {
  const Vector3 e1 = tri.c[1].p - tri.c[0].p, e2 = tri.c[2].p - tri.c[0].p;
  const Vector3 p = glm::cross(dir, e2);
  const float det = glm::dot(e1, p);
  if (std::abs(det) < 1e-12f) return std::nullopt;
  const Vector3 s = from - tri.c[0].p;
  const float u = glm::dot(s, p) / det;
  if (u < 0.0f || u > 1.0f) return std::nullopt;
  const Vector3 q = glm::cross(s, e1);
  const float v = glm::dot(dir, q) / det;
  if (v < 0.0f || u + v > 1.0f) return std::nullopt;
  const float t = glm::dot(e2, q) / det;
  if (t <= 0.0f) return std::nullopt;
  return t;
}

struct Lettering {
  std::string text;
  std::vector<std::string> lines;
  int texture = -1;  // the glTF texture of its base colour
};

// The model's lettering materials, by index: "sign:TEXT:...", "label:TEXT:...", "vsign:TEXT".
std::map<int, Lettering> letterings(const GlbFile& glb) {
  std::map<int, Lettering> out;
  const auto materials = glb.json.value("materials", nlohmann::json::array());
  for (size_t i = 0; i < materials.size(); ++i) {
    const std::string name = materials[i].value("name", "");
    const size_t colon = name.find(':');
    if (colon == std::string::npos) continue;
    const std::string kind = name.substr(0, colon);
    if (kind != "sign" && kind != "label" && kind != "vsign") continue;
    Lettering l;
    l.text = name.substr(colon + 1, name.find(':', colon + 1) - colon - 1);
    if (kind == "vsign") {
      for (char c : l.text) l.lines.emplace_back(1, c);
    } else {
      l.lines = {l.text};
    }
    l.texture = materials[i]["pbrMetallicRoughness"]["baseColorTexture"].value("index", -1);
    out.emplace(static_cast<int>(i), std::move(l));
  }
  return out;
}

TEST(Signs, EveryTextOfTheAssetsShowsItsLettersWhole) {
  int texts = 0;
  for (const std::string& model : model_names()) {
    const GlbFile glb = load_model(model);
    const std::map<int, Lettering> found = letterings(glb);
    if (found.empty()) continue;
    const std::vector<Triangle> tris = triangles(glb);
    for (const auto& [material, l] : found) {
      SCOPED_TRACE(model + ": \"" + l.text + "\"");
      ++texts;
      ASSERT_GE(l.texture, 0);
      const auto img = decode_image(glb, glb.json["textures"][l.texture]["source"].get<int>());
      ASSERT_TRUE(img);
      const std::set<Pixel> letters = letter_pixels(*img);
      EXPECT_TRUE(letters_whole(letters, l.lines)) << "the texture does not hold every glyph whole";

      // The faces that show the texture as one picture (texture coordinates within its edges),
      // grouped by the plane they lie in. A box that wears the sign's material round its sides
      // repeats it by the metre instead, and is no picture.
      std::map<std::tuple<int, int, int, int>, std::vector<const Triangle*>> faces;
      for (const Triangle& t : tris) {
        if (t.material != material) continue;
        const bool picture = std::all_of(std::begin(t.c), std::end(t.c), [](const Triangle::Corner& c) {
          return c.uv.x >= -1e-4f && c.uv.x <= 1.0001f && c.uv.y >= -1e-4f && c.uv.y <= 1.0001f;
        });
        const Vector3 n = glm::normalize(face_normal(t));
        if (!picture || glm::any(glm::isnan(n))) continue;
        const int d = static_cast<int>(std::lround(glm::dot(n, t.c[0].p) * 1000.0f));
        faces[{static_cast<int>(std::lround(n.x * 100)), static_cast<int>(std::lround(n.y * 100)),
               static_cast<int>(std::lround(n.z * 100)), d}]
            .push_back(&t);
      }
      int whole_faces = 0;
      for (const auto& [plane, face] : faces) {
        const Vector3 n = glm::normalize(face_normal(*face[0]));
        std::vector<Vector3> shown;
        for (const auto& [x, y] : letters) {
          const Vector2 uv((x + 0.5f) / img->width(), (y + 0.5f) / img->height());
          for (const Triangle* t : face) {
            if (auto w = weights_of(*t, uv)) {
              shown.push_back(w->x * t->c[0].p + w->y * t->c[1].p + w->z * t->c[2].p);
              break;
            }
          }
        }
        if (shown.empty()) continue;
        EXPECT_EQ(shown.size(), letters.size()) << "a face shows only part of the letters";
        if (shown.size() != letters.size()) continue;
        ++whole_faces;
        // The right way round: the texture's u runs to the viewer's right, its v downwards.
        const Triangle& t = *face[0];
        const Vector2 du1 = t.c[1].uv - t.c[0].uv, du2 = t.c[2].uv - t.c[0].uv;
        const float det = du1.x * du2.y - du2.x * du1.y;
        const Vector3 e1 = t.c[1].p - t.c[0].p, e2 = t.c[2].p - t.c[0].p;
        const Vector3 along_u = (e1 * du2.y - e2 * du1.y) / det, along_v = (e2 * du1.x - e1 * du2.x) / det;
        EXPECT_GT(glm::dot(glm::cross(along_u, -along_v), n), 0.0f) << "the letters read mirrored";
        // Seen square on and close up, from the side the face shows: a face of the model
        // turned towards the eye and less than six metres in front of a letter hides it. (A
        // mast far out in the lot passes across a sign as one walks by; it hides no letter.)
        int hidden = 0;
        float lowest = 1e30f, highest = -1e30f;
        for (const Vector3& p : shown) {
          const Vector3 from = p + n * 1e-3f;
          const bool covered = std::any_of(tris.begin(), tris.end(), [&](const Triangle& o) {
            if (glm::dot(face_normal(o), n) <= 0.0f) return false;
            const std::optional<float> t = ray_hit(o, from, n);
            return t && *t < EYE_DISTANCE;
          });
          if (!covered) continue;
          ++hidden;
          lowest = std::min(lowest, p.y);
          highest = std::max(highest, p.y);
        }
        EXPECT_EQ(hidden, 0) << hidden << " of " << shown.size() << " letter pixels are hidden, at heights " << lowest
                             << " to " << highest;
      }
      EXPECT_GE(whole_faces, 1) << "no face of the model shows the whole text";
    }
  }
  EXPECT_GT(texts, 30) << "the lettering materials were not found by their names";
}

// WCAG 2's relative luminance of an sRGB colour, 0 (black) to 1 (white).
double relative_luminance(Rgba c) {
  auto linear = [](uint8_t v) {
    const double s = v / 255.0;
    return s <= 0.04045 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
  };
  return 0.2126 * linear(c.r) + 0.7152 * linear(c.g) + 0.0722 * linear(c.b);
}

// WCAG 2's contrast ratio: 1 for one colour twice, 21 for black and white.
double contrast_ratio(Rgba a, Rgba b) {
  const double la = relative_luminance(a), lb = relative_luminance(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// A lit sign glows: the renderer brightens letters and panel alike, and letters only a little
// darker or lighter than their panel wash out into it from across the street (light blue or pink
// on white read as blank panels at 30 m). WCAG 2 asks 3:1 of large text at least, and a sign's
// letters are large text wherever it is read from.
constexpr double MIN_SIGN_CONTRAST = 3.0;

TEST(Signs, EveryTextContrastsWithItsPanel) {
  EXPECT_NEAR(contrast_ratio({0, 0, 0}, {255, 255, 255}), 21.0, 1e-9);
  EXPECT_NEAR(contrast_ratio({80, 160, 255}, {80, 160, 255}), 1.0, 1e-9);
  int texts = 0;
  for (const std::string& model : model_names()) {
    const GlbFile glb = load_model(model);
    for (const auto& [material, l] : letterings(glb)) {
      SCOPED_TRACE(model + ": \"" + l.text + "\"");
      ASSERT_GE(l.texture, 0);
      const auto img = decode_image(glb, glb.json["textures"][l.texture]["source"].get<int>());
      ASSERT_TRUE(img);
      // The panel is the most common colour, the letters the most common of their pixels.
      std::map<uint32_t, std::pair<int, Rgba>> all, letters;
      for (int y = 0; y < img->height(); ++y)
        for (int x = 0; x < img->width(); ++x) {
          auto& [count, colour] = all[colour_of(img->at(x, y))];
          ++count;
          colour = img->at(x, y);
        }
      for (const auto& [x, y] : letter_pixels(*img)) {
        auto& [count, colour] = letters[colour_of(img->at(x, y))];
        ++count;
        colour = img->at(x, y);
      }
      ASSERT_FALSE(letters.empty());
      auto most = [](const auto& a, const auto& b) { return a.second.first < b.second.first; };
      const Rgba panel = std::max_element(all.begin(), all.end(), most)->second.second;
      const Rgba ink = std::max_element(letters.begin(), letters.end(), most)->second.second;
      ++texts;
      EXPECT_GE(contrast_ratio(ink, panel), MIN_SIGN_CONTRAST)
          << "letters (" << int{ink.r} << ", " << int{ink.g} << ", " << int{ink.b} << ") on ("
          << int{panel.r} << ", " << int{panel.g} << ", " << int{panel.b} << ")";
    }
  }
  EXPECT_GT(texts, 30) << "the lettering materials were not found by their names";
}

}  // namespace
}  // namespace make_assets::testing
