// The ground of the city: avenue and cross-street segments, crossings, their suburban forms,
// the alley, the river's water, quay walls, the bridge and the tunnel. Streets lie at height 0
// and everything beside them at the kerb height, as the ride's ground query has it.
#include <cmath>

#include <glm/gtc/matrix_transform.hpp>

#include "tools/make_assets/parts.hpp"

namespace make_assets {

namespace {

// Paint lying exactly in the road's plane would flicker against it, so it is lifted by 12 mm.
constexpr float MARK = 0.012f;   // road paint above the asphalt
constexpr float OVERLAY = 0.01f; // paths drawn over grass

// Corners run counter-clockwise seen from above, which turns the face up; this needs x0 < x1 and
// z0 < z1. Texture coordinates are positions divided by 4, so neighbouring road pieces in a model
// continue one pattern.
void road(Model& m, float x0, float z0, float x1, float z1, float y = 0.0f) {
  m.mesh.use(asphalt(m));
  m.mesh.quad({x0, y, z1}, {x1, y, z1}, {x1, y, z0}, {x0, y, z0}, Vector2(x0, z1) / 4.0f, Vector2(x1, z1) / 4.0f,
              Vector2(x1, z0) / 4.0f, Vector2(x0, z0) / 4.0f);
}

// A raised slab with its top in `top_material` and its kerb faces in stone.
void slab(Model& m, int top_material, float x0, float z0, float x1, float z1, float top = KERB, float su = 1.5f) {
  m.mesh.use(top_material);
  // Only the top face comes from this box; the sides are drawn separately below, in stone and down
  // to height 0.
  m.mesh.box({x0, top - 0.2f, z0}, {x1, top, z1}, {su, su, 0}, FACE_YP);
  m.mesh.use(kerb_stone(m));
  // Leaves kerb stone as the current material, so whoever draws after a slab has to select a
  // material again.
  m.mesh.box({x0, 0.0f, z0}, {x1, top, z1}, {}, FACE_XP | FACE_XN | FACE_ZP | FACE_ZN);
}

void walk(Model& m, float x0, float z0, float x1, float z1) { slab(m, sidewalk(m), x0, z0, x1, z1); }
void lawn(Model& m, float x0, float z0, float x1, float z1) { slab(m, grass(m), x0, z0, x1, z1, KERB, 2.0f); }

// A flat patch drawn just above the surface at height y.
void overlay(MeshBuilder& b, float x0, float z0, float x1, float z1, float y, float su = 1.5f) {
  // Draws in whatever material was selected last. Texture coordinates are positions divided by su,
  // so a larger su stretches the pattern.
  b.quad({x0, y, z1}, {x1, y, z1}, {x1, y, z0}, {x0, y, z0}, Vector2(x0, z1) / su, Vector2(x1, z1) / su,
         Vector2(x1, z0) / su, Vector2(x0, z0) / su);
}

void paint(Model& m, int material, float x0, float z0, float x1, float z1, float y = MARK) {
  m.mesh.use(material);
  overlay(m.mesh, x0, z0, x1, z1, y);
}

// Dashes along z at x from z0 to z1: `len` long every `period`.
void dashes_z(Model& m, int material, float x, float z0, float z1, float len, float period, float w = 0.15f) {
  // Half a gap is left before the first dash. With 3 m dashes every 10 m from -20 to 20 they start
  // at -16.5, -6.5, 3.5 and 13.5, leaving 3.5 m at both ends, so two street tiles in a row keep
  // the 7 m gap. The small tolerance keeps a last dash that rounding pushes just past the end.
  for (float z = z0 + (period - len) / 2; z + len <= z1 + 1e-3f; z += period) paint(m, material, x - w / 2, z, x + w / 2, z + len);
}

void dashes_x(Model& m, int material, float z, float x0, float x1, float len, float period, float w = 0.15f) {
  // The same rule along x. A dash that would cross x1 is dropped whole, never shortened.
  for (float x = x0 + (period - len) / 2; x + len <= x1 + 1e-3f; x += period) paint(m, material, x, z - w / 2, x + len, z + w / 2);
}

// Lies at the same height as the road paint, so it needs a spot clear of lines and dashes or the
// two would flicker.
void manhole(Model& m, float x, float z) {
  m.mesh.use(dark_metal(m));
  m.mesh.disc({x, MARK, z}, 0.35f, 10);
}

// The grate is 0.9 m by 0.5 m with its long side along the kerb. Callers keep it on the asphalt:
// at x = 7.6 it ends at 7.85, just short of the kerb at 8.
void drain(Model& m, float x, float z, bool along_z) {
  m.mesh.use(dark_metal(m));
  if (along_z) {
    overlay(m.mesh, x - 0.25f, z - 0.45f, x + 0.25f, z + 0.45f, MARK);
  } else {
    overlay(m.mesh, x - 0.45f, z - 0.25f, x + 0.45f, z + 0.25f, MARK);
  }
}

// The road edge at 8 and the outer edge at 13.3 are repeated in make_inter and make_bridge_deck,
// so the pieces meet without a step; change them together.
void make_street(Model& m) {
  road(m, -8, -20, 8, 20);
  walk(m, 8, -20, 13.3f, 20);
  walk(m, -13.3f, -20, -8, 20);
  const int white = paint_white(m);
  dashes_z(m, white, 0, -20, 20, 3, 10);
  dashes_z(m, white, 4, -20, 20, 3, 10);
  // A solid line at x = -4, where the other two lane lines are dashed.
  paint(m, white, -4.06f, -20, -3.94f, 20);
  manhole(m, 2, 6);
  manhole(m, -1.5f, -11);
  drain(m, 7.6f, 12, true);
  drain(m, -7.6f, -14, true);
}

void make_street_x(Model& m) {
  road(m, -41.7f, -5, 41.7f, 5);
  walk(m, -41.7f, 5, 41.7f, 9);
  walk(m, -41.7f, -9, 41.7f, -5);
  const int white = paint_white(m);
  // The line is centred on z = 1, not 0, and divides the 10 m road into 6 m and 4 m.
  paint(m, white, -41.7f, 0.94f, 41.7f, 1.06f);
  for (float x : {-30.0f, 0.0f, 30.0f}) {  // arrows of the one-way lane are left out: it runs both ways by row
    paint(m, white, x - 1.5f, -2.6f, x + 1.5f, -2.4f);
  }
  manhole(m, -12, -2.5f);
  manhole(m, 21, 2);
  drain(m, -25, 4.6f, false);
  drain(m, 8, -4.6f, false);
}

void zebra_across_z(Model& m, int white, float z0, float z1, float x0, float x1) {
  // Half-metre bars every metre, starting a quarter metre in. From -8 to 8 that is sixteen bars
  // with 0.25 m left at both ends; a width that is not a whole number of metres would end
  // unevenly.
  for (float x = x0 + 0.25f; x + 0.5f <= x1 + 1e-3f; x += 1.0f) paint(m, white, x, z0, x + 0.5f, z1);
}

void zebra_across_x(Model& m, int white, float x0, float x1, float z0, float z1) {
  for (float z = z0 + 0.25f; z + 0.5f <= z1 + 1e-3f; z += 1.0f) paint(m, white, x0, z, x1, z + 0.5f);
}

void make_inter(Model& m) {
  // Three rectangles form the cross. They touch but do not overlap, since two faces in the same
  // plane would flicker.
  road(m, -8, -9, 8, 9);
  road(m, 8, -5, 13.3f, 5);
  road(m, -13.3f, -5, -8, 5);
  for (float sx : {-1.0f, 1.0f}) {
    for (float sz : {-1.0f, 1.0f}) {
      // Multiplying by -1 swaps near and far edge (8 and 13.3 become -8 and -13.3), so min and max
      // restore the rising order the quads need to face up. The mirrored parts further down do the
      // same.
      walk(m, std::min(8 * sx, 13.3f * sx), std::min(5 * sz, 9 * sz), std::max(8 * sx, 13.3f * sx), std::max(5 * sz, 9 * sz));
    }
  }
  const int white = paint_white(m);
  zebra_across_z(m, white, 5.6f, 8.6f, -8, 8);
  zebra_across_z(m, white, -8.6f, -5.6f, -8, 8);
  zebra_across_x(m, white, 8.6f, 12.6f, -5, 5);
  zebra_across_x(m, white, -12.6f, -8.6f, -5, 5);
  manhole(m, 0, 0);
}

void make_sub_ave(Model& m) {
  road(m, -6, -20, 6, 20);
  for (float s : {-1.0f, 1.0f}) {
    lawn(m, std::min(6 * s, 13.3f * s), -20, std::max(6 * s, 13.3f * s), 20);
    // The lawn left kerb stone selected, so the path's material has to be chosen again on each
    // side.
    m.mesh.use(sidewalk(m));
    overlay(m.mesh, std::min(9.2f * s, 11.2f * s), -20, std::max(9.2f * s, 11.2f * s), 20, KERB + OVERLAY);
  }
  dashes_z(m, paint_yellow(m), 0, -20, 20, 3, 8, 0.12f);
  manhole(m, 2.5f, -5);
}

void make_sub_street(Model& m) {
  road(m, -41.7f, -4, 41.7f, 4);
  for (float s : {-1.0f, 1.0f}) {
    lawn(m, -41.7f, std::min(4 * s, 9 * s), 41.7f, std::max(4 * s, 9 * s));
    m.mesh.use(sidewalk(m));
    // The path from 6.6 to 8.2 continues through the corners of make_sub_inter, which repeats
    // these two numbers.
    overlay(m.mesh, -41.7f, std::min(6.6f * s, 8.2f * s), 41.7f, std::max(6.6f * s, 8.2f * s), KERB + OVERLAY);
  }
  dashes_x(m, paint_yellow(m), 0, -41.7f, 41.7f, 3, 8, 0.12f);
  manhole(m, 10, -1.5f);
}

void make_sub_inter(Model& m) {
  road(m, -6, -9, 6, 9);
  road(m, 6, -4, 13.3f, 4);
  road(m, -13.3f, -4, -6, 4);
  const int walkway = sidewalk(m);
  for (float sx : {-1.0f, 1.0f}) {
    for (float sz : {-1.0f, 1.0f}) {
      const float x0 = std::min(6 * sx, 13.3f * sx), x1 = std::max(6 * sx, 13.3f * sx);
      // For the negative side z0 is -9 and z1 is -4, and the path edges become -8.2 and -6.6, so
      // the pieces below keep rising order on both sides.
      const float z0 = std::min(4 * sz, 9 * sz), z1 = std::max(4 * sz, 9 * sz);
      lawn(m, x0, z0, x1, z1);
      m.mesh.use(walkway);
      // The cross street's sidewalk runs through the corner; the avenue's meets it from both sides.
      const float w0 = std::min(6.6f * sz, 8.2f * sz), w1 = std::max(6.6f * sz, 8.2f * sz);
      overlay(m.mesh, x0, w0, x1, w1, KERB + OVERLAY);
      const float a0 = std::min(9.2f * sx, 11.2f * sx), a1 = std::max(9.2f * sx, 11.2f * sx);
      // The avenue's path is cut into a piece before and a piece after the crossing path. Running
      // it straight through would put two faces at the same height.
      overlay(m.mesh, a0, z0, a1, w0, KERB + OVERLAY);
      overlay(m.mesh, a0, w1, a1, z1, KERB + OVERLAY);
    }
  }
  const int white = paint_white(m);
  // One stop line per arm, covering just half the road's width. The pairs are half a turn apart: x
  // from -6 to 0 on the +z side, 0 to 6 on the -z side.
  paint(m, white, -6, 6.8f, 0, 7.2f);
  paint(m, white, 0, -7.2f, 6, -6.8f);
  paint(m, white, 8.8f, -4, 9.2f, 0);
  paint(m, white, -9.2f, 0, -8.8f, 4);
}

// The block's inner ground: the alley along the middle, two side passages and the two courts,
// everything the shop fronts leave free.
void make_alley(Model& m) {
  const int worn = flat(m, "alley_asphalt", rgb(46, 44, 42), 0.85f);
  // The slabs share edges at 4.35 and 24.35 without overlapping, and they are raised to kerb
  // height like the sidewalks.
  slab(m, worn, -4.35f, -20, 4.35f, 20);
  const int yard = concrete(m);
  for (float s : {-1.0f, 1.0f}) {
    slab(m, yard, std::min(24.35f * s, 25.7f * s), -20, std::max(24.35f * s, 25.7f * s), 20, KERB, 0.7f);
    slab(m, yard, std::min(4.35f * s, 24.35f * s), -4, std::max(4.35f * s, 24.35f * s), 4, KERB, 0.7f);
  }
  m.mesh.use(dark_metal(m));
  // A thin strip 4 mm above the ground, while the puddles lie at 6 mm, so neither shares a plane
  // with the asphalt or with the other.
  overlay(m.mesh, -0.2f, -19.5f, 0.2f, 19.5f, KERB + 0.004f);
  m.mesh.use(flat(m, "puddle", rgb(12, 14, 18), 0.05f, 0.2f));
  // Centre x, centre z, then the radius along x and along z.
  const float puddles[][4] = {{-2.5f, -9, 1.4f, 0.9f}, {1.8f, 5, 1.0f, 1.6f}, {-1.2f, 14, 0.8f, 0.6f}};
  for (const auto& p : puddles) {
    std::vector<Vector3> ring;
    for (int k = 0; k < 9; ++k) {
      // The angle runs backwards so that the ring is counter-clockwise seen from above and agrees
      // with the upward normal given to polygon().
      const float t = -2.0f * PI * k / 9;
      // The ripple spoils the plain ellipse: the x radius is scaled by 1, 0.87 and 1.13 in turn
      // round the nine points.
      ring.push_back({p[0] + p[2] * std::cos(t) * (1 + 0.15f * std::sin(3.0f * t)), KERB + 0.006f,
                      p[1] + p[3] * std::sin(t)});
    }
    m.mesh.polygon(ring, {0, 1, 0});
  }
  m.mesh.use(dark_metal(m));
  m.mesh.box({-3.9f, KERB, -16.3f}, {-3.3f, KERB + 0.05f, -15.7f});  // a steam grate
}

void make_water(Model& m) {
  m.mesh.use(water(m));
  const float y = 3.6f;  // 2.4 m below the quay when the city sets the tile at -6
  // The height function ignores its arguments, so the surface is flat. One that varied would have
  // to match at opposite edges for tiles to join.
  m.mesh.height_field(-55, -55, 55, 55, 4, 4, [y](float, float) { return y; }, 1.0f / 6.0f);
}

void make_seawall(Model& m) {
  MeshBuilder& b = m.mesh;
  b.use(stone(m));
  b.box({-20, -0.3f, -0.3f}, {20, 0.14f, 0.9f}, {2, 1, 0});
  // Only the face towards the water and the two ends are drawn. The coping covers the top, and the
  // bottom at -6.5 is well under the water level of -2.4.
  b.box({-20, -6.5f, 0.3f}, {20, -0.3f, 0.9f}, {2, 1, 0}, FACE_ZP | FACE_XP | FACE_XN);
  b.use(flat(m, "rail_paint", rgb(40, 52, 60), 0.5f, 0.6f));
  // Counting to 20 inclusive gives 21 posts, 2 m apart, with one on each end of the tile.
  for (int i = 0; i <= 20; ++i) {
    const float x = -20.0f + 2.0f * i;
    b.box({x - 0.06f, 0.14f, -0.06f}, {x + 0.06f, 1.0f, 0.06f});
  }
  b.box({-20, 1.0f, -0.1f}, {20, 1.1f, 0.1f});
  b.box({-20, 0.5f, -0.025f}, {20, 0.55f, 0.025f});
  b.use(dark_metal(m));
  for (float x : {-14.0f, 6.0f}) b.frustum({x, 0.14f, 0.55f}, 0.16f, 0.12f, 0.45f, 8);  // bollards
  // An obstacle is given as centre x, centre z, half extents along x and z, and its top. This one
  // covers the railing over the tile's full 40 m.
  m.meta.obstacles.push_back({0, 0, 20, 0.3, 1.1});
}

// A lamp on a parapet at x (sign gives the side) with its head reaching over the road.
void parapet_lamp(Model& m, float x, float base_y, float z, float side) {
  MeshBuilder& b = m.mesh;
  b.use(flat(m, "lamp_paint", rgb(52, 56, 58), 0.5f, 0.5f));
  // The height is what remains up to 7 m, so the lamp head stays at one level whatever base_y is.
  b.cylinder({x, base_y, z}, 0.09f, 7.0f - base_y, 8);
  // The arm goes against the sign of `side`: a lamp on the right parapet (side 1) reaches 1.3 m
  // towards negative x, over the road.
  b.beam({x, 6.95f, z}, {x - side * 1.3f, 6.95f, z}, 0.08f, 0.1f);
  b.box({x - side * 1.3f - 0.35f, 6.86f, z - 0.16f}, {x - side * 1.3f + 0.35f, 7.04f, z + 0.16f});
  b.use(glow(m, "lamp_glow", {1.0f, 0.66f, 0.34f}, 1.0f, rgb(255, 200, 140)));
  const float hx = x - side * 1.3f;
  // The glowing face lies 5 mm under the head's underside so that it is not hidden, and its
  // corners run the opposite way from the road's, which turns it down.
  b.quad({hx - 0.3f, 6.855f, z - 0.12f}, {hx + 0.3f, 6.855f, z - 0.12f}, {hx + 0.3f, 6.855f, z + 0.12f},
         {hx - 0.3f, 6.855f, z + 0.12f});
  // Only the pole is an obstacle; the arm and head overhead are left out.
  m.meta.obstacles.push_back({x, z, 0.15, 0.15, 7.0});
  m.meta.lights.push_back({hx, 6.6, z, {255, 190, 130}, 2.2, 16});
}

void make_bridge_deck(Model& m) {
  MeshBuilder& b = m.mesh;
  // Half the deck's length, so a deck is 53.5 m from end to end.
  const float L = 26.75f;
  road(m, -8, -L, 8, L);
  b.use(concrete(m));
  b.box({-8, -0.3f, -L}, {8, 0.0f, L}, {0.7f, 0.7f, 0}, FACE_YN);
  walk(m, 8, -L, 13.3f, L);
  walk(m, -13.3f, -L, -8, L);
  b.use(concrete(m));
  for (float s : {-1.0f, 1.0f}) {
    const float x0 = std::min(13.3f * s, 13.8f * s), x1 = std::max(13.3f * s, 13.8f * s);
    b.box({x0, KERB, -L}, {x1, 1.2f, L}, {0.7f, 0.7f, 0}, FACES_NO_BOTTOM);
    // The edge beam shows its underside and its outer face only; which side is outer depends on
    // the sign of s.
    b.box({std::min(8.0f * s, 13.8f * s), -1.0f, -L}, {std::max(8.0f * s, 13.8f * s), -0.3f, L}, {0.7f, 0.7f, 0},
          FACE_YN | (s > 0 ? FACE_XP : FACE_XN));
  }
  b.use(flat(m, "girder", rgb(62, 72, 80), 0.6f, 0.6f));
  // The girders' tops sit against the deck's underside at -0.3, so only the sides and bottom are
  // drawn.
  for (float x : {-5.0f, 5.0f}) b.box({x - 0.6f, -2.3f, -L}, {x + 0.6f, -0.3f, L}, {}, FACE_XP | FACE_XN | FACE_YN);
  for (int i = 0; i < 8; ++i) {
    // The eight cross beams run from -23.45 to 23.45, symmetric about the middle. The 3.3 m left
    // at both ends puts 6.6 m between beams across a joint, close to the 6.7 m used here.
    const float z = -L + 3.3f + 6.7f * i;
    b.box({-12, -1.6f, z - 0.2f}, {12, -0.3f, z + 0.2f}, {}, FACE_YN | FACE_ZP | FACE_ZN);
  }
  const int white = paint_white(m);
  dashes_z(m, white, 0, -L, L, 3, 10);
  dashes_z(m, white, 4, -L, L, 3, 10);
  dashes_z(m, white, -4, -L, L, 3, 10);
  // The two lamps stand on the parapet top at 1.2, on opposite sides and a quarter of the deck's
  // length either way from the middle, so their light is staggered.
  parapet_lamp(m, 13.55f, 1.2f, -L / 2, 1);
  parapet_lamp(m, -13.55f, 1.2f, L / 2, -1);
}

void make_bridge_pylon(Model& m) {
  MeshBuilder& b = m.mesh;
  b.use(stone(m));
  for (float s : {-1.0f, 1.0f}) {
    const float x0 = std::min(15.0f * s, 17.4f * s), x1 = std::max(15.0f * s, 17.4f * s);
    b.box({std::min(14.6f * s, 17.8f * s), -12, -2.2f}, {std::max(14.6f * s, 17.8f * s), -2.0f, 2.2f}, {2, 1, 0});
    b.box({x0, -2.0f, -1.5f}, {x1, 24, 1.5f}, {2, 1, 0}, FACES_NO_BOTTOM);
    b.box({x0 + 0.3f, 24, -1.2f}, {x1 - 0.3f, 31.5f, 1.2f}, {2, 1, 0}, FACES_NO_BOTTOM);
    // The four-sided cap is turned by an eighth of a circle, which sets its sides parallel to the
    // tower's.
    b.frustum({16.2f * s, 31.5f, 0}, 0.9f, 0.2f, 1.0f, 4, false, false, true, PI / 4);
  }
  b.box({-17.4f, 26.8f, -1.1f}, {17.4f, 29.2f, 1.1f}, {2, 1, 0});
  // The lower tie's top at -2.4 stays 0.1 m under the deck's girders, which reach down to -2.3.
  b.box({-15.0f, -4.2f, -1.3f}, {15.0f, -2.4f, 1.3f}, {2, 1, 0});
  b.use(dark_metal(m));
  for (float s : {-1.0f, 1.0f}) {
    for (float dz : {-26.0f, -14.0f, 14.0f, 26.0f}) {
      // The cables end just outside the deck's parapet, at its top height of 1.2. Moving the
      // parapet in make_bridge_deck means moving these ends too.
      b.beam({16.2f * s, 30.5f, 0}, {13.9f * s, 1.2f, dz}, 0.08f, 0.08f);
    }
  }
  b.use(glow(m, "aviation_red", {1.0f, 0.08f, 0.05f}, 2.0f, rgb(200, 20, 10)));
  // The red lamp rests on the cap, whose top is at 31.5 + 1.0 = 32.5.
  for (float s : {-1.0f, 1.0f}) b.box({16.2f * s - 0.18f, 32.5f, -0.18f}, {16.2f * s + 0.18f, 32.8f, 0.18f});
  b.use(glow(m, "flood_white", {0.9f, 0.95f, 1.0f}, 1.0f, rgb(220, 230, 240)));
  for (float s : {-1.0f, 1.0f}) {
    // One centimetre in front of the tower's inner face, so the panel is not lost in the stone.
    const float x = 15.0f * s - 0.01f * s;
    // The corner order is mirrored with the side, because both panels have to face inwards over
    // the road.
    if (s > 0) {
      b.quad({x, 6.0f, -0.6f}, {x, 6.0f, 0.6f}, {x, 6.5f, 0.6f}, {x, 6.5f, -0.6f});
    } else {
      b.quad({x, 6.0f, 0.6f}, {x, 6.0f, -0.6f}, {x, 6.5f, -0.6f}, {x, 6.5f, 0.6f});
    }
  }
  for (float s : {-1.0f, 1.0f}) {
    // Matches the shaft's footprint, x from 15.0 to 17.4 and z from -1.5 to 1.5, not the wider
    // base under -2.
    m.meta.obstacles.push_back({16.2 * s, 0, 1.2, 1.5, 32});
    m.meta.lights.push_back({16.2 * s, 33.2, 0, {255, 30, 30}, 1.5, 10});
    m.meta.lights.push_back({14.4 * s, 6.3, 0, {220, 230, 255}, 2.2, 18});
  }
}

// Eases from 0 to 1 with no slope at either end, so a ramp meets level road without a crease. At t
// = 0.25 it gives 0.156, which puts the tunnel cut's road 1.25 m down after 10 m.
float smooth(float t) {
  t = std::clamp(t, 0.0f, 1.0f);
  return t * t * (3 - 2 * t);
}

// A strip that follows the road's slope from (za, ya) to (zb, yb), facing up.
void slope(MeshBuilder& b, float x0, float x1, float za, float ya, float zb, float yb, float uv = 0.25f) {
  // The direction passed along settles which way the face looks, so mirrored strips need no
  // separate corner order.
  b.quad_toward({x0, ya, za}, {x1, ya, za}, {x1, yb, zb}, {x0, yb, zb}, {0, 1, 0}, uv);
}

// An upright strip at x from the sloping line (za, ya0)-(zb, yb0) up to (za, ya1)-(zb, yb1),
// facing `side` along x.
void upright(MeshBuilder& b, float x, float za, float ya0, float ya1, float zb, float yb0, float yb1, float side,
             float uv = 1.0f) {
  b.quad_toward({x, ya0, za}, {x, yb0, zb}, {x, yb1, zb}, {x, ya1, za}, {side, 0, 0}, uv);
}

// A stretch of tunnel tube from z0 to z1 whose road follows y(z): road, walkways, tiled walls,
// ceiling and light strips, in segments of `step` metres.
void tube(Model& m, float z0, float z1, float step, const std::function<float(float)>& y) {
  MeshBuilder& b = m.mesh;
  // The step is only a target: the length is divided into the nearest whole number of segments, at
  // least one. The 26 m flat piece gets 13 and the 60 m descent 30.
  const int n = std::max(1, static_cast<int>(std::lround((z1 - z0) / step)));
  const int road_mat = asphalt(m);
  const int walk_mat = sidewalk(m);
  const int tile_mat = tiles(m);
  const int ceiling = flat(m, "tunnel_ceiling", rgb(70, 70, 68), 0.9f);
  const int strip = glow(m, "tunnel_light", {1.0f, 0.62f, 0.3f}, 1.0f, rgb(255, 200, 140));
  const int white = paint_white(m);
  constexpr float H = 5.5f;
  for (int i = 0; i < n; ++i) {
    // Both ends are worked out from the index instead of added up. One segment's end is the next
    // one's start to the last bit, which leaves no cracks, and rounding errors do not build up.
    const float za = z0 + (z1 - z0) * i / n, zb = z0 + (z1 - z0) * (i + 1) / n;
    const float ya = y(za), yb = y(zb);
    b.use(road_mat);
    slope(b, -8, 8, za, ya, zb, yb);
    for (float s : {-1.0f, 1.0f}) {
      b.use(walk_mat);
      slope(b, std::min(8 * s, 9.3f * s), std::max(8 * s, 9.3f * s), za, ya + KERB, zb, yb + KERB, 1 / 1.5f);
      b.use(kerb_stone(m));
      upright(b, 8 * s, za, ya, ya + KERB, zb, yb, yb + KERB, -s);
      b.use(tile_mat);
      // Walls and ceiling follow the road at a constant 5.5 m above it, so the headroom is the
      // same all the way down.
      upright(b, 9.3f * s, za, ya + KERB, ya + H, zb, yb + KERB, yb + H, -s);
    }
    b.use(ceiling);
    b.quad_toward({-9.3f, ya + H, za}, {9.3f, ya + H, za}, {9.3f, yb + H, zb}, {-9.3f, yb + H, zb}, {0, -1, 0});
    // Strips on even segments give light and dark lengths of about 2 m in turn, hung 2 cm below
    // the ceiling.
    if (i % 2 == 0) {
      b.use(strip);
      for (float x : {-6.5f, 6.5f}) {
        b.quad_toward({x - 0.2f, ya + H - 0.02f, za}, {x + 0.2f, ya + H - 0.02f, za}, {x + 0.2f, yb + H - 0.02f, zb},
                      {x - 0.2f, yb + H - 0.02f, zb}, {0, -1, 0});
      }
    }
    // Lane dashes on one segment in four, about 2 m every 8 m. They use slope() because paint()
    // can only draw at a single height.
    if (i % 4 == 1) {
      b.use(white);
      for (float x : {0.0f, 4.0f, -4.0f}) slope(b, x - 0.075f, x + 0.075f, za, ya + MARK, zb, yb + MARK);
    }
  }
}

// Needs the same y(z) as the tube it lights, since the lamps hang 4.9 m over the road, 0.6 m under
// the ceiling.
void tunnel_lights(Model& m, std::initializer_list<float> zs, const std::function<float(float)>& y) {
  for (float z : zs) m.meta.lights.push_back({0, y(z) + 4.9, z, {255, 170, 90}, 1.8, 14});
}

void make_tunnel_cut(Model& m) {
  MeshBuilder& b = m.mesh;
  // Falls 8 m over 40 m, steepest halfway at 0.3 m per metre, and is level at both ends.
  auto y = [](float z) { return -8.0f * smooth(z / 40.0f); };
  const int n = 20;
  const int road_mat = asphalt(m);
  const int wall = concrete(m);
  const int white = paint_white(m);
  for (int i = 0; i < n; ++i) {
    const float za = 40.0f * i / n, zb = 40.0f * (i + 1) / n;
    const float ya = y(za), yb = y(zb);
    b.use(road_mat);
    slope(b, -8, 8, za, ya, zb, yb);
    for (float s : {-1.0f, 1.0f}) {
      b.use(sidewalk(m));
      slope(b, std::min(8 * s, 9.3f * s), std::max(8 * s, 9.3f * s), za, ya + KERB, zb, yb + KERB, 1 / 1.5f);
      b.use(kerb_stone(m));
      upright(b, 8 * s, za, ya, ya + KERB, zb, yb, yb + KERB, -s);
      b.use(wall);
      // The top edge stays at 1.2 while the foot sinks with the road, so the wall grows by 8 m
      // along the trench and lines up with the parapet.
      upright(b, 9.3f * s, za, ya + KERB, 1.2f, zb, yb + KERB, 1.2f, -s, 0.7f);
    }
    if (i % 2 == 0) {
      b.use(white);
      for (float x : {0.0f, 4.0f}) slope(b, x - 0.075f, x + 0.075f, za, ya + MARK, zb, yb + MARK);
    }
  }
  // Parapets at street level, the sidewalk beside them and the portal over the tunnel mouth.
  b.use(wall);
  for (float s : {-1.0f, 1.0f}) {
    // The inner face is left out because the trench wall above already reaches the parapet's top
    // at 9.3.
    b.box({std::min(9.3f * s, 9.7f * s), KERB, 0}, {std::max(9.3f * s, 9.7f * s), 1.2f, 40}, {0.7f, 0.7f, 0},
          FACE_YP | (s > 0 ? FACE_XP : FACE_XN) | FACE_ZN);
    walk(m, std::min(9.7f * s, 13.3f * s), 0, std::max(9.7f * s, 13.3f * s), 40);
  }
  b.use(wall);
  // The lower edge at -2.5 is 5.5 m above the road's final depth of -8, the same headroom that
  // tube() gives the tunnel.
  b.box({-9.7f, -2.5f, 38}, {9.7f, 1.2f, 40}, {0.7f, 0.7f, 0});
  b.use(sign(m, "RIVER TUNNEL", {255, 170, 60}, {20, 16, 12}, 1.0f, 128, 16, 1));
  // The text runs towards negative x because that is rightwards for a rider coming in along +z. It
  // spans 3.5 to -3.5, centred, and stands 2 cm in front of the portal.
  picture(b, {3.5f, -1.6f, 37.98f}, {-7, 0, 0}, {0, 0.9f, 0});
  // Brackets under the lamps that stand over the trench walkway.
  b.use(flat(m, "lamp_paint", rgb(52, 56, 58), 0.5f, 0.5f));
  for (auto [x, z] : {std::pair{-8.7f, 6.0f}, std::pair{8.7f, 26.0f}, std::pair{8.7f, 34.0f}, std::pair{-8.7f, 14.0f}}) {
    const float s = x > 0 ? 1.0f : -1.0f;
    // Each bracket reaches from the trench wall at 9.3 in to 8.5, with its top at street height;
    // the sign of x picks the wall.
    b.box({std::min(8.5f * s, 9.3f * s), -0.3f, z - 0.2f}, {std::max(8.5f * s, 9.3f * s), 0.0f, z + 0.2f});
  }
  m.meta.obstacles.push_back({9.5, 20, 0.2, 20, 1.2});
  m.meta.obstacles.push_back({-9.5, 20, 0.2, 20, 1.2});
  // The portal's block, z from 38 to 40 across the whole trench, with its top level with the
  // parapets.
  m.meta.obstacles.push_back({0, 39, 9.7, 1, 1.2});
}

void make_tunnel_down(Model& m) {
  // A further 10 m down over 60 m, at most 0.25 m per metre. Heights start from 0 here, so the
  // tile has to be placed at the depth where the piece before it ends.
  auto y = [](float z) { return -10.0f * smooth(z / 60.0f); };
  tube(m, 0, 60, 2, y);
  // Lamps 15 m apart with half that distance left at both ends, so the spacing carries on from one
  // tile to the next.
  tunnel_lights(m, {7.5f, 22.5f, 37.5f, 52.5f}, y);
}

void make_tunnel_flat(Model& m) {
  auto y = [](float) { return 0.0f; };
  tube(m, -13, 13, 2, y);
  // The same idea on the 26 m piece: 13 m between lamps and 6.5 m to the ends.
  tunnel_lights(m, {-6.5f, 6.5f}, y);
}

}  // namespace

// Pairs each model's name with the function that builds it; no geometry is made here. A new street
// piece needs an entry in this list to be offered to callers.
std::vector<ModelRecipe> street_models() {
  return {
      {"street", make_street},           {"street_x", make_street_x},     {"inter", make_inter},
      {"sub_ave", make_sub_ave},         {"sub_street", make_sub_street}, {"sub_inter", make_sub_inter},
      {"alley", make_alley},             {"water", make_water},           {"seawall", make_seawall},
      {"bridge_deck", make_bridge_deck}, {"bridge_pylon", make_bridge_pylon}, {"tunnel_cut", make_tunnel_cut},
      {"tunnel_down", make_tunnel_down}, {"tunnel_flat", make_tunnel_flat},
  };
}

}  // namespace make_assets
