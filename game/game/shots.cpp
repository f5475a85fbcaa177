#include "game/game/shots.hpp"

#include <fmt/format.h>

#include "game/game/settings.hpp"

namespace ravonta::game {

std::vector<uint8_t> ppm_bytes(uint32_t width, uint32_t height, std::span<const uint8_t> rgba) {
  const std::string header = fmt::format("P6\n{} {}\n255\n", width, height);
  std::vector<uint8_t> out(header.begin(), header.end());
  const size_t pixels = static_cast<size_t>(width) * height;
  if (rgba.size() < pixels * 4) return out;
  out.reserve(out.size() + pixels * 3);
  for (uint32_t y = height; y-- > 0;) {
    const uint8_t* row = rgba.data() + static_cast<size_t>(y) * width * 4;
    for (uint32_t x = 0; x < width; ++x) out.insert(out.end(), row + x * 4, row + x * 4 + 3);
  }
  return out;
}

std::string shot_file_name(const std::string& path, uint32_t number) { return fmt::format("{}_{:03}.ppm", path, number); }

float shot_period_of(const std::optional<std::string>& value) {
  if (!value) return 3.0f;
  return parse_float(*value).value_or(3.0f);
}

bool ShotSchedule::due(float clock) {
  if (!path) path = process_env("RAVONTA_SHOT");
  if (!*path) return false;
  // A period of 0 counts as not read, so it is read again at every call.
  if (period == 0.0f) {
    period = shot_period_of(process_env("RAVONTA_SHOT_EVERY"));
    next = period;
  }
  if (next > clock) return false;
  next += period;
  return true;
}

}  // namespace ravonta::game
