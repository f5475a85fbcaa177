/*
 * Lends out one table, kept static so the returned span stays valid.
 */
#include "renderer/brdf_lut.hpp"

#include <vector>

namespace tesmo {

std::span<const std::uint8_t> brdf_lut_table() {
  static const std::vector<std::uint8_t> table(BRDF_LUT_SIZE * BRDF_LUT_SIZE * 4, 0);
  return table;
}

}  // namespace tesmo
