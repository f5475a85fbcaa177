// Convolution resampling of images with 1 to 4 channels of 8-bit, 16-bit or float samples.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace tesmo {

enum class ResizeFilter { Box, Triangle, Hamming, CatmullRom, Lanczos3 };
enum class SampleType { U8, U16, F32 };

struct ImageLayout {
  uint32_t channels = 4;  // 1 to 4
  SampleType sample = SampleType::U8;
  uint32_t pixel_bytes() const;
};

// Resamples the whole image into a new buffer of exactly new_width x new_height pixels. The
// filter widens with the scale when shrinking, so every source pixel contributes. Integer
// samples are rounded and clamped; float samples are not clamped. Nothing when the source
// buffer does not hold width x height pixels of the layout, or a size is 0.
std::optional<std::vector<uint8_t>> resize_image(std::span<const uint8_t> source, uint32_t width,
                                                 uint32_t height, ImageLayout layout,
                                                 uint32_t new_width, uint32_t new_height,
                                                 ResizeFilter filter);

}  // namespace tesmo
