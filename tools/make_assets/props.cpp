// Street furniture and the things the city scatters: signals, lamps, hydrants, cones, jersey
// barriers, dumpsters, trash bags, the alley fence, the collectible slice and the trees.
#include <cmath>

#include <glm/gtc/matrix_transform.hpp>

#include "tools/make_assets/parts.hpp"

namespace make_assets {

namespace {

// A lens disc facing -z at (x, y, z).
void lens(MeshBuilder& b, Vector3 at, float r) {
  // The disc is built facing +y, and a quarter turn of -PI / 2 about x carries +y onto -z. The
  // translation is on the left, so it acts after the turn and the centre lands exactly at the
  // given point. The pop matters because the builder would otherwise place later shapes in this
  // frame.
  b.push(glm::translate(Matrix4(1.0f), at) * glm::rotate(Matrix4(1.0f), -PI / 2, Vector3(1, 0, 0)));
  b.disc({0, 0, 0}, r, 10);
  b.pop();
}

// A signal head with three lenses facing -z, centred at x, its top at y_top.
void signal_head(Model& m, MeshBuilder& b, float x, float y_top, float z) {
  b.use(flat(m, "signal_housing", rgb(28, 30, 26), 0.6f));
  // The housing's front face is the plane z and its body runs back to z + 0.26, where the
  // backplate starts. Callers place a head by its front, not by its middle.
  b.box({x - 0.18f, y_top - 0.92f, z}, {x + 0.18f, y_top, z + 0.26f});
  b.use(flat(m, "signal_backplate", rgb(16, 16, 16), 0.7f));
  b.box({x - 0.3f, y_top - 1.0f, z + 0.26f}, {x + 0.3f, y_top + 0.08f, z + 0.3f});
  for (int i = 0; i < 3; ++i) {
    // Lens centres sit 0.16, 0.46 and 0.76 below the top, so a head with its top at 5.5 has them
    // at 5.34, 5.04 and 4.74. make_signal repeats the first and last offsets for its lit lenses,
    // so the two places must change together.
    const float y = y_top - 0.16f - 0.3f * i;
    // The chosen material stays in force until the next use, and the previous pass ended on a
    // lens, so the housing is selected again for each visor.
    b.use(flat(m, "signal_housing", rgb(28, 30, 26), 0.6f));
    b.box({x - 0.15f, y + 0.1f, z - 0.18f}, {x + 0.15f, y + 0.13f, z});  // visor
    b.use(i == 1 ? flat(m, "lens_amber_off", rgb(70, 45, 10), 0.2f) : flat(m, "lens_off", rgb(20, 22, 20), 0.2f));
    // Standing 2 mm in front of the housing keeps the disc from sharing a plane with it, which
    // would make the two surfaces flicker.
    lens(b, {x, y, z - 0.002f}, 0.11f);
  }
}

void make_signal(Model& m) {
  MeshBuilder& b = m.mesh;
  b.use(flat(m, "signal_paint", rgb(34, 48, 38), 0.55f, 0.3f));
  b.box({-0.2f, 0, -0.2f}, {0.2f, 0.35f, 0.2f});
  b.cylinder({0, 0, 0}, 0.11f, 6.0f, 8);
  b.beam({0, 5.6f, 0}, {4.8f, 5.6f, 0}, 0.12f, 0.14f);
  b.beam({0, 4.9f, 0}, {1.6f, 5.55f, 0}, 0.06f, 0.06f);
  b.box({3.92f, 5.55f, -0.02f}, {3.98f, 5.66f, 0.02f});
  signal_head(m, b, 3.95f, 5.5f, -0.13f);
  // This head hangs in front of the pole. Its backplate spans z -0.16 to -0.12, just clear of the
  // pole's surface at -0.11.
  signal_head(m, b, 0.0f, 3.9f, -0.42f);
  // signal_head leaves a lens material selected, so the paint is chosen again for the bracket. The
  // bracket runs from z -0.16 to -0.1 and so joins the backplate to the pole.
  b.use(flat(m, "signal_paint", rgb(34, 48, 38), 0.55f, 0.3f));
  b.box({-0.05f, 3.3f, -0.16f}, {0.05f, 3.4f, -0.1f});
  // Street name blade on the arm.
  b.use(flat(m, "blade_green", rgb(20, 90, 50), 0.6f));
  b.box({1.2f, 5.78f, -0.02f}, {2.6f, 6.02f, 0.02f});
  b.use(label(m, "NIGHT AV", {240, 240, 240}, {20, 90, 50}, 64, 12));
  // The text starts at the high x end and runs towards -x, because for someone looking along +z
  // the right-hand side is -x. The other face starts at x 1.2 and runs towards +x for the same
  // reason. Both pictures float 2 mm off the blade.
  picture(b, {2.6f, 5.78f, -0.022f}, {-1.4f, 0, 0}, {0, 0.24f, 0});
  picture(b, {1.2f, 5.78f, 0.022f}, {1.4f, 0, 0}, {0, 0.24f, 0});
  // The lit lenses are their own nodes, shown and hidden by the ride's signal cycle.
  MeshBuilder red, green;
  red.use(glow(m, "lens_red", {1.0f, 0.08f, 0.04f}, 1.5f, rgb(180, 20, 10)));
  green.use(glow(m, "lens_green", {0.1f, 1.0f, 0.55f}, 1.5f, rgb(20, 180, 90)));
  // These positions must equal the ones passed to signal_head above. The lit discs lie at z -
  // 0.006, 4 mm in front of the unlit ones, and cover them when shown. Their radius of 0.1 against
  // 0.11 leaves a dark rim.
  for (auto [x, top, z] : {std::tuple{3.95f, 5.5f, -0.13f}, std::tuple{0.0f, 3.9f, -0.42f}}) {
    lens(red, {x, top - 0.16f, z - 0.006f}, 0.1f);
    lens(green, {x, top - 0.76f, z - 0.006f}, 0.1f);
  }
  m.child("signal_red", red);
  m.child("signal_green", green);
}

void make_lamp(Model& m) {
  MeshBuilder& b = m.mesh;
  b.use(flat(m, "lamp_paint", rgb(52, 56, 58), 0.5f, 0.5f));
  b.box({-0.2f, 0, -0.2f}, {0.2f, 0.5f, 0.2f});
  // The pole starts on top of the base at 0.5 and is 6.5 tall, so it ends at 7.0, the height used
  // for the obstacle. The small box at 6.95 to 7.02 caps it.
  b.frustum({0, 0.5f, 0}, 0.12f, 0.07f, 6.5f, 8);
  b.beam({0, 6.9f, 0}, {1.7f, 6.98f, 0}, 0.08f, 0.1f);
  b.beam({0, 6.2f, 0}, {0.95f, 6.93f, 0}, 0.05f, 0.05f);
  b.box({1.5f, 6.86f, -0.18f}, {2.3f, 7.06f, 0.18f});
  b.box({-0.09f, 6.95f, -0.09f}, {0.09f, 7.02f, 0.09f});
  b.use(glow(m, "lamp_glow", {1.0f, 0.66f, 0.34f}, 1.0f, rgb(255, 200, 140)));
  // The corner order turns this panel downwards, and it sits 5 mm below the lamp head's underside
  // at 6.86.
  b.quad({1.56f, 6.855f, -0.14f}, {2.24f, 6.855f, -0.14f}, {2.24f, 6.855f, 0.14f}, {1.56f, 6.855f, 0.14f});
  // The footprint covers the pole only; the arm and lamp head, which reach out to x 2.3, are left
  // out of it.
  m.meta.obstacles.push_back({0, 0, 0.15, 0.15, 7.0});
  // The light hangs at x 1.9, the middle of the glowing panel (1.56 to 2.24), and about a quarter
  // of a unit below it.
  m.meta.lights.push_back({1.9, 6.6, 0, {255, 168, 86}, 2.6, 15});
}

void make_hydrant(Model& m) {
  MeshBuilder& b = m.mesh;
  const int body = flat(m, "hydrant_red", rgb(170, 28, 22), 0.45f, 0.2f);
  b.use(body);
  b.cylinder({0, 0, 0}, 0.17f, 0.06f, 8);
  // The parts stack without gaps: the foot ends at 0.06, the barrel at 0.62, the bonnet at 0.74
  // and the chrome nut at 0.80, which is also the obstacle's height. Changing one height means
  // moving everything above it.
  b.frustum({0, 0.06f, 0}, 0.13f, 0.12f, 0.56f, 8);
  b.frustum({0, 0.62f, 0}, 0.15f, 0.07f, 0.12f, 8);
  b.use(chrome(m));
  b.cylinder({0, 0.74f, 0}, 0.035f, 0.06f, 5);
  b.cylinder_x({0, 0.45f, 0}, 0.05f, 0.42f, 6);
  b.cylinder_z({0, 0.4f, 0.14f}, 0.07f, 0.14f, 6);
  b.use(body);
  // This collar covers the step where the barrel, narrowed to 0.12, meets the wider bonnet of
  // 0.15.
  b.box({-0.16f, 0.58f, -0.16f}, {0.16f, 0.62f, 0.16f});
  m.meta.obstacles.push_back({0, 0, 0.25, 0.25, 0.8});
}

void make_cone(Model& m) {
  MeshBuilder& b = m.mesh;
  b.use(rubber(m));
  b.box({-0.22f, 0, -0.22f}, {0.22f, 0.035f, 0.22f});
  b.use(glow(m, "cone_orange", {0.12f, 0.04f, 0.0f}, 1.0f, rgb(235, 90, 20)));
  const float h = 0.685f;
  // Radius of the cone's side at height y above the rubber base, falling linearly from 0.17 at y =
  // 0 to 0.025 at y = h. At 0.32 it gives about 0.102.
  auto r_at = [&](float y) { return 0.17f + (0.025f - 0.17f) * (y / h); };
  b.frustum({0, 0.035f, 0}, 0.17f, 0.025f, h, 12, true);
  b.use(glow(m, "cone_band", {0.35f, 0.35f, 0.35f}, 1.0f, rgb(235, 235, 230)));
  for (auto [y0, y1] : {std::pair{0.32f, 0.41f}, std::pair{0.47f, 0.53f}}) {
    // Band heights are measured from the cone's foot, so the base's 0.035 is added back. The extra
    // 0.004 of radius lifts the band off the cone; the lower one starts at about 0.106.
    b.frustum({0, 0.035f + y0, 0}, r_at(y0) + 0.004f, r_at(y1) + 0.004f, y1 - y0, 12, true, false, false);
  }
  m.meta.obstacles.push_back({0, 0, 0.22, 0.22, 0.72});
}

void make_barrier(Model& m) {
  MeshBuilder& b = m.mesh;
  // The cross-section runs counterclockwise from the bottom left, as do the other outlines swept
  // in these props. Keep that order when adding points.
  const Vector2 profile[] = {{-0.25f, 0}, {0.25f, 0}, {0.25f, 0.08f}, {0.12f, 0.26f}, {0.075f, 0.96f},
                             {-0.075f, 0.96f}, {-0.12f, 0.26f}, {-0.25f, 0.08f}};
  b.use(concrete(m));
  b.prism_x(profile, -1.2f, 1.2f, true, 0.8f);
  // Reflective chevron panels and a flashing lamp for the work zone at night.
  b.use(glow(m, "reflector", {0.45f, 0.3f, 0.05f}, 1.0f, rgb(230, 180, 40)));
  for (float side : {-1.0f, 1.0f}) {
    // The panels lean with the concrete, whose upper face narrows from 0.12 at height 0.26 to
    // 0.075 at 0.96. That puts the surface at about 0.097 at height 0.62 and 0.085 at 0.8, so z
    // and zt stay roughly 2 mm outside it.
    const float z = side * 0.0985f;
    const float zt = side * 0.0875f;
    for (float x : {-0.9f, 0.5f}) {
      // Mirroring a quad across z = 0 flips its winding, so the corners are listed in the opposite
      // order on the -z side to keep both panels facing outwards.
      if (side > 0) {
        b.quad({x, 0.62f, z}, {x + 0.4f, 0.62f, z}, {x + 0.4f, 0.8f, zt}, {x, 0.8f, zt});
      } else {
        b.quad({x + 0.4f, 0.62f, z}, {x, 0.62f, z}, {x, 0.8f, zt}, {x + 0.4f, 0.8f, zt});
      }
    }
  }
  b.use(dark_metal(m));
  b.box({-0.06f, 0.96f, -0.05f}, {0.06f, 1.0f, 0.05f});
  b.use(glow(m, "warning_lamp", {1.0f, 0.55f, 0.05f}, 1.0f, rgb(240, 150, 20)));
  b.box({-0.07f, 1.0f, -0.05f}, {0.07f, 1.1f, 0.05f});
  // The height of 0.96 is the concrete's top; the warning lamp above it is not counted.
  m.meta.obstacles.push_back({0, 0, 1.2, 0.25, 0.96});
}

void make_dumpster(Model& m) {
  MeshBuilder& b = m.mesh;
  const int paint = flat(m, "dumpster_green", rgb(30, 78, 52), 0.55f, 0.4f);
  b.use(paint);
  const Vector2 side[] = {{-0.6f, 0.16f}, {0.52f, 0.16f}, {0.6f, 1.22f}, {-0.6f, 1.22f}};
  b.extrude(side, {0, 0, -0.95f}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1.9f});
  b.box({-0.64f, 1.18f, -0.98f}, {0.64f, 1.24f, 0.98f});
  for (float z : {-0.5f, 0.5f}) {
    b.box({-0.67f, 0.55f, z - 0.14f}, {-0.6f, 0.75f, z + 0.14f});
    b.box({0.55f, 0.55f, z - 0.14f}, {0.62f, 0.75f, z + 0.14f});
  }
  b.use(flat(m, "lid_black", rgb(18, 20, 20), 0.45f));
  // Both lids share one tilt of 0.06 radians about z, which raises their +x edge by about 0.037.
  b.push(glm::translate(Matrix4(1.0f), Vector3(0, 1.24f, 0)) * glm::rotate(Matrix4(1.0f), 0.06f, Vector3(0, 0, 1)));
  b.box({-0.62f, 0, -0.96f}, {0.62f, 0.05f, -0.02f});
  b.box({-0.62f, 0, 0.02f}, {0.62f, 0.05f, 0.96f});
  b.pop();
  b.use(rubber(m));
  for (float x : {-0.45f, 0.45f}) {
    // Centre height equals radius, so the wheels touch the ground, and their tops meet the body's
    // floor at 0.16.
    for (float z : {-0.8f, 0.8f}) b.cylinder_z({x, 0.08f, z}, 0.08f, 0.06f, 8);
  }
  b.use(label(m, "NO DUMPING", {240, 240, 230}, {30, 78, 52}));
  // The front wall leans out by 0.08 over a height of 1.06, so a label 0.2 tall needs 0.015 of x
  // to stay parallel to it.
  picture(b, {0.565f, 0.7f, 0.6f}, {0, 0, -1.2f}, {0.015f, 0.2f, 0});
  m.meta.obstacles.push_back({0, 0, 0.65, 1.0, 1.4});
}

void make_trash_bags(Model& m) {
  MeshBuilder& b = m.mesh;
  b.use(flat(m, "bag_black", rgb(16, 17, 19), 0.3f));
  // Each ground bag's centre height equals its vertical radius, so it rests on y = 0. The third
  // bag's underside is at 0.26, which lays it on the first two.
  b.blob({-0.26f, 0.26f, -0.12f}, {0.3f, 0.26f, 0.28f}, 5, 0.14f);
  b.blob({0.27f, 0.24f, 0.12f}, {0.28f, 0.24f, 0.27f}, 6, 0.14f);
  b.blob({0.0f, 0.43f, 0.02f}, {0.22f, 0.17f, 0.2f}, 7, 0.12f);
  b.use(flat(m, "bag_white", rgb(190, 190, 180), 0.35f));
  b.blob({0.34f, 0.2f, -0.25f}, {0.2f, 0.2f, 0.18f}, 8, 0.14f);
  b.use(flat(m, "bag_black", rgb(16, 17, 19), 0.3f));
  // Knots sit 0.01 above the tops of the three ground bags, for example 0.26 + 0.26 + 0.01 = 0.53.
  for (Vector3 k : {Vector3(-0.26f, 0.53f, -0.12f), Vector3(0.27f, 0.49f, 0.12f), Vector3(0.34f, 0.41f, -0.25f)}) {
    b.blob(k, {0.05f, 0.06f, 0.05f}, 9, 0.0f, 0);
  }
  m.meta.obstacles.push_back({0, 0, 0.6, 0.45, 0.6});
}

void make_alley_fence(Model& m) {
  MeshBuilder& b = m.mesh;
  b.use(flat(m, "rust", rgb(120, 78, 52), 0.7f, 0.4f));
  // A corrugated sheet: a zigzag band, drawn as one outline and stood up.
  std::vector<Vector2> outline;
  const int ridges = 30;
  // The first pass follows one face towards +x and the second returns along the other, 0.02
  // further in z, which closes a thin band of 62 points. Both must use the same parity test or the
  // thickness would vary.
  for (int i = 0; i <= ridges; ++i) outline.push_back({-2.95f + 5.9f * i / ridges, (i % 2 ? 0.05f : -0.03f)});
  for (int i = ridges; i >= 0; --i) outline.push_back({-2.95f + 5.9f * i / ridges, (i % 2 ? 0.07f : -0.01f)});
  b.prism_y(outline, 0.05f, 2.2f);
  b.use(dark_metal(m));
  for (float x : {-3.0f, 0.0f, 3.0f}) b.cylinder({x, 0, 0.1f}, 0.05f, 2.3f, 6);
  b.box({-3.0f, 2.2f, 0.05f}, {3.0f, 2.26f, 0.12f});
  b.use(label(m, "KEEP OUT", {240, 240, 235}, {170, 30, 25}));
  picture(b, {1.6f, 1.1f, -0.04f}, {-1.2f, 0, 0}, {0, 0.3f, 0});
  m.meta.obstacles.push_back({0, 0, 3.0, 0.15, 2.3});
}

void make_slice(Model& m) {
  MeshBuilder& b = m.mesh;
  const Vector2 wedge[] = {{0.0f, 0.29f}, {-0.21f, -0.2f}, {0.21f, -0.2f}};
  b.use(glow(m, "slice_cheese", {1.0f, 0.7f, 0.22f}, 1.0f, rgb(245, 185, 70)));
  b.prism_y(wedge, -0.012f, 0.022f);
  b.use(glow(m, "slice_crust", {0.75f, 0.42f, 0.12f}, 1.0f, rgb(200, 130, 60)));
  b.cylinder_x({0, 0.01f, -0.215f}, 0.04f, 0.46f, 8);
  b.use(glow(m, "pepperoni", {0.6f, 0.06f, 0.03f}, 1.0f, rgb(160, 30, 20)));
  // The slices lie 0.5 mm above the cheese, whose top is at 0.022.
  for (Vector3 p : {Vector3(0.0f, 0.0225f, 0.09f), Vector3(-0.08f, 0.0225f, -0.08f), Vector3(0.09f, 0.0225f, -0.1f)}) {
    b.disc(p, 0.045f, 8);
  }
}

void make_tree(Model& m, TreeKind kind, uint32_t seed) { tree(m, m.mesh, {0, 0, 0}, kind, seed); }

}  // namespace

// A recipe is called with the model alone, so the tree entries wrap make_tree in lambdas that fix
// the kind and a constant seed.
std::vector<ModelRecipe> prop_models() {
  return {
      {"signal", make_signal},
      {"lamp", make_lamp},
      {"hydrant", make_hydrant},
      {"cone", make_cone},
      {"barrier", make_barrier},
      {"dumpster", make_dumpster},
      {"trash_bags", make_trash_bags},
      {"alley_fence", make_alley_fence},
      {"slice", make_slice},
      {"tree_maple", [](Model& m) { make_tree(m, TreeKind::Maple, 101); }},
      {"tree_pine", [](Model& m) { make_tree(m, TreeKind::Pine, 202); }},
      {"tree_birch", [](Model& m) { make_tree(m, TreeKind::Birch, 303); }},
      {"tree_round", [](Model& m) { make_tree(m, TreeKind::Round, 404); }},
  };
}

}  // namespace make_assets
