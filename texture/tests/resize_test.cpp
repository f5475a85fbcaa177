/*
 * Checks image resizing on small buffers whose results can be worked out by hand. The calls pass
 * tightly packed bytes, a source size, a channel count with a sample type, a target size and a
 * filter, and get an optional buffer back. The tests cover flat images, exact averages, overshoot
 * at edges, 16-bit range and refused input.
 */
#include "texture/resize.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>

namespace tesmo {
namespace {

// Add a new filter here to have the flat-image test cover it.
constexpr ResizeFilter ALL[] = {ResizeFilter::Box, ResizeFilter::Triangle, ResizeFilter::Hamming,
                                ResizeFilter::CatmullRom, ResizeFilter::Lanczos3};

// Holds only if each pixel's filter weights add up to one, also at the borders where part of the
// filter falls outside.
TEST(Resize, ConstantImagesStayConstant) {
  for (const auto filter : ALL) {
    // Source size, then target size: shrinking, odd ratios, enlarging, and a single row.
    for (const auto [w, h, nw, nh] : {std::array<uint32_t, 4>{16, 8, 8, 4}, {7, 5, 3, 2}, {4, 4, 9, 7}, {5, 1, 2, 1}}) {
      const std::vector<uint8_t> source(size_t(w) * h * 3, 173);
      const auto out = resize_image(source, w, h, {3, SampleType::U8}, nw, nh, filter);
      ASSERT_TRUE(out);
      ASSERT_EQ(out->size(), size_t(nw) * nh * 3);
      for (uint8_t v : *out) EXPECT_EQ(v, 173);
    }
  }
}

TEST(Resize, BoxHalvingAveragesPairs) {
  const std::vector<uint8_t> source = {0, 100, 50, 50, 200, 0, 10, 30};  // 4 x 2 grey
  const auto out = resize_image(source, 4, 2, {1, SampleType::U8}, 2, 1, ResizeFilter::Box);
  ASSERT_TRUE(out);
  EXPECT_EQ(*out, (std::vector<uint8_t>{75, 35}));  // (0 + 100 + 200 + 0) / 4, (50 + 50 + 10 + 30) / 4
}

TEST(Resize, RingingFiltersClampIntegersButNotFloats) {
  // A hard edge: Lanczos and Catmull-Rom overshoot, which integer samples must clamp.
  std::vector<uint8_t> edge(16);
  for (int i = 8; i < 16; ++i) edge[i] = 255;
  const auto up = resize_image(edge, 16, 1, {1, SampleType::U8}, 40, 1, ResizeFilter::Lanczos3);
  ASSERT_TRUE(up);
  EXPECT_EQ(up->front(), 0);
  EXPECT_EQ(up->back(), 255);

  std::vector<float> real(16, 0.0f);
  for (int i = 8; i < 16; ++i) real[i] = 1.0f;
  // Sixteen floats take 64 bytes and the forty results 160.
  std::vector<uint8_t> bytes(64);
  std::memcpy(bytes.data(), real.data(), 64);
  const auto out = resize_image(bytes, 16, 1, {1, SampleType::F32}, 40, 1, ResizeFilter::Lanczos3);
  ASSERT_TRUE(out);
  std::vector<float> values(40);
  std::memcpy(values.data(), out->data(), 160);
  EXPECT_GT(*std::max_element(values.begin(), values.end()), 1.0f);
}

TEST(Resize, SixteenBitSamplesKeepTheirRange) {
  std::vector<uint8_t> source;
  // Both bytes are equal, so the sample is 65535 in either byte order.
  for (int i = 0; i < 8; ++i) source.insert(source.end(), {0xFF, 0xFF});
  const auto out = resize_image(source, 8, 1, {1, SampleType::U16}, 3, 1, ResizeFilter::CatmullRom);
  ASSERT_TRUE(out);
  EXPECT_EQ(*out, (std::vector<uint8_t>{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}));
}

TEST(Resize, RefusesBuffersThatAreNotTheImage) {
  // 2 * 2 pixels of 3 channels need 12 bytes, one more than given. The next two calls fail on a
  // zero width and on five channels.
  const std::vector<uint8_t> source(11);
  EXPECT_FALSE(resize_image(source, 2, 2, {3, SampleType::U8}, 1, 1, ResizeFilter::Box));
  EXPECT_FALSE(resize_image(std::vector<uint8_t>(12), 2, 2, {3, SampleType::U8}, 0, 1, ResizeFilter::Box));
  EXPECT_FALSE(resize_image(std::vector<uint8_t>(12), 2, 2, {5, SampleType::U8}, 1, 1, ResizeFilter::Box));
}

}  // namespace
}  // namespace tesmo
