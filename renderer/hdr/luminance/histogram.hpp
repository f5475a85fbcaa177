// The histogram measure of a frame's luminance: the mean of the values in the fullest bins.
#pragma once

#include <cstddef>
#include <span>

namespace tesmo {

struct HistogramLuminanceEvaluator {
  std::size_t bin_count = 128;
  float min_value = 0.0f;
  float max_value = 1.0f;
  std::size_t top_bins = 5;

  // Values past the last bin count into the last bin, so a bright frame is not measured by its
  // dark part alone; negative values and NaN go into the first.
  float average_luminance(std::span<const float> values) const;
};

}  // namespace tesmo
