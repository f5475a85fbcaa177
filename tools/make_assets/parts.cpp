/*
 * Builds street and yard props out of boxes, beams, frustums and blobs, asking the Model for
 * materials and putting the geometry into the MeshBuilder. The standing props push a frame at
 * their base, draw in local coordinates and pop it again, so the caller's frame is back in force
 * afterwards. Ledge blocks, pictures and windows push nothing and draw in whatever frame is
 * current. Each use() sets the material for the shapes after it, so the order of calls decides
 * what a shape is made of, and a caller must select its own material again after a prop.
 */
#include "tools/make_assets/parts.hpp"

#include <cmath>

#include <glm/gtc/matrix_transform.hpp>

namespace make_assets {

// The seed picks the leaf shade for maples and round trees, shapes the blobs and turns the pine,
// so equal arguments give an equal tree. Seed 11 gives 11 % 3 = 2, and a maple's side blob then
// takes shade (2 + 1) % 3 = 0. Sizes are multiplied by `s`, but `base` is not.
void tree(Model& m, MeshBuilder& b, Vector3 base, TreeKind kind, uint32_t seed, float s) {
  Rng rng(seed);
  const int shade = static_cast<int>(seed % 3);
  b.push_translate(base);
  switch (kind) {
    case TreeKind::Maple: {
      b.use(bark(m));
      b.frustum({0, 0, 0}, 0.22f * s, 0.13f * s, 3.4f * s, 6);
      b.beam({0, 2.6f * s, 0}, {0.9f * s, 3.9f * s, 0.5f * s}, 0.12f * s, 0.12f * s);
      b.beam({0, 2.9f * s, 0}, {-0.8f * s, 4.0f * s, -0.4f * s}, 0.11f * s, 0.11f * s);
      b.use(foliage(m, shade));
      b.blob({0, 4.9f * s, 0}, Vector3(2.3f, 1.8f, 2.2f) * s, seed, 0.16f);
      b.blob({1.0f * s, 5.8f * s, 0.6f * s}, Vector3(1.5f, 1.3f, 1.5f) * s, seed + 1, 0.16f);
      b.use(foliage(m, (shade + 1) % 3));
      b.blob({-1.1f * s, 4.4f * s, -0.6f * s}, Vector3(1.5f, 1.2f, 1.4f) * s, seed + 2, 0.18f);
      break;
    }
    case TreeKind::Pine: {
      b.use(bark(m));
      b.frustum({0, 0, 0}, 0.2f * s, 0.1f * s, 2.2f * s, 6);
      b.use(foliage(m, 2));
      const float phase = rng.unit();
      // The three skirts overlap so that no trunk shows between them: at scale 1 they span 1.4 to
      // 4.6, 3.4 to 6.4 and 5.4 to 8.4. Each is turned 0.4 further than the one below, which keeps
      // their edges from lining up.
      b.frustum({0, 1.4f * s, 0}, 2.3f * s, 0.3f * s, 3.2f * s, 7, false, true, true, phase);
      b.frustum({0, 3.4f * s, 0}, 1.8f * s, 0.2f * s, 3.0f * s, 7, false, true, true, phase + 0.4f);
      b.frustum({0, 5.4f * s, 0}, 1.25f * s, 0.0f, 3.0f * s, 7, false, true, false, phase + 0.8f);
      break;
    }
    case TreeKind::Birch: {
      b.use(flat(m, "birch_bark", rgb(205, 200, 188), 0.8f));
      b.frustum({0, 0, 0}, 0.13f * s, 0.07f * s, 5.6f * s, 6);
      b.use(flat(m, "birch_scar", rgb(40, 38, 36), 0.9f));
      for (int i = 0; i < 4; ++i) {
        const float y = (0.8f + 1.1f * i) * s;
        b.box({0.1f * s, y, -0.04f * s}, {0.135f * s, y + 0.08f * s, 0.04f * s});
      }
      b.use(foliage(m, 3));
      b.blob({0, 5.6f * s, 0}, Vector3(1.5f, 2.1f, 1.4f) * s, seed, 0.2f);
      b.blob({0.7f * s, 4.4f * s, 0.3f * s}, Vector3(1.1f, 1.2f, 1.1f) * s, seed + 1, 0.2f);
      break;
    }
    case TreeKind::Round: {
      b.use(bark(m));
      b.frustum({0, 0, 0}, 0.16f * s, 0.11f * s, 2.8f * s, 6);
      b.use(foliage(m, shade));
      b.blob({0, 4.1f * s, 0}, Vector3(1.9f, 1.7f, 1.9f) * s, seed, 0.12f);
      break;
    }
  }
  b.pop();
}

void post_lamp(Model& m, MeshBuilder& b, Vector3 base, float height) {
  b.push_translate(base);
  b.use(dark_metal(m));
  b.cylinder({0, 0, 0}, 0.12f, 0.3f, 8);
  // The foot takes the first 0.3, so the shaft is shortened by as much and ends at `height`. For
  // 3.2 the lantern then fills 3.25 to 3.7, with the cap above it.
  b.cylinder({0, 0.3f, 0}, 0.06f, height - 0.3f, 8);
  b.box({-0.16f, height, -0.16f}, {0.16f, height + 0.05f, 0.16f});
  b.frustum({0, height + 0.5f, 0}, 0.22f, 0.0f, 0.22f, 4, false, true, false, PI / 4);
  b.use(glow(m, "lantern", {1.0f, 0.78f, 0.5f}, 1.0f, rgb(230, 200, 150)));
  b.box({-0.13f, height + 0.05f, -0.13f}, {0.13f, height + 0.5f, 0.13f});
  b.pop();
}

void flood_mast(Model& m, MeshBuilder& b, Vector3 base, float height, float yaw) {
  b.push_yaw(base, yaw);
  b.use(metal(m));
  b.frustum({0, 0, 0}, 0.14f, 0.09f, height, 8);
  b.beam({0, height - 0.2f, 0}, {0.5f, height, 0}, 0.1f, 0.1f);
  b.use(dark_metal(m));
  b.box({0.4f, height - 0.1f, -0.5f}, {0.6f, height + 0.4f, 0.5f});
  b.use(glow(m, "floodlight", {0.9f, 0.95f, 1.0f}, 1.0f, rgb(220, 230, 240)));
  // The lit face sits 0.01 in front of the housing, whose front is at x = 0.6, so the two surfaces
  // do not fight for the same depth.
  b.quad({0.61f, height - 0.05f, 0.45f}, {0.61f, height - 0.05f, -0.45f}, {0.61f, height + 0.35f, -0.45f},
         {0.61f, height + 0.35f, 0.45f});
  b.pop();
}

void bench(Model& m, MeshBuilder& b, Vector3 base, float length, bool along_x) {
  // The bench is modelled along x with its back on the local -z side; the quarter turn for a bench
  // along z therefore puts the back towards -x.
  b.push_yaw(base, along_x ? 0.0f : PI / 2);
  const float h = length / 2;
  b.use(dark_metal(m));
  for (float x : {-h + 0.15f, h - 0.15f}) {
    b.box({x - 0.03f, 0, -0.22f}, {x + 0.03f, 0.42f, 0.22f});
    b.box({x - 0.03f, 0.42f, -0.25f}, {x + 0.03f, 0.85f, -0.2f});
  }
  b.use(wood(m));
  for (int i = 0; i < 3; ++i) {
    // Slats are 0.12 deep at a pitch of 0.15, leaving gaps of 0.03: -0.2 to -0.08, -0.05 to 0.07
    // and 0.1 to 0.22.
    const float z = -0.2f + 0.15f * i;
    b.box({-h, 0.42f, z}, {h, 0.45f, z + 0.12f});
  }
  b.box({-h, 0.6f, -0.27f}, {h, 0.7f, -0.23f});
  b.box({-h, 0.75f, -0.27f}, {h, 0.85f, -0.23f});
  b.pop();
}

void ledge_block(Model& m, MeshBuilder& b, Vector3 lo, Vector3 hi) {
  b.use(concrete(m));
  // The concrete stops 0.02 below the top and the steel cap fills the rest, so the finished block
  // ends exactly at hi.y. Metal stays selected on return.
  b.box(lo, {hi.x, hi.y - 0.02f, hi.z}, {0.7f, 0.7f, 0}, FACES_NO_BOTTOM);
  b.use(metal(m));
  b.box({lo.x, hi.y - 0.02f, lo.z}, hi, {}, FACES_NO_BOTTOM);
}

void grind_rail(Model& m, MeshBuilder& b, Vector3 base, float length, float h, bool along_x) {
  b.push_yaw(base, along_x ? 0.0f : PI / 2);
  b.use(metal(m));
  const float half = length / 2;
  // Posts stop at h - 0.04, inside the rail: its centre is at h - 0.035 and its radius 0.035, so
  // it spans h - 0.07 to h and its top is the grinding height.
  for (float x : {-half + 0.3f, half - 0.3f}) b.cylinder({x, 0, 0}, 0.035f, h - 0.04f, 6);
  b.use(chrome(m));
  b.cylinder_x({0, h - 0.035f, 0}, 0.035f, length, 8, true);
  b.pop();
}

void picket_fence(Model& m, MeshBuilder& b, Vector3 p0, Vector3 p1, float h) {
  const Vector3 d = p1 - p0;
  const float len = glm::length(Vector3(d.x, 0, d.z));
  // Returning before push_yaw keeps the frame stack balanced, and a run this short has no useful
  // direction to turn to.
  if (len < 0.2f) return;
  // A positive yaw turns +x towards -z, hence the minus sign: a fence running towards +z needs -PI
  // / 2.
  const float yaw = -std::atan2(d.z, d.x);
  b.push_yaw(p0, yaw);
  b.use(flat(m, "fence_white", rgb(225, 222, 212), 0.8f));
  b.box({0, h * 0.3f, -0.05f}, {len, h * 0.3f + 0.07f, -0.02f});
  b.box({0, h * 0.75f, -0.05f}, {len, h * 0.75f + 0.07f, -0.02f});
  // Pickets are thin: only their faces to either side are drawn.
  const int n = std::max(2, static_cast<int>(len / 0.3f));
  // Both ends get a picket, so n gaps take n + 1 pickets. A length of 9.225 gives n = 30, a
  // spacing of 0.3075 and 31 pickets.
  for (int i = 0; i <= n; ++i) {
    const float x = len * static_cast<float>(i) / static_cast<float>(n);
    b.box({x - 0.045f, 0, -0.02f}, {x + 0.045f, h, 0.0f}, {}, FACE_ZP | FACE_ZN);
  }
  b.pop();
}

void car_body(Model& m, MeshBuilder& b, Vector3 origin, const CarShape& s) {
  const float W = s.half_width;
  const float L = s.half_length;
  const float c = 0.24f;
  b.push_translate(origin);
  // Lower body.
  Material paint;
  // The name is made from the colour so that cars of different paints in one model ask for
  // differently named materials.
  paint.name = "paint_" + std::to_string(static_cast<int>(s.paint.x * 255)) + "_" +
               std::to_string(static_cast<int>(s.paint.y * 255)) + "_" + std::to_string(static_cast<int>(s.paint.z * 255));
  paint.base_color = s.paint;
  paint.metallic = 0.5f;
  paint.roughness = 0.35f;
  const int paint_mat = m.material(paint);
  b.use(paint_mat);
  // Profile points are (z, y), pushed out across the width by prism_x. The front is at +L, where
  // the nose drops 0.14 below the belt line, so `belt` must stay well above the 0.24 ground
  // clearance.
  const Vector2 lower[] = {{-L, c}, {L, c}, {L, s.belt - 0.14f}, {L - 0.3f, s.belt}, {-L + 0.22f, s.belt},
                           {-L, s.belt - 0.1f}};
  b.prism_x(lower, -W, W);
  // Cabin: glass, with a painted roof and pillars.
  const float z_front = L - s.hood;
  const float z_back = -L + s.trunk;
  const float rise = s.height - s.belt;
  // The rakes lean the screens inwards as the cabin rises. With height 1.42, belt 0.92, half
  // length 2.35, hood 1.2 and trunk 1.0, the glass runs from z = -1.35 to 1.15 at the belt and
  // from -0.975 to 0.625 at the roof. Hood, trunk and rakes together must stay shorter than the
  // car.
  const float rake_f = s.boxy ? 0.25f * rise : 1.05f * rise;
  const float rake_b = s.boxy ? 0.1f * rise : 0.75f * rise;
  const Vector2 cabin[] = {{z_back, s.belt}, {z_front, s.belt}, {z_front - rake_f, s.height},
                           {z_back + rake_b, s.height}};
  b.use(glass(m));
  b.prism_x(cabin, -W + 0.08f, W - 0.08f, false);
  b.use(paint_mat);
  b.box({-W + 0.1f, s.height - 0.01f, z_back + rake_b}, {W - 0.1f, s.height + 0.05f, z_front - rake_f});
  const float zmid = (z_front - rake_f + z_back + rake_b) / 2;
  // Each pillar stands 0.01 proud of the glass, which ends at W - 0.08, so it shows from outside.
  for (float x : {-W + 0.07f, W - 0.1f}) b.box({x, s.belt, zmid - 0.06f}, {x + 0.03f, s.height, zmid + 0.06f});
  // Bumpers and grille.
  b.use(dark_metal(m));
  b.box({-W + 0.02f, c - 0.02f, L - 0.02f}, {W - 0.02f, c + 0.2f, L + 0.06f});
  b.box({-W + 0.02f, c - 0.02f, -L - 0.06f}, {W - 0.02f, c + 0.2f, -L + 0.02f});
  b.box({-W * 0.45f, c + 0.22f, L - 0.01f}, {W * 0.45f, s.belt - 0.2f, L + 0.01f});
  // Wheels.
  const float zf = L - std::max(0.75f, s.hood * 0.75f);
  const float zr = -L + std::max(0.75f, s.trunk * 0.85f);
  for (float z : {zf, zr}) {
    for (float x : {-W + 0.13f, W - 0.13f}) {
      b.use(rubber(m));
      b.cylinder_x({x, s.wheel_r, z}, s.wheel_r, 0.24f, 10);
      b.use(metal(m));
      // The hub is 0.02 wider than the tyre, so it shows on both sides.
      b.cylinder_x({x, s.wheel_r, z}, s.wheel_r * 0.55f, 0.26f, 8);
    }
  }
  // Lights.
  b.use(glow(m, "headlight", {1.0f, 0.95f, 0.85f}, 1.0f, rgb(230, 230, 220)));
  for (float x : {-W + 0.12f, W - 0.42f}) b.box({x, s.belt - 0.24f, L - 0.04f}, {x + 0.3f, s.belt - 0.1f, L + 0.02f});
  b.use(glow(m, "taillight", {1.0f, 0.05f, 0.03f}, 1.0f, rgb(140, 10, 10)));
  for (float x : {-W + 0.08f, W - 0.36f}) {
    b.box({x, s.belt - 0.24f, -L - 0.02f}, {x + 0.28f, s.belt - 0.08f, -L + 0.04f});
  }
  b.pop();
}

void picture(MeshBuilder& b, Vector3 origin, Vector3 right, Vector3 up) {
  // The v coordinate runs downwards, so the lower corners get v = 1 and the picture stands
  // upright.
  b.quad(origin, origin + right, origin + right + up, origin + up, Vector2(0, 1), Vector2(1, 1), Vector2(1, 0),
         Vector2(0, 0));
}

void window_xp(Model& m, MeshBuilder& b, float x, float y0, float y1, float z0, float z1, bool lit) {
  // A frame slab behind, the glass in front of it, and a glazing bar across.
  const float f = 0.07f;
  b.use(flat(m, "window_frame", rgb(210, 205, 195), 0.7f));
  // Depths are stacked to keep the layers apart: frame front at x + 0.05, glass at 0.055, bar at
  // 0.07. The frame's back lies on the wall and is left out, and it reaches 0.07 beyond the
  // opening on each side.
  b.box({x, y0 - f, z0 - f}, {x + 0.05f, y1 + f, z1 + f}, {}, FACES_ALL & ~FACE_XN);
  b.box({x + 0.06f, y0 + (y1 - y0) * 0.48f, z0}, {x + 0.07f, y0 + (y1 - y0) * 0.52f, z1}, {}, FACE_XP);
  b.use(lit ? warm_window(m) : dark_window(m));
  b.quad({x + 0.055f, y0, z1}, {x + 0.055f, y0, z0}, {x + 0.055f, y1, z0}, {x + 0.055f, y1, z1});
}

}  // namespace make_assets
