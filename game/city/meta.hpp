// The metadata file beside a game model ("assets/<name>.json"): how the city dresses a placed
// instance of the model. The format is strict JSON with fixed error texts, so a broken file is
// reported with what is wrong and where.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "game/city/json.hpp"

namespace ravonta {

// A solid box in the model's frame.
struct MetaBox {
  float x = 0, z = 0, hx = 0, hz = 0;
  float top = 99.0f;  // above the model's origin
  friend bool operator==(const MetaBox&, const MetaBox&) = default;
};

// A point light in the model's frame.
struct MetaLight {
  float x = 0, y = 0, z = 0;
  std::array<float, 3> color{255.0f, 190.0f, 120.0f};  // 0..255 per channel
  float intensity = 1.0f;
  float radius = 8.0f;
  friend bool operator==(const MetaLight&, const MetaLight&) = default;
};

struct Meta {
  std::optional<std::array<float, 2>> footprint;
  std::optional<float> height;  // of the model's top above its origin
  std::vector<MetaBox> obstacles;
  std::vector<MetaLight> lights;
  std::vector<JsonValue> ramps;  // every entry in file order, whatever its form
  friend bool operator==(const Meta&, const Meta&) = default;
};

struct MetaError {
  // The first problem, then " at line {} column {}".
  std::string message;
};

// One Meta, in object or positional-array form, and nothing but whitespace after it.
tesmo::Result<Meta, MetaError> parse_meta(std::string_view text);

}  // namespace ravonta
