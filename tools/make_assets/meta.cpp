/*
 * Builds the records of riding features and turns a finished Meta into its JSON text. Each factory
 * sets the type and the fields that type uses, leaving the others at zero, and text() switches on
 * the same type to write those fields back out, so a new field needs a change on both sides.
 * Object keys come out in the order they are inserted, because the ordered JSON type is used.
 */
#include "tools/make_assets/meta.hpp"

#include <cmath>

#include <nlohmann/json.hpp>

namespace make_assets {

namespace {

using Json = nlohmann::ordered_json;

// A tenth of a millimetre is plenty and keeps the numbers short.
double mm(double v) {
  // Rounds to four decimals, so 1.23456 becomes 1.2346.
  const double r = std::round(v * 10000.0) / 10000.0;
  // A tiny negative such as -0.00001 rounds to negative zero, which equals 0.0 and is swapped for
  // plain zero here; otherwise it would print as -0.0.
  return r == 0.0 ? 0.0 : r;
}

}  // namespace

Ramp funbox(double x, double z, double ramp, double h, double top_hx, double top_hz) {
  Ramp r{RampType::Funbox};
  r.x = x;
  r.z = z;
  r.ramp = ramp;
  r.h = h;
  r.top_hx = top_hx;
  r.top_hz = top_hz;
  return r;
}

Ramp bowl(double x, double z, double radius, double depth) {
  Ramp r{RampType::Bowl};
  r.x = x;
  r.z = z;
  r.r = radius;
  r.depth = depth;
  return r;
}

Ramp kicker(double x, double z, double dx, double dz, double len, double w, double h) {
  Ramp r{RampType::Kicker};
  r.x = x;
  r.z = z;
  r.dx = dx;
  r.dz = dz;
  r.len = len;
  r.w = w;
  r.h = h;
  return r;
}

Ramp ledge(double x, double z, double hx, double hz, double h) {
  Ramp r{RampType::Ledge};
  r.x = x;
  r.z = z;
  r.hx = hx;
  r.hz = hz;
  r.h = h;
  return r;
}

std::string Meta::text() const {
  Json j = Json::object();
  // An unset footprint or height leaves its key out, while the three lists below are written even
  // when empty, as [].
  if (footprint) j["footprint"] = {mm((*footprint)[0]), mm((*footprint)[1])};
  if (height) j["height"] = mm(*height);
  Json boxes = Json::array();
  for (const auto& b : obstacles) {
    boxes.push_back({{"x", mm(b.x)}, {"z", mm(b.z)}, {"hx", mm(b.hx)}, {"hz", mm(b.hz)}, {"top", mm(b.top)}});
  }
  j["obstacles"] = boxes;
  Json lights_json = Json::array();
  for (const auto& l : lights) {
    lights_json.push_back({{"x", mm(l.x)},
                           {"y", mm(l.y)},
                           {"z", mm(l.z)},
                           {"color", {mm(l.color[0]), mm(l.color[1]), mm(l.color[2])}},
                           {"intensity", mm(l.intensity)},
                           {"radius", mm(l.radius)}});
  }
  j["lights"] = lights_json;
  Json ramps_json = Json::array();
  for (const auto& r : ramps) {
    Json e;
    switch (r.type) {
      case RampType::Funbox:
        // The braces become an object because each element is a pair starting with a string; "top"
        // holds two numbers and so becomes an array.
        e = {{"type", "funbox"}, {"x", mm(r.x)},    {"z", mm(r.z)},
             {"ramp", mm(r.ramp)}, {"h", mm(r.h)}, {"top", {mm(r.top_hx), mm(r.top_hz)}}};
        break;
      case RampType::Bowl:
        e = {{"type", "bowl"}, {"x", mm(r.x)}, {"z", mm(r.z)}, {"r", mm(r.r)}, {"depth", mm(r.depth)}};
        break;
      case RampType::Kicker:
        e = {{"type", "kicker"}, {"x", mm(r.x)},     {"z", mm(r.z)}, {"dx", mm(r.dx)},
             {"dz", mm(r.dz)},   {"len", mm(r.len)}, {"w", mm(r.w)}, {"h", mm(r.h)}};
        break;
      case RampType::Ledge:
        e = {{"type", "ledge"}, {"x", mm(r.x)},   {"z", mm(r.z)},
             {"hx", mm(r.hx)},  {"hz", mm(r.hz)}, {"h", mm(r.h)}};
        break;
    }
    ramps_json.push_back(e);
  }
  j["ramps"] = ramps_json;
  return j.dump(1, '\t') + "\n";
}

}  // namespace make_assets
