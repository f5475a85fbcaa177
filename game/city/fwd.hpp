// Names of the city's types for headers that only pass them around.
#pragma once

#include <cstdint>

namespace ravonta {

enum class District : uint8_t;
enum class ObstacleKind : uint8_t;
struct AssetCatalog;
struct CarKind;
struct CityCell;
struct CityStreamer;
struct Meta;
struct MetaBox;
struct MetaLight;
struct Obstacle;
struct TrafficCar;
struct TrafficLane;
class CellRng;

}  // namespace ravonta
