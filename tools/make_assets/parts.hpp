// Pieces several models are built from: trees, lamp posts, benches, fences, car bodies and
// windows. Each draws into the model's builder at a place in the model's frame.
#pragma once

#include <string>

#include "tools/make_assets/palette.hpp"

namespace make_assets {

enum class TreeKind { Maple, Pine, Birch, Round };
// A tree standing at `base`; `scale` 1 is 7 to 9 m tall.
void tree(Model& m, MeshBuilder& b, Vector3 base, TreeKind kind, uint32_t seed, float scale = 1.0f);

// A park or lot lamp: a post of `height` with a lit lantern on top.
void post_lamp(Model& m, MeshBuilder& b, Vector3 base, float height);
// A floodlight mast whose lamp head faces `yaw` (0 faces +x).
void flood_mast(Model& m, MeshBuilder& b, Vector3 base, float height, float yaw);

// A bench along x (`along_x`) or z, seat top 0.45 above `base`, `length` long.
void bench(Model& m, MeshBuilder& b, Vector3 base, float length, bool along_x);
// A concrete ledge block with a steel edge, from lo to hi.
void ledge_block(Model& m, MeshBuilder& b, Vector3 lo, Vector3 hi);
// A round grind rail between two posts, along x or z, its top `h` above `base`.
void grind_rail(Model& m, MeshBuilder& b, Vector3 base, float length, float h, bool along_x);
// A picket fence from p0 to p1 (level), `h` high.
void picket_fence(Model& m, MeshBuilder& b, Vector3 p0, Vector3 p1, float h);

struct CarShape {
  float half_width;
  float half_length;
  float height;      // roof
  float belt;        // top of the lower body
  float hood;        // length of the bonnet
  float trunk;       // length of the boot
  float wheel_r;
  Vector4 paint;
  bool boxy = false;  // van, SUV or bus: upright cabin
};
// A car facing +z on the ground at `origin`: body, cabin glass, wheels, and lit head and tail
// lights.
void car_body(Model& m, MeshBuilder& b, Vector3 origin, const CarShape& shape);

// A picture quad (a sign face): corners origin, +right, +right+up, +up, facing right x up, the
// whole texture on it the right way round.
void picture(MeshBuilder& b, Vector3 origin, Vector3 right, Vector3 up);

// A rectangular window in a wall facing +x at x (rows of glass with a frame), lit or dark.
void window_xp(Model& m, MeshBuilder& b, float x, float y0, float y1, float z0, float z1, bool lit);

}  // namespace make_assets
