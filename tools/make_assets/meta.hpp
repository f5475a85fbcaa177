// The metadata file written beside each model: its footprint and height, its solid boxes, its
// lights and its riding features, in the model's own frame (the city turns them with the model).
#pragma once

#include <array>
#include <optional>
#include <string>
#include <vector>

namespace make_assets {

struct MetaBox {
  double x, z, hx, hz;
  double top = 99.0;  // above the model's origin
};

struct MetaLight {
  double x, y, z;
  std::array<double, 3> color{255, 190, 120};  // 0..255 per channel
  double intensity = 1.0;
  double radius = 8.0;
};

enum class RampType { Funbox, Bowl, Kicker, Ledge };

// One riding feature; which fields count depends on the type.
struct Ramp {
  RampType type;
  double x = 0, z = 0;
  double ramp = 0, h = 0, top_hx = 0, top_hz = 0;  // funbox (h also for kicker and ledge)
  double r = 0, depth = 0;                         // bowl
  double dx = 0, dz = 0, len = 0, w = 0;           // kicker
  double hx = 0, hz = 0;                           // ledge
};

Ramp funbox(double x, double z, double ramp, double h, double top_hx, double top_hz);
Ramp bowl(double x, double z, double r, double depth);
Ramp kicker(double x, double z, double dx, double dz, double len, double w, double h);
// A grindable ledge or rail of half extents hx, hz whose top is h above the ground.
Ramp ledge(double x, double z, double hx, double hz, double h);

struct Meta {
  std::optional<std::array<double, 2>> footprint;  // extent along x, then z
  std::optional<double> height;
  std::vector<MetaBox> obstacles;
  std::vector<MetaLight> lights;
  std::vector<Ramp> ramps;

  // The file text: one object with the keys in the record's order.
  std::string text() const;
};

}  // namespace make_assets
