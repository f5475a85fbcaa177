/*
 * Resizes images of one to four channels with a choice of filters, in two passes, one per axis.
 * For each axis a table of source positions and weights is computed once and reused across all
 * rows or columns. The horizontal pass writes floats, and the vertical pass combines those rows
 * and converts to the sample type at the end, so rounding to integers happens just once. The
 * public entry checks sizes and layout first, because the inner code indexes the buffers without
 * checks.
 */
#include "texture/resize.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <numbers>
#include <type_traits>

namespace tesmo {
namespace {

double sinc(double x) {
  // The limit at zero, where the formula below would divide 0 by 0.
  if (x == 0.0) return 1.0;
  x *= std::numbers::pi;
  return std::sin(x) / x;
}

// A filter curve and its half-width in source pixels at scale 1; beyond the support the weight is
// zero.
struct Kernel {
  double support;
  double (*weight)(double);
};

Kernel kernel_for(ResizeFilter filter) {
  switch (filter) {
    case ResizeFilter::Box:
      // Open at one end and closed at the other, so a sample exactly on the border of two
      // neighbouring boxes counts for one of them, not both.
      return {0.5, [](double x) { return x > -0.5 && x <= 0.5 ? 1.0 : 0.0; }};
    case ResizeFilter::Triangle:
      return {1.0, [](double x) { return std::max(0.0, 1.0 - std::abs(x)); }};
    case ResizeFilter::Hamming:
      return {1.0, [](double x) {
                x = std::abs(x);
                return x >= 1.0 ? 0.0 : sinc(x) * (0.54 + 0.46 * std::cos(std::numbers::pi * x));
              }};
    case ResizeFilter::CatmullRom:
      return {2.0, [](double x) {
                // The cubic's free parameter; -0.5 gives Catmull-Rom. The curve is 1 at 0 and 0 at
                // 1 and 2, and dips below zero between 1 and 2.
                constexpr double a = -0.5;
                x = std::abs(x);
                if (x < 1.0) return ((a + 2.0) * x - (a + 3.0)) * x * x + 1.0;
                if (x < 2.0) return (((x - 5.0) * x + 8.0) * x - 4.0) * a;
                return 0.0;
              }};
    case ResizeFilter::Lanczos3:
      return {3.0, [](double x) { return std::abs(x) < 3.0 ? sinc(x) * sinc(x / 3.0) : 0.0; }};
  }
  // For a value outside the enum: equal weights over a support of 1.
  return {1.0, [](double) { return 1.0; }};
}

// For each output position along one axis: the first source index and normalised weights.
struct Taps {
  std::vector<uint32_t> first;
  std::vector<uint32_t> count;
  std::vector<float> weights;  // `stride` weights per output position
  uint32_t stride = 0;
};

Taps compute_taps(uint32_t in_size, uint32_t out_size, const Kernel& kernel) {
  const double scale = double(in_size) / double(out_size);
  // When shrinking, the kernel is stretched to cover all the source pixels that merge into one;
  // when enlarging, it keeps its own width. Going from 8 to 2 pixels with Triangle gives scale 4,
  // support 4 and a stride of 9.
  const double filter_scale = std::max(scale, 1.0);
  const double support = kernel.support * filter_scale;
  Taps taps;
  taps.stride = uint32_t(std::ceil(support) * 2 + 1);
  taps.first.resize(out_size);
  taps.count.resize(out_size);
  taps.weights.assign(size_t(out_size) * taps.stride, 0.0f);
  std::vector<double> w(taps.stride);
  for (uint32_t o = 0; o < out_size; ++o) {
    // Pixel centres lie at half positions, hence the 0.5 here and in the weight's argument. For 8
    // to 2 pixels, output 0 is centred at 2.0; with Triangle the range -2 to 6 is cut to 0 to 6,
    // and the six weights 0.625, 0.875, 0.875, 0.625, 0.375 and 0.125 add up to 3.5.
    const double center = (o + 0.5) * scale;
    const auto lo = int64_t(std::max(0.0, std::floor(center - support + 0.5)));
    const auto hi = int64_t(std::min(double(in_size), std::floor(center + support + 0.5)));
    uint32_t n = uint32_t(std::clamp<int64_t>(hi - lo, 0, taps.stride));
    double sum = 0.0;
    for (uint32_t k = 0; k < n; ++k) {
      w[k] = kernel.weight((double(lo + k) - center + 0.5) / filter_scale);
      sum += w[k];
    }
    uint32_t first = uint32_t(std::min<int64_t>(lo, in_size - 1));
    // This also keeps the division below from dividing by zero.
    if (n == 0 || sum == 0.0) {
      // No source pixel under the kernel: take the nearest one.
      first = uint32_t(std::min<double>(std::floor(center), in_size - 1));
      n = 1, w[0] = 1.0, sum = 1.0;
    }
    taps.first[o] = first;
    taps.count[o] = n;
    // Dividing by the sum makes the weights add up to 1, so brightness holds even at the borders,
    // where part of the kernel is cut off.
    for (uint32_t k = 0; k < n; ++k) taps.weights[size_t(o) * taps.stride + k] = float(w[k] / sum);
  }
  return taps;
}

template <class T>
float load(const uint8_t* p) {
  T v;
  // Copied bytewise because the buffer is plain bytes and need not be aligned for T.
  std::memcpy(&v, p, sizeof v);
  return float(v);
}

template <class T>
void store(uint8_t* p, float v) {
  T out;
  if constexpr (std::is_floating_point_v<T>) {
    out = v;
  } else {
    constexpr float top = float(std::numeric_limits<T>::max());
    // Filters with negative weights can overshoot the range, so the value is clamped before the
    // cast: 260.3 becomes 255 for 8 bits. NaN is handled first, since converting it to an integer
    // is undefined. Float samples are stored as they are, without clamping.
    out = std::isnan(v) ? T(0) : T(std::clamp(std::nearbyint(v), 0.0f, top));
  }
  std::memcpy(p, &out, sizeof out);
}

template <class T>
std::vector<uint8_t> resize_typed(std::span<const uint8_t> source, uint32_t width, uint32_t height,
                                  uint32_t channels, uint32_t new_width, uint32_t new_height,
                                  const Kernel& kernel) {
  // Each table depends on one axis only, so its cost does not grow with the other dimension.
  const Taps hx = compute_taps(width, new_width, kernel);
  const Taps vy = compute_taps(height, new_height, kernel);

  // Horizontal pass into floats, rows of the source height.
  std::vector<float> mid(size_t(height) * new_width * channels);
  for (uint32_t y = 0; y < height; ++y) {
    const uint8_t* row = source.data() + size_t(y) * width * channels * sizeof(T);
    float* out = mid.data() + size_t(y) * new_width * channels;
    for (uint32_t x = 0; x < new_width; ++x) {
      const float* w = hx.weights.data() + size_t(x) * hx.stride;
      // Four slots are enough because resize_image rejects more than four channels.
      float acc[4] = {0, 0, 0, 0};
      for (uint32_t k = 0; k < hx.count[x]; ++k) {
        const uint8_t* p = row + size_t(hx.first[x] + k) * channels * sizeof(T);
        // Channels are filtered independently; alpha is not multiplied into the colours.
        for (uint32_t c = 0; c < channels; ++c) acc[c] += w[k] * load<T>(p + c * sizeof(T));
      }
      for (uint32_t c = 0; c < channels; ++c) out[size_t(x) * channels + c] = acc[c];
    }
  }

  // Vertical pass, row by row so the source rows stay in cache.
  const size_t row_values = size_t(new_width) * channels;
  std::vector<uint8_t> result(size_t(new_height) * row_values * sizeof(T));
  std::vector<float> acc(row_values);
  for (uint32_t y = 0; y < new_height; ++y) {
    // The accumulator row is reused, so it must be cleared before each output row.
    std::fill(acc.begin(), acc.end(), 0.0f);
    const float* w = vy.weights.data() + size_t(y) * vy.stride;
    for (uint32_t k = 0; k < vy.count[y]; ++k) {
      const float* src = mid.data() + size_t(vy.first[y] + k) * row_values;
      const float wk = w[k];
      for (size_t i = 0; i < row_values; ++i) acc[i] += wk * src[i];
    }
    uint8_t* out = result.data() + size_t(y) * row_values * sizeof(T);
    for (size_t i = 0; i < row_values; ++i) store<T>(out + i * sizeof(T), acc[i]);
  }
  return result;
}

}  // namespace

uint32_t ImageLayout::pixel_bytes() const {
  // Four channels of U16 give 4 * 2 = 8 bytes.
  return channels * (sample == SampleType::U8 ? 1 : sample == SampleType::U16 ? 2 : 4);
}

std::optional<std::vector<uint8_t>> resize_image(std::span<const uint8_t> source, uint32_t width,
                                                 uint32_t height, ImageLayout layout,
                                                 uint32_t new_width, uint32_t new_height,
                                                 ResizeFilter filter) {
  if (layout.channels < 1 || layout.channels > 4) return std::nullopt;
  if (width == 0 || height == 0 || new_width == 0 || new_height == 0) return std::nullopt;
  // An exact match is required, so padded rows are refused. The product is taken in 64 bits, as
  // width times height may exceed 32.
  if (source.size() != uint64_t(width) * height * layout.pixel_bytes()) return std::nullopt;
  const Kernel kernel = kernel_for(filter);
  // Picks the sample type at compile time for the passes; the kernel is passed in at run time.
  switch (layout.sample) {
    case SampleType::U8:
      return resize_typed<uint8_t>(source, width, height, layout.channels, new_width, new_height, kernel);
    case SampleType::U16:
      return resize_typed<uint16_t>(source, width, height, layout.channels, new_width, new_height, kernel);
    case SampleType::F32:
      return resize_typed<float>(source, width, height, layout.channels, new_width, new_height, kernel);
  }
  return std::nullopt;
}

}  // namespace tesmo
