/*
 * Spawns a catalogue model and turns its metadata into content of the cell being built. Boxes and
 * ledges become obstacles, lights become scene nodes with a matching record, and bowls, funboxes
 * and kickers become ramps. Positions are rotated by the yaw and then offset by the placement,
 * while box sizes are at most swapped between the axes.
 */
#include "game/city/plot.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "game/city/catalog.hpp"
#include "game/city/queries.hpp"

namespace ravonta {

std::optional<float> json_number(const JsonValue& value, std::string_view key) {
  const JsonValue* member = value.member(key);
  if (!member) return std::nullopt;
  const std::optional<double> n = member->as_number();
  if (!n) return std::nullopt;
  return static_cast<float>(*n);
}

namespace {

// Clamps before the cast, since converting a float outside the byte range is undefined. Fractions
// are cut off: 190.9 gives 190.
uint8_t colour_byte(float c) { return static_cast<uint8_t>(std::clamp(c, 0.0f, 255.0f)); }

}  // namespace

// Empty only when the spawn fails; a model without metadata still returns its handle.
std::optional<NodeHandle> place_plot_meta(CellBuilder& b, std::string_view name, tesmo::Vector3 position, float yaw,
                                          ObstacleKind kind) {
  const std::optional<NodeHandle> handle = spawn_catalog_model(b, name, position, yaw);
  if (!handle) return std::nullopt;
  const Meta* meta = b.catalog.meta(name);
  if (!meta) return handle;

  const float s = std::sin(yaw), c = std::cos(yaw);
  // Obstacles stay axis-aligned, so an odd number of quarter turns swaps the half sizes: yaw pi/2
  // rounds to 1, and 2 by 0.5 becomes 0.5 by 2. Comparing with 0 also catches negative turns, as
  // -1 % 2 is -1.
  const bool odd = (nearest_integer(yaw / (std::numbers::pi_v<float> / 2.0f)) % 2) != 0;
  const float px = position.x, py = position.y, pz = position.z;
  auto world_x = [&](float x, float z) { return px + c * x + s * z; };
  auto world_z = [&](float x, float z) { return pz + c * z - s * x; };

  for (const MetaBox& box : meta->obstacles) {
    const float hx = odd ? box.hz : box.hx, hz = odd ? box.hx : box.hz;
    // Tests the height above the model's origin, before py is added, so a raised placement does
    // not turn low boxes into walls.
    const ObstacleKind k = box.top > 3.0f ? ObstacleKind::Wall : kind;
    b.cell.obstacles.push_back(box_around(world_x(box.x, box.z), world_z(box.x, box.z), hx, hz, box.top + py, k));
  }
  for (const MetaLight& light : meta->lights) {
    const tesmo::Vector3 p(world_x(light.x, light.z), py + light.y, world_z(light.x, light.z));
    const tesmo::Color colour(colour_byte(light.color[0]), colour_byte(light.color[1]), colour_byte(light.color[2]),
                              255);
    const NodeHandle node = spawn_point_light(b.scene, p, colour, light.intensity, light.radius, std::nullopt);
    // Listed here so that unload_cell removes the light together with the cell.
    b.cell.nodes.push_back(node);
    b.cell.lights.push_back(CityLight{node, p, true});
  }
  for (const JsonValue& entry : meta->ramps) {
    if (!entry.as_object()) continue;
    const std::optional<float> x = json_number(entry, "x"), z = json_number(entry, "z");
    const JsonValue* type_value = entry.member("type");
    const std::string* type = type_value ? type_value->as_string() : nullptr;
    // These three forms need every number they read, and an entry lacking one is skipped. A ledge
    // takes 0 instead.
    if (x && z && type && (*type == "bowl" || *type == "funbox" || *type == "kicker")) {
      const float wx = world_x(*x, *z), wz = world_z(*x, *z);
      if (*type == "bowl") {
        const auto r = json_number(entry, "r"), depth = json_number(entry, "depth");
        if (r && depth) b.cell.ramps.push_back(Ramp::bowl(wx, wz, *r, *depth));
      } else if (*type == "funbox") {
        const JsonValue* top = entry.member("top");
        const std::vector<JsonValue>* items = top ? top->as_array() : nullptr;
        const auto ramp = json_number(entry, "ramp"), h = json_number(entry, "h");
        if (items && items->size() >= 2 && (*items)[0].is_number() && (*items)[1].is_number() && ramp && h) {
          const float a = static_cast<float>(*(*items)[0].as_number());
          const float bb = static_cast<float>(*(*items)[1].as_number());
          b.cell.ramps.push_back(Ramp::funbox(wx, wz, *ramp, *h, odd ? bb : a, odd ? a : bb));
        }
      } else {
        // The direction is rotated but not offset: (1, 0) at yaw pi/2 becomes (0, -1).
        const auto dx = json_number(entry, "dx"), dz = json_number(entry, "dz"), len = json_number(entry, "len"),
                   w = json_number(entry, "w"), h = json_number(entry, "h");
        if (dx && dz && len && w && h)
          b.cell.ramps.push_back(Ramp::kicker(wx, wz, c * *dx + s * *dz, c * *dz - s * *dx, *len, *w, *h));
      }
    } else if (type && *type == "ledge") {
      const float lx = x.value_or(0.0f), lz = z.value_or(0.0f);
      const float hx0 = json_number(entry, "hx").value_or(0.0f), hz0 = json_number(entry, "hz").value_or(0.0f);
      const float hx = odd ? hz0 : hx0, hz = odd ? hx0 : hz0;
      // The 0.11 matches the base level in ground_height, so h 0.5 at py 0 gives a top of 0.61.
      const float top = py + 0.11f + json_number(entry, "h").value_or(0.0f);
      const float cx = world_x(lx, lz), cz = world_z(lx, lz);
      b.cell.obstacles.push_back(box_around(cx, cz, hx, hz, top, ObstacleKind::Prop));
    }
  }
  return handle;
}

}  // namespace ravonta
