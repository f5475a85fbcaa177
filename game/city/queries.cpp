/*
 * Answers position queries against the loaded cells and the traffic. cells_near turns a point into
 * a small set of cells, and the ground, contact and grind queries scan the ramps or obstacles of
 * those cells. Each query reduces what it finds to one answer: a height, the deepest contact or
 * the highest grindable box. Nothing here changes the streamer, and a cell that is not loaded
 * simply contributes nothing.
 */
#include "game/city/queries.hpp"

#include <algorithm>
#include <cmath>

#include "game/city/streamer.hpp"

namespace ravonta {

namespace {

// Eases from 0 to 1 with no slope at either end, so the tunnel's sections join without a kink. For
// example, 0.25 gives 0.0625 * 2.5 = 0.156.
float smoothstep01(float t) {
  t = std::clamp(t, 0.0f, 1.0f);
  return t * t * (3.0f - 2.0f * t);
}

// Saturating, so that points far outside the city name no cell rather than overflow.
int64_t floor_to_integer(float v) {
  // NaN and values beyond the int64 range must be caught before the cast, which is undefined for
  // them. Half the limit leaves cells_near room to add or subtract a few without overflow.
  if (std::isnan(v)) return 0;
  const float f = std::floor(v);
  if (f >= 9.2e18f) return INT64_MAX / 2;
  if (f <= -9.2e18f) return INT64_MIN / 2;
  return static_cast<int64_t>(f);
}

}  // namespace

int64_t nearest_integer(float v) {
  if (std::isnan(v)) return 0;
  const float r = std::round(v);
  if (r >= 9.2e18f) return INT64_MAX / 2;
  if (r <= -9.2e18f) return INT64_MIN / 2;
  return static_cast<int64_t>(r);
}

float tunnel_height(float z) {
  // The tunnel is symmetric about z 3016.
  const float zz = z > 3016.0f ? 6032.0f - z : z;
  // Drops to -8 over the first 40 units, then to -18 over the next 60. At z 2871 the result is -4,
  // and z 3161 mirrors to the same point. The clamp in smoothstep01 keeps it at 0 before 2851.
  if (zz < 2891.0f) return -8.0f * smoothstep01((zz - 2851.0f) / 40.0f);
  if (zz < 2951.0f) return -8.0f - 10.0f * smoothstep01((zz - 2891.0f) / 60.0f);
  return -18.0f;
}

// The pointers lead into streamer.cells, so they must not be kept past a stream_cells call, which
// may unload the cells.
std::vector<const CityCell*> cells_near(const CityStreamer& streamer, float x, float z) {
  std::vector<const CityCell*> out;
  const int64_t c = floor_to_integer((x - 13.3f) / COLUMN_PITCH);
  const int64_t r = floor_to_integer((z - 9.0f) / ROW_PITCH);
  // A 3 by 3 block plus one more cell two columns up. The order also matters to ground_height,
  // whose result depends on the sequence of the ramps.
  const CellKey keys[10] = {{c - 1, r - 1}, {c - 1, r}, {c - 1, r + 1}, {c, r - 1},     {c, r},
                            {c, r + 1},     {c + 1, r - 1}, {c + 1, r}, {c + 1, r + 1}, {c + 2, r}};
  out.reserve(10);
  for (const CellKey& key : keys)
    if (auto it = streamer.cells.find(key); it != streamer.cells.end()) out.push_back(&it->second);
  return out;
}

float ground_height(const CityStreamer& streamer, float x, float z, bool in_tunnel) {
  if (in_tunnel) return tunnel_height(z);

  const int64_t rn = nearest_integer(z / ROW_PITCH);
  const int64_t rb = floor_to_integer((z - 9.0f) / ROW_PITCH);
  const float row_z = ROW_PITCH * static_cast<float>(rn);
  // Strips around the grid lines lie at 0 and the rest at 0.11. From row 54 on they are narrower:
  // x 7 is within the column strip of half width 8, but outside the one of 6.
  const bool suburban = rb > 53 || (rn >= 54 && std::fabs(z - row_z) < 9.0f);
  const float hw = suburban ? 6.0f : 8.0f, hz = suburban ? 4.0f : 5.0f;
  const int64_t cx = std::clamp<int64_t>(nearest_integer(x / COLUMN_PITCH), FIRST_COLUMN, LAST_COLUMN);

  float base = 0.11f;
  const bool inside_walls = std::fabs(x) <= 233.3f;
  if (std::fabs(x - COLUMN_PITCH * static_cast<float>(cx)) <= hw && inside_walls && z > -9.0f &&
      (z <= 2909.0f || z >= 3123.0f || cx == 0))
    base = 0.0f;
  else if (rn >= 0 && (rn < 51 || rn > 53) && inside_walls && std::fabs(z - row_z) <= hz)
    base = 0.0f;

  float total = 0.0f;
  for (const CityCell* cell : cells_near(streamer, x, z)) {
    for (const Ramp& ramp : cell->ramps) {
      const float dx = x - ramp.x, dz = z - ramp.z;
      float v = 0.0f;
      switch (ramp.kind) {
        case RampKind::Funbox: {
          // Distances inwards from the outer edge; the smaller one sets the height on the slope.
          // With top_hx 2, ramp 1 and h 0.5, a point at dx 2.5 and dz 0 gets 0.25.
          const float ax = ramp.top_hx + ramp.ramp - std::fabs(dx), az = ramp.top_hz + ramp.ramp - std::fabs(dz);
          if (ax > 0 && az > 0) v = ramp.h * std::min(std::min(ax, az) / ramp.ramp, 1.0f);
          break;
        }
        case RampKind::Bowl: {
          const float q = (dx * dx + dz * dz) / (ramp.r * ramp.r);
          // A parabola, deepest at the centre and 0 at the rim: halfway out, a depth of 2 gives
          // -1.5.
          if (q < 1.0f) v = -ramp.depth * (1.0f - q);
          break;
        }
        case RampKind::Kicker: {
          // a runs along the ramp's direction and the cross product below measures the sideways
          // offset. Both are true distances only if (ramp.dx, ramp.dz) has unit length.
          const float a = dx * ramp.dx + dz * ramp.dz;
          if (a >= 0 && a <= ramp.len && std::fabs(dz * ramp.dx - dx * ramp.dz) <= ramp.w / 2.0f)
            v = a * ramp.h / ramp.len;
          break;
        }
      }
      // Bowls dig in; raised features keep the highest. A feature that does not reach the point
      // adds nothing: taken as a height of 0 it would fill in every bowl listed before it.
      if (v < 0) total += v;
      else if (v > 0 && v > total) total = v;
    }
  }
  // Features are measured from 0.11 and replace the base, even on a strip at 0: a total of 0.25
  // gives 0.36.
  return total != 0.0f ? total + 0.11f : base;
}

std::optional<BoxContact> circle_box_contact(tesmo::Vector2 centre, float radius, float min_x, float min_z,
                                             float max_x, float max_z) {
  const tesmo::Vector2 q(std::clamp(centre.x, min_x, max_x), std::clamp(centre.y, min_z, max_z));
  const tesmo::Vector2 d = centre - q;
  const float dist = std::sqrt(d.x * d.x + d.y * d.y);
  if (dist >= radius) return std::nullopt;
  if (dist > 0.0001f) return BoxContact{d / dist, radius - dist};
  // The centre is inside the box or on its edge, so d gives no usable direction. The nearest face
  // is taken instead, and the depth covers the way out plus the radius. On a tie the face tested
  // first stays.
  float penetration = centre.x - min_x;
  tesmo::Vector2 normal(-1, 0);
  if (const float right = max_x - centre.x; right < penetration) {
    penetration = right;
    normal = {1, 0};
  }
  if (const float bottom = centre.y - min_z; bottom < penetration) {
    penetration = bottom;
    normal = {0, -1};
  }
  if (const float top = max_z - centre.y; top < penetration) {
    penetration = top;
    normal = {0, 1};
  }
  return BoxContact{normal, radius + penetration};
}

std::optional<ObstacleHit> obstacle_contact(const CityStreamer& streamer, float x, float z, float y, float radius,
                                            uint8_t layer) {
  std::optional<ObstacleHit> best;
  const tesmo::Vector2 centre(x, z);
  auto consider = [&](float min_x, float min_z, float max_x, float max_z, ObstacleKind kind) {
    if (auto c = circle_box_contact(centre, radius, min_x, min_z, max_x, max_z); c && (!best || c->depth > best->depth))
      best = ObstacleHit{c->normal, c->depth, kind};
  };
  for (const CityCell* cell : cells_near(streamer, x, z))
    for (const Obstacle& o : cell->obstacles)
      if (o.layer == layer && o.top - 0.02f > y) consider(o.min_x, o.min_z, o.max_x, o.max_z, o.kind);
  // Side walls over the same z range as the tunnel's slopes. They belong to no cell, so they hold
  // whatever is loaded.
  if (layer != 0) {
    consider(-100.7f, 2851.0f, -99.7f, 3181.0f, ObstacleKind::Wall);
    consider(-120.3f, 2851.0f, -119.3f, 3181.0f, ObstacleKind::Wall);
  }
  for (const TrafficCar& car : streamer.traffic) {
    // Cars are not filtered by layer; only this height difference keeps those on another level
    // out.
    if (std::fabs(car.y - y) > 2.5f) continue;
    if (car.along_z)
      consider(car.lane - car.half_width, car.along - car.half_length, car.lane + car.half_width,
               car.along + car.half_length, car.kind);
    else
      consider(car.along - car.half_length, car.lane - car.half_width, car.along + car.half_length,
               car.lane + car.half_width, car.kind);
  }
  return best;
}

std::optional<GrindHit> grind_at(const CityStreamer& streamer, float x, float z, float ymin, float ymax, float reach,
                                 uint8_t layer) {
  const Obstacle* best = nullptr;
  for (const CityCell* cell : cells_near(streamer, x, z)) {
    for (const Obstacle& o : cell->obstacles) {
      if (o.layer != layer || (o.kind != ObstacleKind::Barrier && o.kind != ObstacleKind::Prop)) continue;
      // Only low, long and narrow boxes qualify. The test on position grows the box by reach on
      // each side, and among the matches the highest top wins.
      const float wx = o.max_x - o.min_x, wz = o.max_z - o.min_z;
      const float long_side = std::max(wx, wz), short_side = std::min(wx, wz);
      if (!(o.top < 1.7f && long_side >= 1.2f && short_side <= 1.4f)) continue;
      if (!(o.min_x - reach <= x && x <= o.max_x + reach && o.min_z - reach <= z && z <= o.max_z + reach)) continue;
      if (!(ymin <= o.top && o.top <= ymax)) continue;
      if (!best || o.top > best->top) best = &o;
    }
  }
  if (!best) return std::nullopt;
  const float wx = best->max_x - best->min_x, wz = best->max_z - best->min_z;
  // The order decides: a 5 by 0.4 prop is a ledge at top 0.61, but a dumpster at 1.4.
  std::string_view label = best->kind == ObstacleKind::Barrier ? "BARRIER GRIND"
                           : best->top > 1.3f                  ? "DUMPSTER GRIND"
                           : std::max(wx, wz) > 4.0f           ? "LEDGE GRIND"
                                                               : "RAIL GRIND";
  return GrindHit{label, wx > wz ? tesmo::Vector2(1, 0) : tesmo::Vector2(0, 1),
                  tesmo::Vector2((best->min_x + best->max_x) / 2.0f, (best->min_z + best->max_z) / 2.0f), best->top};
}

}  // namespace ravonta
