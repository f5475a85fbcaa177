// The traffic: taxi, sedan, SUV and bus, each facing +z on the road at its origin and no wider
// or longer than the collision box the city gives its kind.
#include "tools/make_assets/parts.hpp"

namespace make_assets {

namespace {

void make_taxi(Model& m) {
  const CarShape s{0.95f, 2.4f, 1.48f, 0.95f, 1.2f, 0.9f, 0.33f, rgb(236, 178, 18)};
  car_body(m, m.mesh, {0, 0, 0}, s);
  MeshBuilder& b = m.mesh;
  // Checker band along both flanks and the lit roof sign.
  const int checks = m.texture("checker", [] {
    Image img(32, 4, {20, 20, 20});
    for (int x = 0; x < 32; ++x) {
      for (int y = 0; y < 4; ++y) {
        // Squares of two pixels: (0, 0) and (1, 1) sum to 0 and are light, (2, 0) sums to 1 and
        // stays dark, (2, 2) sums to 2 and is light again.
        if ((x / 2 + y / 2) % 2 == 0) img.set(x, y, {235, 235, 230});
      }
    }
    return img;
  }, true);
  Material band;
  band.name = "checker_band";
  band.base_texture = checks;
  band.roughness = 0.4f;
  b.use(m.material(band));
  // The two bands run in opposite z directions so that the cross product of their edges points
  // away from the car on each side.
  picture(b, {0.956f, 0.62f, 1.6f}, {0, 0, -3.2f}, {0, 0.1f, 0});
  picture(b, {-0.956f, 0.62f, -1.6f}, {0, 0, 3.2f}, {0, 0.1f, 0});
  b.use(dark_metal(m));
  b.box({-0.3f, 1.53f, -0.1f}, {0.3f, 1.56f, 0.1f});
  b.use(sign(m, "TAXI", {30, 20, 0}, {255, 220, 90}, 1.2f, 32, 12, 1));
  // The front, back and bottom faces are left out: the two pictures stand in for front and back,
  // 0.001 clear of the box, and the bottom rests on the dark base ending at 1.56.
  b.box({-0.32f, 1.56f, -0.12f}, {0.32f, 1.8f, 0.12f}, {}, FACE_XP | FACE_XN | FACE_YP);
  picture(b, {-0.32f, 1.56f, 0.121f}, {0.64f, 0, 0}, {0, 0.24f, 0});
  picture(b, {0.32f, 1.56f, -0.121f}, {-0.64f, 0, 0}, {0, 0.24f, 0});
}

void make_sedan(Model& m) {
  car_body(m, m.mesh, {0, 0, 0}, {0.93f, 2.4f, 1.42f, 0.92f, 1.25f, 1.0f, 0.32f, rgb(112, 18, 30)});
}

void make_suv(Model& m) {
  CarShape s{1.0f, 2.6f, 1.82f, 1.1f, 1.0f, 0.45f, 0.38f, rgb(40, 50, 66)};
  s.boxy = true;
  car_body(m, m.mesh, {0, 0, 0}, s);
  MeshBuilder& b = m.mesh;
  b.use(dark_metal(m));
  for (float x : {-0.7f, 0.7f}) b.box({x - 0.03f, 1.86f, -1.3f}, {x + 0.03f, 1.92f, 1.0f});
  b.box({-0.5f, 0.55f, -2.68f}, {0.5f, 0.9f, -2.62f});  // the spare wheel's cover
}

// Stacks the body in layers: white up to 1.35, windows up to 2.55, white again up to 3.15. Each
// use call sets the material for the shapes after it, so moving a shape past one changes its look.
void make_bus(Model& m) {
  MeshBuilder& b = m.mesh;
  // Half the width and half the length: the body is centred on the origin, 2.56 wide and 12.5
  // long.
  constexpr float W = 1.28f, L = 6.25f;
  Material livery;
  livery.name = "bus_white";
  livery.base_color = rgb(220, 222, 226);
  livery.metallic = 0.3f;
  livery.roughness = 0.4f;
  const int white = m.material(livery);
  const int blue = flat(m, "bus_blue", rgb(30, 70, 160), 0.4f, 0.3f);
  b.use(white);
  b.box({-W, 0.35f, -L}, {W, 1.35f, L});
  b.box({-W, 2.55f, -L}, {W, 3.15f, L});
  b.use(blue);
  // Stands 0.01 proud of the white panels, so the two never share a plane and flicker.
  b.box({-W - 0.01f, 0.8f, -L - 0.01f}, {W + 0.01f, 1.0f, L + 0.01f}, {}, FACE_XP | FACE_XN | FACE_ZP | FACE_ZN);
  // The lit window band, with pillars, and the windscreen.
  b.use(warm_window(m));
  // Set in by 0.03 so the pillars stand out in front of it. It has no front face, as the
  // windscreen closes that end.
  b.box({-W + 0.03f, 1.35f, -L + 0.2f}, {W - 0.03f, 2.55f, L - 0.3f}, {}, FACE_XP | FACE_XN | FACE_ZN);
  b.use(glass(m));
  b.box({-W + 0.03f, 0.9f, L - 0.3f}, {W - 0.03f, 2.55f, L}, {}, FACE_ZP);
  b.use(white);
  // Pillars 0.16 wide, at z = -6.05, -4.55 and on in steps of 1.5.
  for (float z = -L + 0.2f; z < L - 0.3f; z += 1.5f) {
    b.box({-W, 1.35f, z - 0.08f}, {W, 2.55f, z + 0.08f}, {}, FACE_XP | FACE_XN);
  }
  b.box({-W, 0.9f, L - 0.3f}, {W, 2.55f, L - 0.2f}, {}, FACE_XP | FACE_XN);
  b.use(dark_metal(m));
  b.box({-W - 0.005f, 0.35f, 3.4f}, {-W + 0.05f, 2.5f, 4.5f});  // the door
  b.box({-W, 0.28f, L - 0.05f}, {W, 0.6f, L + 0.08f});
  b.box({-W, 0.28f, -L - 0.08f}, {W, 0.6f, -L + 0.05f});
  b.use(sign(m, "N7 NIGHT", {255, 170, 40}, {12, 10, 8}, 1.6f, 64, 12, 1));
  b.box({-0.9f, 2.62f, L}, {0.9f, 2.95f, L + 0.02f}, {}, FACE_ZN);
  picture(b, {-0.9f, 2.62f, L + 0.021f}, {1.8f, 0, 0}, {0, 0.33f, 0});
  for (float z : {L - 1.6f, -L + 2.0f}) {
    for (float x : {-W + 0.15f, W - 0.15f}) {
      b.use(rubber(m));
      // The centre's height equals the radius, so the tyre touches the road at y = 0. The hub
      // below is 0.02 longer, which lets its ends show.
      b.cylinder_x({x, 0.5f, z}, 0.5f, 0.3f, 12);
      b.use(metal(m));
      b.cylinder_x({x, 0.5f, z}, 0.28f, 0.32f, 8);
    }
  }
  b.use(glow(m, "headlight", {1.0f, 0.95f, 0.85f}, 1.0f, rgb(230, 230, 220)));
  // Each x is the low edge of a lamp 0.3 wide, hence the uneven offsets: the lamps span -1.18 to
  // -0.88 and 0.88 to 1.18, a mirrored pair.
  for (float x : {-W + 0.1f, W - 0.4f}) b.box({x, 0.62f, L}, {x + 0.3f, 0.82f, L + 0.03f});
  b.use(glow(m, "taillight", {1.0f, 0.05f, 0.03f}, 1.0f, rgb(140, 10, 10)));
  for (float x : {-W + 0.08f, W - 0.3f}) b.box({x, 0.7f, -L - 0.03f}, {x + 0.22f, 1.3f, -L});
}

}  // namespace

std::vector<ModelRecipe> vehicle_models() {
  return {{"taxi", make_taxi}, {"sedan", make_sedan}, {"suv", make_suv}, {"bus", make_bus}};
}

}  // namespace make_assets
