// Whole plots: the skate park, the playground park, the ball court, the strip mall, the gas
// station (each filling a block, 83.4 m along x by 40 m along z, the street to the south) and
// the suburban house lots (20 m deep along x with the front towards +x, 20.85 m wide). Their
// metadata carries the boxes the rider hits, the grindable ledges, the riding features and the
// lights.
#include <algorithm>
#include <cmath>
#include <tuple>

#include <glm/gtc/matrix_transform.hpp>

#include "tools/make_assets/parts.hpp"

namespace make_assets {

namespace {

constexpr float PX = 41.7f;  // half the block along x
constexpr float PZ = 20.0f;  // half the block along z

// Draws a level rectangle facing up, provided x0 < x1 and z0 < z1; swapped bounds would turn its
// face down. Texture coordinates come from plot coordinates divided by `su`, so neighbouring
// pieces with the same `su` continue one pattern without a seam. With su = 0.7, x = 1.4 lands on
// repeat 2.
void ground(MeshBuilder& b, float x0, float z0, float x1, float z1, float y, float su) {
  b.quad({x0, y, z1}, {x1, y, z1}, {x1, y, z0}, {x0, y, z0}, Vector2(x0, z1) / su, Vector2(x1, z1) / su,
         Vector2(x1, z0) / su, Vector2(x0, z0) / su);
}

// A solid box of the plot, on the ground: collision box and the face it has.
void solid(Model& m, Vector3 lo, Vector3 hi) {
  // An obstacle holds its centre, its half sizes and the height of its top; lo.y is not used. The
  // graffiti wall from (-30, 18.6) to (-10, 19.2) becomes centre (-20, 18.9) with half sizes 10
  // and 0.3.
  m.meta.obstacles.push_back({(lo.x + hi.x) / 2.0, (lo.z + hi.z) / 2.0, (hi.x - lo.x) / 2.0, (hi.z - lo.z) / 2.0, hi.y});
}

// Only a square of 0.7 around the trunk collides, so the rider can pass beneath the crown. The box
// does not depend on the kind of tree, just on its scale.
void tree_with_trunk(Model& m, Vector3 at, TreeKind kind, uint32_t seed, float scale = 1.0f) {
  tree(m, m.mesh, at, kind, seed, scale);
  m.meta.obstacles.push_back({at.x, at.z, 0.35, 0.35, 5.0 * scale});
}

// The light sits inside the lantern that post_lamp draws from height + 0.05 to height + 0.5. These
// offsets repeat post_lamp's own sizes, so a change to the lantern there has to be carried over
// here.
void lamp_with_light(Model& m, Vector3 at, float height) {
  post_lamp(m, m.mesh, at, height);
  m.meta.obstacles.push_back({at.x, at.z, 0.15, 0.15, at.y + height + 0.7});
  m.meta.lights.push_back({at.x, at.y + height + 0.3, at.z, {255, 200, 140}, 1.6, 12});
}

void flood_with_light(Model& m, Vector3 at, float height, float yaw) {
  flood_mast(m, m.mesh, at, height, yaw);
  m.meta.obstacles.push_back({at.x, at.z, 0.2, 0.2, at.y + height + 0.4});
  // The light is placed 1.2 ahead of the mast, beyond the lamp head, whose front is about 0.6 out.
  // Yaw turns +x towards -z, which is why z takes minus the sine: at yaw PI / 2 the light ends up
  // 1.2 on the -z side.
  m.meta.lights.push_back({at.x + 1.2 * std::cos(yaw), at.y + height - 0.3, at.z - 1.2 * std::sin(yaw),
                           {225, 235, 255}, 2.4, 24});
}

// Four masts at (+-x, +-z), each lighting the middle.
void floods_round(Model& m, float x, float z, float height) {
  for (float sx : {-1.0f, 1.0f}) {
    for (float sz : {-1.0f, 1.0f}) {
      // The yaw depends on the corner's signs alone, so each mast faces diagonally inwards
      // whatever x and z are. At (+x, +z) it is atan2(1, -1), or 135 degrees, which points along
      // (-0.71, -0.71).
      flood_with_light(m, {sx * x, KERB, sz * z}, height, std::atan2(sz, -sx));
    }
  }
}

// A concrete ledge that grinds: geometry and its ledge entry (top h above the ground).
void grind_ledge(Model& m, float x, float z, float hx, float hz, float h) {
  // hx and hz are half sizes. The mesh starts at KERB while the ledge entry takes `h` without it,
  // so both must be given the same h. The ledge leaves metal selected, and the caller has to call
  // use() before drawing anything else.
  ledge_block(m, m.mesh, {x - hx, KERB, z - hz}, {x + hx, KERB + h, z + hz});
  m.meta.ramps.push_back(ledge(x, z, hx, hz, h));
}

void rail_with_ledge(Model& m, float x, float z, float length, float h, bool along_x) {
  grind_rail(m, m.mesh, {x, KERB, z}, length, h, along_x);
  // The entry wants half sizes along x and z, so the long side swaps with the direction: a 4 m
  // rail along x is 2 by 0.05, and along z 0.05 by 2.
  m.meta.ramps.push_back(ledge(x, z, along_x ? length / 2 : 0.05, along_x ? 0.05 : length / 2, h));
}

void bench_with_ledge(Model& m, float x, float z, float length, bool along_x) {
  bench(m, m.mesh, {x, KERB, z}, length, along_x);
  // 0.45 is the seat's top as bench() draws it, and 0.25 roughly half its depth. The backrest,
  // which rises to 0.85, has no part in the entry.
  m.meta.ramps.push_back(ledge(x, z, along_x ? length / 2 : 0.25, along_x ? 0.25 : length / 2, 0.45));
}

// A kicker rising along (dx, dz) from its centre: len long, w wide, h high at the far end.
void kicker_mesh(MeshBuilder& b, float cx, float cz, float dx, float dz, float len, float w, float h) {
  const Vector3 along(dx, 0, dz), across(-dz, 0, dx);
  const Vector3 base(cx, KERB, cz);
  const Vector3 n0 = base - across * (w / 2), n1 = base + across * (w / 2);
  const Vector3 f0 = n0 + along * len, f1 = n1 + along * len;
  const Vector3 up(0, h, 0);
  // This is the normal of the slope: with a unit direction its product with (along * len + up) is
  // len * h - h * len = 0.
  const Vector3 out_up = glm::normalize(Vector3(0, len, 0) - along * h);
  b.quad_toward(n0, n1, f1 + up, f0 + up, out_up);
  b.quad_toward(f0, f1, f1 + up, f0 + up, along);
  b.polygon(std::vector<Vector3>{n0, f0, f0 + up}, -across);
  b.polygon(std::vector<Vector3>{n1, f1, f1 + up}, across);
}

// thx and thz are half sizes of the flat top, and `ramp` is the width of the slope added on each
// side. The skate park's call with 3, 1, 9, 4 gives a top of 18 by 8 and a foot of 24 by 14,
// rising from KERB to KERB + 1.
void funbox_mesh(MeshBuilder& b, float cx, float cz, float ramp, float h, float thx, float thz) {
  const float y0 = KERB, y1 = KERB + h;
  const Vector3 t[4] = {{cx - thx, y1, cz - thz}, {cx + thx, y1, cz - thz}, {cx + thx, y1, cz + thz}, {cx - thx, y1, cz + thz}};
  const float bx = thx + ramp, bz = thz + ramp;
  const Vector3 g[4] = {{cx - bx, y0, cz - bz}, {cx + bx, y0, cz - bz}, {cx + bx, y0, cz + bz}, {cx - bx, y0, cz + bz}};
  b.quad_toward(t[0], t[1], t[2], t[3], {0, 1, 0}, 0.7f);
  const Vector3 centre(cx, y0, cz);
  // The corners of the top and the foot are listed in the same order, so side i joins corners i
  // and i + 1 of both. The way from the centre to the middle of the foot's edge, tilted upwards,
  // tells quad_toward which side is outside.
  for (int i = 0; i < 4; ++i) {
    const int j = (i + 1) % 4;
    const Vector3 mid = (g[i] + g[j]) * 0.5f - centre;
    b.quad_toward(g[i], g[j], t[j], t[i], glm::normalize(Vector3(mid.x, ramp * 2, mid.z)), 0.7f);
  }
}

// Riding features exist twice, as geometry and as entries in meta.ramps, and the pairs are given
// the same numbers. Change one without the other and the rider moves over ground that differs from
// what is seen.
void make_skatepark(Model& m) {
  MeshBuilder& b = m.mesh;
  const int floor = concrete(m);
  b.use(floor);
  // The bowl's square is left out of the flat ground and made as a height field.
  const float bx = 27, br = 7, depth = 2.2f;
  // Four rectangles surround the square from x = 20 to 34 and z = -7 to 7. Flat ground across it
  // would cover the bowl like a lid.
  ground(b, -PX, -PZ, bx - br, PZ, KERB, 0.7f);
  ground(b, bx + br, -PZ, PX, PZ, KERB, 0.7f);
  ground(b, bx - br, -PZ, bx + br, -br, KERB, 0.7f);
  ground(b, bx - br, br, bx + br, PZ, KERB, 0.7f);
  b.height_field(bx - br, -br, bx + br, br, 28, 28,
                 [=](float x, float z) {
                   // q is the squared distance from the centre over the squared radius, so the
                   // bowl is a paraboloid that meets the flat at q = 1 without a step. The centre
                   // lies 2.2 below KERB; half way out q = 0.25 and the drop is 2.2 * 0.75 = 1.65.
                   // The corners of the square stay at KERB to join the ground around them.
                   const float q = ((x - bx) * (x - bx) + z * z) / (br * br);
                   return q < 1 ? KERB - depth * (1 - q) : KERB;
                 },
                 1.0f / 0.7f);
  b.use(metal(m));
  // The coping is a ring of 32 straight beams, each starting where the one before ends and lying
  // just above the rim.
  for (int i = 0; i < 32; ++i) {
    const float a0 = 2 * PI * i / 32, a1 = 2 * PI * (i + 1) / 32;
    b.beam({bx + br * std::cos(a0), KERB + 0.02f, br * std::sin(a0)}, {bx + br * std::cos(a1), KERB + 0.02f, br * std::sin(a1)},
           0.08f, 0.05f);
  }
  // The riding features, geometry and the entries that shape the ride's ground.
  b.use(flat(m, "ramp_concrete", rgb(150, 150, 155), 0.75f));
  funbox_mesh(b, 0, 0, 3, 1, 9, 4);
  m.meta.ramps.push_back(funbox(0, 0, 3, 1, 9, 4));
  m.meta.ramps.push_back(bowl(bx, 0, br, depth));
  b.use(wood(m));
  // Each row is x, z and the unit direction of the rise; the size 4 by 3 by 1.2 is shared. All
  // four rise away from the funbox.
  const float kickers[][4] = {{-17, -10, -1, 0}, {-17, 10, -1, 0}, {12, -12, 1, 0}, {12, 12, 1, 0}};
  for (const auto& k : kickers) {
    kicker_mesh(b, k[0], k[1], k[2], k[3], 4, 3, 1.2f);
    m.meta.ramps.push_back(kicker(k[0], k[1], k[2], k[3], 4, 3, 1.2));
  }
  b.use(metal(m));
  // Metal strips along the two long edges of the funbox's top, at z = -4 and 4, standing 0.03
  // above the deck.
  b.box({-9, KERB + 0.98f, -4.02f}, {9, KERB + 1.03f, -3.98f});
  b.box({-9, KERB + 0.98f, 3.98f}, {9, KERB + 1.03f, 4.02f});
  grind_ledge(m, -30, 0, 0.3f, 4, 0.45f);
  grind_ledge(m, 0, 14, 5, 0.3f, 0.5f);
  rail_with_ledge(m, -32, -13, 4, 0.7f, true);
  rail_with_ledge(m, 20, 15, 6, 0.55f, true);
  // A painted wall at the back, and the floodlights.
  const int paint = m.texture("graffiti", [] {
    Image img(128, 32, {120, 120, 124});
    // A fixed seed paints the same wall on each run. The lettering comes last so that the blots do
    // not cover it.
    Rng rng(77);
    const Rgba colours[] = {{230, 40, 140}, {40, 200, 230}, {250, 200, 30}, {120, 230, 80}};
    for (int i = 0; i < 14; ++i) {
      // One draw per statement: the order of a call's arguments is the compiler's own.
      const float radius = rng.range(3, 9);
      const float y = rng.range(4, 28);
      const float x = rng.range(0, 128);
      img.circle(x, y, radius, colours[i % 4]);
    }
    img.text_centred("SKATE", {20, 20, 30}, 3);
    return img;
  });
  Material wall;
  wall.name = "graffiti_wall";
  wall.base_texture = paint;
  wall.roughness = 0.9f;
  b.use(concrete(m));
  b.box({-30, KERB, 18.6f}, {-10, KERB + 2.2f, 19.2f}, {0.7f, 0.7f, 0}, FACES_NO_BOTTOM);
  b.use(m.material(wall));
  // Starting at x = -10 and running towards -x makes right cross up point to -z, so the picture
  // faces the park and reads the right way. It hangs 0.01 in front of the concrete.
  picture(b, {-10, KERB, 18.59f}, {-20, 0, 0}, {0, 2.2f, 0});
  solid(m, {-30, 0, 18.6f}, {-10, KERB + 2.2f, 19.2f});
  floods_round(m, 39, 18, 9);
}

void make_park_playground(Model& m) {
  MeshBuilder& b = m.mesh;
  b.use(grass(m));
  ground(b, -PX, -PZ, PX, PZ, KERB, 2.0f);
  b.use(sidewalk(m));
  ground(b, -PX, -1.5f, PX, 1.5f, KERB + 0.01f, 1.5f);
  // The crossing path is made of two pieces that stop at the long path's edges. One piece straight
  // through would lie at the same height as the long path and flicker against it.
  ground(b, -1.5f, -PZ, 1.5f, -1.5f, KERB + 0.01f, 1.5f);
  ground(b, -1.5f, 1.5f, 1.5f, PZ, KERB + 0.01f, 1.5f);
  // The fountain where the paths cross.
  b.use(stone(m));
  b.cylinder({0, KERB, 0}, 2.3f, 0.55f, 12);
  b.use(water(m));
  // The water is a disc 0.01 above the basin's top and 0.3 smaller in radius, which leaves a stone
  // rim around it.
  b.disc({0, KERB + 0.56f, 0}, 2.0f, 12);
  b.use(glow(m, "fountain_jet", {0.5f, 0.8f, 1.0f}, 1.0f, rgb(160, 200, 230)));
  b.frustum({0, KERB + 0.56f, 0}, 0.25f, 0.05f, 1.6f, 6);
  // The round basin collides as the square around it, and the jet above the rim is not included.
  solid(m, {-2.3f, 0, -2.3f}, {2.3f, KERB + 0.55f, 2.3f});
  // The climbing tower with its slide, the swings and the sand pit.
  b.use(flat(m, "play_red", rgb(200, 50, 40), 0.6f));
  // Posts stand 1.2 either side of the centre (-15, 7) and reach 2.6, where the roof begins. The
  // platform at 1.4 to 1.55 lies between them, and the slide starts from its edge at x = -13.7.
  for (float dx : {-1.2f, 1.2f}) {
    for (float dz : {-1.2f, 1.2f}) b.box({-15 + dx - 0.08f, KERB, 7 + dz - 0.08f}, {-15 + dx + 0.08f, KERB + 2.6f, 7 + dz + 0.08f});
  }
  b.use(wood(m));
  b.box({-16.3f, KERB + 1.4f, 5.7f}, {-13.7f, KERB + 1.55f, 8.3f});
  b.use(flat(m, "play_yellow", rgb(240, 190, 30), 0.5f));
  b.frustum({-15, KERB + 2.6f, 7}, 1.9f, 0.0f, 1.0f, 4, false, true, false, PI / 4);
  b.beam({-13.7f, KERB + 1.5f, 7}, {-10.5f, KERB + 0.2f, 7}, 0.7f, 0.08f);
  // One box takes in the tower up to the tip of its roof, 2.6 + 1.0 above KERB. The slide runs on
  // to x = -10.5, outside it.
  solid(m, {-16.4f, 0, 5.6f}, {-13.6f, KERB + 3.6f, 8.4f});
  b.use(flat(m, "play_blue", rgb(40, 90, 190), 0.5f, 0.3f));
  for (float x : {13.0f, 17.0f}) {
    // The two legs at each end start 2 m apart at z = -7 and -5 and meet at z = -6 under the bar.
    // The chains below run from the seats' top at 0.5 to the bar's underside at 2.35.
    b.beam({x, KERB, -7.0f}, {x, KERB + 2.4f, -6.0f}, 0.08f, 0.08f);
    b.beam({x, KERB, -5.0f}, {x, KERB + 2.4f, -6.0f}, 0.08f, 0.08f);
  }
  b.box({13, KERB + 2.35f, -6.05f}, {17, KERB + 2.45f, -5.95f});
  b.use(rubber(m));
  for (float x : {14.2f, 15.8f}) b.box({x - 0.25f, KERB + 0.45f, -6.15f}, {x + 0.25f, KERB + 0.5f, -5.85f});
  b.use(dark_metal(m));
  for (float x : {14.2f, 15.8f}) {
    for (float dz : {-0.12f, 0.12f}) b.beam({x, KERB + 0.5f, -6 + dz}, {x, KERB + 2.35f, -6 + dz}, 0.02f, 0.02f);
  }
  solid(m, {13, 0, -7}, {17, KERB + 2.45f, -5});
  b.use(flat(m, "sand", rgb(200, 180, 130), 0.95f));
  ground(b, -17, -10, -13, -6, KERB + 0.02f, 1.0f);
  b.use(wood(m));
  // The two ledges run along the pit's edges: centred at z = -10.1 and -5.9 with half width 0.1,
  // their inner sides fall exactly on the sand's edges at -10 and -6.
  grind_ledge(m, -15, -10.1f, 2.1f, 0.1f, 0.25f);
  grind_ledge(m, -15, -5.9f, 2.1f, 0.1f, 0.25f);
  // Trees, benches along the paths, lamps.
  tree_with_trunk(m, {-32, KERB, -12}, TreeKind::Maple, 11);
  tree_with_trunk(m, {-30, KERB, 12}, TreeKind::Round, 12, 1.1f);
  tree_with_trunk(m, {30, KERB, -13}, TreeKind::Maple, 13, 0.9f);
  tree_with_trunk(m, {33, KERB, 11}, TreeKind::Pine, 14);
  tree_with_trunk(m, {12, KERB, 14}, TreeKind::Birch, 15);
  tree_with_trunk(m, {-6, KERB, -14}, TreeKind::Round, 16);
  bench_with_ledge(m, 7, 2.3f, 2, true);
  bench_with_ledge(m, -7, -2.3f, 2, true);
  bench_with_ledge(m, 2.3f, 11, 2, false);
  bench_with_ledge(m, -2.3f, -11, 2, false);
  for (auto [x, z] : {std::pair{-21.0f, 2.6f}, std::pair{21.0f, -2.6f}, std::pair{2.6f, 16.0f}, std::pair{-2.6f, -16.0f},
                      std::pair{-36.0f, -2.6f}, std::pair{36.0f, 2.6f}}) {
    lamp_with_light(m, {x, KERB, z}, 3.2f);
  }
}

void make_park_court(Model& m) {
  MeshBuilder& b = m.mesh;
  b.use(grass(m));
  ground(b, -PX, -PZ, -15, PZ, KERB, 2.0f);
  ground(b, 15, -PZ, PX, PZ, KERB, 2.0f);
  ground(b, -15, -PZ, 15, -8.5f, KERB, 2.0f);
  ground(b, -15, 8.5f, 15, PZ, KERB, 2.0f);
  b.use(flat(m, "court_green", rgb(40, 100, 70), 0.7f));
  ground(b, -15, -8.5f, 15, 8.5f, KERB, 1.0f);
  b.use(flat(m, "court_blue", rgb(40, 70, 140), 0.7f));
  ground(b, -14, -7.5f, 14, 7.5f, KERB + 0.005f, 1.0f);
  const int lines = paint_white(m);
  b.use(lines);
  auto line = [&](float x0, float z0, float x1, float z1) { ground(b, x0, z0, x1, z1, KERB + 0.01f, 1.0f); };
  line(-14, -7.5f, 14, -7.4f);
  line(-14, 7.4f, 14, 7.5f);
  line(-14, -7.5f, -13.9f, 7.5f);
  line(13.9f, -7.5f, 14, 7.5f);
  line(-0.05f, -7.5f, 0.05f, 7.5f);
  for (float s : {-1.0f, 1.0f}) {
    // For s = -1 the ends change places, from -14 to -8.2, and ground() needs them in rising order
    // to face up. min and max sort them for both halves.
    const float x0 = std::min(14 * s, 8.2f * s), x1 = std::max(14 * s, 8.2f * s);
    line(x0, -2.5f, x1, -2.4f);
    line(x0, 2.4f, x1, 2.5f);
    line(8.2f * s - 0.05f, -2.5f, 8.2f * s + 0.05f, 2.5f);
  }
  // The centre circle is 16 flat beams on a radius of 1.8, laid just over the height of the
  // painted lines.
  for (int i = 0; i < 16; ++i) {
    const float a0 = 2 * PI * i / 16, a1 = 2 * PI * (i + 1) / 16;
    b.beam({1.8f * std::cos(a0), KERB + 0.011f, 1.8f * std::sin(a0)}, {1.8f * std::cos(a1), KERB + 0.011f, 1.8f * std::sin(a1)},
           0.1f, 0.002f);
  }
  // Hoops.
  for (float s : {-1.0f, 1.0f}) {
    b.use(dark_metal(m));
    b.cylinder({14.8f * s, KERB, 0}, 0.1f, 3.9f, 8);
    b.beam({14.8f * s, KERB + 3.6f, 0}, {13.2f * s, KERB + 3.6f, 0}, 0.08f, 0.08f);
    b.use(flat(m, "backboard", rgb(230, 230, 230), 0.4f));
    b.box({std::min(13.1f * s, 13.2f * s), KERB + 3.0f, -0.9f}, {std::max(13.1f * s, 13.2f * s), KERB + 4.05f, 0.9f});
    b.use(flat(m, "rim_orange", rgb(230, 90, 20), 0.4f, 0.6f));
    for (int i = 0; i < 8; ++i) {
      const float a0 = 2 * PI * i / 8, a1 = 2 * PI * (i + 1) / 8;
      // The ring's centre is 0.25 in front of the backboard, whose face is at 13.1. With a radius
      // of 0.23 it reaches 13.08 and so stays clear of the board by 0.02.
      const float cx = 12.85f * s;
      b.beam({cx + 0.23f * std::cos(a0), KERB + 3.05f, 0.23f * std::sin(a0)}, {cx + 0.23f * std::cos(a1), KERB + 3.05f, 0.23f * std::sin(a1)},
             0.02f, 0.02f);
    }
    // Only the post collides; the arm, board and ring hang above 3 m and get no box.
    m.meta.obstacles.push_back({14.8 * s, 0, 0.15, 0.15, 4.0});
  }
  // Bleachers on the north side, a practice wall, trees and floodlights.
  b.use(metal(m));
  // Each tier is 0.4 higher and 0.6 further back than the last, ending at height 1.2 and z = 11.2.
  // For collision they count as one block of full height, so the steps cannot be climbed one by
  // one.
  for (int i = 0; i < 3; ++i) {
    b.box({-9, KERB + 0.4f * i, 9.4f + 0.6f * i}, {9, KERB + 0.4f * (i + 1), 10.0f + 0.6f * i});
  }
  solid(m, {-9, 0, 9.4f}, {9, KERB + 1.2f, 11.2f});
  b.use(concrete(m));
  b.box({27.8f, KERB, -6}, {28.2f, KERB + 4.8f, 6}, {0.7f, 0.7f, 0}, FACES_NO_BOTTOM);
  solid(m, {27.8f, 0, -6}, {28.2f, KERB + 4.8f, 6});
  grind_ledge(m, 24, -12, 3.5f, 0.3f, 0.4f);
  tree_with_trunk(m, {-28, KERB, -10}, TreeKind::Maple, 21);
  tree_with_trunk(m, {-34, KERB, 8}, TreeKind::Round, 22);
  tree_with_trunk(m, {-22, KERB, 14}, TreeKind::Birch, 23);
  tree_with_trunk(m, {35, KERB, 13}, TreeKind::Pine, 24, 1.1f);
  bench_with_ledge(m, -20, -3, 2.2f, false);
  bench_with_ledge(m, 20, 3, 2.2f, false);
  floods_round(m, 16, 9.5f, 8);
}

void make_stripmall(Model& m) {
  MeshBuilder& b = m.mesh;
  b.use(asphalt(m));
  ground(b, -PX, -PZ, PX, 6, KERB, 4.0f);
  b.use(sidewalk(m));
  ground(b, -PX, 6, PX, PZ, KERB, 1.5f);
  const int white = paint_white(m);
  b.use(white);
  // 27 lines at a pitch of 2.7, from x = -35 to 35.2, mark two rows of 26 bays: one towards the
  // shops and one towards the street.
  for (int i = 0; i <= 26; ++i) {
    const float x = -35 + 2.7f * i;
    ground(b, x - 0.06f, -1.5f, x + 0.06f, 4, KERB + 0.01f, 1);
    ground(b, x - 0.06f, -18, x + 0.06f, -12.5f, KERB + 0.01f, 1);
  }
  // The building at the back: five shops under one roof, a covered walk in front.
  const float h = 5.5f;
  b.use(flat(m, "stucco_beige", rgb(190, 170, 140), 0.9f));
  // The front face is left out, because the shop fronts below are built there with their windows
  // set back. A face here would hide them.
  b.box({-38, KERB, 8.5f}, {38, h, 19.5f}, {}, FACE_XP | FACE_XN | FACE_ZP | FACE_YP);
  struct Unit {
    const char* text;
    Rgba fg, bg;
    Vector3 light;
  };
  // Light letters on a dark panel: a glowing pale panel washes pale letters out from across the lot.
  const Unit units[] = {{"NAILS", {255, 110, 210}, {30, 10, 30}, {1.0f, 0.7f, 0.9f}},
                        {"LAUNDRY", {80, 160, 255}, {15, 25, 60}, {0.75f, 0.88f, 1.0f}},
                        {"PIZZA", {255, 255, 255}, {190, 30, 30}, {1.0f, 0.78f, 0.5f}},
                        {"VIDEO", {255, 220, 40}, {20, 30, 120}, {0.8f, 0.7f, 1.0f}},
                        {"DONUTS", {255, 120, 160}, {45, 15, 30}, {1.0f, 0.8f, 0.6f}}};
  for (int i = 0; i < 5; ++i) {
    // Five units of 15.2 make up the 76 m front from -38 to 38. Each draws its own left pier, and
    // the pier that closes the row is added after the loop.
    const float x0 = -38 + 15.2f * i, x1 = x0 + 15.2f;
    b.use(flat(m, "stucco_beige", rgb(190, 170, 140), 0.9f));
    b.box({x0, KERB, 8.5f}, {x0 + 0.4f, h, 8.9f}, {}, FACE_ZN | FACE_XP | FACE_XN);
    b.box({x0 + 0.4f, 3.3f, 8.5f}, {x1, h, 8.9f}, {}, FACE_ZN);
    // The index goes into the name because each shop has its own light colour; a shared name would
    // stand for five different materials.
    b.use(glow(m, std::string("unit_light") + std::to_string(i), units[i].light, 1.0f, Vector4(units[i].light * 0.6f, 1.0f)));
    b.quad({x1, KERB + 0.4f, 8.7f}, {x0 + 0.4f, KERB + 0.4f, 8.7f}, {x0 + 0.4f, 3.3f, 8.7f}, {x1, 3.3f, 8.7f});
    b.use(sign(m, units[i].text, units[i].fg, units[i].bg, 1.6f, 128, 16, 2));
    // The sign runs from x0 + 12.7 down to x0 + 2.5, centred on the unit, and faces the lot at -z.
    // Its lower edge at 3.8 clears the canopy, whose top is at 3.65.
    picture(b, {x1 - 2.5f, 3.8f, 8.48f}, {-10.2f, 0, 0}, {0, 1.2f, 0});
  }
  b.use(flat(m, "stucco_beige", rgb(190, 170, 140), 0.9f));
  b.box({37.6f, KERB, 8.5f}, {38, h, 8.9f}, {}, FACE_ZN | FACE_XP);
  b.use(flat(m, "canopy", rgb(150, 60, 40), 0.8f));
  b.box({-38.5f, 3.4f, 6}, {38.5f, 3.65f, 8.5f});
  b.use(metal(m));
  for (int i = 0; i <= 10; ++i) {
    const float x = -38 + 7.6f * i;
    b.box({x - 0.12f, KERB, 6.1f}, {x + 0.12f, 3.4f, 6.35f});
    // Centre and half depth match the post drawn above: (6.1 + 6.35) / 2 = 6.225, and 0.125 to
    // either side.
    m.meta.obstacles.push_back({x, 6.225, 0.12, 0.125, 3.4});
  }
  solid(m, {-38, 0, 8.5f}, {38, h, 19.5f});
  // The pylon sign, planters and lot lights, and a few parked cars.
  b.use(dark_metal(m));
  for (float x : {-37.5f, -34.5f}) b.box({x - 0.15f, KERB, -17.2f}, {x + 0.15f, 4.2f, -16.8f});
  b.use(sign(m, "MALL", {255, 255, 255}, {200, 40, 90}, 1.6f, 76, 32, 3));
  b.box({-38, 4.2f, -17.3f}, {-34, 7.2f, -16.7f}, {}, FACE_XP | FACE_XN | FACE_YP | FACE_YN);
  // The sign has two faces with opposite `right` vectors, each starting at its own left end as
  // seen by the reader, so neither is mirrored. The box between them therefore leaves out its z
  // faces.
  picture(b, {-34, 4.2f, -17.31f}, {-4, 0, 0}, {0, 3, 0});
  picture(b, {-38, 4.2f, -16.69f}, {4, 0, 0}, {0, 3, 0});
  // The collision box starts at the ground, so the opening between the two posts is closed to the
  // rider as well.
  solid(m, {-38, 0, -17.3f}, {-34, 7.2f, -16.7f});
  grind_ledge(m, -12, -8, 4, 0.4f, 0.4f);
  grind_ledge(m, 12, -8, 4, 0.4f, 0.4f);
  b.use(soil(m));
  // The soil lies 0.005 above the ledges' top and inside their edges, which leaves a rim of steel
  // 0.3 wide at the ends and 0.1 along the sides to grind on.
  ground(b, -15.7f, -8.3f, -8.3f, -7.7f, KERB + 0.405f, 1);
  ground(b, 8.3f, -8.3f, 15.7f, -7.7f, KERB + 0.405f, 1);
  flood_with_light(m, {-25, KERB, -8}, 8, PI / 2);
  flood_with_light(m, {0, KERB, -8}, 8, PI / 2);
  flood_with_light(m, {25, KERB, -8}, 8, PI / 2);
  // x, z and paint of each car. The first two stand between lines of the near row: -25.6 lies in
  // the bay from -26.9 to -24.2.
  const std::tuple<float, float, Vector4> cars[] = {{-25.6f, 1.2f, rgb(150, 150, 160)}, {-9.4f, 1.2f, rgb(30, 60, 120)},
                                                    {15.2f, -15.3f, rgb(120, 30, 30)}};
  for (const auto& [x, z, paint] : cars) {
    car_body(m, b, {x, KERB, z}, {0.92f, 2.35f, 1.42f, 0.92f, 1.2f, 1.0f, 0.32f, paint});
    m.meta.obstacles.push_back({x, z, 0.95, 2.4, 1.6});
  }
}

void make_gas_station(Model& m) {
  MeshBuilder& b = m.mesh;
  b.use(concrete(m));
  ground(b, -PX, -PZ, PX, PZ, KERB, 0.7f);
  // Canopy over two pump islands.
  const float y0 = 5.0f, y1 = 5.8f;
  b.use(flat(m, "canopy_white", rgb(225, 225, 228), 0.6f));
  // The canopy is one box drawn in passes, so that its top, its glowing edge and its underside can
  // have different materials; each pass names just the faces it owns.
  b.box({-12, y0, -12}, {12, y1, 2}, {}, FACE_YP);
  b.use(glow(m, "canopy_band", {1.0f, 0.15f, 0.1f}, 1.4f, rgb(220, 30, 20)));
  b.box({-12, y0, -12}, {12, y1, 2}, {}, FACE_XP | FACE_XN | FACE_ZP | FACE_ZN);
  b.use(flat(m, "canopy_white", rgb(225, 225, 228), 0.6f));
  b.box({-12, y0, -12}, {12, y0 + 0.05f, 2}, {}, FACE_YN);
  b.use(glow(m, "canopy_panel", {0.95f, 0.97f, 1.0f}, 1.2f, rgb(240, 240, 245)));
  for (float x : {-7.0f, 0.0f, 7.0f}) {
    // Light panels hang 0.04 below the ceiling and draw only their lower face, the one seen from
    // the pumps.
    for (float z : {-8.0f, -2.0f}) b.box({x - 1.2f, y0 - 0.04f, z - 0.8f}, {x + 1.2f, y0, z + 0.8f}, {}, FACE_YN);
  }
  b.use(sign(m, "GAS", {255, 255, 255}, {220, 30, 20}, 1.6f, 40, 16, 2));
  picture(b, {2, y0 + 0.05f, -12.01f}, {-4, 0, 0}, {0, 0.7f, 0});
  b.use(metal(m));
  for (float x : {-8.0f, 8.0f}) {
    for (float z : {-9.0f, -1.0f}) {
      b.box({x - 0.25f, KERB, z - 0.25f}, {x + 0.25f, y0, z + 0.25f});
      m.meta.obstacles.push_back({x, z, 0.25, 0.25, y0});
    }
  }
  for (float x : {-4.0f, 4.0f}) {
    b.use(concrete(m));
    b.box({x - 0.7f, KERB, -8.6f}, {x + 0.7f, KERB + 0.2f, -1.4f});
    for (float z : {-6.8f, -3.2f}) {
      b.use(flat(m, "pump", rgb(200, 30, 30), 0.5f, 0.2f));
      b.box({x - 0.35f, KERB + 0.2f, z - 0.55f}, {x + 0.35f, KERB + 1.9f, z + 0.55f});
      b.use(glow(m, "pump_screen", {0.3f, 0.9f, 0.5f}, 1.0f, rgb(40, 140, 80)));
      // The screen box is 0.01 wider than the pump on both sides and draws those two faces, giving
      // each pump a screen front and back.
      b.box({x - 0.36f, KERB + 1.2f, z - 0.3f}, {x + 0.36f, KERB + 1.5f, z + 0.3f}, {}, FACE_XP | FACE_XN);
      b.use(rubber(m));
      b.beam({x + 0.36f, KERB + 1.3f, z + 0.4f}, {x + 0.5f, KERB + 0.6f, z + 0.45f}, 0.04f, 0.04f);
    }
    // One obstacle covers a whole island, z = -8.6 to -1.4, at the height of its pumps, so there
    // is no way through between them.
    m.meta.obstacles.push_back({x, -5, 0.7, 3.6, KERB + 1.9});
  }
  for (float x : {-6.0f, 6.0f}) {
    // Four lights stand for the six panels, 0.3 under the canopy.
    for (float z : {-8.0f, -2.0f}) m.meta.lights.push_back({x, y0 - 0.3, z, {235, 240, 255}, 2.4, 14});
  }
  // The all-night shop behind.
  b.use(flat(m, "kiosk_wall", rgb(150, 150, 155), 0.8f));
  b.box({-10, KERB, 8}, {10, 4.5f, 18}, {}, FACE_XP | FACE_XN | FACE_ZP | FACE_YP);
  // The shop's front is a lintel and two piers at z = 7.9 around a glowing pane at 7.95, so the
  // pane sits slightly back from the wall. The main box leaves out its front face for this.
  b.box({-10, 3.2f, 7.9f}, {10, 4.5f, 8}, {}, FACE_ZN);
  b.box({-10, KERB, 7.9f}, {-9.6f, 3.2f, 8}, {}, FACE_ZN);
  b.box({9.6f, KERB, 7.9f}, {10, 3.2f, 8}, {}, FACE_ZN);
  b.use(warm_window(m));
  b.quad({9.6f, KERB, 7.95f}, {-9.6f, KERB, 7.95f}, {-9.6f, 3.2f, 7.95f}, {9.6f, 3.2f, 7.95f});
  b.use(sign(m, "24H MART", {255, 255, 255}, {200, 20, 40}, 1.6f, 128, 16, 2));
  picture(b, {6, 3.3f, 7.89f}, {-12, 0, 0}, {0, 1.1f, 0});
  solid(m, {-10, 0, 8}, {10, 4.5f, 18});
  b.use(flat(m, "ice_chest", rgb(230, 240, 250), 0.4f));
  b.box({-8.5f, KERB, 6.4f}, {-6.5f, KERB + 1.3f, 7.5f});
  b.use(label(m, "ICE", {40, 110, 220}, {230, 240, 250}, 32, 12));
  picture(b, {-6.6f, KERB + 0.5f, 6.39f}, {-1.8f, 0, 0}, {0, 0.6f, 0});
  solid(m, {-8.5f, 0, 6.4f}, {-6.5f, KERB + 1.3f, 7.5f});
  // The price pylon at the corner.
  b.use(dark_metal(m));
  b.box({33.6f, KERB, -16.3f}, {34.4f, 3.0f, -15.7f});
  const int prices = m.texture("prices", [] {
    Image img(64, 64, {15, 15, 20});
    img.rect(0, 0, 64, 22, {220, 30, 20});
    img.text_centred_in(0, 0, 64, 22, "GAS", {255, 255, 255}, 2);
    img.text_centred_in(0, 24, 64, 42, "3.99", {255, 80, 60}, 2);
    img.text_centred_in(0, 44, 64, 62, "4.19", {80, 255, 120}, 2);
    return img;
  }, true);
  b.use(lit_picture(m, "price_sign", prices, 1.4f));
  b.box({32.5f, 3.0f, -16.4f}, {35.5f, 6.0f, -15.6f}, {}, FACE_XP | FACE_XN | FACE_YP | FACE_YN);
  // The price picture is used twice, once per side, each time starting at the left end for whoever
  // reads it.
  picture(b, {35.5f, 3.0f, -16.41f}, {-3, 0, 0}, {0, 3, 0});
  picture(b, {32.5f, 3.0f, -15.59f}, {3, 0, 0}, {0, 3, 0});
  solid(m, {32.5f, 0, -16.4f}, {35.5f, 6.0f, -15.6f});
  lamp_with_light(m, {-30, KERB, -15}, 4);
  lamp_with_light(m, {22, KERB, 14}, 4);
  tree_with_trunk(m, {-32, KERB, 12}, TreeKind::Round, 31);
  tree_with_trunk(m, {30, KERB, 4}, TreeKind::Maple, 32, 0.9f);
}

// ---- Houses -------------------------------------------------------------------------------

constexpr float LX = 10.0f;    // half the lot's depth (x), the street at +x
constexpr float LZ = 10.425f;  // half its width (z)

int siding(Model& m, Rgba colour) {
  // Texture and material share a key made from the colour, so each siding colour gets its own
  // pair.
  const std::string key = "siding_" + std::to_string(colour.r) + "_" + std::to_string(colour.g) + "_" + std::to_string(colour.b);
  const int t = m.texture(key, [colour] {
    Image img(32, 32, colour);
    // One darker row in four pixels draws the shadow under a board, which makes eight boards per
    // repeat of the texture.
    for (int y = 0; y < 32; y += 4) img.rect(0, y, 32, y + 1, scaled(colour, 0.78f));
    img.grain(5, 4, 2);
    return img;
  });
  Material mat;
  mat.name = key;
  mat.base_texture = t;
  mat.roughness = 0.85f;
  return m.material(mat);
}

// A pitched roof over [x0, x1] x [z0, z1] from the eaves at y; the ridge runs along z unless
// `ridge_x`; `hip` slopes the ends too.
void roof(Model& m, int wall, int tiles_mat, float x0, float x1, float z0, float z1, float y, float rise, bool ridge_x,
          bool hip) {
  MeshBuilder& b = m.mesh;
  const float o = 0.45f;
  if (ridge_x) {
    // For a ridge along x the roof is still built with its ridge along z, in a frame centred on
    // the house and given a quarter turn. The half sizes change places accordingly, and the code
    // below needs no second case.
    b.push(glm::translate(Matrix4(1.0f), Vector3((x0 + x1) / 2, 0, (z0 + z1) / 2)) * yaw_matrix(PI / 2));
    const float hx = (z1 - z0) / 2, hz = (x1 - x0) / 2;
    x0 = -hx;
    x1 = hx;
    z0 = -hz;
    z1 = hz;
  } else {
    // An identity frame is pushed so that the single pop at the end balances both branches.
    b.push(Matrix4(1.0f));
  }
  const float xm = (x0 + x1) / 2;
  const float top = y + rise;
  // A hip pulls each end of the ridge in by half the width. The house with x from -7 to 1.5 and z
  // from -5.5 to 4.5 has inset 4.25 and a ridge from z = -1.7 to 0.7. A hipped body much shorter
  // along its ridge than it is wide would make the two ends cross.
  const float inset = hip ? (x1 - x0) / 2 : 0.0f;
  if (!hip) {  // gable ends in the wall's finish
    b.use(wall);
    const Vector2 gable[] = {{x0, y}, {x1, y}, {xm, top}};
    b.extrude(gable, {0, 0, z0}, {1, 0, 0}, {0, 1, 0}, {0, 0, z1 - z0}, true, 0.5f);
  }
  b.use(tiles_mat);
  const Vector3 r0(xm, top + 0.05f, z0 - o + inset), r1(xm, top + 0.05f, z1 + o - inset);
  // The slope carries on past the wall by the overhang, so the eaves drop below y. With half width
  // 4 and rise 2.8 that is 2.8 * 0.45 / 4 = 0.315, which puts eaves for a 5.4 wall at 5.085.
  const float dy = rise * o / ((x1 - x0) / 2);
  const Vector3 e00(x0 - o, y - dy, z0 - o), e01(x0 - o, y - dy, z1 + o);
  const Vector3 e10(x1 + o, y - dy, z0 - o), e11(x1 + o, y - dy, z1 + o);
  b.quad_toward(e00, e01, r1, r0, {-1, 1, 0}, 0.5f);
  b.quad_toward(e10, e11, r1, r0, {1, 1, 0}, 0.5f);
  if (hip) {
    b.polygon(std::vector<Vector3>{e00, e10, r0}, {0, 1, -1});
    b.polygon(std::vector<Vector3>{e01, e11, r1}, {0, 1, 1});
  }
  // Undersides, seen from the yard.
  b.use(flat(m, "soffit", rgb(200, 195, 185), 0.9f));
  b.quad_toward(e00, e01, e11, e10, {0, -1, 0});
  b.pop();
}

// houses() fills this by position, so the order of the fields matters, above all in the run of
// five flags. The walls must leave room inside the lot for the porch towards +x and for the drive
// on the +z side.
struct House {
  Rgba siding;
  Vector4 roof;
  float x0, x1, z0, z1;  // the main body
  float wall;            // eaves height above the ground
  float rise;
  bool ridge_x, hip;
  bool garage;           // attached on the +z side
  bool car;
  bool duplex;
  TreeKind tree;
  uint32_t seed;
};

void make_house(Model& m, const House& h) {
  MeshBuilder& b = m.mesh;
  b.use(grass(m));
  ground(b, -LX, -LZ, LX, LZ, KERB, 2.0f);
  b.use(concrete(m));
  ground(b, h.x1, -0.7f, LX, 0.7f, KERB + 0.01f, 0.7f);  // the path to the door
  // The drive starts just past the house when there is a garage, otherwise at z = 6, and is 3.6
  // wide unless the lot's edge cuts it short. A garage house with z1 = 5 gets 5.3 to 8.9. The
  // fence's gap and the parked car use the same two values.
  const float drive0 = h.garage ? h.z1 + 0.3f : 6.0f, drive1 = std::min(drive0 + 3.6f, LZ - 0.3f);
  ground(b, h.garage ? h.x1 - 6.0f : -4.0f, drive0, LX, drive1, KERB + 0.01f, 0.7f);
  if (h.duplex) ground(b, h.x1, -5.7f, LX, -4.3f, KERB + 0.01f, 0.7f);

  const int wall = siding(m, h.siding);
  Material roof_mat;
  roof_mat.name = "roof_shingle";
  roof_mat.base_color = h.roof;
  roof_mat.roughness = 0.9f;
  const int shingles = m.material(roof_mat);
  b.use(wall);
  b.box({h.x0, KERB, h.z0}, {h.x1, h.wall, h.z1}, {2.0f, 2.0f, 0}, FACES_NO_BOTTOM);
  b.use(flat(m, "foundation", rgb(110, 106, 100), 0.9f));
  // A skirt 0.05 outside the walls covers their lowest 0.4; its top and bottom are not drawn.
  b.box({h.x0 - 0.05f, KERB, h.z0 - 0.05f}, {h.x1 + 0.05f, KERB + 0.4f, h.z1 + 0.05f}, {}, FACE_XP | FACE_XN | FACE_ZP | FACE_ZN);
  roof(m, wall, shingles, h.x0, h.x1, h.z0, h.z1, h.wall, h.rise, h.ridge_x, h.hip);
  // The box is 0.4 wider than the walls on each side, close to the eaves' overhang, and reaches up
  // to the ridge.
  solid(m, {h.x0 - 0.4f, 0, h.z0 - 0.4f}, {h.x1 + 0.4f, h.wall + h.rise, h.z1 + 0.4f});

  // Front windows and doors, some lit.
  Rng rng(h.seed);
  const float front = h.x1;
  const int storeys = h.wall > 5.0f ? 2 : 1;
  const std::vector<float> doors = h.duplex ? std::vector<float>{-5.0f, 0.0f} : std::vector<float>{0.0f};
  for (int s = 0; s < storeys; ++s) {
    const float y0 = KERB + 0.9f + 2.8f * s;
    // Windows are 1.1 wide at a pitch of 2.6, from 1.4 after one corner to 0.6 before the other.
    // With z from -5 to 5 they start at -3.6, -1.0 and 1.6; on the ground floor the middle one is
    // dropped, its centre being 0.45 from the door.
    for (float z = h.z0 + 1.4f; z + 1.1f <= h.z1 - 0.6f; z += 2.6f) {
      bool near_door = false;
      for (float d : doors) near_door = near_door || (s == 0 && std::abs(z + 0.55f - d) < 1.3f);
      if (near_door) continue;
      window_xp(m, b, front, y0, y0 + 1.3f, z, z + 1.1f, rng.unit() < 0.55f);
    }
  }
  for (float d : doors) {
    b.use(flat(m, "door", rgb(90, 40, 30), 0.7f));
    b.box({front, KERB, d - 0.5f}, {front + 0.06f, KERB + 2.1f, d + 0.5f}, {}, FACE_XP);
    b.use(warm_window(m));
    // The pane in the door is 0.01 further out than the door's face, so it is not hidden by it.
    b.box({front, KERB + 1.5f, d - 0.2f}, {front + 0.07f, KERB + 1.9f, d + 0.2f}, {}, FACE_XP);
    // The porch: a step, a roof on two posts and its light.
    b.use(wood(m));
    b.box({front, KERB, d - 1.3f}, {front + 1.8f, KERB + 0.3f, d + 1.3f});
    b.box({front, 2.9f, d - 1.5f}, {front + 2.0f, 3.05f, d + 1.5f});
    b.use(flat(m, "trim_white", rgb(230, 228, 220), 0.7f));
    for (float dz : {-1.3f, 1.3f}) b.box({front + 1.7f, KERB + 0.3f, d + dz - 0.07f}, {front + 1.84f, 2.9f, d + dz + 0.07f});
    b.use(glow(m, "porch_lamp", {1.0f, 0.75f, 0.45f}, 1.0f, rgb(255, 210, 150)));
    b.box({front + 0.06f, 2.2f, d + 0.7f}, {front + 0.2f, 2.45f, d + 0.85f});
    // Only the porch's step collides, and it is low: 0.3 above KERB. Its roof and posts have no
    // box.
    m.meta.obstacles.push_back({front + 0.9, d, 0.9, 1.3, KERB + 0.3});
    m.meta.lights.push_back({front + 0.6, 2.4, d + 0.6, {255, 200, 140}, 1.1, 7});
  }
  // Side windows.
  for (float x = h.x0 + 1.2f; x + 1.1f <= h.x1 - 0.8f; x += 3.0f) {
    b.push_yaw({0, 0, 0}, -PI / 2);  // turns +x onto +z
    // window_xp can draw only windows facing +x, so the frame is turned instead. Here local +z
    // becomes -x, which is why the range is negated: a window from x = -5.8 to -4.7 is passed as
    // 4.7 to 5.8.
    window_xp(m, b, h.z1, KERB + 1.0f, KERB + 2.3f, -x - 1.1f, -x, rng.unit() < 0.4f);
    b.pop();
    b.push_yaw({0, 0, 0}, PI / 2);  // turns +x onto -z
    // Under the opposite turn local +z becomes +x, so x passes unchanged, while the wall's
    // position becomes -h.z0.
    window_xp(m, b, -h.z0, KERB + 1.0f, KERB + 2.3f, x, x + 1.1f, rng.unit() < 0.4f);
    b.pop();
  }
  if (h.garage) {
    // The garage is 4.2 wide, or less where the lot ends, and its front stands 0.5 behind that of
    // the house. It gets its own gable roof, from 3.0 up to 4.2, the height its collision box also
    // takes.
    const float g0 = h.z1, g1 = std::min(h.z1 + 4.2f, LZ - 0.2f);
    b.use(wall);
    b.box({h.x1 - 6.5f, KERB, g0}, {h.x1 - 0.5f, 3.0f, g1}, {2.0f, 2.0f, 0}, FACES_NO_BOTTOM);
    b.use(flat(m, "garage_door", rgb(220, 218, 210), 0.6f));
    b.box({h.x1 - 0.5f, KERB, g0 + 0.4f}, {h.x1 - 0.44f, 2.4f, g1 - 0.4f}, {}, FACE_XP);
    b.use(glow(m, "garage_light", {1.0f, 0.8f, 0.5f}, 1.0f, rgb(255, 220, 160)));
    b.box({h.x1 - 0.44f, 2.5f, (g0 + g1) / 2 - 0.1f}, {h.x1 - 0.34f, 2.7f, (g0 + g1) / 2 + 0.1f});
    roof(m, wall, shingles, h.x1 - 6.5f, h.x1 - 0.5f, g0, g1, 3.0f, 1.2f, false, false);
    solid(m, {h.x1 - 6.9f, 0, g0}, {h.x1 - 0.1f, 4.2f, g1 + 0.2f});
    m.meta.lights.push_back({h.x1 - 0.2, 2.6, (g0 + g1) / 2, {255, 210, 150}, 1.0, 7});
  }
  if (h.car) {
    const float cz = (drive0 + drive1) / 2;
    // car_body faces +z; the quarter turn points it to +x, at the street. The obstacle is not
    // turned with it, so its half sizes are written the other way round, 2.4 along x and 0.95
    // along z.
    b.push_yaw({6.0f, KERB, cz}, PI / 2);
    car_body(m, b, {0, 0, 0}, {0.92f, 2.35f, 1.42f, 0.92f, 1.2f, 1.0f, 0.32f, rgb(60, 90, 70)});
    b.pop();
    m.meta.obstacles.push_back({6.0, cz, 2.4, 0.95, 1.6});
  }
  // The fence along the front, open at the path and the drive; a mailbox; the yard's tree.
  const float fx = LX - 0.35f;
  std::vector<std::pair<float, float>> gaps = {{-0.9f, 0.9f}, {drive0 - 0.2f, drive1 + 0.2f}};
  if (h.duplex) gaps.push_back({-5.9f, -4.1f});
  // The loop below walks along z from gap to gap, so the gaps must be in rising order and must not
  // overlap; the duplex's second path is appended last but belongs first.
  std::sort(gaps.begin(), gaps.end());
  float z = -LZ + 0.3f;
  for (const auto& [g0, g1] : gaps) {
    // Runs of 1.3 or less are left out. With a drive from 5.3 to 8.9 the fence runs from -10.125
    // to -0.9 and from 0.9 to 5.1; the remaining 1.025 after the drive stays open. Each run that
    // is built also gets a ledge entry of the same length.
    if (g0 - z > 1.3f) {
      picket_fence(m, b, {fx, KERB, z}, {fx, KERB, g0}, 0.95f);
      m.meta.ramps.push_back(ledge(fx - 0.03, (z + g0) / 2, 0.05, (g0 - z) / 2, 0.95));
    }
    z = g1;
  }
  if (LZ - 0.3f - z > 1.3f) {
    picket_fence(m, b, {fx, KERB, z}, {fx, KERB, LZ - 0.3f}, 0.95f);
    m.meta.ramps.push_back(ledge(fx - 0.03, (z + LZ - 0.3) / 2, 0.05, (LZ - 0.3 - z) / 2, 0.95));
  }
  b.use(dark_metal(m));
  b.box({fx - 0.6f, KERB, -1.6f}, {fx - 0.52f, KERB + 1.0f, -1.52f});
  b.use(flat(m, "mailbox", rgb(40, 60, 140), 0.5f, 0.4f));
  b.box({fx - 0.75f, KERB + 1.0f, -1.68f}, {fx - 0.35f, KERB + 1.22f, -1.44f});
  m.meta.obstacles.push_back({fx - 0.56, -1.56, 0.2, 0.12, KERB + 1.22});
  tree_with_trunk(m, {5.5f, KERB, -6.5f}, h.tree, h.seed + 3, h.tree == TreeKind::Maple ? 1.15f : 0.95f);
}

// Values are given in the order of House's fields: siding, roof, x0, x1, z0, z1, wall, rise, then
// ridge_x, hip, garage, car, duplex. A wall above 5 gives a house two storeys of front windows.
std::vector<std::pair<std::string, House>> houses() {
  return {
      {"lot_house_a", {{150, 180, 200}, rgb(60, 60, 70), -7, 1, -5, 5, 5.4f, 2.8f, false, false, true, false, false,
                       TreeKind::Maple, 1}},
      {"lot_house_b", {{215, 200, 160}, rgb(90, 50, 40), -7, 1.5f, -5.5f, 4.5f, 6.2f, 2.2f, false, true, false, true, false,
                       TreeKind::Round, 2}},
      {"lot_ranch", {{200, 180, 150}, rgb(70, 60, 55), -6, 1, -8, 4.5f, 3.3f, 1.6f, false, false, true, true, false,
                     TreeKind::Pine, 3}},
      {"lot_duplex", {{160, 160, 165}, rgb(50, 55, 60), -7, 1.5f, -7, 2, 6.0f, 3.0f, true, false, false, false, true,
                      TreeKind::Birch, 4}},
      {"lot_bungalow", {{130, 160, 120}, rgb(110, 45, 40), -5, 1.5f, -4.5f, 4, 3.5f, 2.0f, false, true, false, false, false,
                        TreeKind::Maple, 5}},
  };
}

}  // namespace

std::vector<ModelRecipe> plot_models() {
  std::vector<ModelRecipe> out = {
      {"skatepark", make_skatepark},
      {"park_playground", make_park_playground},
      {"park_court", make_park_court},
      {"stripmall", make_stripmall},
      {"gas_station", make_gas_station},
  };
  for (const auto& [name, h] : houses()) {
    // The recipe runs after this loop and the list it walks are gone, so the lambda keeps its own
    // copy of the house. The named copy is also needed because a structured binding cannot be
    // captured in C++17.
    const House house = h;
    out.push_back({name, [house](Model& m) { make_house(m, house); }});
  }
  return out;
}

}  // namespace make_assets
