/*
 * Defines the materials that the models share, from plain colours to drawn textures and whole
 * facades. Each function fills in a Material and registers it with the model by name; textured
 * ones first hand a drawing callback to Model::texture, which runs it only when the key is new.
 * The first call with a given name or key therefore decides the content, and later calls just get
 * its index back. Random details come from fixed seeds or the style's own seed, so the pixels, and
 * with them the digests in the texture file names, repeat from run to run.
 */
#include "tools/make_assets/palette.hpp"

#include <algorithm>
#include <cmath>

namespace make_assets {

namespace {

// Joins the channels with dots, as in "118.118.122", so that 1,18 and 11,8 cannot run together;
// alpha takes no part.
std::string key_of(Rgba c) {
  return std::to_string(c.r) + "." + std::to_string(c.g) + "." + std::to_string(c.b);
}

// The factor multiplies the texture's colour, so the drawn pixels can stay fairly light and the
// factor sets the final tone.
int textured(Model& m, const std::string& name, int tex, Vector4 factor, float roughness, float metallic = 0.0f) {
  Material mat;
  mat.name = name;
  mat.base_color = factor;
  mat.base_texture = tex;
  mat.roughness = roughness;
  mat.metallic = metallic;
  return m.material(mat);
}

Image noise_tile(int size, Rgba base, uint32_t seed, int amount, int step) {
  Image img(size, size, base);
  img.grain(seed, amount, step);
  return img;
}

}  // namespace

// Plain division by 255 with no gamma curve, and alpha fixed at 1: 150, 148, 142 becomes about
// 0.588, 0.580, 0.557.
Vector4 rgb(int r, int g, int b) { return Vector4(r / 255.0f, g / 255.0f, b / 255.0f, 1.0f); }

int flat(Model& m, const std::string& name, Vector4 color, float roughness, float metallic) {
  Material mat;
  mat.name = name;
  mat.base_color = color;
  mat.roughness = roughness;
  mat.metallic = metallic;
  return m.material(mat);
}

int glow(Model& m, const std::string& name, Vector3 color, float strength, Vector4 base) {
  Material mat;
  mat.name = name;
  mat.base_color = base;
  mat.emissive = color;
  mat.emissive_strength = strength;
  mat.roughness = 0.5f;
  return m.material(mat);
}

// Asphalt: one tile spans 4 m.
int asphalt(Model& m) {
  const int t = m.texture("asphalt", [] {
    Image img = noise_tile(64, {118, 118, 122}, 11, 26, 6);
    Rng rng(12);
    for (int i = 0; i < 5; ++i) {  // patched cracks
      // The declarators are evaluated left to right, so the three draws have a fixed order. The
      // length is 6 to 19 pixels.
      const int x = rng.below(64), y = rng.below(64), len = 6 + rng.below(14);
      // The crack drops one pixel for every three it runs, so the longest ends 6 rows lower. The
      // modulo wraps it round the tile's edge, which keeps the repeat seamless.
      for (int k = 0; k < len; ++k) img.set((x + k) % 64, (y + k / 3) % 64, {70, 70, 74});
    }
    return img;
  });
  return textured(m, "asphalt", t, Vector4(0.34f, 0.34f, 0.36f, 1), 0.93f);
}

// Sidewalk slabs: one tile is one 1.5 m slab with its joints.
int sidewalk(Model& m) {
  const int t = m.texture("sidewalk", [] {
    Image img = noise_tile(64, {160, 157, 150}, 21, 12, 4);
    // Joints are drawn on the top and left edges only; the next tile's repeat supplies the other
    // two. Two pixels of 64 over 1.5 m make a joint of about 4.7 cm.
    img.rect(0, 0, 64, 2, {105, 103, 98});
    img.rect(0, 0, 2, 64, {105, 103, 98});
    return img;
  });
  return textured(m, "sidewalk", t, Vector4(0.62f, 0.62f, 0.62f, 1), 0.9f);
}

int kerb_stone(Model& m) { return flat(m, "kerb", rgb(150, 148, 142), 0.8f); }

int concrete(Model& m) {
  const int t = m.texture("concrete", [] { return noise_tile(64, {150, 150, 148}, 31, 14, 4); });
  return textured(m, "concrete", t, Vector4(0.7f, 0.7f, 0.7f, 1), 0.88f);
}

int paint_white(Model& m) {
  Material mat;
  mat.name = "paint_white";
  mat.base_color = rgb(215, 215, 205);
  mat.emissive = Vector3(0.05f, 0.05f, 0.05f);  // road paint catches headlights
  mat.roughness = 0.6f;
  return m.material(mat);
}

int paint_yellow(Model& m) {
  Material mat;
  mat.name = "paint_yellow";
  mat.base_color = rgb(225, 170, 30);
  mat.emissive = Vector3(0.05f, 0.035f, 0.005f);
  mat.roughness = 0.6f;
  return m.material(mat);
}

// Grass: one tile spans 2 m.
int grass(Model& m) {
  const int t = m.texture("grass", [] {
    Image img = noise_tile(64, {64, 98, 48}, 41, 22, 5);
    Rng rng(42);
    for (int i = 0; i < 90; ++i) {
      // One draw per statement: the order of a call's arguments is the compiler's own.
      const int y = rng.below(64);
      const int x = rng.below(64);
      img.set(x, y, {92, 130, 60});
    }
    return img;
  });
  return textured(m, "grass", t, Vector4(0.55f, 0.62f, 0.5f, 1), 0.95f);
}

int soil(Model& m) {
  const int t = m.texture("soil", [] { return noise_tile(32, {92, 70, 50}, 51, 20, 5); });
  return textured(m, "soil", t, Vector4(0.6f, 0.6f, 0.6f, 1), 0.97f);
}

int foliage(Model& m, int shade) {
  static const Vector4 shades[] = {rgb(40, 78, 38), rgb(52, 92, 40), rgb(34, 64, 44), rgb(78, 104, 44)};
  // Clamped before both the lookup and the name, so shade 7 reads inside the table and shares the
  // material of shade 3.
  shade = std::clamp(shade, 0, 3);
  return flat(m, "foliage" + std::to_string(shade), shades[shade], 0.9f);
}

int bark(Model& m) { return flat(m, "bark", rgb(70, 52, 38), 0.95f); }
int metal(Model& m) { return flat(m, "metal", rgb(120, 124, 128), 0.45f, 0.8f); }
int dark_metal(Model& m) { return flat(m, "dark_metal", rgb(40, 42, 46), 0.5f, 0.6f); }
int chrome(Model& m) { return flat(m, "chrome", rgb(200, 204, 210), 0.18f, 1.0f); }
int rubber(Model& m) { return flat(m, "rubber", rgb(18, 18, 20), 0.9f); }
int glass(Model& m) { return flat(m, "glass", rgb(20, 26, 34), 0.08f, 0.4f); }
int wood(Model& m) { return flat(m, "wood", rgb(112, 80, 52), 0.85f); }

// Bricks: one tile is 0.9 m wide and 0.6 m high (four bricks by eight courses).
int brick(Model& m, std::string_view tint) {
  // A tint other than the three below keeps this red, but still gets a key and material of its
  // own.
  Rgba base{140, 62, 44};
  if (tint == "brown") base = {104, 66, 50};
  if (tint == "cream") base = {190, 170, 130};
  if (tint == "grey") base = {120, 118, 114};
  const std::string key = "brick_" + std::string(tint);
  const int t = m.texture(key, [base] {
    Image img(64, 64, {170, 165, 155});
    Rng rng(61);
    for (int row = 0; row < 8; ++row) {
      const int offset = (row % 2) * 8;
      // Odd rows shift by half a brick, so an extra brick at -1 is needed to fill their left end:
      // it starts at x = -8 and only its right half lands in the image. In even rows that brick
      // falls wholly outside, yet still uses up a random draw.
      for (int b = -1; b < 4; ++b) {
        const int x0 = b * 16 + offset;
        const float f = 0.85f + 0.3f * rng.unit();
        // Each brick is 15 by 7 pixels in a 16 by 8 cell, and the background left at its top and
        // left is the mortar. The factor runs from 0.85 to 1.15, so a red of 140 lands between 119
        // and 161.
        img.rect(x0 + 1, row * 8 + 1, x0 + 16, row * 8 + 8, scaled(base, f));
      }
    }
    img.grain(62, 8, 4);
    return img;
  });
  return textured(m, key, t, Vector4(0.8f, 0.8f, 0.8f, 1), 0.92f);
}

// White wall tiles: one tile is a metre of four by four tiles.
int tiles(Model& m) {
  const int t = m.texture("tiles", [] {
    Image img(64, 64, {215, 212, 200});
    // Grout lines fall at 0, 16, 32 and 48; the right and bottom edges get theirs from the repeat.
    for (int i = 0; i < 64; i += 16) {
      img.rect(i, 0, i + 1, 64, {120, 118, 110});
      img.rect(0, i, 64, i + 1, {120, 118, 110});
    }
    img.grain(71, 6, 3);
    return img;
  });
  return textured(m, "tiles", t, Vector4(0.7f, 0.7f, 0.66f, 1), 0.3f);
}

// Dressed stone: one tile is 2 m wide and 1 m high.
int stone(Model& m) {
  const int t = m.texture("stone", [] {
    Image img(64, 32, {88, 86, 82});
    Rng rng(81);
    for (int row = 0; row < 2; ++row) {
      const int offset = (row % 2) * 16;
      // Laid like the bricks: blocks of 32 by 16 pixels, which is 1 m by 0.5 m, with the second
      // row shifted by half a block and the one at -1 filling its left end.
      for (int b = -1; b < 2; ++b) {
        const float f = 0.8f + 0.35f * rng.unit();
        img.rect(b * 32 + offset + 1, row * 16 + 1, b * 32 + offset + 32, row * 16 + 16, scaled({132, 128, 118}, f));
      }
    }
    img.grain(82, 10, 4);
    return img;
  });
  return textured(m, "stone", t, Vector4(0.75f, 0.75f, 0.75f, 1), 0.9f);
}

// River water: a dark, glossy surface whose ripple normals tile every 6 m.
int water(Model& m) {
  const int t = m.texture("ripples", [] {
    Image img(64, 64);
    // One full wave across the tile; whole multiples of it below meet themselves at the edges.
    const float k = 2.0f * PI / 64.0f;
    for (int y = 0; y < 64; ++y) {
      for (int x = 0; x < 64; ++x) {
        const float fx = static_cast<float>(x), fy = static_cast<float>(y);
        // Slopes of a sum of sines whose periods divide the tile, so it repeats seamlessly.
        const float gx = 0.35f * std::cos(k * (2 * fx + fy)) * 2 + 0.2f * std::cos(k * (5 * fx - 3 * fy)) * 5;
        // The trailing 1, -3 and 4 are the y multipliers inside the sines, brought out by the
        // chain rule, as 2 and 5 are for x. The common factor k is left out, and the 0.12 below
        // sets the steepness instead.
        const float gy = 0.35f * std::cos(k * (2 * fx + fy)) + 0.2f * std::cos(k * (5 * fx - 3 * fy)) * -3 +
                         0.25f * std::cos(k * 4 * fy) * 4;
        Vector3 n = glm::normalize(Vector3(-gx * 0.12f, -gy * 0.12f, 1.0f));
        // Maps each component from -1..1 to 0..255. At pixel (0, 0) the slopes are 1.7 and 0.75,
        // which gives a normal of about (-0.199, -0.088, 0.976), stored as 102, 116, 252.
        img.set(x, y,
                {static_cast<uint8_t>(std::lround((n.x * 0.5f + 0.5f) * 255)),
                 static_cast<uint8_t>(std::lround((n.y * 0.5f + 0.5f) * 255)),
                 static_cast<uint8_t>(std::lround((n.z * 0.5f + 0.5f) * 255)), 255});
      }
    }
    return img;
  });
  Material mat;
  mat.name = "water";
  mat.base_color = rgb(10, 18, 26);
  mat.normal_texture = t;
  mat.emissive = Vector3(0.004f, 0.008f, 0.014f);
  mat.roughness = 0.06f;
  mat.metallic = 0.1f;
  return m.material(mat);
}

int warm_window(Model& m) { return glow(m, "lit_window", {0.95f, 0.72f, 0.45f}, 1.0f, rgb(150, 125, 90)); }

// Shares the glass material itself, so a change to glass shows in unlit windows too.
int dark_window(Model& m) { return glass(m); }

namespace {

int lettering(Model& m, const std::string& text, Rgba fg, Rgba bg, int width, int height, int scale) {
  // The key lists all that the drawing depends on, because a known key returns the old picture
  // without running the callback. The callback may capture by reference, since Model::texture
  // calls it before returning. The final true asks for nearest magnification, which keeps the
  // letters hard-edged.
  const std::string key = "letters:" + text + ":" + key_of(fg) + ":" + key_of(bg) + ":" + std::to_string(width) +
                          "x" + std::to_string(height) + "x" + std::to_string(scale);
  return m.texture(
      key,
      [&] {
        Image img(width, height, bg);
        const Rgba edge = mix(bg, fg, 0.5f);
        img.rect(0, 0, width, 1, edge);
        img.rect(0, height - 1, width, height, edge);
        img.rect(0, 0, 1, height, edge);
        img.rect(width - 1, 0, width, height, edge);
        img.text_centred(text, fg, scale);
        return img;
      },
      true);
}

}  // namespace

int label(Model& m, const std::string& text, Rgba fg, Rgba bg, int width, int height, int scale) {
  Material mat;
  // Packs the size into one number: 256 by 64 becomes 256064, which stays unambiguous while the
  // height is below 1000.
  mat.name = "label:" + text + ":" + key_of(fg) + ":" + key_of(bg) + ":" + std::to_string(width * 1000 + height);
  mat.base_texture = lettering(m, text, fg, bg, width, height, scale);
  mat.roughness = 0.6f;
  return m.material(mat);
}

int lit_picture(Model& m, const std::string& name, int tex, float strength) {
  Material mat;
  mat.name = name;
  mat.base_texture = tex;
  // The emissive colour multiplies the emissive texture, so white lets the picture shine in its
  // own colours and the strength alone sets how bright.
  mat.emissive = Vector3(1.0f);
  mat.emissive_strength = strength;
  mat.emissive_texture = tex;
  mat.roughness = 0.4f;
  return m.material(mat);
}

int sign(Model& m, const std::string& text, Rgba fg, Rgba bg, float strength, int width, int height, int scale) {
  // The strength is part of the name, so the same sign at two strengths makes two materials over
  // one shared texture.
  return lit_picture(m,
                     "sign:" + text + ":" + key_of(fg) + ":" + key_of(bg) + ":" + std::to_string(width * 1000 + height) +
                         ":" + std::to_string(strength),
                     lettering(m, text, fg, bg, width, height, scale), strength);
}

// Draws a tile of windows as two matching images, one for the surface and one for the light it
// gives off. The style's key alone names both textures and the material, so two different styles
// need different keys. Columns and rows must be above zero, as they divide the image size.
int facade(Model& m, const FacadeStyle& s) {
  constexpr int SIZE = 128;
  // Whole pixels only: 4 columns give cells of 32, while 5 give 25 and leave a 3 pixel strip of
  // bare wall at the right.
  const int cw = SIZE / s.columns;
  const int ch = SIZE / s.rows;
  // Which windows are lit, and by what light, drawn once for both images.
  struct Cell {
    bool lit;
    Rgba light;
    int blinds;
  };
  std::vector<Cell> cells(s.columns * s.rows);
  Rng rng(s.seed * 7919u + 17u);
  static const Rgba HOME[] = {{190, 140, 80}, {200, 120, 60}, {205, 165, 110}, {110, 140, 205}, {185, 130, 95}};
  static const Rgba OFFICE[] = {{170, 190, 210}, {195, 205, 215}, {150, 175, 200}, {200, 185, 150}};
  for (auto& c : cells) {
    // Each cell takes three draws whether lit or not, so changing the lit share leaves the light
    // colours and blinds of all cells as they were. As unit() stays below 1, a share of 1 lights
    // every window and 0 lights none.
    c.lit = rng.unit() < s.lit;
    c.light = s.cool ? OFFICE[rng.below(4)] : HOME[rng.below(5)];
    c.blinds = rng.below(3);
  }
  // Centres the window in its cell, at least 2 pixels each way, with x1 and y1 just past its end.
  // With 32 pixel cells and a width share of 0.5, column 1 spans 40 to 56. Bands leave one pixel
  // at each side, which the frame then covers, so a row reads as one strip.
  auto window_box = [&](int col, int row, int& x0, int& y0, int& x1, int& y1) {
    const int ww = s.bands ? cw - 2 : std::max(2, static_cast<int>(std::lround(cw * s.window_w)));
    const int wh = std::max(2, static_cast<int>(std::lround(ch * s.window_h)));
    x0 = col * cw + (cw - ww) / 2;
    x1 = x0 + ww;
    y0 = row * ch + (ch - wh) / 2;
    y1 = y0 + wh;
  };
  const int albedo = m.texture("facade_albedo:" + s.key, [&] {
    Image img(SIZE, SIZE, s.wall);
    // Courses are drawn first, so the grain roughens them and the windows cover them.
    if (s.bricks) {
      for (int y = 0; y < SIZE; y += 4) img.rect(0, y, SIZE, y + 1, scaled(s.wall, 0.8f));
    }
    img.grain(s.seed, 10, 4);
    for (int row = 0; row < s.rows; ++row) {
      for (int col = 0; col < s.columns; ++col) {
        int x0, y0, x1, y1;
        window_box(col, row, x0, y0, x1, y1);
        const Cell& c = cells[row * s.columns + col];
        // The frame is painted before the pane and shows one pixel around it, or two below, like a
        // sill.
        img.rect(x0 - 1, y0 - 1, x1 + 1, y1 + 2, s.frame);
        img.rect(x0, y0, x1, y1, c.lit ? mix(s.glass, c.light, 0.6f) : s.glass);
        if (!s.bands) img.rect((x0 + x1) / 2, y0, (x0 + x1) / 2 + 1, y1, s.frame);
      }
    }
    return img;
  });
  const int emission = m.texture("facade_emission:" + s.key, [&] {
    // Black gives off no light, so walls, frames and the unlit cells skipped below stay dark.
    Image img(SIZE, SIZE, {0, 0, 0});
    for (int row = 0; row < s.rows; ++row) {
      for (int col = 0; col < s.columns; ++col) {
        const Cell& c = cells[row * s.columns + col];
        if (!c.lit) continue;
        int x0, y0, x1, y1;
        window_box(col, row, x0, y0, x1, y1);
        img.rect(x0, y0, x1, y1, c.light);
        // One value in three gets blinds. Every second row of the upper half is dimmed: a pane
        // from 8 to 24 has rows 8, 10, 12 and 14 darkened.
        if (c.blinds == 0) {  // half drawn blinds
          for (int y = y0; y < (y0 + y1) / 2; y += 2) img.rect(x0, y, x1, y + 1, scaled(c.light, 0.35f));
        }
        // Blacks out the same column as the glazing bar in the surface image, so the bar stands
        // dark against the light.
        if (!s.bands) img.rect((x0 + x1) / 2, y0, (x0 + x1) / 2 + 1, y1, {0, 0, 0});
      }
    }
    return img;
  });
  Material mat;
  mat.name = "facade:" + s.key;
  mat.base_texture = albedo;
  mat.emissive_texture = emission;
  mat.emissive = Vector3(1.0f);
  // Banded facades are mostly glass, so they are made smoother and slightly metallic, while walls
  // with separate windows stay matt.
  mat.roughness = s.bands ? 0.3f : 0.85f;
  mat.metallic = s.bands ? 0.3f : 0.0f;
  return m.material(mat);
}

}  // namespace make_assets
