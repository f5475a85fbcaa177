// The records of a generated city cell (what it put into the scene, its solid boxes, lights,
// riding features, signals, traffic lanes and slices) and the spawn operations every generator
// adds content through.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "core/color.hpp"
#include "core/math/types.hpp"
#include "core/pool/handle.hpp"
#include "game/city/grid.hpp"
#include "resource/resource.hpp"
#include "scene/fwd.hpp"
#include "scene/model.hpp"
#include "texture/texture_resource.hpp"

namespace ravonta {

using NodeHandle = tesmo::Handle<tesmo::Node>;
using ModelResource = tesmo::Resource<tesmo::Model>;

enum class ObstacleKind : uint8_t {
  Cone = 0,
  Barrier = 1,
  Taxi = 2,
  Suv = 3,
  Sedan = 4,
  Bus = 5,
  Wall = 6,  // walls, building blocks, seawalls, rails, tunnel walls, tall plot boxes
  Prop = 7,  // posts, hydrants, dumpsters, trash bags, ledges, low plot boxes
  Tree = 8,
};

// An axis-aligned box on the ground plane; min <= max on both axes.
struct Obstacle {
  float min_x = 0, min_z = 0, max_x = 0, max_z = 0;
  float top = 0;  // world height of the top face
  ObstacleKind kind = ObstacleKind::Wall;
  uint8_t layer = 0;
  friend bool operator==(const Obstacle&, const Obstacle&) = default;
};

// The box from two corners in any order.
Obstacle box_between(float x1, float z1, float x2, float z2, float top, ObstacleKind kind);
// The box centred on (x, z) with half extents (hx, hz).
Obstacle box_around(float x, float z, float hx, float hz, float top, ObstacleKind kind);

struct CityLight {
  NodeHandle node;
  tesmo::Vector3 position{0.0f};
  bool decorative = false;  // false for street lamps
};

struct TrafficSignal {
  NodeHandle red;    // none when the model has no such child
  NodeHandle green;
  float phase = 0;   // seconds into the signal cycle
  bool along_z = false;
};

struct TrafficLane {
  std::vector<float> offsets;  // lateral offsets from `line`
  float gap_min = 0, gap_max = 0;
  float line = 0;               // x of a lane set along z, z of one along x
  float from = 0, to = 0;       // along the travel axis
  float dir = 1;                // +1 or -1
  bool along_z = false;
  friend bool operator==(const TrafficLane&, const TrafficLane&) = default;
};

struct SliceItem {
  NodeHandle node;
  tesmo::Vector3 position{0.0f};
  bool collected = false;
};

enum class RampKind : uint8_t { Funbox = 0, Bowl = 1, Kicker = 2 };

// A riding feature that shapes the ground height; which parameters count depends on the kind.
struct Ramp {
  RampKind kind = RampKind::Funbox;
  float x = 0, z = 0;
  float ramp = 0, h = 0, top_hx = 0, top_hz = 0;  // funbox; h also for kicker
  float r = 0, depth = 0;                         // bowl
  float dx = 0, dz = 0, len = 0, w = 0;           // kicker
  friend bool operator==(const Ramp&, const Ramp&) = default;

  static Ramp funbox(float x, float z, float ramp, float h, float top_hx, float top_hz);
  static Ramp bowl(float x, float z, float r, float depth);
  static Ramp kicker(float x, float z, float dx, float dz, float len, float w, float h);
};

struct CityCell {
  std::vector<NodeHandle> nodes;  // top-level nodes the cell created; removed on unloading
  std::vector<Obstacle> obstacles;
  std::vector<CityLight> lights;
  std::vector<Ramp> ramps;
  std::vector<TrafficSignal> signals;
  std::vector<TrafficLane> lanes;
  std::vector<SliceItem> slices;  // their nodes are not in `nodes`
  tesmo::Vector2 anchor{0.0f};
};

struct AssetCatalog;

// What every generation operation works with.
struct CellBuilder {
  CityCell& cell;
  tesmo::Scene& scene;
  const AssetCatalog& catalog;
  CellRng rng;  // the cell's main stream
};

// The quaternion of a turn by `yaw` about +y.
tesmo::UnitQuaternion yaw_rotation(float yaw);

// An instance of the model (an empty pivot without one) at the position, turned by yaw.
NodeHandle spawn_model(tesmo::Scene& scene, const std::optional<ModelResource>& model, tesmo::Vector3 position,
                       float yaw);
// The catalogue's model of that name, added to the cell's nodes; nothing when it is absent or
// failed to load.
std::optional<NodeHandle> spawn_catalog_model(CellBuilder& b, std::string_view name, tesmo::Vector3 position,
                                              float yaw);
std::optional<NodeHandle> spawn_scaled_model(CellBuilder& b, std::string_view name, tesmo::Vector3 position,
                                             float yaw, tesmo::Vector3 scale);
void spawn_slice(CellBuilder& b, tesmo::Vector3 position);
// A hidden point light at the graph root that casts no shadows.
NodeHandle spawn_point_light(tesmo::Scene& scene, tesmo::Vector3 position, tesmo::Color color, float intensity,
                             float radius, std::optional<tesmo::Vector3> scatter);
// A soft shadow decal of layer 1 under `parent`; nothing without a texture.
void spawn_decal(tesmo::Scene& scene, const std::optional<tesmo::TextureResource>& texture, NodeHandle parent,
                 float half_w, float half_l);

}  // namespace ravonta
