// The city's street grid: cells of 110 m by 58 m keyed by column and row, the district bands of
// the rows, and the salted random streams every cell is generated from. A cell is a pure
// function of the seed, its column and its row.
#pragma once

#include <cstdint>
#include <string_view>

namespace ravonta {

inline constexpr float COLUMN_PITCH = 110.0f;
inline constexpr float ROW_PITCH = 58.0f;
inline constexpr int64_t FIRST_COLUMN = -2;
inline constexpr int64_t LAST_COLUMN = 2;

inline constexpr uint64_t GOLDEN_GAMMA = 0x9e3779b97f4a7c15ull;

// The salts of the independent streams of a cell.
inline constexpr uint64_t SALT_MAIN = 1;
inline constexpr uint64_t SALT_ALLEY_FENCE = 3;
inline constexpr uint64_t SALT_SUBURBAN_PLOT = 5;
inline constexpr uint64_t SALT_SIGNAL = 7;

enum class District : uint8_t { Downtown = 0, Midtown = 1, Uptown = 2, River = 3, Suburbs = 4 };

// Rows 0-14 downtown, 15-32 midtown, 33-50 uptown, 51-53 the river, 54 and up the suburbs.
District district_of_row(int64_t row);
// "DOWNTOWN", "MIDTOWN", "UPTOWN", "THE RIVER", "THE SUBURBS"
std::string_view district_name(District district);

// The mixed hash of one salted stream of a cell.
uint64_t cell_hash(uint64_t seed, int64_t column, int64_t row, uint64_t salt);

// A xorshift stream (13, 7, 17); its state is never zero.
class CellRng {
 public:
  CellRng(uint64_t seed, int64_t column, int64_t row, uint64_t salt);
  // A stream from a raw state (the streamer's traffic stream); zero is replaced by one.
  static CellRng from_state(uint64_t state);

  uint64_t next();
  // [0, 1) in steps of 2^-24.
  float next_float();
  // The new state modulo max(n, 1).
  uint64_t next_index(uint64_t n);
  uint64_t next_bits(uint64_t mask);

  uint64_t state() const { return state_; }

 private:
  CellRng() = default;
  uint64_t state_ = 1;
};

// Seconds into the 24 s signal cycle of the crossing of the cell, in steps of 0.024 s.
float signal_phase(uint64_t seed, int64_t column, int64_t row);

// Cell origin and anchor: the anchor is what streaming and distances measure from.
inline float cell_x0(int64_t column) { return COLUMN_PITCH * static_cast<float>(column); }
inline float cell_z0(int64_t row) { return ROW_PITCH * static_cast<float>(row); }
inline float anchor_x(int64_t column) { return cell_x0(column) + 41.7f; }
inline float anchor_z(int64_t row) { return cell_z0(row) + 20.0f; }

}  // namespace ravonta

namespace ravonta {

// The horizontal distance the streaming and band tests measure.
inline float ground_distance(float ax, float az, float bx, float bz) {
  const float dx = ax - bx, dz = az - bz;
  return __builtin_sqrtf(dx * dx + dz * dz);
}

}  // namespace ravonta
