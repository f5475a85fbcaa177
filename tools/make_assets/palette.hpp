// The surfaces the models share (asphalt, concrete, paint, metal, glass, foliage, lit signs) and
// the small textures drawn for them. Each function adds its material to the model once and
// returns its index.
#pragma once

#include <string>
#include <string_view>

#include "tools/make_assets/mesh.hpp"
#include "tools/make_assets/model.hpp"

namespace make_assets {

// Heights of the city's ground: streets at 0, kerbs, sidewalks, plots and yards at this.
constexpr float KERB = 0.11f;

Vector4 rgb(int r, int g, int b);

// A plain surface.
int flat(Model& m, const std::string& name, Vector4 color, float roughness = 0.85f, float metallic = 0.0f);
// A surface that gives light: emissive colour (0..1 per channel) times strength.
int glow(Model& m, const std::string& name, Vector3 color, float strength = 1.0f, Vector4 base = Vector4(0.05f, 0.05f, 0.05f, 1));

int asphalt(Model& m);
int sidewalk(Model& m);
int kerb_stone(Model& m);
int concrete(Model& m);
int paint_white(Model& m);
int paint_yellow(Model& m);
int grass(Model& m);
int soil(Model& m);
int foliage(Model& m, int shade);  // shades 0..3
int bark(Model& m);
int metal(Model& m);
int dark_metal(Model& m);
int chrome(Model& m);
int rubber(Model& m);
int glass(Model& m);
int wood(Model& m);
int brick(Model& m, std::string_view tint);  // "red", "brown", "cream", "grey"
int tiles(Model& m);                          // tunnel walls
int stone(Model& m);                          // quay walls and pylons
int water(Model& m);
int warm_window(Model& m);                    // a lit window, interior light
int dark_window(Model& m);

// Lettering on a lit panel: `fg` letters on `bg`; the panel gives light with `strength`.
int sign(Model& m, const std::string& text, Rgba fg, Rgba bg, float strength, int width = 128, int height = 32,
         int scale = 2);

// A picture that lights itself: texture `tex` as both its colour and its light, times strength.
int lit_picture(Model& m, const std::string& name, int tex, float strength);

// The same lettering painted on, giving no light.
int label(Model& m, const std::string& text, Rgba fg, Rgba bg, int width = 64, int height = 16, int scale = 1);

// Repeats of facade textures. A facade module is `columns` windows wide and `rows` floors high;
// the texture covers one module.
struct FacadeStyle {
  std::string key;
  Rgba wall{120, 110, 100};
  Rgba frame{60, 60, 60};
  Rgba glass{22, 26, 34};
  int columns = 4;
  int rows = 4;
  float window_w = 0.5f;  // share of a cell
  float window_h = 0.55f;
  float lit = 0.4f;       // share of lit windows
  bool cool = false;      // office light instead of homes
  bool bricks = false;
  bool bands = false;     // glass curtain wall: continuous window bands
  uint32_t seed = 1;
};
// The material of a facade (albedo and lit windows).
int facade(Model& m, const FacadeStyle& style);

}  // namespace make_assets
