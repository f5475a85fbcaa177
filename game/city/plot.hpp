// Placing a catalogue model together with its metadata: the model's boxes, lights and riding
// features turned into cell content by the placement's position and yaw.
#pragma once

#include <optional>
#include <string_view>

#include "game/city/cell.hpp"
#include "game/city/json.hpp"

namespace ravonta {

// `kind` is given to the model's low boxes (3 m and lower); taller ones are walls.
std::optional<NodeHandle> place_plot_meta(CellBuilder& b, std::string_view name, tesmo::Vector3 position, float yaw,
                                          ObstacleKind kind);

// The number under `key` of an object value, as f32; nothing for any other shape.
std::optional<float> json_number(const JsonValue& value, std::string_view key);

}  // namespace ravonta
