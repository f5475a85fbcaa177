/*
 * Averages the luminance of the fullest histogram bins, so that values in sparsely filled bins do
 * not pull the mean. Each value is first sorted into a bin; then the fullest bins are taken out
 * one after another, and the mean is that of their actual values, not of bin centres.
 */
#include "renderer/hdr/luminance/histogram.hpp"

#include <cmath>
#include <limits>
#include <vector>

namespace tesmo {

float HistogramLuminanceEvaluator::average_luminance(std::span<const float> values) const {
  // The extra bin holds what reaches past the range: by default 1.0 / 0.0078125 gives 128, its
  // index.
  std::vector<std::vector<float>> bins(bin_count + 1);
  const auto width = static_cast<float>((static_cast<double>(max_value) - static_cast<double>(min_value)) /
                                        static_cast<double>(bin_count));
  for (float v : values) {
    const float q = std::floor(v / width);
    std::size_t index = 0;
    if (q >= static_cast<float>(bins.size() - 1)) index = bins.size() - 1;  // also +inf
    else if (q > 0.0f) index = static_cast<std::size_t>(q);                  // NaN and negatives stay 0
    bins[index].push_back(v);
  }
  std::size_t count = 0;
  float sum = 0.0f;
  for (std::size_t round = 0; round < top_bins && !bins.empty(); ++round) {
    std::size_t best = 0;
    for (std::size_t i = 1; i < bins.size(); ++i)
      if (bins[i].size() > bins[best].size()) best = i;
    std::vector<float> chosen = std::move(bins[best]);
    // Filling the gap with the last bin avoids shifting the others; it reorders them, which
    // matters only between equally full bins.
    if (best + 1 != bins.size()) bins[best] = std::move(bins.back());
    bins.pop_back();
    count += chosen.size();
    for (float v : chosen) sum += v;
  }
  return sum / static_cast<float>(count);
}

}  // namespace tesmo
