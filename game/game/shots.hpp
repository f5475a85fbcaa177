// Screenshots on the game clock: RAVONTA_SHOT names the files, RAVONTA_SHOT_EVERY the period.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace ravonta::game {

// "P6" with the size and 255, then the rows top first, alpha dropped; `rgba` holds the rows
// bottom first, as a frame buffer reads back.
std::vector<uint8_t> ppm_bytes(uint32_t width, uint32_t height, std::span<const uint8_t> rgba);
// The path, an underscore, the number with at least three digits and ".ppm".
std::string shot_file_name(const std::string& path, uint32_t number);
// The period in seconds: the whole text as a number, else 3.0.
float shot_period_of(const std::optional<std::string>& value);

struct ShotSchedule {
  std::optional<std::optional<std::string>> path;  // outer: read yet; inner: set
  float period = 0.0f;                             // 0: not read
  float next = 0.0f;
  uint32_t count = 0;

  // Whether a shot is due at this clock (advancing the schedule by one period when it is).
  bool due(float clock);
};

}  // namespace ravonta::game
