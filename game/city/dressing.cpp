/*
 * Places the street furniture and buildings that the cell generator composes, adding both scene
 * nodes and the matching obstacle boxes. Random choices advance the cell's stream, so adding,
 * dropping or reordering a draw changes what is generated after it. Parked cars also read the
 * obstacles already in the cell, which makes the order of calls matter: whatever they must avoid
 * has to be added first. Seawalls make no draws and depend on split_span to leave openings.
 */
#include "game/city/dressing.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>

#include "game/city/catalog.hpp"
#include "game/city/plot.hpp"

namespace ravonta {

namespace {

constexpr float PI = std::numbers::pi_v<float>;

// This is a substring search, so "bar" is also found in a name containing "barber".
bool contains_any_word(std::string_view s, const std::string_view (&words)[8]) {
  for (std::string_view w : words)
    if (s.find(w) != std::string_view::npos) return true;
  return false;
}

// The comparisons are strict: boxes that merely share an edge do not overlap.
bool overlaps(const Obstacle& a, const Obstacle& b) {
  return a.min_x < b.max_x && b.min_x < a.max_x && a.min_z < b.max_z && b.min_z < a.max_z;
}

}  // namespace

void spawn_street_lamp(CellBuilder& b, float x, float z, float dx, float dz) {
  // The arm points along +x at yaw 0. For (0, 1) the yaw is -pi/2, which turns +x to +z; the light
  // then hangs 1.9 out along the same direction.
  spawn_catalog_model(b, "lamp", tesmo::Vector3(x, 0.0f, z), -std::atan2(dz, dx));
  const tesmo::Vector3 at(x + 1.9f * dx, 6.6f, z + 1.9f * dz);
  const NodeHandle light = spawn_point_light(b.scene, at, tesmo::Color(255, 168, 86), 2.6f, 15.0f,
                                             tesmo::Vector3(0.035f, 0.024f, 0.012f));
  // The light goes into both lists: nodes for removal on unloading, lights as a street lamp that
  // is not decorative.
  b.cell.nodes.push_back(light);
  b.cell.lights.push_back(CityLight{light, at, false});
}

void spawn_lamp_pair(CellBuilder& b, float x, float z) {
  // The two lamps stand on opposite sides, 20 apart along the avenue, with both arms pointing in
  // towards its axis.
  spawn_street_lamp(b, x - 8.7f, z + 6.0f, 1.0f, 0.0f);
  b.cell.obstacles.push_back(box_around(x - 8.7f, z + 6.0f, 0.15f, 0.15f, 7.0f, ObstacleKind::Prop));
  spawn_street_lamp(b, x + 8.7f, z + 26.0f, -1.0f, 0.0f);
  b.cell.obstacles.push_back(box_around(x + 8.7f, z + 26.0f, 0.15f, 0.15f, 7.0f, ObstacleKind::Prop));
}

void spawn_parked_cars(CellBuilder& b, bool along_z, float line, float from, float to, float facing,
                       float probability) {
  const float yaw = along_z ? (facing > 0 ? 0.0f : PI) : (facing > 0 ? PI / 2.0f : -PI / 2.0f);
  const std::vector<CarKind>& kinds = b.catalog.car_kinds;
  // s is the near end of the next car. It moves forward on each path through the loop, so the walk
  // ends at `to` or at the first car that would reach past it.
  float s = from + 1.0f + 5.0f * b.rng.next_float();
  while (s < to) {
    const float u = b.rng.next_float();
    const ObstacleKind wanted = u < 0.45f ? ObstacleKind::Sedan : u < 0.9f ? ObstacleKind::Suv : ObstacleKind::Taxi;
    auto row = std::find_if(kinds.begin(), kinds.end(), [&](const CarKind& k) { return k.kind == wanted; });
    // If the wanted kind has no row, the first one that is not a bus takes its place, so buses are
    // not parked. With no such row there is nothing to place.
    if (row == kinds.end())
      row = std::find_if(kinds.begin(), kinds.end(), [](const CarKind& k) { return k.kind != ObstacleKind::Bus; });
    if (row == kinds.end()) return;
    const float l = row->half_length, w = row->half_width;
    const float c = s + l;
    if (c + l > to) return;
    const float cx = along_z ? line : c, cz = along_z ? c : line;
    const float hx = along_z ? w : l, hz = along_z ? l : w;
    // The 0.4 margin keeps cars clear of what is already in the cell. It is smaller than the 0.7
    // gap left behind a parked car, so a car does not block its successor in the row.
    const Obstacle grown = box_around(cx, cz, hx + 0.4f, hz + 0.4f, 1.7f, row->kind);
    if (std::any_of(b.cell.obstacles.begin(), b.cell.obstacles.end(),
                    [&](const Obstacle& o) { return overlaps(grown, o); })) {
      // A blocked spot is skipped without the probability draw, so the number of draws depends on
      // the obstacles added earlier.
      s = s + 2.0f + 5.0f * b.rng.next_float();
      continue;
    }
    if (probability > b.rng.next_float()) {
      // A car whose model failed to load leaves its place empty: unseen, it would still knock
      // the rider over. Its draws are made all the same, so the rest of the cell stays as it is.
      if (row->model) {
        const NodeHandle node = spawn_model(b.scene, row->model, tesmo::Vector3(cx, 0.0f, cz), yaw);
        spawn_decal(b.scene, b.catalog.shadow_texture, node, w, l);
        b.cell.nodes.push_back(node);
        b.cell.obstacles.push_back(box_around(cx, cz, hx, hz, 1.7f, row->kind));
      }
      s = c + l + 0.7f + 1.8f * b.rng.next_float();
    } else {
      s = s + 2.0f + 5.0f * b.rng.next_float();
    }
  }
}

void spawn_shop_front(CellBuilder& b, District district, float x, float z, float dx, float dz, bool corner) {
  // The comparisons are exact, so the direction must be a unit axis vector; whatever is not
  // matched is treated as (0, 1).
  const float yaw = (dx == 1.0f && dz == 0.0f)    ? 0.0f
                    : (dx == -1.0f && dz == 0.0f) ? PI
                    : (dx == 0.0f && dz == -1.0f) ? PI / 2.0f
                                                  : -PI / 2.0f;
  const AssetCatalog& catalog = b.catalog;

  // The draw happens just for Midtown corners, since the earlier conditions short-circuit it. If
  // the chosen tower has no model, both draws are spent and the shop path follows.
  if (district == District::Midtown && corner && b.rng.next_float() < 0.7f) {
    static constexpr float FOOTPRINTS[6][2] = {{14, 18}, {16, 20}, {12, 16}, {15, 19}, {14, 14}, {13, 18}};
    const uint64_t n = b.rng.next_index(6);
    const std::string name = "tower" + std::to_string(n);
    if (catalog.model(name)) {
      const float w = FOOTPRINTS[n][0], d = FOOTPRINTS[n][1];
      // Towers of different widths keep their front 8 from the given point: w = 12 moves the
      // centre 2 forward, and 2 + 6 = 8.
      const float tx = x + dx * (8.0f - w / 2.0f), tz = z + dz * (8.0f - w / 2.0f);
      spawn_catalog_model(b, name, tesmo::Vector3(tx, 0.0f, tz), yaw);
      const float hx = dx != 0.0f ? w / 2.0f : d / 2.0f, hz = dx != 0.0f ? d / 2.0f : w / 2.0f;
      b.cell.obstacles.push_back(box_around(tx, tz, hx, hz, 90.0f, ObstacleKind::Wall));
      return;
    }
  }

  static constexpr std::string_view DOWNTOWN[8] = {"bank", "coffee", "pharmacy", "deli",
                                                   "diner", "lobby", "salad", "electronics"};
  static constexpr std::string_view MIDTOWN[8] = {"theater", "theatre", "bar", "noodle",
                                                  "pizza", "electronics", "souvenir", "diner"};
  static constexpr std::string_view OTHER[8] = {"bodega", "laundromat", "barber", "pizza",
                                                "hardware", "deli", "nail", "chicken"};
  const auto& words = district == District::Downtown ? DOWNTOWN : district == District::Midtown ? MIDTOWN : OTHER;
  const std::string* shop = nullptr;
  if (!catalog.shops.empty()) {
    std::vector<const std::string*> candidates;
    for (const std::string& name : catalog.shops)
      if (contains_any_word(name, words)) candidates.push_back(&name);
    // With matching shops, 70% of picks come from them and the others from the full list. Without
    // a match the probability draw is skipped.
    if (!candidates.empty() && b.rng.next_float() < 0.7f)
      shop = candidates[b.rng.next_index(candidates.size())];
    else
      shop = &catalog.shops[b.rng.next_index(catalog.shops.size())];
  }

  const std::vector<std::string>& style = district == District::Downtown  ? catalog.uppers_plain
                                          : district == District::Midtown ? catalog.uppers_signs
                                                                          : catalog.uppers_facades;
  const std::string* upper = nullptr;
  if (!style.empty()) {
    upper = &style[b.rng.next_index(style.size())];
  } else {
    // When the district's style has no names, the first name of the first list that has some is
    // used, without a draw.
    for (const auto* list : {&catalog.uppers_plain, &catalog.uppers_signs, &catalog.uppers_facades}) {
      if (!list->empty()) {
        upper = &list->front();
        break;
      }
    }
  }

  float top;
  if (shop) {
    place_plot_meta(b, *shop, tesmo::Vector3(x, 0.0f, z), yaw, ObstacleKind::Prop);
    const Meta* shop_meta = catalog.meta(*shop);
    const float y = shop_meta && shop_meta->height ? *shop_meta->height : 5.0f;
    // The upper floor stands on the shop's height. A shop of height 5 under an upper without a
    // height gives a top of 5 + 20 = 25.
    top = y;
    if (upper) {
      spawn_catalog_model(b, *upper, tesmo::Vector3(x, y, z), yaw);
      const Meta* upper_meta = catalog.meta(*upper);
      top = y + (upper_meta && upper_meta->height ? *upper_meta->height : 20.0f);
    }
    top = std::max(top, 5.0f);
  } else {
    const uint64_t n = b.rng.next_index(6);
    spawn_catalog_model(b, "tower" + std::to_string(n), tesmo::Vector3(x + dx, 0.0f, z + dz), yaw);
    top = 30.0f;
  }
  // The wall box is 16 deep along the facing direction and 20 wide across it.
  const float hx = dx != 0.0f ? 8.0f : 10.0f, hz = dx != 0.0f ? 10.0f : 8.0f;
  b.cell.obstacles.push_back(box_around(x, z, hx, hz, top, ObstacleKind::Wall));
}

std::vector<Span> split_span(const std::vector<Span>& spans, Span interval) {
  const auto [s, e] = interval;
  std::vector<Span> out;
  for (const auto& [a, b] : spans) {
    // Cutting (0, 100) by (40, 60) gives (0, 40) and (60, 100). Cutting it by (-5, 10) gives (0,
    // -5) and (10, 100); the first is reversed, so callers must expect negative lengths.
    if (e > a && s < b) {
      out.emplace_back(a, s);
      out.emplace_back(e, b);
    } else {
      out.emplace_back(a, b);
    }
  }
  return out;
}

void place_seawall(CellBuilder& b, float xl, float xr, float z, float yaw, bool with_gaps) {
  constexpr Span BRIDGE_GAP{-13.3f, 13.3f};
  constexpr Span TUNNEL_GAP{-120.3f, -99.7f};
  const std::vector<Span> whole{{xl, xr}};
  const std::vector<Span> spans1 = with_gaps ? split_span(whole, BRIDGE_GAP) : whole;
  const std::vector<Span> spans2 = with_gaps ? split_span(spans1, TUNNEL_GAP) : spans1;
  for (const auto& [lo, hi] : spans2) {
    // Also drops the reversed pieces split_span can return.
    if (hi - lo < 1.0f) continue;
    // Pieces are at most 40 long: a span of 41.7 becomes two of 20.85, each scaled to about 0.52
    // along its length.
    const float n = std::max(std::ceil((hi - lo) / 40.0f), 1.0f);
    const float piece = (hi - lo) / n;
    for (int i = 0; i < static_cast<int>(n); ++i)
      spawn_scaled_model(b, "seawall", tesmo::Vector3(lo + piece * (static_cast<float>(i) + 0.5f), 0.0f, z), yaw,
                         tesmo::Vector3(piece / 40.0f, 1.0f, 1.0f));
  }
  // The rail keeps on across the tunnel mouth: it stands at street level, above the tunnel.
  for (const auto& [lo, hi] : spans1)
    b.cell.obstacles.push_back(box_between(lo, z - 0.3f, hi, z + 0.3f, 1.1f, ObstacleKind::Wall));
}

}  // namespace ravonta
