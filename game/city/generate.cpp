// One city cell from the seed, its column and its row. Every random value comes from the cell's
// main stream in the order written here, so the same key always gives the same cell.
#include <cmath>
#include <numbers>
#include <string>

#include "game/city/catalog.hpp"
#include "game/city/dressing.hpp"
#include "game/city/plot.hpp"
#include "game/city/queries.hpp"
#include "game/city/streamer.hpp"
#include "scene/scene_record.hpp"

namespace ravonta {

namespace {

constexpr float GENERATE_PI = std::numbers::pi_v<float>;

// The size must stay at eight to match the next_bits(7) index in city_avenue.
constexpr tesmo::Color NEON[8] = {{255, 30, 150}, {40, 110, 255}, {255, 40, 200}, {30, 170, 255},
                                  {255, 200, 120}, {150, 60, 255}, {255, 60, 60},  {230, 235, 255}};

// The coordinates the generators share: x0 is the avenue's axis, z0 the cross street's, and the
// block spans xa to xb from zc on, with xm halfway. The members after z0 are computed from x0 and
// z0, so these two must stay declared first.
struct Site {
  int64_t column, row;
  float x0, z0, zc, xa, xb, xm;
  explicit Site(int64_t c, int64_t r)
      : column(c),
        row(r),
        x0(cell_x0(c)),
        z0(cell_z0(r)),
        zc(z0 + 9.0f),
        xa(x0 + 13.3f),
        xb(x0 + 96.7f),
        xm(x0 + 55.0f) {}
  // The avenues of columns 1 and -2 run south, the others north.
  float avenue_dir() const { return (column == 1 || column == -2) ? -1.0f : 1.0f; }
  bool even_row() const { return row % 2 == 0; }
};

tesmo::Vector3 at(float x, float y, float z) { return tesmo::Vector3(x, y, z); }

void add_box(CellBuilder& b, float x, float z, float hx, float hz, float top, ObstacleKind kind) {
  b.cell.obstacles.push_back(box_around(x, z, hx, hz, top, kind));
}

// Rows from 54 on get a plain crossing without signals. The phase is derived from the seed and the
// cell's key, not from the main stream, so this makes no draws.
void crossing(CellBuilder& b, const Site& s, uint64_t seed) {
  if (s.row >= 54) {
    spawn_catalog_model(b, "sub_inter", at(s.x0, 0, s.z0), 0);
    return;
  }
  spawn_catalog_model(b, "inter", at(s.x0, 0, s.z0), 0);
  const float phase = signal_phase(seed, s.column, s.row);
  // sx follows the avenue's direction and sz the cross street's, as in avenue_dir and
  // cross_street; a change to one must be made in the other. In column 0, row 1 both are 1: one
  // signal stands at (x0 - 8.9, z0 - 6) with yaw 0, the other at (x0 + 8.9, z0 + 6) with yaw pi/2.
  const float sx = (s.column == 1 || s.column == -2) ? -1.0f : 1.0f;
  const float sz = s.row % 2 != 0 ? 1.0f : -1.0f;
  struct Signal {
    float x, z, yaw;
    bool along_z;
  };
  const Signal signals[2] = {{s.x0 - 8.9f * sx, s.z0 - 6.0f * sx, sx > 0 ? 0.0f : GENERATE_PI, true},
                             {s.x0 + 8.9f * sz, s.z0 + 6.0f * sz, sz > 0 ? GENERATE_PI / 2.0f : -GENERATE_PI / 2.0f, false}};
  for (const Signal& signal : signals) {
    const std::optional<NodeHandle> node = spawn_catalog_model(b, "signal", at(signal.x, 0, signal.z), signal.yaw);
    if (!node) continue;
    // A child the model lacks becomes a none handle, and the signal is still recorded.
    auto child = [&](std::string_view name) {
      auto found = b.scene.graph.find_by_name(*node, name);
      return found ? found->handle : NodeHandle::none();
    };
    b.cell.signals.push_back(TrafficSignal{child("signal_red"), child("signal_green"), phase, signal.along_z});
    add_box(b, signal.x, signal.z, 0.2f, 0.2f, 6.0f, ObstacleKind::Prop);
  }
}

void cone(CellBuilder& b, float x, float z) {
  // The box depends on the model, so a missing cone leaves nothing to hit.
  if (spawn_catalog_model(b, "cone", at(x, 0, z), 0)) add_box(b, x, z, 0.22f, 0.22f, 0.72f, ObstacleKind::Cone);
}

void slice_row(CellBuilder& b, float x, float y, float z, float step_x, float step_z, int count) {
  for (int k = 0; k < count; ++k)
    spawn_slice(b, at(x + step_x * static_cast<float>(k), y, z + step_z * static_cast<float>(k)));
}

// Dresses one 40-long stretch of avenue. The random items come from one stream, so their order
// here is part of the result, and the parked cars come last because they look for free space among
// the boxes.
void city_avenue(CellBuilder& b, const Site& s) {
  const District d = district_of_row(s.row);
  spawn_catalog_model(b, "street", at(s.x0, 0, s.zc + 20), 0);
  b.cell.lanes.push_back(TrafficLane{{-2, 2, 6}, 3, 12, s.x0, s.zc, s.zc + 40, s.avenue_dir(), true});
  spawn_lamp_pair(b, s.x0, s.zc);
  for (const float side : {-1.0f, 1.0f}) {
    // Midtown has neon on both sides without a draw here, Downtown draws once for each side, and
    // the other districts go straight past.
    if (d == District::Midtown || (d == District::Downtown && b.rng.next_float() < 0.3f)) {
      for (int i = 0; i < 2; ++i) {
        const tesmo::Color colour = NEON[b.rng.next_bits(7)];
        // Positions are drawn into locals one statement at a time, because C++ does not fix the
        // order in which function arguments are evaluated.
        const float z = s.zc + 3 + 34 * b.rng.next_float();
        const float y = 5.5f + 3 * b.rng.next_float();
        const tesmo::Vector3 p = at(s.x0 + 10.2f * side, y, z);
        const NodeHandle light = spawn_point_light(b.scene, p, colour, 2.3f, 15.0f, std::nullopt);
        b.cell.nodes.push_back(light);
        b.cell.lights.push_back(CityLight{light, p, true});
      }
    }
    if (b.rng.next_float() < 0.6f) {
      const float z = s.zc + 3 + 34 * b.rng.next_float();
      const float x = s.x0 + 9.2f * side;
      if (spawn_catalog_model(b, "hydrant", at(x, 0.11f, z), 0)) add_box(b, x, z, 0.25f, 0.25f, 0.91f, ObstacleKind::Prop);
    }
  }
  // Row 0 keeps its roadway free of barriers, loose cones and slices.
  if (s.row != 0) {
    if (b.rng.next_float() < 0.3f) {
      const float side = b.rng.next_float() < 0.5f ? -1.0f : 1.0f;
      const float zb = s.zc + 4 + 8 * b.rng.next_float();
      // The three cones taper from 7 to 5 off the axis, leading to the barrier line at 4.
      cone(b, s.x0 + 7 * side, zb - 6);
      cone(b, s.x0 + 6 * side, zb - 4);
      cone(b, s.x0 + 5 * side, zb - 2);
      const uint64_t n = 3 + b.rng.next_index(7);
      const float x = s.x0 + 4 * side;
      for (uint64_t i = 0; i < n; ++i) {
        // A box 2.4 long every 2.45 leaves gaps of 0.05, so the 3 to 9 barriers form a nearly
        // closed line.
        const float z = zb + 1.2f + 2.45f * static_cast<float>(i);
        if (std::optional<NodeHandle> barrier = spawn_catalog_model(b, "barrier", at(x, 0, z), GENERATE_PI / 2.0f)) {
          // The decal is sized in the barrier's own frame, long along x, while the box below is in
          // world axes after the quarter turn and so is long along z.
          spawn_decal(b.scene, b.catalog.shadow_texture, *barrier, 1.15f, 0.2f);
          add_box(b, x, z, 0.25f, 1.2f, 0.96f, ObstacleKind::Barrier);
        }
      }
      // This is the middle of the line: five barriers have centres from zb + 1.2 to zb + 11.0, and
      // 1.22 * 5 = 6.1 is halfway. The slices hang across it at 1.8, above the barrier tops at
      // 0.96.
      const float z = zb + 1.22f * static_cast<float>(n);
      slice_row(b, x - 0.8f, 1.8f, z, 0.8f, 0, 3);
    }
    static constexpr float LANE_DX[3] = {-4, 0, 4};
    // Loose cones get more frequent with the row: row 10 gives m = 0, row 20 gives 1, and from row
    // 30 on it is 2, for at most 1, 2 or 3 cones.
    const uint64_t m = static_cast<uint64_t>(2.0f * std::min(static_cast<float>(s.row) / 30.0f, 1.0f));
    const uint64_t count = b.rng.next_index(2 + m);
    for (uint64_t i = 0; i < count; ++i) {
      const float dx = LANE_DX[b.rng.next_index(3)];
      const float z = s.zc + 3 + 34 * b.rng.next_float();
      cone(b, s.x0 + dx, z);
    }
    if (b.rng.next_float() < 0.6f) {
      const float dx = LANE_DX[b.rng.next_index(3)];
      const float z = s.zc + 4 + 16 * b.rng.next_float();
      slice_row(b, s.x0 + dx, 0.9f, z, 0, 3, 5);
    }
  }
  // The cars face the way the avenue runs, and Midtown kerbs are filled more thinly.
  spawn_parked_cars(b, true, s.x0 - 6.6f, s.zc + 1, s.zc + 39, s.avenue_dir(), d == District::Midtown ? 0.45f : 0.8f);
}

// A tree from the catalogue's list at (x, 0.11, z); its trunk blocks even when the model failed.
void tree(CellBuilder& b, const std::string& name, float x, float z, float yaw) {
  if (const ModelResource* model = b.catalog.model(name))
    b.cell.nodes.push_back(spawn_model(b.scene, *model, at(x, 0.11f, z), yaw));
  add_box(b, x, z, 0.35f, 0.35f, 30.0f, ObstacleKind::Tree);
}

void suburban_avenue(CellBuilder& b, const Site& s) {
  spawn_catalog_model(b, "sub_ave", at(s.x0, 0, s.zc + 20), 0);
  // Two lanes with opposite directions, one on each side of the axis; the cars parked beside each
  // face the same way as its traffic.
  b.cell.lanes.push_back(TrafficLane{{-3}, 12, 40, s.x0, s.zc, s.zc + 40, 1, true});
  b.cell.lanes.push_back(TrafficLane{{3}, 12, 40, s.x0, s.zc, s.zc + 40, -1, true});
  spawn_parked_cars(b, true, s.x0 - 5, s.zc + 2, s.zc + 38, 1, 0.25f);
  spawn_parked_cars(b, true, s.x0 + 5, s.zc + 2, s.zc + 38, -1, 0.25f);
  const std::vector<std::string>& trees = b.catalog.trees;
  for (const float side : {-1.0f, 1.0f}) {
    spawn_street_lamp(b, s.x0 + 7 * side, side < 0 ? s.zc + 8 : s.zc + 28, -side, 0);
    const uint64_t n = b.rng.next_index(3);
    for (uint64_t i = 0; i < n; ++i) {
      // Without tree names the loop stops before drawing, though the count above has already used
      // one draw.
      if (trees.empty()) break;
      const float u = b.rng.next_float();
      const std::string& name = trees[b.rng.next_index(trees.size())];
      const float yaw = 2 * GENERATE_PI * b.rng.next_float();
      // Each tree has its own stretch: the first lands 4 to 10 past zc, the second 18 to 24, so
      // they cannot coincide.
      tree(b, name, s.x0 + 7.8f * side, s.zc + 4 + 14 * static_cast<float>(i) + 6 * u, yaw);
    }
  }
}

// Dresses the street along x between two avenues. City rows get one lane whose direction
// alternates with the row, and the suburbs get two opposite ones.
void cross_street(CellBuilder& b, const Site& s) {
  const bool suburbs = s.row >= 54;
  spawn_catalog_model(b, suburbs ? "sub_street" : "street_x", at(s.xm, 0, s.z0), 0);
  const float dir = s.even_row() ? -1.0f : 1.0f;
  if (suburbs) {
    b.cell.lanes.push_back(TrafficLane{{-2}, 20, 60, s.z0, s.xa, s.xb, 1, false});
    b.cell.lanes.push_back(TrafficLane{{2}, 20, 60, s.z0, s.xa, s.xb, -1, false});
  } else {
    b.cell.lanes.push_back(TrafficLane{{-2.5f}, 6, 22, s.z0, s.xa, s.xb, dir, false});
  }
  const float w = suburbs ? 4.7f : 5.7f;
  // The lamps stand at a quarter and three quarters of the block, on opposite sides, with their
  // arms reaching over the street.
  const float x1 = s.xa + 0.25f * (s.xb - s.xa), x2 = s.xa + 0.75f * (s.xb - s.xa);
  spawn_street_lamp(b, x1, s.z0 - w, 0, 1);
  add_box(b, x1, s.z0 - w, 0.15f, 0.15f, 7, ObstacleKind::Prop);
  spawn_street_lamp(b, x2, s.z0 + w, 0, -1);
  add_box(b, x2, s.z0 + w, 0.15f, 0.15f, 7, ObstacleKind::Prop);
  if (suburbs) {
    const std::vector<std::string>& trees = b.catalog.trees;
    for (const float side : {-1.0f, 1.0f}) {
      for (int i = 0; i < 4; ++i) {
        // A skipped slot uses one draw and a planted one four, so the 0.4 also shifts everything
        // drawn afterwards.
        if (trees.empty() || b.rng.next_float() < 0.4f) continue;
        const std::string& name = trees[b.rng.next_index(trees.size())];
        const float x = s.xa + 8 + 20 * static_cast<float>(i) + 6 * b.rng.next_float();
        const float yaw = 2 * GENERATE_PI * b.rng.next_float();
        tree(b, name, x, s.z0 + 5.1f * side, yaw);
      }
    }
    // Parked cars and slices below are for city rows.
    return;
  }
  // The kerb is filled in two halves that leave 8 free around xm, where city_block puts the alley.
  spawn_parked_cars(b, false, s.z0 + 3.7f, s.xa + 1.5f, s.xm - 4, dir, 0.85f);
  spawn_parked_cars(b, false, s.z0 + 3.7f, s.xm + 4, s.xb - 1.5f, dir, 0.85f);
  if (s.row != 0 && b.rng.next_float() < 0.5f) {
    static constexpr float DZ[2] = {-2.5f, 0};
    // Picks between the lane's offset of -2.5 and the middle of the street.
    const float dz = DZ[b.rng.next_bits(1)];
    const float x = s.xa + 10 + 45 * b.rng.next_float();
    slice_row(b, x, 0.9f, s.z0 + dz, 3, 0, 5);
  }
}

// Fills a city block with eight building fronts around an alley. The fronts come first, and their
// order in the table fixes which draws each one gets.
void city_block(CellBuilder& b, const Site& s, uint64_t seed) {
  const District d = district_of_row(s.row);
  struct Front {
    float x, z, dx, dz;
    bool corner;
  };
  // The centres line the walls up with the block's edges: a front towards an avenue is 8 deep on
  // each side of its centre, so 21.3 - 8 = 13.3 meets xa and 88.7 + 8 = 96.7 meets xb. Those four
  // count as corners, which in Midtown may become towers.
  const Front fronts[8] = {{s.x0 + 21.3f, s.zc + 10, -1, 0, true},  {s.x0 + 21.3f, s.zc + 30, -1, 0, true},
                           {s.x0 + 88.7f, s.zc + 10, 1, 0, true},   {s.x0 + 88.7f, s.zc + 30, 1, 0, true},
                           {s.x0 + 40.65f, s.zc + 8, 0, -1, false}, {s.x0 + 40.65f, s.zc + 32, 0, 1, false},
                           {s.x0 + 69.35f, s.zc + 8, 0, -1, false}, {s.x0 + 69.35f, s.zc + 32, 0, 1, false}};
  for (const Front& f : fronts) spawn_shop_front(b, d, f.x, f.z, f.dx, f.dz, f.corner);

  spawn_catalog_model(b, "alley", at(s.xm, 0, s.zc + 20), 0);
  // The hash has its own salt and leaves the main stream alone. Setting the lowest bit makes the
  // last digit odd, so a 1 is one of five outcomes: a hash ending in 0 or 1 gives a fence.
  if ((cell_hash(seed, s.column, s.row, SALT_ALLEY_FENCE) | 1) % 10 == 1 &&
      spawn_catalog_model(b, "alley_fence", at(s.xm, 0.11f, s.zc + 20), 0))
    add_box(b, s.xm, s.zc + 20, 3, 0.15f, 2.4f, ObstacleKind::Wall);
  const uint64_t items = 1 + b.rng.next_index(3);
  for (uint64_t i = 0; i < items; ++i) {
    const float side = b.rng.next_float() < 0.5f ? -1.0f : 1.0f;
    const float z = s.zc + 6 + 28 * b.rng.next_float();
    if (b.rng.next_float() < 0.6f) {
      const float x = s.xm + 2 * side;
      // The dumpster on the +x side is turned round, so the two sides mirror each other.
      if (spawn_catalog_model(b, "dumpster", at(x, 0.11f, z), side > 0 ? GENERATE_PI : 0.0f))
        add_box(b, x, z, 0.65f, 1.0f, 1.51f, ObstacleKind::Prop);
    } else {
      const float yaw = 6 * b.rng.next_float();
      const float x = s.xm + 2.1f * side;
      if (spawn_catalog_model(b, "trash_bags", at(x, 0.11f, z), yaw)) {
        // The box cannot turn with the bags, so it takes the nearest quarter turn. A yaw of 2 is
        // 1.27 quarter turns, rounds to 1, is odd and swaps the extents; a yaw of 3 rounds to 2
        // and keeps them.
        const bool even = nearest_integer(yaw / (GENERATE_PI / 2.0f)) % 2 == 0;
        add_box(b, x, z, even ? 0.6f : 0.45f, even ? 0.45f : 0.6f, 0.71f, ObstacleKind::Prop);
      }
    }
  }
  const float z = s.zc + 8 + 24 * b.rng.next_float();
  const tesmo::Vector3 p = at(s.xm, 4.2f, z);
  const NodeHandle light = spawn_point_light(b.scene, p, tesmo::Color(255, 190, 120), 1.4f, 9.0f, std::nullopt);
  b.cell.nodes.push_back(light);
  b.cell.lights.push_back(CityLight{light, p, true});
  if (b.rng.next_float() < 0.6f) {
    const float zs = s.zc + 6 + 14 * b.rng.next_float();
    slice_row(b, s.xm, 0.9f, zs, 0, 3, 4);
  }
}

// Two rows of four plots with opposite yaws. Each slot is 20.85 wide, a quarter of the block's
// 83.4. An empty plot list makes no draws.
void houses(CellBuilder& b, const Site& s) {
  const std::vector<std::string>& plots = b.catalog.plots;
  if (plots.empty()) return;
  for (int i = 0; i < 4; ++i) {
    const float x = s.xa + 20.85f * (static_cast<float>(i) + 0.5f);
    place_plot_meta(b, plots[b.rng.next_index(plots.size())], at(x, 0, s.zc + 10), GENERATE_PI / 2.0f, ObstacleKind::Prop);
    place_plot_meta(b, plots[b.rng.next_index(plots.size())], at(x, 0, s.zc + 30), -GENERATE_PI / 2.0f, ObstacleKind::Prop);
  }
}

void suburban_plot(CellBuilder& b, const Site& s, uint64_t seed) {
  const float cx = s.xm, cz = s.zc + 20;
  std::string_view plot;
  // These two cells have a skatepark for whatever seed.
  if ((s.column == 0 && s.row == 54) || (s.column == -1 && s.row == 55)) {
    plot = "skatepark";
  } else {
    // With the lowest bit set, v is one of the 50 odd values from 1 to 99. Five of them (1 to 9)
    // give the playground, then four, three, four and three give the next kinds, and the 31 values
    // from 39 up leave the name empty, which means houses.
    const uint64_t v = (cell_hash(seed, s.column, s.row, SALT_SUBURBAN_PLOT) | 1) % 100;
    plot = v <= 9 ? "park_playground" : v < 18 ? "skatepark" : v < 25 ? "park_court" : v < 33 ? "stripmall"
           : v < 38 ? "gas_station" : "";
  }
  // Houses also stand in when the chosen plot could not be placed, so the block is not left bare
  // for that reason.
  if (plot.empty() || !place_plot_meta(b, plot, at(cx, 0, cz), 0, ObstacleKind::Prop)) {
    houses(b, s);
    return;
  }
  if (plot != "skatepark") return;
  // The fixed ramps are added only if the cell has none by now, which avoids a second set on the
  // same ground.
  if (b.cell.ramps.empty()) {
    b.cell.ramps.push_back(Ramp::funbox(cx, cz, 3, 1, 9, 4));
    b.cell.ramps.push_back(Ramp::bowl(cx + 27, cz, 7, 2.2f));
    b.cell.ramps.push_back(Ramp::kicker(cx - 17, cz - 10, -1, 0, 4, 3, 1.2f));
    b.cell.ramps.push_back(Ramp::kicker(cx - 17, cz + 10, -1, 0, 4, 3, 1.2f));
    b.cell.ramps.push_back(Ramp::kicker(cx + 12, cz - 12, 1, 0, 4, 3, 1.2f));
    b.cell.ramps.push_back(Ramp::kicker(cx + 12, cz + 12, 1, 0, 4, 3, 1.2f));
  }
  // Five slices from cx - 6 to cx + 6 hang over the funbox, whose flat top is at height 1; the
  // single one below marks the bowl's centre.
  slice_row(b, cx - 6, 2.3f, cz, 3, 0, 5);
  spawn_slice(b, at(cx + 27, 0, cz));
}

// Closes the city on its outer side in columns -2 and 2: a tall wall, then buildings facing back
// to the avenue. Multiplying by side mirrors the coordinates, and box_between puts the swapped
// corners in order.
void city_edge(CellBuilder& b, const Site& s) {
  const float side = s.column == 2 ? 1.0f : -1.0f;
  b.cell.obstacles.push_back(
      box_between(251.3f * side, s.z0 - 30, 253.3f * side, s.z0 + 30, 99, ObstacleKind::Wall));
  // Rows 51 to 53 leave this list empty, so they get the boundary wall alone.
  std::vector<float> places;
  if (s.row <= 49 || s.row >= 54) places = {s.zc + 10, s.zc + 30, s.z0};
  else if (s.row == 50) places = {s.z0};
  const District d = district_of_row(s.row);
  const std::vector<std::string>& plots = b.catalog.plots;
  for (const float z : places) {
    if (s.row >= 54) {
      if (!plots.empty())
        spawn_scaled_model(b, plots[b.rng.next_index(plots.size())], at(s.x0 + 23.3f * side, 0, z),
                           side > 0 ? GENERATE_PI : 0.0f, tesmo::Vector3(1, 1, 0.96f));
    } else {
      spawn_shop_front(b, d, s.x0 + 21.3f * side, z, -side, 0, true);
    }
    // This box is added for each place, whether or not a building model was spawned there.
    b.cell.obstacles.push_back(
        box_between(s.x0 + 11.3f * side, z - 10, s.x0 + 33.3f * side, z + 10, 8, ObstacleKind::Wall));
  }
}

// Replaces the avenue in column -1 on both sides of the river, with low walls along the open cut.
void tunnel_cut(CellBuilder& b, const Site& s) {
  if (s.row == 49) spawn_catalog_model(b, "tunnel_cut", at(s.x0, 0, 2851), 0);
  else spawn_catalog_model(b, "tunnel_cut", at(s.x0, 0, s.z0 + 49), GENERATE_PI);
  b.cell.obstacles.push_back(box_between(s.x0 + 9.3f, s.zc, s.x0 + 9.7f, s.zc + 40, 1.2f, ObstacleKind::Wall));
  b.cell.obstacles.push_back(box_between(s.x0 - 9.7f, s.zc, s.x0 - 9.3f, s.zc + 40, 1.2f, ObstacleKind::Wall));
  // The cross wall stands at the river end of the cut: the far end of the stretch in row 49, the
  // near end in row 54.
  const float portal = s.row == 49 ? s.zc + 38 : s.zc;
  b.cell.obstacles.push_back(box_between(s.x0 - 9.7f, portal, s.x0 + 9.7f, portal + 2, 1.2f, ObstacleKind::Wall));
  spawn_lamp_pair(b, s.x0, s.zc);
  b.cell.lanes.push_back(TrafficLane{{-2, 2, 6}, 3, 12, s.x0, s.zc, s.zc + 40, 1, true});
}

void banks_and_river(CellBuilder& b, const Site& s) {
  // Inner columns reach 55 to each side of their avenue, so neighbours 110 apart meet without a
  // gap; the two outer columns extend to 300.
  const float xl = s.column == -2 ? -300.0f : s.x0 - 55;
  const float xr = s.column == 2 ? 300.0f : s.x0 + 55;
  const float mid = (xl + xr) / 2;
  if (s.row == 54) place_seawall(b, xl, xr, 3123, GENERATE_PI, true);
  if (s.row == 50) place_seawall(b, xl, xr, 2909, 0, true);
  if (s.row == 0) {
    place_seawall(b, xl, xr, -9, GENERATE_PI, false);
    // The two tiles are 110 long and centred 110 apart, so they meet at -119 and end at -9, where
    // the seawall stands.
    spawn_scaled_model(b, "water", at(mid, -6, -174), 0, tesmo::Vector3((xr - xl) / 110, 1, 1));
    spawn_scaled_model(b, "water", at(mid, -6, -64), 0, tesmo::Vector3((xr - xl) / 110, 1, 1));
  }
  if (s.row >= 51 && s.row <= 53) {
    // The first and last river rows stop at the seawalls instead of half a row from z0, so the
    // water ends at the banks.
    const float z6 = s.row == 51 ? 2909.0f : s.z0 - 29;
    const float z7 = s.row == 53 ? 3123.0f : s.z0 + 29;
    const float length = z7 - z6;
    // The length is split into equal tiles of at most 110: 58 stays one tile, 120 would become two
    // of 60.
    const float n = std::max(std::ceil(length / 110), 1.0f);
    const float tile = length / n;
    for (int i = 0; i < static_cast<int>(n); ++i)
      spawn_scaled_model(b, "water", at(mid, -6, z6 + tile * (static_cast<float>(i) + 0.5f)), 0,
                         tesmo::Vector3((xr - xl) / 110, 1, tile / 110));
    if (s.column == 0) {
      for (const float z : {2935.75f, 2989.25f, 3042.75f, 3096.25f})
        if (z6 <= z && z < z7) place_plot_meta(b, "bridge_deck", at(s.x0, 0, z), 0, ObstacleKind::Wall);
      for (const float z : {2962.5f, 3069.5f})
        if (z6 <= z && z < z7) place_plot_meta(b, "bridge_pylon", at(s.x0, 0, z), 0, ObstacleKind::Wall);
      // These rails start 13.3 from the axis, the same distance at which place_seawall opens the
      // wall for the bridge.
      b.cell.obstacles.push_back(box_between(s.x0 - 13.8f, z6, s.x0 - 13.3f, z7, 1.2f, ObstacleKind::Wall));
      b.cell.obstacles.push_back(box_between(s.x0 + 13.3f, z6, s.x0 + 13.8f, z7, 1.2f, ObstacleKind::Wall));
    }
  }
}

void tunnel_pieces(CellBuilder& b, const Site& s) {
  struct Piece {
    std::string_view name;
    float z, y, yaw, row_z;  // row_z: the z that decides the piece's row
  };
  // The two sloping pieces are assigned by a point 30 further towards the river than their own
  // position; the flat ones use their own z.
  const Piece pieces[] = {{"tunnel_down", 2891, -8, 0, 2891 + 30},    {"tunnel_down", 3141, -8, GENERATE_PI, 3141 - 30},
                          {"tunnel_flat", 2964, -18, 0, 2964},        {"tunnel_flat", 2990, -18, 0, 2990},
                          {"tunnel_flat", 3016, -18, 0, 3016},        {"tunnel_flat", 3042, -18, 0, 3042},
                          {"tunnel_flat", 3068, -18, 0, 3068}};
  // Rounding down gives each piece exactly one row, so no two cells place the same piece. The
  // piece may reach beyond the cell that owns it.
  for (const Piece& p : pieces)
    if (static_cast<int64_t>(std::floor((p.row_z - 9) / ROW_PITCH)) == s.row)
      place_plot_meta(b, p.name, at(s.x0, p.y, p.z), p.yaw, ObstacleKind::Wall);
}

}  // namespace

// Builds the cell by calling the generators in a fixed order on one stream. Later calls can see
// the boxes of earlier ones, and swapping two that draw would change the city for a given seed.
// The builder refers to the local cell and must not outlive this call.
CityCell generate_cell(CityStreamer& streamer, tesmo::Scene& scene, const AssetCatalog& catalog, int64_t column,
                       int64_t row) {
  CityCell cell;
  cell.anchor = tesmo::Vector2(anchor_x(column), anchor_z(row));
  CellBuilder b{cell, scene, catalog, CellRng(streamer.seed, column, row, SALT_MAIN)};
  const Site s(column, row);
  const bool river = row >= 51 && row <= 53;
  // Five avenues, columns -2 to 2, enclose four blocks, so column 2 has no block of its own.
  const bool block_column = column >= -2 && column <= 1;

  if (!river) crossing(b, s, streamer.seed);
  // Rows 50 to 53 match none of these branches and get no avenue.
  if (column == -1 && (row == 49 || row == 54)) tunnel_cut(b, s);
  else if (row <= 49) city_avenue(b, s);
  else if (row >= 54) suburban_avenue(b, s);
  if (block_column && (row <= 50 || row >= 54)) cross_street(b, s);
  if (block_column && row <= 49) city_block(b, s, streamer.seed);
  if (block_column && row >= 54) suburban_plot(b, s, streamer.seed);
  if (column == -2 || column == 2) city_edge(b, s);
  // Called for each cell, since it checks the row itself: seawalls at rows 0, 50 and 54, water at
  // row 0 and in the river rows.
  banks_and_river(b, s);
  if (column == -1) tunnel_pieces(b, s);

  for (const TrafficLane& lane : cell.lanes) {
    TrafficLane offered = lane;
    // Lanes of cells 130 or more from the streaming centre are offered with triple gaps, 3 to 12
    // becoming 9 to 36, for thinner traffic. The change is made on a copy, so the lane kept in the
    // cell has its normal gaps.
    if (ground_distance(cell.anchor.x, cell.anchor.y, streamer.centre.x, streamer.centre.y) >= 130.0f) {
      offered.gap_min *= 3;
      offered.gap_max *= 3;
    }
    spawn_traffic(streamer, scene, catalog, offered, true);
  }
  return cell;
}

}  // namespace ravonta
