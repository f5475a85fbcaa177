// The buildings that front the blocks: shops (one storey, lit windows, a sign of their trade),
// the upper floors stacked on them, and the six towers. All stand on a footprint centred on
// their origin with their street front facing +x: shops and uppers 16 m deep and 20 m wide,
// towers as the city's table has them.
#include <algorithm>
#include <cmath>

#include <glm/gtc/matrix_transform.hpp>

#include "tools/make_assets/parts.hpp"

namespace make_assets {

namespace {

constexpr float FLOOR = 3.2f;   // one storey of an upper
constexpr float MODULE = 2.5f;  // one window bay
constexpr float SIGN_BAND_TOP = 4.35f;  // a shop's sign band, over its windows

// A texture of letters stacked one over the other, for vertical blade signs.
int vertical_sign(Model& m, const std::string& text, Rgba fg, Rgba bg, float strength) {
  const int t = m.texture(
      "vsign:" + text,
      [&] {
        // Each letter gets a row 10 pixels high, with 4 pixels over for margins: HOTEL makes an
        // image of 16 by 54, its last letter starting at y 43. The text is cut byte by byte, so it
        // has to be plain ASCII.
        const int n = static_cast<int>(text.size());
        Image img(16, 4 + 10 * n, bg);
        for (int i = 0; i < n; ++i) img.text(5, 3 + 10 * i, text.substr(i, 1), fg);
        return img;
      },
      true);
  return lit_picture(m, "vsign:" + text, t, strength);
}

enum class Extra { None, Cross, Pole, Marquee, Columns, Chrome, Slice, Washers, Cup, Stands, Scissors };

// One row of the shop table. shop_styles() fills the fields by position, so a field added or moved
// here shifts its rows. A default applies when a row stops before the field; {} written in its
// place gives an empty value instead.
struct ShopStyle {
  std::string word;   // the trade, also the model's name after "shop_"
  std::string text;   // the sign
  std::string wall;   // brick tint, or "" for painted stucco
  Vector4 stucco{0.6f, 0.58f, 0.52f, 1};
  Rgba sign_fg, sign_bg;
  Vector3 interior;   // the light inside the windows
  Vector4 awning{0, 0, 0, 0};  // alpha 0: none
  // At 4.4 m the wall strip above the sign shrinks to nothing. A Marquee needs more than 4.7 m,
  // since its blade runs from 4.6 to height - 0.1.
  float height = 4.6f;
  Extra extra = Extra::None;
  bool bench = false;
};

// Sweeps one side-on outline from z0 to z1: the cloth drops from 3.2 m at the wall to 2.65 m at
// 1.6 m out, then hangs as a lip down to 2.4 m. Its top stays just under the sign band, which
// starts at 3.25 m.
void awning(Model& m, MeshBuilder& b, Vector4 colour, float z0, float z1) {
  Material mat;
  mat.name = "awning";
  mat.base_color = colour;
  mat.roughness = 0.9f;
  b.use(m.material(mat));
  const Vector2 profile[] = {{8.0f, 3.2f}, {9.6f, 2.65f}, {9.6f, 2.4f}, {9.5f, 2.4f}, {9.5f, 2.6f}, {8.0f, 3.05f}};
  b.extrude(profile, {0, 0, z0}, {1, 0, 0}, {0, 1, 0}, {0, 0, z1 - z0});
}

// Builds a shop from the shell forward: front frame, lit panes, sign band, awnings, the style's
// one extra, and last the data in m.meta. Shapes take the material of the latest b.use(), so
// moving a shape past one changes its material.
void make_shop(Model& m, const ShopStyle& s) {
  MeshBuilder& b = m.mesh;
  const float h = s.height;
  const int wall = s.wall.empty() ? flat(m, "stucco", s.stucco, 0.9f) : brick(m, s.wall);
  const UvScale bricks{0.9f, 0.6f, 0, 0};
  b.use(wall);
  // The shell stops at x 7.7 and has no front face: the last 0.3 m is left to the pilasters, panes
  // and bars.
  b.box({-8, 0, -10}, {7.7f, h, 10}, bricks, FACE_XN | FACE_ZP | FACE_ZN);
  b.box({7.7f, 0, 9.3f}, {8.0f, h, 10}, bricks, FACES_NO_BOTTOM);    // pilasters
  b.box({7.7f, 0, -10}, {8.0f, h, -9.3f}, bricks, FACES_NO_BOTTOM);
  b.box({7.7f, 4.4f, -9.3f}, {8.0f, h, 9.3f}, bricks, FACE_XP);       // wall above the sign
  b.use(flat(m, "roof", rgb(38, 38, 40), 0.95f));
  b.box({-8, h - 0.05f, -10}, {7.7f, h, 10}, {}, FACE_YP);
  b.use(flat(m, "trim", rgb(58, 54, 50), 0.7f));
  // Cornice and parapet cap. It stands out in front of the sign, so on a low shop it starts
  // only above the sign band: lower down it would cover the top of the letters.
  const float cornice = std::max(h - 0.35f, SIGN_BAND_TOP);
  // For h 4.4 the cornice starts at 4.35 rather than 4.05; for h 5.6 it starts at 5.25. Its top
  // lies 0.25 m above h, which meta.height leaves out.
  b.box({-8.1f, cornice, -10.1f}, {8.25f, h + 0.25f, 10.1f}, {}, FACES_ALL);
  b.box({7.7f, 0, -9.3f}, {8.05f, 0.55f, 9.3f});                                  // bulkhead
  b.box({7.7f, 3.0f, -9.3f}, {8.05f, 3.2f, 9.3f});                                // lintel
  // Display windows and the door, lit from inside.
  b.use(glow(m, "shop_light", s.interior, 1.0f, Vector4(s.interior * 0.6f, 1.0f)));
  // Corners run bottom left, bottom right, top right, top left as seen from the street, where +z
  // is on the left, so the panes face +x.
  b.quad({7.85f, 0.55f, -1.3f}, {7.85f, 0.55f, -9.3f}, {7.85f, 3.0f, -9.3f}, {7.85f, 3.0f, -1.3f});
  b.quad({7.85f, 0.55f, 9.3f}, {7.85f, 0.55f, 1.3f}, {7.85f, 3.0f, 1.3f}, {7.85f, 3.0f, 9.3f});
  b.quad({7.75f, 0.0f, 1.2f}, {7.75f, 0.0f, -1.2f}, {7.75f, 2.9f, -1.2f}, {7.75f, 2.9f, 1.2f});
  b.use(dark_metal(m));
  // Posts at the edges and middle of both windows, splitting each 8 m window into two 4 m panes.
  // They reach from x 7.8 to 7.95 and so stand out in front of the glass at 7.85.
  for (float z : {-9.3f, -5.3f, -1.3f, 1.3f, 5.3f, 9.3f}) b.box({7.8f, 0.55f, z - 0.06f}, {7.95f, 3.0f, z + 0.06f});
  b.box({7.7f, 2.9f, -1.3f}, {7.9f, 3.0f, 1.3f});
  b.box({7.75f, 0.0f, -0.04f}, {7.85f, 2.9f, 0.04f});
  // The sign band. A marquee stands over it and carries the name on its blade instead.
  b.use(flat(m, "sign_back", rgb(20, 20, 22), 0.6f));
  b.box({8.0f, 3.25f, -6.2f}, {8.15f, SIGN_BAND_TOP, 6.2f});
  if (s.extra != Extra::Marquee) {
    b.use(sign(m, s.text, s.sign_fg, s.sign_bg, 1.6f, 256, 32, 3));
    // Starts at +z and runs towards -z so that the text reads left to right from the street. It
    // stands 1 cm off the band's face at 8.15, as two surfaces in one plane would flicker.
    picture(b, {8.16f, 3.3f, 6.0f}, {0, 0, -12.0f}, {0, 1.0f, 0});
  }
  if (s.awning.w > 0) {
    awning(m, b, s.awning, -9.2f, -1.4f);
    awning(m, b, s.awning, 1.4f, 9.2f);
  }
  switch (s.extra) {
    case Extra::Cross: {
      b.use(dark_metal(m));
      b.box({8.0f, 3.9f, -8.55f}, {8.9f, 4.0f, -8.45f});
      b.use(glow(m, "cross_green", {0.1f, 1.0f, 0.3f}, 1.6f, rgb(30, 200, 80)));
      b.box({8.5f, 3.1f, -8.6f}, {8.7f, 3.9f, -8.4f});
      b.box({8.3f, 3.4f, -8.6f}, {8.9f, 3.6f, -8.4f});
      break;
    }
    case Extra::Pole: {
      const int t = m.texture("barber_stripes", [] {
        Image img(16, 32, {240, 240, 240});
        for (int y = 0; y < 32; ++y) {
          for (int x = 0; x < 16; ++x) {
            // Diagonal bands 4 pixels wide: 0 and 2 stay white, 1 is red, 3 is blue; x 5, y 0
            // gives band 1. The pattern repeats after 16 pixels, which divides both image sides,
            // so its edges join up.
            const int band = ((x + y) / 4) % 4;
            if (band == 1) img.set(x, y, {200, 20, 30});
            if (band == 3) img.set(x, y, {30, 50, 180});
          }
        }
        return img;
      });
      b.use(lit_picture(m, "barber_pole", t, 0.5f));
      b.cylinder({8.25f, 1.4f, -9.65f}, 0.12f, 1.3f, 10, true, false);
      b.use(chrome(m));
      b.cylinder({8.25f, 1.25f, -9.65f}, 0.14f, 0.15f, 10);
      b.cylinder({8.25f, 2.7f, -9.65f}, 0.14f, 0.15f, 10);
      break;
    }
    case Extra::Marquee: {
      const int bulbs = m.texture("marquee_bulbs", [] {
        Image img(32, 8, {40, 30, 20});
        for (int x = 2; x < 32; x += 4) img.circle(static_cast<float>(x), 4, 1.5f, {255, 230, 150});
        return img;
      });
      b.use(lit_picture(m, "marquee", bulbs, 1.8f));
      b.box({8.0f, 3.3f, -7}, {10.6f, 4.5f, 7}, {1.2f, 1.2f, 4.5f, 0});
      b.use(vertical_sign(m, "THEATER", {200, 25, 25}, {250, 230, 170}, 1.6f));
      // The blade's two broad sides are left out of the box and drawn as pictures 1 mm outside it.
      // Both end at h - 0.1, so a height of 7 gives a panel 2.3 m tall. The second picture runs
      // back towards the wall, or its letters would be mirrored.
      b.box({8.1f, 4.6f, -0.2f}, {9.3f, h - 0.1f, 0.2f}, {}, FACE_YP | FACE_YN | FACE_XP);
      picture(b, {8.1f, 4.6f, 0.201f}, {1.2f, 0, 0}, {0, h - 4.7f, 0});
      picture(b, {9.3f, 4.6f, -0.201f}, {-1.2f, 0, 0}, {0, h - 4.7f, 0});
      break;
    }
    case Extra::Columns: {
      b.use(flat(m, "marble", rgb(200, 196, 186), 0.5f));
      // Columns rise from the plinth's top at 0.55 to h - 0.4, which is 0.2 m inside the beam
      // above, so no gap shows. With radius 0.32 at x 8.5 their backs stay at 8.18, clear of the
      // sign at 8.16.
      for (float z : {-8.5f, -4.5f, 4.5f, 8.5f}) b.cylinder({8.5f, 0.55f, z}, 0.32f, h - 0.95f, 10, true);
      b.box({8.0f, h - 0.6f, -9.6f}, {9.0f, h - 0.3f, 9.6f});
      b.box({8.0f, 0.3f, -9.6f}, {9.0f, 0.55f, 9.6f});
      break;
    }
    case Extra::Chrome: {
      b.use(chrome(m));
      b.box({8.0f, 0.5f, -9.3f}, {8.1f, 0.6f, 9.3f});
      b.box({8.0f, 3.05f, -9.3f}, {8.12f, 3.15f, 9.3f});
      b.use(sign(m, "OPEN 24", {255, 40, 80}, {10, 10, 14}, 2.0f, 64, 16, 1));
      picture(b, {7.9f, 2.1f, 7.5f}, {0, 0, -2.4f}, {0, 0.6f, 0});
      break;
    }
    case Extra::Slice: {
      b.use(glow(m, "sign_slice", {1.0f, 0.7f, 0.2f}, 1.6f, rgb(240, 180, 60)));
      const Vector2 wedge[] = {{9.3f, 3.35f}, {8.4f, 4.5f}, {10.2f, 4.5f}};
      b.extrude(wedge, {0, 0, -8.6f}, {1, 0, 0}, {0, 1, 0}, {0, 0, 0.12f});
      b.use(dark_metal(m));
      b.box({8.0f, 4.4f, -8.58f}, {8.45f, 4.5f, -8.5f});
      break;
    }
    case Extra::Washers: {
      for (int i = 0; i < 4; ++i) {
        const float z = 2.4f + 1.8f * i;
        // Turns the upright cylinders so that their axis points at the street: local y becomes
        // world x. The glass therefore starts at y 0.05, on the front of the chrome disc. pop()
        // has to follow, or later shapes stay turned.
        b.push(glm::translate(Matrix4(1.0f), Vector3(7.95f, 1.4f, z)) *
               glm::rotate(Matrix4(1.0f), -PI / 2, Vector3(0, 0, 1)));
        b.use(chrome(m));
        b.cylinder({0, 0, 0}, 0.5f, 0.05f, 12);
        b.use(glass(m));
        b.cylinder({0, 0.05f, 0}, 0.38f, 0.02f, 12);
        b.pop();
      }
      break;
    }
    case Extra::Cup: {
      b.use(dark_metal(m));
      b.box({8.0f, 4.0f, -8.55f}, {8.8f, 4.08f, -8.45f});
      b.use(glow(m, "cup", {1.0f, 0.85f, 0.6f}, 1.4f, rgb(240, 220, 190)));
      b.frustum({8.55f, 3.2f, -8.5f}, 0.2f, 0.27f, 0.55f, 8);
      b.use(glow(m, "cup_steam", {0.6f, 0.4f, 0.25f}, 1.0f, rgb(120, 80, 50)));
      b.box({8.78f, 3.35f, -8.55f}, {8.88f, 3.6f, -8.45f});
      break;
    }
    case Extra::Stands: {
      const int crate = wood(m);
      static const Vector4 fruit[] = {rgb(220, 60, 30), rgb(240, 170, 30), rgb(120, 180, 40), rgb(200, 30, 60)};
      for (float zc : {-5.0f, 5.0f}) {
        // Set again for the second stand, because the fruit loop leaves its last colour in use.
        b.use(crate);
        b.box({8.3f, 0, zc - 1.4f}, {9.3f, 0.7f, zc + 1.4f});
        for (int i = 0; i < 4; ++i) {
          b.use(flat(m, "fruit" + std::to_string(i), fruit[i], 0.6f));
          b.blob({8.8f, 0.8f, zc - 1.05f + 0.7f * i}, {0.4f, 0.12f, 0.3f}, 900u + i, 0.1f, 0);
        }
        // Centre, half sizes and height of the stand just built; 0.92 is the top of the fruit, 0.8
        // + 0.12. Change it together with the crate's box.
        m.meta.obstacles.push_back({8.8, zc, 0.5, 1.4, 0.92});
      }
      break;
    }
    case Extra::Scissors: {
      b.use(glow(m, "neon_blue", {0.3f, 0.6f, 1.0f}, 1.6f, rgb(60, 120, 255)));
      b.beam({8.2f, 3.5f, -8.8f}, {8.2f, 4.3f, -8.0f}, 0.06f, 0.06f);
      b.beam({8.2f, 4.3f, -8.8f}, {8.2f, 3.5f, -8.0f}, 0.06f, 0.06f);
      break;
    }
    case Extra::None:
      break;
  }
  if (s.bench) {
    ledge_block(m, b, {9.35f, 0, -6.8f}, {9.85f, 0.45f, -3.0f});
    // The same bench given as centre and half sizes: x 9.35 to 9.85 becomes 9.6 ± 0.25, and z -6.8
    // to -3.0 becomes -4.9 ± 1.9. Both lines have to change together.
    m.meta.ramps.push_back(ledge(9.6, -4.9, 0.25, 1.9, 0.45));
  }
  // The casts drop the fraction, so warm's 0.78 becomes 198. A channel above 1 would no longer fit
  // in a byte.
  const Rgba light = {static_cast<uint8_t>(s.interior.x * 255), static_cast<uint8_t>(s.interior.y * 255),
                      static_cast<uint8_t>(s.interior.z * 255)};
  m.meta.lights.push_back({9.6, 2.8, 4.5, {double(light.r), double(light.g), double(light.b)}, 1.2, 8});
  m.meta.footprint = std::array<double, 2>{16, 20};
  m.meta.height = h;
}

std::vector<ShopStyle> shop_styles() {
  const Vector3 warm{1.0f, 0.78f, 0.5f}, cool{0.75f, 0.88f, 1.0f}, green{0.7f, 1.0f, 0.8f};
  // Rows that end after the height get Extra::None and no bench. Where a brick tint is given the
  // stucco {} goes unread, and an awning of {} has alpha 0, so none is drawn.
  return {
      {"bank", "BANK", "grey", {}, {255, 210, 110}, {18, 24, 40}, warm, {}, 5.6f, Extra::Columns},
      {"coffee", "COFFEE", "brown", {}, {255, 230, 190}, {60, 30, 15}, warm, rgb(40, 90, 60), 4.6f, Extra::Cup, true},
      {"pharmacy", "PHARMACY", "", rgb(190, 190, 185), {255, 255, 255}, {10, 120, 60}, green, {}, 4.6f, Extra::Cross},
      {"deli", "DELI", "red", {}, {255, 220, 80}, {120, 20, 20}, warm, rgb(160, 30, 30), 4.4f, Extra::None, true},
      {"diner", "DINER", "", rgb(150, 40, 45), {255, 90, 140}, {15, 15, 25}, warm, {}, 4.4f, Extra::Chrome},
      {"lobby", "LOBBY", "grey", {}, {220, 235, 255}, {30, 40, 55}, cool, {}, 6.0f, Extra::None, true},
      {"salad", "SALAD", "", rgb(120, 150, 110), {240, 255, 220}, {40, 110, 50}, green, rgb(90, 150, 60), 4.4f},
      {"electronics", "ELECTRONICS", "", rgb(70, 74, 84), {90, 220, 255}, {10, 15, 30}, cool, {}, 4.8f},
      {"theater", "THEATER", "red", {}, {255, 240, 200}, {150, 20, 30}, warm, {}, 7.0f, Extra::Marquee},
      {"bar", "BAR", "brown", {}, {255, 60, 200}, {15, 10, 20}, {0.9f, 0.45f, 0.6f}, {}, 4.4f, Extra::None},
      {"noodle", "NOODLE", "", rgb(170, 50, 40), {255, 240, 200}, {160, 30, 25}, warm, rgb(200, 60, 40), 4.4f},
      {"pizza", "PIZZA", "red", {}, {255, 255, 255}, {20, 120, 40}, warm, rgb(30, 120, 50), 4.4f, Extra::Slice, true},
      {"souvenir", "SOUVENIRS", "", rgb(200, 170, 90), {255, 40, 60}, {250, 240, 210}, warm, rgb(40, 60, 150), 4.6f},
      {"bodega", "BODEGA", "brown", {}, {255, 255, 120}, {180, 20, 30}, warm, rgb(200, 170, 30), 4.4f, Extra::Stands},
      {"laundromat", "LAUNDROMAT", "", rgb(170, 185, 200), {30, 80, 200}, {230, 240, 255}, cool, {}, 4.4f,
       Extra::Washers},
      {"barber", "BARBER", "red", {}, {255, 255, 255}, {30, 40, 110}, warm, rgb(180, 30, 40), 4.4f, Extra::Pole},
      {"hardware", "HARDWARE", "grey", {}, {255, 150, 30}, {25, 25, 25}, warm, rgb(200, 120, 30), 4.6f, Extra::None,
       true},
      {"nail", "NAILS", "", rgb(210, 160, 180), {255, 120, 220}, {40, 10, 40}, {1.0f, 0.7f, 0.9f}, {}, 4.4f,
       Extra::Scissors},
      {"chicken", "CHICKEN", "", rgb(210, 180, 120), {255, 230, 60}, {200, 30, 20}, warm, rgb(220, 40, 30), 4.4f},
  };
}

enum class Roof { Units, WaterTower, Billboard, Antenna, None };
enum class Front { Plain, FireEscape, Blade, Screen, NeonBands, Bays, Pilasters };

struct UpperStyle {
  std::string name;
  FacadeStyle facade;
  int floors;
  Roof roof;
  Front front;
};

// at is the centre of the foot, level with the roof. The tank spans 2.55 to 5.35 m above it and
// the cone ends at 6.35 m; none of this is counted in meta.height.
void water_tower(Model& m, MeshBuilder& b, Vector3 at) {
  b.use(dark_metal(m));
  for (float dx : {-0.9f, 0.9f}) {
    for (float dz : {-0.9f, 0.9f}) b.box({at.x + dx - 0.07f, at.y, at.z + dz - 0.07f}, {at.x + dx + 0.07f, at.y + 2.5f, at.z + dz + 0.07f});
  }
  b.box({at.x - 1.1f, at.y + 2.4f, at.z - 1.1f}, {at.x + 1.1f, at.y + 2.55f, at.z + 1.1f});
  b.use(wood(m));
  b.cylinder({at.x, at.y + 2.55f, at.z}, 1.3f, 2.8f, 10);
  b.use(dark_metal(m));
  b.frustum({at.x, at.y + 5.35f, at.z}, 1.4f, 0.1f, 1.0f, 10);
}

// Puts a landing 0.2 m below each floor line, so four floors get landings at 3.0, 6.2 and 9.4 m. A
// single floor gets none.
void fire_escape(Model& m, MeshBuilder& b, int floors, float z0, float z1) {
  b.use(dark_metal(m));
  for (int f = 1; f < floors; ++f) {
    const float y = f * FLOOR - 0.2f;
    b.box({8.0f, y, z0}, {9.2f, y + 0.08f, z1});
    b.box({9.15f, y + 0.08f, z0}, {9.2f, y + 1.0f, z1});
    b.box({8.0f, y + 0.95f, z0}, {9.2f, y + 1.0f, z0 + 0.05f});
    b.box({8.0f, y + 0.95f, z1 - 0.05f}, {9.2f, y + 1.0f, z1});
    if (f + 1 < floors) {
      // Stairs switch direction from one landing to the next. With z from -4.4 to 0.6 the first
      // climbs from -4.0 to -1.0 and the second from 0.2 to -2.8. The top landing has nothing to
      // climb to, hence the test above.
      const float za = (f % 2) ? z0 + 0.4f : z1 - 0.4f;
      const float zb = (f % 2) ? z1 - 1.6f : z0 + 1.6f;
      b.beam({8.6f, y + 0.08f, za}, {8.6f, y + FLOOR, zb}, 0.5f, 0.06f);
    }
  }
}

// Builds the storeys from y 0 up; the wall ends at H - 0.6 and the cornice fills the rest, so four
// floors make 13.4 m. Front and roof are chosen independently, and what they put above H doesn't
// enter meta.height.
void make_upper(Model& m, const UpperStyle& s) {
  MeshBuilder& b = m.mesh;
  const float H = s.floors * FLOOR + 0.6f;
  const int wall = facade(m, s.facade);
  b.use(wall);
  const UvScale uv{s.facade.columns * MODULE, s.facade.rows * FLOOR, H - 0.6f, 0};
  b.box({-8, 0, -10}, {8, H - 0.6f, 10}, uv, FACE_XP | FACE_XN | FACE_ZP | FACE_ZN);
  const int trim = flat(m, "cornice", rgb(70, 66, 60), 0.8f);
  b.use(trim);
  b.box({-8.15f, H - 0.6f, -10.15f}, {8.3f, H, 10.15f}, {}, FACES_ALL & ~FACE_YP);
  b.use(flat(m, "roof", rgb(38, 38, 40), 0.95f));
  // The same box as the cornice, drawn for its top face alone, so that the roof gets its own
  // material without two faces overlapping.
  b.box({-8.15f, H - 0.6f, -10.15f}, {8.3f, H, 10.15f}, {}, FACE_YP);
  // Floor lines on the front.
  b.use(trim);
  for (int f = 1; f < s.floors; ++f) b.box({8.0f, f * FLOOR - 0.12f, -10}, {8.08f, f * FLOOR, 10}, {}, FACE_XP | FACE_YP);
  switch (s.front) {
    case Front::FireEscape:
      fire_escape(m, b, s.floors, -4.4f, 0.6f);
      break;
    case Front::Blade: {
      b.use(dark_metal(m));
      // The broad sides are pictures 1 mm off the box, as on the marquee. Five floors make H 16.6,
      // so the sign runs from 2.0 to 15.4 m; the pictures have to keep the box's height of H -
      // 3.2.
      b.box({8.0f, 2.0f, 8.3f}, {8.9f, H - 1.2f, 8.7f}, {}, FACE_YP | FACE_YN | FACE_XP);
      b.use(vertical_sign(m, "HOTEL", {255, 70, 190}, {25, 8, 25}, 1.8f));
      picture(b, {8.0f, 2.0f, 8.701f}, {0.9f, 0, 0}, {0, H - 3.2f, 0});
      picture(b, {8.9f, 2.0f, 8.299f}, {-0.9f, 0, 0}, {0, H - 3.2f, 0});
      b.use(glow(m, "neon_pink", {1.0f, 0.2f, 0.7f}, 1.6f, rgb(255, 60, 190)));
      b.box({8.05f, H - 0.85f, -9.8f}, {8.15f, H - 0.75f, 9.8f});
      break;
    }
    case Front::Screen: {
      const int t = m.texture("screen_ad", [] {
        Image img(64, 64, {10, 10, 30});
        for (int y = 0; y < 64; ++y) {
          for (int x = 0; x < 64; ++x) {
            const float u = x / 64.0f, v = y / 64.0f;
            // u and v stay below 1, which keeps the channels within a byte: red ends under 250 and
            // blue above 80. The panel, word and disc come afterwards because they paint over the
            // gradient.
            img.set(x, y, {static_cast<uint8_t>(60 + 190 * u), static_cast<uint8_t>(20 + 60 * v),
                           static_cast<uint8_t>(200 - 120 * u * v)});
          }
        }
        img.rect(6, 38, 58, 56, {10, 10, 30});
        img.text_centred_in(6, 38, 58, 56, "LIVE", {255, 255, 120}, 2);
        img.circle(20, 20, 11, {255, 220, 60});
        return img;
      });
      b.use(dark_metal(m));
      b.box({8.0f, 3.0f, -7.6f}, {8.3f, H - 2.0f, 7.6f}, {}, FACES_ALL & ~FACE_XP);
      b.use(lit_picture(m, "screen", t, 1.7f));
      // Leaves a margin of 0.2 m inside the frame, from 3.2 to H - 2.2. H has to exceed 5.4 for
      // the picture to have a height, so one floor is too few.
      picture(b, {8.31f, 3.2f, 7.4f}, {0, 0, -14.8f}, {0, H - 5.4f, 0});
      break;
    }
    case Front::NeonBands: {
      b.use(glow(m, "neon_cyan", {0.2f, 0.9f, 1.0f}, 1.6f, rgb(60, 220, 255)));
      // Takes every second floor line, so nine floors light up 1, 3, 5 and 7. The tubes begin at x
      // 8.08, where the ledges drawn above end.
      for (int f = 1; f < s.floors; f += 2) b.box({8.08f, f * FLOOR - 0.1f, -9.9f}, {8.16f, f * FLOOR, 9.9f});
      b.use(sign(m, "MIDTOWN", {80, 240, 255}, {5, 15, 25}, 1.8f, 128, 16, 2));
      b.box({7.0f, H, -6}, {7.3f, H + 1.8f, 6}, {}, FACE_XN | FACE_ZP | FACE_ZN | FACE_YP);
      picture(b, {7.31f, H, 6}, {0, 0, -12}, {0, 1.8f, 0});
      break;
    }
    case Front::Bays: {
      b.use(wall);
      for (float z : {-6.0f, 0.0f, 6.0f}) {
        b.box({8.0f, 0.4f, z - 1.3f}, {8.7f, H - 1.4f, z + 1.3f}, uv, FACE_XP | FACE_ZP | FACE_ZN | FACE_YN);
        b.use(trim);
        b.box({8.0f, H - 1.4f, z - 1.4f}, {8.8f, H - 1.2f, z + 1.4f});
        // The cap switched to trim, and the next bay's walls need the facade again.
        b.use(wall);
      }
      break;
    }
    case Front::Pilasters: {
      b.use(flat(m, "deco_stone", rgb(200, 190, 165), 0.7f));
      // These stand 5 cm further out than the cornice at 8.3, so they pass in front of it on their
      // way to 1.2 m above H.
      for (float z : {-9.6f, -5.0f, 0.0f, 5.0f, 9.6f}) b.box({8.0f, 0, z - 0.3f}, {8.35f, H + 1.2f, z + 0.3f});
      b.use(glow(m, "deco_gold", {1.0f, 0.75f, 0.35f}, 1.2f, rgb(220, 170, 80)));
      b.box({8.0f, H + 0.6f, -9.9f}, {8.2f, H + 0.8f, 9.9f});
      break;
    }
    case Front::Plain:
      break;
  }
  switch (s.roof) {
    case Roof::Units:
      b.use(metal(m));
      b.box({-5, H, -6}, {-2.6f, H + 1.2f, -3.5f});
      b.box({-1, H, 4}, {1.2f, H + 1.0f, 6});
      b.cylinder({3, H, -5}, 0.35f, 1.6f, 8);
      break;
    case Roof::WaterTower:
      water_tower(m, b, {-3.5f, H, 3.5f});
      break;
    case Roof::Antenna:
      b.use(dark_metal(m));
      b.cylinder({-3, H, 0}, 0.08f, 8, 6);
      b.use(glow(m, "aviation_red", {1.0f, 0.08f, 0.05f}, 2.0f, rgb(200, 20, 10)));
      b.box({-3.15f, H + 8, -0.15f}, {-2.85f, H + 8.3f, 0.15f});
      break;
    case Roof::Billboard: {
      b.use(dark_metal(m));
      for (float z : {-5.0f, 0.0f, 5.0f}) b.box({1.9f, H, z - 0.1f}, {2.1f, H + 1.4f, z + 0.1f});
      b.box({1.8f, H + 1.3f, -6.2f}, {2.0f, H + 6.6f, 6.2f});
      const int t = m.texture("billboard_ad", [] {
        Image img(128, 64, {240, 60, 40});
        img.rect(0, 40, 128, 64, {250, 210, 60});
        img.circle(100, 22, 16, {250, 240, 220});
        // The smaller disc has the background's red and turns the larger one into a ring 5 pixels
        // wide.
        img.circle(100, 22, 11, {240, 60, 40});
        img.text(8, 10, "NITE", {255, 255, 255}, 3);
        img.text(8, 45, "COLA", {120, 20, 20}, 2);
        return img;
      });
      b.use(lit_picture(m, "billboard", t, 1.2f));
      picture(b, {2.01f, H + 1.4f, 6}, {0, 0, -12}, {0, 5.0f, 0});
      b.use(glow(m, "billboard_lamp", {1.0f, 0.9f, 0.7f}, 1.0f));
      for (float z : {-4.0f, 0.0f, 4.0f}) b.box({2.0f, H + 1.2f, z - 0.15f}, {2.8f, H + 1.35f, z + 0.15f});
      break;
    }
    case Roof::None:
      break;
  }
  m.meta.footprint = std::array<double, 2>{16, 20};
  m.meta.height = H;
}

std::vector<UpperStyle> upper_styles() {
  auto f = [](std::string key, Rgba wall, float lit, bool cool, bool bricks, bool bands, uint32_t seed) {
    FacadeStyle s;
    s.key = std::move(key);
    s.wall = wall;
    s.lit = lit;
    s.cool = cool;
    s.bricks = bricks;
    s.bands = bands;
    s.seed = seed;
    return s;
  };
  return {
      {"upper_plain_a", f("plain_a", {130, 60, 45}, 0.45f, false, true, false, 1), 4, Roof::Units, Front::Plain},
      {"upper_plain_b", f("plain_b", {120, 120, 116}, 0.35f, true, false, false, 2), 5, Roof::WaterTower, Front::Plain},
      {"upper_office_glass", f("office", {40, 52, 66}, 0.55f, true, false, true, 3), 7, Roof::Antenna, Front::Plain},
      {"upper_concrete", f("concrete", {176, 166, 146}, 0.4f, false, false, false, 4), 3, Roof::Units, Front::Plain},
      {"upper_neon_blade", f("neon_blade", {92, 70, 60}, 0.5f, false, true, false, 5), 5, Roof::Units, Front::Blade},
      {"upper_billboard", f("billboard", {150, 140, 125}, 0.4f, false, false, false, 6), 4, Roof::Billboard,
       Front::Plain},
      {"upper_screen", f("screen", {60, 64, 72}, 0.45f, true, false, false, 7), 6, Roof::Units, Front::Screen},
      {"upper_midrise_neon", f("midrise", {70, 80, 92}, 0.5f, true, false, true, 8), 9, Roof::Antenna,
       Front::NeonBands},
      {"upper_walkup", f("walkup", {112, 60, 44}, 0.5f, false, true, false, 9), 4, Roof::WaterTower,
       Front::FireEscape},
      {"upper_brownstone", f("brownstone", {100, 70, 55}, 0.5f, false, false, false, 10), 3, Roof::Units, Front::Bays},
      {"upper_tenement", f("tenement", {140, 70, 50}, 0.55f, false, true, false, 11), 6, Roof::WaterTower,
       Front::FireEscape},
      {"upper_uptown_deco", f("deco", {196, 184, 156}, 0.45f, false, false, false, 12), 8, Roof::None,
       Front::Pilasters},
  };
}

struct TowerStyle {
  float w, d;  // along x (from the front back), along z (frontage)
  float height;
  FacadeStyle facade;
  int tiers;
  Vector3 crown;  // emissive colour of the crown band
  Roof roof;
  bool spire = false;
  bool stripes = false;
};

// Builds a tower from the ground up: lobby, stepped tiers, then stripes, spire and roof items. The
// tiers stay centred on the origin, which is why spire and mast stand at x 0, z 0.
void make_tower(Model& m, const TowerStyle& s) {
  MeshBuilder& b = m.mesh;
  const int wall = facade(m, s.facade);
  const float lobby = 6.0f;
  const UvScale uv{s.facade.columns * 3.0f, s.facade.rows * 3.8f, lobby, 0};
  // Lobby: lit glass behind a row of columns, an entrance canopy.
  b.use(warm_window(m));
  b.box({-s.w / 2 + 0.6f, 0, -s.d / 2 + 0.6f}, {s.w / 2 - 0.6f, lobby, s.d / 2 - 0.6f}, {}, FACE_XP | FACE_XN | FACE_ZP | FACE_ZN);
  b.use(flat(m, "tower_stone", rgb(70, 72, 78), 0.6f, 0.2f));
  // Five columns: for d 18 they stand at -8.7, -4.35, 0, 4.35 and 8.7. The limit is 0.1 m past the
  // last one, so rounding in the repeated additions can't drop it.
  for (float z = -s.d / 2 + 0.3f; z <= s.d / 2 - 0.2f; z += (s.d - 0.6f) / 4) {
    b.box({s.w / 2 - 0.6f, 0, z - 0.3f}, {s.w / 2, lobby, z + 0.3f});
  }
  for (float z : {-s.d / 2 + 0.3f, s.d / 2 - 0.3f}) b.box({-s.w / 2, 0, z - 0.3f}, {s.w / 2, lobby, z + 0.3f});
  b.box({s.w / 2, lobby - 1.0f, -3}, {s.w / 2 + 2.5f, lobby - 0.7f, 3});
  // Tiers, each stepping back from the one below.
  float y = lobby;
  float inset = 0.0f;
  // The first tier counts as 1.6 shares and the others as 1. For 96 m and 3 tiers a share is 90 /
  // 3.6 = 25 m, so the tiers end at 46, 71 and 96. A single tier takes the whole height.
  const float tier_h = (s.height - lobby) / static_cast<float>(s.tiers + (s.tiers > 1 ? 0.6f : 0.0f));
  for (int t = 0; t < s.tiers; ++t) {
    // The last tier uses s.height itself, so rounding can't part it from the spire or mast on top.
    const float top = t + 1 == s.tiers ? s.height : y + tier_h * (t == 0 ? 1.6f : 1.0f);
    const Vector3 lo(-s.w / 2 + inset, y, -s.d / 2 + inset), hi(s.w / 2 - inset, top, s.d / 2 - inset);
    b.use(wall);
    b.box(lo, hi, uv, FACE_XP | FACE_XN | FACE_ZP | FACE_ZN);
    b.use(flat(m, "tower_roof", rgb(45, 46, 50), 0.8f));
    b.box({lo.x, top - 0.3f, lo.z}, {hi.x, top, hi.z}, {}, FACE_YP);
    b.use(glow(m, "crown", s.crown, 1.6f, Vector4(s.crown * 0.5f, 1.0f)));
    b.box({lo.x - 0.05f, top - 0.6f, lo.z - 0.05f}, {hi.x + 0.05f, top - 0.3f, hi.z + 0.05f}, {}, FACE_XP | FACE_XN | FACE_ZP | FACE_ZN);
    y = top;
    // Grows by 12% of the shorter side per tier and is taken off both ends, so a sixth tier would
    // turn inside out. For 14 by 18 the third tier is 7.28 m deep.
    inset += std::min(s.w, s.d) * 0.12f;
  }
  if (s.stripes) {
    b.use(glow(m, "led_stripe", {0.2f, 0.95f, 1.0f}, 1.6f, rgb(40, 220, 255)));
    // Runs straight up at the lobby's outline, so it fits a tower with one tier; further tiers
    // would step back from it. The back gets no stripes.
    for (float z : {-s.d / 4, s.d / 4}) b.box({s.w / 2, lobby, z - 0.12f}, {s.w / 2 + 0.1f, s.height - 1, z + 0.12f});
    for (float x : {-s.w / 4, s.w / 4}) {
      b.box({x - 0.12f, lobby, s.d / 2}, {x + 0.12f, s.height - 1, s.d / 2 + 0.1f});
      b.box({x - 0.12f, lobby, -s.d / 2 - 0.1f}, {x + 0.12f, s.height - 1, -s.d / 2});
    }
  }
  if (s.spire) {
    b.use(metal(m));
    b.frustum({0, s.height, 0}, 1.2f, 0.05f, 18.0f, 6);
    b.use(glow(m, "spire_tip", {1.0f, 1.0f, 1.0f}, 2.0f));
    b.box({-0.2f, s.height + 18.0f, -0.2f}, {0.2f, s.height + 18.5f, 0.2f});
  }
  if (s.roof == Roof::Antenna) {
    b.use(dark_metal(m));
    b.cylinder({0, s.height, 0}, 0.15f, 12, 6);
    b.use(glow(m, "aviation_red", {1.0f, 0.08f, 0.05f}, 2.0f, rgb(200, 20, 10)));
    b.box({-0.25f, s.height + 12, -0.25f}, {0.25f, s.height + 12.5f, 0.25f});
  }
  if (s.roof == Roof::Units) {
    b.use(metal(m));
    b.box({-2, s.height, -2}, {2, s.height + 2.5f, 2});
  }
  m.meta.footprint = std::array<double, 2>{s.w, s.d};
  m.meta.height = s.height;
}

std::vector<TowerStyle> tower_styles() {
  auto f = [](std::string key, Rgba wall, float lit, bool bands, uint32_t seed) {
    FacadeStyle s;
    s.key = std::move(key);
    s.wall = wall;
    s.lit = lit;
    s.cool = true;
    s.bands = bands;
    s.seed = seed;
    s.window_w = 0.7f;
    s.window_h = 0.6f;
    return s;
  };
  // The position in this list becomes the model's name, tower0 onwards, so a row put in the middle
  // renames those after it.
  return {
      {14, 18, 96, f("t0", {36, 50, 68}, 0.55f, true, 21), 3, {0.2f, 0.8f, 1.0f}, Roof::Antenna},
      {16, 20, 104, f("t1", {184, 170, 140}, 0.5f, false, 22), 4, {1.0f, 0.75f, 0.3f}, Roof::None},
      {12, 16, 110, f("t2", {52, 58, 70}, 0.6f, true, 23), 2, {0.9f, 0.9f, 1.0f}, Roof::None, true},
      {15, 19, 92, f("t3", {26, 30, 40}, 0.45f, true, 24), 2, {1.0f, 0.15f, 0.2f}, Roof::Units},
      {14, 14, 100, f("t4", {96, 100, 108}, 0.5f, false, 25), 3, {0.3f, 0.45f, 1.0f}, Roof::Antenna},
      {13, 18, 95, f("t5", {30, 40, 52}, 0.5f, true, 26), 1, {0.2f, 0.95f, 1.0f}, Roof::Antenna, false, true},
  };
}

}  // namespace

// Lists the recipes without building anything yet: the geometry is made when a recipe's function
// is called. The lambdas copy their style, because the tables are gone by then.
std::vector<ModelRecipe> building_models() {
  std::vector<ModelRecipe> out;
  for (const auto& s : shop_styles()) out.push_back({"shop_" + s.word, [s](Model& m) { make_shop(m, s); }});
  for (const auto& s : upper_styles()) out.push_back({s.name, [s](Model& m) { make_upper(m, s); }});
  const auto towers = tower_styles();
  for (size_t i = 0; i < towers.size(); ++i) {
    const TowerStyle s = towers[i];
    out.push_back({"tower" + std::to_string(i), [s](Model& m) { make_tower(m, s); }});
  }
  return out;
}

}  // namespace make_assets
